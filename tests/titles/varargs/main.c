// Variadic callees reading double, long and long long arguments, called with
// CR1's EQ bit saying whether FPRs carry arguments (crset / crclr before the
// call). A variadic function saves the argument registers to its register
// save area, the FPRs only when CR1 says so, and va_arg reads them back from
// there; at -O2 gcc may load a saved GPR back into the very register it came
// from, which the caller must therefore have written back before the call.
#include <stdarg.h>

#include "title.h"

long gx, gy;

// Inlined into each variadic function, as a va_arg sequence usually is.
static inline __attribute__((always_inline)) void readMix(va_list ap) {
    gx = va_arg(ap, double);
    gx += va_arg(ap, long);
    gx += va_arg(ap, double);
}

void __attribute__((noinline)) mix1(int n, ...) {
    va_list ap;
    va_start(ap, n);
    readMix(ap);
    va_end(ap);
}

void __attribute__((noinline)) mix2(int n, ...) {
    va_list ap;
    va_start(ap, n);
    gy = va_arg(ap, int);
    gy += va_arg(ap, long);
    gy += va_arg(ap, double);
    readMix(ap);
    va_end(ap);
}

long __attribute__((noinline)) sum5(int n, long a, long b, long c, long d) { return n + a + b + c + d; }

// Only the GPR arguments: the caller clears CR1's EQ bit.
long __attribute__((noinline)) longs(int n, ...) {
    long a = 0, b = 0, c = 0, d = 0;
    va_list ap;
    va_start(ap, n);
    switch (n) {
        case 4:
            d = va_arg(ap, long);
            // fall through
        case 3:
            c = va_arg(ap, long);
            // fall through
        case 2:
            b = va_arg(ap, long);
            // fall through
        case 1:
            a = va_arg(ap, long);
            // fall through
        default:
            break;
    }
    va_end(ap);
    return sum5(n, a, b, c, d);
}

void __attribute__((noinline)) doubles(int n, ...) {
    va_list ap;
    va_start(ap, n);
    switch (n) {
        case 4:
            gy = va_arg(ap, double);
            break;
        case 5:
            gy = va_arg(ap, double);
            gy += va_arg(ap, double);
            break;
        default:
            gy = -1;
            break;
    }
    readMix(ap);
    va_end(ap);
}

// More doubles than FPR arguments and more ints than GPR arguments: the rest
// come from the caller's frame.
double __attribute__((noinline)) many(int n, ...) {
    double s = 0;
    long k = 0;
    va_list ap;
    va_start(ap, n);
    for (int i = 0; i < n; i++) {
        s = s * 3.0 + va_arg(ap, double);
        k = k * 7 + va_arg(ap, int);
    }
    va_end(ap);
    return s + k;
}

// A va_list handed on and copied: 'd' int, 'l' long long, 'f' double.
static u64 vformat(const char* kinds, va_list ap) {
    u64 h = 1469598103u;
    va_list again;
    va_copy(again, ap);
    for (const char* k = kinds; *k; k++) {
        u64 v = 0;
        if (*k == 'd') v = (u64)(s64)va_arg(ap, int);
        else if (*k == 'l') v = (u64)va_arg(ap, s64);
        else v = dbits(va_arg(ap, double));
        h = (h ^ v) * 1099511628211ull;
    }
    // The copy reads the same arguments again.
    if (*kinds == 'f') h ^= dbits(va_arg(again, double)) >> 7;
    else if (*kinds) h ^= (u64)va_arg(again, int) << 3;
    va_end(again);
    return h;
}

u64 __attribute__((noinline)) format(const char* kinds, ...) {
    va_list ap;
    va_start(ap, kinds);
    const u64 h = vformat(kinds, ap);
    va_end(ap);
    return h;
}

// A callee that uses FPRs and GPRs of its own between reading its arguments,
// and a call in between.
double __attribute__((noinline)) scaled(double k, int n, ...) {
    va_list ap;
    va_start(ap, n);
    double s = 0;
    for (int i = 0; i < n; i++) {
        const double v = va_arg(ap, double);
        s += v * k + (double)sum5(i, va_arg(ap, long), 1, 2, 3);
    }
    va_end(ap);
    return s;
}

typedef void (*MixFn)(int, ...);
MixFn gMix[2] = {mix1, mix2};

int main(void) {
    mix1(3, 16.0, 128L, 32.0);
    report("mix1 %ld\n", gx);
    mix2(6, 5, 7L, 18.0, 19.0, 17L, 64.0);
    report("mix2 %ld %ld\n", gx, gy);
    report("longs %ld %ld %ld %ld %ld\n", longs(0), longs(1, 18L), longs(2, 18L, 100L), longs(3, 18L, 100L, 300L),
           longs(4, 18L, 71L, 64L, 86L));
    doubles(4, 6.0, 9.0, 16L, 18.0);
    report("doubles4 %ld %ld\n", gx, gy);
    doubles(5, 7.0, 21.0, 1.0, 17L, 126.0);
    report("doubles5 %ld %ld\n", gx, gy);
    doubles(9, 2.5, 3L, 4.5);
    report("doubles9 %ld %ld\n", gx, gy);
    const double m = many(12, 1.0, 1, 2.0, 2, 3.0, 3, 4.0, 4, 5.0, 5, 6.0, 6, 7.0, 7, 8.0, 8, 9.0, 9, 10.5, 10, 11.25,
                          11, 12.125, 12);
    report("many %llx\n", dbits(m));
    report("format %llx %llx %llx\n", format("dlf", 5, -3LL, 2.75), format("fdfl", 1.5f, 9, -0.25, 1LL << 40),
           format(""));
    report("scaled %llx\n", dbits(scaled(0.5, 3, 3.0, 10L, -4.0, 20L, 1e10, 30L)));
    // GPR and FPR arguments are counted apart, so both read what was passed:
    // mix1 takes f1, r4 and f2, mix2 r4, r5, f1, then f2, r6 and f3.
    for (int i = 0; i < 2; i++) {
        gMix[OPAQUE(i)](7, 3L, 4L, 1.5, 40.0, 2L, 9.0);
        report("pointer%d %ld %ld\n", i, gx, gy);
    }
    return 0;
}
