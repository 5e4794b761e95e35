/*
 * Wraps each argument in a type-erased Arg, so that the parsing and rendering code exists once in
 * vformat and not per call signature. log_report and log_fatal both go through format and hand the
 * finished text to log_message; log_report can be silenced by the minimum level, log_fatal cannot.
 */
#pragma once
// prism's log front end: every prism source unit names a log module and
// writes "{}"-style lines through log_report / log_fatal. A line below the
// global minimum level returns before anything is formatted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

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

namespace fmtlite {

// One formatting argument, type-erased.
struct Arg {
    // Tells which union member is set; for kStr the text is in s instead.
    enum Kind { kInt, kUInt, kFloat, kStr, kBool, kPtr, kChar } kind;
    union {
        long long i;
        unsigned long long u;
        double d;
        const void* p;
        bool b;
        char c;
    };
    // Does not own its characters, so an Arg must not outlive the value it was made from.
    std::string_view s;
};

template <typename T>
Arg make_arg(const T& v) {
    Arg a{};
    using D = std::decay_t<T>;
    // bool and char are integral types too, so they are tested first; otherwise true would print
    // as 1 and 'a' as 97. int8_t and uint8_t are not plain char and print as numbers.
    if constexpr (std::is_same_v<D, bool>) {
        a.kind = Arg::kBool;
        a.b = v;
    } else if constexpr (std::is_same_v<D, char>) {
        a.kind = Arg::kChar;
        a.c = v;
    } else if constexpr (std::is_enum_v<D>) {
        a.kind = Arg::kInt;
        a.i = static_cast<long long>(v);
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        a.kind = Arg::kInt;
        a.i = v;
    } else if constexpr (std::is_integral_v<D>) {
        a.kind = Arg::kUInt;
        a.u = v;
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = Arg::kFloat;
        a.d = v;
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        a.kind = Arg::kStr;
        a.s = std::string_view(v);
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        a.kind = Arg::kStr;
        a.s = v ? std::string_view(v) : std::string_view("(null)");
    } else if constexpr (std::is_pointer_v<D>) {
        a.kind = Arg::kPtr;
        a.p = static_cast<const void*>(v);
    } else {
        static_assert(sizeof(T) == 0, "unsupported log argument type");
    }
    return a;
}

// Formats "{}" and "{:[fill][<>^][width][.precision][dfxXs]}"; "{{" and
// "}}" are literal braces.
std::string vformat(std::string_view format, const Arg* args, std::size_t count);

}  // namespace fmtlite

template <typename... Args>
std::string format(std::string_view format, const Args&... args) {
    // C++ has no zero-length arrays, hence the separate branch. It still runs vformat, so "{{"
    // becomes "{" without arguments too.
    if constexpr (sizeof...(Args) == 0) {
        return fmtlite::vformat(format, nullptr, 0);
    } else {
        // The views in this list point at the caller's arguments, which live until the call ends.
        const fmtlite::Arg list[] = {fmtlite::make_arg(args)...};
        return fmtlite::vformat(format, list, sizeof...(Args));
    }
}

template <typename... Args>
void log_report(const LogModule& module, int level, std::string_view fmt, const Args&... args) {
    if (level < log_min_level()) return;
    const std::string text = format(fmt, args...);
    // The text is a local string, so its pointer is valid only during this call.
    log_message(level, module.name, text.data(), text.size());
}

[[noreturn]] void log_abort();

template <typename... Args>
[[noreturn]] void log_fatal(const LogModule& module, std::string_view fmt, const Args&... args) {
    // No level test here: the message is sent before the process aborts, whatever the minimum
    // level.
    const std::string text = format(fmt, args...);
    log_message(kLogFatal, module.name, text.data(), text.size());
    log_abort();
}

}  // namespace prism
