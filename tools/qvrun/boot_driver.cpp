#include "tools/qvrun/boot_driver.h"

#include <atomic>

#include "port/boot/boot.h"
#include "recomp/dispatch.h"
#include "recomp/frame/frame.h"
#include "recomp/vi/vi.h"

namespace qvrun {

namespace {

std::atomic<recomp::u32> gMainResult{0};

// main runs as written; the hook only keeps its result.
void mainHook(recomp::Ctx& c) {
    recomp::callOriginal(c, "main");
    gMainResult.store(c.r[3]);
}

}  // namespace

void installMainHook() { recomp::hleRegister("main", mainHook); }

recomp::u32 runGuestMain() {
    recomp::frame::start(port::bootThreadMain);
    while (recomp::frame::hostStep()) {}
    recomp::frame::shutdown();
    recomp::vi::stopRetraceThread();
    return gMainResult.load();
}

}  // namespace qvrun
