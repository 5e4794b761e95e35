#include "support/host_cpu.h"

#if defined(_MSC_VER) && !defined(__clang__)
#include <immintrin.h>
#include <intrin.h>
#endif

namespace support {

bool hostHasFma() {
#if defined(__x86_64__) || defined(_M_X64)
    unsigned ecx = 0;
    unsigned long long xcr0 = 0;
#if defined(_MSC_VER) && !defined(__clang__)
    int r[4];
    __cpuidex(r, 1, 0);
    ecx = static_cast<unsigned>(r[2]);
#else
    unsigned a = 1, b = 0, d = 0;
    __asm__("cpuid" : "+a"(a), "=b"(b), "+c"(ecx), "=d"(d));
#endif
    // FMA, OSXSAVE and AVX; then XGETBV: the OS saves the XMM and YMM state.
    constexpr unsigned kNeed = (1u << 12) | (1u << 27) | (1u << 28);
    if ((ecx & kNeed) != kNeed) return false;
#if defined(_MSC_VER) && !defined(__clang__)
    xcr0 = _xgetbv(0);
#else
    unsigned lo = 0, hi = 0;
    __asm__(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0u));  // xgetbv
    xcr0 = (static_cast<unsigned long long>(hi) << 32) | lo;
#endif
    return (xcr0 & 6u) == 6u;
#else
    return false;
#endif
}

}  // namespace support
