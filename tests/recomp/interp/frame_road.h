#pragma once
// A recompiled title booted on the frame road, the presents paced at 60 a
// second, until it ends (at most 60 s); what it printed. The module and the
// program must be loaded (tests/recomp/ppc_guest/ppc_guest.h).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "prism/gx/fifo.h"
#include "src/recomp/gx/bridge/bridge.h"
#include "src/recomp/host_hooks.h"
#include "src/recomp/interp/capture.h"
#include "src/recomp/interp/switches.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"

namespace interp_test {

// A fresh FIFO, bridge and capture before the run. The presents follow the
// published tapes (old rule): the clock would trim the history to the pair
// it shows, and which pair that is depends on the real clock. With this
// rule the history keeps the newest eight however the game thread and the
// presents were scheduled.
inline void freshCaptureKeepingHistory() {
    prism::gx::fifo::set_processor({});
    prism::gx::fifo::detail::reinit(prism::gx::fifo::Mode::Inline);
    recomp::gx::detail::resetForTest();
    recomp::interp::detail::resetCaptureForTest();
    recomp::interp::Switches oldRule;
    oldRule.pacingOld = true;
    recomp::interp::detail::setSwitchesForTest(oldRule);
}

inline recomp::VideoPace sixtyAFrame() { return recomp::VideoPace{.targetFps = 60}; }

inline std::string runOnFrameRoad() {
    using namespace ppcguest;
    HostHooks hooks;
    hooks.videoPace = &sixtyAFrame;
    setHostHooks(hooks);
    initTimeBase();
    testing::internal::CaptureStdout();
    frame::start(port::bootThreadMain);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (frame::hostStep() && std::chrono::steady_clock::now() < deadline) {
        if (frame::interpolating()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    frame::shutdown();
    vi::stopRetraceThread();
    const std::string out = testing::internal::GetCapturedStdout();
    resetWorld();
    setHostHooks({});
    return out;
}

}  // namespace interp_test
