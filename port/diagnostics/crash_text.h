#pragma once
// Text for the crash road: a fixed buffer and formatting without the heap,
// stdio or locks, safe in a signal handler. What does not fit is dropped.
#include <cstddef>
#include <cstdint>

namespace port::crash {

template <std::size_t N>
class CrashText {
public:
    CrashText& add(const char* text) {
        for (; text && *text; ++text) put(*text);
        return *this;
    }
    CrashText& add(const char* text, std::size_t length) {
        for (std::size_t i = 0; text && i < length; ++i) put(text[i]);
        return *this;
    }
    CrashText& hex(std::uint64_t value, int digits = 0) { return inBase16(value, digits, "0123456789ABCDEF"); }
    // Lower-case hexadecimal, as offsets read.
    CrashText& lowerHex(std::uint64_t value) { return inBase16(value, 0, "0123456789abcdef"); }
    CrashText& dec(std::uint64_t value, int digits = 0) {
        char d[20];
        int n = 0;
        do {
            d[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value && n < 20);
        while (n < digits && n < 20) d[n++] = '0';
        while (n) put(d[--n]);
        return *this;
    }
    // A host pointer as printed with %p.
    CrashText& pointer(std::uint64_t value) { return add("0x").lowerHex(value); }
    const char* data() const { return text_; }
    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }

private:
    CrashText& inBase16(std::uint64_t value, int digits, const char* symbols) {
        char d[16];
        int n = 0;
        do {
            d[n++] = symbols[value & 15];
            value >>= 4;
        } while (value && n < 16);
        while (n < digits && n < 16) d[n++] = '0';
        while (n) put(d[--n]);
        return *this;
    }
    void put(char c) {
        if (size_ < N) text_[size_++] = c;
    }
    char text_[N];
    std::size_t size_ = 0;
};

}  // namespace port::crash
