/*
 * Keeps, per thread slot, a text and a start time in atomics, and turns the slots that have been
 * busy too long into one line. Each scope holds the values it replaced, so scopes on a slot nest
 * like a stack and must end in reverse order. The report takes no lock, so it can run while
 * another thread is stuck.
 */
#include "prism/base/activity.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace prism {

namespace {
struct Slot {
    std::atomic<const char*> text{nullptr};
    std::atomic<uint64_t> start{0};
};
Slot g_slots[kActivitySlots];
const char* const kSlotNames[kActivitySlots] = {"host", "render worker", "GX FIFO thread", "present-timing waiter"};
}  // namespace

ActivityScope::ActivityScope(int slot, const char* text) : slot_(slot) {
    Slot& s = g_slots[slot];
    saved_text_ = s.text.load(std::memory_order_relaxed);
    saved_start_ = s.start.load(std::memory_order_relaxed);
    // The start goes in before the release store of the text, so a reader that acquires this text
    // sees this start or a newer one.
    s.start.store(monotonic_ns(), std::memory_order_relaxed);
    s.text.store(text, std::memory_order_release);
}

ActivityScope::~ActivityScope() {
    Slot& s = g_slots[slot_];
    s.start.store(saved_start_, std::memory_order_relaxed);
    s.text.store(saved_text_, std::memory_order_release);
}

const char* activity_text(int slot) { return g_slots[slot].text.load(std::memory_order_acquire); }
void set_activity_start(int slot, uint64_t start_ns) { g_slots[slot].start.store(start_ns, std::memory_order_relaxed); }

}  // namespace prism

extern "C" size_t prism_stall_report(char* buffer, size_t length, uint32_t threshold_ms) {
    using namespace prism;
    if (!buffer || length == 0) return 0;
    buffer[0] = '\0';
    const uint64_t now = monotonic_ns();
    size_t written = 0;
    for (int i = 0; i < kActivitySlots; ++i) {
        const char* text = g_slots[i].text.load(std::memory_order_acquire);
        const uint64_t start = g_slots[i].start.load(std::memory_order_relaxed);
        // A scope may open after now was sampled; without the last test the unsigned subtraction
        // would wrap to a huge time.
        if (!text || start == 0 || now < start) continue;
        const uint64_t busy = now - start;
        if (busy < static_cast<uint64_t>(threshold_ms) * 1000000ull) continue;
        const int n = std::snprintf(buffer + written, length - written, "%s%s: %s for %.1f s", written ? "; " : "",
                                    kSlotNames[i], text, static_cast<double>(busy) / 1e9);
        // snprintf returns the length without the terminator, so with 10 bytes left a 10-character
        // item counts as cut.
        if (n < 0 || static_cast<size_t>(n) >= length - written) {
            buffer[written] = '\0';  // keep only the items that fit whole
            break;
        }
        written += static_cast<size_t>(n);
    }
    return written;
}
