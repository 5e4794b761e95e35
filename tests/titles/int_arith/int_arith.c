// Integer arithmetic with carries, overflow and the XER/CR0 side effects.
#include "title.h"

// Runs PowerPC integer instructions through inline-asm wrappers over these edge values and reports
// each result with XER and CR0. The add, subtract, multiply and negate wrappers share one
// signature, so main drives them from a table with several XER inputs. Division has its own
// wrappers and loops, because some operand pairs have no defined quotient. Plain C division and
// 64-bit arithmetic follow; only the table-driven results enter the final sum.
static const u32 kVals[] = {
    0,          1,          2,          3,          0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF,
    0xFFFFFFFE, 0x12345678, 0xDEADBEEF, 0x0000FFFF, 0x00010000, 0xFFFF8000, 7,          0xFFFFFFF9,
};

// XER with SO, OV and CA only (qemu keeps the string-length bits as well).
#define XER_MASK 0xE0000000u

// rD = op(rA, rB) with XER preset to xin; returns rD, XER and CR0.
#define DEF_RRR(fname, insn)                                                    \
    static u32 fname(u32 a, u32 b, u32 xin, u32* xout, u32* cr) {               \
        u32 r, x, c;                                                            \
        __asm__ volatile("mtxer %4\n\t" insn " %0,%3,%5\n\tmfxer %1\n\tmfcr %2" \
                         : "=&r"(r), "=&r"(x), "=&r"(c)                         \
                         : "r"(a), "r"(xin), "r"(b)                             \
                         : "xer", "cr0");                                       \
        *xout = x & XER_MASK;                                                   \
        *cr = c >> 28;                                                          \
        return r;                                                               \
    }

// The one-operand form takes b and ignores it, to fit the same function type. The preset, the
// instruction and the reads of XER and CR stay in one asm block: split apart, compiled code
// between them could change the carry or CR0.
#define DEF_RR(fname, insn)                                                  \
    static u32 fname(u32 a, u32 b, u32 xin, u32* xout, u32* cr) {            \
        u32 r, x, c;                                                         \
        (void)b;                                                             \
        __asm__ volatile("mtxer %4\n\t" insn " %0,%3\n\tmfxer %1\n\tmfcr %2" \
                         : "=&r"(r), "=&r"(x), "=&r"(c)                      \
                         : "r"(a), "r"(xin)                                  \
                         : "xer", "cr0");                                    \
        *xout = x & XER_MASK;                                                \
        *cr = c >> 28;                                                       \
        return r;                                                            \
    }

// The subf family subtracts the first operand from the second: op_subf(1, 3) gives 2. CA then
// means no borrow: op_subfc(0, 1) gives 1 with CA set, op_subfc(1, 0) gives FFFFFFFF with CA
// clear.
DEF_RRR(op_add, "add")
DEF_RRR(op_add_rc, "add.")
DEF_RRR(op_addo, "addo")
DEF_RRR(op_addo_rc, "addo.")
DEF_RRR(op_addc, "addc")
DEF_RRR(op_addc_rc, "addc.")
DEF_RRR(op_addco, "addco")
DEF_RRR(op_adde, "adde")
DEF_RRR(op_adde_rc, "adde.")
DEF_RRR(op_addeo, "addeo")
DEF_RRR(op_subf, "subf")
DEF_RRR(op_subf_rc, "subf.")
DEF_RRR(op_subfo, "subfo")
DEF_RRR(op_subfc, "subfc")
DEF_RRR(op_subfco, "subfco")
DEF_RRR(op_subfe, "subfe")
DEF_RRR(op_subfe_rc, "subfe.")
DEF_RRR(op_subfeo, "subfeo")
DEF_RRR(op_mullw, "mullw")
DEF_RRR(op_mullwo, "mullwo.")
DEF_RRR(op_mulhw, "mulhw")
DEF_RRR(op_mulhw_rc, "mulhw.")
DEF_RRR(op_mulhwu, "mulhwu")
DEF_RRR(op_mulhwu_rc, "mulhwu.")
DEF_RR(op_addze, "addze")
DEF_RR(op_addze_rc, "addze.")
DEF_RR(op_addzeo, "addzeo")
DEF_RR(op_addme, "addme")
DEF_RR(op_addme_rc, "addme.")
DEF_RR(op_addmeo, "addmeo")
DEF_RR(op_subfze, "subfze")
DEF_RR(op_subfzeo, "subfzeo")
DEF_RR(op_subfme, "subfme")
DEF_RR(op_subfmeo, "subfmeo.")
DEF_RR(op_neg, "neg")
DEF_RR(op_nego, "nego.")

typedef u32 (*OpFn)(u32, u32, u32, u32*, u32*);
struct Op {
    // isRecord reads a trailing dot here to decide whether CR0 is reported, so the text must match
    // the instruction the wrapper runs.
    const char* name;
    OpFn fn;
    int unary;
};

// op_mullwo, op_subfmeo and op_nego run record forms though their C names lack _rc; the dot in the
// string is what counts. Reordering entries changes the sum.
static const struct Op kOps[] = {
    {"add", op_add, 0},         {"add.", op_add_rc, 0},      {"addo", op_addo, 0},     {"addo.", op_addo_rc, 0},
    {"addc", op_addc, 0},       {"addc.", op_addc_rc, 0},    {"addco", op_addco, 0},   {"adde", op_adde, 0},
    {"adde.", op_adde_rc, 0},   {"addeo", op_addeo, 0},      {"subf", op_subf, 0},     {"subf.", op_subf_rc, 0},
    {"subfo", op_subfo, 0},     {"subfc", op_subfc, 0},      {"subfco", op_subfco, 0}, {"subfe", op_subfe, 0},
    {"subfe.", op_subfe_rc, 0}, {"subfeo", op_subfeo, 0},    {"mullw", op_mullw, 0},   {"mullwo.", op_mullwo, 0},
    {"mulhw", op_mulhw, 0},     {"mulhw.", op_mulhw_rc, 0},  {"mulhwu", op_mulhwu, 0}, {"mulhwu.", op_mulhwu_rc, 0},
    {"addze", op_addze, 1},     {"addze.", op_addze_rc, 1},  {"addzeo", op_addzeo, 1}, {"addme", op_addme, 1},
    {"addme.", op_addme_rc, 1}, {"addmeo", op_addmeo, 1},    {"subfze", op_subfze, 1}, {"subfzeo", op_subfzeo, 1},
    {"subfme", op_subfme, 1},   {"subfmeo.", op_subfmeo, 1}, {"neg", op_neg, 1},       {"nego.", op_nego, 1},
};

// XER inputs: CA clear, CA set, SO set (sticky, and copied into CR0), OV
// set (cleared by an overflow form that does not overflow, kept by the rest).
static const u32 kXerIn[] = {0, 0x20000000, 0x80000000, 0x40000000};

// Division: only operands with a defined quotient are compared (divide by
// zero and INT_MIN / -1 leave the result undefined).
#define DEF_DIV(fname, insn)                                                               \
    static u32 fname(u32 a, u32 b, u32* xout, u32* cr) {                                   \
        u32 r, x, c;                                                                       \
        __asm__ volatile("li %1,0\n\tmtxer %1\n\t" insn " %0,%3,%4\n\tmfxer %1\n\tmfcr %2" \
                         : "=&r"(r), "=&r"(x), "=&r"(c)                                    \
                         : "r"(a), "r"(b)                                                  \
                         : "xer", "cr0");                                                  \
        *xout = x & XER_MASK;                                                              \
        *cr = c >> 28;                                                                     \
        return r;                                                                          \
    }
// XER starts at zero here, so SO and OV afterwards come from this one instruction. That zero is
// loaded into %1 before the operands are read; the early clobber keeps it out of the registers of
// a and b.
DEF_DIV(op_divw, "divw")
DEF_DIV(op_divw_rc, "divw.")
DEF_DIV(op_divwo, "divwo")
DEF_DIV(op_divwo_rc, "divwo.")
DEF_DIV(op_divwu, "divwu")
DEF_DIV(op_divwu_rc, "divwu.")
DEF_DIV(op_divwuo, "divwuo")

static int divwDefined(u32 a, u32 b) { return b != 0 && !(a == 0x80000000u && b == 0xFFFFFFFFu); }

static int isRecord(const char* name) { return name[strlen(name) - 1] == '.'; }

int main(void) {
    u32 sum = 0;
    for (u32 o = 0; o < COUNT(kOps); ++o) {
        const struct Op* op = &kOps[o];
        for (u32 i = 0; i < COUNT(kVals); ++i) {
            // A binary operation gives 16 * 16 * 4 = 1024 lines, a unary one 16 * 4 = 64, with
            // kVals[0] passed as the ignored operand.
            for (u32 j = 0; j < (op->unary ? 1u : COUNT(kVals)); ++j) {
                for (u32 k = 0; k < COUNT(kXerIn); ++k) {
                    u32 x, cr;
                    // For example, addo. of 7FFFFFFF and 1 with XER 0 gives 80000000, XER C0000000
                    // (SO and OV) and CR0 9 (negative, plus the copy of SO).
                    u32 r = op->fn(kVals[i], kVals[j], kXerIn[k], &x, &cr);
                    // Without this the report would hold whatever the surrounding compiled code
                    // last left in CR0.
                    if (!isRecord(op->name)) cr = 0;  // CR0 is left as it was
                    report("%s %08x %08x xer=%08x -> %08x xer=%08x cr0=%x\n", op->name, kVals[i],
                           op->unary ? 0 : kVals[j], kXerIn[k], r, x, cr);
                    sum = sum * 31 + r + x + cr;
                }
            }
        }
    }
    for (u32 i = 0; i < COUNT(kVals); ++i) {
        for (u32 j = 0; j < COUNT(kVals); ++j) {
            u32 a = kVals[i], b = kVals[j], x, cr;
            if (divwDefined(a, b)) {
                u32 q = op_divw(a, b, &x, &cr);
                u32 q2 = op_divw_rc(a, b, &x, &cr);
                u32 q3 = op_divwo(a, b, &x, &cr);
                report("divw %08x %08x -> %08x %08x %08x cr0=%x\n", a, b, q, q2, q3, cr);
            }
            // Unsigned division has no overflowing quotient, so zero is the only divisor to avoid:
            // 80000000 / FFFFFFFF is simply 0.
            if (b != 0) {
                u32 q = op_divwu(a, b, &x, &cr);
                u32 q2 = op_divwu_rc(a, b, &x, &cr);
                u32 q3 = op_divwuo(a, b, &x, &cr);
                report("divwu %08x %08x -> %08x %08x %08x cr0=%x\n", a, b, q, q2, q3, cr);
            }
            // The overflow forms flag the undefined cases; XER is compared
            // there, never the quotient.
            op_divwo(a, b, &x, &cr);
            // The line is reported in three pieces because each call overwrites x and cr. For 7 /
            // 0 this piece shows xer=c0000000.
            report("divwo %08x %08x xer=%08x", a, b, x);
            // CR0 of an undefined quotient: only its SO bit is defined.
            op_divwo_rc(a, b, &x, &cr);
            report(" divwo. xer=%08x cr0=%x", x, divwDefined(a, b) ? cr : (cr & 1u));
            // Here only a zero divisor overflows: 80000000 by FFFFFFFF leaves XER 0, where divwo
            // sets SO and OV.
            op_divwuo(a, b, &x, &cr);
            report(" divwuo xer=%08x\n", x);
        }
    }
    // Plain C division and remainder as the compiler emits them.
    for (u32 i = 0; i < COUNT(kVals); ++i) {
        for (u32 j = 0; j < COUNT(kVals); ++j) {
            s32 a = (s32)OPAQUE(kVals[i]), b = (s32)OPAQUE(kVals[j]);
            // Both skipped cases are undefined in C as well. Quotients truncate toward zero and
            // the remainder takes the sign of a: FFFFFFF9 by 2 is -3 r -1 signed, but 2147483644 r
            // 1 unsigned.
            if (b == 0 || (a == (s32)0x80000000 && b == -1)) continue;
            report("c %d / %d = %d r %d; %u / %u = %u r %u\n", a, b, a / b, a % b, (u32)a, (u32)b, (u32)a / (u32)b,
                   (u32)a % (u32)b);
        }
    }
    // 64-bit arithmetic through the carry chain and libgcc.
    u64 acc = 0x0123456789ABCDEFull;
    for (int n = 0; n < 64; ++n) {
        acc = acc * 6364136223846793005ull + 1442695040888963407ull;
        s64 sacc = (s64)acc;
        // n covers each shift count from 0 to 63; from 32 on, the low word of the result comes
        // wholly from the high word of acc.
        report("u64 %016llx %lld %llu %llx\n", acc, sacc / 12345, acc % 1000003ull, acc >> (n & 63));
    }
    report("sum %08x\n", sum);
    // The mask keeps the exit status within 0 to 127; a nonzero status is part of the result, not
    // a failure.
    return (int)(sum & 0x7F);
}
