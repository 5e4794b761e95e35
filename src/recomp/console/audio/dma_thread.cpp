/*
 * Runs a thread that plays AI blocks at a pace steered by the device queue. A round asks
 * Pacer::nextBlock for a wake time, sleeps, waits a bounded time for the mix, reports the queue to
 * Pacer::afterBlock, submits the block and posts the guest callback. Dry queues raise the target
 * that nextBlock steers towards, so the two calls form a feedback loop. Other threads reach this
 * one through atomics; the Pacer is local to it and needs no lock.
 */
#include "src/recomp/console/audio/dma_thread.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "src/recomp/console/audio/dsp/audio_log.h"
#include "src/recomp/console/audio/dsp/dsp.h"
#include "src/recomp/console/audio/output/output.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/sched/sched.h"
#include "support/clock.h"
#include "support/environment.h"
#include "support/thread_services.h"

namespace recomp::audio {
namespace {

std::atomic<bool> g_stop{false};

// In steps of at most 20 ms, so that a stop is seen soon whatever the period.
void sleepUntil(std::int64_t t) {
    while (!g_stop.load()) {
        const std::int64_t left = t - support::steadyNanos();
        if (left <= 0) return;
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<std::int64_t>(left, 20000000)));
    }
}

AiState g_ai;  // constant-initialised atomics: alive until the very end
std::mutex g_threadLock;
std::thread g_thread;
// Copy of the pacer's count, because the Pacer itself lives on the thread's stack.
std::atomic<std::uint32_t> g_dryRuns{0};

bool queueBound() {
    static const bool on = support::envSwitch("QV_AI_QUEUE_BOUND").value_or(false);
    return on;
}

void threadBody() {
    support::setThreadName("audio dma");  // shown by debuggers and profilers
    Pacer pacer(extraBlocksSetting(), logEnabled());
    std::int64_t next = support::steadyNanos();
    while (!g_stop.load()) {
        if (isPaused()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Restarting the schedule from now means paused time is not made up afterwards.
            next = support::steadyNanos();
            pacer.restart();
            continue;
        }
        // The AI moves at most 0xFFFE0 bytes a block (a 15-bit count of 32-byte units).
        const std::uint32_t length = std::min<std::uint32_t>(ai().dmaLength.load(), kMaxDmaBytes);
        // Four bytes make one stereo frame: 640 bytes are 160 frames, 5 ms at 32 kHz. A zero
        // length also gets 5 ms, so the loop does not spin.
        const double p = length ? length * 0.25 / aiRate() : 0.005;
        const bool open = isOpen();
        next = pacer.nextBlock(support::steadyNanos(), next, p, open, open ? queuedSeconds() : 0);
        sleepUntil(next);
        // sleepUntil also returns early on a stop, and no block should go out then.
        if (g_stop.load()) break;
        if (!ai().running.load()) {
            if (open) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pacer.restart();
            continue;
        }
        const std::int64_t t0 = support::steadyNanos();
        const std::uint32_t callback = ai().callback.load();
        bool gaveUp = false;
        if (callback) {
            double bound = 0.1;
            // Waiting ends 4 ms before the queue would empty: 30 ms queued allows 26 ms, 3 ms
            // queued allows none.
            if (queueBound() && open) bound = std::clamp(queuedSeconds() - 0.004, 0.0, 0.1);
            gaveUp = !waitForMix(bound);
            if (gaveUp && logEnabled())
                logf("[audio] AI interrupt without the game's mix (waited %.1f ms, %.1f ms queued)",
                     double(support::steadyNanos() - t0) / 1e6, queuedSeconds() * 1e3);
        }
        // Measured before submitBlock, so the pacer sees the queue at its lowest point.
        if (open) {
            pacer.afterBlock(support::steadyNanos(), p, queuedSeconds(), double(support::steadyNanos() - t0) * 1e-9,
                             gaveUp);
            g_dryRuns.store(pacer.dryRuns());
        }
        // Loaded after the wait, so an address set during the mix applies to this block.
        const std::uint32_t start = ai().dmaStart.load();
        if (length && start) submitBlock(start, length);
        if (callback) {
            // Set before posting; the other way round, a fast callback's clear could be
            // overwritten and the next wait would run to its bound.
            ai().mixPending.store(true);
            sched::postInterrupt([callback](Ctx& c) { callGuest(c, callback); });
        }
    }
}

}  // namespace

AiState& ai() { return g_ai; }

double aiRate() { return ai().dspRate.load() ? kRate48k : kRate32k; }

int extraBlocksSetting() {
    // Any negative value leaves the choice to the pacer's adaptive count.
    static const int v = static_cast<int>(support::envInteger("QV_AUDIO_EXTRA_BLOCKS").value_or(-1));
    return v;
}

bool waitForMix(double seconds) {
    const std::int64_t deadline = support::steadyNanos() + std::int64_t(seconds * 1e9);
    while (true) {
        if (!ai().mixPending.load() && !dsp::frameBusy()) break;
        if (support::steadyNanos() >= deadline || isPaused()) break;
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    // Once the mix is in, allows up to 2 ms after the last DSP frame's end, within the deadline.
    // The result is taken before this sleep and depends on mixPending alone.
    const std::int64_t until = std::min(deadline, dsp::lastFrameEnd() + 2000000);
    const bool arrived = !ai().mixPending.load();
    if (until > support::steadyNanos()) sleepUntil(until);
    return arrived;
}

// With 5 ms blocks and two extra, the target is 10 + max(40, 15) = 50 ms.
double Pacer::target(double p) const { return extra() * p + std::max(0.04, 3 * p); }

std::int64_t Pacer::nextBlock(std::int64_t now, std::int64_t next, double p, bool open, double q) {
    const std::int64_t period = std::int64_t(p * 1e9);
    if (!open) {
        next += period;
        // More than 100 ms behind, the schedule jumps to now instead of rushing out the missed
        // blocks.
        if (now - next > 100000000) next = now;
        return next;
    }
    // A negative value means no sample yet, so the first is taken whole; later ones count 5 %.
    smoothed_ = smoothed_ < 0 ? q : smoothed_ + (q - smoothed_) * 0.05;
    // Less than one block queued halves the period to refill quickly. Otherwise 10 ms above target
    // gives 1.02, and the 5 % limit is reached 25 ms off target.
    const double factor = q < p ? 0.5 : std::clamp((smoothed_ - target(p)) * 2 + 1, 0.95, 1.05);
    return std::max(now, next + std::int64_t(factor * double(period)));
}

void Pacer::logStats(std::int64_t now, double p, double q, double wait, double gap, bool gaveUp) {
    Stats& s = stats_;
    if (s.lastLog == 0) s.lastLog = now;
    ++s.blocks;
    // A gap of -1 marks the first block after a restart, which has no predecessor.
    if (gap >= 0) {
        s.minGap = std::min(s.minGap, gap);
        s.maxGap = std::max(s.maxGap, gap);
        if (gap < p / 2) ++s.shortGaps;
    }
    s.queueSum += q;
    s.queueMin = std::min(s.queueMin, q);
    if (q <= 0) ++s.empty;
    if (q < 0.004) ++s.below4ms;
    s.waitSum += wait;
    s.waitMax = std::max(s.waitMax, wait);
    if (gaveUp) ++s.gaveUp;
    if (now - s.lastLog < 10 * 1000000000LL) return;
    // Only the timer is reset: the logged figures cover the pacer's whole life, not the last 10 s.
    s.lastLog = now;
    const double n = double(s.blocks);
    logf(
        "[audio] pacing: %llu blocks, gap %.1f-%.1f ms (%llu < half a block), mix wait avg %.2f max %.1f ms (%llu "
        "gave up), queue avg %.1f min %.1f ms, %llu below 4 ms, %llu dry",
        s.blocks, s.minGap * 1e3, s.maxGap * 1e3, s.shortGaps, s.waitSum / n * 1e3, s.waitMax * 1e3, s.gaveUp,
        s.queueSum / n * 1e3, s.queueMin * 1e3, s.below4ms, (unsigned long long)drySinceStart_);
}

void Pacer::afterBlock(std::int64_t now, double p, double q, double wait, bool gaveUp) {
    if (windowStart_ == 0) windowStart_ = now;
    if (blocks_ == 0) {
        lastBlock_ = now;
        blocks_ = 1;
        if (logging_) logStats(now, p, q, wait, -1, gaveUp);
    } else {
        const double gap = double(now - lastBlock_) * 1e-9;
        lastBlock_ = now;
        const std::uint32_t before = blocks_++;
        // The first 20 blocks after a restart are exempt, as the queue is still filling.
        if (q <= 0.0005 && before >= 20) {
            ++dryWindow_;
            ++drySinceStart_;
            longestWait_ = std::max(longestWait_, wait);
            longestGap_ = std::max(longestGap_, gap);
            lastAdjust_ = now;
            // Tops out at 6. It moves even when a configured count overrides it in extra().
            if (adaptive_ <= 5) ++adaptive_;
            if (dryWindow_ == 1)
                logf(
                    "[audio] device queue ran dry (waited %.1f ms for the game's mix, %.1f ms since the last block); "
                    "queue target now %.0f ms",
                    wait * 1e3, gap * 1e3, target(p) * 1e3);
        } else if (adaptive_ > 0 && now - lastAdjust_ > 30000000000LL) {
            // One step down needs 30 s without a dry run or another step.
            --adaptive_;
            lastAdjust_ = now;
        }
        if (logging_) logStats(now, p, q, wait, gap, gaveUp);
    }
    if (now - windowStart_ > 59999999999LL) {
        if (dryWindow_)
            logf(
                "[audio] last 60 s: device queue ran dry %u times (%u since start; longest wait for the game's mix "
                "%.1f ms, longest gap between blocks %.1f ms); queue target %.0f ms",
                dryWindow_, drySinceStart_, longestWait_ * 1e3, longestGap_ * 1e3, target(p) * 1e3);
        dryWindow_ = 0;
        longestWait_ = longestGap_ = 0;
        windowStart_ = now;
    }
}

void startDmaThread() {
    std::lock_guard<std::mutex> l(g_threadLock);
    if (g_thread.joinable()) return;
    // Cleared before the thread exists, or a restarted one would leave its loop at once.
    g_stop.store(false);
    g_dryRuns.store(0);
    g_thread = std::thread(threadBody);  // a thread that cannot start throws: the program ends
    // Stopped at exit before the output it uses goes away.
    static const bool registered = (std::atexit([] { stopDmaThread(); }), true);
    (void)registered;
}

void stopDmaThread() {
    std::lock_guard<std::mutex> l(g_threadLock);
    if (!g_thread.joinable()) return;
    g_stop.store(true);
    // Joining under the lock can finish because threadBody does not take it.
    g_thread.join();
}

std::uint32_t dmaDryRuns() { return g_dryRuns.load(); }

bool dmaThreadRunning() {
    std::lock_guard<std::mutex> l(g_threadLock);
    return g_thread.joinable();
}

}  // namespace recomp::audio
