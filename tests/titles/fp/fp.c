// Doubles and singles: arithmetic, rounding of single results, the fused
// multiply-add family, fsel, compares, conversions. Results print as raw bits;
// a NaN result prints only as "nan" (its payload and sign are the host's).
#include "title.h"

// Chosen for edge cases: both zeros, the smallest subnormal (5e-324), magnitudes whose products
// overflow or underflow, ties such as 2.5, and values around the 32-bit integer limits.
static const double kD[] = {0.0,  -0.0, 1.0,  -1.5,         3.141592653589793, 1e300,         -1e-300,   0.1,    2.5,
                            -2.5, 3.5,  1e10, 4294967296.5, -2147483648.0,     2147483647.75, 1.0 / 3.0, 5e-324, 1e308};
// 1e-45f becomes the smallest subnormal single, and 16777216 is 2^24, above which singles cannot
// hold odd integers.
static const float kF[] = {0.0f,  1.0f,        -1.0f,        0.1f,   3.0f,   1e-38f,
                           1e38f, 16777216.0f, 0.333333343f, -7.25f, 1e-45f, 65504.0f};

// Only a NaN differs from itself.
static int isnan_(double v) { return v != v; }

// Printing the bits keeps 0.0 and -0.0 apart, which a decimal comparison might not.
static void show(const char* tag, double v) {
    if (isnan_(v)) report(" %s=nan", tag);
    else report(" %s=%016llx", tag, dbits(v));
}

// The cast to float rounds, so pass only values that are already single results; for those it is
// exact.
static void showf(const char* tag, double v) {
    if (isnan_(v)) report(" %s=nan", tag);
    else report(" %s=%08x", tag, fbits((float)v));
}

// Inline assembly pins the exact instruction, so the compiler can neither fold the operation nor
// choose another one for it.
#define FOP3(name, insn)                                               \
    static double name(double a, double b) {                           \
        double r;                                                      \
        __asm__ volatile(insn " %0,%1,%2" : "=f"(r) : "f"(a), "f"(b)); \
        return r;                                                      \
    }
// The parameters follow the assembler's operand order a, c, b: fmadd gives a * c + b, so the
// addend comes last. For fsel the result is c when a >= 0, including -0.0, and b otherwise.
#define FOP4(name, insn)                                                          \
    static double name(double a, double c, double b) {                            \
        double r;                                                                 \
        __asm__ volatile(insn " %0,%1,%2,%3" : "=f"(r) : "f"(a), "f"(c), "f"(b)); \
        return r;                                                                 \
    }
#define FOP2(name, insn)                                    \
    static double name(double a) {                          \
        double r;                                           \
        __asm__ volatile(insn " %0,%1" : "=f"(r) : "f"(a)); \
        return r;                                           \
    }
FOP3(f_add, "fadd")
FOP3(f_sub, "fsub")
FOP3(f_mul, "fmul")
FOP3(f_div, "fdiv")
FOP3(f_adds, "fadds")
FOP3(f_subs, "fsubs")
FOP3(f_muls, "fmuls")
FOP3(f_divs, "fdivs")
FOP4(f_madd, "fmadd")
FOP4(f_msub, "fmsub")
FOP4(f_nmadd, "fnmadd")
FOP4(f_nmsub, "fnmsub")
FOP4(f_madds, "fmadds")
FOP4(f_msubs, "fmsubs")
FOP4(f_nmadds, "fnmadds")
FOP4(f_nmsubs, "fnmsubs")
FOP4(f_sel, "fsel")
FOP2(f_abs, "fabs")
FOP2(f_nabs, "fnabs")
FOP2(f_neg, "fneg")
FOP2(f_mr, "fmr")
FOP2(f_rsp, "frsp")

// fctiw/fctiwz: only the low word of the result is defined.
static u32 toInt(double v, int truncate) {
    union {
        double d;
        u32 w[2];
    } u;
    double r;
    // fctiwz truncates, while fctiw follows the current rounding mode. Under the default, to
    // nearest even, 3.5 gives 4 with fctiw and 3 with fctiwz, but 2.5 gives 2 with both.
    if (truncate) __asm__ volatile("fctiwz %0,%1" : "=f"(r) : "f"(v));
    else __asm__ volatile("fctiw %0,%1" : "=f"(r) : "f"(v));
    u.d = r;
    // The target is big-endian, so the low word is the second one.
    return u.w[1];
}

static u32 fcmp(double a, double b) {
    u32 cr;
    __asm__ volatile("fcmpu cr1,%1,%2\n\tfcmpo cr6,%2,%1\n\tmfcr %0" : "=r"(cr) : "f"(a), "f"(b) : "cr1", "cr6");
    // Packs cr1 (a against b) into the high digit and cr6 (b against a) into the low one. The bits
    // are 8 less, 4 greater, 2 equal, 1 unordered: 1.0 against -1.5 gives 48, and equal values
    // give 22.
    return ((cr >> 24) & 0xF) << 4 | ((cr >> 4) & 0xF);
}

// The kind of single-precision code a game has.
static float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

static float rsqrtNewton(float x) {
    float y = 1.0f;
    // A Newton step for 1/sqrt(x), with a fixed count and no convergence test. For x = 2, y goes
    // 1.0, 0.5, 0.625 and on towards 0.7071.
    for (int i = 0; i < 30; ++i) y = y * (1.5f - 0.5f * x * y * y);
    return y;
}

int main(void) {
    for (u32 i = 0; i < COUNT(kD); ++i) {
        for (u32 j = 0; j < COUNT(kD); ++j) {
            double a = OPAQUE_F(kD[i]), b = OPAQUE_F(kD[j]);
            report("d %016llx %016llx:", dbits(a), dbits(b));
            show("add", f_add(a, b));
            show("sub", f_sub(a, b));
            show("mul", f_mul(a, b));
            show("div", f_div(a, b));
            // The addend moves through the table with i and j, wrapping at its 18 entries: i = 17,
            // j = 3 picks entry 2, which is 1.0.
            show("madd", f_madd(a, b, kD[(i + j) % COUNT(kD)]));
            show("msub", f_msub(a, b, 0.75));
            show("nmadd", f_nmadd(a, b, -2.0));
            show("nmsub", f_nmsub(a, b, a));
            show("sel", f_sel(a, b, -b));
            report(" cmp=%02x\n", fcmp(a, b));
        }
        double a = OPAQUE_F(kD[i]);
        report("u %016llx:", dbits(a));
        show("abs", f_abs(a));
        show("nabs", f_nabs(a));
        show("neg", f_neg(a));
        show("mr", f_mr(a));
        showf("rsp", f_rsp(a));
        report(" ctiw=%08x ctiwz=%08x\n", toInt(a, 0), toInt(a, 1));
    }
    for (u32 i = 0; i < COUNT(kF); ++i) {
        for (u32 j = 0; j < COUNT(kF); ++j) {
            double a = OPAQUE_F((double)kF[i]), b = OPAQUE_F((double)kF[j]);
            report("s %08x %08x:", fbits(kF[i]), fbits(kF[j]));
            showf("adds", f_adds(a, b));
            showf("subs", f_subs(a, b));
            showf("muls", f_muls(a, b));
            showf("divs", f_divs(a, b));
            showf("madds", f_madds(a, b, 0.5));
            showf("msubs", f_msubs(a, b, a));
            showf("nmadds", f_nmadds(a, a, b));
            showf("nmsubs", f_nmsubs(b, b, 1.0));
            report("\n");
        }
    }
    // Single results of double inputs round once, to nearest even.
    static const u64 kRound[] = {0x3FF0000010000000ull, 0x3FF0000030000000ull, 0x3FF0000018000000ull,
                                 0x3FF000000FFFFFFFull, 0xBFF0000010000000ull, 0x47EFFFFFF0000000ull,
                                 0x47EFFFFFE0000000ull, 0x36A0000000000000ull, 0x3690000000000001ull};
    // The first value is 1 + 2^-24, halfway between two singles, and goes to the even one,
    // 3f800000; the second, 1 + 3 * 2^-24, goes up to 3f800002. The sixth lies halfway between the
    // largest single and 2^128 and becomes infinity. The last is just over half the smallest
    // subnormal and rounds up to 00000001.
    for (u32 i = 0; i < COUNT(kRound); ++i) {
        double v = OPAQUE_F(bitsd(kRound[i]));
        report("round %016llx:", kRound[i]);
        showf("rsp", f_rsp(v));
        showf("muls1", f_muls(v, 1.0));
        showf("adds0", f_adds(v, 0.0));
        report("\n");
    }
    // Conversions as the compiler writes them.
    static const s32 kInts[] = {0, 1, -1, 123456789, -2147483647 - 1, 2147483647, 16777217, -16777217};
    for (u32 i = 0; i < COUNT(kInts); ++i) {
        s32 v = OPAQUE(kInts[i]);
        // The unsigned path reads the same bits differently: -1 becomes 4294967295.0.
        double d = (double)v, du = (double)(u32)v;
        float f = (float)v, fu = (float)(u32)v;
        report("cvt %d: %016llx %016llx %08x %08x", v, dbits(d), dbits(du), fbits(f), fbits(fu));
        double back = OPAQUE_F(d * 0.5 + 0.25);
        // The trip through float can change the integer: 2147483647 gives 1073741823.75, which
        // truncates to 1073741823 directly but rounds to 1073741824 as a single.
        report(" back %d %d\n", (s32)back, (s32)(float)back);
    }
    float pts[9];
    for (int i = 0; i < 9; ++i) pts[i] = OPAQUE_F((float)i * 0.37f - 1.1f);
    float acc = 0;
    // Both start indices stay at 6 or below, so the three elements dot3 reads end at pts[8] at
    // most.
    for (int i = 0; i < 7; ++i) acc += dot3(&pts[i], &pts[(i * 5) % 7]);
    report("dot %08x rsqrt2 %08x rsqrt10 %08x\n", fbits(acc), fbits(rsqrtNewton(2.0f)),
           fbits(rsqrtNewton(OPAQUE_F(10.0f))));
    double h = 0;
    // Each addition rounds, so the order of the terms is part of the expected bits; summing in
    // another order could change the last digits.
    for (int n = 1; n < 2000; ++n) h += 1.0 / ((double)n * n);
    report("basel %016llx\n", dbits(h));
    return 0;
}
