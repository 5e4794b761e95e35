// A small program on the port's base, with the hooks the program installs in
// it, copied next to test folders so that its own folder plays the program
// folder.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "port/app/crash_reports.h"
#include "port/app/runtime_hooks.h"
#include "port/base/data_location.h"
#include "port/base/message_box.h"
#include "port/base/recovery.h"
#include "port/base/run_log.h"
#include "port/base/settings.h"

namespace {

void onCrash(int sig) {
    // What the crash handlers do first: record the crash, then die of it.
    port::recovery::markCrashed("segmentation fault");
    signal(sig, SIG_DFL);
    raise(sig);
}

void startUp() {
    port::dataLocation();
    port::openRunLog();
    port::loadSettings();
    port::recovery::checkAtStart(false);
}

}  // namespace

int main(int argc, char** argv) {
    port::connectRuntime();
    port::connectCrashReports();
    std::string cmd = argc > 1 ? argv[1] : "where";
    if (cmd == "where") {
        const port::DataLocation& loc = port::dataLocation();
        std::printf("portable=%d\nforced=%d\nconfig=%s\nnote=%s\nmoveFailed=%d\nmoveResult=%s\n", loc.portable,
                    loc.forcedByEnv, port::pathText(port::configDir()).c_str(), loc.note.c_str(), loc.moveFailed,
                    loc.moveResult.c_str());
        return 0;
    }
    if (cmd == "switch" && argc > 2) {
        bool toPortable = std::strcmp(argv[2], "to-portable") == 0;
        const port::DataLocation& loc = port::dataLocation();
        if (!loc.moveResult.empty()) {
            std::printf("moveFailed=%d\nmoveResult=%s\n", loc.moveFailed, loc.moveResult.c_str());
            return loc.moveFailed ? 4 : 0;
        }
        std::printf("refused=%s\n", port::moveDataFolder(toPortable).c_str());
        return 3;
    }
    if (cmd == "crash") {
        startUp();
        port::recovery::setCrashText(argc > 2 ? argv[2] : "");
        signal(SIGSEGV, onCrash);
        // A fatal signal as a bad access raises it (sanitizers would stop a real one first).
        raise(SIGSEGV);
        return 1;
    }
    if (cmd == "hang") {
        startUp();
        std::printf("started\n");
        std::fflush(stdout);
        for (;;) pause();
    }
    if (cmd == "rebuild") {
        startUp();
        port::recovery::rebuildData();
        return 0;
    }
    if (cmd == "phases") {
        // Each run phase in turn; the state file after each as one line.
        startUp();
        auto show = [](const char* step) {
            port::recovery::RunState s = port::recovery::readState(port::configDir() / "last_run_state.ini");
            std::printf("%s=%s|%s|%s|%d\n", step, s.state.c_str(), s.phase.c_str(), s.reason.c_str(), s.failed_starts);
        };
        port::recovery::markHang("no frame\nfor 15 s");
        show("hang");
        port::recovery::markPlaying();
        show("playing");
        port::recovery::markHang("later");
        show("hangWhilePlaying");
        port::recovery::markCrashed("boom\r\nat 8000");
        show("crashed");
        port::recovery::markPlaying();
        port::recovery::markCrashed("again");
        show("afterCrash");
        return 0;
    }
    if (cmd == "box" && argc > 3) {
        // An error box; returns once it is dismissed (or could not be shown).
        port::messageBox::show(port::messageBox::Kind::Error, argv[2], argv[3]);
        std::printf("dismissed\n");
        return 0;
    }
    if (cmd == "recover") {
        // Start-up recovery as the program runs it, with its dialog.
        port::dataLocation();
        port::openRunLog();
        port::loadSettings();
        port::recovery::checkAtStart(true);
        std::printf("recovered\n");
        return 0;
    }
    if (cmd == "exit") {
        startUp();
        port::recovery::markExited();
        return 0;
    }
    return 2;
}
