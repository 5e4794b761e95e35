/*
 * Builds text in one static buffer and prints it with a single OSReport call. report walks the
 * format, takes arguments from the va_list and passes integers to putNum, which writes at the
 * cursor and returns its new place. Both keep the cursor at or before an end mark, so overlong
 * text is cut.
 */
#include <stdarg.h>
#include "title.h"

static char sBuf[1024];

// Digits come out lowest first into tmp and are copied back in reverse; the 20 decimal digits of
// the largest u64 fit. The sign goes before zero padding but after spaces: -42 in width 5 gives
// "-0042" or "  -42".
static char* putNum(char* p, char* end, u64 v, unsigned base, int upper, int neg, int width, int zero) {
    char tmp[24];
    int n = 0;
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        tmp[n++] = digits[v % base];
        v /= base;
    } while (v != 0);
    int len = n + (neg ? 1 : 0);
    if (neg && zero && p < end) *p++ = '-';
    for (; len < width && p < end; ++len) *p++ = zero ? '0' : ' ';
    if (neg && !zero && p < end) *p++ = '-';
    while (n > 0 && p < end) *p++ = tmp[--n];
    return p;
}

void report(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char* p = sBuf;
    char* end = sBuf + sizeof(sBuf) - 1;
    while (*fmt && p < end) {
        char ch = *fmt++;
        if (ch != '%') {
            *p++ = ch;
            continue;
        }
        int zero = 0, width = 0, longs = 0;
        if (*fmt == '0') {
            zero = 1;
            ++fmt;
        }
        while (*fmt >= '0' && *fmt <= '9') width = width * 10 + (*fmt++ - '0');
        while (*fmt == 'l') {
            ++longs;
            ++fmt;
        }
        // A format that ends right after '%' gives 0 and leaves fmt on the terminator, so the
        // outer loop still stops there.
        ch = *fmt ? *fmt++ : 0;
        switch (ch) {
            case 'd':
            case 'i': {
                s64 v = longs >= 2 ? va_arg(ap, s64) : (s64)va_arg(ap, s32);
                // Negating as u64 gives the lowest s64 its magnitude, 2^63, where a signed
                // negation would overflow.
                u64 mag = v < 0 ? (u64)0 - (u64)v : (u64)v;
                p = putNum(p, end, mag, 10, 0, v < 0, width, zero);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                u64 v = longs >= 2 ? va_arg(ap, u64) : (u64)va_arg(ap, u32);
                p = putNum(p, end, v, ch == 'u' ? 10 : 16, ch == 'X', 0, width, zero);
                break;
            }
            case 'c':
                *p++ = (char)va_arg(ap, int);
                break;
            case 's': {
                const char* s = va_arg(ap, const char*);
                if (!s) s = "(null)";
                while (*s && p < end) *p++ = *s++;
                break;
            }
            case '%':
                *p++ = '%';
                break;
            default:
                // Unknown conversion: show it as written.
                *p++ = '%';
                if (ch && p < end) *p++ = ch;
                break;
        }
    }
    *p = 0;
    va_end(ap);
    OSReport(sBuf);
}
