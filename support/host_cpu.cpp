#include "support/host_cpu.h"

#if defined(_MSC_VER) && !defined(__clang__)
#include <immintrin.h>
#include <intrin.h>
#endif

namespace support {

namespace {

#if defined(__x86_64__) || defined(_M_X64)
struct CpuidWords {
    unsigned a = 0, b = 0, c = 0, d = 0;
};

CpuidWords cpuid(unsigned leaf, unsigned sub) {
    CpuidWords w;
#if defined(_MSC_VER) && !defined(__clang__)
    int r[4];
    __cpuidex(r, static_cast<int>(leaf), static_cast<int>(sub));
    w = {static_cast<unsigned>(r[0]), static_cast<unsigned>(r[1]), static_cast<unsigned>(r[2]),
         static_cast<unsigned>(r[3])};
#else
    w.a = leaf;
    w.c = sub;
    __asm__("cpuid" : "+a"(w.a), "=b"(w.b), "+c"(w.c), "=d"(w.d));
#endif
    return w;
}

// The state the OS saves (XCR0); 0 without OSXSAVE.
unsigned long long savedState(const CpuidWords& one) {
    if (!(one.c & (1u << 27))) return 0;
#if defined(_MSC_VER) && !defined(__clang__)
    return _xgetbv(0);
#else
    unsigned lo = 0, hi = 0;
    __asm__(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0u));  // xgetbv
    return (static_cast<unsigned long long>(hi) << 32) | lo;
#endif
}

bool all(unsigned word, unsigned bits) { return (word & bits) == bits; }
#endif

}  // namespace

int hostX86Level() {
#if defined(__x86_64__) || defined(_M_X64)
    const CpuidWords zero = cpuid(0, 0);
    const CpuidWords one = cpuid(1, 0);
    const CpuidWords seven = zero.a >= 7 ? cpuid(7, 0) : CpuidWords{};
    const CpuidWords ext = cpuid(0x80000001u, 0);
    // SSE3, SSSE3, CMPXCHG16B, SSE4.1, SSE4.2, POPCNT; LAHF/SAHF.
    const unsigned v2 = (1u << 0) | (1u << 9) | (1u << 13) | (1u << 19) | (1u << 20) | (1u << 23);
    if (!all(one.c, v2) || !(ext.c & 1u)) return 1;
    // FMA, MOVBE, XSAVE/OSXSAVE, AVX, F16C; BMI1, AVX2, BMI2; LZCNT; the XMM and YMM state saved.
    const unsigned long long xcr0 = savedState(one);
    const bool v3 = all(one.c, (1u << 12) | (1u << 22) | (1u << 26) | (1u << 27) | (1u << 28) | (1u << 29)) &&
                    all(seven.b, (1u << 3) | (1u << 5) | (1u << 8)) && (ext.c & (1u << 5)) && (xcr0 & 6u) == 6u;
    if (!v3) return 2;
    // AVX-512 F, DQ, CD, BW, VL; the opmask and ZMM state saved.
    const bool v4 =
        all(seven.b, (1u << 16) | (1u << 17) | (1u << 28) | (1u << 30) | (1u << 31)) && (xcr0 & 0xE6u) == 0xE6u;
    return v4 ? 4 : 3;
#else
    return 0;
#endif
}

bool hostHasFma() {
#if defined(__x86_64__) || defined(_M_X64)
    // FMA, OSXSAVE and AVX; the OS saves the XMM and YMM state.
    const CpuidWords one = cpuid(1, 0);
    return all(one.c, (1u << 12) | (1u << 27) | (1u << 28)) && (savedState(one) & 6u) == 6u;
#else
    return false;
#endif
}

}  // namespace support
