#include "prism/base/log.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <iterator>

#include "support/text_format.h"

namespace prism {

namespace {
std::atomic<int> g_min_level{kLogDebug};
constexpr std::size_t kOutsideTextLine = 2000;
}  // namespace

std::string printable_log_text(std::string_view text) { return support::printableText(text, kOutsideTextLine); }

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
    if (module.outside_text) {
        const std::string shown = printable_log_text(std::string_view(out.data(), out.size()));
        log_message(level, module.name, shown.data(), shown.size());
        return;
    }
    log_message(level, module.name, out.data(), out.size());
}

}  // namespace log_detail
}  // namespace prism
