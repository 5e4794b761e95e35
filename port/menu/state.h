#pragma once
// The menu's own state, shared by its units, and what it reads of the rest
// of the program. Main thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "prism/sdl/sdl3.h"

namespace port::menu {

struct MenuState {
    bool open = false;
    bool quitRequested = false;
    // A page changed a setting since the last save.
    bool dirty = false;
    // The last save failed: the change is kept and written at the next save.
    bool saveFailed = false;
    // Labels of tabs to select once (empty: none).
    std::string topTabRequest;
    std::string subTabRequest;
    std::string controlsTabRequest;
    // QV_MENU_TAB: a sub-tab selected on every frame while it is set.
    std::optional<std::string> menuTab;
};
MenuState& state();

// Writes settings.ini when dirty. A failed write keeps the change dirty, so
// the next save writes it (once said, not on every try).
void saveWhenDirty();
// Closes the menu and writes what changed.
void closeMenu();

// What the menu reads of the game, the platform and the other parts of the
// program. Each may be unset: the menu then takes "none", 0 or false. The
// program installs the real ones at start-up; tests their own.
struct Sources {
    // The game's frame number, the clock of the click script (0 before
    // the game runs).
    std::uint32_t (*gameFrame)() = nullptr;
    // Display copies the game has made: the clock of QV_SETTINGS_AT.
    std::uint32_t (*displayCopies)() = nullptr;
    // Game frames finished so far.
    std::uint32_t (*gameFramesDone)() = nullptr;
    // A monotonic clock in nanoseconds (the frame-rate counter and log).
    std::int64_t (*nowNs)() = nullptr;
    // Pacing and presentation.
    bool (*underGamescope)() = nullptr;
    float (*pacedRate)(int targetFps) = nullptr;
    float (*displayRefreshRate)() = nullptr;
    int (*targetFps)() = nullptr;
    bool (*interpolating)() = nullptr;
    std::string (*pacingStatus)() = nullptr;
    // The joining player of an online game waits for the host's game.
    bool (*onlineJoining)() = nullptr;
    bool (*viewerOpen)() = nullptr;
    // The controls window's binding capture takes the event first.
    bool (*controlsKeyEvent)(const prism::sdl::SDL_Event& event) = nullptr;
    // The controls window, opened on the tab of that request name (empty:
    // as it was); true when it changed a setting.
    bool (*drawControlsWindow)(const std::string& requestedTab) = nullptr;
    // The renderer's accuracy options from the settings, once a frame.
    void (*applyAccuracy)() = nullptr;
    // The enhanced-lighting configuration from the settings, published to
    // the renderer once a frame.
    void (*publishLighting)() = nullptr;
    // The post-process chain (CRT and display-copy filters) from the
    // settings, once a frame before the menu is drawn.
    void (*postProcessUpdate)() = nullptr;
    // The CRT filter's rows of the Visuals page; true when one changed.
    bool (*drawCrtSettings)() = nullptr;
    // The cutscene-skip and fast-forward overlay, once a frame.
    void (*drawSkipOverlay)() = nullptr;
    // Sound settings changed on the Sound page.
    void (*applyAudioSettings)() = nullptr;
    // The picture's shape and the HUD placement of the display settings.
    void (*applyWidescreenSettings)() = nullptr;
    // The [debug] settings changed (the Debug page, a schedule, the defaults).
    void (*applyDevSettings)() = nullptr;
    // The menu's display settings reach the platform (null: not at all).
    void (*setRenderScale)(float scale) = nullptr;
    void (*setFullscreen)(bool on) = nullptr;
    void (*setPauseOnFocusLost)(bool on) = nullptr;
    void (*setBackgroundInput)(bool on) = nullptr;
    // The command line carries a non-empty --input script.
    bool (*scriptedInput)() = nullptr;
    // Restore defaults: the Umbravale variant rules.
    bool (*umbravaleInside)() = nullptr;
    bool (*umbravaleOffered)() = nullptr;
    void (*setDefaultUmbravaleVariant)(int variant) = nullptr;
    // The Umbravale rules in force (0 USA, 1 European).
    int (*umbravaleVariant)() = nullptr;
    // The window's size in pixels (the render-resolution row).
    void (*windowSize)(std::uint32_t& width, std::uint32_t& height) = nullptr;
    // The graphics device: its sample counts (bits 2, 4, 8) and the one in use.
    std::uint32_t (*supportedSampleCounts)() = nullptr;
    std::uint32_t (*activeSampleCount)() = nullptr;
    // Pacing: VSync in force, variable refresh seen, present timing queries on.
    bool (*vsyncEffective)() = nullptr;
    bool (*vrrActive)() = nullptr;
    bool (*presentTimingEnabled)() = nullptr;
    // The renderer's enhanced lighting in force, and smooth banding forced on.
    bool (*enhancedLighting)() = nullptr;
    bool (*smoothBandingForced)() = nullptr;
    // Opens an address in the system's browser (the release page).
    void (*openAddress)(const char* address) = nullptr;
    // Starts the program anew, into the setup screen when asked.
    void (*restartProgram)(bool setup) = nullptr;
    // The interpolated presents: count, newest game frame, alpha (QV_FRAME_TAG).
    void (*lastPresent)(std::uint32_t& count, std::uint32_t& frame, float& alpha) = nullptr;
};
Sources& sources();

// The values of the sources, with the defaults of unset ones.
std::uint32_t gameFrame();
std::int64_t nowNs();

}  // namespace port::menu
