/*
 * Fills the table of callbacks through which the runtime reaches the program's log, recovery, CPU,
 * diagnostics and settings code, then hands it over in one piece. Before that it connects the
 * umbravale and mirror units to each other and registers the providers of virtual files. The
 * lambdas over settings() and commandLine() read them when called, not here, so they answer with
 * the values of that moment.
 */
#include "port/app/runtime_hooks.h"

#include <mutex>

#include "port/app/command_line.h"
#include "port/base/data_location.h"
#include "port/base/recovery.h"
#include "port/base/run_log.h"
#include "port/base/settings.h"
#include "port/cpu/cpu.h"
#include "port/diagnostics/frame_dump.h"
#include "port/mods/character_packs.h"
#include "port/mods/loose_files.h"
#include "port/restored/rebuilt_archives.h"
#include "port/umbravale/rules.h"
#include "port/umbravale/umbravale.h"
#include "src/recomp/console/audio/output/output.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/game/mirror/mirror.h"

namespace port {

void connectRuntime() {
    static std::once_flag once;
    // A caller that arrives while the first one is still connecting waits here until that is done,
    // so on return the hooks are in place.
    std::call_once(once, [] {
        recomp::HostHooks h;
        // Two placements exist: any kind other than Guest gets the timer placement.
        h.applyThreadPolicy = [](recomp::HostThreadKind kind) {
            cpu::applyThreadPolicy(kind == recomp::HostThreadKind::Guest ? cpu::ThreadKind::Guest
                                                                         : cpu::ThreadKind::Timer);
        };
        h.sampleCore = cpu::sampleCore;
        h.runLogOpen = [] { return runLogFile() != nullptr; };
        h.runLogWrite = runLogWrite;
        h.setCrashText = recovery::setCrashText;
        h.markPlaying = recovery::markPlaying;
        // The umbravale flag is refreshed before the mirror update, because the mirror's sources,
        // connected below, are umbravale functions.
        h.guestFrameEnded = [] {
            umbravale::updateFlag();
            recomp::mirror::update();
        };
        umbravale::Sources ub;
        ub.palSetting = [] { return settings().enhancements.umbravale_pal; };
        ub.commandLineVariant = [] { return commandLine().umbravaleVariant; };
        ub.overlayFolder = umbravaleDir;
        umbravale::connect(ub);
        umbravale::registerRulesHooks();
        recomp::mirror::Sources mirror;
        mirror.setting = [] { return settings().gameplay.mirror_world; };
        mirror.europeanRulesActive = umbravale::europeanRulesActive;
        mirror.runMirrored = umbravale::runMirrored;
        recomp::mirror::connect(mirror);
        // The link now runs both ways: the mirror asks umbravale through its sources and umbravale
        // asks the mirror here. Queries that asked back in both directions would recurse without
        // end.
        umbravale::setMirrorQuery(recomp::mirror::active);
        // The USA game has no stereo swap of its own: the output swaps.
        recomp::audio::setMirrorSource(recomp::mirror::activeOnUsaGame);
        // Character packs' sound files and the enabled packs' loose game
        // files; the overlay of the other release's files answers last.
        recomp::dvd::setVirtualFileProvider(recomp::dvd::ProviderSlot::CharacterPacks, &characterPacks::provider());
        recomp::dvd::setVirtualFileProvider(recomp::dvd::ProviderSlot::LooseFiles, &texturePacks::looseFileProvider());
        umbravale::installOverlayProvider();
        // The map archives rebuilt with the restored placements, and the
        // early maps converted for the retail game.
        recomp::unused2::installMapProviders();
        h.noteCpuRead = frameDump::noteCpuRead;
        h.frameDumpArmCapture = frameDump::armCapture;
        h.frameDumpEndGuestFrame = frameDump::endGuestFrame;
        h.frameDumpNoteTextureRead = frameDump::noteCopyIssued;
        frameDump::setCopyToRamSetting([] { return settings().rendering.efb_copy_to_ram; });
        h.videoPace = [] {
            const auto& v = settings().video;
            recomp::VideoPace pace;
            pace.unlimitedFps = v.unlimited_fps;
            pace.matchDisplayRefresh = v.match_display_refresh;
            pace.targetFps = v.target_fps;
            return pace;
        };
        h.pal60 = [] { return settings().video.pal60; };
        h.palLanguage = [] { return settings().enhancements.pal_language; };
        h.dataFolder = [] { return utf8Text(dataDir()); };
        h.inputScript = [] { return commandLine().inputScript; };
        // h is a local of this lambda, so each hook must be filled in before this line.
        recomp::setHostHooks(h);
    });
}

}  // namespace port
