#pragma once
// prism's log front end: every prism source unit names a log module and
// writes fmt-style lines through log_report / log_fatal. A line below the
// global minimum level returns before anything is formatted.
#include <fmt/core.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

namespace prism {

enum LogLevel : int { kLogDebug = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3, kLogFatal = 4 };

struct LogModule {
    const char* name;
};

// The sink (the platform's log sink): the application's callback or
// standard error.
void log_message(int level, const char* module, const char* message, std::size_t length);

int log_min_level();
void set_log_min_level(int level);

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
    if (level < log_min_level()) return;
    log_detail::report_mapped(module, level, text, log_detail::arg(args)...);
}

[[noreturn]] void log_abort();

template <typename... Args>
[[noreturn]] void log_fatal(const LogModule& module, format_string<Args...> text, const Args&... args) {
    log_detail::report_mapped(module, kLogFatal, text, log_detail::arg(args)...);
    log_abort();
}

}  // namespace prism
