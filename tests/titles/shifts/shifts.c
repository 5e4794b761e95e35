// Shifts with small and large counts, sraw's carry, sign extension, counts of
// leading zeros and the logical operations with their record forms.
#include "title.h"

static const u32 kVals[] = {0,          1,          0x80000000, 0xFFFFFFFF, 0x12345678,
                            0xDEADBEEF, 0x7FFFFFFF, 0x80000001, 0x00008080, 0xFFFF7F7F};
// The register shifts look at the low six bits of the count. 32 to 63 therefore push out the whole
// word, 64 acts as 0, 0xFFFFFFFF as 63 and 0x80000021 as 33.
static const u32 kCounts[] = {0, 1, 4, 15, 31, 32, 33, 40, 63, 64, 0xFFFFFFFF, 0x80000021};

// Keeps the summary overflow, overflow and carry bits, the top three of XER.
#define XER_MASK 0xE0000000u

// XER is cleared first, so a carry seen afterwards comes from this instruction and not from an
// earlier one. The outputs are early-clobber because %1 is written before the inputs are read;
// without that the compiler could put v or n in the same register. The CR0 nibble reads 8 for
// negative, 4 for positive and 2 for zero.
#define SHIFT(fname, insn)                                                                 \
    static u32 fname(u32 v, u32 n, u32* x, u32* cr) {                                      \
        u32 r, xr, c;                                                                      \
        __asm__ volatile("li %1,0\n\tmtxer %1\n\t" insn " %0,%3,%4\n\tmfxer %1\n\tmfcr %2" \
                         : "=&r"(r), "=&r"(xr), "=&r"(c)                                   \
                         : "r"(v), "r"(n)                                                  \
                         : "xer", "cr0");                                                  \
        *x = xr & XER_MASK;                                                                \
        *cr = c >> 28;                                                                     \
        return r;                                                                          \
    }
SHIFT(op_slw, "slw.")
SHIFT(op_srw, "srw.")
SHIFT(op_sraw, "sraw")
SHIFT(op_sraw_rc, "sraw.")

#define SRAWI(n)                                                                                               \
    static void srawi_##n(u32 v) {                                                                             \
        u32 r, r2, xr, xr2, c;                                                                                 \
        __asm__ volatile("li %1,0\n\tmtxer %1\n\tsrawi %0,%2," #n "\n\tmfxer %1"                               \
                         : "=&r"(r), "=&r"(xr)                                                                 \
                         : "r"(v)                                                                              \
                         : "xer");                                                                             \
        __asm__ volatile("li %1,0\n\tmtxer %1\n\tsrawi. %0,%3," #n "\n\tmfxer %1\n\tmfcr %2"                   \
                         : "=&r"(r2), "=&r"(xr2), "=&r"(c)                                                     \
                         : "r"(v)                                                                              \
                         : "xer", "cr0");                                                                      \
        report("srawi %08x %2d: %08x ca=%x %08x ca=%x cr0=%x\n", v, n, r, (xr >> 29) & 1, r2, (xr2 >> 29) & 1, \
               c >> 28);                                                                                       \
    }
SRAWI(0)
SRAWI(1)
SRAWI(4)
SRAWI(16)
SRAWI(31)

#define LOGIC(fname, insn)                                                                           \
    static u32 fname(u32 a, u32 b, u32* cr) {                                                        \
        u32 r, c;                                                                                    \
        __asm__ volatile(insn " %0,%2,%3\n\tmfcr %1" : "=&r"(r), "=&r"(c) : "r"(a), "r"(b) : "cr0"); \
        *cr = c >> 28;                                                                               \
        return r;                                                                                    \
    }
LOGIC(op_and, "and.")
LOGIC(op_andc, "andc.")
LOGIC(op_or, "or.")
LOGIC(op_orc, "orc.")
LOGIC(op_xor, "xor.")
LOGIC(op_nand, "nand.")
LOGIC(op_nor, "nor.")
LOGIC(op_eqv, "eqv.")

#define UNARY(fname, insn)                                                                \
    static u32 fname(u32 a, u32* cr) {                                                    \
        u32 r, c;                                                                         \
        __asm__ volatile(insn " %0,%2\n\tmfcr %1" : "=&r"(r), "=&r"(c) : "r"(a) : "cr0"); \
        *cr = c >> 28;                                                                    \
        return r;                                                                         \
    }
UNARY(op_cntlzw, "cntlzw.")
UNARY(op_extsb, "extsb.")
UNARY(op_extsh, "extsh.")

static void immediates(u32 v) {
    u32 a, b, c, d, e, f, cr1, cr2;
    // The and-immediates exist only in record form, hence the CR0 for these two alone. For
    // 0xDEADBEEF, andi. gives 0x00008001, which is positive (4), while andis. applies the same
    // immediate to the upper half and gives 0x80010000, which is negative (8).
    __asm__ volatile("andi. %0,%2,0x8001\n\tmfcr %1" : "=r"(a), "=r"(cr1) : "r"(v) : "cr0");
    __asm__ volatile("andis. %0,%2,0x8001\n\tmfcr %1" : "=r"(b), "=r"(cr2) : "r"(v) : "cr0");
    __asm__ volatile("ori %0,%1,0x8001" : "=r"(c) : "r"(v));
    __asm__ volatile("oris %0,%1,0x8001" : "=r"(d) : "r"(v));
    // The immediate is zero-extended, so only the low half flips: 0x12345678 becomes 0x1234A987.
    // The xoris below flips the upper half instead and gives 0xEDCB5678.
    __asm__ volatile("xori %0,%1,0xFFFF" : "=r"(e) : "r"(v));
    __asm__ volatile("xoris %0,%1,0xFFFF" : "=r"(f) : "r"(v));
    report("imm %08x: %08x/%x %08x/%x %08x %08x %08x %08x\n", v, a, cr1 >> 28, b, cr2 >> 28, c, d, e, f);
}

int main(void) {
    for (u32 i = 0; i < COUNT(kVals); ++i) {
        u32 v = OPAQUE(kVals[i]);
        for (u32 j = 0; j < COUNT(kCounts); ++j) {
            u32 n = OPAQUE(kCounts[j]), x1, x2, x3, x4, c1, c2, c3, c4;
            u32 a = op_slw(v, n, &x1, &c1);
            u32 b = op_srw(v, n, &x2, &c2);
            // The carry is set when the value is negative and a one bit was shifted out.
            // 0x80000000 gives 0xFFFFFFFF for both 31 and 32, but the carry is 0 for 31 and 1 for
            // 32, where the sign bit itself has left the word.
            u32 c = op_sraw(v, n, &x3, &c3);
            u32 d = op_sraw_rc(v, n, &x4, &c4);
            // c3 is not printed: the plain sraw does not set CR0, so its nibble is left over from
            // earlier code. x1 and x2 are left out too, as slw and srw do not touch the carry.
            report("shift %08x %08x: slw %08x/%x srw %08x/%x sraw %08x ca=%x %08x ca=%x cr0=%x\n", v, n, a, c1, b, c2,
                   c, (x3 >> 29) & 1, d, (x4 >> 29) & 1, c4);
        }
        // The immediate form has its count in the instruction, so each count needs its own
        // function. A count of 0 returns the value unchanged with the carry clear.
        srawi_0(v);
        srawi_1(v);
        srawi_4(v);
        srawi_16(v);
        srawi_31(v);
        // Both orders of each pair are run, which matters for andc and orc, as they invert only
        // the second operand. A value paired with itself gives 0 for xor (CR0 2) and 0xFFFFFFFF
        // for eqv (CR0 8).
        for (u32 j = 0; j < COUNT(kVals); ++j) {
            u32 w = OPAQUE(kVals[j]), cr[8], r[8];
            r[0] = op_and(v, w, &cr[0]);
            r[1] = op_andc(v, w, &cr[1]);
            r[2] = op_or(v, w, &cr[2]);
            r[3] = op_orc(v, w, &cr[3]);
            r[4] = op_xor(v, w, &cr[4]);
            r[5] = op_nand(v, w, &cr[5]);
            r[6] = op_nor(v, w, &cr[6]);
            r[7] = op_eqv(v, w, &cr[7]);
            report("logic %08x %08x:", v, w);
            // Prints by index, so the order of the r[] assignments above fixes the columns.
            for (int k = 0; k < 8; ++k) report(" %08x/%x", r[k], cr[k]);
            report("\n");
        }
        u32 c1, c2, c3;
        // cntlzw yields 32 for 0, and 0 for a value with its top bit set. 0x00008080 extends to
        // 0xFFFFFF80 as a byte and 0xFFFF8080 as a halfword; 0xFFFF7F7F loses its upper ones and
        // becomes 0x7F and 0x7F7F.
        u32 z = op_cntlzw(v, &c1), sb = op_extsb(v, &c2), sh = op_extsh(v, &c3);
        report("unary %08x: cntlzw %u/%x extsb %08x/%x extsh %08x/%x\n", v, z, c1, sb, c2, sh, c3);
        immediates(v);
        // C shifts as the compiler emits them (counts below 32).
        s32 sv = (s32)v;
        // Steps of 3 end at 30. The signed copy makes the last shift arithmetic: 0x80000000 by 30
        // gives 2 from v but 0xFFFFFFFE from sv.
        for (u32 n = 0; n < 32; n += 3) report("c %08x %u: %08x %08x %08x\n", v, n, v << n, v >> n, (u32)(sv >> n));
    }
    return 0;
}
