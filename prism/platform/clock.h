#pragma once
// prism::clock: a virtual time in nanoseconds that runs at a settable scale
// and stands still while any pause reason is set (bit 1: the window pump is
// paused, bit 2: the window is inactive).
#include <cstdint>

namespace prism::platform::clock {

enum : uint32_t { kPauseWindowPump = 1, kPauseInactive = 2 };

using Source = uint64_t (*)();  // nanoseconds

int64_t now();
void set_scale(float scale);
float scale();
void set_paused(uint32_t bits, bool on);
uint32_t paused_bits();
// Null installs the default source; either way the clock starts over at 0.
void set_source(Source source);

// The default source's tick conversion, open for tests.
uint64_t ticks_to_ns(uint64_t ticks, uint64_t frequency);

}  // namespace prism::platform::clock
