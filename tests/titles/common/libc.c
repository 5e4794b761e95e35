// The few C library routines the compiler may call on its own (struct copies,
// zeroing). Built with loop-pattern detection off so they do not call
// themselves.
#include "title.h"

void* memcpy(void* dst, const void* src, size_t n) {
    u8* d = dst;
    const u8* s = src;
    while (n--) *d++ = *s++;
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    u8* d = dst;
    const u8* s = src;
    if (d < s) {
        while (n--) *d++ = *s++;
    } else {
        while (n--) d[n] = s[n];
    }
    return dst;
}

void* memset(void* dst, int c, size_t n) {
    u8* d = dst;
    while (n--) *d++ = (u8)c;
    return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
    const u8* x = a;
    const u8* y = b;
    for (; n; --n, ++x, ++y)
        if (*x != *y) return *x < *y ? -1 : 1;
    return 0;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
