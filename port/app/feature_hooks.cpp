/*
 * Joins the game's features to the console layer, to one another and to the program by installing
 * callbacks, once per process. Settings are handed over as functions that read settings() when
 * called, not as values, so a changed setting is seen at the next call without connecting again.
 * Where a feature needs another's state, it gets that feature's function in the same way.
 */
#include "port/app/feature_hooks.h"

#include <mutex>

#include "port/app/feature_settings.h"
#include "port/app/model_bridge.h"
#include "port/base/data_location.h"
#include "port/base/settings.h"
#include "port/diagnostics/campaign.h"
#include "port/diagnostics/frame_dump.h"
#include "port/diagnostics/test_aids.h"
#include "port/rooms/room_files.h"
#include "port/umbravale/rules.h"
#include "port/umbravale/umbravale.h"
#include "prism/gx/extension.h"
#include "src/recomp/console/audio/output/output.h"
#include "src/recomp/console/pad/hle_pad.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/dev/dev.h"
#include "src/recomp/game/gameplay/gameplay.h"
#include "src/recomp/game/gameplay/player_states.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/interp/interp.h"
#include "src/recomp/game/mirror/mirror.h"
#include "src/recomp/game/online/online.h"
#include "src/recomp/game/options/boss.h"
#include "src/recomp/game/options/silly_outfit.h"
#include "src/recomp/game/options/skip.h"
#include "src/recomp/game/portal/portal.h"
#include "src/recomp/game/silly/joints.h"
#include "src/recomp/game/silly/world.h"
#include "src/recomp/game/unused_content/player_update.h"
#include "src/recomp/game/unused_content/restored_content.h"
#include "src/recomp/game/unused_content/variant_swaps.h"
#include "src/recomp/game/viewer/viewer.h"

namespace port {

namespace {

// The settings links go in ahead of connectWorld and connectJoints, so a source is already in
// place when those two connect.
void connectSilly() {
    recomp::silly::setWorldSettingsLink({[] { return sillyWorld(settings().silly_world); }});
    recomp::silly::connectWorld();
    // A link in both directions: the first function builds the record from the settings, the
    // second writes a record back into them. The write changes the settings in memory only; it
    // does not save the file.
    recomp::silly::setPlayerSettingsLink(
        {[] { return sillyPlayer(settings().silly_ollo); },
         [](const recomp::silly::PlayerSettings& s) { storeSillyPlayer(s, settings().silly_ollo); }});
    // The function itself is passed, not its result, so the answer is the viewer's state at the
    // time of asking.
    recomp::silly::setViewerOpenSource(recomp::viewer::isOpen);
    recomp::silly::connectJoints();
}

}  // namespace

void connectFeatures() {
    static std::once_flag once;
    // A caller on another thread waits here until the first has finished, so nobody returns from
    // connectFeatures with only some of the hooks in place.
    std::call_once(once, [] {
        recomp::gx::connectConsole();
        recomp::interp::connectConsole();
        recomp::skip::connectConsole();
        recomp::skip::Sources skip;
        skip.skipSetting = [] { return settings().enhancements.skip_cutscenes; };
        skip.fastForwardKeySetting = [] { return settings().enhancements.fast_forward_key; };
        skip.onlineLinked = recomp::online::linked;
        recomp::skip::setSources(skip);
        recomp::audio::setGainSource(recomp::skip::audioGain);
        // Filled by position, so the order has to match the fields of the record: the skip's pad
        // filter, the test for frozen input, then the boss's pad driver.
        recomp::pad::setFeatureFilters({recomp::skip::filterPad, recomp::states::inputFrozen, recomp::boss::drivePad});
        recomp::boss::setSources({recomp::coop::twoPlayerOn, recomp::coop::playerActor});
        recomp::gameplay::setOptionsSource([] { return gameplayOptions(settings().gameplay); });
        // What the gameplay code needs from the Umbravale rules and from the boss feature, set by
        // name before the record is handed over.
        recomp::gameplay::Links links;
        links.europeanRulesActive = umbravale::europeanRulesActive;
        links.runWithFlagHidden = umbravale::runWithFlagHidden;
        links.noteBossThought = recomp::boss::noteThought;
        recomp::gameplay::setLinks(links);
        recomp::unused_content::setMovementModeStep(umbravale::playerMovementMode);
        rooms::connect();
        // True only while two players are on and the scan view is not up; both are asked anew at
        // each call.
        recomp::mirror::setCoopViewsSource([] { return recomp::coop::twoPlayerOn() && !recomp::coop::scanViewUp(); });
        recomp::unused2::PlayerStateSteps states;
        // The hook supplies only the context, so the lambda adds whether the game is being played,
        // read when the frame step runs. reset already fits its slot and goes in directly.
        states.frame = [](recomp::Ctx& c) { recomp::states::frame(c, recomp::dev::playing()); };
        states.reset = recomp::states::reset;
        recomp::unused2::setPlayerStateSteps(states);
        recomp::states::setSettingsSource([] { return stateSettings(settings().unused2); });
        connectSilly();
        recomp::viewer::connectConsole();
        // Filled by position as well: culling, depth bias, wireframe, then textures. Swapping
        // entries could go unnoticed where their signatures are alike.
        recomp::viewer::setDrawHooks({[](bool off) { prism::gx::set_cull_disabled(off); },
                                      [](float c0, float s0, float c1, float s1, float clamp) {
                                          prism::gx::set_depth_bias(c0, s0, c1, s1, clamp);
                                      },
                                      [](bool on, std::uint32_t rgba) { prism::gx::set_wireframe(on, rgba); },
                                      recomp::gx::setTexturesOff});
        recomp::viewer::setPictureHooks(
            {[](const std::string& path, std::int32_t downscale, recomp::viewer::PictureCallback callback) {
                 // The callback is moved on to the frame dump; nothing of it is kept or called
                 // here.
                 port::frameDump::requestCapture(path, downscale, std::move(callback));
             },
             [] { return (port::dataDir() / "screenshots").string(); }});
        recomp::dev::connectConsole();
        // Set before the fix connects, so that it has its setting from the start.
        recomp::portalFix::setSettingSource([] { return settings().enhancements.portal_clip_fix; });
        recomp::portalFix::connectConsole();
        recomp::dev::ProgramSteps steps;
        steps.frameReport = port::campaign::writeFrameReport;
        steps.applyStatePreset = port::test::applyStatePreset;
        steps.afterScannerDisplay = port::test::playerHealthHook;
        recomp::dev::setProgramSteps(steps);
        recomp::unused2::VariantSettings variants;
        variants.pinkMice = [] { return settings().unused2.pink_mice; };
        variants.blueHoodlings = [] { return settings().unused2.blue_hoodlings; };
        recomp::unused2::connectSettings(variants);
        connectModels();
    });
}

}  // namespace port
