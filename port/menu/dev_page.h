#pragma once
// The developer tools in the menu (main thread, inside an ImGui frame): the
// Debug page, the Unused content page's "Unused areas" section, the warp
// tables, the overlays drawn every host frame and the F3/F4 keys. The game
// side is src/recomp/game/dev.
#include "prism/sdl/sdl3.h"

namespace recomp::dev {

// The Debug page's content; the settings are saved at each change.
void drawDebugPage();
// The "Visit area" section of the Debug page.
void drawVisitArea();
// The warp table `id`: every map, or only the maps the retail game leaves
// unused.
void drawWarpTable(const char* id, bool unusedOnly);
// The "Unused areas" section of the Unused content page.
void drawUnusedAreas();
// The tooltip of the widget drawn just before, shown also when it is
// disabled.
void tooltip(const char* text);

// Every host frame, menu open or not: the game's report texts, the info
// overlay, then the viewers' windows.
void drawOverlays();
// F3 (info overlay) and F4 (model viewer) on a key-down that is no repeat,
// also while the menu is closed; true when taken.
bool onKey(const prism::sdl::SDL_Event& event);

}  // namespace recomp::dev
