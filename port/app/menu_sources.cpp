/*
 * Fills the menu's table of callbacks, so that the menu reaches the game, the window, pacing and
 * audio without calling them by name. Entries whose signature already fits are assigned directly;
 * the others are small lambdas that convert a value, drop an argument or check a condition first.
 * The lambdas capture nothing and ask for the current state whenever the menu calls them. The last
 * lines go the other way and give the controls, the jukebox and the gallery what they need.
 */
#include "port/app/menu_sources.h"

#include "port/app/audio_settings_bridge.h"
#include "port/app/command_line.h"
#include "port/app/dev_bridge.h"
#include "port/app/widescreen_settings_bridge.h"
#include "port/archive/rarc.h"
#include "port/base/long_path.h"
#include "port/base/process.h"
#include "port/controls/controls_update.h"
#include "port/controls/controls_window.h"
#include "port/crt/crt.h"
#include "port/menu/f1_menu.h"
#include "port/menu/gallery_window.h"
#include "port/menu/skip_overlay.h"
#include "port/menu/state.h"
#include "port/pacing/pacing.h"
#include "port/umbravale/umbravale.h"
#include "prism/platform/window.h"
#include "prism/prism.h"
#include "src/recomp/console/audio/jukebox.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/dev/dev.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/interp/interp.h"
#include "src/recomp/game/lights/frame_config.h"
#include "src/recomp/game/online/online.h"
#include "src/recomp/game/unused_content/ending_pictures.h"
#include "src/recomp/game/viewer/viewer.h"

namespace port::menu {

void useProgramSources() {
    // A reference to the shared table: each assignment below takes effect at once, and a second
    // call would write the same entries again.
    Sources& s = sources();
    s.gameFrame = [] { return std::uint32_t(recomp::frame::gameFrames()); };
    s.displayCopies = recomp::gx::copyDispCount;
    s.gameFramesDone = recomp::frame::gameFrames;
    s.underGamescope = pacing::underGamescope;
    s.pacedRate = pacing::pacedRate;
    s.displayRefreshRate = recomp::frame::displayRefreshRate;
    s.targetFps = recomp::frame::targetFps;
    s.interpolating = recomp::frame::interpolating;
    s.pacingStatus = pacing::statusText;
    s.onlineJoining = recomp::online::joining;
    s.viewerOpen = recomp::dev::viewerOpen;
    // noteSkipKey sees each key event first, whether or not the controls then take it; the result
    // is the controls' answer alone.
    s.controlsKeyEvent = [](const prism::sdl::SDL_Event& e) {
        noteSkipKey(e);
        return controls::onMenuKeyEvent(e);
    };
    s.drawControlsWindow = [](const std::string& tab) {
        // An empty name means no request, so the window stays on the tab it already shows.
        if (!tab.empty()) controls::setRequestedTab(tab.c_str());
        return controls::drawWindow();
    };
    s.drawSkipOverlay = drawSkipOverlay;
    s.applyAccuracy = recomp::gx::applyAccuracy;
    s.publishLighting = recomp::lights::publishFrameConfig;
    s.postProcessUpdate = crt::update;
    s.drawCrtSettings = crt::drawSettings;
    s.applyAudioSettings = applyAudioSettings;
    s.applyWidescreenSettings = applyWidescreenSettings;
    s.applyDevSettings = applyDevSettings;
    s.setRenderScale = prism_set_render_scale;
    s.setFullscreen = [](bool on) {
        // Without a window the call is dropped, not kept for later.
        if (prism_get_sdl_window()) prism::platform::window::set_fullscreen(on);
    };
    s.setPauseOnFocusLost = prism_set_pause_on_focus_lost;
    s.setBackgroundInput = prism_set_background_input;
    // Looks at the parsed command line when asked, so the answer is true just when an input script
    // was named there.
    s.scriptedInput = [] { return !commandLine().inputScript.empty(); };
    s.umbravaleInside = [] { return umbravale::guestFlag() != 0; };
    s.umbravaleOffered = umbravale::isAvailable;
    s.setDefaultUmbravaleVariant = umbravale::setDefaultVariant;
    s.umbravaleVariant = umbravale::effectiveVariant;
    // Unpacks the platform's struct into two plain numbers, so the menu's side of the callback
    // needs no platform type.
    s.windowSize = [](std::uint32_t& width, std::uint32_t& height) {
        prism::platform::WindowSize size;
        prism_get_window_size(&size);
        width = size.width;
        height = size.height;
    };
    s.supportedSampleCounts = prism_supported_sample_counts;
    s.activeSampleCount = prism_get_sample_count;
    s.vsyncEffective = pacing::vsyncEffective;
    s.vrrActive = pacing::vrrActive;
    s.presentTimingEnabled = pacing::presentTimingEnabled;
    s.enhancedLighting = recomp::gx::enhancedLightingSetting;
    s.smoothBandingForced = recomp::gx::smoothBandingForced;
    s.openAddress = [](const char* address) { prism::sdl::SDL_OpenURL(address); };
    // The program's path is looked up at the moment of the restart; setup is passed on from the
    // menu unchanged.
    s.restartProgram = [](bool setup) { restartProgram(setup, process::programFile()); };
    s.lastPresent = [](std::uint32_t& count, std::uint32_t& frame, float& alpha) {
        // One call supplies all three values, so count, frame and alpha come from the same record;
        // three separate calls could mix two presents.
        const recomp::interp::PresentInfo info = recomp::interp::lastPresentInfo();
        count = info.presentCount;
        frame = info.newestFrame;
        alpha = info.alpha;
    };
    // The game ignores game input while the menu is open.
    controls::Hooks hooks;
    hooks.blocksGameInput = blocksGameInput;
    controls::setHooks(hooks);
    recomp::audio::jukebox::setDiscReader(port::archive::readDiscFile);
    recomp::gallery::setDiscTextureReader(recomp::gallery::readDiscTexture);
}

}  // namespace port::menu
