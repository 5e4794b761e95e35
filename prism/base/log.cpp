#include "prism/base/log.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <iterator>

namespace prism {

namespace {
std::atomic<int> g_min_level{kLogDebug};
}  // namespace

int log_min_level() { return g_min_level.load(std::memory_order_relaxed); }
void set_log_min_level(int level) { g_min_level.store(level, std::memory_order_relaxed); }

void log_abort() { std::abort(); }

namespace log_detail {

std::string vformat(::fmt::string_view text, ::fmt::format_args args) {
    try {
        return ::fmt::vformat(text, args);
    } catch (...) {
        return std::string(text.data(), text.size());
    }
}

// On a format error (a bad runtime text, a dynamic width out of range) the
// line still says what was meant to be logged.
void vreport(const LogModule& module, int level, ::fmt::string_view text, ::fmt::format_args args) {
    ::fmt::memory_buffer out;
    try {
        ::fmt::vformat_to(std::back_inserter(out), text, args);
    } catch (...) {
        out.clear();
        out.append(text.data(), text.data() + text.size());
    }
    log_message(level, module.name, out.data(), out.size());
}

}  // namespace log_detail
}  // namespace prism
