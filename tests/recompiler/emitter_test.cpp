// Generated text of the translator: branches, labels, patches, fall-through
// and the integer instructions, compared line by line.
#include <gtest/gtest.h>

#include <algorithm>

#include "ppc_encode.h"
#include "src/recompiler/func_emitter.h"
#include "test_util.h"

namespace qvrc {
namespace {

using namespace enc;
using Lines = std::vector<std::string>;
constexpr u32 F = 0x80003100;

// One function of the given words at F, optionally followed by another
// function at its end.
struct Body {
    std::vector<u8> bytes;
    Dol dol;
    Recompiler rc;
    static FuncMap funcsFor(size_t n, bool next) {
        FuncMap m{{F, {"f", u32(n * 4)}}};
        if (next) m[F + u32(n * 4)] = {"next", 4};
        return m;
    }
    Body(const std::vector<u32>& words, bool next = false)
        : bytes(test::makeDol({{F,
                                [&] {
                                    auto w = words;
                                    w.push_back(kBlr);
                                    return w;
                                }()}})),
          dol(bytes),
          rc(dol, funcsFor(words.size(), next), {}, {}, nullptr) {}
    // The body lines; the frame (register locals) is checked on its own.
    Lines translate(size_t n) {
        FuncEmitter fe(rc, F, u32(n * 4));
        Lines all = test::withoutNotes(fe.translate());
        return Lines(all.begin() + std::ptrdiff_t(fe.frameSize()),
                     all.end() - std::ptrdiff_t(FuncEmitter::kFrameEndLines));
    }
};

Lines body(const std::vector<u32>& words, bool next = false) {
    Body b(words, next);
    return b.translate(words.size());
}

TEST(Translate, ReturnsAndFallThrough) {
    EXPECT_EQ(body({kBlr}), Lines{"    spill(); return;"});
    // A conditional return falls through into the next function or the dispatcher.
    const u32 beqlr = 0x4D820020;
    EXPECT_EQ(body({beqlr}, true),
              (Lines{"    if ((cr0 & kEq)) { spill(); return; }", "    spill(); f_80003104(c); return;"}));
    EXPECT_EQ(body({beqlr}),
              (Lines{"    if ((cr0 & kEq)) { spill(); return; }", "    spill(); c.call(0x80003104u); return;"}));
    EXPECT_EQ(body({kNop}), (Lines{"    // nop", "    spill(); c.call(0x80003104u); return;"}));
    // bl at the end falls through too. Its return point is past the body, so the
    // landing block of a non-local return has no case.
    EXPECT_EQ(body({b(F, 0x80009000, true)}),
              (Lines{"    const u32 entry_sp = c.r[1];", "    lr = 0x80003104u;",
                     "    spill(); c.call(0x80009000u); reload(); if (lr != 0x80003104u) goto L_nonlocal;",
                     "    spill(); c.call(0x80003104u); return;", "L_nonlocal:;",
                     "    if (c.lr - 0x80003100u < 0x00000004u && c.r[1] < entry_sp) { reload(); switch (c.lr) { "
                     "default: break; } }",
                     "    return;"}));
}

TEST(Translate, LoopsPollOnBackEdges) {
    // li r3,0 ; loop: addi r3,r3,1 ; bdnz loop ; blr
    EXPECT_EQ(
        body({addi(3, 0, 0), addi(3, 3, 1), bc(16, 0, F + 8, F + 4), kBlr}),
        (Lines{"    r3 = 0u;", "L_80003104:;", "    r3 = r3 + 1u;", "    ctr--;",
               "    if (ctr != 0) { if (c.irqDue(mem)) { c.r[3] = r3; c.ctr = ctr; service_irq(c); r3 = c.r[3]; ctr "
               "= c.ctr; } "
               "goto L_80003104; }",
               "    spill(); return;"}));
    // Forward branch: no poll. Branch to itself: polls.
    EXPECT_EQ(body({bc(12, 2, F, F + 8), b(F + 4, F + 4), kBlr}),
              (Lines{"    if ((cr0 & kEq)) goto L_80003108;", "L_80003104:;",
                     "    { if (c.irqDue(mem)) { service_irq(c); } goto L_80003104; }", "L_80003108:;",
                     "    spill(); return;"}));
}

TEST(Translate, JumpToOwnStartIsPolledGoto) {
    // gcc's "for (;;);" is a b to the function's own start: it must poll and
    // must not recurse on the host stack.
    EXPECT_EQ(body({b(F, F)}),
              (Lines{"L_80003100:;", "    { if (c.irqDue(mem)) { service_irq(c); } goto L_80003100; }"}));
    EXPECT_EQ(body({kNop, bc(4, 2, F + 4, F), kBlr}),
              (Lines{"L_80003100:;", "    // nop",
                     "    if (!(cr0 & kEq)) { if (c.irqDue(mem)) { service_irq(c); cr0 = c.cr[0]; } goto L_80003100; }",
                     "    spill(); return;"}));
}

TEST(Translate, BackEdgePollsKeepOnlyLiveRegisters) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    // Each loop starts at the function's start; the poll's write-back and
    // reload name exactly the registers some path from there reads before
    // writing. A return, a call or a path out of the loop counts as reading all.
    struct Case {
        std::vector<const char*> asmText;
        const char* poll;  // between "if (c.irqDue(mem)) {" and "}"
    } cases[] = {
        // cr0 and r4 are set again before any read; so is read by the compare.
        {{"cmpwi r3,10", "addi r3,r3,1", "addi r4,r3,5", "bne .-12"},
         " c.r[3] = r3; service_irq(c); r3 = c.r[3]; so = c.so & 1u; "},
        // r5 is set on one path only: the other reaches the return with the old
        // r5. addic. sets CA on every path.
        {{"cmpwi r3,0", "beq .+8", "li r5,1", "addic. r3,r3,-1", "bne .-16"},
         " c.r[3] = r3; c.r[5] = r5; service_irq(c); r3 = c.r[3]; r5 = c.r[5]; so = c.so & 1u; "},
        // A call reads every register but LR, which the bl sets first.
        {{"bl .+64", "li r4,1", "addi r3,r3,1", "bdnz .-12"},
         " c.r[3] = r3; c.r[4] = r4; c.ctr = ctr; service_irq(c); r3 = c.r[3]; r4 = c.r[4]; ctr = c.ctr; "},
    };
    for (const Case& k : cases) {
        std::string log;
        const std::vector<u32> words =
            test::assemble(std::vector<std::string>(k.asmText.begin(), k.asmText.end()), &log);
        ASSERT_EQ(words.size(), k.asmText.size()) << log;
        const Lines lines = body(words);
        std::string polls;
        for (const std::string& l : lines) {
            const size_t at = l.find("if (c.irqDue(mem)) {");
            if (at == std::string::npos) continue;
            const size_t from = at + 20;
            polls += l.substr(from, l.find('}', from) - from) + "|";
        }
        EXPECT_EQ(polls, std::string(k.poll) + "|") << k.asmText[0];
    }
}

TEST(Translate, EachCyclePollsOnce) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    // The walk from the entry closes each cycle on one edge, and only that
    // edge polls: the backward branches that do not close a cycle lose their
    // poll, and a fall or a forward jump that closes one gets it.
    struct Case {
        std::vector<const char*> asmText;
        Lines lines;
    } cases[] = {
        // Every way round the loop at H passes Y's fall into H, which polls
        // alone; the three backward branches (to X and twice to Y) no longer do.
        {{"li 4,0", "b .+16", "cmpwi 4,50", "bgt .+24", "bdz .+28", "addi 4,4,1", "cmpwi 4,10", "bgt .-20", "b .-16",
          "addi 4,4,3", "b .-24", "mr 3,4", "blr"},
         {"    r4 = 0u;",
          "    goto L_80003114;",
          "L_80003108:;",
          "    cr0 = cmpw(s32(r4), 50, so);",
          "    if ((cr0 & kGt)) goto L_80003124;",
          "L_80003110:;",
          "    ctr--;",
          "    if (ctr == 0) goto L_8000312C;",
          "    if (c.irqDue(mem)) { c.r[4] = r4; c.ctr = ctr; service_irq(c); r4 = c.r[4]; ctr = c.ctr; so = c.so & "
          "1u; }",
          "L_80003114:;",
          "    r4 = r4 + 1u;",
          "    cr0 = cmpw(s32(r4), 10, so);",
          "    if ((cr0 & kGt)) goto L_80003108;",
          "    goto L_80003110;",
          "L_80003124:;",
          "    r4 = r4 + 3u;",
          "    goto L_80003110;",
          "L_8000312C:;",
          "    r3 = r4;",
          "    spill(); return;"}},
        // Entered at the middle jump: the jump forward to it closes the outer
        // loop, and the beq its inner one.
        {{"b .+28", "lwz 4,0(3)", "cmpwi 4,1", "beq .-8", "cmpwi 4,0", "bne .+12", "b .+4", "b .-24", "mr 3,4", "blr"},
         {"    goto L_8000311C;", "L_80003104:;", "    r4 = rd32(mem, r3);", "    cr0 = cmpw(s32(r4), 1, so) & 0x2u;",
          "    if ((cr0 & kEq)) { if (c.irqDue(mem)) { c.r[3] = r3; service_irq(c); r3 = c.r[3]; so = c.so & 1u; } "
          "goto L_80003104; }",
          "    cr0 = cmpw(s32(r4), 0, so);", "    if (!(cr0 & kEq)) goto L_80003120;",
          "    { if (c.irqDue(mem)) { c.r[3] = r3; service_irq(c); r3 = c.r[3]; so = c.so & 1u; } goto L_8000311C; }",
          "L_8000311C:;", "    goto L_80003104;", "L_80003120:;", "    r3 = r4;", "    spill(); return;"}},
    };
    for (const Case& k : cases) {
        std::string log;
        const std::vector<u32> words =
            test::assemble(std::vector<std::string>(k.asmText.begin(), k.asmText.end()), &log);
        ASSERT_EQ(words.size(), k.asmText.size()) << log;
        EXPECT_EQ(body(words), k.lines) << k.asmText[1];
    }
}

TEST(Translate, ACrFieldKeepsOnlyTheBitsReadAfterIt) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    // Around the loop only cr5's gt is read (the exit sets cr5 again before
    // the return): the compares in the loop keep that bit, and so does the
    // poll's write-back. The one before the return reaches a site that reads
    // every register, and stays whole.
    const std::vector<std::string> text = {"cmplwi cr5,3,0", "ble cr5,.+16",   "addi 3,3,-1", "cmplwi cr5,3,0",
                                           "b .-12",         "cmplwi cr5,3,7", "blr"};
    std::string log;
    const std::vector<u32> words = test::assemble(text, &log);
    ASSERT_EQ(words.size(), text.size()) << log;
    EXPECT_EQ(body(words),
              (Lines{"    cr5 = cmplw(r3, 0x0u, so) & 0x4u;", "L_80003104:;", "    if (!(cr5 & kGt)) goto L_80003114;",
                     "    r3 = r3 - 1u;", "    cr5 = cmplw(r3, 0x0u, so) & 0x4u;",
                     "    { if (c.irqDue(mem)) { c.r[3] = r3; c.cr[5] = u8(cr5 & 0x4u); service_irq(c); r3 = c.r[3]; "
                     "cr5 = c.cr[5]; so = c.so & 1u; } goto L_80003104; }",
                     "L_80003114:;", "    cr5 = cmplw(r3, 0x7u, so);", "    spill(); return;"}));
}

TEST(Translate, JumpsWithKnownValuesPassCompareChains) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    // Each case sets r4 and r5 and jumps to the chain at 0x8000310C, which
    // ends at 0x80003128 (r4 = 1), 0x80003130 (r4 < r5 unsigned) or runs on
    // to a bso at 0x8000311C. A threaded jump runs the chain's compares and
    // goes where its values lead; one they do not decide keeps its target.
    const std::vector<std::string> chain = {"cmpwi 4,1", "beq .+24", "cmplw cr7,4,5", "blt cr7,.+24", "bso .+12",
                                            "li 3,1",    "blr",      "li 3,2",        "blr",          "li 3,3",
                                            "blr"};
    const std::string both = "    cr0 = cmpw(s32(r4), 1, so);|    cr7 = cmplw(r4, r5, so);|";
    struct Case {
        std::vector<std::string> head;  // three words, the last a jump to the chain
        std::string jump;               // the jump's lines
    } cases[] = {
        {{"li 4,1", "li 5,0", "b .+4"}, "    cr0 = cmpw(s32(r4), 1, so);|    goto L_80003128;"},
        {{"li 4,2", "li 5,3", "b .+4"}, both + "    goto L_80003130;"},
        // 0xFFFFFFFF is above 0 unsigned: on to the bso, which reads SO, which
        // no compare decides.
        {{"li 4,-1", "li 5,0", "b .+4"}, both + "    goto L_8000311C;"},
        // r5 unknown: the beq is decided, the second compare is not.
        {{"li 4,2", "lwz 5,0(3)", "b .+4"}, "    cr0 = cmpw(s32(r4), 1, so);|    goto L_80003114;"},
        // r4 unknown: the plain jump.
        {{"lwz 4,0(3)", "li 5,0", "b .+4"}, "    goto L_8000310C;"},
        // A conditional jump: its taken side runs the compares.
        {{"li 4,1", "cmpwi 6,0", "beq .+4"}, "    if ((cr0 & kEq)) { cr0 = cmpw(s32(r4), 1, so); goto L_80003128; }"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> text = k.head;
        text.insert(text.end(), chain.begin(), chain.end());
        std::string log;
        const std::vector<u32> words = test::assemble(text, &log);
        ASSERT_EQ(words.size(), text.size()) << log;
        std::string all = "|";
        for (const std::string& l : body(words)) all += l + "|";
        EXPECT_NE(all.find("|" + k.jump + "|"), std::string::npos) << k.head[0] << ", " << k.head[1] << "\n" << all;
    }
}

TEST(Translate, CallsAndTailCalls) {
    Body bd({b(F, F + 8, true), bc(12, 0, F + 4, 0x80009000, true), b(F + 8, F + 12), kBlr, b(F + 16, 0x80009000)},
            true);
    // Each call checks that it came back to its return address; one that did not
    // (a longjmp to an outer frame) goes to the landing block, which continues
    // at a return point of this function only in the frame the guest returned to.
    EXPECT_EQ(
        bd.translate(5),
        (Lines{
            "    const u32 entry_sp = c.r[1];", "    lr = 0x80003104u;",
            "    spill(); c.call(0x80003108u); reload(); if (lr != 0x80003104u) goto L_nonlocal;",  // bl into itself
            "L_80003104:;", "    lr = 0x80003108u;",
            "    if ((cr0 & kLt)) { spill(); c.call(0x80009000u); reload(); if (lr != 0x80003108u) goto L_nonlocal; }",
            "L_80003108:;", "    goto L_8000310C;", "L_8000310C:;", "    spill(); return;",
            "    spill(); c.call(0x80009000u); return;", "L_nonlocal:;",
            "    if (c.lr - 0x80003100u < 0x00000014u && c.r[1] < entry_sp) { reload(); switch (c.lr) { case "
            "0x80003104u: goto L_80003104; case 0x80003108u: goto L_80003108; default: break; } }",
            "    return;"}));
    // Conditional tail call to the next function, with a CTR test.
    EXPECT_EQ(body({bc(0, 1, F, F + 4)}, true),
              (Lines{"    ctr--;", "    if (ctr != 0 && !(cr0 & kGt)) { spill(); f_80003104(c); return; }",
                     "    spill(); f_80003104(c); return;"}));
    EXPECT_EQ(body({bc(18, 0, F, F + 4)}, true),
              (Lines{"    ctr--;", "    if (ctr == 0) { spill(); f_80003104(c); return; }",
                     "    spill(); f_80003104(c); return;"}));
}

// bcl 20,31,$+4 ; mflr r30 (libgcc's position-independent routines read their
// own address this way): LR is set, nothing is called, the next word follows.
TEST(Translate, LinkBranchToNextWordOnlySetsLr) {
    const u32 getPc = 0x429F0005, mflr30 = 0x7FC802A6;
    EXPECT_EQ(body({getPc, mflr30, kBlr}), (Lines{"    lr = 0x80003104u;", "    r30 = lr;", "    spill(); return;"}));
    // bl $+4, and a decrementing bcl whose both ways reach the next word.
    EXPECT_EQ(body({b(F, F + 4, true), bc(16, 0, F + 4, F + 8, true), kBlr}),
              (Lines{"    lr = 0x80003104u;", "    ctr--;", "    lr = 0x80003108u;", "    spill(); return;"}));
    // As the last word, it falls through into the function that starts there.
    EXPECT_EQ(body({getPc}, true), (Lines{"    lr = 0x80003104u;", "    spill(); f_80003104(c); return;"}));
}

TEST(Translate, IndirectBranches) {
    const Lines landing{"L_nonlocal:;",
                        "    if (c.lr - 0x80003100u < 0x00000004u && c.r[1] < entry_sp) { reload(); switch (c.lr) { "
                        "default: break; } }",
                        "    return;"};
    auto withLanding = [&](Lines l) {
        l.insert(l.begin(), "    const u32 entry_sp = c.r[1];");
        l.insert(l.end(), landing.begin(), landing.end());
        return l;
    };
    EXPECT_EQ(
        body({0x4E800021}),  // blrl
        withLanding({"    { const u32 t = lr; lr = 0x80003104u; spill(); c.call(t); reload(); if (lr != 0x80003104u) "
                     "goto L_nonlocal; }",
                     "    spill(); c.call(0x80003104u); return;"}));
    EXPECT_EQ(
        body({0x4E800421}),  // bctrl
        withLanding({"    lr = 0x80003104u; spill(); c.call(ctr); reload(); if (lr != 0x80003104u) goto L_nonlocal;",
                     "    spill(); c.call(0x80003104u); return;"}));
    EXPECT_EQ(body({kBctr}), Lines{"    spill(); c.call(ctr); return;"});
    // bdnzlr decrements; bcctr never does (BO & 4 forced).
    EXPECT_EQ(body({0x4C000020, 0x4C000420}),
              (Lines{"    ctr--;", "    if (ctr != 0 && !(cr0 & kLt)) { spill(); return; }",
                     "    if (!(cr0 & kLt)) { spill(); c.call(ctr); return; }",
                     "    spill(); c.call(0x80003108u); return;"}));
}

TEST(Translate, JumpTableSwitch) {
    Body bd({kNop, kNop, kBctr, kBlr});
    bd.rc.jumpTables[F + 8] = {F + 12, F, F + 12, 0x80009000, F + 4, F + 6};  // F+6: no instruction
    EXPECT_EQ(bd.translate(4), (Lines{"L_80003100:;", "    // nop", "L_80003104:;", "    // nop",
                                      "    switch (ctr) { case 0x80003100u: { if (c.irqDue(mem)) { "
                                      "service_irq(c); ctr = c.ctr; } goto L_80003100; } "
                                      "case 0x80003104u: { if (c.irqDue(mem)) { service_irq(c); ctr = c.ctr; } goto "
                                      "L_80003104; } case 0x8000310Cu: goto L_8000310C; "
                                      "default: spill(); c.call(ctr); return; }",
                                      "L_8000310C:;", "    spill(); return;"}));
    Body none({kBctr});
    none.rc.jumpTables[F] = {0x80009000};
    EXPECT_EQ(none.translate(1), Lines{"    switch (ctr) {  default: spill(); c.call(ctr); return; }"});
}

TEST(Translate, PatchesAndUnsupported) {
    Body bd({kNop, b(F + 4, F + 4), 0x00000000});
    bd.rc.patches[F + 4] = {{1, 0x38600001}, {7, 0x00000000}};
    EXPECT_EQ(
        bd.translate(3),
        (Lines{"    // nop", "L_80003104:;", "    if (g_patches[1]) {", "    r3 = 1u;",
               "    } else if (g_patches[7]) {", "    spill(); c.unimplemented(0x80003104u, 0x00000000u); // op0",
               "    } else {", "    { if (c.irqDue(mem)) { spill(); service_irq(c); reload(); } goto L_80003104; }",
               "    }", "    spill(); c.unimplemented(0x80003108u, 0x00000000u); // op0",
               "    spill(); c.call(0x8000310Cu); return;"}));
    EXPECT_EQ(bd.rc.unsupported, (std::map<std::string, u32>{{"op0", 2}}));

    // The fall-through follows the DOL's own last word, not its patch.
    Body last({kBlr});
    last.rc.patches[F] = {{2, kNop}};
    EXPECT_EQ(last.translate(1),
              (Lines{"    if (g_patches[2]) {", "    // nop", "    } else {", "    spill(); return;", "    }"}));
}

// A load loses its range test only where the address is plain RAM for every
// execution: proven from values set in the same straight run (no label, call
// or poll between).
TEST(Translate, LoadsWithoutTestNeedProof) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    struct Case {
        std::vector<std::string> src;
        const char* load;  // the last line that loads or stores (or the one at index at)
        int at = -1;
    };
    const Case cases[] = {
        {{"lis r9,0x8000", "lwz r3,0x100(r9)"}, "r3 = rd32p(mem, r9 + 256u);"},
        {{"lis r9,0x8000", "lha r3,2(r9)"}, "r3 = u32(s16(rd16p(mem, r9 + 2u)));"},
        // The window's last word; one byte further crosses its end. Below it
        // and the uncached mirror keep the test.
        {{"lis r9,0x8400", "lwz r3,-4(r9)"}, "r3 = rd32p(mem, r9 - 4u);"},
        {{"lis r9,0x8400", "lwz r3,-3(r9)"}, "r3 = rd32(mem, r9 - 3u);"},
        {{"lis r9,0x8400", "lbz r3,-1(r9)"}, "r3 = rd8p(mem, r9 - 1u);"},
        {{"lis r9,0x7fff", "lwz r3,0x7ff0(r9)"}, "r3 = rd32(mem, r9 + 32752u);"},
        {{"lis r9,0xc000", "lwz r3,0(r9)"}, "r3 = rd32(mem, r9);"},
        // Base and bounded index in one run; sums and ori of proven values.
        {{"lis r8,0x8000", "addi r8,r8,0x1000", "rlwinm r6,r3,2,22,29", "lwzx r3,r8,r6"},
         "r3 = rd32p(mem, (r8 + r6));"},
        {{"lis r8,0x8000", "ori r8,r8,0x8000", "lbz r6,0(r4)", "add r7,r8,r6", "lhzx r3,r7,r6"},
         "r3 = rd16p(mem, (r7 + r6));"},
        {{"lis r8,0x8000", "andi. r6,r5,0xffff", "lbzx r3,r6,r8"}, "r3 = rd8p(mem, (r6 + r8));"},
        // An index bounded too widely, a base changed by an unknown value, a
        // sum that may wrap: tested.
        {{"lis r8,0x83ff", "rlwinm r6,r3,0,12,31", "lwzx r3,r8,r6"}, "r3 = rd32(mem, (r8 + r6));"},
        {{"lis r8,0x8000", "add r8,r8,r4", "lwz r3,0(r8)"}, "r3 = rd32(mem, r8);"},
        {{"lis r8,0xffff", "ori r8,r8,0xffff", "lbz r6,0(r4)", "lbzx r3,r8,r6"}, "r3 = rd8(mem, (r8 + r6));"},
        // A loop: the base set before it is not proven at the label (the
        // poll may change it), though the index is proven after it.
        {{"lis r8,0x8000", "addi r8,r8,0x1000", "1: rlwinm r6,r3,2,22,29", "lwzx r3,r8,r6", "bdnz 1b"},
         "r3 = rd32(mem, (r8 + r6));"},
        {{"lis r8,0x8000", "1: lwz r3,8(r8)", "bdnz 1b"}, "r3 = rd32(mem, r8 + 8u);"},
        // A label between index and access: other paths bring other indexes.
        {{"lis r8,0x8000", "rlwinm r6,r3,2,22,29", "1: lwzx r3,r8,r6", "mr r6,r3", "bdnz 1b"},
         "r3 = rd32(mem, (r8 + r6));"},
        // A call may change every register: what was proven before it is lost.
        {{"lis r8,0x8000", "rlwinm r6,r3,2,22,29", "bl .+0x1000", "lwzx r3,r8,r6"}, "r3 = rd32(mem, (r8 + r6));"},
        {{"lis r8,0x8000", "bl .+0x1000", "rlwinm r6,r3,2,22,29", "lwzx r3,r8,r6"}, "r3 = rd32(mem, (r8 + r6));"},
        // Accesses near one base in a run share one test, of the first that
        // another store near the base follows (or, at a store, any access, or
        // at a load three more loads: their plain loads combine): not past a
        // write of the base (the load's own too), a label, a call, or kNear
        // bytes.
        {{"lwz r3,4(r9)", "lhz r4,-128(r9)", "stw r3,0(r9)"}, "r4 = rd16n(mem, h9, r9, -128);", 1},
        {{"lwz r3,4(r9)", "lhz r4,-128(r9)"}, "r4 = rd16(mem, r9 - 128u);"},
        {{"lwz r3,0(r9)", "lwz r4,4(r9)", "lwz r5,8(r9)", "lwz r6,12(r9)"}, "r6 = rd32n(mem, h9, r9, 12);"},
        {{"lbz r3,4(r9)", "stw r3,0(r9)", "lbz r4,127(r9)"}, "r4 = rd8n(mem, h9, r9, 127);"},
        // A conditional branch leaves the run on its fall-through, which goes
        // on with the pointer (an unrolled compare loop): the poll of a
        // branch back is on the taken path only. After a call, or a load
        // into the base, the next access sets the pointer again.
        {{"lbz r3,4(r9)", "cmpw r3,r4", "bne .-8", "lbz r4,5(r9)", "stb r4,6(r9)"}, "r4 = rd8n(mem, h9, r9, 5);", 1},
        {{"1: lis r8,0x8000", "rlwinm r6,r3,2,22,29", "bdnz 1b", "lwzx r3,r8,r6"}, "r3 = rd32p(mem, (r8 + r6));"},
        {{"lbz r3,4(r9)", "cmpw r3,r4", "bnel .+0x100", "lbz r4,5(r9)", "stb r4,6(r9)"},
         "r4 = rd8n(mem, h9 = nearp(mem, r9), r9, 5);",
         1},
        {{"lwz r9,4(r9)", "lwz r4,8(r9)", "stw r4,0(r9)"}, "r4 = rd32n(mem, h9 = nearp(mem, r9), r9, 8);", 1},
        // addi r9,r9,k keeps the pointer, k further on, while the sum stays
        // near; any other write of r9 ends it.
        {{"lwz r3,4(r9)", "addi r9,r9,4", "lwz r4,8(r9)", "stw r4,0(r9)"}, "r4 = rd32n(mem, h9, r9, 8, 4);", 1},
        {{"lbz r3,0(r9)", "addi r9,r9,16", "lbz r4,-15(r9)", "stb r4,-1(r9)"}, "wr8n(mem, h9, r9, -1, r4, 16);"},
        {{"lbz r3,0(r9)", "addi r9,r9,16", "lbz r4,-15(r9)", "stb r4,-1(r9)"},
         "r3 = rd8n(mem, h9 = nearp(mem, r9), r9, 0);",
         0},
        {{"lwz r3,4(r9)", "stw r3,0(r9)", "addi r9,r9,500", "lwz r4,28(r9)"}, "r4 = rd32(mem, r9 + 28u);"},
        {{"lwz r3,4(r9)", "lwz r4,0(r9)", "addi r9,r9,100", "addi r9,r9,-100", "lwz r4,-128(r9)", "stw r4,-124(r9)"},
         "r4 = rd32n(mem, h9, r9, -128);",
         2},
        {{"lwz r3,4(r9)", "stw r3,0(r9)", "addi r9,r10,4", "lwz r4,8(r9)"}, "r4 = rd32(mem, r9 + 8u);"},
        {{"lwz r3,4(r9)", "stw r3,0(r9)", "addi r9,r9,4", "1: lwz r4,8(r9)", "bdnz 1b"}, "r4 = rd32(mem, r9 + 8u);"},
        {{"lwz r3,4(r9)", "stw r3,0(r9)", "1: lwz r4,8(r9)", "bdnz 1b"}, "r4 = rd32(mem, r9 + 8u);"},
        {{"lwz r3,4(r9)", "stw r3,0(r9)", "bl .+0x1000", "lwz r4,8(r9)"}, "r4 = rd32(mem, r9 + 8u);"},
        {{"lwz r3,4(r9)", "stw r3,0(r9)", "mfspr r5,268", "lwz r4,8(r9)"},
         "r4 = rd32(mem, r9 + 8u);"},  // reloads every register
        {{"lwz r3,0(r9)", "stw r3,4(r9)", "lwz r4,512(r9)"}, "r4 = rd32(mem, r9 + 512u);"},
        // Stores near the base take the pointer too (one past kNear does not).
        {{"lwz r3,0(r9)", "lwz r4,4(r9)", "stw r3,124(r9)"}, "wr32n(mem, h9, r9, 124, r3);"},
        {{"lhz r3,8(r9)", "lbz r4,-128(r9)", "sth r3,-128(r9)"}, "wr16n(mem, h9, r9, -128, r3);"},
        {{"lwz r3,0(r9)", "lwz r4,4(r9)", "stb r3,512(r9)"}, "wr8(mem, r9 + 512u, r3);"},
        {{"lwz r3,0(r9)", "stw r3,4(r9)"}, "r3 = rd32n(mem, h9 = nearp(mem, r9), r9, 0);", 0},
        {{"stw r3,0(r9)", "stw r4,4(r9)", "lwz r4,8(r9)"}, "wr32n(mem, h9, r9, 4, r4);", 1},
        {{"stw r3,0(r9)"}, "wr32(mem, r9, r3);"},
        // Stores through a register the function sets to the pipe's page,
        // within the pipe's 32 bytes, test for the pipe as they run: the
        // register may hold anything by then (a label, a call), the test
        // keeps every other address on its way.
        {{"lis r9,0xCC01", "stw r3,-32768(r9)"}, "wr32q(mem, r9 - 32768u, r3);"},
        {{"lis r9,0xCC00", "ori r9,r9,0x8000", "1: sth r3,0(r9)", "bl .+0x1000", "bdnz 1b"}, "wr16q(mem, r9, r3);"},
        {{"lis r9,0xCC00", "ori r9,r9,0x8000", "stb r3,31(r9)"}, "wr8q(mem, r9 + 31u, r3);"},
        {{"lis r9,0xCC00", "ori r9,r9,0x8000", "stb r3,32(r9)"}, "wr8(mem, r9 + 32u, r3);"},
        {{"lis r9,0xCC00", "stw r3,0(r10)"}, "wr32(mem, r10, r3);"},
        {{"lis r9,0xCD00", "stw r3,0(r9)"}, "wr32(mem, r9, r3);"},
        // Pipe stores at one address in a straight line, with register work
        // and loads between them, share one test of the direct path (the
        // run's bytes at its first store), each at its offset in the run; a
        // stored single loaded just before is stored as loaded.
        {{"lis r9,0xCC00", "ori r9,r9,0x8000", "stw r3,0(r9)", "stb r4,0(r9)", "sth r5,0(r9)"},
         "pr = pipeRunOpen(mem, r9, 7u); wrRun<4>(mem, pr, r9, r3, 0u);",
         0},
        {{"lis r9,0xCC00", "ori r9,r9,0x8000", "stw r3,0(r9)", "stb r4,0(r9)", "sth r5,0(r9)"},
         "wrRunEnd<2>(mem, pr, r9, r5, 5u);"},
        {{"lis r9,0xCC00", "ori r9,r9,0x8000", "stw r3,0(r9)", "stb r4,0(r9)", "sth r5,0(r9)"},
         "wrRun<1>(mem, pr, r9, r4, 4u);",
         1},
        {{"lis r9,0xCC00", "ori r9,r9,0x8000", "stw r3,0(r9)", "addi r4,r4,1", "rlwinm r5,r4,8,0,23", "lfs f1,0(r10)",
          "fmr f2,f3", "cmpw r4,r5", "stfs f1,0(r9)"},
         "wrRunEnd<4>(mem, pr, r9, bits32(f1s), 4u);"},
        {{"lis r9,0xCC01", "stw r3,-32768(r9)", "stw r4,-32768(r9)"}, "wrRunEnd<4>(mem, pr, r9 - 32768u, r4, 4u);"},
        // Not past a label, a call, another store, a write of the base or a
        // load into it, nor between two addresses of the pipe.
        {{"lis r9,0xCC00", "ori r9,r9,0x8000", "stw r3,0(r9)", "1: stw r4,0(r9)", "bdnz 1b"}, "wr32q(mem, r9, r4);"},
        {{"lis r9,0xCC00", "ori r9,r9,0x8000", "stw r3,0(r9)", "bl .+0x1000", "stw r4,0(r9)"}, "wr32q(mem, r9, r4);"},
        {{"lis r9,0xCC00", "ori r9,r9,0x8000", "stw r3,0(r9)", "stw r5,8(r1)", "stw r4,0(r9)"}, "wr32q(mem, r9, r4);"},
        {{"lis r9,0xCC00", "ori r9,r9,0x8000", "stw r3,0(r9)", "addi r9,r9,0", "stw r4,0(r9)"}, "wr32q(mem, r9, r4);"},
        {{"lis r9,0xCC00", "ori r9,r9,0x8000", "stw r3,0(r9)", "lwz r9,0(r10)", "stw r4,0(r9)"}, "wr32q(mem, r9, r4);"},
        {{"lis r9,0xCC00", "ori r9,r9,0x8000", "stw r3,0(r9)", "stw r4,4(r9)"}, "wr32q(mem, r9, r3);", 0},
        // Through a base loaded from memory (a game's pipe pointer) stores at
        // one address make a run as well, which tests for the pipe once; a
        // lone one is a plain store, whose cold path finds the pipe.
        {{"lwz r9,0(r3)", "stw r4,0(r9)", "stfs f1,0(r9)"},
         "pr = pipeRunOpen(mem, r9, 8u); wrRun<4>(mem, pr, r9, r4, 0u);",
         1},
        {{"lwz r9,0(r3)", "stw r4,0(r9)"}, "wr32(mem, r9, r4);"},
        // The update forms write rA: unchanged.
        {{"lis r8,0x8000", "lwzu r3,4(r8)"}, "{ const u32 e = r8 + 4u; r3 = rd32(mem, e); r8 = e; }"},
    };
    for (const Case& c : cases) {
        std::string log;
        const std::vector<u32> words = test::assemble(c.src, &log);
        ASSERT_EQ(words.size(), c.src.size()) << log;
        std::vector<std::string> accesses;
        for (const std::string& l : body(words))
            if (l.find("rd") != std::string::npos || l.find("wr") != std::string::npos) accesses.push_back(l);
        ASSERT_FALSE(accesses.empty()) << c.src.back();
        const std::string got = c.at < 0 ? accesses.back() : accesses[size_t(c.at)];
        EXPECT_EQ(got, std::string("    ") + c.load) << c.src.back();
    }

    // A patch may put another value in the base: its pc proves nothing.
    Body patched({lis(9, 0x8000), 0x80690000 /* lwz r3,0(r9) */});
    patched.rc.patches[F] = {{1, lis(9, 0xC000)}};
    const Lines got = patched.translate(2);
    EXPECT_NE(std::find(got.begin(), got.end(), "    r3 = rd32(mem, r9);"), got.end());
    // A host pointer set inside a patch switch might be skipped.
    Body near({0x80690004 /* lwz r3,4(r9) */, 0x80890008 /* lwz r4,8(r9) */});
    near.rc.patches[F] = {{1, kNop}};
    const Lines nearGot = near.translate(2);
    EXPECT_NE(std::find(nearGot.begin(), nearGot.end(), "    r4 = rd32(mem, r9 + 8u);"), nearGot.end());
}

// Three or four lfs through one base into one row of 16 bytes (a matrix
// row) load the row once at the first of them; each takes its word, in guest
// order, where the base's neighbourhood is plain, else its own load. Not past
// a store, another access, a call, a label, a write of the base; not for two
// words, words across two rows, or words off the row's word boundaries.
TEST(Translate, FloatRowsLoadTheirSixteenBytesOnce) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    struct Case {
        std::vector<std::string> src;
        size_t at;         // which lfs (in order)
        const char* word;  // what it loads
    };
    const Case cases[] = {
        {{"lfs f1,0(r9)", "lfs f2,4(r9)", "lfs f3,8(r9)"},
         0,
         "(q0 = nearRow(mem, (h9 = nearp(mem, r9)), 0), nearLane(mem, q0, h9, 0, r9, 0))"},
        {{"lfs f1,0(r9)", "lfs f2,4(r9)", "lfs f3,8(r9)"}, 2, "nearLane(mem, q0, h9, 2, r9, 8)"},
        // Shuffled, with float work between, two rows interleaved.
        {{"lfs f1,36(r9)", "fmuls f2,f1,f1", "lfs f3,16(r9)", "lfs f4,32(r9)", "lfs f5,20(r9)", "lfs f6,44(r9)",
          "lfs f7,24(r9)"},
         0,
         "(q0 = nearRow(mem, (h9 = nearp(mem, r9)), 32), nearLane(mem, q0, h9, 1, r9, 36))"},
        {{"lfs f1,36(r9)", "fmuls f2,f1,f1", "lfs f3,16(r9)", "lfs f4,32(r9)", "lfs f5,20(r9)", "lfs f6,44(r9)",
          "lfs f7,24(r9)"},
         1,
         "(q1 = nearRow(mem, (h9), 16), nearLane(mem, q1, h9, 0, r9, 16))"},
        {{"lfs f1,36(r9)", "fmuls f2,f1,f1", "lfs f3,16(r9)", "lfs f4,32(r9)", "lfs f5,20(r9)", "lfs f6,44(r9)",
          "lfs f7,24(r9)"},
         4,
         "nearLane(mem, q0, h9, 3, r9, 44)"},
        {{"lfs f1,-16(r9)", "lfs f2,-12(r9)", "lfs f3,-4(r9)"}, 2, "nearLane(mem, q0, h9, 3, r9, -4)"},
        // The row stays within kNear of the base.
        {{"lfs f1,496(r9)", "lfs f2,500(r9)", "lfs f3,504(r9)"},
         0,
         "(q0 = nearRow(mem, (h9 = nearp(mem, r9)), 496), nearLane(mem, q0, h9, 0, r9, 496))"},
        {{"lfs f1,512(r9)", "lfs f2,516(r9)", "lfs f3,520(r9)"}, 0, "rd32(mem, r9 + 512u)"},
        // Not rows.
        {{"lfs f1,0(r9)", "lfs f2,4(r9)"}, 0, "rd32(mem, r9)"},
        {{"lfs f1,8(r9)", "lfs f2,12(r9)", "lfs f3,16(r9)", "lfs f4,20(r9)"},
         0,
         "rd32n(mem, h9 = nearp(mem, r9), r9, 8)"},
        {{"lfs f1,2(r9)", "lfs f2,6(r9)", "lfs f3,10(r9)", "lfs f4,14(r9)"},
         0,
         "rd32n(mem, h9 = nearp(mem, r9), r9, 2)"},
        {{"lfs f1,0(r9)", "stw r3,64(r9)", "lfs f2,4(r9)", "lfs f3,8(r9)"},
         0,
         "rd32n(mem, h9 = nearp(mem, r9), r9, 0)"},
        {{"lfs f1,0(r9)", "stfs f1,0(r10)", "lfs f2,4(r9)", "lfs f3,8(r9)"}, 0, "rd32(mem, r9)"},
        {{"lfs f1,0(r9)", "lwz r3,0(r10)", "lfs f2,4(r9)", "lfs f3,8(r9)"}, 0, "rd32(mem, r9)"},
        {{"lfs f1,0(r9)", "bl .+0x1000", "lfs f2,4(r9)", "lfs f3,8(r9)"}, 0, "rd32(mem, r9)"},
        {{"lfs f1,0(r9)", "1: lfs f2,4(r9)", "lfs f3,8(r9)", "bdnz 1b"}, 0, "rd32(mem, r9)"},
        {{"lfs f1,0(r9)", "addi r9,r9,0", "lfs f2,4(r9)", "lfs f3,8(r9)"}, 0, "rd32(mem, r9)"},
        {{"lfs f1,0(r9)", "lfsu f2,4(r9)", "lfs f3,8(r9)"}, 0, "rd32(mem, r9)"},
    };
    for (const Case& c : cases) {
        std::string log;
        const std::vector<u32> words = test::assemble(c.src, &log);
        ASSERT_EQ(words.size(), c.src.size()) << log;
        Lines loads;
        for (const std::string& l : body(words))
            if (l.find("widenSingle(") != std::string::npos) loads.push_back(l);
        ASSERT_LT(c.at, loads.size()) << c.src[0];
        // The word goes to the double alone, or to the float copy too.
        const std::string& l = loads[c.at];
        EXPECT_TRUE(l.find(std::string("widenSingle(") + c.word + ");") != std::string::npos ||
                    l.find(std::string("const u32 v = ") + c.word + ";") != std::string::npos)
            << c.src[0] << " ... " << c.src.back() << ": " << l;
    }
}

TEST(Translate, FrameKeepsUsedRegistersInLocals) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    std::string log;
    const std::vector<u32> words = test::assemble(
        {"addi r3,r4,1", "cmpwi cr7,r3,0", "mtctr r5", "stw r6,8(r1)", "lfs f2,0(r1)", "fadd f1,f2,f1"}, &log);
    ASSERT_EQ(words.size(), 6u) << log;
    Body bd(words);
    FuncEmitter fe(bd.rc, F, 7 * 4);
    const Lines all = fe.translate();
    ASSERT_EQ(fe.frameSize(), 8u);
    // Loaded: every register read or written. Written back: only those the
    // function changes (lfs fills both slots of f2; fadd only slot 0 of f1).
    // Memory accesses take the globals they need from one local copy.
    EXPECT_EQ(
        Lines(all.begin(), all.begin() + 8),
        (Lines{"    const GuestMem mem = guestMem();",
               "    [[maybe_unused]] u32 r1 = c.r[1], r3 = c.r[3], r4 = c.r[4], r5 = c.r[5], r6 = c.r[6];",
               "    [[maybe_unused]] double f1 = c.f[1], f2 = c.f[2];", "    [[maybe_unused]] double ps2 = c.ps1[2];",
               "    [[maybe_unused]] u32 cr7 = c.cr[7];", "    [[maybe_unused]] u32 ctr = c.ctr, so = c.so & 1u;",
               "#define spill() do { c.r[3] = r3; c.f[1] = f1; c.f[2] = f2; c.ps1[2] = ps2; c.cr[7] = u8(cr7); "
               "c.ctr = ctr; } while (0)",
               "#define reload() do { r1 = c.r[1]; r3 = c.r[3]; r4 = c.r[4]; r5 = c.r[5]; r6 = c.r[6]; f1 = c.f[1]; "
               "f2 = c.f[2]; ps2 = c.ps1[2]; cr7 = c.cr[7]; ctr = c.ctr; so = c.so & 1u; } while (0)"}));
    EXPECT_EQ(Lines(all.end() - 2, all.end()), (Lines{"#undef spill", "#undef reload"}));

    // Context members, comments and names that only look like registers are
    // not locals.
    Body other({0x00000000, ori(3, 0, 1)});
    FuncEmitter fe2(other.rc, F, 3 * 4);
    const Lines lines = fe2.translate();
    ASSERT_EQ(fe2.frameSize(), 3u);
    EXPECT_EQ(lines[0], "    [[maybe_unused]] u32 r0 = c.r[0], r3 = c.r[3];");
    EXPECT_EQ(lines[1], "#define spill() do { c.r[3] = r3; } while (0)");

    // Compound updates write too: "so |= ov" of an overflow form, "ctr--".
    const std::vector<u32> more = test::assemble({"addo. r3,r4,r5", "bdnz .-4"}, &log);
    ASSERT_EQ(more.size(), 2u) << log;
    Body loop(more);
    FuncEmitter fe3(loop.rc, F, 3 * 4);
    const Lines l3 = fe3.translate();
    ASSERT_EQ(fe3.frameSize(), 6u);
    EXPECT_EQ(l3[0], "    const GuestMem mem = guestMem();");  // for the poll
    EXPECT_EQ(l3[4],
              "#define spill() do { c.r[3] = r3; c.cr[0] = u8(cr0); c.ctr = ctr; c.so = so; c.ov = ov; } while (0)");
}

// Instruction words assembled by binutils, and the exact line(s) each gives.
struct InsnCase {
    const char* asmText;
    Lines lines;
};

void checkTable(const std::vector<InsnCase>& cases) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    std::vector<std::string> src;
    for (const auto& c : cases) src.push_back(c.asmText);
    std::string log;
    const std::vector<u32> words = test::assemble(src, &log);
    ASSERT_EQ(words.size(), cases.size()) << log;
    for (size_t i = 0; i < cases.size(); i++) {
        Lines got = body({words[i]});
        got.pop_back();  // the fall-through line
        Lines want;
        for (const auto& l : cases[i].lines) want.push_back("    " + l);
        EXPECT_EQ(got, want) << cases[i].asmText;
    }
}

// Words of the stack frame stored in a straight run are loaded back from
// the registers they were stored from (an integer's conversion to double:
// two words stored, one double loaded), while those hold them.
TEST(Translate, FrameWordsComeFromTheRegistersThatStoredThem) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    struct Case {
        std::vector<std::string> src;
        const char* want;  // the last line
    };
    const Case cases[] = {
        {{"stw r10,12(r1)", "stw r9,8(r1)", "lfd f10,8(r1)"}, "f10 = dbl((u64(r9) << 32) | r10);"},
        // A register known to hold a constant gives the constant.
        {{"lis r9,0x4330", "stw r9,8(r1)", "li r9,5", "stw r10,12(r1)", "lfd f10,8(r1)"},
         "f10 = dbl((u64(0x43300000u) << 32) | r10);"},
        {{"stw r9,8(r1)", "lwz r3,8(r1)"}, "r3 = r9;"},
        {{"stw r3,8(r1)", "lwz r3,8(r1)"}, "// the word stored from it"},
        // stfiwx through a register that holds r1 plus a constant, the FPR
        // written again before the load.
        {{"fctiwz f12,f12", "addi r9,r1,52", "stfiwx f12,0,r9", "lfs f12,0(r3)", "lwz r9,52(r1)"}, "r9 = fi12;"},
        // Lost: the source written, a store through another base, r1 moved,
        // another path (a label), another offset.
        {{"stw r9,8(r1)", "addi r9,r9,1", "lwz r3,8(r1)"}, "r3 = rd32n(mem, h1, r1, 8);"},
        {{"stw r9,8(r1)", "stw r4,0(r5)", "lwz r3,8(r1)"}, "r3 = rd32n(mem, h1, r1, 8);"},
        {{"stw r9,8(r1)", "stwu r1,-16(r1)", "lwz r3,24(r1)"}, "r3 = rd32(mem, r1 + 24u);"},
        {{"stw r9,8(r1)", "1: lwz r3,8(r1)", "bdnz 1b"}, "r3 = rd32(mem, r1 + 8u);"},
        {{"stw r9,8(r1)", "lwz r3,12(r1)"}, "r3 = rd32n(mem, h1, r1, 12);"},
    };
    for (const Case& c : cases) {
        std::string log;
        const std::vector<u32> words = test::assemble(c.src, &log);
        ASSERT_EQ(words.size(), c.src.size()) << log;
        Lines lines = body(words);
        while (!lines.empty() &&
               (lines.back().find("return") != std::string::npos || lines.back().find("L_") == 0 ||
                lines.back().find("if (ctr") != std::string::npos || lines.back().find("ctr--") != std::string::npos))
            lines.pop_back();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), std::string("    ") + c.want) << c.src.back();
    }
    // The store of stfiwx into the frame goes through its word.
    std::string log;
    const Lines stfiwx = body(test::assemble({"addi r9,r1,52", "stfiwx f12,0,r9"}, &log));
    EXPECT_NE(std::find(stfiwx.begin(), stfiwx.end(), "    { fi12 = u32(bits64(f12)); wr32(mem, (0u + r9), fi12); }"),
              stfiwx.end());
}

// A direct call of a leaf function of at most Recompiler::inlineWords words
// in one straight run (no branch, no SPR, no frame of its own) takes its
// code in place: LR set as the call sets it, each of the leaf's instructions
// with its own address in its note, no context handed over, float arguments
// in the caller's float copies.
TEST(Translate, SmallLeavesAreTranslatedIntoTheirCallers) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    struct Case {
        std::vector<std::string> leaf;  // at F + 12, after "lfs f1,0(r3)", "bl leaf", "blr"
        bool inlined;
        const char* why;
    };
    const Case cases[] = {
        {{"lwz r9,-32760(r13)", "stfs f1,0(r9)", "blr"}, true, "a vertex helper"},
        {{"blr"}, true, "an empty leaf"},
        {{"cmpwi r3,0", "beqlr", "stfs f1,0(r9)", "blr"}, false, "a branch"},
        {{"mflr r0", "stfs f1,0(r9)", "blr"}, false, "an SPR"},
        {{"stwu r1,-16(r1)", "stfs f1,8(r1)", "addi r1,r1,16", "blr"}, false, "a frame of its own"},
        {{"stfs f1,0(r9)", "stfs f1,0(r9)", "stfs f1,0(r9)", "stfs f1,0(r9)", "stfs f1,0(r9)", "stfs f1,0(r9)",
          "stfs f1,0(r9)", "stfs f1,0(r9)", "stfs f1,0(r9)", "stfs f1,0(r9)", "stfs f1,0(r9)", "stfs f1,0(r9)",
          "stfs f1,0(r9)", "stfs f1,0(r9)", "stfs f1,0(r9)", "stfs f1,0(r9)", "blr"},
         false,
         "more than 16 words"},
        {{"stfs f1,0(r9)", "b .+8", "nop", "blr"}, false, "no blr at its end"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> src = {"lfs f1,0(r3)", "bl .+8", "blr"};
        src.insert(src.end(), k.leaf.begin(), k.leaf.end());
        std::string log;
        const std::vector<u32> words = test::assemble(src, &log);
        ASSERT_EQ(words.size(), src.size()) << log;
        const std::vector<u8> bytes = test::makeDol({{F, words}});
        const Dol dol(bytes);
        Recompiler rc(dol, {{F, {"f", 12}}, {F + 12, {"leaf", u32(k.leaf.size() * 4)}}}, {}, {}, nullptr);
        FuncEmitter fe(rc, F, 12);
        const Lines lines = fe.translate();
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        EXPECT_EQ(all.find("f_8000310C(c)") == std::string::npos, k.inlined) << k.why << "\n" << all;
        EXPECT_EQ(all.find("bl 8000310c (leaf, inlined)") != std::string::npos, k.inlined) << k.why << "\n" << all;
        if (k.inlined && k.leaf.size() > 1) {
            // The leaf's own address in its note; f1 stored from the caller's copy.
            EXPECT_NE(all.find("wr32(mem, r9, bits32(f1s));  // 80003110  stfs f1,0(r9)"), std::string::npos) << all;
            EXPECT_NE(all.find("lr = 0x80003108u;  // 80003104  bl 8000310c (leaf, inlined)"), std::string::npos)
                << all;
        }
    }
    // Not a hooked leaf, a host-replaced one, nor one with a patch switch.
    std::string log;
    const std::vector<u32> words = test::assemble({"bl .+8", "blr", "stfs f1,0(r9)", "blr"}, &log);
    const std::vector<u8> bytes = test::makeDol({{F, words}});
    const Dol dol(bytes);
    for (int kind = 0; kind < 3; kind++) {
        Recompiler rc(dol, {{F, {"f", 8}}, {F + 8, {"leaf", 8}}}, {}, {}, nullptr);
        if (kind == 0) rc.hooks.insert("leaf");
        if (kind == 1) rc.hle.insert(F + 8);
        if (kind == 2) rc.patches[F + 8].push_back({1, kNop});
        FuncEmitter fe(rc, F, 8);
        std::string all;
        for (const std::string& l : fe.translate()) all += l + "\n";
        EXPECT_NE(all.find("f_80003108(c)"), std::string::npos) << kind << "\n" << all;
    }
}

// The small-data bases are constants where __init_registers sets them and no
// other translated word writes them: a global's load through r13 is proven.
TEST(Translate, SmallDataBasesAreConstantsNoCodeWrites) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    for (const bool written : {false, true}) {
        std::string log;
        const std::vector<u32> words =
            test::assemble({"lwz r3,-32760(r13)", "lfs f1,-32756(r2)", "blr", "lis r2,0x8001", "ori r2,r2,0x4000",
                            "lis r13,0x8001", "ori r13,r13,0x8000", "blr", written ? "addi r13,r13,4" : "nop", "blr"},
                           &log);
        ASSERT_EQ(words.size(), 10u) << log;
        const std::vector<u8> bytes = test::makeDol({{F, words}});
        const Dol dol(bytes);
        Recompiler rc(dol, {{F, {"f", 12}}, {F + 12, {"__init_registers", 20}}, {F + 32, {"g", 8}}}, {}, {}, nullptr);
        rc.findConstantBases();
        EXPECT_EQ(rc.constantBases.count(13), written ? 0u : 1u);
        EXPECT_EQ(rc.constantBases.count(2), 1u);
        FuncEmitter fe(rc, F, 12);
        std::string all;
        for (const std::string& l : test::withoutNotes(fe.translate())) all += l + "\n";
        EXPECT_NE(all.find(written ? "r3 = rd32(mem, r13 - 32760u);" : "r3 = rd32p(mem, r13 - 32760u);"),
                  std::string::npos)
            << all;
        EXPECT_NE(all.find("rd32p(mem, r2 - 32756u)"), std::string::npos) << all;
    }
}

TEST(Instructions, PrimaryOpcodes) {
    checkTable({
        {"li r3,-2", {"r3 = u32(-2);"}},
        {"li r3,0x7fff", {"r3 = 32767u;"}},
        {"addi r3,r4,0x7fff", {"r3 = r4 + 32767u;"}},
        {"addi r1,r1,-16", {"r1 = r1 - 16u;"}},
        {"addi r3,r4,-32768", {"r3 = r4 - 32768u;"}},
        {"lis r5,0x8000", {"r5 = 0x80000000u;"}},
        {"addis r5,r6,1", {"r5 = r6 + 0x00010000u;"}},
        {"addic r3,r3,-1", {"{ const u32 s = r3; r3 = s - 1u; ca = r3 < s; }"}},
        {"addic r3,r4,-32768", {"{ const u32 s = r4; r3 = s - 32768u; ca = r3 < s; }"}},
        {"addic. r3,r4,1", {"{ const u32 s = r4; r3 = s + 1u; ca = r3 < s; }", "cr0 = cmpw(s32(r3), 0, so);"}},
        {"subfic r3,r4,5", {"{ const u32 s = r4; r3 = 5u - s; ca = s <= 5u; }"}},
        {"subfic r3,r3,-1", {"{ const u32 s = r3; r3 = u32(-1) - s; ca = s <= u32(-1); }"}},
        {"mulli r3,r4,-7", {"r3 = r4 * u32(-7);"}},
        {"cmplwi cr7,r3,0xffff", {"cr7 = cmplw(r3, 0xFFFFu, so);"}},
        {"cmpwi r3,-1", {"cr0 = cmpw(s32(r3), -1, so);"}},
        {"ori r0,r0,0", {"// nop"}},
        {"ori r3,r4,0", {"r3 = r4;"}},
        {"ori r3,r4,0x10", {"r3 = r4 | 0x10u;"}},
        {"oris r3,r4,0x1234", {"r3 = r4 | 0x12340000u;"}},
        {"xori r3,r4,0xff", {"r3 = r4 ^ 0xFFu;"}},
        {"xoris r3,r4,1", {"r3 = r4 ^ 0x10000u;"}},
        {"andi. r3,r4,8", {"r3 = r4 & 0x8u;", "cr0 = cmpw(s32(r3), 0, so);"}},
        {"andis. r3,r4,8", {"r3 = r4 & 0x80000u;", "cr0 = cmpw(s32(r3), 0, so);"}},
        {"rlwinm r3,r4,2,0,29", {"r3 = r4 << 2;"}},
        {"srwi r3,r4,8", {"r3 = r4 >> 8;"}},
        {"clrlwi r3,r4,16", {"r3 = r4 & 0x0000FFFFu;"}},
        {"rotlwi r3,r4,8", {"r3 = rotl32(r4, 8);"}},
        {"rlwinm r3,r4,8,24,27", {"r3 = (r4 >> 24) & 0x000000F0u;"}},
        {"rlwinm r3,r4,2,22,29", {"r3 = (r4 << 2) & 0x000003FCu;"}},
        {"rlwinm r3,r4,4,28,3", {"r3 = rotl32(r4, 4) & 0xF000000Fu;"}},
        {"rlwinm. r3,r4,0,31,0", {"r3 = r4 & 0x80000001u;", "cr0 = cmpw(s32(r3), 0, so);"}},
        {"rlwinm. r3,r4,0,0,31", {"r3 = r4;", "cr0 = cmpw(s32(r3), 0, so);"}},
        {"rlwnm r3,r4,r5,0,31", {"r3 = rotl32(r4, r5 & 31);"}},
        {"rlwnm r3,r4,r5,24,31", {"r3 = rotl32(r4, r5 & 31) & 0x000000FFu;"}},
        {"rlwimi r3,r4,8,16,23", {"r3 = ((r4 << 8) & 0x0000FF00u) | (r3 & 0xFFFF00FFu);"}},
        {"rlwimi r3,r4,8,0,23", {"r3 = (r4 << 8) | (r3 & 0x000000FFu);"}},
        {"rlwimi r3,r4,4,28,31", {"r3 = (r4 >> 28) | (r3 & 0xFFFFFFF0u);"}},
        {"rlwimi r3,r4,31,0,0", {"r3 = (r4 << 31) | (r3 & 0x7FFFFFFFu);"}},
        {"rlwimi r3,r4,4,24,3", {"r3 = (rotl32(r4, 4) & 0xF00000FFu) | (r3 & 0x0FFFFF00u);"}},
        {"rlwimi r3,r4,0,0,31", {"r3 = r4;"}},
        {"lwz r3,-4(r1)", {"r3 = rd32(mem, r1 - 4u);"}},
        {"lbz r3,0(0)", {"r3 = rd8(mem, 0x00000000u);"}},
        {"lhz r3,2(r4)", {"r3 = rd16(mem, r4 + 2u);"}},
        {"lha r3,2(r4)", {"r3 = u32(s16(rd16(mem, r4 + 2u)));"}},
        {"lwzu r3,8(r4)", {"{ const u32 e = r4 + 8u; r3 = rd32(mem, e); r4 = e; }"}},
        {"lhau r3,8(r4)", {"{ const u32 e = r4 + 8u; r3 = u32(s16(rd16(mem, e))); r4 = e; }"}},
        {"stw r3,4(r1)", {"wr32(mem, r1 + 4u, r3);"}},
        {"stb r3,4(r1)", {"wr8(mem, r1 + 4u, r3);"}},
        {"sth r3,4(r1)", {"wr16(mem, r1 + 4u, r3);"}},
        {"stwu r1,-32(r1)", {"{ const u32 e = r1 - 32u; wr32(mem, e, r1); r1 = e; }"}},
        {"lmw r31,8(r1)", {"{ const u32 e = r1 + 8u; r31 = rd32(mem, e); }"}},
        {"lmw r29,-12(r1)",
         {"{ const u32 e = r1 - 12u; r29 = rd32(mem, e); r30 = rd32(mem, e + 4u); r31 = rd32(mem, e + 8u); }"}},
        {"stmw r28,8(r1)",
         {"{ const u32 e = r1 + 8u; wr32(mem, e, r28); wr32(mem, e + 4u, r29); wr32(mem, e + 8u, r30); wr32(mem, e + "
          "12u, r31); }"}},
        {"lfs f1,8(r3)", {"{ const double v = widenSingle(rd32(mem, r3 + 8u)); f1 = v; ps1 = v; }"}},
        {"lfsu f1,8(r3)",
         {"{ const u32 e = r3 + 8u; { const double v = widenSingle(rd32(mem, e)); f1 = v; ps1 = v; } r3 = e; }"}},
        {"lfd f2,8(r3)", {"f2 = rdf64(mem, r3 + 8u);"}},
        {"lfdu f2,8(r3)", {"{ const u32 e = r3 + 8u; f2 = rdf64(mem, e); r3 = e; }"}},
        {"stfs f1,8(r3)", {"wr32(mem, r3 + 8u, narrowSingle(f1));"}},
        {"stfsu f1,8(r3)", {"{ const u32 e = r3 + 8u; wr32(mem, e, narrowSingle(f1)); r3 = e; }"}},
        {"stfd f1,8(r3)", {"wrf64(mem, r3 + 8u, f1);"}},
        {"stfdu f1,8(r3)", {"{ const u32 e = r3 + 8u; wrf64(mem, e, f1); r3 = e; }"}},
        {"psq_l f1,-1(r3),1,2",
         {"{ const u32 e = r3 - 1u; const PsPair v = psqLoadPair(mem, e, 1, c.gqr[2]); f1 = v.ps0; ps1 = v.ps1; }"}},
        {"psq_lu f1,8(r0),0,7",
         {"{ const u32 e = r0 + 8u; const PsPair v = psqLoadPair(mem, e, 0, c.gqr[7]); f1 = v.ps0; ps1 = v.ps1; r0 = "
          "e; }"}},
        {"psq_st f1,8(0),0,3", {"{ const u32 e = 0x00000008u; psqStorePair(mem, e, f1, ps1, 0, c.gqr[3]); }"}},
        {"psq_stu f1,-8(r4),1,0", {"{ const u32 e = r4 - 8u; psqStorePair(mem, e, f1, ps1, 1, c.gqr[0]); r4 = e; }"}},
        {"crand 1,2,3", {"cr0 = crPut(cr0, kGt, (crGet(cr0, kEq) & crGet(cr0, kSo)));"}},
        {"cror 1,2,3", {"cr0 = crPut(cr0, kGt, (crGet(cr0, kEq) | crGet(cr0, kSo)));"}},
        {"crxor 6,6,6", {"cr1 = crPut(cr1, kEq, (crGet(cr1, kEq) ^ crGet(cr1, kEq)));"}},
        {"crnand 1,2,3", {"cr0 = crPut(cr0, kGt, !(crGet(cr0, kEq) & crGet(cr0, kSo)));"}},
        {"crnor 1,2,3", {"cr0 = crPut(cr0, kGt, !(crGet(cr0, kEq) | crGet(cr0, kSo)));"}},
        {"creqv 1,2,3", {"cr0 = crPut(cr0, kGt, (crGet(cr0, kEq) == crGet(cr0, kSo)));"}},
        {"crandc 1,2,3", {"cr0 = crPut(cr0, kGt, (crGet(cr0, kEq) & !crGet(cr0, kSo)));"}},
        {"crorc 1,2,3", {"cr0 = crPut(cr0, kGt, (crGet(cr0, kEq) | !crGet(cr0, kSo)));"}},
        {"mcrf cr1,cr7", {"cr1 = cr7;"}},
        {"isync", {"// isync/rfi"}},
        {"rfi", {"// isync/rfi"}},
        {"twi 31,r0,0", {"// twi"}},
        {"sc", {"// sc"}},
    });
}

TEST(Instructions, UnassignedOpcodes) {
    EXPECT_EQ(body({1u << 26})[0], "    spill(); c.unimplemented(0x80003100u, 0x04000000u); // op1");
    EXPECT_EQ(body({62u << 26})[0], "    spill(); c.unimplemented(0x80003100u, 0xF8000000u); // op62");
    EXPECT_EQ(body({(19u << 26) | (18u << 1)})[0],
              "    spill(); c.unimplemented(0x80003100u, 0x4C000024u); // op19 xo18");
}

// mullw is the low half of the product of the high-half instruction beside
// it (mulhw signed, else mulhwu's unsigned one), so the pair shares one
// multiply; the low word is the same either way.
TEST(Instructions, MullwTakesTheProductOfTheHighHalfBesideIt) {
    const std::string sgn = "r3 = u32(s64(s32(r4)) * s64(s32(r5)));";
    const std::string uns = "r3 = u32(u64(r4) * u64(r5));";
    const struct {
        std::vector<std::string> src;
        std::string want;
    } cases[] = {
        {{"mulhw r6,r5,r4", "mullw r3,r4,r5"}, sgn},
        {{"mullw r3,r4,r5", "add r7,r7,r7", "mulhw. r6,r4,r5"}, sgn},
        {{"mulhwu r6,r4,r5", "mullw r3,r4,r5"}, uns},
        {{"mulhw r6,r4,r7", "mullw r3,r4,r5"}, uns},
        {{"mulhw r6,r4,r5", "nop", "nop", "mullw r3,r4,r5"}, uns},
    };
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    for (const auto& c : cases) {
        std::string log;
        const std::vector<u32> words = test::assemble(c.src, &log);
        ASSERT_EQ(words.size(), c.src.size()) << log;
        const Lines got = body(words);
        const auto at = std::find_if(got.begin(), got.end(),
                                     [](const std::string& l) { return l.find("r3 = ") != std::string::npos; });
        ASSERT_NE(at, got.end()) << c.src[0];
        EXPECT_EQ(*at, "    " + c.want) << c.src[0] << " ... " << c.src.back();
    }
}

TEST(Instructions, Opcode31) {
    checkTable({
        {"cmpw cr6,r3,r4", {"cr6 = cmpw(s32(r3), s32(r4), so);"}},
        {"cmplw r3,r4", {"cr0 = cmplw(r3, r4, so);"}},
        {"add r3,r4,r5", {"r3 = r4 + r5;"}},
        // Overflow forms set OV and accumulate SO before the record line reads it.
        {"addo. r3,r4,r5",
         {"{ const u32 x = r4, y = r5; const u32 r = x + y; r3 = r; ov = ((x ^ r) & (y ^ r)) >> 31; "
          "so |= ov; }",
          "cr0 = cmpw(s32(r3), 0, so);"}},
        {"nego r3,r4",
         {"{ const u32 x = r4, y = r0; const u32 r = 0u - x; r3 = r; ov = ((~x ^ r) & r) >> 31; "
          "so |= ov; }"}},
        {"subf r3,r4,r5", {"r3 = r5 - r4;"}},
        {"mullw r3,r4,r5", {"r3 = u32(u64(r4) * u64(r5));"}},
        {"neg r3,r4", {"r3 = 0u - r4;"}},
        {"mulhw r3,r4,r5", {"r3 = u32((s64(s32(r4)) * s64(s32(r5))) >> 32);"}},
        {"mulhwu r3,r4,r5", {"r3 = u32((u64(r4) * u64(r5)) >> 32);"}},
        {"divw r3,r4,r5", {"r3 = Ctx::divw(r4, r5);"}},
        {"divwu r3,r4,r5", {"r3 = Ctx::divwu(r4, r5);"}},
        {"divwuo r3,r4,r5", {"{ const u32 x = r4, y = r5; r3 = Ctx::divwu(x, y); ov = y == 0; so |= ov; }"}},
        {"mulhwu r3,r4,r5", {"r3 = u32((u64(r4) * u64(r5)) >> 32);"}},
        {"addc r3,r3,r4", {"{ const u32 s = r3; r3 = s + r4; ca = r3 < s; }"}},
        {"adde r3,r4,r5", {"{ const u64 t = u64(r4) + r5 + ca; r3 = u32(t); ca = u32(t >> 32); }"}},
        {"addze. r3,r4",
         {"{ const u64 t = u64(r4) + ca; r3 = u32(t); ca = u32(t >> 32); }", "cr0 = cmpw(s32(r3), 0, so);"}},
        {"addme r3,r4", {"{ const u64 t = u64(r4) + ca + 0xFFFFFFFFull; r3 = u32(t); ca = u32(t >> 32); }"}},
        {"subfc r3,r4,r5", {"{ const u32 x = r4, y = r5; r3 = y - x; ca = y >= x; }"}},
        {"subfe r3,r4,r5", {"{ const u64 t = u64(r5) - r4 - (ca ^ 1u); r3 = u32(t); ca = u32(t >> 32) + 1u; }"}},
        {"subfze r3,r4", {"{ const u64 t = 0u - u64(r4) - (ca ^ 1u); r3 = u32(t); ca = u32(t >> 32) + 1u; }"}},
        {"subfme r3,r4", {"{ const u64 t = u64(~r4) + ca + 0xFFFFFFFFull; r3 = u32(t); ca = u32(t >> 32); }"}},
        {"and r3,r4,r5", {"r3 = r4 & r5;"}},
        {"or. r3,r4,r5", {"r3 = r4 | r5;", "cr0 = cmpw(s32(r3), 0, so);"}},
        {"mr r3,r4", {"r3 = r4;"}},
        {"xor r3,r4,r5", {"r3 = r4 ^ r5;"}},
        {"andc r3,r4,r5", {"r3 = r4 & ~r5;"}},
        {"orc r3,r4,r5", {"r3 = r4 | ~r5;"}},
        {"nor r3,r4,r5", {"r3 = ~(r4 | r5);"}},
        {"nand r3,r4,r5", {"r3 = ~(r4 & r5);"}},
        {"eqv r3,r4,r5", {"r3 = ~(r4 ^ r5);"}},
        {"slw r3,r4,r5", {"r3 = (r5 & 0x20) ? 0u : (r4 << (r5 & 31));"}},
        {"srw r3,r4,r5", {"r3 = (r5 & 0x20) ? 0u : (r4 >> (r5 & 31));"}},
        {"sraw. r3,r4,r5",
         {"{ const u32 s = r4, n = r5 & 0x3F; r3 = sraw(s, n); ca = srawCarry(s, n); }",
          "cr0 = cmpw(s32(r3), 0, so);"}},
        {"srawi r3,r4,0", {"{ const u32 s = r4; r3 = sraw(s, 0); ca = srawCarry(s, 0); }"}},
        {"srawi r3,r3,2", {"{ const u32 s = r3; r3 = u32(s32(s) >> 2); ca = u32(s32(s) / 4) - r3; }"}},
        {"srawi r3,r4,31", {"{ const u32 s = r4; r3 = sraw(s, 31); ca = srawCarry(s, 31); }"}},
        {"cntlzw r3,r4", {"r3 = Ctx::cntlzw(r4);"}},
        {"extsh r3,r4", {"r3 = u32(s32(s16(r4)));"}},
        {"extsb. r3,r4", {"r3 = u32(s32(s8(r4)));", "cr0 = cmpw(s32(r3), 0, so);"}},
        {"lwzx r3,0,r4", {"r3 = rd32(mem, (0u + r4));"}},
        {"lbzx r3,r5,r4", {"r3 = rd8(mem, (r5 + r4));"}},
        {"lhzx r3,r5,r4", {"r3 = rd16(mem, (r5 + r4));"}},
        {"lhax r3,r5,r4", {"r3 = u32(s16(rd16(mem, (r5 + r4))));"}},
        {"lwbrx r3,r5,r4", {"r3 = rd32r(mem, (r5 + r4));"}},
        {"lhbrx r3,r5,r4", {"r3 = rd16r(mem, (r5 + r4));"}},
        {"lwzux r3,r5,r4", {"{ const u32 e = (r5 + r4); r3 = rd32(mem, e); r5 = e; }"}},
        {"lhaux r3,r5,r4", {"{ const u32 e = (r5 + r4); r3 = u32(s16(rd16(mem, e))); r5 = e; }"}},
        {"stwx r3,0,r4", {"wr32(mem, (0u + r4), r3);"}},
        {"sthbrx r3,r5,r4", {"wr16r(mem, (r5 + r4), r3);"}},
        {"stbux r3,r5,r4", {"{ const u32 e = (r5 + r4); wr8(mem, e, r3); r5 = e; }"}},
        {"lfsx f1,r3,r4", {"{ const double v = widenSingle(rd32(mem, (r3 + r4))); f1 = v; ps1 = v; }"}},
        {"lfdux f1,r3,r4", {"{ const u32 e = (r3 + r4); f1 = rdf64(mem, e); r3 = e; }"}},
        {"stfsx f1,0,r4", {"wr32(mem, (0u + r4), narrowSingle(f1));"}},
        {"lfsux f1,r3,r4",
         {"{ const u32 e = (r3 + r4); { const double v = widenSingle(rd32(mem, e)); f1 = v; ps1 = v; } r3 = e; }"}},
        {"stfsux f1,r3,r4", {"{ const u32 e = (r3 + r4); wr32(mem, e, narrowSingle(f1)); r3 = e; }"}},
        {"stfdux f1,r3,r4", {"{ const u32 e = (r3 + r4); wrf64(mem, e, f1); r3 = e; }"}},
        {"stfiwx f1,r3,r4", {"wr32(mem, (r3 + r4), u32(bits64(f1)));"}},
        {"psq_lx f1,r3,r4,1,2",
         {"{ const u32 e = (r3 + r4); const PsPair v = psqLoadPair(mem, e, 1, c.gqr[2]); f1 = v.ps0; ps1 = v.ps1; }"}},
        {"psq_stx f1,0,r4,0,5", {"{ const u32 e = (0u + r4); psqStorePair(mem, e, f1, ps1, 0, c.gqr[5]); }"}},
        {"psq_lux f1,r0,r4,0,7",
         {"{ const u32 e = (r0 + r4); const PsPair v = psqLoadPair(mem, e, 0, c.gqr[7]); f1 = v.ps0; ps1 = v.ps1; r0 = "
          "e; "
          "}"}},
        {"psq_stux f2,r3,r4,1,1", {"{ const u32 e = (r3 + r4); psqStorePair(mem, e, f2, ps2, 1, c.gqr[1]); r3 = e; }"}},
        {".long (31<<26)|(1<<21)|(3<<16)|(4<<11)|(70<<1)",
         {"{ const u32 e = (r3 + r4); const PsPair v = psqLoadPair(mem, e, 0, c.gqr[1]); f1 = v.ps0; ps1 = v.ps1; }"}},
        {"mflr r3", {"r3 = lr;"}},
        {"mfctr r3", {"r3 = ctr;"}},
        {"mfxer r3", {"r3 = (so << 31) | (ov << 30) | (ca << 29);"}},
        {"mfspr r3,919", {"r3 = c.gqr[7];"}},
        {"mfspr r3,920", {"{ spill(); const u32 v = c.mfspr(920); reload(); r3 = v; }"}},
        {"mtlr r3", {"lr = r3;"}},
        {"mtctr r3", {"ctr = r3;"}},
        {"mtxer r3", {"{ const u32 v = r3; so = (v >> 31) & 1u; ov = (v >> 30) & 1u; ca = (v >> 29) & 1u; }"}},
        {"mtspr 912,r3", {"c.gqr[0] = r3;"}},
        {"mtspr 1008,r3", {"{ const u32 v = r3; spill(); c.mtspr(1008, v); reload(); }"}},
        {"mfcr r3",
         {"r3 = (cr0 << 28) | (cr1 << 24) | (cr2 << 20) | (cr3 << 16) | (cr4 << 12) | (cr5 << 8) | (cr6 << 4) | (cr7 "
          "<< 0);"}},
        {"mtcrf 0x80,r5", {"{ const u32 v = r5; cr0 = (v >> 28) & 0xFu; }"}},
        {"mtcrf 0x01,r5", {"{ const u32 v = r5; cr7 = (v >> 0) & 0xFu; }"}},
        {".long 0x7C6C42E6", {"{ spill(); const u32 v = c.mftb(268); reload(); r3 = v; }"}},
        {".long 0x7C6D42E6", {"{ spill(); const u32 v = c.mftb(269); reload(); r3 = v; }"}},
        {"mfmsr r3", {"r3 = c.msr;"}},
        {"mtmsr r3", {"c.msr = r3;"}},
        {"mfsr r3,1", {"// sr access"}},
        {"mtsrin r3,r4", {"// sr access"}},
        {"dcbz 0,r4", {"c.dcbz((0u + r4));"}},
        {"dcbz r3,r4", {"c.dcbz((r3 + r4));"}},
        {"dcbf 0,r4", {"// cache/sync"}},
        {"icbi 0,r4", {"// cache/sync"}},
        {"sync", {"// cache/sync"}},
        {"eieio", {"// cache/sync"}},
        {"tw 4,r3,r4", {"// tw"}},
        {"mcrxr cr2", {"cr2 = (so ? kLt : 0u) | (ov ? kGt : 0u) | (ca ? kEq : 0u); so = 0; ov = 0; ca = 0;"}},
        {"lwarx r3,0,r4", {"spill(); c.unimplemented(0x80003100u, 0x7C602028u); // op31 xo20"}},
        {"stwcx. r3,0,r4", {"spill(); c.unimplemented(0x80003100u, 0x7C60212Du); // op31 xo150"}},
    });
}

}  // namespace
}  // namespace qvrc
