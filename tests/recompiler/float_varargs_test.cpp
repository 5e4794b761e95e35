// Calls that pass a variadic callee no floats, and the prologue saves of
// f1-f8 such a call skips.
#include <gtest/gtest.h>

#include "src/recompiler/dol.h"
#include "src/recompiler/float_varargs.h"
#include "test_util.h"

namespace qvrc {
namespace {

// Every case is assembled at this address and both scans start from it, so the first word of a
// case has index 0.
constexpr u32 kAt = 0x80003100;

// The word indexes of the addresses found.
std::set<u32> indexes(const std::set<u32>& pcs) {
    std::set<u32> out;
    // A PowerPC instruction takes four bytes: a call found at 0x80003108 becomes (0x80003108 -
    // 0x80003100) / 4 = 2, the place of the bl in the first case. An address below kAt would wrap
    // to a huge unsigned index and fail the comparison.
    for (u32 pc : pcs) out.insert((pc - kAt) / 4);
    return out;
}

// Labels such as "1:" are entries of a case's code but emit no word, so they don't count towards
// the indexes. In the prologue case the bne is word 3, the three stfd are 4, 5 and 6, and the lfd
// at 7 must not be reported.
TEST(FloatVarargs, CallsAndSavesFoundOnlyWhereTheFlagIsSure) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    struct Case {
        const char* what;
        std::vector<std::string> code;
        std::set<u32> calls, saves;  // word indexes
    } cases[] = {
        {"crxor 6,6,6 then bl: no floats", {"li r3,1", "crxor 6,6,6", "bl .+64", "blr"}, {2}, {}},
        {"creqv 6,6,6: floats passed", {"li r3,1", "creqv 6,6,6", "bl .+64", "blr"}, {}, {}},
        {"a word between the flag and the call", {"crxor 6,6,6", "li r3,1", "bl .+64", "blr"}, {}, {}},
        {"a branch lands on the call", {"cmpwi r3,0", "beq 1f", "crxor 6,6,6", "1:", "bl .+64", "blr"}, {}, {}},
        {"a plain branch after the flag is no call", {"crxor 6,6,6", "b .+64"}, {}, {}},
        {"the prologue of a variadic function",
         {"stwu r1,-96(r1)", "mflr r0", "stw r0,100(r1)", "bne cr1,1f", "stfd f1,24(r1)", "stfd f2,32(r1)",
          "stfd f8,80(r1)", "1:", "lfd f1,24(r1)", "addi r1,r1,96", "blr"},
         {},
         {4, 5, 6}},
        {"cr1 written before the test",
         {"stwu r1,-96(r1)", "fcmpu cr1,f1,f1", "bne cr1,1f", "stfd f1,24(r1)", "1:", "addi r1,r1,96", "blr"},
         {},
         {}},
        {"beq cr1 saves when the flag is clear",
         {"stwu r1,-96(r1)", "beq cr1,1f", "stfd f1,24(r1)", "1:", "addi r1,r1,96", "blr"},
         {},
         {}},
        {"the test on another bit", {"stwu r1,-96(r1)", "bne cr0,1f", "stfd f1,24(r1)", "1:", "blr"}, {}, {}},
        {"a save of f9 among them",
         {"stwu r1,-96(r1)", "bne cr1,1f", "stfd f1,24(r1)", "stfd f9,32(r1)", "1:", "blr"},
         {},
         {}},
        {"a store through another base", {"stwu r1,-96(r1)", "bne cr1,1f", "stfd f1,24(r3)", "1:", "blr"}, {}, {}},
        {"a branch into the saves",
         {"stwu r1,-96(r1)", "bne cr1,1f", "stfd f1,24(r1)", "2:", "stfd f2,32(r1)", "1:", "cmpwi r3,0", "beq 2b",
          "blr"},
         {},
         {}},
        {"a branch back to the entry",
         {"1:", "stwu r1,-96(r1)", "bne cr1,2f", "stfd f1,24(r1)", "2:", "cmpwi r3,0", "beq 1b", "blr"},
         {},
         {}},
    };
    for (const Case& k : cases) {
        const test::AssembledDol a = test::assembleDol(kAt, k.code);
        // A case that does not assemble ends the whole test here, while a wrong result below lets
        // the later cases run.
        ASSERT_FALSE(a.bytes.empty()) << k.what << ": " << a.log;
        const Dol dol(a.bytes);
        // Both scans run on each case, so an empty set is a check too: the call cases must yield
        // no saves, and the prologue cases no calls.
        EXPECT_EQ(indexes(callsPassingNoFloats(dol, kAt, a.end)), k.calls) << k.what;
        EXPECT_EQ(indexes(floatArgumentSaves(dol, kAt, a.end)), k.saves) << k.what;
    }
}

}  // namespace
}  // namespace qvrc
