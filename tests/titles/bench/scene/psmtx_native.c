// The C twin of psmtx.S for the scene benchmark's host build: each slot's
// product rounded to a single, each fused sum rounded once (fmaf, the
// host's FMA instruction where it has one), in the assembly's order.
#include "psmtx.h"

#if defined(__x86_64__)
#define FUSED_TARGET __attribute__((target("fma")))
#else
#define FUSED_TARGET
#endif

#define BODY static inline __attribute__((always_inline))

BODY void concatBody(const Mtx34* a, const Mtx34* b, Mtx34* ab) {
    const Mtx34 bb = *b;
    for (u32 r = 0; r < 3; ++r) {
        const f32 a0 = a->m[r][0], a1 = a->m[r][1], a2 = a->m[r][2], a3 = a->m[r][3];
        f32 t[4];
        for (u32 c = 0; c < 4; ++c) {
            f32 v = bb.m[0][c] * a0;
            v = __builtin_fmaf(bb.m[1][c], a1, v);
            t[c] = __builtin_fmaf(bb.m[2][c], a2, v);
        }
        ab->m[r][0] = t[0];
        ab->m[r][1] = t[1];
        ab->m[r][2] = t[2] + 0.0f;
        ab->m[r][3] = t[3] + a3;
    }
}

BODY void multVecBody(const Mtx34* m, const f32* src, f32* dst, u32 n) {
    for (u32 i = 0; i < n; ++i, src += 3, dst += 3) {
        const f32 x = src[0], y = src[1], z = src[2];
        for (u32 r = 0; r < 3; ++r) {
            const f32 p = __builtin_fmaf(m->m[r][2], z, m->m[r][0] * x);
            const f32 q = __builtin_fmaf(m->m[r][3], 1.0f, m->m[r][1] * y);
            dst[r] = p + q;
        }
    }
}

// Built twice: for the FMA instruction, and plain (fmaf from the C library)
// for a host without it.
static FUSED_TARGET void concatFused(const Mtx34* a, const Mtx34* b, Mtx34* ab) { concatBody(a, b, ab); }
static void concatPlain(const Mtx34* a, const Mtx34* b, Mtx34* ab) { concatBody(a, b, ab); }
static FUSED_TARGET void multVecFused(const Mtx34* m, const f32* src, f32* dst, u32 n) { multVecBody(m, src, dst, n); }
static void multVecPlain(const Mtx34* m, const f32* src, f32* dst, u32 n) { multVecBody(m, src, dst, n); }

static int hostFma(void) {
#if defined(__x86_64__)
    return __builtin_cpu_supports("fma");
#else
    return 1;
#endif
}

void psMtxConcat(const Mtx34* a, const Mtx34* b, Mtx34* ab) {
    if (hostFma()) concatFused(a, b, ab);
    else concatPlain(a, b, ab);
}
void psMtxMultVecArray(const Mtx34* m, const f32* src, f32* dst, u32 n) {
    if (hostFma()) multVecFused(m, src, dst, n);
    else multVecPlain(m, src, dst, n);
}
