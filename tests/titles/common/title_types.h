// The fixed-width names and the raw-bits helpers of every test title, shared by
// the guest build and the native builds of the benchmark titles.
#pragma once

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long long u64;
typedef signed char s8;
typedef short s16;
typedef int s32;
typedef long long s64;

// Raw bits of floating-point values, printed instead of decimal renderings.
static inline u32 fbits(float f) {
    union {
        float f;
        u32 u;
    } v;
    v.f = f;
    return v.u;
}
static inline u64 dbits(double d) {
    union {
        double d;
        u64 u;
    } v;
    v.d = d;
    return v.u;
}
static inline float bitsf(u32 u) {
    union {
        float f;
        u32 u;
    } v;
    v.u = u;
    return v.f;
}
static inline double bitsd(u64 u) {
    union {
        double d;
        u64 u;
    } v;
    v.u = u;
    return v.d;
}
