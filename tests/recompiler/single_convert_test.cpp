// The bit conversions behind single-precision loads and stores, checked
// against independent arithmetic on the host (the translated instructions
// themselves are compared with qemu-ppc in fp_qemu_test.cpp).
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <vector>

#include "src/recomp/ctx.h"

namespace {

using recomp::narrowSingle;
using recomp::u32;
using recomp::u64;
using recomp::widenSingle;

u64 bitsOf(double v) {
    u64 b;
    std::memcpy(&b, &v, 8);
    return b;
}
double dblOf(u64 b) {
    double v;
    std::memcpy(&v, &b, 8);
    return v;
}
float fltOf(u32 b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

bool isNanWord(u32 w) { return (w & 0x7F800000u) == 0x7F800000u && (w & 0x7FFFFFu); }

// Every single word widens to its exact value and narrows back to itself;
// NaNs keep their payload, sign and signalling state.
TEST(SingleConvert, EverySingleRoundTrips) {
    for (u64 i = 0; i <= 0xFFFFFFFFull; i += 4099) {
        for (u32 w : {u32(i), u32(i) ^ 0x7F800000u, u32(i) & 0x807FFFFFu}) {
            const double d = widenSingle(w);
            ASSERT_EQ(narrowSingle(d), w) << std::hex << w;
            if (isNanWord(w)) {
                ASSERT_TRUE(std::isnan(d));
                ASSERT_EQ(bitsOf(d) >> 63, u64(w >> 31));
                ASSERT_EQ((bitsOf(d) >> 29) & 0x7FFFFFu, u64(w & 0x7FFFFFu)) << std::hex << w;
            } else {
                ASSERT_EQ(bitsOf(d), bitsOf(double(fltOf(w)))) << std::hex << w;
            }
        }
    }
}

// Doubles between singles store their truncation toward zero.
TEST(SingleConvert, StoresTruncateInsteadOfRounding) {
    struct Row {
        double v;
        u32 word;
    };
    for (const Row& r : std::vector<Row>{
             {0.1, 0x3DCCCCCCu},  // rounding gives 3DCCCCCD
             {-0.1, 0xBDCCCCCCu},
             {1e300, 0x71BF21E4u},   // beyond the single range: bits kept, no infinity
             {-1e-40, 0x800116C2u},  // denormalised by shifting
             {std::ldexp(1.0, -127), 0x00400000u},
             {std::ldexp(1.0, -149), 0x00000001u},
             {std::ldexp(1.0, -150), 0x00000000u},  // below even the denormals
             {-std::ldexp(1.0, -1000), 0x80000000u},
             {-0.0, 0x80000000u},
             {HUGE_VAL, 0x7F800000u},
             {-HUGE_VAL, 0xFF800000u},
             {dblOf(0x7FF4000000000000ull), 0x7FA00000u},  // signalling NaN stays signalling
         })
        EXPECT_EQ(narrowSingle(r.v), r.word) << r.v;

    // Against host truncation: for values in the single normal range the
    // stored word is the rounded-toward-zero single.
    std::fesetround(FE_TOWARDZERO);
    for (int i = 1; i < 200000; i++) {
        const double v = std::ldexp(1.0 + i * 0.0000123456789, (i % 250) - 125) * ((i & 1) ? -1 : 1);
        const volatile double in = v;
        const float f = float(in);
        u32 fb;
        std::memcpy(&fb, &f, 4);
        ASSERT_EQ(narrowSingle(v), fb) << v;
    }
    std::fesetround(FE_TONEAREST);
}

}  // namespace
