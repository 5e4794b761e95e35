// Compares into every CR field, the SO copy, CR logic, mcrf, mtcrf, mcrxr and
// branches on single CR bits.
#include "title.h"

// Values on both sides of the sign bit, where signed and unsigned order differ, and around the
// 16-bit immediates that cmpAll compares with.
static const u32 kVals[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x8000, 0xFFFF8000, 42};

// Each compare fills one four-bit field (LT, GT, EQ, SO), cr0 in the top nibble. For a = 1 and b =
// 0xFFFFFFFF, cr0 is 4 (1 > -1) and cr1 is 8 (unsigned less), and the whole word is 48488484. With
// so set, XER's SO bit is copied into every field, which gives 59599595.
static u32 cmpAll(u32 a, u32 b, u32 so) {
    u32 cr, xin = so ? 0x80000000u : 0;
    __asm__ volatile(
        "mtxer %3\n\t"
        "cmpw cr0,%1,%2\n\t"
        "cmplw cr1,%1,%2\n\t"
        "cmpwi cr2,%1,-1\n\t"
        "cmplwi cr3,%1,0x8000\n\t"
        "cmpw cr4,%2,%1\n\t"
        "cmplw cr5,%2,%1\n\t"
        "cmpwi cr6,%1,0x7FFF\n\t"
        "cmplwi cr7,%1,0\n\t"
        "mfcr %0"
        : "=&r"(cr)
        : "r"(a), "r"(b), "r"(xin)
        : "xer", "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7");
    return cr;
}

// Loads the whole CR, runs one logic instruction on single bits and reads everything back, so a
// change to a wrong bit shows too. Bit 0 is the most significant: crand 0,1,2 turns A5A5A5A5 into
// 25A5A5A5, because bit 1 is clear.
#define CROP(name, bt, ba, bb)                                                           \
    static u32 name##_##bt##_##ba##_##bb(u32 in) {                                       \
        u32 out;                                                                         \
        __asm__ volatile("mtcrf 0xFF,%1\n\t" #name " " #bt "," #ba "," #bb "\n\tmfcr %0" \
                         : "=r"(out)                                                     \
                         : "r"(in)                                                       \
                         : "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7");      \
        return out;                                                                      \
    }
CROP(crand, 0, 1, 2)
CROP(cror, 31, 0, 15)
CROP(crxor, 6, 6, 6)
CROP(crnand, 12, 3, 17)
CROP(crnor, 4, 28, 29)
CROP(creqv, 6, 6, 6)
CROP(crandc, 20, 21, 22)
CROP(crorc, 9, 9, 30)
CROP(crxor, 2, 16, 31)

typedef u32 (*CrFn)(u32);
// The order here is the order of the columns main prints after each CR input.
static const CrFn kCrOps[] = {crand_0_1_2, cror_31_0_15,    crxor_6_6_6,  crnand_12_3_17, crnor_4_28_29,
                              creqv_6_6_6, crandc_20_21_22, crorc_9_9_30, crxor_2_16_31};

static u32 crMoves(u32 in) {
    u32 a, b, c;
    // For 12345678 the moves give a = 82345178: cr5 must take the old cr0 before cr0 takes cr7.
    // Mask 0x81 then restores cr0 and cr7 from the input, so b = 12345178. The early-clobber marks
    // keep a and b out of the register of the input, which is read again after a is written.
    __asm__ volatile(
        "mtcrf 0xFF,%3\n\tmcrf cr5,cr0\n\tmcrf cr0,cr7\n\tmfcr %0\n\t"
        "mtcrf 0x81,%3\n\tmfcr %1\n\t"
        "mtcrf 0x24,%1\n\tmtcrf 0x5A,%0\n\tmfcr %2"
        : "=&r"(a), "=&r"(b), "=&r"(c)
        : "r"(in)
        : "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7");
    // The factors stop equal results from cancelling; in the example above b and c are the same,
    // and a plain XOR would drop them both.
    return a ^ (b * 3) ^ (c * 5);
}

// mcrxr moves the top four XER bits into cr3 and clears them in XER. An x of 0x20000000 (carry)
// returns 2 and leaves 0 in after.
static u32 mcrxr(u32 x, u32* after) {
    u32 cr, xa;
    __asm__ volatile("mtxer %2\n\tmcrxr cr3\n\tmfcr %0\n\tmfxer %1" : "=&r"(cr), "=&r"(xa) : "r"(x) : "xer", "cr3");
    *after = xa & 0xE0000000u;
    return (cr >> 16) & 0xF;
}

// Branches the compiler makes from C conditions.
static int classify(s32 a, s32 b) {
    if (a == b) return 0;
    // Class 1 is less in both orders (1, 42) and class 2 less only when signed (-1, 0). Below,
    // class 3 is greater in both orders (42, 1) and class 4 greater only when signed (0, -1).
    if (a < b && (u32)a < (u32)b) return 1;
    if (a < b) return 2;
    if ((u32)a > (u32)b) return 3;
    return 4;
}

static u32 isSmall(u32 v) { return v < 10 || (v > 100 && v <= 200) || v == 0xFFFFFFFF; }

int main(void) {
    u32 sum = 0;
    for (u32 i = 0; i < COUNT(kVals); ++i) {
        for (u32 j = 0; j < COUNT(kVals); ++j) {
            u32 a = OPAQUE(kVals[i]), b = OPAQUE(kVals[j]);
            report("cmp %08x %08x: %08x %08x class %d small %u\n", a, b, cmpAll(a, b, 0), cmpAll(a, b, 1),
                   classify((s32)a, (s32)b), isSmall(a) + isSmall(b) * 2);
        }
    }
    static const u32 kCr[] = {0, 0xFFFFFFFF, 0x12345678, 0x80000001, 0xA5A5A5A5, 0x0F0F0F0F};
    for (u32 i = 0; i < COUNT(kCr); ++i) {
        u32 in = OPAQUE(kCr[i]);
        report("cr %08x:", in);
        for (u32 k = 0; k < COUNT(kCrOps); ++k) report(" %08x", kCrOps[k](in));
        report(" moves %08x\n", crMoves(in));
    }
    static const u32 kXer[] = {0, 0x20000000, 0x40000000, 0x80000000, 0xE0000000};
    for (u32 i = 0; i < COUNT(kXer); ++i) {
        u32 after, f = mcrxr(OPAQUE(kXer[i]), &after);
        report("mcrxr %08x: cr3=%x xer=%08x\n", kXer[i], f, after);
    }
    for (s32 v = -300; v < 300; v += 7) {
        // Each condition adds its own power of two, and the factor 3 makes the order of the steps
        // count. The first step, v = -300, adds 1 + 4 + 16 + 32 = 53: as unsigned, a negative v is
        // above 250.
        sum = sum * 3 + (v < 0) + (v > 100) * 2 + ((u32)v > 250u) * 4 + (v == 42) * 8 + (v != -3) * 16 +
              (v <= -100) * 32 + (v >= 0) * 64;
    }
    report("sum %08x\n", sum);
    return 3;
}
