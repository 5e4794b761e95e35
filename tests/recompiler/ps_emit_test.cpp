// Text emitted for opcode-4 words (paired singles, assembled with -m750cl).
#include "tests/recompiler/fp_harness.h"

namespace {

using fptest::linesOf;
using fptest::translate;
using fptest::u32;

// Builds the expected line for an instruction that rounds. Each slot's expression passes through
// float and back to double, and both results land in v0 and v1 before the registers of d are
// assigned, so a target that is also a source is still read with its old value.
std::string pair(const std::string& e0, const std::string& e1, u32 d) {
    char buf[512];
    // snprintf cuts the text at 511 characters. A longer expectation would lose its tail and no
    // longer match the emitted line, so buf must grow with the expressions.
    std::snprintf(buf, sizeof buf,
                  "    { const double v0 = double(float(%s)), v1 = double(float(%s)); f%u = v0; "
                  "ps%u = v1; }",
                  e0.c_str(), e1.c_str(), d, d);
    return buf;
}

// Same shape as pair() but with no float casts: a slot holding a double wider than a single must
// come through a move with its bits kept.
std::string move(const std::string& e0, const std::string& e1, u32 d) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "    { const double v0 = %s, v1 = %s; f%u = v0; ps%u = v1; }", e0.c_str(),
                  e1.c_str(), d, d);
    return buf;
}

class PsEmit : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running, so each test of this fixture needs the
    // assembler, even one that builds its words by hand.
    void SetUp() override {
        if (!fptest::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "no PowerPC assembler";
    }
};

// The emitted lines are compared as a whole list, so an extra or missing line fails as surely as a
// changed one.
struct Golden {
    const char* source;
    std::vector<std::string> lines;
};

TEST_F(PsEmit, ArithmeticRoundsEachSlot) {
    // The first row is spelled out in full, which ties the text that pair() builds to a literal. A
    // record form such as ps_mul. adds a second line that copies the top four bits of FPSCR to
    // cr1.
    const std::vector<Golden> table = {
        {"ps_add f1,f2,f3",
         {"    { const double v0 = double(float(addOdd(f2, f3))), v1 = double(float(addOdd(ps2, "
          "ps3))); f1 = v0; ps1 = v1; }"}},
        {"ps_sub f1,f2,f3", {pair("subOdd(f2, f3)", "subOdd(ps2, ps3)", 1)}},
        {"ps_mul f1,f2,f3", {pair("mulOdd(f2, f3)", "mulOdd(ps2, ps3)", 1)}},
        {"ps_mul. f1,f2,f3", {pair("mulOdd(f2, f3)", "mulOdd(ps2, ps3)", 1), "    cr1 = c.fpscr >> 28;"}},
        {"ps_div f7,f8,f9", {pair("divOdd(f8, f9)", "divOdd(ps8, ps9)", 7)}},
        {"ps_muls0 f1,f2,f3", {pair("mulOdd(f2, f3)", "mulOdd(ps2, f3)", 1)}},
        {"ps_muls1 f1,f2,f3", {pair("mulOdd(f2, ps3)", "mulOdd(ps2, ps3)", 1)}},
        // ps_sum0/1 frD,frA,frC,frB
        {"ps_sum0 f1,f2,f4,f3", {pair("addOdd(f2, ps3)", "ps4", 1)}},
        {"ps_sum1 f1,f2,f4,f3", {pair("f4", "addOdd(f2, ps3)", 1)}},
        {"ps_res f1,f2", {pair("1.0 / f2", "1.0 / ps2", 1)}},
        {"ps_rsqrte f1,f2", {pair("1.0 / sqrt_(f2)", "1.0 / sqrt_(ps2)", 1)}},
        {"ps_sel f1,f2,f3,f4", {pair("(f2 >= 0.0) ? f3 : f4", "(ps2 >= 0.0) ? ps3 : ps4", 1)}},
    };
    for (const Golden& g : table) EXPECT_EQ(linesOf(g.source), g.lines) << g.source;
}

// The fused forms round each slot once from its exact value.
TEST_F(PsEmit, FusedFormsPickTheirOperands) {
    // The parts are substrings looked for in the one emitted line. They pin the operands and the
    // final rounding and leave the text between them free.
    struct Form {
        const char* source;
        std::vector<const char*> parts;
    };
    // Subtracting forms negate B inside fusedSingle, and negated forms flip the sign of the
    // finished result. With a = 2, c = 3, b = 1, ps_nmsub takes 6 - 1 = 5 and then gives -5. The
    // madds forms use one slot of C, f3 or ps3, for both products.
    const std::vector<Form> table = {
        {"ps_madd f1,f2,f3,f4",
         {"fusedSingle(f2, f3, f4)", "fusedSingle(ps2, ps3, ps4)",
          "v0 = double(float(m0)), v1 = double(float(m1)); f1 = v0; ps1 = v1; }"}},
        {"ps_msub f1,f2,f3,f4",
         {"fusedSingle(f2, f3, -f4)", "fusedSingle(ps2, ps3, -ps4)",
          "v0 = double(float(m0)), v1 = double(float(m1));"}},
        {"ps_nmadd f1,f2,f3,f4",
         {"fusedSingle(f2, f3, f4)", "fusedSingle(ps2, ps3, ps4)",
          "v0 = double(float(-m0)), v1 = double(float(-m1));"}},
        {"ps_nmsub f1,f2,f3,f4",
         {"fusedSingle(f2, f3, -f4)", "fusedSingle(ps2, ps3, -ps4)",
          "v0 = double(float(-m0)), v1 = double(float(-m1));"}},
        {"ps_madds0 f1,f2,f3,f4", {"fusedSingle(f2, f3, f4)", "fusedSingle(ps2, f3, ps4)"}},
        {"ps_madds1 f1,f2,f3,f4", {"fusedSingle(f2, ps3, f4)", "fusedSingle(ps2, ps3, ps4)"}},
    };
    for (const Form& f : table) {
        const auto lines = linesOf(f.source);
        // An ASSERT, not an EXPECT, because the loop below reads lines[0], which must exist.
        ASSERT_EQ(lines.size(), 1u) << f.source;
        for (const char* p : f.parts) EXPECT_NE(lines[0].find(p), std::string::npos) << f.source << ": " << p;
    }
    // The record form keeps the arithmetic on one line and puts the cr1 update on a line after it,
    // so cr1 is set from the state the arithmetic left.
    const auto rec = linesOf("ps_madd. f1,f2,f3,f4");
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[1], "    cr1 = c.fpscr >> 28;");
}

TEST_F(PsEmit, MovesAndMergesCopyWithoutRounding) {
    // The last row swaps the slots of one register. From (1, 2) it must leave (2, 1); assigning f1
    // before reading it for v1 would leave (2, 2).
    const std::vector<Golden> table = {
        {"ps_neg f1,f2", {move("-f2", "-ps2", 1)}},
        {"ps_mr f1,f2", {move("f2", "ps2", 1)}},
        {"ps_mr. f1,f2", {move("f2", "ps2", 1)}},
        {"ps_nabs f1,f2", {move("-fabs_(f2)", "-fabs_(ps2)", 1)}},
        {"ps_abs f1,f2", {move("fabs_(f2)", "fabs_(ps2)", 1)}},
        {"ps_merge00 f1,f2,f3", {move("f2", "f3", 1)}},
        {"ps_merge01 f1,f2,f3", {move("f2", "ps3", 1)}},
        {"ps_merge10 f1,f2,f3", {move("ps2", "f3", 1)}},
        {"ps_merge11 f1,f2,f3", {move("ps2", "ps3", 1)}},
        {"ps_merge10 f1,f1,f1", {"    { const double v0 = ps1, v1 = f1; f1 = v0; ps1 = v1; }"}},
    };
    for (const Golden& g : table) EXPECT_EQ(linesOf(g.source), g.lines) << g.source;
}

TEST_F(PsEmit, ComparesAndCacheZero) {
    // The digit in the mnemonic picks the slot, f for 0 and ps for 1. The ordered and unordered
    // forms emit the same text, and the one result v goes to both the named CR field and fpcc.
    const std::vector<Golden> table = {
        {"ps_cmpu0 cr2,f1,f2", {"    { const u32 v = fcmpField(f1, f2); cr2 = v; fpcc = v; }"}},
        {"ps_cmpo0 cr7,f1,f2", {"    { const u32 v = fcmpField(f1, f2); cr7 = v; fpcc = v; }"}},
        {"ps_cmpu1 cr0,f3,f4", {"    { const u32 v = fcmpField(ps3, ps4); cr0 = v; fpcc = v; }"}},
        {"ps_cmpo1 cr1,f3,f4", {"    { const u32 v = fcmpField(ps3, ps4); cr1 = v; fpcc = v; }"}},
        {"dcbz_l r3,r4", {"    c.dcbz(r3 + r4);"}},
        {"dcbz_l r3,r0", {"    c.dcbz(r3 + r0);"}},
        // rA = 0 reads as zero, as in every indexed form.
        {"dcbz_l r0,r4", {"    c.dcbz(0u + r4);"}},
    };
    for (const Golden& g : table) EXPECT_EQ(linesOf(g.source), g.lines) << g.source;
}

TEST_F(PsEmit, IndexedQuantizedForms) {
    // The address is computed once into e, and the update forms write e to rA only after the load
    // or store. The last two operands become the single-slot flag and the GQR index: "1,2" gives
    // the argument 1 and c.gqr[2].
    const std::vector<Golden> table = {
        {"psq_lx f1,r3,r4,1,2",
         {"    { const u32 e = (r3 + r4); const PsPair v = psqLoadPair(mem, e, 1, c.gqr[2]); f1 = v.ps0; ps1 = v.ps1; "
          "}"}},
        {"psq_lx f1,r0,r4,0,7",
         {"    { const u32 e = (0u + r4); const PsPair v = psqLoadPair(mem, e, 0, c.gqr[7]); f1 = v.ps0; ps1 = v.ps1; "
          "}"}},
        {"psq_stx f31,r5,r6,1,0", {"    { const u32 e = (r5 + r6); psqStorePair(mem, e, f31, ps31, 1, c.gqr[0]); }"}},
        {"psq_stx f2,r5,r6,0,5", {"    { const u32 e = (r5 + r6); psqStorePair(mem, e, f2, ps2, 0, c.gqr[5]); }"}},
        // The update forms use rA even when it is r0, and write it back.
        {"psq_lux f1,r0,r4,0,3",
         {"    { const u32 e = (r0 + r4); const PsPair v = psqLoadPair(mem, e, 0, c.gqr[3]); f1 = v.ps0; ps1 = v.ps1; "
          "r0 = "
          "e; }"}},
        {"psq_stux f1,r3,r4,1,6",
         {"    { const u32 e = (r3 + r4); psqStorePair(mem, e, f1, ps1, 1, c.gqr[6]); r3 = e; }"}},
    };
    for (const Golden& g : table) EXPECT_EQ(linesOf(g.source), g.lines) << g.source;
}

TEST_F(PsEmit, UnknownSubOpcodes) {
    // Opcode 4 with fields that match no group.
    for (u32 xo10 : {1u, 3u, 100u, 1000u}) {
        // Opcode 4 sits in the top six bits, then registers 1, 2 and 3, then the ten-bit
        // sub-opcode just above a clear lowest bit. For sub-opcode 1 the word is 0x10221802.
        const u32 w = 4u << 26 | 1u << 21 | 2u << 16 | 3u << 11 | xo10 << 1;
        std::map<std::string, u32> unsupported;
        const auto lines = translate({w}, &unsupported);
        char reason[32], line[128];
        // The reason names the sub-opcode in full and by its low five bits: 100 gives "ps xo100/4"
        // and 1000 gives "ps xo1000/8".
        std::snprintf(reason, sizeof reason, "ps xo%u/%u", xo10, xo10 & 31);
        std::snprintf(line, sizeof line, "    spill(); c.unimplemented(0x80003100u, 0x%08Xu); // %s", w, reason);
        EXPECT_EQ(lines, std::vector<std::string>{line});
        // The map is new for each word, so the count must be exactly 1 and no other reason may
        // appear.
        EXPECT_EQ(unsupported, (std::map<std::string, u32>{{reason, 1}}));
    }
}

}  // namespace
