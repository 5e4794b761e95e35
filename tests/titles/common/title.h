// What every test title may use: the SDK's text output and a small formatter
// that runs as guest code.
#pragma once

#include "title_types.h"

typedef __SIZE_TYPE__ size_t;

void OSReport(const char* msg, ...);

// Formats into a buffer and hands the finished text to OSReport.
// Conversions: %d %i %u %x %X %c %s %%, with an optional '0' flag, a width and
// the length modifiers l (32-bit) and ll (64-bit).
void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* s);

// Keeps the compiler from folding a value known at compile time.
#define OPAQUE(x)                        \
    ({                                   \
        __typeof__(+(x)) _v = (x);       \
        __asm__ volatile("" : "+r"(_v)); \
        _v;                              \
    })
#define OPAQUE_F(x)                      \
    ({                                   \
        __typeof__(+(x)) _v = (x);       \
        __asm__ volatile("" : "+f"(_v)); \
        _v;                              \
    })
#define COUNT(a) (sizeof(a) / sizeof((a)[0]))
