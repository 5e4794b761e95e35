#pragma once
// printf-style formatting into a string of any length: the one formatter
// behind the runtime's logger, the shell's log lines and the recompiler's
// emitted text.

#include <cstdarg>
#include <string>

namespace support {

// An empty string for a format the C library refuses.
std::string formatv(const char* format, va_list args);
[[gnu::format(printf, 1, 2)]] std::string formatText(const char* format, ...);

}  // namespace support
