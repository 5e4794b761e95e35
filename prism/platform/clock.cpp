/*
 * Derives a virtual time from a monotonic source as a base value plus the scaled time since that
 * base. Changes of scale or pause first move the base to the present, so the reported time does
 * not jump. Readers share the lock; changes take it alone.
 */
#include "prism/platform/clock.h"

#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "prism/sdl/sdl3.h"

namespace prism::platform::clock {

uint64_t ticks_to_ns(uint64_t ticks, uint64_t frequency) {
    // One tick is 41 2/3 ns at 24 MHz, so 3 ticks give 123 + 2 = 125.
    if (frequency == 24000000) return ticks * 41 + ticks * 2 / 3;
    if (frequency == 10000000) return ticks * 100;
    if (frequency == 0) return 0;
    // Whole seconds and the remainder are converted apart to keep the product small: 7 ticks at 3
    // Hz give 2 s plus 333333333 ns.
    const unsigned __int128 rem = static_cast<unsigned __int128>(ticks % frequency) * 1000000000u / frequency;
    return (ticks / frequency) * 1000000000u + static_cast<uint64_t>(rem);
}

namespace {

uint64_t default_source() { return ticks_to_ns(sdl::SDL_GetPerformanceCounter(), sdl::SDL_GetPerformanceFrequency()); }

struct State {
    std::shared_mutex mutex;
    Source source = default_source;
    uint64_t source_base = default_source();
    int64_t virtual_base = 0;
    double scale = 1.0;
    uint32_t paused = 0;

    int64_t virtual_at(uint64_t t) const {
        if (paused != 0 || scale == 0.0) return virtual_base;
        // The signed difference makes a source reading before the base a small negative step
        // instead of a huge one.
        const double elapsed = static_cast<double>(static_cast<int64_t>(t - source_base));
        return virtual_base + static_cast<int64_t>(scale * elapsed);
    }
    // Must run before scale or pause bits change, as it uses the old ones. At scale 2, 100 ns give
    // 200; after a change to 0.5, 100 more end at 250.
    void rebase() {
        const uint64_t t = source();
        virtual_base = virtual_at(t);
        source_base = t;
    }
};

State& state() {
    static State s;
    return s;
}

}  // namespace

int64_t now() {
    State& s = state();
    std::shared_lock lock(s.mutex);
    return s.virtual_at(s.source());
}

float scale() {
    State& s = state();
    std::shared_lock lock(s.mutex);
    return static_cast<float>(s.scale);
}

void set_scale(float value) {
    // Only +0, -0 and positive finite values; anything else is ignored.
    if (!(value == 0.0f || (value > 0.0f && std::isfinite(value)))) return;
    double v = value == 0.0f ? 0.0 : static_cast<double>(value);
    if (v > 16.0) v = 16.0;
    State& s = state();
    std::unique_lock lock(s.mutex);
    if (v == s.scale) return;
    s.rebase();
    s.scale = v;
}

void set_paused(uint32_t bits, bool on) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    const bool none_set = (s.paused & bits) == 0;
    if (none_set != on) return;
    s.rebase();
    if (on) s.paused |= bits;
    else s.paused &= ~bits;
}

uint32_t paused_bits() {
    State& s = state();
    std::shared_lock lock(s.mutex);
    return s.paused;
}

void set_source(Source source) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    s.source = source ? source : default_source;
    s.source_base = s.source();
    s.virtual_base = 0;
    s.scale = 1.0;
    s.paused = 0;
}

}  // namespace prism::platform::clock
