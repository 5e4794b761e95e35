// One very long function (a few thousand guest instructions with branches,
// loads, stores and floating point), as csmith and large game routines make:
// its generated source is built at the lower optimisation level, and must
// still give the same results.
#include "title.h"

static unsigned g[64];
static double d[8];

#define STEP(i)                                        \
    x = x * 1103515245u + (i);                         \
    if (x & 0x100u) y ^= x >> 7;                       \
    else y += g[(x >> 3) & 63];                        \
    g[(y + (i)) & 63] = x ^ y;                         \
    if ((int)y < 0) f = f * 0.5 + (double)(y & 0xffu); \
    else f += d[(i)&7];                                \
    d[(x >> 11) & 7] = f;
#define STEP4(i) STEP((i)*4) STEP((i)*4 + 1) STEP((i)*4 + 2) STEP((i)*4 + 3)
#define STEP16(i) STEP4((i)*4) STEP4((i)*4 + 1) STEP4((i)*4 + 2) STEP4((i)*4 + 3)
#define STEP64(i) STEP16((i)*4) STEP16((i)*4 + 1) STEP16((i)*4 + 2) STEP16((i)*4 + 3)

__attribute__((noinline)) static unsigned huge(unsigned x, unsigned y, double* out) {
    double f = 1.0;
    STEP64(0)
    STEP16(4)
    *out = f;
    return x ^ y;
}

int main(void) {
    for (int i = 0; i < 64; ++i) g[i] = (unsigned)i * 2654435761u;
    for (int i = 0; i < 8; ++i) d[i] = (double)i * 0.25;
    unsigned s = 0;
    double f = 0;
    for (unsigned round = 0; round < 20; ++round) {
        s = huge(s + round, s ^ 0x9e3779b9u, &f);
        union {
            double d;
            unsigned long long u;
        } bits = {f};
        report("round %u: %08x %016llx\n", round, s, bits.u);
    }
    unsigned sum = 0;
    for (int i = 0; i < 64; ++i) sum = sum * 31u + g[i];
    report("globals %08x\n", sum);
    return 0;
}
