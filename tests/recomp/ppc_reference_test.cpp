// The context operations checked against a real PowerPC: small instruction
// sequences are assembled with the cross compiler, run under qemu-ppc, and
// their register dumps compared with the host implementation.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "src/recomp/ctx.h"
#include "tests/recomp/test_support.h"

using namespace recomp;

namespace {

// Builds a static PowerPC program: r29 = output buffer, r31 = write cursor,
// r30 = cursor into a table of doubles. The output is written to standard
// output with the write system call.
class PpcProgram {
public:
    // lis sets the upper 16 bits and clears the lower, then ori fills the lower ones. ori does not
    // sign-extend, so a low half of 0x8000 or more needs no correction: 0xDEADBEEF becomes 57005
    // and 48879.
    void li32(int reg, u32 v) {
        code_ << "    lis " << reg << ", " << (v >> 16) << "\n    ori " << reg << ", " << reg << ", " << (v & 0xFFFF)
              << "\n";
    }
    // The value goes into the data table as two words, high word first, because the target is
    // big-endian; 1.0 becomes 0x3FF00000 and 0. r30 moves on 8 bytes per load, so loads must run
    // in the order they were added, and each exactly once.
    void lfd(int freg, double v) {
        const u64 b = bits64(v);
        data_ << "    .long " << static_cast<u32>(b >> 32) << ", " << static_cast<u32>(b) << "\n";
        code_ << "    lfd " << freg << ", 0(30)\n    addi 30, 30, 8\n";
    }
    // words_ must grow with every stored word, because run() sizes the output buffer from it and
    // checks the output length against it.
    void store(int reg) {
        code_ << "    stw " << reg << ", 0(31)\n    addi 31, 31, 4\n";
        ++words_;
    }
    // stfd writes the register's 64 bits unconverted, so an integer or status value held in a
    // floating-point register can be read back from the second of the two words.
    void storeDouble(int freg) {
        code_ << "    stfd " << freg << ", 0(31)\n    addi 31, 31, 8\n";
        words_ += 2;
    }
    void op(const std::string& line) { code_ << "    " << line << "\n"; }

    // Assembles and runs the program; the words it wrote, or empty with a
    // failure recorded.
    std::vector<u32> run() const {
        rtest::TempDir dir;
        std::ostringstream s;
        // The generated code must leave r29 and r31 alone: at the end r31 - r29 is the number of
        // bytes to write. System call 4 writes them to descriptor 1 and system call 1 exits with
        // status 0. The buffer gets 16 spare bytes, and the final zero word keeps the table from
        // being empty when no double was loaded.
        s << "    .section .text\n    .globl _start\n_start:\n"
          << "    lis 29, buf@ha\n    addi 29, 29, buf@l\n    mr 31, 29\n"
          << "    lis 30, tab@ha\n    addi 30, 30, tab@l\n"
          << code_.str() << "    li 0, 4\n    li 3, 1\n    mr 4, 29\n    subf 5, 29, 31\n    sc\n"
          << "    li 0, 1\n    li 3, 0\n    sc\n"
          << "    .section .data\n    .align 3\ntab:\n"
          << data_.str() << "    .long 0\n"
          << "    .section .bss\n    .align 4\nbuf:\n    .space " << (words_ * 4 + 16) << "\n";
        rtest::writeFile(dir / "prog.s", s.str());
        std::string out;
        const std::string build = std::string(RTEST_PPC_GCC) + " -nostdlib -static -mcpu=750 -o " +
                                  (dir / "prog").string() + " " + (dir / "prog.s").string();
        if (rtest::runCommand(build, &out) != 0) {
            ADD_FAILURE() << "assembling failed:\n" << out;
            return {};
        }
        const std::string bin = (dir / "bin").string();
        if (rtest::runCommand(std::string(RTEST_QEMU_PPC) + " " + (dir / "prog").string() + " > " + bin, &out) != 0) {
            ADD_FAILURE() << "qemu-ppc failed:\n" << out;
            return {};
        }
        const std::string bytes = rtest::readFile(bin);
        std::vector<u32> words;
        // Words are rebuilt from big-endian bytes whatever the host's order; a trailing piece
        // shorter than four bytes is dropped.
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + i);
            words.push_back((u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3]);
        }
        // This only records a mismatch and still returns the words, so callers check the size
        // before they index.
        EXPECT_EQ(words.size(), words_);
        return words;
    }

private:
    std::ostringstream code_, data_;
    std::size_t words_ = 0;
};

class PpcReference : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so no test tries to start a tool
        // whose path is empty.
        if (std::string(RTEST_PPC_GCC).empty() || std::string(RTEST_QEMU_PPC).empty())
            GTEST_SKIP() << "powerpc-linux-gnu-gcc or qemu-ppc not found";
    }
};

// Values around the signed and unsigned limits, where sign handling, carries and shifts tend to go
// wrong, plus a few ordinary patterns.
const u32 kInts[] = {0u,
                     1u,
                     2u,
                     7u,
                     0x7FFFFFFFu,
                     0x80000000u,
                     0x80000001u,
                     0xFFFFFFFFu,
                     0xFFFFFFFEu,
                     0x12345678u,
                     0xDEADBEEFu,
                     100u,
                     static_cast<u32>(-100),
                     0x00010000u};

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST_F(PpcReference, IntegerComparesWithSummaryOverflow) {
    PpcProgram p;
    struct Case {
        u32 a, b, so, field;
    };
    std::vector<Case> cases;
    // The field number is derived from the operands so that different condition register fields
    // get used: a = 7, b = 1, so = 1 gives 9 % 8 = 1. There are 14 * 5 * 2 = 140 cases with two
    // words each.
    for (u32 a : kInts)
        for (u32 b : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 0x12345678u})
            for (u32 so : {0u, 1u}) cases.push_back({a, b, so, (a + b + so) % 8});
    for (const auto& k : cases) {
        p.li32(3, k.a);
        p.li32(4, k.b);
        // Summary overflow is the top bit of XER, and an integer compare copies it into the lowest
        // bit of its result field.
        p.li32(5, k.so << 31);
        p.op("mtxer 5");
        // Clearing all eight fields first removes what the previous case left, so the whole
        // register can be compared. The second compare needs no clearing because it overwrites the
        // same field.
        p.op("li 6, 0");
        p.op("mtcrf 255, 6");
        p.op("cmpw " + std::to_string(k.field) + ", 3, 4");
        p.op("mfcr 7");
        p.store(7);
        p.op("cmplw " + std::to_string(k.field) + ", 3, 4");
        p.op("mfcr 7");
        p.store(7);
    }
    const auto got = p.run();
    ASSERT_EQ(got.size(), cases.size() * 2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& k = cases[i];
        Ctx c;
        c.so = k.so;
        // For a = 0xFFFFFFFF, b = 1, so = 0 the field is 0: signed, -1 is less than 1 and the
        // register reads 0x80000000; unsigned, a is greater and it reads 0x40000000.
        c.cmps(k.field, static_cast<s32>(k.a), static_cast<s32>(k.b));
        EXPECT_EQ(c.getCr(), got[2 * i]) << std::hex << "cmpw " << k.a << "," << k.b << " so " << k.so;
        c.cmpu(k.field, k.a, k.b);
        EXPECT_EQ(c.getCr(), got[2 * i + 1]) << std::hex << "cmplw " << k.a << "," << k.b << " so " << k.so;
    }
}

TEST_F(PpcReference, Division) {
    // Division by zero and INT_MIN / -1 are undefined on the processor; their
    // console results are covered by the host table tests.
    PpcProgram p;
    std::vector<std::pair<u32, u32>> cases;
    // All 196 pairs less the 14 with a zero divisor and the one overflowing pair leave 181 cases.
    for (u32 a : kInts)
        for (u32 b : kInts)
            if (b != 0 && !(a == 0x80000000u && b == 0xFFFFFFFFu)) cases.push_back({a, b});
    for (const auto& [a, b] : cases) {
        p.li32(3, a);
        p.li32(4, b);
        p.op("divw 5, 3, 4");
        p.store(5);
        p.op("divwu 5, 3, 4");
        p.store(5);
    }
    const auto got = p.run();
    ASSERT_EQ(got.size(), cases.size() * 2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto [a, b] = cases[i];
        // The two forms differ once the top bit is set: 0x80000000 / 2 is 0xC0000000 signed but
        // 0x40000000 unsigned.
        EXPECT_EQ(Ctx::divw(a, b), got[2 * i]) << std::hex << a << " / " << b;
        EXPECT_EQ(Ctx::divwu(a, b), got[2 * i + 1]) << std::hex << a << " /u " << b;
    }
}

TEST_F(PpcReference, ArithmeticShiftsSetCarry) {
    PpcProgram p;
    // sraw reads six bits of its count, so 32 to 63 are valid and fill the result with the sign
    // bit.
    const u32 shifts[] = {0, 1, 2, 4, 16, 31, 32, 33, 40, 63};
    std::vector<std::pair<u32, u32>> cases;
    for (u32 s : kInts)
        for (u32 sh : shifts) cases.push_back({s, sh});
    for (const auto& [s, sh] : cases) {
        p.li32(3, s);
        p.li32(4, sh);
        p.op("li 6, 0");
        p.op("mtxer 6");
        p.op("sraw 5, 3, 4");
        p.store(5);
        p.op("mfxer 6");
        p.store(6);
        // srawi has only a five-bit count field, so larger counts cannot be encoded. A case
        // therefore yields four words or two, and the check below must walk the output with the
        // same condition.
        if (sh < 32) {
            p.op("mtxer 6");
            p.op("li 6, 0");
            p.op("mtxer 6");
            p.op("srawi 5, 3, " + std::to_string(sh));
            p.store(5);
            p.op("mfxer 6");
            p.store(6);
        }
    }
    const auto got = p.run();
    std::size_t w = 0;
    for (const auto& [s, sh] : cases) {
        ASSERT_LT(w + 1, got.size());
        Ctx c;
        c.sraw(5, s, sh & 0x3F);  // the emitted sraw masks its count
        EXPECT_EQ(c.r[5], got[w]) << std::hex << "sraw " << s << " by " << std::dec << sh;
        // The mask keeps SO, OV and CA. Carry is set only when a negative value loses one bits:
        // 0xFFFFFFFF by 1 gives 0x20000000, while 7 by 1 gives 0.
        EXPECT_EQ(c.getXer(), got[w + 1] & 0xE0000000u) << std::hex << "sraw ca " << s << " by " << std::dec << sh;
        w += 2;
        if (sh < 32) {
            Ctx d;
            d.sraw(5, s, sh);
            EXPECT_EQ(d.r[5], got[w]) << std::hex << "srawi " << s << " by " << std::dec << sh;
            EXPECT_EQ(d.getXer(), got[w + 1] & 0xE0000000u) << std::hex << "srawi ca " << s;
            w += 2;
        }
    }
    // Catches output left unread, which would mean the two loops disagree on the words per case.
    EXPECT_EQ(w, got.size());
}

TEST_F(PpcReference, CountLeadingZerosAndRotate) {
    PpcProgram p;
    const u32 amounts[] = {0, 1, 5, 16, 31};
    for (u32 v : kInts) {
        p.li32(3, v);
        p.op("cntlzw 5, 3");
        p.store(5);
        for (u32 n : amounts) {
            // A mask from bit 0 to bit 31 keeps every bit, which makes rlwinm a plain left rotate;
            // 0x80000001 by 1 gives 3.
            p.op("rlwinm 5, 3, " + std::to_string(n) + ", 0, 31");
            p.store(5);
        }
    }
    const auto got = p.run();
    std::size_t w = 0;
    for (u32 v : kInts) {
        ASSERT_LT(w, got.size());
        // The output index advances inside the checks, so this loop must visit values and amounts
        // in the order they were emitted. Zero is included and has 32 leading zeros.
        EXPECT_EQ(Ctx::cntlzw(v), got[w++]) << std::hex << v;
        for (u32 n : amounts) EXPECT_EQ(Ctx::rotl(v, n), got[w++]) << std::hex << v << " rotl " << n;
    }
}

TEST_F(PpcReference, ConditionAndExceptionRegisterMoves) {
    PpcProgram p;
    // Each mask bit selects one four-bit field, the highest bit standing for field 0. Starting
    // from 0xA5A5A5A5, mask 0x81 with value 0x12345678 replaces the first and last digits and
    // gives 0x15A5A5A8.
    const u32 masks[] = {0x00, 0x80, 0x01, 0x81, 0x3C, 0xFF, 0x55};
    const u32 values[] = {0xFFFFFFFFu, 0x12345678u, 0x0F0F0F0Fu};
    const u32 start = 0xA5A5A5A5u;
    for (u32 m : masks)
        for (u32 v : values) {
            p.li32(3, start);
            p.op("mtcrf 255, 3");
            p.li32(4, v);
            p.op("mtcrf " + std::to_string(m) + ", 4");
            p.op("mfcr 5");
            p.store(5);
        }
    const u32 xers[] = {0u, 0x80000000u, 0x40000000u, 0x20000000u, 0xE000007Fu, 0x1FFFFFFFu};
    for (u32 x : xers) {
        p.li32(3, x);
        p.op("mtxer 3");
        p.op("mfxer 5");
        p.store(5);
    }
    const auto got = p.run();
    std::size_t w = 0;
    for (u32 m : masks)
        for (u32 v : values) {
            ASSERT_LT(w, got.size());
            Ctx c;
            c.mtcrf(0xFF, start);
            c.mtcrf(m, v);
            EXPECT_EQ(c.getCr(), got[w++]) << std::hex << "mtcrf " << m << ", " << v;
        }
    for (u32 x : xers) {
        ASSERT_LT(w, got.size());
        Ctx c;
        c.setXer(x);
        // Only the three flag bits are compared, so the context is expected to drop the rest:
        // 0xE000007F reads back as 0xE0000000 and 0x1FFFFFFF as 0.
        EXPECT_EQ(c.getXer(), got[w++] & 0xE0000000u) << std::hex << x;
    }
}

TEST_F(PpcReference, FloatToIntegerConversion) {
    PpcProgram p;
    // Covers ties, signed zeros, values just inside and outside the 32-bit range, infinities and
    // NaN. Ties round to even, so 0.5, 1.5 and 2.5 give 0, 2 and 2, while 2147483647.6 rounds out
    // of range and saturates.
    const double values[] = {0.0,           -0.0,          0.5,          1.5,   2.5,   -0.5, -1.5,         -2.5,
                             3.7,           -3.7,          1e10,         -1e10, 3e9,   -3e9, 2147483647.4, 2147483647.6,
                             -2147483648.4, -2147483648.6, 2147483646.5, kInf,  -kInf, kNan, 123456.789,   -0.4};
    for (double v : values) {
        p.lfd(1, v);
        p.op("fctiw 2, 1");
        p.storeDouble(2);
        p.op("fctiwz 2, 1");
        p.storeDouble(2);
    }
    const auto got = p.run();
    ASSERT_EQ(got.size(), std::size(values) * 4);
    std::size_t w = 0;
    for (double v : values) {
        // The integer is in the low word, hence the odd indexes; the high word is not compared.
        // Mode 0 rounds to nearest and mode 1 toward zero, so -1.5 gives -2 and then -1.
        EXPECT_EQ(static_cast<u32>(bits64(Ctx::fctiw(v, 0))), got[w + 1]) << "fctiw " << v;
        EXPECT_EQ(static_cast<u32>(bits64(Ctx::fctiw(v, 1))), got[w + 3]) << "fctiwz " << v;
        w += 4;
    }
}

TEST_F(PpcReference, FloatComparesSetFieldAndFpcc) {
    PpcProgram p;
    const double values[] = {0.0, -0.0, 1.0, -1.0, 1e300, kInf, -kInf, kNan, 1.0000000000000002};
    struct Case {
        double a, b;
        u32 field;
    };
    std::vector<Case> cases;
    u32 n = 0;
    for (double a : values)
        for (double b : values) cases.push_back({a, b, (n++) % 8});
    // Register 0 holds zero for the whole program, and mtfsf copies it into FPSCR before each case
    // to clear the previous flags.
    p.lfd(0, 0.0);
    for (const auto& k : cases) {
        p.lfd(1, k.a);
        p.lfd(2, k.b);
        p.op("mtfsf 255, 0");
        p.op("li 6, 0");
        p.op("mtcrf 255, 6");
        p.op("fcmpu " + std::to_string(k.field) + ", 1, 2");
        p.op("mfcr 7");
        p.store(7);
        p.op("mffs 3");
        p.storeDouble(3);
        p.op("fcmpo " + std::to_string(k.field) + ", 1, 2");
        p.op("mfcr 7");
        p.store(7);
    }
    const auto got = p.run();
    ASSERT_EQ(got.size(), cases.size() * 4);
    // Each case has four words: the fcmpu condition register, the high and low halves from mffs,
    // and the fcmpo condition register. The high half is skipped.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& k = cases[i];
        Ctx c;
        c.fcmp(k.field, k.a, k.b, false);
        EXPECT_EQ(c.getCr(), got[4 * i]) << "fcmpu " << k.a << ", " << k.b;
        // These four bits hold less, greater, equal and unordered; comparing 1.0 with NaN leaves
        // 0x1000.
        EXPECT_EQ(c.fpscr & 0xF000u, got[4 * i + 2] & 0xF000u) << "FPCC " << k.a << ", " << k.b;
        Ctx d;
        d.fcmp(k.field, k.a, k.b, true);
        EXPECT_EQ(d.getCr(), got[4 * i + 3]) << "fcmpo " << k.a << ", " << k.b;
    }
}
