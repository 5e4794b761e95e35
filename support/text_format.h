#pragma once
// printf-style formatting into a string of any length: the one formatter
// behind the runtime's logger and the recompiler's emitted text.

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace support {

// An empty string for a format the C library refuses.
std::string formatv(const char* format, va_list args);
[[gnu::format(printf, 1, 2)]] std::string formatText(const char* format, ...);

// Text from outside (names in files and images) made safe for a log line:
// control bytes and broken UTF-8 become \xNN so they cannot drive a
// terminal, valid UTF-8 stays, and past `max_bytes` the text is cut with
// "...".
std::string printableText(std::string_view text, size_t max_bytes);

}  // namespace support
