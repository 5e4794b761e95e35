// Rotates with masks: rlwinm, rlwimi and rlwnm, wrapped masks and CR0.
#include "title.h"

static const u32 kVals[] = {0, 1, 0x80000000, 0xFFFFFFFF, 0x12345678, 0xDEADBEEF, 0x0F0F0F0F, 0x80000001, 0x7FFFFFFE};

#define STR2(x) #x
#define STR(x) STR2(x)

// One (sh, mb, me) case: rlwinm, rlwinm. and rlwimi into a fixed target.
#define RLW(sh, mb, me)                                                                                            \
    static void rlw_##sh##_##mb##_##me(u32 v) {                                                                    \
        u32 a, b, c, cr, t = 0xA5A5C3C3;                                                                           \
        __asm__ volatile("rlwinm %0,%1," #sh "," #mb "," #me : "=r"(a) : "r"(v));                                  \
        __asm__ volatile("rlwinm. %0,%2," #sh "," #mb "," #me "\n\tmfcr %1" : "=r"(b), "=r"(cr) : "r"(v) : "cr0"); \
        c = t;                                                                                                     \
        __asm__ volatile("rlwimi %0,%1," #sh "," #mb "," #me : "+r"(c) : "r"(v));                                  \
        report("rlw %2d %2d %2d %08x: %08x %08x cr0=%x %08x\n", sh, mb, me, v, a, b, cr >> 28, c);                 \
    }

// Bit 0 is the most significant bit, so a case with mb above me wraps round the word. (4, 28, 3)
// has the mask 0xF000000F: 0x12345678 rotates to 0x23456781, rlwinm leaves 0x20000001, and rlwimi
// turns 0xA5A5C3C3 into 0x25A5C3C1. The arguments must be plain decimal numbers, since they are
// pasted into the function name as well as the instruction.
RLW(0, 0, 31)
RLW(0, 16, 31)
RLW(1, 0, 30)
RLW(31, 1, 31)
RLW(4, 28, 3)
RLW(16, 16, 15)
RLW(8, 24, 7)
RLW(0, 31, 0)
RLW(5, 10, 20)
RLW(27, 5, 31)
RLW(24, 0, 7)
RLW(13, 19, 12)
RLW(31, 31, 31)
RLW(2, 0, 29)
RLW(30, 2, 31)

typedef void (*RlwFn)(u32);
// A case runs only if its function is listed here, and the order here is the order of the report
// lines.
static const RlwFn kRlw[] = {
    rlw_0_0_31,  rlw_0_16_31, rlw_1_0_30, rlw_31_1_31,  rlw_4_28_3,   rlw_16_16_15, rlw_8_24_7,  rlw_0_31_0,
    rlw_5_10_20, rlw_27_5_31, rlw_24_0_7, rlw_13_19_12, rlw_31_31_31, rlw_2_0_29,   rlw_30_2_31,
};

// rlwnm takes its count from a register; only the low five bits count.
#define RLWNM(mb, me)                                                                                                \
    static void rlwnm_##mb##_##me(u32 v, u32 n) {                                                                    \
        u32 a, b, cr;                                                                                                \
        __asm__ volatile("rlwnm %0,%1,%2," #mb "," #me : "=r"(a) : "r"(v), "r"(n));                                  \
        __asm__ volatile("rlwnm. %0,%2,%3," #mb "," #me "\n\tmfcr %1" : "=r"(b), "=r"(cr) : "r"(v), "r"(n) : "cr0"); \
        report("rlwnm %2d %2d %08x %u: %08x %08x cr0=%x\n", mb, me, v, n, a, b, cr >> 28);                           \
    }
// Counts 33 and 0xFFFFFFE1 both rotate by 1, and 32 leaves the value as it is.
RLWNM(0, 31)
RLWNM(8, 23)
RLWNM(28, 3)
RLWNM(0, 0)

static const u32 kCounts[] = {0, 1, 7, 16, 31, 32, 33, 63, 0xFFFFFFE1};

// The same operations written in C, as the compiler picks them.
static u32 bitfield(u32 v, u32 w) {
    u32 hi = (v >> 24) & 0x3F;
    u32 mid = (v >> 5) & 0x7FF;
    // Replaces bits 7 to 17 of w, counted from the least significant, with the low eleven bits of
    // v.
    w = (w & ~0x0003FF80u) | ((v << 7) & 0x0003FF80u);
    // The mid field fills bits 3 to 13 and so overlaps the inserted one, where both are ORed. With
    // v 0x12345678 and w 0 the parts 0x48000000, 0x1598 and 0x33C00 give 0x48033D98.
    return (hi << 26) | (mid << 3) | (w & 7) | (w & 0x0003FF80u);
}

int main(void) {
    for (u32 i = 0; i < COUNT(kVals); ++i) {
        u32 v = OPAQUE(kVals[i]);
        for (u32 k = 0; k < COUNT(kRlw); ++k) kRlw[k](v);
        for (u32 n = 0; n < COUNT(kCounts); ++n) {
            u32 c = OPAQUE(kCounts[n]);
            rlwnm_0_31(v, c);
            rlwnm_8_23(v, c);
            rlwnm_28_3(v, c);
            rlwnm_0_0(v, c);
        }
        for (u32 j = 0; j < COUNT(kVals); ++j)
            report("bitfield %08x %08x: %08x\n", v, kVals[j], bitfield(v, OPAQUE(kVals[j])));
        u32 rot = 0;
        // The & 31 keeps n = 0 from shifting by 32, which C leaves undefined. Each bit of v visits
        // every position once, so rot ends as all ones for an odd number of set bits (0x80000000)
        // and as 0 for an even one (0x80000001).
        for (u32 n = 0; n < 32; ++n) rot ^= (v << n) | (v >> ((32 - n) & 31));
        report("rot %08x: %08x\n", v, rot);
    }
    return 0;
}
