// The frame slots a function's own stfd and lfd keep in locals: the
// callee-saved FPRs' save area and nothing that code outside the function or
// a pointer into the frame may reach.
#include <gtest/gtest.h>

#include "src/recompiler/dol.h"
#include "src/recompiler/private_slots.h"
#include "test_util.h"

namespace qvrc {
namespace {

// Assembles short PowerPC functions at this address and runs the frame analyses over them.
// privateSlots finds the doubles that hold saved FPRs; its result is passed on to privateWords,
// which looks for other private frame words, and to restoredFprs, which tells which FPRs come back
// unchanged. Many cases differ from an accepted one by a single instruction, so a failure points
// at the rule that broke.
constexpr u32 kAt = 0x80003100;

// The save area runs down from the top of the frame without gaps: with 48 bytes, f31 at 40 is in
// it and the store at 8 is not. Anything else that could see the area empties the whole result: a
// call, an escaping address, or the word load at 28, which reads half of the double at 24. So does
// an r1 that is not known on every path, or a release of 16 bytes for a frame of 32.
TEST(PrivateSlots, OnlyTheSaveAreaOnlyTheFunctionReaches) {
    // The cases need a PowerPC cross assembler; without it the test is skipped, not failed.
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    struct Case {
        const char* what;
        // One assembler line per string, local labels included. A target such as .+64 lies past
        // the end of these short functions, so it counts as leaving them.
        std::vector<std::string> code;
        std::set<s32> slots;  // offsets of the words found
    } cases[] = {
        {"saves at the top, a leaf",
         {"stwu r1,-32(r1)", "stfd f30,16(r1)", "stfd f31,24(r1)", "fmr f30,f1", "fadds f1,f30,f30", "lfd f30,16(r1)",
          "lfd f31,24(r1)", "addi r1,r1,32", "blr"},
         {16, 24}},
        {"early return before the frame is made",
         {"cmpwi r3,0", "beqlr", "stwu r1,-32(r1)", "stfd f31,24(r1)", "fmul f31,f1,f1", "lfd f31,24(r1)",
          "addi r1,r1,32", "blr"},
         {24}},
        {"a word below the saves, out of the save area: not a slot, the saves still are",
         {"stwu r1,-48(r1)", "stfd f31,40(r1)", "stfd f31,8(r1)", "lfd f31,40(r1)", "addi r1,r1,48", "blr"},
         {40}},
        {"a link branch to the next word only reads the pc",
         {"stwu r1,-32(r1)", "stfd f31,24(r1)", "bcl 20,31,.+4", "mflr r3", "lfd f31,24(r1)", "addi r1,r1,32", "blr"},
         {24}},
        {"a call: the callee's frame links to this one, and it may read up the chain",
         {"stwu r1,-48(r1)", "mflr r0", "stw r0,52(r1)", "stfd f31,40(r1)", "bl .+64", "lfd f31,40(r1)",
          "lwz r0,52(r1)", "mtlr r0", "addi r1,r1,48", "blr"},
         {}},
        {"a call through CTR",
         {"stwu r1,-32(r1)", "stfd f31,24(r1)", "bctrl", "lfd f31,24(r1)", "addi r1,r1,32", "blr"},
         {}},
        {"a pointer into the frame",
         {"stwu r1,-32(r1)", "stfd f31,24(r1)", "addi r3,r1,8", "stw r3,0(r4)", "lfd f31,24(r1)", "addi r1,r1,32",
          "blr"},
         {}},
        {"a word load of half a slot",
         {"stwu r1,-32(r1)", "stfd f31,24(r1)", "lwz r3,28(r1)", "lfd f31,24(r1)", "addi r1,r1,32", "blr"},
         {}},
        {"a path that joins with and without the frame",
         {"cmpwi r3,0", "beq 1f", "stwu r1,-32(r1)", "1:", "stfd f31,24(r1)", "lfd f31,24(r1)", "addi r1,r1,32", "blr"},
         {}},
        {"a volatile register: a spill, not a save",
         {"stwu r1,-32(r1)", "stfd f1,24(r1)", "fmul f1,f2,f2", "lfd f1,24(r1)", "addi r1,r1,32", "blr"},
         {}},
        {"stored and never loaded back", {"stwu r1,-32(r1)", "stfd f31,24(r1)", "addi r1,r1,32", "blr"}, {}},
        {"r1 moved by another size",
         {"stwu r1,-32(r1)", "stfd f31,24(r1)", "lfd f31,24(r1)", "addi r1,r1,16", "blr"},
         {}},
    };
    for (const Case& k : cases) {
        const test::AssembledDol a = test::assembleDol(kAt, k.code);
        // An empty image means that the assembler refused the code; its log is shown, and the
        // analysis is not run on nothing.
        ASSERT_FALSE(a.bytes.empty()) << k.what << ": " << a.log;
        const Dol dol(a.bytes);
        std::set<s32> found;
        for (const auto& [pc, off] : privateSlots(dol, kAt, a.end)) {
            // The primary opcode is the top six bits. Only the double forms may be listed, since a
            // caller handles these instructions as whole-slot loads and stores.
            const u32 op = dol.word(pc) >> 26;
            EXPECT_TRUE(op == 50 || op == 54) << k.what;  // lfd, stfd
            // The result is keyed by instruction address, so a slot's store and load are two
            // entries with one offset; the set merges them.
            found.insert(off);
        }
        EXPECT_EQ(found, k.slots) << k.what;
    }
}

// The frame words a leaf's own word and double accesses keep in locals: the
// scratch of its conversions and its saved GPRs, never the back chain, and
// nothing when an address into the frame may go elsewhere.
TEST(PrivateSlots, WordsOnlyTheFunctionsOwnAccessesReach) {
    // An address into the frame is tolerated while it serves only as the base of plain accesses
    // and is dead, or overwritten, before it could be used elsewhere. In the refused loop, r9
    // still holds r1+8 when the next pass loads through it. The update form writes at r1+8 and
    // moves r9 there, so the store after it lands at r1+12, an offset that its own displacement
    // does not show.
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    struct Case {
        const char* what;
        std::vector<std::string> code;
        // Offsets count from r1 once the frame is made. Offset 0 is the back chain, and offsets
        // below 0 or from the frame size up belong to others. A byte store at 9 spoils the word at
        // 8; the lfd at 8 covers both 8 and 12, so 12 is lost with it, while 16 and 20 remain.
        std::set<s32> words;  // the offsets of the accesses found
    } cases[] = {
        {"an integer's conversion to double and fctiwz stored through an address",
         {"stwu r1,-32(r1)", "lis r9,17200", "stw r9,8(r1)", "stw r3,12(r1)", "lfd f0,8(r1)", "fctiwz f0,f0",
          "addi r9,r1,16", "stfiwx f0,0,r9", "lwz r3,16(r1)", "addi r1,r1,32", "blr"},
         {8, 12, 16}},
        {"saved GPRs of a leaf",
         {"stwu r1,-16(r1)", "stw r31,12(r1)", "mr r31,r3", "add r3,r31,r31", "lwz r31,12(r1)", "addi r1,r1,16", "blr"},
         {12}},
        {"the address still in its register at the return",
         {"stwu r1,-16(r1)", "addi r9,r1,8", "stfiwx f1,0,r9", "lwz r3,8(r1)", "addi r1,r1,16", "blr"},
         {8}},
        {"the address dead across a loop's branch (written before it is read)",
         {"stwu r1,-16(r1)", "mtctr r4", "1:", "fctiwz f0,f1", "addi r9,r1,8", "stfiwx f0,0,r9", "lwz r10,8(r1)",
          "add r3,r3,r10", "srw r9,r3,r4", "bdnz 1b", "addi r1,r1,16", "blr"},
         {8}},
        {"the address read after the loop's branch",
         {"stwu r1,-16(r1)", "mtctr r4", "1:", "lwz r3,0(r9)", "addi r9,r1,8", "stw r3,0(r9)", "bdnz 1b",
          "addi r1,r1,16", "blr"},
         {}},
        {"the address stored", {"stwu r1,-16(r1)", "addi r9,r1,8", "stw r9,0(r4)", "addi r1,r1,16", "blr"}, {}},
        {"the address moved on", {"stwu r1,-16(r1)", "addi r9,r1,8", "addi r3,r9,4", "addi r1,r1,16", "blr"}, {}},
        {"the address moved on by an update form",
         {"stwu r1,-16(r1)", "addi r9,r1,4", "stwu r3,4(r9)", "stw r4,4(r9)", "lwz r3,12(r1)", "addi r1,r1,16", "blr"},
         {}},
        {"the address passed to a call",
         {"stwu r1,-16(r1)", "mflr r0", "addi r3,r1,8", "bl .+64", "addi r1,r1,16", "blr"},
         {}},
        {"a byte store in a word, and the double over it",
         {"stwu r1,-32(r1)", "stw r3,8(r1)", "stw r4,12(r1)", "stb r4,9(r1)", "lfd f0,8(r1)", "stfd f0,16(r1)",
          "lwz r3,20(r1)", "addi r1,r1,32", "blr"},
         {16, 20}},
        {"the back chain read back", {"stwu r1,-16(r1)", "lwz r3,0(r1)", "addi r1,r1,16", "blr"}, {}},
        {"the caller's frame is not this one's", {"stwu r1,-16(r1)", "lwz r3,24(r1)", "addi r1,r1,16", "blr"}, {}},
        {"a word below the frame", {"stwu r1,-16(r1)", "stw r3,-4(r1)", "addi r1,r1,16", "blr"}, {}},
    };
    for (const Case& k : cases) {
        const test::AssembledDol a = test::assembleDol(kAt, k.code);
        ASSERT_FALSE(a.bytes.empty()) << k.what << ": " << a.log;
        const Dol dol(a.bytes);
        std::set<s32> found;
        // Both calls must cover the same range, as the slots are given by instruction address.
        // Only offsets are compared, so several accesses to one word count once.
        for (const auto& [pc, off] : privateWords(dol, kAt, a.end, privateSlots(dol, kAt, a.end))) found.insert(off);
        EXPECT_EQ(found, k.words) << k.what;
    }
}

// The FPRs whose returns find them as they came: each store to the slot
// stores the entry value, and each return follows the slot's load (or no
// change at all) on every path.
TEST(PrivateSlots, RegistersTheReturnsFindAsTheyCame) {
    // The entry value is followed through the code, not just matched by offsets. If f31 is changed
    // before its save, the slot holds the changed value and the load brings that back, so only f30
    // passes. Where a branch skips the load or the store, one bad path is enough to refuse the
    // register. Compares and stores read f31 without changing it, so it may even be saved twice.
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    struct Case {
        const char* what;
        std::vector<std::string> code;
        // Bit n stands for register fn, so f30 and f31 together are 0xC0000000. Zero means that no
        // register is vouched for.
        u32 fprs;
    } cases[] = {
        {"saved, used round a loop, restored",
         {"stwu r1,-32(r1)", "stfd f30,16(r1)", "stfd f31,24(r1)", "li r0,4", "mtctr r0", "1:", "fadd f30,f30,f1",
          "fmul f31,f30,f1", "bdnz 1b", "fmr f1,f31", "lfd f30,16(r1)", "lfd f31,24(r1)", "addi r1,r1,32", "blr"},
         (1u << 30) | (1u << 31)},
        {"changed before its save",
         {"fmr f31,f1", "stwu r1,-32(r1)", "stfd f30,16(r1)", "stfd f31,24(r1)", "fmul f30,f1,f1", "lfd f30,16(r1)",
          "lfd f31,24(r1)", "addi r1,r1,32", "blr"},
         1u << 30},
        {"changed after its restore",
         {"stwu r1,-32(r1)", "stfd f31,24(r1)", "fmul f31,f1,f1", "lfd f31,24(r1)", "fadd f31,f31,f1", "addi r1,r1,32",
          "blr"},
         0},
        {"a return on a path without the restore",
         {"stwu r1,-32(r1)", "stfd f31,24(r1)", "fmul f31,f1,f1", "fcmpu cr0,f31,f1", "bgt 1f", "lfd f31,24(r1)",
          "1:", "addi r1,r1,32", "blr"},
         0},
        {"a load on a path that skipped the store",
         {"stwu r1,-32(r1)", "cmpwi r3,0", "beq 1f", "stfd f31,24(r1)", "fmul f31,f1,f1", "1:", "lfd f31,24(r1)",
          "addi r1,r1,32", "blr"},
         0},
        {"a compare and a store of the register change nothing",
         {"stwu r1,-32(r1)", "stfd f31,24(r1)", "fcmpu cr1,f31,f1", "stfs f31,0(r3)", "stfd f31,24(r1)",
          "lfd f31,24(r1)", "addi r1,r1,32", "blr"},
         1u << 31},
        {"a call: the callee may break the convention",
         {"stwu r1,-32(r1)", "stfd f31,24(r1)", "bl .+64", "lfd f31,24(r1)", "addi r1,r1,32", "blr"},
         0},
        {"a tail branch out",
         {"stwu r1,-32(r1)", "stfd f31,24(r1)", "fmul f31,f1,f1", "lfd f31,24(r1)", "addi r1,r1,32", "b .+64"},
         0},
    };
    for (const Case& k : cases) {
        const test::AssembledDol a = test::assembleDol(kAt, k.code);
        ASSERT_FALSE(a.bytes.empty()) << k.what << ": " << a.log;
        const Dol dol(a.bytes);
        // The registers rest on the slots found first: where privateSlots gives none, as it does
        // for a function with a call, there is no save to follow back. The tail branch case
        // restores f31 and still gives 0, because control leaves without a return of its own.
        EXPECT_EQ(restoredFprs(dol, kAt, a.end, privateSlots(dol, kAt, a.end)), k.fprs) << k.what;
    }
}

}  // namespace
}  // namespace qvrc
