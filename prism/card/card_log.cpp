/*
 * Keeps the log floor in one atomic, so threads can read and change it.
 */
#include "prism/card/card_log.h"

namespace prism::card {

namespace detail {
std::atomic<int> g_log_floor{kLogInfo};
}  // namespace detail

void set_log_level(int minimum) { detail::g_log_floor.store(minimum); }
int log_level() { return detail::g_log_floor.load(); }

}  // namespace prism::card
