/*
 * Formats printf-style text into a string and escapes outside text for the log. formatText only
 * wraps its arguments for formatv, which tries a stack buffer first and formats again on the heap
 * when the result is too long. The escaping works on its own, one byte or UTF-8 sequence at a
 * time.
 */
#include "support/text_format.h"

#include <cstdio>

namespace support {

std::string formatv(const char* format, va_list args) {
    char small[1024];
    va_list copy;
    // vsnprintf uses up the list it is given, so each of the two passes needs its own copy of
    // args.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    // n leaves out the closing NUL: 1023 characters still fit, 1024 need the second pass.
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

namespace {

// Length of the valid UTF-8 sequence at `at`, or 0.
size_t utf8Length(std::string_view t, size_t at) {
    const unsigned char b = static_cast<unsigned char>(t[at]);
    const size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (n == 0 || at + n > t.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(t[at + i]) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

std::string printableText(std::string_view text, size_t max_bytes) {
    std::string out;
    // The limit is tested before each piece, so the last piece may run a few bytes past max_bytes
    // but is never split.
    for (size_t i = 0; i < text.size() && out.size() < max_bytes;) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7F) {
            out += char(b);
            ++i;
        } else if (size_t n = b >= 0x80 ? utf8Length(text, i) : 0) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            // Two hex digits, high half first: byte 0x1B gives 1 and 11, written \x1B.
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
            ++i;
        }
    }
    if (out.size() >= max_bytes) out += "...";
    return out;
}

}  // namespace support
