// 64-bit integer arithmetic as a 32-bit PowerPC does it: products from
// mullw/mulhwu/mulhw halves, sums and differences through the carry chains,
// rotates and shifts from rlwinm/rlwimi and srw/slw pairs, and libgcc's
// 64-bit division. One sum per operation over every pair of operands.
#include "title.h"

static const u64 kVals[] = {
    0,
    1,
    2,
    0xFFFFFFFFull,
    0x100000000ull,
    0x00000001FFFFFFFFull,
    0xFFFFFFFF00000001ull,
    0x7FFFFFFFFFFFFFFFull,
    0x8000000000000000ull,
    0xFFFFFFFFFFFFFFFFull,
    0x9E3779B185EBCA87ull,
    0xC2B2AE3D27D4EB4Full,
    0x123456789ABCDEF0ull,
    0x0000000080000000ull,
    0xFFFFFFFF7FFFFFFFull,
};

static u64 fold(u64 h, u64 v) { return (h ^ v) * 0x100000001B3ull + (h >> 29); }

static u64 rotl64(u64 v, u32 n) { return (v << n) | (v >> ((64 - n) & 63)); }

// The 128-bit product from four 32x32 products, as hashes write it for a
// target without a wide multiply.
static u64 mulHigh64(u64 a, u64 b) {
    u64 lolo = (u64)(u32)a * (u32)b, hilo = (a >> 32) * (u32)b;
    u64 lohi = (u32)a * (b >> 32), hihi = (a >> 32) * (b >> 32);
    u64 cross = (lolo >> 32) + (u32)hilo + lohi;
    return hihi + (hilo >> 32) + (cross >> 32);
}

enum {
    kMul,
    kMulS32,
    kMulU32,
    kMulHigh,
    kAdd,
    kSub,
    kNeg,
    kAddSmall,
    kRot,
    kShl,
    kShr,
    kSar,
    kDivU,
    kModU,
    kDivS,
    kModS,
    kCmp,
    kDivPow2,
    kOps
};
static const char* const kNames[kOps] = {"mul",   "mul s32",   "mul u32", "mul high", "add",     "sub",
                                         "neg",   "add small", "rotate",  "shl",      "shr",     "sar",
                                         "div u", "mod u",     "div s",   "mod s",    "compare", "div 2^n"};

// Variable shift counts come from the second operand, so the compiler emits
// the general srw/slw pairs and not constant rotates.
static u64 one(u32 op, u64 a, u64 b) {
    u32 n = (u32)b & 63;
    switch (op) {
        case kMul:
            return a * b;
        case kMulS32:
            return (u64)((s64)(s32)a * (s32)b);
        case kMulU32:
            return (u64)(u32)a * (u32)b;
        case kMulHigh:
            return mulHigh64(a, b);
        case kAdd:
            return a + b;
        case kSub:
            return a - b;
        case kNeg:
            return -a ^ (b + 1);
        case kAddSmall:
            return (a + 0x7FFF) ^ (b - 1) ^ (a + 0xFFFFFFFFull);
        case kRot:
            return rotl64(a, 31) ^ rotl64(b, 27) ^ rotl64(a, 1) ^ rotl64(b, 33);
        case kShl:
            return a << n;
        case kShr:
            return a >> n;
        case kSar:
            return (u64)((s64)a >> n);
        case kDivU:
            return b ? a / b : 0;
        case kModU:
            return b ? a % b : 0;
        case kDivS:
            return b && !((s64)b == -1 && a == 0x8000000000000000ull) ? (u64)((s64)a / (s64)b) : 0;
        case kModS:
            return b && (s64)b != -1 ? (u64)((s64)a % (s64)b) : 0;
        case kCmp:
            return (u64)((a < b) | ((s64)a < (s64)b) << 1 | (a == b) << 2);
        default:  // signed division by powers of two: srawi and addze
            return (u64)((s64)a / 4) ^ (u64)(s32)((s32)a / 2) << 7 ^ (u64)(s32)((s32)b / 0x40000000) << 19 ^
                   (u64)(s32)((s32)(a >> 32) % 16) << 33;
    }
}

// mullw and mulhwu (and mulhw) of the same operands side by side, in both
// orders, and where the first writes an operand of the second.
static void products(u32 a, u32 b, u32 out[8]) {
    u32 lo, hi, x, y;
    __asm__("mullw %0,%2,%3\n\tmulhwu %1,%2,%3" : "=&r"(lo), "=&r"(hi) : "r"(a), "r"(b));
    out[0] = lo, out[1] = hi;
    __asm__("mulhwu %1,%2,%3\n\tmullw %0,%2,%3" : "=&r"(lo), "=&r"(hi) : "r"(a), "r"(b));
    out[2] = lo ^ hi;
    __asm__("mulhw %1,%2,%3\n\tmullw %0,%2,%3" : "=&r"(lo), "=&r"(hi) : "r"(a), "r"(b));
    out[3] = lo, out[4] = hi;
    x = a, y = b;
    __asm__("mullw %0,%0,%1\n\tmulhwu %1,%0,%1" : "+r"(x), "+r"(y));
    out[5] = x, out[6] = y;
    x = a, y = b;
    __asm__("mulhwu %0,%0,%1\n\tmullw %1,%0,%1" : "+r"(x), "+r"(y));
    out[7] = x ^ (y << 1);
}

// A 96-bit sum and difference: the carry through three words.
static void chains(u32 a, u32 b, u32 out[6]) {
    u32 s0, s1, s2, d0, d1, d2;
    __asm__("addc %0,%3,%4\n\tadde %1,%4,%3\n\taddze %2,%3" : "=&r"(s0), "=&r"(s1), "=&r"(s2) : "r"(a), "r"(b) : "xer");
    __asm__("subfc %0,%4,%3\n\tsubfe %1,%3,%4\n\tsubfze %2,%3"
            : "=&r"(d0), "=&r"(d1), "=&r"(d2)
            : "r"(a), "r"(b)
            : "xer");
    out[0] = s0, out[1] = s1, out[2] = s2, out[3] = d0, out[4] = d1, out[5] = d2;
    __asm__("addic %0,%2,-1\n\taddme %1,%2" : "=&r"(s0), "=&r"(s1) : "r"(a) : "xer");
    __asm__("subfic %0,%2,0\n\tsubfme %1,%2" : "=&r"(d0), "=&r"(d1) : "r"(b) : "xer");
    out[0] ^= s0 << 1, out[1] ^= s1 << 1, out[3] ^= d0 << 1, out[4] ^= d1 << 1;
    __asm__("addic %0,%2,-32768\n\taddze %1,%2" : "=&r"(s0), "=&r"(s1) : "r"(b) : "xer");
    __asm__("subfic %0,%2,-5\n\taddze %1,%2" : "=&r"(d0), "=&r"(d1) : "r"(a) : "xer");
    out[2] ^= s0 << 2 ^ s1 << 3, out[5] ^= d0 << 2 ^ d1 << 3;
}

int main(void) {
    const u32 n = COUNT(kVals);
    for (u32 op = 0; op < kOps; ++op) {
        u64 h = 0;
        for (u32 i = 0; i < n; ++i)
            for (u32 j = 0; j < n; ++j) h = fold(h, one(OPAQUE(op), OPAQUE(kVals[i]), OPAQUE(kVals[j])));
        report("%s: %016llx\n", kNames[op], h);
    }
    for (u32 i = 0; i < n; ++i) {
        u64 hp = 0, hc = 0;
        for (u32 j = 0; j < n; ++j) {
            u32 a = (u32)(kVals[i] >> ((j & 1) * 32)), b = (u32)kVals[j];
            u32 p[8], c[6];
            products(a, b, p);
            chains(a, b, c);
            for (u32 k = 0; k < 8; ++k) hp = fold(hp, p[k]);
            for (u32 k = 0; k < 6; ++k) hc = fold(hc, c[k]);
        }
        report("halves %2u %016llx carries %016llx\n", i, hp, hc);
    }
    return 0;
}
