/*
 * Fills a table of callbacks and hands it to the recompiled runtime, which can then reach the
 * shell's threads, log, settings and diagnostics without knowing their types. Values are fetched
 * inside the callbacks, so each call sees the settings of that moment.
 */
#include "port/shell/runtime_hooks.h"

#include <mutex>

#include "port/diagnostics/frame_dump.h"
#include "port/shell/command_line.h"
#include "port/shell/cpu.h"
#include "port/shell/data_location.h"
#include "port/shell/recovery.h"
#include "port/shell/run_log.h"
#include "port/shell/settings.h"
#include "port/umbravale/umbravale.h"
#include "src/recomp/host_hooks.h"

namespace port {

void connectRuntime() {
    static std::once_flag once;
    // Later or simultaneous calls have no further effect; the hooks are installed once for each
    // process.
    std::call_once(once, [] {
        recomp::HostHooks h;
        h.applyThreadPolicy = [](recomp::HostThreadKind kind) {
            // Anything other than a guest thread is treated as a timer thread, so a new runtime
            // kind would also get the timer policy until it is mapped here.
            cpu::applyThreadPolicy(kind == recomp::HostThreadKind::Guest ? cpu::ThreadKind::Guest
                                                                         : cpu::ThreadKind::Timer);
        };
        h.sampleCore = cpu::sampleCore;
        h.runLogOpen = [] { return runLogFile() != nullptr; };
        h.runLogWrite = runLogWrite;
        h.setCrashText = recovery::setCrashText;
        h.markPlaying = recovery::markPlaying;
        h.guestFrameEnded = umbravale::updateFlag;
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
        // Handed over last, once all the callbacks above are filled in.
        recomp::setHostHooks(h);
    });
}

}  // namespace port
