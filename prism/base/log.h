#pragma once
// prism's logger: the one way prism code writes a line. Each source unit
// names its log module once and writes fmt-style ("{}") lines through it:
//
//     constexpr LogModule kLog{"prism::gx::fifo"};
//     log_report(kLog, kLogWarning, "bad opcode {:02x}", op);
//     log_fatal(kLog, "no device");  // reports, then aborts
//
// A line below the global minimum level (or below its module's own floor)
// returns before anything is formatted. Every line ends in the sink
// (prism/base/log_sink.h): the application's callback or standard error.
// prism does not log through the runtime's recomp::logf.
#include <fmt/core.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace prism {

enum LogLevel : int { kLogDebug = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3, kLogFatal = 4 };

struct LogModule {
    const char* name;
    // The module's lines quote outside text (names read from disc images and
    // card folders): each line is shown with control bytes and broken UTF-8
    // as \xNN and cut after 2000 characters (printable_log_text).
    bool outside_text = false;
    // A floor of the module's own above the global minimum (null: none).
    const std::atomic<int>* floor = nullptr;
};

// The sink (the platform's log sink): the application's callback or
// standard error.
void log_message(int level, const char* module, const char* message, std::size_t length);

int log_min_level();
void set_log_min_level(int level);

// Whether a line of this level of the module is written at all.
inline bool log_enabled(const LogModule& module, int level) {
    return level >= log_min_level() && (!module.floor || level >= module.floor->load(std::memory_order_relaxed));
}

// A line of outside text as the log shows it (see LogModule::outside_text).
std::string printable_log_text(std::string_view text);

namespace log_detail {

// What libfmt is handed for an argument: enums as their number, a null
// C string as "(null)" and any other object pointer as its address.
template <typename T>
decltype(auto) arg(const T& v) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_enum_v<D>) {
        return +static_cast<std::underlying_type_t<D>>(v);
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        return static_cast<const char*>(v ? v : "(null)");
    } else if constexpr (std::is_pointer_v<D>) {
        return static_cast<const void*>(v);
    } else {
        return v;
    }
}

template <typename T>
using arg_t = decltype(arg(std::declval<const T&>()));

// A format error never leaves these: the raw format text stands in.
std::string vformat(::fmt::string_view text, ::fmt::format_args args);
void vreport(const LogModule& module, int level, ::fmt::string_view text, ::fmt::format_args args);

template <typename... Mapped>
std::string format_mapped(::fmt::string_view text, const Mapped&... mapped) {
    return log_detail::vformat(text, ::fmt::make_format_args(mapped...));
}

template <typename... Mapped>
void report_mapped(const LogModule& module, int level, ::fmt::string_view text, const Mapped&... mapped) {
    log_detail::vreport(module, level, text, ::fmt::make_format_args(mapped...));
}

}  // namespace log_detail

// Checked against the arguments at compile time; a text known only at run
// time goes through ::fmt::runtime.
template <typename... Args>
using format_string = ::fmt::format_string<log_detail::arg_t<Args>...>;

template <typename... Args>
std::string format(format_string<Args...> text, const Args&... args) {
    return log_detail::format_mapped(text, log_detail::arg(args)...);
}

template <typename... Args>
void log_report(const LogModule& module, int level, format_string<Args...> text, const Args&... args) {
    if (!log_enabled(module, level)) return;
    log_detail::report_mapped(module, level, text, log_detail::arg(args)...);
}

[[noreturn]] void log_abort();

template <typename... Args>
[[noreturn]] void log_fatal(const LogModule& module, format_string<Args...> text, const Args&... args) {
    log_detail::report_mapped(module, kLogFatal, text, log_detail::arg(args)...);
    log_abort();
}

}  // namespace prism
