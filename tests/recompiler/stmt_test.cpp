// The statement records: what the translator records for each line (kind,
// callee or target, the registers read and written, whether it goes on), the
// flow graph the passes build from them, and how their decisions print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ppc_encode.h"
#include "src/recompiler/analysis.h"
#include "src/recompiler/func_emitter.h"
#include "src/recompiler/poll_liveness.h"
#include "src/recompiler/stmt.h"
#include "test_util.h"
#include "text_effect.h"

namespace qvrc {
namespace {

using namespace enc;
constexpr u32 F = 0x80003100;

LocalSet regs(std::initializer_list<const char*> names) {
    LocalSet s;
    for (const char* n : names) s[size_t(localIndex(n, std::strlen(n)))] = true;
    return s;
}

// The statement of the instruction at pc that holds a part of kind, or null.
const Stmt* withPart(const Body& b, u32 pc, Part::Kind kind) {
    for (const Stmt& s : b.stmts)
        if (s.pc == pc)
            for (const Part& p : s.parts)
                if (p.kind == kind) return &s;
    return nullptr;
}
const Part* partOf(const Stmt* s, Part::Kind kind) {
    if (!s) return nullptr;
    for (const Part& p : s->parts)
        if (p.kind == kind) return &p;
    return nullptr;
}

TEST(StatementRecords, TheTranslatorRecordsKindsTargetsAndRegisters) {
    // F+0 cmpwi r3,0; F+4 beq F+16; F+8 bl next; F+12 b F; F+16 mfspr r4,HID0;
    // F+20 bctr; next at F+24.
    const u32 mfsprHid0 = (31u << 26) | (4u << 21) | (16u << 16) | (31u << 11) | (339u << 1);
    const std::vector<u32> words = {
        0x2C030000, bc(12, 2, F + 4, F + 16), b(F + 8, F + 24, true), b(F + 12, F), mfsprHid0, kBctr, kBlr};
    const std::vector<u8> bytes = test::makeDol({{F, words}});
    const Dol dol(bytes);
    Recompiler rc(dol, {{F, {"f", 24}}, {F + 24, {"next", 4}}}, {}, {}, nullptr);
    rc.inlineWords = 0;  // the call's record is what this reads
    FuncEmitter fe(rc, F, 24);
    const Body body = fe.body();

    const Stmt* cmp = &*std::find_if(body.stmts.begin(), body.stmts.end(), [](const Stmt& s) { return s.pc == F; });
    EXPECT_EQ(cmp->compare, 0);
    EXPECT_EQ(cmp->effect().locals.read, regs({"r3", "so"}));
    EXPECT_EQ(cmp->effect().locals.stored, regs({"cr0"}));
    EXPECT_TRUE(cmp->first);
    EXPECT_EQ(cmp->insn, "cmpwi r3,0");

    // A conditional jump forward: no poll, goes on, reads one bit of cr0.
    const Stmt* beq = withPart(body, F + 4, Part::kGoto);
    ASSERT_NE(beq, nullptr);
    EXPECT_EQ(partOf(beq, Part::kGoto)->label, Label(F + 16));
    EXPECT_FALSE(partOf(beq, Part::kGoto)->polled);
    EXPECT_TRUE(beq->falls);
    EXPECT_TRUE(beq->effect().control);
    EXPECT_EQ(beq->effect().crRead, 0x2u);  // cr0's EQ

    // The call: its callee, the LR check after it and the landing it goes to.
    const Stmt* call = withPart(body, F + 8, Part::kCall);
    ASSERT_NE(call, nullptr);
    const Part* site = partOf(call, Part::kCall);
    EXPECT_EQ(site->callee, Part::kDirect);
    EXPECT_EQ(site->target, F + 24);
    EXPECT_TRUE(site->checked);
    EXPECT_EQ(partOf(call, Part::kGoto)->label, kLandingLabel);
    EXPECT_TRUE(call->falls);

    // The jump back to the start is polled and never goes on.
    const Stmt* back = withPart(body, F + 12, Part::kGoto);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(partOf(back, Part::kGoto)->polled);
    EXPECT_FALSE(back->falls);

    // An SPR access reads and writes the context whole.
    const Stmt* spr = withPart(body, F + 16, Part::kReloadAll);
    ASSERT_NE(spr, nullptr);
    EXPECT_TRUE(spr->effect().sync);
    EXPECT_TRUE(spr->effect().locals.stored[4]);

    // A tail call through CTR reads it and leaves.
    const Stmt* tail = withPart(body, F + 20, Part::kTail);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(partOf(tail, Part::kTail)->callee, Part::kRegister);
    EXPECT_EQ(tail->effect().locals.read, regs({"ctr"}));
    EXPECT_FALSE(tail->falls);

    // The frame's own statements: the entry's r1, the labels, the landing.
    EXPECT_EQ(body.stmts.front().kind, Stmt::kEntrySp);
    std::vector<Label> labels;
    size_t landings = 0;
    for (const Stmt& s : body.stmts) {
        if (s.kind == Stmt::kLabel) labels.push_back(s.label);
        landings += s.kind == Stmt::kLanding;
    }
    EXPECT_EQ(labels, (std::vector<Label>{F, F + 12, F + 16, kLandingLabel}));
    EXPECT_EQ(landings, 1u);
}

// A piece's effect comes with its tokens: each local as it is used, a CR
// bit tested, the flags of the pieces that branch, use the context or reach
// guest memory. Joined pieces join their effects.
TEST(StatementRecords, CodeEffects) {
    const Code r3 = use("r3"), r4 = use("r4");
    struct Case {
        Code code;
        const char* text;
        LocalSet read, stored, written;
        u32 crRead;
        bool control, sync, mem;
    } cases[] = {
        {set(r3) + " = " + r4 + " + " + use("r5") + ";", "r3 = r4 + r5;", regs({"r4", "r5"}), regs({"r3"}),
         regs({"r3"}), 0, false, false, false},
        {update(use("ctr")) + "--;", "ctr--;", regs({"ctr"}), {}, regs({"ctr"}), 0, false, false, false},
        {update(use("r9")) + " |= " + r3 + ";",
         "r9 |= r3;",
         regs({"r9", "r3"}),
         {},
         regs({"r9"}),
         0,
         false,
         false,
         false},
        // A branch reads only the bit it tests; its writes are conditional.
        {Code("if (", Code::kControl) + "!" + Code::crBitTest(6 * 4 + 1, false) + ") ",
         "if (!(cr6 & kGt)) ",
         regs({"cr6"}),
         {},
         {},
         0x4u << 24,
         true,
         false,
         false},
        // crset reads the field it keeps the other bits of.
        {set(use("cr1")) + " = crPut(" + use("cr1") + ", kEq, (" + Code::crBitTest(6, true) +
             " == " + Code::crBitTest(6, true) + "));",
         "cr1 = crPut(cr1, kEq, (crGet(cr1, kEq) == crGet(cr1, kEq)));", regs({"cr1"}), regs({"cr1"}), regs({"cr1"}),
         0xFu << 4, false, false, false},
        {FuncEmitter::memCall("wr32") + use("r1") + " + 8u, " + use("r31") + ");",
         "wr32(mem, r1 + 8u, r31);",
         regs({"r1", "r31"}),
         {},
         {},
         0,
         false,
         false,
         true},
        // Text names no local: members and shadows are plain text.
        {"c.msr = " + r3 + "; f1s = 0.0f;", "c.msr = r3; f1s = 0.0f;", regs({"r3"}), {}, {}, 0, false, false, false},
        {Code("{ spill(); c.mtspr(1008, v); ", Code::kSync | Code::kContext),
         "{ spill(); c.mtspr(1008, v); ",
         {},
         {},
         {},
         0,
         false,
         true,
         false},
    };
    for (const Case& k : cases) {
        const Effect& e = k.code.effect();
        EXPECT_EQ(k.code.text(), k.text);
        EXPECT_EQ(e.locals.read, k.read) << k.text;
        EXPECT_EQ(e.locals.stored, k.stored) << k.text;
        EXPECT_EQ(e.locals.written, k.written) << k.text;
        EXPECT_EQ(e.locals.used, k.read | k.written) << k.text;
        EXPECT_EQ(e.crRead, k.crRead) << k.text;
        EXPECT_EQ(e.control, k.control) << k.text;
        EXPECT_EQ(e.sync, k.sync) << k.text;
        EXPECT_EQ(e.mem, k.mem) << k.text;
    }
}

// Every piece the translator makes records what its text names: the effect
// read back from the printed C++ (text_effect.h) is the recorded one, over
// random instruction words and the forms that need a context of their own
// (float copies, pipe runs, near bases, patch switches, jump tables).
TEST(StatementRecords, RecordedEffectsAreWhatTheTextNames) {
    u32 seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    std::vector<std::vector<u32>> funcs;
    for (int f = 0; f < 300; f++) {
        std::vector<u32> words;
        for (int i = 0; i < 48; i++) words.push_back(next());
        words.push_back(kBlr);
        funcs.push_back(words);
    }
    // Single code with float copies, a loop round it, pipe stores in a run,
    // loads near one base.
    funcs.push_back({0x3D20CC01,  // lis r9,0xCC01
                     0xC0230000, 0xC0430004, 0xEC2100B2, 0xEC6208FA, 0xEC81102A, 0xD0298000, 0xD0498000, 0x90698000,
                     0xB0898000, 0x98A98000, 0x3463FFFF, 0x4082FFD8, 0x80830008, 0x80A3000C, 0x90C30010, 0xD0230014,
                     kBlr});
    for (const std::vector<u32>& words : funcs) {
        const u32 size = u32(words.size() * 4);
        const std::vector<u8> bytes = test::makeDol({{F, words}, {F + size, {kBlr}}});
        const Dol dol(bytes);
        Recompiler rc(dol, {{F, {"f", size}}, {F + size, {"g", 4}}}, {}, {}, nullptr);
        rc.patches[F + 8].push_back({1, 0x38600001});  // li r3,1 under switch 1
        FuncEmitter fe(rc, F, size);
        const Body body = fe.body();
        for (const Stmt& s : body.stmts)
            for (const Part& p : s.parts) {
                if (p.kind != Part::kCode && p.kind != Part::kCall && p.kind != Part::kTail && p.kind != Part::kRet)
                    continue;
                const Effect t = test::textEffect(p.text);
                EXPECT_EQ(p.fx.locals.used, t.locals.used) << p.text;
                EXPECT_EQ(p.fx.locals.read, t.locals.read) << p.text;
                EXPECT_EQ(p.fx.locals.stored, t.locals.stored) << p.text;
                EXPECT_EQ(p.fx.locals.written, t.locals.written) << p.text;
                EXPECT_EQ(p.fx.crRead, t.crRead) << p.text;
                if (p.kind != Part::kCode) continue;  // a site's expression adds only what it reads
                EXPECT_EQ(p.fx.control, t.control) << p.text;
                EXPECT_EQ(p.fx.sync, t.sync) << p.text;
                EXPECT_EQ(p.fx.context, t.context) << p.text;
                EXPECT_EQ(p.fx.mem, t.mem) << p.text;
            }
    }
}

// One statement of parts, its effect recorded.
Stmt stmtOf(const Line& line, bool falls = true) {
    Stmt s;
    s.parts = line.parts;
    s.falls = falls;
    s.record();
    return s;
}
Line partLine(Part p) {
    Line l;
    l += std::move(p);
    return l;
}

TEST(StatementRecords, FlowFollowsTheRecords) {
    // 0: r3 = r4;  1: L_80003104:;  2: if (cr0 & kEq) polled goto 1;  3: ret;
    // 4: unreached call with no label after it.
    Body b;
    b.stmts.push_back(stmtOf(set(use("r3")) + " = " + use("r4") + ";"));
    Stmt& label = b.stmts.emplace_back();
    label.kind = Stmt::kLabel;
    label.label = F + 4;
    const Code ifEq = Code("if (", Code::kControl) + Code::crBitTest(2, false) + ") ";
    b.stmts.push_back(stmtOf(ifEq + partLine(gotoPart(F + 4, true))));
    b.stmts.push_back(stmtOf(partLine(sitePart(Part::kRet, "", Part::kAddress)), false));
    b.stmts.push_back(stmtOf(set(use("r5")) + " = " + use("r6") + "; " +
                             partLine(sitePart(Part::kCall, "c.call(" + use("ctr") + ")", Part::kRegister))));
    const BodyFlow flow = flowOf(b);
    EXPECT_EQ(flow.succ[0], std::vector<size_t>{1});
    EXPECT_EQ(flow.succ[2], (std::vector<size_t>{3, 1}));
    EXPECT_TRUE(flow.succ[3].empty());
    EXPECT_TRUE(flow.toExit[4]);  // falls off the end
    EXPECT_EQ(flow.gen[0], regs({"r4"}));
    EXPECT_EQ(flow.kill[0], regs({"r3"}));
    EXPECT_EQ(flow.crGen[2], 0x2u);
    ASSERT_EQ(flow.polls.size(), 1u);
    EXPECT_EQ(flow.polls[0].line, 2u);
    EXPECT_EQ(flow.polls[0].target, 1);
    ASSERT_EQ(flow.sites.size(), 2u);
    EXPECT_EQ(flow.sites[0].kind, ExitSite::kRet);
    EXPECT_EQ(flow.sites[1].kind, ExitSite::kCall);
    EXPECT_EQ(flow.sites[1].line, 4u);
    EXPECT_EQ(flow.sites[1].part, 1u);
    // The call's expression is read; the code before it stores.
    EXPECT_EQ(flow.gen[4], regs({"r6", "ctr"}));
    EXPECT_EQ(flow.kill[4], regs({"r5"}));

    // A write under a condition kills nothing.
    Body c;
    const Code cmp = set(use("cr1")) + " = cmpw(s32(" + use("r3") + "), 0, " + use("so") + "); ";
    c.stmts.push_back(stmtOf(ifEq + "{ " + cmp + partLine(gotoPart(F, false)) + " }"));
    const BodyFlow cf = flowOf(c);
    EXPECT_EQ(cf.gen[0], regs({"cr0", "cr1", "r3", "so"}));
    EXPECT_TRUE(cf.kill[0].none());
}

TEST(StatementRecords, DecisionsPrintAsTheirSets) {
    Body b;
    b.shadows = 1u << 1;  // f1 has a float copy
    Part call = sitePart(Part::kCall, "f_80009000(c)", Part::kDirect, 0x80009000);
    call.checked = true;
    Stmt& s = b.stmts.emplace_back(
        stmtOf(partLine(call) + " if (lr != 0x80003104u) " + partLine(gotoPart(kLandingLabel, false))));
    s.first = true;
    s.pc = F;
    s.insn = "bl 80009000";
    // Undecided: the macros, the copy's flag cleared after the reload.
    EXPECT_EQ(
        print(s, b),
        "    spill(); f_80009000(c); reload(); f1v = false; f1p = false; if (lr != 0x80003104u) goto L_nonlocal;  // "
        "80003100  bl 80009000");
    Part& site = b.stmts[0].parts[0];
    site.decided = true;
    Transfer& t = b.decide(site.transfer);
    t.back = regs({"r3", "cr2"});
    t.load = regs({"r3", "f1"});
    EXPECT_EQ(print(b.stmts[0], b),
              "    c.r[3] = r3; c.cr[2] = u8(cr2); f_80009000(c); r3 = c.r[3]; f1 = c.f[1]; f1v = false; if (lr != "
              "0x80003104u) goto L_nonlocal;  // 80003100  bl 80009000");

    // A polled goto with a decided poll (a CR field back with its dead bits
    // cleared) and the edge into a loop kept in the context.
    Body g;
    Part jump = gotoPart(F, true);
    jump.decided = true;
    Transfer& poll = g.decide(jump.transfer);
    poll.back = regs({"cr0", "r7"});
    poll.crKeep = 0x2u;
    poll.load = regs({"cr0", "r7"});
    g.decide(jump.edge).back = regs({"r9"});
    Stmt& j = g.stmts.emplace_back(stmtOf("if (ctr != 0) " + partLine(jump)));
    EXPECT_EQ(print(j, g),
              "    if (ctr != 0) { if (c.irqDue(mem)) { c.r[7] = r7; c.cr[0] = u8(cr0 & 0x2u); service_irq(c); r7 = "
              "c.r[7]; cr0 = c.cr[0]; } { c.r[9] = r9; goto L_80003100; } }");

    // A compare keeps the bits read after it.
    Body k;
    Stmt& cmp = k.stmts.emplace_back(stmtOf(Line("cr5 = cmplw(r31, 1u, so);")));
    cmp.compare = 5;
    cmp.keepBits = 0x4;
    EXPECT_EQ(print(cmp, k), "    cr5 = cmplw(r31, 1u, so) & 0x4u;");
}

// The edges of a loop that keeps a register in the context while it runs:
// written back on the way in (in front of the entry when the entry is the
// loop's head, or on a jump into the loop), reloaded on the way out.
TEST(StatementRecords, EdgesOfALoopKeptInTheContext) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    struct Case {
        std::vector<std::string> asmText;
        std::vector<std::string> want;  // lines that must be in the body
    } cases[] = {
        // r5 lives through the loop at the entry untouched and is written after it.
        {{"addi r3,r3,1", "cmpwi r3,100", "blt .-8", "add r3,r3,r5", "li r5,0", "blr"},
         {"c.r[5] = r5; L_80003100:;",
          "    if ((cr0 & kLt)) { if (c.irqDue(mem)) { c.r[3] = r3; service_irq(c); r3 = c.r[3]; so = c.so & 1u; } "
          "goto L_80003100; } r5 = c.r[5];"}},
        // A jump into the loop's test from outside; r6 is set before and read after.
        {{"li r6,5", "b .+8", "addi r3,r3,1", "cmpwi r3,100", "blt .-8", "add r3,r3,r6", "blr"},
         {"    { c.r[6] = r6; goto L_8000310C; }"}},
    };
    for (const Case& k : cases) {
        std::string log;
        const std::vector<u32> words = test::assemble(k.asmText, &log);
        ASSERT_EQ(words.size(), k.asmText.size()) << log;
        const std::vector<u8> bytes = test::makeDol({{F, words}});
        const Dol dol(bytes);
        Recompiler rc(dol, {{F, {"f", u32(words.size() * 4)}}}, {}, {}, nullptr);
        FuncEmitter fe(rc, F, u32(words.size() * 4));
        const std::vector<std::string> lines = test::withoutNotes(fe.translate());
        for (const std::string& want : k.want)
            EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
    }
}

}  // namespace
}  // namespace qvrc
