// libgcc's routines that read their own address with a link branch to the
// next instruction (bcl 20,31,$+4; mflr): IBM long double add and multiply,
// complex float division, float to 64-bit integer and unsigned 64-bit to
// double. Values pass through OPAQUE so the calls are not folded away.
#include "title.h"

static void ldbits(const char* what, long double v) {
    union {
        long double l;
        u64 w[2];
    } u;
    u.l = v;
    report("%s %016llX %016llX\n", what, u.w[0], u.w[1]);
}

int main(void) {
    static const float fs[] = {0.0f, 1.5f, -2.75f, 4294967296.0f, -9.2233715e18f, 1.0e19f, -1.0e30f, 123456789.0f};
    for (u32 i = 0; i < COUNT(fs); ++i) {
        const s64 v = (s64)OPAQUE_F(fs[i]);
        report("fixsfdi %08X -> %016llX\n", fbits(fs[i]), (u64)v);
    }
    static const u64 us[] = {
        0, 1, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0x0020000000000001ull, 0x123456789ABCDEF1ull};
    for (u32 i = 0; i < COUNT(us); ++i) {
        u64 x = us[i];
        __asm__ volatile("" : "+r"(x));
        report("floatundidf %016llX -> %016llX\n", x, dbits((double)x));
    }
    static const double ds[] = {1.0, 0.1, -3.0e300, 1.0e-300, 7.5};
    for (u32 i = 0; i < COUNT(ds); ++i) {
        for (u32 k = 0; k < COUNT(ds); ++k) {
            long double a = OPAQUE_F(ds[i]), b = OPAQUE_F(ds[k]);
            a += (long double)OPAQUE_F(ds[k]) * 1e-20;
            ldbits("qadd", a + b);
            ldbits("qmul", a * b);
        }
    }
    static const float cs[][4] = {{1, 2, 3, 4}, {-1.5f, 0.25f, 0, 2}, {5, -7, 1e-20f, 3e-21f}, {1, 1, 0, 0}};
    for (u32 i = 0; i < COUNT(cs); ++i) {
        _Complex float a, b;
        __real__ a = OPAQUE_F(cs[i][0]);
        __imag__ a = OPAQUE_F(cs[i][1]);
        __real__ b = OPAQUE_F(cs[i][2]);
        __imag__ b = OPAQUE_F(cs[i][3]);
        const _Complex float q = a / b;
        report("divsc3 %08X %08X\n", fbits(__real__ q), fbits(__imag__ q));
    }
    return 0;
}
