#pragma once
// The memory-card code's log module, "prism::card". Card sources write
// through prism's logger like every prism unit (log_report(kLog, ...)); the
// module's lines quote names read from card folders and images, and its
// debug lines (every file a folder scan passes over, every stubbed call)
// stay off unless the card's own floor is lowered.

#include <atomic>

#include "prism/base/log.h"

namespace prism::card {

namespace detail {
extern std::atomic<int> g_log_floor;
}  // namespace detail

inline constexpr LogModule kLog{"prism::card", true, &detail::g_log_floor};

// The card's floor: info unless set (tests lower it to see debug lines).
void set_log_level(int minimum);
int log_level();

}  // namespace prism::card
