#include <chrono>
#include <thread>

#include "port/base/install_ini.h"
#include "port/menu/scale.h"
#include "port/precache/precache.h"
#include "port/start/start_ui.h"
#include "prism/prism.h"

namespace setup {

bool runStartScreen(const LaunchOptions& options, StartChoice& choice) {
    port::menu::installScaleHandler(true);
    StartScreen screen(options);
    const port::InstallRecord& saved = port::installRecord();
    screen.begin(saved.usDisc, saved.palDisc);
    for (;;) {
        if (!screen.frame(readEvents(prism_update()))) break;
        if (screen.finished()) break;
        if (!prism_begin_frame()) {
            // Minimised or without a surface: nothing to draw this time.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        drawStartScreen(screen);
        prism_end_frame();
        // Waiting for the known pipelines: held-frame pacing leaves the
        // pipeline workers the processors.
        if (screen.state() == kPreparingShaders) port::precache::paceHeldFrame(0);
    }
    forgetDiscDialogs(screen);
    const bool play = screen.finished() && !screen.quit();
    choice = screen.leave();
    recordReleases(choice);
    return play;
}

}  // namespace setup
