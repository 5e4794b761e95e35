#pragma once
// The lighting features on the program's road: the program's wiring calls
// install() once at start-up, before the game module is loaded. It registers
// the light pass on the game's view drawing and the six shadow hooks under
// the game's names, the world lights' hooks on the archive's resource
// fetch, emitter creation and the lightning strike, and the ghost draw note
// of the bridge, and connects the settings; the features then follow the
// configuration published each host frame, so switching enhanced lighting
// on or off in the menu takes effect at the next frame.
#include "src/recomp/game/lights/lighting_settings.h"

namespace recomp::lights {

void install(const SettingsSource& settings);

}  // namespace recomp::lights
