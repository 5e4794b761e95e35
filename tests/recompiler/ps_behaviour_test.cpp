// Translated paired-single code run on a Ctx, against results worked out by
// hand from the processor's definition (qemu has no paired singles).
#include <optional>

#include "tests/recompiler/fp_harness.h"

namespace {

using fptest::bitsOf;
using fptest::dblOf;
using fptest::State;
using fptest::u32;
using fptest::u64;
using fptest::u8;

double pow2(int e) { return std::ldexp(1.0, e); }
const double kNaN = dblOf(0x7FF8000000000000ull);

// One sequence, its input state and what it must leave.
struct Hand {
    std::string source;
    State in;
    int reg = 1;                               // register whose two slots are checked
    std::optional<std::pair<u64, u64>> slots;  // expected bits of slot 0 and slot 1
    std::optional<std::vector<u8>> mem;        // expected scratch bytes
    std::optional<u32> cr;
    std::optional<u32> fpscrFpcc;  // FPSCR & 0xF000
    std::optional<u64> r3off;
};

Hand base(const std::string& src, const State& in) {
    Hand h;
    h.source = src;
    h.in = in;
    return h;
}

void setPair(State& s, int r, double v0, double v1) {
    s.f[r] = bitsOf(v0);
    s.ps1[r] = bitsOf(v1);
}

// f2 = A, f3 = C, f4 = B; f1 starts as garbage.
State abc(std::pair<double, double> a, std::pair<double, double> c = {0, 0}, std::pair<double, double> b = {0, 0}) {
    State s;
    s.f[1] = s.ps1[1] = 0x123456789ABCDEF0ull;
    setPair(s, 2, a.first, a.second);
    setPair(s, 3, c.first, c.second);
    setPair(s, 4, b.first, b.second);
    return s;
}

Hand slots(const std::string& src, State in, double v0, double v1, int reg = 1) {
    Hand h = base(src, in);
    h.reg = reg;
    h.slots = std::make_pair(bitsOf(v0), bitsOf(v1));
    return h;
}

Hand slotBits(const std::string& src, State in, u64 b0, u64 b1) {
    Hand h = base(src, in);
    h.slots = std::make_pair(b0, b1);
    return h;
}

State withMem(std::vector<u8> bytes, std::vector<std::pair<int, u32>> gqrs = {}) {
    State s = abc({0, 0});
    for (int i = 0; i < 16; i++) s.mem[i] = 0xAA;
    for (size_t i = 0; i < bytes.size(); i++) s.mem[i] = bytes[i];
    for (auto [i, v] : gqrs) s.gqr[i] = v;
    return s;
}

std::vector<u8> bytesWith(std::vector<u8> head, size_t at = 0) {
    std::vector<u8> v(16, 0xAA);
    for (size_t i = 0; i < head.size(); i++) v[at + i] = head[i];
    return v;
}

class PsBehaviour : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fptest::haveTool("powerpc-linux-gnu-as") || !fptest::haveTool("clang++"))
            GTEST_SKIP() << "no PowerPC assembler or clang++";
    }

    void runTable(const std::vector<Hand>& table) {
        std::vector<fptest::Case> cases;
        for (const Hand& h : table) cases.push_back(fptest::Case{h.source, h.source, {h.in}});
        const auto out = fptest::runTranslated(cases);
        for (size_t i = 0; i < table.size(); i++) {
            const Hand& h = table[i];
            const State& s = out[i][0];
            SCOPED_TRACE(h.source);
            if (h.slots) {
                EXPECT_EQ(s.f[h.reg], h.slots->first)
                    << "slot 0 " << dblOf(s.f[h.reg]) << " expected " << dblOf(h.slots->first);
                EXPECT_EQ(s.ps1[h.reg], h.slots->second)
                    << "slot 1 " << dblOf(s.ps1[h.reg]) << " expected " << dblOf(h.slots->second);
            }
            if (h.mem) {
                EXPECT_EQ(std::vector<u8>(s.mem, s.mem + 16), *h.mem);
            }
            if (h.cr) {
                EXPECT_EQ(u32(s.cr), *h.cr);
            }
            if (h.fpscrFpcc) {
                EXPECT_EQ(u32(s.fpscr) & 0xF000u, *h.fpscrFpcc);
            }
            if (h.r3off) {
                EXPECT_EQ(s.r3off, *h.r3off);
            }
        }
    }
};

TEST_F(PsBehaviour, ArithmeticPerSlot) {
    const double tieLow = 1.0 + pow2(-23);  // odd last bit
    runTable({
        slots("ps_add f1,f2,f4", abc({1.5, 1.0}, {}, {0.25, pow2(-24)}), 1.75, 1.0),
        // 1 + 2^-23 + 2^-24 is a tie between an odd and an even single: even wins.
        slots("ps_add f1,f2,f4", abc({tieLow, -3.0}, {}, {pow2(-24), 0.5}), 1.0 + pow2(-22), -2.5),
        slots("ps_sub f1,f2,f4", abc({5, 1}, {}, {3, 0.5}), 2, 0.5),
        slots("ps_mul f1,f2,f3", abc({3, 1 + pow2(-12)}, {0.5, 1 + pow2(-12)}), 1.5, 1 + pow2(-11)),
        slots("ps_div f1,f2,f4", abc({1, 3}, {}, {4, 0}), 0.25, HUGE_VAL),
        slots("ps_muls0 f1,f2,f3", abc({2, 3}, {5, 7}), 10, 15),
        slots("ps_muls1 f1,f2,f3", abc({2, 3}, {5, 7}), 14, 21),
        slots("ps_sum0 f1,f2,f3,f4", abc({1, 2}, {3, 4}, {5, 6}), 7, 4),
        slots("ps_sum1 f1,f2,f3,f4", abc({1, 2}, {3, 4}, {5, 6}), 3, 7),
        // The copied slot is rounded to single too.
        slots("ps_sum0 f1,f2,f3,f4", abc({1, 2}, {3, 0.1}, {5, 6}), 7, double(0.1f)),
        slots("ps_sum1 f1,f2,f3,f4", abc({1, 2}, {0.1, 4}, {5, 6}), double(0.1f), 7),
        // Target equal to the sources: both slots come from the old values.
        slots("ps_sum0 f2,f2,f2,f2", abc({1, 2}), 3, 2, 2),
        slots("ps_sum1 f2,f2,f2,f2", abc({1, 2}), 1, 3, 2),
        slots("ps_res f1,f4", abc({0, 0}, {}, {4, 3}), 0.25, double(1.0f / 3.0f)),
        slots("ps_rsqrte f1,f4", abc({0, 0}, {}, {4, 16}), 0.5, 0.25),
        // A NaN in frA picks frB; -0 counts as not negative.
        slots("ps_sel f1,f2,f3,f4", abc({kNaN, -0.0}, {10, 20}, {30, 40}), 30, 20),
        slots("ps_sel f1,f2,f3,f4", abc({-1, 1}, {10, 20}, {30, 40}), 30, 20),
        slots("ps_sel f1,f2,f3,f4", abc({0.0, -HUGE_VAL}, {10, 20}, {30, 40}), 10, 40),
    });
}

TEST_F(PsBehaviour, FusedPerSlot) {
    // a * c a hair under half a unit of an odd b: the exact sum stays at b.
    const double a = pow2(-24) * (1 + pow2(-18)), c = 1 - pow2(-18), b = 1 + pow2(-23);
    runTable({
        slots("ps_madd f1,f2,f3,f4", abc({2, 0.5}, {3, 4}, {1, -1}), 7, 1),
        slots("ps_msub f1,f2,f3,f4", abc({2, 0.5}, {3, 4}, {1, -1}), 5, 3),
        slots("ps_nmadd f1,f2,f3,f4", abc({2, 0.5}, {3, 4}, {1, -1}), -7, -1),
        slots("ps_nmsub f1,f2,f3,f4", abc({2, 0.5}, {3, 4}, {1, -1}), -5, -3),
        slots("ps_madds0 f1,f2,f3,f4", abc({2, 3}, {5, 7}, {1, -1}), 11, 14),
        slots("ps_madds1 f1,f2,f3,f4", abc({2, 3}, {5, 7}, {1, -1}), 15, 20),
        slots("ps_madd f1,f2,f3,f4", abc({a, -a}, {c, c}, {b, -b}), b, -b),
        slots("ps_msub f1,f2,f3,f4", abc({a, -a}, {c, c}, {-b, b}), b, -b),
        slots("ps_nmadd f1,f2,f3,f4", abc({a, -a}, {c, c}, {b, -b}), -b, b),
        slots("ps_madds0 f1,f2,f3,f4", abc({a, -a}, {c, 5}, {b, -b}), b, -b),
        slots("ps_madds1 f1,f2,f3,f4", abc({a, -a}, {5, c}, {b, -b}), b, -b),
        // Exact cancellation gives +0 in round-to-nearest.
        slotBits("ps_madd f1,f2,f3,f4", abc({3, 0.5}, {7, 4}, {-21, -2}), 0, 0),
    });
}

TEST_F(PsBehaviour, MovesKeepDoubles) {
    runTable({
        slotBits("ps_neg f1,f4", abc({0, 0}, {}, {0.1, -2}), 0xBFB999999999999Aull, bitsOf(2.0)),
        slotBits("ps_abs f1,f4", abc({0, 0}, {}, {-0.1, dblOf(0xFFF8000000000001ull)}), 0x3FB999999999999Aull,
                 0x7FF8000000000001ull),
        slotBits("ps_nabs f1,f4", abc({0, 0}, {}, {0.1, dblOf(0x7FF8000000000001ull)}), 0xBFB999999999999Aull,
                 0xFFF8000000000001ull),
        slotBits("ps_mr f1,f4", abc({0, 0}, {}, {0.1, 1e300}), 0x3FB999999999999Aull, bitsOf(1e300)),
        slots("ps_merge00 f1,f2,f4", abc({1, 2}, {}, {3, 4}), 1, 3),
        slots("ps_merge01 f1,f2,f4", abc({1, 2}, {}, {3, 4}), 1, 4),
        slots("ps_merge10 f1,f2,f4", abc({1, 2}, {}, {3, 4}), 2, 3),
        slots("ps_merge11 f1,f2,f4", abc({1, 2}, {}, {3, 4}), 2, 4),
        slots("ps_merge10 f2,f2,f2", abc({1, 2}), 2, 1, 2),
        slots("ps_merge01 f2,f2,f2", abc({1, 2}), 1, 2, 2),
    });
}

// A register whose single was loaded (and so has a float copy) then written
// by a paired-single instruction: the single arithmetic after it reads the
// new slot 0, not the loaded value.
TEST_F(PsBehaviour, SingleArithmeticAfterAPairedWrite) {
    State in = withMem({0x3F, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00});  // 1.0f, 2.0f
    setPair(in, 2, 1.5, 3.0);
    runTable({
        slots("lfs f1,0(r3)\nps_merge10 f1,f2,f1\nfadds f1,f1,f1", in, 6.0, 6.0),
        slots("lfs f1,0(r3)\nps_add f1,f2,f2\nfmuls f3,f1,f1", in, 9.0, 9.0, 3),
        slots("lfs f1,0(r3)\nfmadds f3,f1,f1,f1\npsq_l f1,4(r3),1,0\nfmadds f3,f1,f3,f1", in, 6.0, 6.0, 3),
    });
}

// Arithmetic on known singles runs in float; a register a single on one way
// into a label only (a loop's entry, a branch) is taken as the double it may
// be. 0(r3) holds the double 2^-24 + 2^-60, wider than a single: its sum with
// 1 rounds up to 1 + 2^-23 once, but to 1 (a tie) through the single 2^-24.
TEST_F(PsBehaviour, SinglesAcrossLabels) {
    const State in = withMem({0x3E, 0x70, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x3F, 0x80, 0, 0, 0x3F, 0x80, 0, 0});
    const double up = 1.0 + pow2(-23);
    const std::string wide = "lfd f2,0(r3)\npsq_l f3,8(r3),0,0\n";
    runTable({
        slots(wide + "ps_add f1,f2,f3", in, up, 1.0),
        // The single load is on the way not taken (r4 is 8).
        slots(wide + "cmpwi r4,8\nbeq 1f\npsq_l f2,8(r3),0,0\n1: ps_add f1,f2,f3", in, up, 1.0),
        // The back edge brings a single, the entry the double; one round.
        slots(wide + "li r5,1\nmtctr r5\n1: ps_add f1,f2,f3\npsq_l f2,8(r3),0,0\nbdnz 1b", in, up, 1.0),
        slots(wide + "li r5,2\nmtctr r5\n1: ps_add f1,f2,f3\npsq_l f2,8(r3),0,0\nbdnz 1b", in, 2.0, 2.0),
        // Singles on every way in: a loop-invariant factor.
        slots("psq_l f2,8(r3),0,0\npsq_l f1,8(r3),0,0\nli r5,3\nmtctr r5\n1: ps_madd f1,f2,f1,f2\nbdnz 1b", in, 4.0,
              4.0),
        slots("psq_l f2,8(r3),0,0\nli r5,2\nmtctr r5\n1: ps_muls0 f1,f2,f2\nps_merge00 f2,f1,f1\nbdnz 1b\nps_add "
              "f1,f1,f2",
              in, 2.0, 2.0),
    });
    // A store of a single arithmetic made takes the float's bits; a loaded
    // signalling NaN is stored as it came.
    Hand loaded = base("psq_l f1,0(r3),0,0\nstfs f1,8(r3)", withMem({0x7F, 0xA0, 0x00, 0x01}));
    loaded.mem = bytesWith({0x7F, 0xA0, 0x00, 0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0x7F, 0xA0, 0x00, 0x01});
    Hand quieted = base("psq_l f1,0(r3),0,0\nps_add f1,f1,f1\nstfs f1,8(r3)", withMem({0x7F, 0xA0, 0x00, 0x01}));
    quieted.mem = bytesWith({0x7F, 0xA0, 0x00, 0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0x7F, 0xE0, 0x00, 0x01});
    Hand product = base("psq_l f1,0(r3),0,0\nps_mul f1,f1,f1\nstfs f1,8(r3)", withMem({0x3F, 0x80, 0x08, 0x00}));
    // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24: a tie, to even.
    product.mem = bytesWith({0x3F, 0x80, 0x08, 0x00, 0xAA, 0xAA, 0xAA, 0xAA, 0x3F, 0x80, 0x10, 0x00});
    Hand fused = base("psq_l f1,0(r3),1,0\nlfs f2,4(r3)\nps_madd f1,f1,f1,f2\nstfs f1,8(r3)",
                      withMem({0x3F, 0x80, 0x08, 0x00, 0xBF, 0x80, 0x00, 0x00}));
    // (1 + 2^-12)^2 - 1 = 2^-11 + 2^-24 exactly, fused (2^-11 unfused).
    fused.mem = bytesWith({0x3F, 0x80, 0x08, 0x00, 0xBF, 0x80, 0x00, 0x00, 0x3A, 0x00, 0x04, 0x00});
    runTable({loaded, quieted, product, fused});
}

TEST_F(PsBehaviour, ComparesSetFieldAndCondition) {
    auto cmp = [](const std::string& src, State in, u32 cr, u32 fpcc) {
        Hand h = base(src, in);
        h.cr = cr;
        h.fpscrFpcc = fpcc;
        return h;
    };
    runTable({
        cmp("ps_cmpu0 cr2,f2,f4", abc({1, 9}, {}, {2, 0}), 0x00800000u, 0x8000u),
        cmp("ps_cmpu1 cr3,f2,f4", abc({1, kNaN}, {}, {2, 0}), 0x00010000u, 0x1000u),
        cmp("ps_cmpo0 cr0,f2,f4", abc({-0.0, 9}, {}, {0.0, 0}), 0x20000000u, 0x2000u),
        cmp("ps_cmpo1 cr7,f2,f4", abc({1, 5}, {}, {2, 2}), 0x00000004u, 0x4000u),
    });
}

TEST_F(PsBehaviour, CacheZeroUsesRaOrZero) {
    auto zeroed = [](const std::string& src) {
        Hand h = base(src, withMem({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
        h.mem = std::vector<u8>(16, 0);
        return h;
    };
    // r3 is the 32-byte aligned scratch area and r4 = 8.
    runTable({
        zeroed("dcbz_l r3,r4"),
        zeroed("li r0,0x100\ndcbz_l r0,r3"),
    });
}

TEST_F(PsBehaviour, QuantizedLoads) {
    auto load = [](const std::string& src, State in, double v0, double v1, u64 r3off = 0) {
        Hand h = slots(src, in, v0, v1);
        h.r3off = r3off;
        return h;
    };
    const std::vector<u8> floats = {0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0x40, 0x40, 0, 0, 0x40, 0x80, 0, 0};
    runTable({
        load("psq_l f1,0(r3),0,1", withMem(floats), 1, -2),
        load("psq_l f1,0(r3),1,1", withMem(floats), 1, 1),
        // The scale of a float type is ignored.
        load("psq_l f1,0(r3),0,5", withMem(floats, {{5, 5u << 24}}), 1, -2),
        load("psq_l f1,0(r3),0,2", withMem({0x10, 0xFF}, {{2, 4u << 16}}), 16, 255),
        load("psq_l f1,0(r3),0,2", withMem({0x10, 0xFF}, {{2, 4u << 24 | 4u << 16}}), 1, 15.9375),
        load("psq_l f1,0(r3),0,3", withMem({0x12, 0x34, 0xFF, 0xFE}, {{3, 8u << 24 | 5u << 16}}), 4660.0 / 256,
             65534.0 / 256),
        // Scale field 0x3E is -2: multiply by 4.
        load("psq_l f1,0(r3),0,4", withMem({0x80, 0x7F}, {{4, 0x3Eu << 24 | 6u << 16}}), -512, 508),
        load("psq_l f1,0(r3),0,7", withMem({0xFF, 0xFF, 0x80, 0x00}, {{7, 1u << 24 | 7u << 16}}), -0.5, -16384),
        load("psq_l f1,0(r3),1,7", withMem({0xFF, 0xFE, 0x80, 0x00}, {{7, 7u << 16}}), -2, 1),
        // Store fields of the GQR play no part in a load.
        load("psq_l f1,0(r3),0,6", withMem(floats, {{6, 0x3Fu << 8 | 7u}}), 1, -2),
        load("psq_lx f1,r3,r4,0,2", withMem(floats), 3, 4),
        load("psq_lux f1,r3,r4,0,2", withMem(floats), 3, 4, 8),
        load("psq_lu f1,4(r3),1,3", withMem({0xAA, 0xAA, 0xAA, 0xAA, 0x00, 0x07}, {{3, 7u << 16}}), 7, 1, 4),
    });
    // The float type widens by bits: a signalling NaN stays signalling, a
    // denormal keeps its exact value.
    runTable({
        slotBits("psq_l f1,0(r3),0,1", withMem({0x7F, 0xA0, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01}),
                 0x7FF0000000000000ull | (0x200001ull << 29), bitsOf(pow2(-149))),
        slotBits("psq_l f1,0(r3),0,1", withMem({0xFF, 0x80, 0x00, 0x01, 0x80, 0x40, 0x00, 0x00}), 0xFFF0000020000000ull,
                 bitsOf(-pow2(-127))),
    });
}

TEST_F(PsBehaviour, QuantizedStores) {
    auto store = [](const std::string& src, std::pair<double, double> v, u32 gqr, size_t at, std::vector<u8> bytes,
                    u64 r3off = 0) {
        Hand h = base(src, withMem({}, {{1, gqr}}));
        setPair(h.in, 2, v.first, v.second);
        h.mem = bytesWith(bytes, at);
        h.r3off = r3off;
        return h;
    };
    runTable({
        store("psq_st f2,0(r3),0,1", {1.0, -2.0}, 0, 0, {0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0}),
        store("psq_st f2,0(r3),1,1", {1.0, -2.0}, 0, 0, {0x3F, 0x80, 0, 0}),
        // Integer types truncate and saturate; NaN stores 0.
        store("psq_st f2,0(r3),0,1", {3.7, 300}, 4, 0, {0x03, 0xFF}),
        store("psq_st f2,0(r3),0,1", {-5, kNaN}, 4, 0, {0x00, 0x00}),
        store("psq_st f2,0(r3),0,1", {1.5, 8191.9}, 3u << 8 | 5u, 0, {0x00, 0x0C, 0xFF, 0xFF}),
        store("psq_st f2,0(r3),0,1", {-200, 100.9}, 6, 0, {0x80, 0x64}),
        store("psq_st f2,0(r3),0,1", {kNaN, -HUGE_VAL}, 6, 0, {0x00, 0x80}),
        // Scale field 0x3F is -1: stores multiply by 1/2.
        store("psq_st f2,0(r3),0,1", {-3, 70000}, 0x3Fu << 8 | 7u, 0, {0xFF, 0xFF, 0x7F, 0xFF}),
        store("psq_st f2,0(r3),1,1", {-3, 70000}, 0x3Fu << 8 | 7u, 0, {0xFF, 0xFF}),
        // Load fields of the GQR play no part in a store.
        store("psq_st f2,0(r3),0,1", {1, 2}, 0x3Fu << 24 | 7u << 16 | 4u, 0, {0x01, 0x02}),
        store("psq_stx f2,r3,r4,1,1", {1.0, -2.0}, 0, 8, {0x3F, 0x80, 0, 0}),
        store("psq_stux f2,r3,r4,0,1", {1, 2}, 4, 8, {0x01, 0x02}, 8),
        store("psq_stu f2,2(r3),0,1", {1, 2}, 4, 2, {0x01, 0x02}, 2),
        // The float type truncates as stfs does.
        store("psq_st f2,0(r3),0,1", {0.1, 1e300}, 0, 0, {0x3D, 0xCC, 0xCC, 0xCC, 0x71, 0xBF, 0x21, 0xE4}),
        store("psq_st f2,0(r3),0,1", {-1e-40, pow2(-151)}, 0, 0, {0x80, 0x01, 0x16, 0xC2, 0, 0, 0, 0}),
    });
    // A signalling NaN loaded as a float and stored back is the same word.
    Hand trip =
        base("psq_l f1,0(r3),0,1\npsq_st f1,8(r3),0,1", withMem({0x7F, 0x80, 0x00, 0x01, 0xFF, 0xBF, 0xFF, 0xFF}));
    trip.mem =
        bytesWith({0x7F, 0x80, 0x00, 0x01, 0xFF, 0xBF, 0xFF, 0xFF, 0x7F, 0x80, 0x00, 0x01, 0xFF, 0xBF, 0xFF, 0xFF});
    runTable({trip});
}

}  // namespace
