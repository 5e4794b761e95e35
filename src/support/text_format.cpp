/*
 * Formats through vsnprintf into a stack buffer, and into a heap string only when the text is
 * longer.
 */
#include "support/text_format.h"

#include <cstdio>

namespace support {

std::string formatv(const char* format, va_list args) {
    char small[1024];
    va_list copy;
    // vsnprintf uses up a va_list, so each pass works on its own copy.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    // n excludes the terminator: 1023 characters fit, 1024 need the second pass.
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    va_copy(copy, args);
    std::vsnprintf(out.data(), out.size(), format, copy);
    va_end(copy);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = formatv(format, args);
    va_end(args);
    return s;
}

}  // namespace support
