#pragma once
// A loaded PowerPC title run on the frame road with interpolation, as the
// interpolation titles' tests run it: inline FIFO, fresh bridge and capture
// state, 60 presents a second.

#include <chrono>
#include <string>
#include <thread>

#include "prism/gx/fifo.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/interp.h"
#include "src/recomp/game/interp/switches.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"

namespace frameroad {

// Before a run: the FIFO processed inline, bridge and capture from scratch.
inline void freshGraphics() {
    prism::gx::fifo::set_processor({});
    prism::gx::fifo::detail::reinit(prism::gx::fifo::Mode::Inline);
    recomp::gx::detail::resetForTest();
    recomp::interp::detail::resetCaptureForTest();
}

// The presents follow the published tapes (old rule): the clock would trim
// the history to the pair it shows, and which pair that is depends on the
// real clock. With this rule the history keeps the newest eight however the
// game thread and the presents were scheduled.
inline void keepTheNewestTapes() {
    recomp::interp::Switches oldRule;
    oldRule.pacingOld = true;
    recomp::interp::detail::setSwitchesForTest(oldRule);
}

inline recomp::VideoPace sixty() { return recomp::VideoPace{.targetFps = 60}; }

// Runs the title until it ends (at most a minute); what it printed. The
// published tapes stay for the caller to read.
inline std::string runInterpolated() {
    using namespace recomp;
    HostHooks hooks;
    hooks.videoPace = &sixty;
    setHostHooks(hooks);
    initTimeBase();
    testing::internal::CaptureStdout();
    frame::start(port::boot::bootThreadMain);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (frame::hostStep() && std::chrono::steady_clock::now() < deadline) {
        if (frame::interpolating()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    frame::shutdown();
    vi::stopRetraceThread();
    const std::string out = testing::internal::GetCapturedStdout();
    th::resetWorld();
    setHostHooks({});
    return out;
}

}  // namespace frameroad
