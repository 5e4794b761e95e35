#include <chrono>
#include <thread>

#include "port/base/install_ini.h"
#include "port/base/settings.h"
#include "port/diagnostics/crash.h"
#include "port/menu/scale.h"
#include "port/precache/precache.h"
#include "port/start/start_ui.h"
#include "port/update/update.h"
#include "prism/prism.h"

namespace setup {

namespace {

// A release the start-up check found is shown on the updates page once,
// unless the player skipped that version or chose "Later".
void offerUpdate(StartScreen& screen, bool& offered) {
    if (offered) return;
    const port::update::UpdateStatus s = port::update::status();
    if (s.state != port::update::kAvailable) return;
    if ((!s.fromMenu && s.release.tag == port::settings().updates.skip_version) || port::update::laterChosen()) {
        offered = true;
        return;
    }
    offered = screen.showUpdates();
}

}  // namespace

bool runStartScreen(const LaunchOptions& options, StartChoice& choice) {
    port::menu::installScaleHandler(true);
    StartScreen screen(options);
    const port::InstallRecord& saved = port::installRecord();
    screen.begin(saved.usDisc, saved.palDisc);
    port::update::startupCheck();
    bool offered = false;
    for (;;) {
        // The screen and the module build it waits for are no hang.
        port::crash::noteMainLoopAlive();
        if (!screen.frame(readEvents(prism_update()))) break;
        if (screen.finished()) break;
        offerUpdate(screen, offered);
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
    port::crash::setPhase(nullptr);
    recordReleases(choice);
    return play;
}

}  // namespace setup
