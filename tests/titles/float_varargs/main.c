// Variadic calls with and without floats, and calls flagged as passing none
// to callees that read f1 all the same: what a caller writes back for each
// (CR bit 6 tells a variadic callee whether f1-f8 hold arguments).
// Compared with qemu-ppc.
#include <stdarg.h>

#include "title.h"

double keepsF5Across(double x);
double plainReader(double x);
double crWrittenFirst(double x);

// n doubles, each a decimal digit of the result.
__attribute__((noinline)) double mixDoubles(int n, ...) {
    va_list ap;
    va_start(ap, n);
    double s = 0;
    for (int i = 0; i < n; ++i) s = s * 10 + va_arg(ap, double);
    va_end(ap);
    return s;
}

// n ints, each a decimal digit of the result (called with no floats; its
// prologue saves no FPRs at all).
__attribute__((noinline)) int mixInts(int n, ...) {
    va_list ap;
    va_start(ap, n);
    int s = 0;
    for (int i = 0; i < n; ++i) s = s * 10 + va_arg(ap, int);
    va_end(ap);
    return s;
}

static void show(const char* what, double d) {
    const u64 b = dbits(d);
    report("%s %08X%08X\n", what, (u32)(b >> 32), (u32)b);
}

int main(void) {
    static const double xs[] = {0.5, 1.25, -3.5};
    for (u32 k = 0; k < COUNT(xs); ++k) {
        const double x = OPAQUE_F(xs[k]);
        show("mixDoubles", mixDoubles(3, x, x * 2, 1.0 - x));
        report("mixInts %d\n", mixInts(4, 1, (int)k, 3, 4));
        show("keepsF5Across", keepsF5Across(x));
        show("plainReader", plainReader(x));
        show("crWrittenFirst", crWrittenFirst(x));
    }
    return 0;
}
