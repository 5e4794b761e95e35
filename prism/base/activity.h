#pragma once
// Per-thread activity slots quoted by hang reports: 0 host (main) thread,
// 1 render worker, 2 GX FIFO thread, 3 present-timing waiter.
#include <cstddef>
#include <cstdint>

#include "support/clock.h"

namespace prism {

inline constexpr int kActivityHost = 0;
inline constexpr int kActivityRenderWorker = 1;
inline constexpr int kActivityFifo = 2;
inline constexpr int kActivityPresentWaiter = 3;
inline constexpr int kActivitySlots = 4;

// The program's steady clock (support::steadyNanos) in prism's unsigned
// nanoseconds.
inline uint64_t monotonic_ns() { return static_cast<uint64_t>(support::steadyNanos()); }

// Sets slot `slot` to `text` and the current time; the destructor restores
// what the slot held before, so a nested scope resumes its outer text.
class ActivityScope {
public:
    ActivityScope(int slot, const char* text);
    ~ActivityScope();
    ActivityScope(const ActivityScope&) = delete;
    ActivityScope& operator=(const ActivityScope&) = delete;

private:
    int slot_;
    const char* saved_text_;
    uint64_t saved_start_;
};

// Test and diagnostics access: the slot's current text (null when idle).
const char* activity_text(int slot);
// Overrides a slot's start time (tests that need a long-running slot).
void set_activity_start(int slot, uint64_t start_ns);

}  // namespace prism

extern "C" {
// "host: <text> for 2.0 s; render worker: ..." for every slot busy for at
// least threshold_ms; returns the characters written (0 with no buffer).
size_t prism_stall_report(char* buffer, size_t length, uint32_t threshold_ms);
}
