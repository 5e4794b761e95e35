#pragma once
// Log lines of the memory-card code under the module "prism::card": "{}"
// placeholders filled in order, one sink for the whole process.

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>

namespace prism::card {

enum LogLevel : int { kLogDebug = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3, kLogFatal = 4 };

// Receives every line at or above the minimum level; null restores the
// default (standard error, "[level] [module] text"). A fatal line ends the
// process after the sink returns.
using LogSink = void (*)(int level, const char* module, const char* text, std::size_t length);
void set_log_sink(LogSink sink);
void set_log_level(int minimum);
int log_level();
void log_text(int level, std::string_view text);
// The text as a log line shows it: control bytes and broken UTF-8 as \xNN,
// cut after 2000 characters.
std::string printable_log_text(std::string_view text);

namespace detail {
inline void formatInto(std::ostringstream& out, std::string_view fmt) { out << fmt; }
template <typename T, typename... Rest>
void formatInto(std::ostringstream& out, std::string_view fmt, const T& value, const Rest&... rest) {
    const std::size_t at = fmt.find("{}");
    if (at == std::string_view::npos) {
        out << fmt;
        return;
    }
    out << fmt.substr(0, at) << value;
    formatInto(out, fmt.substr(at + 2), rest...);
}
}  // namespace detail

template <typename... Args>
std::string format_text(std::string_view fmt, const Args&... args) {
    std::ostringstream out;
    detail::formatInto(out, fmt, args...);
    return out.str();
}

template <typename... Args>
void log(int level, std::string_view fmt, const Args&... args) {
    if (level < log_level()) return;
    log_text(level, format_text(fmt, args...));
}

}  // namespace prism::card
