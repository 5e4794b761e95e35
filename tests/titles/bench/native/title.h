// The test-title interface for a native (host) build of a benchmark title.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "../../common/title_types.h"

// The attribute has the compiler check the arguments against fmt as for printf.
static inline void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static inline void report(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
}

// The empty asm claims to change _v, so the compiler cannot fold the value; unary + promotes a
// narrow integer to int.
#define OPAQUE(x)                        \
    ({                                   \
        __typeof__(+(x)) _v = (x);       \
        __asm__ volatile("" : "+r"(_v)); \
        _v;                              \
    })
#define OPAQUE_F(x)                      \
    ({                                   \
        __typeof__(+(x)) _v = (x);       \
        __asm__ volatile("" : "+x"(_v)); \
        _v;                              \
    })
// Needs a real array; a pointer would give a wrong count.
#define COUNT(a) (sizeof(a) / sizeof((a)[0]))
