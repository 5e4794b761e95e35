// Text emitted for opcode-59 and opcode-63 words (assembled by binutils).
#include <algorithm>

#include "tests/recompiler/fp_harness.h"

namespace {

using fptest::assembleOne;
using fptest::linesOf;
using fptest::translate;

struct Golden {
    const char* source;
    std::vector<std::string> lines;  // without the four-space indent
};

std::vector<std::string> indented(const std::vector<std::string>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back("    " + s);
    return out;
}

class FpEmit : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fptest::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "no PowerPC assembler";
    }
    void expectTable(const std::vector<Golden>& table) {
        for (const Golden& g : table) EXPECT_EQ(linesOf(g.source), indented(g.lines)) << g.source;
    }
};

TEST_F(FpEmit, ArithmeticSingleAndDouble) {
    expectTable({
        // Operands the code only reads, outside the argument registers: the double road.
        {"fadds f1,f10,f11", {"{ const double v = float(addOdd(f10, f11)); f1 = v; ps1 = v; }"}},
        {"fadd f31,f0,f17", {"f31 = f0 + f17;"}},
        {"fsubs f4,f9,f12", {"{ const double v = float(subOdd(f9, f12)); f4 = v; ps4 = v; }"}},
        {"fsub f4,f5,f6", {"f4 = f5 - f6;"}},
        // fmul takes frC, not frB.
        {"fmuls f1,f10,f11", {"{ const double v = float(mulOdd(f10, f11)); f1 = v; ps1 = v; }"}},
        // Float arguments take float copies at the entry where they hold singles.
        {"fmuls f1,f2,f3",
         {"[[maybe_unused]] float f2s = float(f2), f3s = float(f3); [[maybe_unused]] bool f2v = isSingle(f2), f2p = "
          "false, f3v = isSingle(f3), f3p = false;",
          "{ const float v = __builtin_expect(f2v && f3v, 1) ? f2s * f3s : float(mulOdd(f2, f3)); f1 = v; ps1 = v; }"}},
        {"fmul f1,f2,f9", {"f1 = f2 * f9;"}},
        {"fdivs f1,f10,f11", {"{ const double v = float(divOdd(f10, f11)); f1 = v; ps1 = v; }"}},
        {"fdiv f1,f2,f3", {"f1 = f2 / f3;"}},
        {"fmadd. f1,f2,f3,f4", {"f1 = fma_(f2, f3, f4);", "cr1 = c.fpscr >> 28;"}},
        {"fmsub f1,f2,f3,f4", {"f1 = fma_(f2, f3, -f4);"}},
        {"fnmadd f1,f2,f3,f4", {"f1 = -fma_(f2, f3, f4);"}},
        {"fnmsub f1,f2,f3,f4", {"f1 = -fma_(f2, f3, -f4);"}},
        {"fres f1,f2", {"{ const double v = float(1.0 / f2); f1 = v; ps1 = v; }"}},
        {"frsqrte f1,f2", {"f1 = 1.0 / sqrt_(f2);"}},
        {"fsqrt f1,f2", {"f1 = sqrt_(f2);"}},
        {"fsqrts f1,f2", {"{ const double v = float(sqrt_(f2)); f1 = v; ps1 = v; }"}},
        {"fsel f1,f2,f3,f4", {"f1 = (f2 >= 0.0) ? f3 : f4;"}},
        {"fsel. f1,f2,f3,f4", {"f1 = (f2 >= 0.0) ? f3 : f4;", "cr1 = c.fpscr >> 28;"}},
    });
}

TEST_F(FpEmit, CompareMoveConvert) {
    expectTable({
        {"fcmpu cr7,f1,f2", {"{ const u32 v = fcmpField(f1, f2); cr7 = v; fpcc = v; }"}},
        {"fcmpo cr1,f3,f4", {"{ const u32 v = fcmpField(f3, f4); cr1 = v; fpcc = v; }"}},
        {"fcmpu cr0,f0,f31", {"{ const u32 v = fcmpField(f0, f31); cr0 = v; fpcc = v; }"}},
        {"fmr f1,f2", {"f1 = f2;"}},
        {"fmr. f1,f2", {"f1 = f2;", "cr1 = c.fpscr >> 28;"}},
        {"fneg f1,f2", {"f1 = -f2;"}},
        {"fabs f1,f2", {"f1 = fabs_(f2);"}},
        {"fnabs. f1,f2", {"f1 = -fabs_(f2);", "cr1 = c.fpscr >> 28;"}},
        {"frsp f1,f2", {"{ const double v = float(f2); f1 = v; ps1 = v; }"}},
        {"frsp. f1,f2", {"{ const double v = float(f2); f1 = v; ps1 = v; }"}},
        {"fctiw f1,f2", {"f1 = Ctx::fctiw(f2, 0);"}},
        {"fctiwz. f1,f2", {"f1 = Ctx::fctiw(f2, 1);"}},
        // FPCC is kept in its own local: a read of the word takes it in.
        {"mffs f3", {"f3 = dbl(u64((c.fpscr & 0xFFFF0FFFu) | (fpcc << 12)));"}},
        {"mffs. f3", {"f3 = dbl(u64((c.fpscr & 0xFFFF0FFFu) | (fpcc << 12)));"}},
    });
}

TEST_F(FpEmit, FpscrAccess) {
    expectTable({
        // The full mask replaces the word; a partial one writes its fields only.
        {"mtfsf 0xff,f3",
         {"{ c.fpscr = (c.fpscr & 0xFFFF0FFFu) | (fpcc << 12); c.fpscr = u32(bits64(f3)); fpcc = (c.fpscr >> 12) & "
          "0xFu; }"}},
        {"mtfsf 0x01,f3", {"c.fpscr = (c.fpscr & 0xFFFFFFF0u) | (u32(bits64(f3)) & 0x0000000Fu);"}},
        {"mtfsf 0x81,f3", {"c.fpscr = (c.fpscr & 0x0FFFFFF0u) | (u32(bits64(f3)) & 0xF000000Fu);"}},
        {"mtfsf 0,f3", {"// fpscr bit op"}},
        {"mtfsb1 30", {"c.fpscr |= 0x00000002u;"}},
        {"mtfsb0 31", {"c.fpscr &= 0xFFFFFFFEu;"}},
        // An exception bit raised by mtfsb1 also raises FX, and VX for a VX cause.
        {"mtfsb1 3", {"if (!(c.fpscr & 0x10000000u)) c.fpscr |= 0x90000000u;"}},
        {"mtfsb1 12", {"if (!(c.fpscr & 0x00080000u)) c.fpscr |= 0xA0080000u;"}},
        {"mtfsb0 7", {"{ c.fpscr &= 0xFEFFFFFFu; if (!(c.fpscr & 0x01F80700u)) c.fpscr &= 0xDFFFFFFFu; }"}},
        // FEX and VX are summaries and cannot be set or cleared directly.
        {"mtfsb1 1", {"// fpscr bit op"}},
        {"mtfsb0 2", {"// fpscr bit op"}},
        {"mtfsfi 7,3", {"c.fpscr = (c.fpscr & 0xFFFFFFF0u) | 0x00000003u;"}},
        {"mtfsfi 0,15", {"c.fpscr = (c.fpscr & 0x6FFFFFFFu) | 0x90000000u;"}},
        // A move that reads or writes FPCC takes the local in and out.
        {"mtfsb1 17",
         {"{ c.fpscr = (c.fpscr & 0xFFFF0FFFu) | (fpcc << 12); c.fpscr |= 0x00004000u; fpcc = (c.fpscr >> "
          "12) & 0xFu; }"}},
        {"mtfsfi 4,5",
         {"{ c.fpscr = (c.fpscr & 0xFFFF0FFFu) | (fpcc << 12); c.fpscr = (c.fpscr & 0xFFFF0FFFu) | "
          "0x00005000u; fpcc = (c.fpscr >> 12) & 0xFu; }"}},
        {"mcrfs cr2,cr4", {"cr2 = fpcc;"}},
        {"mcrfs cr0,cr0", {"{ cr0 = (c.fpscr >> 28) & 0xFu; c.fpscr &= 0x6FFFFFFFu; }"}},
        {"mcrfs cr1,cr2",
         {"{ cr1 = (c.fpscr >> 20) & 0xFu; c.fpscr &= 0xFF0FFFFFu; if (!(c.fpscr & "
          "0x01F80700u)) c.fpscr &= 0xDFFFFFFFu; }"}},
    });
}

// Single fused forms round the exact value once (through a round-to-odd
// double), not the nearest double a second time.
TEST_F(FpEmit, FusedSingleRoundsOnce) {
    EXPECT_EQ(
        linesOf("fmadds f1,f10,f11,f12"),
        indented({"{ const double m = fusedSingle(f10, f11, f12); { const double v = float(m); f1 = v; ps1 = v; } }"}));
    struct Form {
        const char* source;
        const char* fused;  // the fused operation and its operands
        const char* store;  // the single result
        size_t lines;
    };
    for (const Form& f : std::vector<Form>{
             {"fmsubs f5,f9,f10,f11", "fusedSingle(f9, f10, -f11)", "{ const double v = float(m); f5 = v; ps5 = v; }",
              1},
             {"fnmadds f1,f10,f11,f12", "fusedSingle(f10, f11, f12)",
              "{ const double v = float(-m); f1 = v; ps1 = v; }", 1},
             {"fnmsubs. f1,f10,f11,f12", "fusedSingle(f10, f11, -f12)",
              "{ const double v = float(-m); f1 = v; ps1 = v; }", 2},
         }) {
        const auto lines = linesOf(f.source);
        ASSERT_EQ(lines.size(), f.lines) << f.source;
        EXPECT_NE(lines[0].find(f.fused), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(f.store), std::string::npos) << lines[0];
        if (f.lines == 2) {
            EXPECT_EQ(lines[1], "    cr1 = c.fpscr >> 28;");
        }
    }
}

// Registers that single code loads and computes with keep a float copy: used
// (and stored) as it is after the instruction that set it, and where its flag says it
// holds the register: at a loop head, after a double overwrote it (which
// clears the flag), and after the poll's reload (which clears it too).
TEST_F(FpEmit, SinglesStayInFloatWhereTheirCopiesAreKnown) {
    const auto lines = translate(fptest::assemble(
        "lfs f1,0(r3)\nlfs f2,4(r3)\n2:\nfmadds f3,f1,f2,f3\nfmuls f4,f3,f1\nstfs f4,12(r3)\nlfd f1,8(r3)\n"
        "stfs f1,16(r3)\nfadds f5,f1,f4\n"
        "fmr f2,f4\nfmr f3,f1\naddic. r5,r5,-1\nbne 2b\nstfs f4,24(r3)"));
    ASSERT_FALSE(lines.empty());
    // Float arguments take their copies from the entry's doubles.
    EXPECT_EQ(lines[0],
              "    [[maybe_unused]] float f1s = float(f1), f2s = float(f2), f3s = float(f3), f4s = float(f4); "
              "[[maybe_unused]] bool f1v = isSingle(f1), f1p = false, f2v = isSingle(f2), f2p = false, f3v = "
              "isSingle(f3), f3p = false, f4v = isSingle(f4), f4p = false;");
    struct Want {
        const char* writes;  // identifies the instruction's line
        const char* has;
        const char* hasNot;
    };
    for (const Want& w : std::vector<Want>{
             {"f2s = flt(v)",
              "{ const u32 v = rd32(mem, r3 + 4u); const double x = widenSingle(v); f2s = flt(v); f2v = true;",
              "f2 = v"},
             {"f3s = v",
              "__builtin_expect(f1v && f2v && f3v, 1) ? fusedSingleF(f1s, f2s, f3s) : float(fusedSingle(f1, "
              "f2, f3)); f3s = v; f3v = true;",
              "double("},
             {"f4s = v", "__builtin_expect(f1v, 1) ? f3s * f1s : float(mulOdd(double(f3s), f1));", "f3v &&"},
             {"f5 = v", "__builtin_expect(f1v, 1) ? f1s + f4s : float(addOdd(f1, double(f4s)));", "f5s"},
             // The double load leaves f1's copy stale.
             {"f1 = rdf64", "    f1v = false; f1 = rdf64n(mem, h3 = nearp(mem, r3), r3, 8);", "f2v"},
             // A fresh copy is stored as it is.
             {"r3 + 12u", "wr32(mem, r3 + 12u, bits32(f4s));", "narrowSingle"},
             {"r3 + 16u", "wr32(mem, r3 + 16u, narrowSingle(f1));", "bits32"},
             // The poll of the back-edge is not on the way out of the loop.
             {"r3 + 24u", "wr32(mem, r3 + 24u, bits32(f4s));", "narrowSingle"},
             // A copy moves with its flag.
             {"f2 = f4;", "f2 = f4; f2s = f4s; f2v = true;", "f2v = false"},
             {"f3 = f1;", "f3 = f1; f3s = f1s; f3v = f1v;", "f3v = false"},
             // The poll's reload of a copied register clears its flag.
             {"service_irq(c)", "f1 = c.f[1]; f1v = false;", "f1v = true"},
         }) {
        const auto it = std::find_if(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return l.find(w.writes) != std::string::npos; });
        ASSERT_NE(it, lines.end()) << w.writes;
        EXPECT_NE(it->find(w.has), std::string::npos) << *it;
        EXPECT_EQ(it->find(w.hasNot), std::string::npos) << *it;
    }
    const auto poll = std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string& l) { return l.find("service_irq(c)") != std::string::npos; });
    // f4 is written before it is read again: the poll leaves it and its flag alone.
    EXPECT_EQ(poll->find("f4"), std::string::npos) << *poll;
    for (const char* flag : {"f1v = false;", "f2v = false;", "f3v = false;"})
        EXPECT_NE(poll->find(flag), std::string::npos) << flag << " in " << *poll;
}

// A loop of single arithmetic keeps its float copies across its poll: the
// poll writes the registers back from the copies and keeps them where they
// come back with the same bits, else reloads them and goes on in a cold copy
// of the loop, which leaves where the loop does. A loop with a call (whose
// reload clears the flags anyway) gets none.
TEST_F(FpEmit, ALoopsPollKeepsItsFloatCopiesAndHasACopyForAChange) {
    const auto lines = translate(fptest::assemble(
        "lfs f1,0(r3)\nlfs f2,4(r3)\n2:\nfadds f1,f1,f2\nfmuls f2,f2,f1\nbdnz 2b\nstfs f1,8(r3)\nstfs f2,12(r3)"));
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    for (const char* want :
         {"c.f[1] = fromShadow(f1v, f1s, f1); c.f[2] = fromShadow(f2v, f2s, f2);",
          // What the test compares with and the copies wait out the call in
          // the poll's slots, not in locals the call would have kept.
          "volatile double pw[2]; volatile float pc[2]; pw[0] = fromShadow(f1v, f1s, f1); pw[1] = fromShadow(f2v, "
          "f2s, f2); pc[0] = f1s; pc[1] = f2s; service_irq(c);",
          "if (!sameBits(c.f[1], pw[0]) || !sameBits(c.f[2], pw[1])) { f1 = c.f[1]; f1v = false; f2 = c.f[2]; f2v = "
          "false; goto L_80003108_cold; } f1 = c.f[1]; f2 = c.f[2]; f1s = pc[0]; f2s = pc[1]; } goto L_80003108; }",
          "L_80003108_cold:;", "goto L_80003108_cold; }", "goto L_80003114_out;", "L_80003114_out:;"})
        EXPECT_NE(all.find(want), std::string::npos) << want << "\n" << all;
    // The copy's poll clears the flags as it reloads.
    const size_t copy = all.find("L_80003108_cold:;");
    ASSERT_NE(copy, std::string::npos);
    EXPECT_NE(all.find("f1 = c.f[1]; f1v = false;", copy), std::string::npos);

    const auto called = translate(
        fptest::assemble("lfs f1,0(r3)\nlfs f2,4(r3)\n2:\nfadds f1,f1,f2\nbl .+0x1000\nbdnz 2b\nstfs f1,8(r3)"));
    for (const std::string& l : called) EXPECT_EQ(l.find("_cold"), std::string::npos) << l;
}

// Words made from fields, for encodings the assembler has no mnemonic for.
constexpr fptest::u32 form(fptest::u32 op, fptest::u32 d, fptest::u32 a, fptest::u32 b, fptest::u32 c, fptest::u32 xo5,
                           fptest::u32 rc = 0) {
    return op << 26 | d << 21 | a << 16 | b << 11 | c << 6 | xo5 << 1 | rc;
}

TEST_F(FpEmit, FselUnderOpcode59FillsBothSlots) {
    EXPECT_EQ(translate({form(59, 1, 2, 4, 3, 23)}),
              indented({"{ const double v = float((f2 >= 0.0) ? f3 : f4); f1 = v; ps1 = v; }"}));
    // frsqrte under 59 rounds to single as well.
    EXPECT_EQ(translate({form(59, 1, 0, 2, 0, 26)}),
              indented({"{ const double v = float(1.0 / sqrt_(f2)); f1 = v; ps1 = v; }"}));
}

TEST_F(FpEmit, UnsupportedEncodingsBecomeUnimplementedLines) {
    struct Bad {
        fptest::u32 word;
        const char* reason;
    };
    const std::vector<Bad> table = {
        {form(63, 1, 0, 2, 0, 24), "fp op63 xo24"},   // fres exists only under 59
        {form(59, 1, 2, 3, 0, 0), "fp op59 xo0"},     // 59 has no compares
        {form(59, 1, 0, 2, 0, 12), "fp op59 xo12"},   // nor frsp
        {form(63, 1, 0, 2, 31, 7), "fp op63 xo999"},  // unassigned
    };
    for (const Bad& b : table) {
        std::map<std::string, fptest::u32> unsupported;
        const auto lines = translate({b.word}, &unsupported);
        char expect[128];
        std::snprintf(expect, sizeof expect, "    spill(); c.unimplemented(0x80003100u, 0x%08Xu); // %s", b.word,
                      b.reason);
        EXPECT_EQ(lines, std::vector<std::string>{expect}) << b.reason;
        EXPECT_EQ(unsupported, (std::map<std::string, fptest::u32>{{b.reason, 1}}));
    }
}

TEST_F(FpEmit, FieldsBeyondTheMnemonicAreIgnored) {
    // Bits 21-25 of fadd are not part of the opcode test.
    EXPECT_EQ(translate({form(63, 1, 2, 3, 17, 21)}), indented({"f1 = f2 + f3;"}));
    // fcmpu takes its CR field from bits 6-8 only.
    EXPECT_EQ(translate({assembleOne("fcmpu cr3,f1,f2") | (1u << 21)}),
              indented({"{ const u32 v = fcmpField(f1, f2); cr3 = v; fpcc = v; }"}));
}

}  // namespace
