// Guest memory access and the context operations of recomp/ctx.h, on the
// runtime side (the same text the module compiles).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/module_abi.h"

using namespace recomp;

// Fixed layouts both sides of the module boundary rely on.
static_assert(sizeof(RuntimeApi) == 184 && offsetof(RuntimeApi, pipeDirect) == 176);
static_assert(offsetof(RuntimeApi, watchStore) == 40);
static_assert(offsetof(RuntimeApi, sqrt) == 168);
static_assert(sizeof(GameModule) == 72 && offsetof(GameModule, irqFlag) == 64);
static_assert(sizeof(Ctx) == 856);
static_assert(offsetof(Ctx, f) == 128 && offsetof(Ctx, ps1) == 384 && offsetof(Ctx, cr) == 640);
static_assert(offsetof(Ctx, msr) == 704 && offsetof(Ctx, thread) == 712 && offsetof(Ctx, ringPos) == 852);

namespace {

class GuestMemory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(allocGuestMemory(), nullptr); }
};

double f32(float v) { return static_cast<double>(v); }

}  // namespace

TEST_F(GuestMemory, MirrorsAndLockedCacheMapIntoTheWindow) {
    EXPECT_EQ(hostp(0x80001234), hostp(0xC0001234));
    EXPECT_EQ(hostp(0x80001234), g_mem + 0x1234);
    EXPECT_EQ(hostp(0xE0010010), g_mem + 0x01800010);  // repeats every 64 KiB
    EXPECT_EQ(hostp(0xE0004010), g_mem + 0x01804010);
    EXPECT_EQ(hostp(0xE0000000), g_mem + kLockedCacheOffset);
    EXPECT_EQ(hostp(0x81820000), g_mem + 0x01820000);
    EXPECT_EQ(hostp(0xFFFFFFFF), g_mem + kHostMemMask);
    EXPECT_TRUE(is_mmio(0xCC003000));
    EXPECT_FALSE(is_mmio(0xCD000000));
    EXPECT_FALSE(is_mmio(0xC0000000));
}

TEST_F(GuestMemory, BigEndianLoadsAndStores) {
    wr32(0x80002000, 0x12345678);
    EXPECT_EQ(std::memcmp(g_mem + 0x2000, "\x12\x34\x56\x78", 4), 0);
    EXPECT_EQ(rd32(0xC0002000), 0x12345678u);
    EXPECT_EQ(rd16(0x80002002), 0x5678u);
    EXPECT_EQ(rd8(0x80002001), 0x34u);
    wr16(0x80002005, 0xABCDEF01);  // unaligned; only the low half is stored
    EXPECT_EQ(std::memcmp(g_mem + 0x2005, "\xEF\x01", 2), 0);
    wr8(0x80002007, 0x1FF);
    EXPECT_EQ(g_mem[0x2007], 0xFF);
    wr16(0x80002008, 0xFFFF);
    EXPECT_EQ(rd16(0x80002008), 0xFFFFu);  // zero-extended, not sign-extended
    EXPECT_EQ(rd32r(0x80002000), 0x78563412u);
    wr32r(0x80002010, 0x11223344);
    EXPECT_EQ(rd32(0x80002010), 0x44332211u);
    wr16r(0x80002014, 0xAABB);
    EXPECT_EQ(rd16r(0x80002014), 0xAABBu);
    EXPECT_EQ(rd16(0x80002014), 0xBBAAu);
    // Outside plain RAM they still find the locked cache and the uncached mirror.
    wr32r(0xE0000010, 0x11223344);
    EXPECT_EQ(std::memcmp(g_mem + kLockedCacheOffset + 0x10, "\x44\x33\x22\x11", 4), 0);
    EXPECT_EQ(rd16r(0xC0002014), 0xAABBu);
    // The last bytes of the window are reachable without leaving the block.
    wr32(0x83FFFFFE, 0xCAFEF00D);
    EXPECT_EQ(rd32(0x83FFFFFE), 0xCAFEF00Du);
}

// The loads the recompiler emits without a test of their own read what the
// tested ones read: near a base whose neighbourhood is plain, or through the
// full path (nearp null) at the window's edges, in the mirrors and I/O-free
// physical addresses.
TEST_F(GuestMemory, UntestedLoadFormsAgreeWithTheTestedOnes) {
    for (u32 i = 0; i < 2 * kNear; i++) {
        g_mem[i] = u8(i * 7 + 1);
        g_mem[0x5000 + i] = u8(i * 13 + 5);
        g_mem[kHostMemSize - 2 * kNear + i] = u8(i * 3 + 2);
    }
    const GuestMem m = guestMem();
    const struct {
        u32 base;
        bool near;
    } bases[] = {{0x80000000 + kNear, true},  {0x80000000 + kNear - 1, false},
                 {0x84000000 - kNear, true},  {0x84000000 - kNear + 1, false},
                 {0x80005000 + kNear, true},  {0xC0005000 + kNear, false},
                 {0x00005000 + kNear, false}, {0x7FFFFFF0, false}};
    for (const auto& b : bases) {
        const u8* h = nearp(m, b.base);
        EXPECT_EQ(h != nullptr, b.near) << std::hex << b.base;
        if (h) {
            EXPECT_EQ(h, g_mem + (b.base - 0x80000000u)) << std::hex << b.base;
        }
        for (s32 d : {-s32(kNear), -128, -1, 0, 1, 124, s32(kNear) - 4}) {
            const u32 a = b.base + u32(d);
            EXPECT_EQ(rd32n(m, h, b.base, d), rd32(a)) << std::hex << b.base << " " << std::dec << d;
            EXPECT_EQ(rd16n(m, h, b.base, d), rd16(a)) << std::hex << b.base << " " << std::dec << d;
            EXPECT_EQ(rd8n(m, h, b.base, d), rd8(a)) << std::hex << b.base << " " << std::dec << d;
        }
    }
    EXPECT_EQ(rd32p(m, 0x80005004), rd32(0x80005004));
    EXPECT_EQ(rd16p(m, 0x83FFFFFE), rd16(0x83FFFFFE));
}

TEST_F(GuestMemory, FloatAccessGoesThroughTheWordPaths) {
    wrf32(0x80003000, 1.5f);
    EXPECT_EQ(rd32(0x80003000), 0x3FC00000u);
    EXPECT_EQ(rdf32(0x80003000), 1.5f);
    wrf64(0x80003008, -2.25);
    EXPECT_EQ(rd32(0x80003008), 0xC0020000u);
    EXPECT_EQ(rd32(0x8000300C), 0u);
    EXPECT_EQ(rdf64(0x80003008), -2.25);
    // Unaligned, and with the second word past the window's end (wrapping to
    // its start) or in the uncached mirror: each word lands where a word
    // access would put it.
    const double v = dbl(0x0123456789ABCDEFull);
    const unsigned char bytes[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    wrf64(0x80003011, v);
    EXPECT_EQ(std::memcmp(g_mem + 0x3011, bytes, 8), 0);
    EXPECT_EQ(bits64(rdf64(0x80003011)), 0x0123456789ABCDEFull);
    for (u32 a : {0x83FFFFFCu, 0xBFFFFFFCu}) {
        std::memset(g_mem, 0, 4);
        wrf64(a, v);
        EXPECT_EQ(std::memcmp(g_mem + kHostMemSize - 4, bytes, 4), 0) << std::hex << a;
        EXPECT_EQ(std::memcmp(g_mem, bytes + 4, 4), 0) << std::hex << a;
        EXPECT_EQ(bits64(rdf64(a)), 0x0123456789ABCDEFull) << std::hex << a;
    }
    EXPECT_EQ(bits64(dbl(0x7FF8000000000001ull)), 0x7FF8000000000001ull);
    EXPECT_EQ(bits32(flt(0x7FC00001u)), 0x7FC00001u);
    EXPECT_TRUE(isnan_(dbl(0x7FF8000000000000ull)));
    EXPECT_EQ(fabs_(-3.0), 3.0);
    EXPECT_EQ(sqrt_(16.0), 4.0);
    EXPECT_EQ(fma_(2.0, 3.0, 1.0), 7.0);
}

TEST_F(GuestMemory, DcbzClearsTheAlignedBlockOnly) {
    std::memset(g_mem + 0x4000 - 1, 0xAA, 34);
    Ctx c;
    c.dcbz(0x80004013);
    EXPECT_EQ(g_mem[0x4000 - 1], 0xAA);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(g_mem[0x4000 + i], 0) << i;
    EXPECT_EQ(g_mem[0x4020], 0xAA);
    std::memset(g_mem + kLockedCacheOffset + 0x3FE0, 0x55, 32);
    c.dcbz(0xE0013FE0);  // locked cache, a far mirror
    EXPECT_EQ(g_mem[kLockedCacheOffset + 0x3FE0], 0);
    EXPECT_EQ(g_mem[kLockedCacheOffset + 0x3FFF], 0);
}

TEST(CtxOps, FreshContext) {
    Ctx c;
    EXPECT_EQ(c.msr, 0x8000u);
    EXPECT_EQ(c.r[1], 0u);
    EXPECT_EQ(c.thread, nullptr);
    EXPECT_EQ(c.getCr(), 0u);
}

TEST(CtxOps, ConditionRegisterFieldsAndBits) {
    Ctx c;
    c.mtcrf(0xFF, 0x12345678);
    EXPECT_EQ(c.cr[0], 1);
    EXPECT_EQ(c.cr[7], 8);
    EXPECT_EQ(c.getCr(), 0x12345678u);
    c.mtcrf(0x81, 0xF000000F);  // cr0 and cr7 only
    EXPECT_EQ(c.getCr(), 0xF234567Fu);
    c.cr[0] = 0xFF;  // stray high bits never reach the 32-bit CR
    EXPECT_EQ(c.getCr() >> 28, 0xFu);
    Ctx d;
    d.setCrbit(0, 1);
    d.setCrbit(6, 1);
    d.setCrbit(31, 1);
    EXPECT_EQ(d.getCr(), 0x82000001u);
    EXPECT_EQ(d.crbit(0), 1u);
    EXPECT_EQ(d.crbit(1), 0u);
    EXPECT_EQ(d.crbit(6), 1u);
    d.setCrbit(6, 0);
    EXPECT_EQ(d.crbit(6), 0u);
    EXPECT_EQ(d.getCr(), 0x80000001u);
}

TEST(CtxOps, ComparesCarrySummaryOverflow) {
    Ctx c;
    c.cmps(2, -1, 1);
    EXPECT_EQ(c.cr[2], 8);
    c.cmpu(2, 0xFFFFFFFFu, 1);
    EXPECT_EQ(c.cr[2], 4);
    c.cmpu(3, 7, 7);
    EXPECT_EQ(c.cr[3], 2);
    c.so = 1;
    c.setCr0(0);
    EXPECT_EQ(c.cr[0], 3);
    c.setCr0(-5);
    EXPECT_EQ(c.cr[0], 9);
    c.fpscr = 0xA0000000u;
    c.setCr1();
    EXPECT_EQ(c.cr[1], 0xA);
}

TEST(CtxOps, XerPacking) {
    Ctx c;
    c.setXer(0xA000007Fu);
    EXPECT_EQ(c.so, 1u);
    EXPECT_EQ(c.ov, 0u);
    EXPECT_EQ(c.ca, 1u);
    EXPECT_EQ(c.getXer(), 0xA0000000u);
    c.setXer(0x40000000u);
    EXPECT_EQ(c.getXer(), 0x40000000u);
}

TEST(CtxOps, DivisionEdgeCases) {
    struct Case {
        u32 a, b, divw, divwu;
    } cases[] = {
        {0x80000000u, 0xFFFFFFFFu, 0u, 0u},
        {5u, 0u, 0u, 0u},
        {static_cast<u32>(-5), 0u, 0xFFFFFFFFu, 0u},
        {0x80000000u, 0u, 0xFFFFFFFFu, 0u},
        {static_cast<u32>(-7), 2u, static_cast<u32>(-3), 0x7FFFFFFCu},
        {7u, static_cast<u32>(-2), static_cast<u32>(-3), 0u},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1u, 1u},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(Ctx::divw(k.a, k.b), k.divw) << std::hex << k.a << " / " << k.b;
        EXPECT_EQ(Ctx::divwu(k.a, k.b), k.divwu) << std::hex << k.a << " / " << k.b;
    }
}

TEST(CtxOps, ShiftsRotatesCounts) {
    Ctx c;
    c.sraw(3, 0x80000000u, 40);
    EXPECT_EQ(c.r[3], 0xFFFFFFFFu);
    EXPECT_EQ(c.ca, 1u);
    c.sraw(3, 0x80000001u, 0);
    EXPECT_EQ(c.r[3], 0x80000001u);
    EXPECT_EQ(c.ca, 0u);
    c.sraw(3, 0x7FFFFFFFu, 32);
    EXPECT_EQ(c.r[3], 0u);
    EXPECT_EQ(c.ca, 0u);
    c.sraw(3, static_cast<u32>(-4), 2);  // only zeros shifted out
    EXPECT_EQ(c.r[3], static_cast<u32>(-1));
    EXPECT_EQ(c.ca, 0u);
    c.sraw(3, static_cast<u32>(-5), 1);
    EXPECT_EQ(c.r[3], static_cast<u32>(-3));
    EXPECT_EQ(c.ca, 1u);
    EXPECT_EQ(Ctx::rotl(0x80000001u, 1), 3u);
    EXPECT_EQ(Ctx::rotl(0x12345678u, 32), 0x12345678u);
    EXPECT_EQ(Ctx::rotl(0x12345678u, 36), 0x23456781u);
    EXPECT_EQ(Ctx::cntlzw(0), 32u);
    EXPECT_EQ(Ctx::cntlzw(1), 31u);
    EXPECT_EQ(Ctx::cntlzw(0x80000000u), 0u);
}

TEST(CtxOps, FloatCompareAndConversion) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Ctx c;
    c.fpscr = 0xFFFF0FFFu;
    c.fcmp(3, nan, 1.0, true);
    EXPECT_EQ(c.cr[3], 1);
    EXPECT_EQ(c.fpscr, 0xFFFF1FFFu);  // FPCC only
    c.fcmp(0, -1.0, 1.0, false);
    EXPECT_EQ(c.cr[0], 8);
    EXPECT_EQ((c.fpscr >> 12) & 0xF, 8u);
    c.fcmp(0, 0.0, -0.0, false);
    EXPECT_EQ(c.cr[0], 2);

    struct Case {
        double v;
        int truncate;
        u32 low;
    } cases[] = {
        {nan, 0, 0x80000000u},
        {-3e9, 0, 0x80000000u},
        {3e9, 1, 0x7FFFFFFFu},
        {2147483647.0, 0, 0x7FFFFFFFu},
        {-2147483648.0, 1, 0x80000000u},
        {2.5, 0, 2u},
        {3.5, 0, 4u},
        {-2.5, 0, static_cast<u32>(-2)},
        {2.7, 1, 2u},
        {-2.7, 1, static_cast<u32>(-2)},
        {-0.4, 0, 0u},
        {2147483646.6, 0, 0x7FFFFFFFu},  // rounds onto the ends of the range
        {-2147483647.6, 0, 0x80000000u},
    };
    for (const auto& k : cases) {
        const u64 b = bits64(Ctx::fctiw(k.v, k.truncate));
        EXPECT_EQ(b >> 32, 0xFFF80000u) << k.v;
        EXPECT_EQ(static_cast<u32>(b), k.low) << k.v;
    }
    c.setSingle(4, 0.1f);
    EXPECT_EQ(c.f[4], f32(0.1f));
    EXPECT_EQ(c.ps1[4], f32(0.1f));
}

// fmadds on wider (double) operands whose nearest double is a tie between two
// floats: the float is decided by the side of the tie the exact value lies on,
// which the product's own rounding hides. The reference rounds the exact value
// once, from quad precision (the product of two doubles and an addend near it
// fit its 113 bits).
TEST(CtxOps, FusedSingleOfWideOperandsRoundsOnceAtTies) {
    u64 seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    const double mids[] = {dbl(0x3FF8000010000000ull), dbl(0xC07F3A5670000000ull)};  // float midpoints
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        const double mid = mids[i & 1];
        const double x = 1.0 + static_cast<double>(next() >> 12) * 0x1p-52;
        const double z = (i & 2) ? 0.0 : static_cast<double>(static_cast<s64>(next() >> 40) - (1 << 23)) * 0x1p-60;
        const double y = (mid - z) / x;
        const double r = fma_(x, y, z);
        if (!singleTie(r)) continue;
        ++checked;
        const float want = static_cast<float>(static_cast<__float128>(x) * y + z);
        EXPECT_EQ(bits32(static_cast<float>(fusedSingle(x, y, z))), bits32(want))
            << std::hexfloat << x << " " << y << " " << z;
    }
    EXPECT_GT(checked, 1000);
}

// fusedSingleF in a module built with -mfma.
__attribute__((target("fma"))) float fusedSingleWithFma(float x, float y, float z) { return __builtin_fmaf(x, y, z); }

// The float fused multiply-add of singles, with the processor's FMA and
// without it, where x * y lies just under half a unit of z's last place: the
// exact sum rounds to z's nearer neighbour, a rounding to double first would
// land on the tie and round to even.
TEST(CtxOps, FusedSingleInFloatRoundsOnceAtTies) {
    u64 seed = 0x2545F4914F6CDD1Dull;
    auto next = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    std::vector<bool> roads = {false};
    if (__builtin_cpu_supports("fma")) roads.push_back(true);
    for (int i = 0; i < 4000; ++i) {
        const int e = static_cast<int>(next() % 60) - 30, k = static_cast<int>(next() % 40) + 1;
        const float z = std::ldexp(1.0f + std::ldexp(static_cast<float>((next() % (1u << 22)) * 2 + 1), -23), e);
        const float x = std::ldexp(1.0f + k * 0x1p-20f, e - 24), y = 1.0f - k * 0x1p-20f;
        const float zs = (i & 1) ? -z : z, xs = (i & 2) ? -x : x;
        const float want = static_cast<float>(static_cast<__float128>(xs) * y + zs);
        for (bool fma : roads)
            EXPECT_EQ(bits32(fma ? fusedSingleWithFma(xs, y, zs) : fusedSingleF(xs, y, zs)), bits32(want))
                << (fma ? "fma " : "") << std::hexfloat << xs << " " << y << " " << zs;
    }
}

TEST(CtxOps, QuantizationScaleAndSaturation) {
    EXPECT_EQ(Ctx::qscale(0), 1.0);
    EXPECT_EQ(Ctx::qscale(3), 0.125);
    EXPECT_EQ(Ctx::qscale(-2), 4.0);
    EXPECT_EQ(Ctx::qscale(-32), 4294967296.0);
    EXPECT_EQ(Ctx::sext6(0x1F), 31);
    EXPECT_EQ(Ctx::sext6(0x20), -32);
    EXPECT_EQ(Ctx::sext6(0x3F), -1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Ctx::saturate(nan, 0, 255), 0u);
    EXPECT_EQ(Ctx::saturate(300.0, 0, 255), 255u);
    EXPECT_EQ(Ctx::saturate(-300.0, -128, 127), static_cast<u32>(-128));
    EXPECT_EQ(Ctx::saturate(12.9, 0, 255), 12u);
}

TEST_F(GuestMemory, PairedSingleLoadsDequantize) {
    struct Case {
        u32 gqr;      // load fields in bits 16..18 (type) and 24..29 (scale)
        u8 bytes[8];  // memory at the address
        u32 w;
        double ps0, ps1;
    } cases[] = {
        {0x00040000u, {200, 7}, 0, 200.0, 7.0},                            // u8, scale 0
        {0x02040000u, {8, 12}, 0, 2.0, 3.0},                               // u8, 2^-2
        {0x3F060000u, {0xFF, 0x80}, 0, -2.0, -256.0},                      // s8, scale -1: x2
        {0x00050000u, {0x12, 0x34, 0xFF, 0xFF}, 0, 4660.0, 65535.0},       // u16
        {0x01070000u, {0xFF, 0xFE, 0x00, 0x02}, 0, -1.0, 1.0},             // s16, 2^-1
        {0x04070000u, {0x00, 0x10, 0xAA, 0xAA}, 1, 1.0, 1.0},              // w = 1: ps1 = 1.0
        {0x1F000000u, {0x3F, 0xC0, 0, 0, 0x40, 0x20, 0, 0}, 0, 1.5, 2.5},  // float: no scaling
    };
    for (const auto& k : cases) {
        std::memcpy(g_mem + 0x5000, k.bytes, 8);
        Ctx c;
        c.gqr[3] = k.gqr;
        c.psqLoad(2, 0x80005000, k.w, 3);
        EXPECT_EQ(c.f[2], k.ps0) << std::hex << k.gqr;
        EXPECT_EQ(c.ps1[2], k.ps1) << std::hex << k.gqr;
    }
}

TEST_F(GuestMemory, PairedSingleStoresQuantize) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        u32 gqr;  // store fields in bits 0..2 (type) and 8..13 (scale)
        double ps0, ps1;
        u32 w;
        std::vector<u8> expect;
    } cases[] = {
        {0x00000004u, 12.7, 300.0, 0, {12, 255}},                        // u8, clamp high
        {0x00000004u, nan, -1.0, 0, {0, 0}},                             // NaN writes 0
        {0x00000206u, 1.5, -100.0, 0, {6, 0x80}},                        // s8, x4, clamp low
        {0x00000005u, 70000.0, 2.0, 0, {0xFF, 0xFF, 0x00, 0x02}},        // u16
        {0x00003F07u, -3.0, 9.0, 1, {0xFF, 0xFF, 0xEE, 0xEE}},           // s16, scale -1: x0.5, w = 1
        {0x00000000u, 1.5, -2.0, 0, {0x3F, 0xC0, 0, 0, 0xC0, 0, 0, 0}},  // float
    };
    for (const auto& k : cases) {
        std::memset(g_mem + 0x6000, 0xEE, 8);
        Ctx c;
        c.gqr[1] = k.gqr;
        c.f[5] = k.ps0;
        c.ps1[5] = k.ps1;
        c.psqStore(5, 0x80006000, k.w, 1);
        EXPECT_EQ(std::vector<u8>(g_mem + 0x6000, g_mem + 0x6000 + k.expect.size()), k.expect) << std::hex << k.gqr;
    }
}

namespace {
int g_serviced = 0;
void countService(Ctx&) { ++g_serviced; }
}  // namespace

TEST(CtxOps, PollServicesOnlyWithInterruptsEnabled) {
    SchedHooks hooks;
    hooks.serviceIrq = countService;
    setSchedHooks(hooks);
    Ctx c;
    g_serviced = 0;
    c.poll();
    EXPECT_EQ(g_serviced, 0);
    __atomic_store_n(g_irqPending, true, __ATOMIC_RELAXED);
    c.poll();
    EXPECT_EQ(g_serviced, 1);
    c.msr = 0;
    c.poll();
    EXPECT_EQ(g_serviced, 1);
    __atomic_store_n(g_irqPending, false, __ATOMIC_RELAXED);
    setSchedHooks(SchedHooks{});
}
