#pragma once
// A pacer over a virtual clock: sleeps and condition waits move the clock,
// vertical blanks tick at a set period on it, and the "renderer" files a
// present-timing record for every frame that ends, its GPU finishing a set
// time after the frame's end. Logged lines are kept.
#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "port/pacing/pacer.h"

namespace pacing_test {

using namespace port::pacing;

// The renderer's hand-over: up to n of the oldest waiting records.
inline size_t popRecords(std::deque<PresentTimingRecord>& pending, PresentTimingRecord* out, size_t n) {
    size_t i = 0;
    for (; i < n && !pending.empty(); ++i) {
        out[i] = pending.front();
        pending.pop_front();
    }
    return i;
}

struct FakeDisplay {
    s64 clock = 5'000'000'000;  // steady ns; never 0
    bool interpolating = true;
    int fps = 60;
    float rate = 60;
    PacingSettings settings;
    u64 framesBegun = 0;
    u32 gameFrames = 0;
    // The renderer: each ended frame is finished `gpuNs` after its end (0:
    // no records at all); records are handed over at the next frame.
    s64 gpuNs = 0;
    bool timingOn = false;
    std::deque<PresentTimingRecord> pending;
    std::function<bool(u64 frame, u64 timeout)> completed = [](u64, u64) { return true; };
    std::vector<u64> completionTimeouts;
    std::vector<u32> keepWarm;
    std::vector<std::string> lines;
    std::vector<s64> sleeps;               // each sleep's length
    std::vector<std::string> upkeepSteps;  // the wait's upkeep calls, in order
    // Vertical blanks: every `vblankNs` from `nextVblank` (0: none).
    s64 vblankNs = 0, nextVblank = 0;
    std::unique_ptr<Pacer> pacer;

    explicit FakeDisplay(PacingSwitches sw = quiet()) { pacer = std::make_unique<Pacer>(services(), std::move(sw)); }

    static PacingSwitches quiet() {
        PacingSwitches s;
        s.noVblank = true;
        s.perfPeriod = 0;
        return s;
    }

    // Moves the clock to `t`, ticking the vertical blanks on the way.
    void runTo(s64 t) {
        while (vblankNs && nextVblank <= t) {
            clock = std::max(clock, nextVblank);
            nextVblank += vblankNs;
            pacer->noteVblank(clock);
        }
        clock = std::max(clock, t);
    }
    void advance(s64 ns) { runTo(clock + ns); }

    PacingServices services() {
        PacingServices s;
        s.now = [this] { return clock; };
        s.sleepUntil = [this](s64 t) {
            sleeps.push_back(t - clock);
            runTo(t);
        };
        s.raisePriority = [] {};
        s.timerThreadPolicy = [] {};
        s.upkeep = [this] { upkeepSteps.push_back("focus"); };
        s.memoryReport = [this] { upkeepSteps.push_back("memory"); };
        s.interpolating = [this] { return interpolating; };
        s.targetFps = [this] { return fps; };
        s.displayRate = [this] { return rate; };
        s.settings = [this] { return settings; };
        s.gameFrames = [this] { return gameFrames; };
        s.frameCount = [this] { return framesBegun; };
        s.waitFrameCompleted = [this](u64 frame, u64 timeout) {
            completionTimeouts.push_back(timeout);
            return completed(frame, timeout);
        };
        s.framesUnreported = [] { return u64(12); };
        s.popPresentTimings = [this](PresentTimingRecord* out, size_t n) {
            upkeepSteps.push_back("timings");
            return popRecords(pending, out, n);
        };
        s.setPresentTiming = [this](bool on) { timingOn = on; };
        s.setGpuKeepWarm = [this](u32 u) { keepWarm.push_back(u); };
        s.lastPresent = [] { return PresentSnapshot{7, 9, 0.5f, 0, 0}; };
        s.logPresent = [](u64, s64, s64, s64) {};
        s.monitorName = [] { return std::string(); };
        s.vblankSource = [] { return nullptr; };
        s.log = [this](const char* line) { lines.push_back(line); };
        s.waitUntil = [this](std::condition_variable&, std::unique_lock<std::mutex>& lock, s64 until) {
            // The next vertical blank wakes the wait if it comes first.
            lock.unlock();
            runTo(vblankNs && nextVblank <= until ? nextVblank : until);
            lock.lock();
        };
        return s;
    }

    // One main-loop frame: the wait, `work` ns of host step, `menu` ns of
    // menu, the hold and the end; the renderer files its record.
    void frame(s64 work = 1'000'000, s64 menu = 0) {
        pacer->waitBeforeFrame();
        ++framesBegun;
        pacer->markGuestStart();
        advance(work);
        pacer->markGuestEnd();
        advance(menu);
        pacer->presentHold();
        pacer->endFrame();
        if (gpuNs > 0) {
            const u64 end = static_cast<u64>(clock);
            pending.push_back(PresentTimingRecord{framesBegun, end, end + u64(gpuNs), end + u64(gpuNs)});
        }
    }

    bool logged(const std::string& start) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }
    size_t countLogged(const std::string& start) const {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }
};

}  // namespace pacing_test
