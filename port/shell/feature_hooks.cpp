/*
 * Connects four features to the console once per process. Concurrent callers wait in call_once
 * until the first has finished, so all return with everything connected.
 */
#include "port/shell/feature_hooks.h"

#include <mutex>

#include "src/recomp/gx/bridge/bridge.h"
#include "src/recomp/interp/interp.h"
#include "src/recomp/options/skip.h"
#include "src/recomp/viewer/viewer.h"

namespace port {

void connectFeatures() {
    static std::once_flag once;
    std::call_once(once, [] {
        recomp::gx::connectConsole();
        recomp::interp::connectConsole();
        recomp::skip::connectConsole();
        recomp::viewer::connectConsole();
    });
}

}  // namespace port
