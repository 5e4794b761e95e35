// What call sites and returns write back and reload once every function's
// register summary is known: real PowerPC code assembled by binutils, the
// generated sites compared as text.
#include <gtest/gtest.h>

#include <map>

#include "src/recompiler/analysis.h"
#include "src/recompiler/frame_op.h"
#include "src/recompiler/func_emitter.h"
#include "src/recompiler/summary.h"
#include "test_util.h"

namespace qvrc {
namespace {

constexpr u32 kAt = 0x80003100;

struct Fn {
    std::string name;
    std::vector<std::string> asmText;  // no labels: branches use the names
};

// The functions laid out one after another from kAt, summarised together;
// the body lines of each by name, without the instruction notes.
std::map<std::string, std::vector<std::string>> summarised(const std::vector<Fn>& fns,
                                                           const std::set<std::string>& opaque = {},
                                                           const std::set<std::string>& host = {},
                                                           const std::set<std::string>& hooked = {}) {
    std::vector<std::string> src;
    FuncMap funcs;
    std::map<std::string, u32> addr;
    u32 at = kAt;
    for (const Fn& f : fns) {
        src.push_back(f.name + ":");
        src.insert(src.end(), f.asmText.begin(), f.asmText.end());
        funcs[at] = {f.name, u32(f.asmText.size() * 4)};
        addr[f.name] = at;
        at += u32(f.asmText.size() * 4);
    }
    std::string log;
    const std::vector<u32> words = test::assemble(src, &log);
    EXPECT_EQ(words.size(), (at - kAt) / 4) << log;
    const std::vector<u8> bytes = test::makeDol({{kAt, words}});
    const Dol dol(bytes);
    Recompiler rc(dol, funcs, {}, {}, nullptr);
    rc.inlineWords = 0;  // the call sites are what these tests read
    std::vector<FuncBody> bodies;
    std::set<u32> hostFunctions, readingSaved;
    std::vector<std::string> names;
    for (const Fn& f : fns) {
        if (host.count(f.name)) {
            hostFunctions.insert(addr[f.name]);
            if (hostReadsSavedRegisters(f.name)) readingSaved.insert(addr[f.name]);
            continue;
        }
        names.push_back(f.name);
        FuncEmitter fe(rc, addr[f.name], u32(f.asmText.size() * 4));
        FuncBody b;
        b.addr = addr[f.name];
        b.body = fe.body();
        b.opaque = opaque.count(f.name) > 0;
        b.hooked = hooked.count(f.name) > 0;
        bodies.push_back(std::move(b));
    }
    applySummaries(bodies, hostFunctions, readingSaved);
    std::map<std::string, std::vector<std::string>> out;
    for (size_t i = 0; i < names.size(); i++) out[names[i]] = test::withoutNotes(print(bodies[i].body));
    return out;
}

// The line of body that contains what.
std::string lineWith(const std::vector<std::string>& body, const std::string& what) {
    for (const std::string& l : body)
        if (l.find(what) != std::string::npos) return l;
    return "(no line with " + what + ")";
}

TEST(Summaries, CallsWriteBackWhatTheCalleeReadsAndReloadWhatItChanges) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    // caller keeps r20, r21 and cr2 across the call; the leaf reads r3 and r4
    // and changes r3, r9 and cr0. Only r3 is read after the call.
    const auto out = summarised({
        {"caller",
         {"mflr r0", "stwu r1,-16(r1)", "stw r0,20(r1)", "addi r20,r3,1", "addi r21,r3,2", "cmpwi cr2,r3,0", "bl leaf",
          "add r3,r3,r20", "add r3,r3,r21", "lwz r0,20(r1)", "addi r1,r1,16", "mtlr r0", "blr"}},
        {"leaf", {"add r3,r3,r4", "addi r9,r3,5", "cmpwi r9,7", "mullw r3,r3,r9", "blr"}},
    });
    // r4 reaches the leaf unchanged in the context; r20, r21 and cr2 stay in locals.
    EXPECT_EQ(lineWith(out.at("caller"), "f_80003134(c);"),
              "    c.r[3] = r3; f_80003134(c); r3 = c.r[3]; if (lr != 0x8000311Cu) goto L_nonlocal;");
    // The leaf's return writes back what a caller may read: r3 for this one,
    // and what the convention keeps; not r9 or cr0.
    EXPECT_EQ(lineWith(out.at("leaf"), "return;"), "    c.r[3] = r3; return;");
}

TEST(Summaries, AHostReplacementTakesTheArgumentsAndGivesBackTheResults) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    // The host replacement of sdk reads r3-r10, f1-f8 and cr1 and gives back
    // r3, r4, f1 and f2: cr0, r11 and r31 stay in their locals across it, and
    // r3 and r4 come back (r4 for the caller's own callers). A GX call reads
    // the caller's saved registers too (its tag rules key by the caller's
    // object register): r31 goes to the context, and is not reloaded.
    struct Case {
        const char* callee;
        const char* call;
    } cases[] = {
        {"sdk",
         "    c.r[1] = r1; c.r[3] = r3; c.r[4] = r4; c.cr[1] = u8(cr1); c.lr = lr; f_8000314C(c); r3 = c.r[3]; r4 = "
         "c.r[4]; lr = c.lr; if (lr != 0x80003128u) goto L_nonlocal;"},
        {"GXLoadPosMtxImm",
         "    c.r[1] = r1; c.r[3] = r3; c.r[4] = r4; c.r[31] = r31; c.cr[1] = u8(cr1); c.lr = lr; f_8000314C(c); r3 = "
         "c.r[3]; r4 = c.r[4]; lr = c.lr; if (lr != 0x80003128u) goto L_nonlocal;"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.callee);
        const std::string call = std::string("bl ") + k.callee;
        const auto out = summarised(
            {
                {"caller",
                 {"mflr r0", "stwu r1,-16(r1)", "stw r0,20(r1)", "stw r31,12(r1)", "cmpwi r3,0", "li r11,7",
                  "mr r31,r3", "li r4,1", "crclr 6", call, "add r3,r3,r31", "add r3,r3,r11", "beq .+8", "addi r3,r3,1",
                  "lwz r31,12(r1)", "lwz r0,20(r1)", "addi r1,r1,16", "mtlr r0", "blr"}},
                {k.callee, {"blr"}},
            },
            {}, {k.callee});
        EXPECT_EQ(lineWith(out.at("caller"), "f_8000314C(c);"), k.call);
    }
}

TEST(Summaries, HooksAndCallsThroughARegisterKeepTheConvention) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    // caller keeps r31, r11 and cr0 across a call to the hooked h and across
    // a bctrl. The hook may read every argument register, r4 too, which h's
    // body ignores, and the caller's saved registers (a draw hook finds the
    // caller's object in r31), and gives back the results besides what h
    // changes: r31 goes to the context but is not reloaded.
    // The bctrl's target reads and changes all but the volatile registers
    // that carry no argument: r11 and cr0 stay in their locals, r31 goes
    // through the context.
    const auto out = summarised(
        {
            {"caller", {"mflr r0",        "stwu r1,-16(r1)", "stw r0,20(r1)", "stw r31,12(r1)", "mr r31,r3",
                        "li r11,7",       "cmpwi r3,0",      "li r4,5",       "bl h",           "mtctr r31",
                        "bctrl",          "add r3,r3,r31",   "add r3,r3,r11", "beq .+8",        "addi r3,r3,1",
                        "lwz r31,12(r1)", "lwz r0,20(r1)",   "addi r1,r1,16", "mtlr r0",        "blr"}},
            {"h", {"addi r3,r3,1", "li r12,9", "cmpwi cr7,r3,0", "blr"}},
        },
        {}, {}, {"h"});
    EXPECT_EQ(lineWith(out.at("caller"), "f_80003150(c);"),
              "    c.r[1] = r1; c.r[3] = r3; c.r[4] = r4; c.r[31] = r31; c.lr = lr; f_80003150(c); r3 = c.r[3]; r4 = "
              "c.r[4]; lr = c.lr; if (lr != 0x80003124u) goto L_nonlocal;");
    EXPECT_EQ(lineWith(out.at("caller"), "c.call(ctr);"),
              "    lr = 0x8000312Cu; c.r[1] = r1; c.r[3] = r3; c.r[4] = r4; c.r[31] = r31; c.lr = lr; c.ctr = ctr; "
              "c.call(ctr); r1 = c.r[1]; r3 = c.r[3]; r4 = c.r[4]; r31 = c.r[31]; lr = c.lr; if (lr != 0x8000312Cu) "
              "goto L_nonlocal;");
    // h's return goes to the hook: the result, not r12 or cr7.
    EXPECT_EQ(lineWith(out.at("h"), "return;"), "    c.r[3] = r3; return;");
}

TEST(Summaries, ALoopsCompareFieldIsNeitherWrittenBackNorPolled) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    // The loop's addic. sets cr0 and CA before anything reads them; neither
    // the call nor the poll nor the return needs them.
    const auto out = summarised({
        {"loop",
         {"mflr r0", "stwu r1,-16(r1)", "stw r0,20(r1)", "stw r31,12(r1)", "li r31,10", "mr r3,r31", "bl leaf",
          "addic. r31,r31,-1", "bne .-12", "lwz r31,12(r1)", "lwz r0,20(r1)", "addi r1,r1,16", "mtlr r0", "blr"}},
        {"leaf", {"addi r3,r3,1", "blr"}},
    });
    const std::vector<std::string>& body = out.at("loop");
    EXPECT_EQ(lineWith(body, "f_80003138(c);"),
              "    c.r[3] = r3; f_80003138(c); r3 = c.r[3]; if (lr != 0x8000311Cu) goto L_nonlocal;");
    EXPECT_EQ(
        lineWith(body, "service_irq"),
        "    if (!(cr0 & kEq)) { if (c.irqDue(mem)) { c.r[1] = r1; c.r[31] = r31; service_irq(c); r1 = c.r[1]; r31 = "
        "c.r[31]; so = c.so & 1u; } goto L_80003114; }");
    // r1, r31 and LR go back with their entry values; r3 is the result.
    EXPECT_EQ(lineWith(body, "return;"), "    c.r[1] = r1; c.r[3] = r3; c.r[31] = r31; c.lr = lr; return;");
}

TEST(Summaries, ASavedAndRestoredRegisterStaysInItsLocalAcrossTheCall) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    // r31 lives across the call. keeps31 saves and restores it (and LR) and
    // uses it inside; loads31 "restores" it from another word's slot, so the
    // caller must see the new r31.
    const std::vector<std::string> caller = {"mflr r0",       "stwu r1,-16(r1)", "stw r0,20(r1)", "stw r31,12(r1)",
                                             "mr r31,r3",     "bl callee",       "add r3,r3,r31", "lwz r31,12(r1)",
                                             "lwz r0,20(r1)", "addi r1,r1,16",   "mtlr r0",       "blr"};
    struct Case {
        const char* what;
        std::vector<std::string> callee;
        const char* call;
    } cases[] = {
        {"saved and restored",
         {"stwu r1,-16(r1)", "stw r31,12(r1)", "li r31,5", "mullw r3,r3,r31", "lwz r31,12(r1)", "addi r1,r1,16", "blr"},
         "    c.r[1] = r1; c.r[3] = r3; f_80003130(c); r3 = c.r[3]; if (lr != 0x80003118u) goto L_nonlocal;"},
        {"loaded from another slot",
         {"stwu r1,-16(r1)", "stw r31,8(r1)", "stw r3,12(r1)", "lwz r31,12(r1)", "addi r1,r1,16", "blr"},
         "    c.r[1] = r1; c.r[3] = r3; c.r[31] = r31; f_80003130(c); r31 = c.r[31]; if (lr != 0x80003118u) goto "
         "L_nonlocal;"},
        // Saved but never changed, and read back by other code: a read.
        // Restored, then changed by a tail callee (sets31, after callee) on
        // one path: the reload needs the caller's r31 in the context for the other.
        {"restored before a tail call that changes it",
         {"stwu r1,-16(r1)", "stw r31,12(r1)", "li r31,5", "lwz r31,12(r1)", "addi r1,r1,16", "cmpwi r3,0", "bnelr",
          "b sets31"},
         "    c.r[1] = r1; c.r[3] = r3; c.r[31] = r31; f_80003130(c); r31 = c.r[31]; if (lr != 0x80003118u) goto "
         "L_nonlocal;"},
        {"saved and read as data",
         {"stwu r1,-16(r1)", "stw r31,12(r1)", "lwz r3,12(r1)", "addi r1,r1,16", "blr"},
         "    c.r[1] = r1; c.r[31] = r31; f_80003130(c); r3 = c.r[3]; if (lr != 0x80003118u) goto L_nonlocal;"},
    };
    for (const Case& k : cases) {
        const auto out = summarised({{"caller", caller}, {"callee", k.callee}, {"sets31", {"li r31,9", "blr"}}});
        EXPECT_EQ(lineWith(out.at("caller"), "f_80003130(c);"), k.call) << k.what;
    }
}

TEST(Summaries, AReturnWritesBackWhatItsCallersReadAfterTheCall) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    // produce leaves results in r5 and cr0, outside the convention; its only
    // caller reads both after the call, so its return writes them back.
    const auto out = summarised({
        {"caller",
         {"mflr r0", "stwu r1,-16(r1)", "stw r0,20(r1)", "bl produce", "mr r3,r5", "ble .+8", "addi r3,r3,1000",
          "lwz r0,20(r1)", "addi r1,r1,16", "mtlr r0", "blr"}},
        {"produce", {"mulli r5,r3,3", "cmpwi r3,10", "li r3,0", "blr"}},
    });
    EXPECT_EQ(lineWith(out.at("produce"), "return;"), "    spill(); return;");  // r3, r5 and cr0: all it writes
    // r1 is not the leaf's, r3 is set again before it is read.
    EXPECT_EQ(lineWith(out.at("caller"), "f_8000312C(c);"),
              "    c.r[3] = r3; f_8000312C(c); r5 = c.r[5]; cr0 = c.cr[0]; if (lr != 0x80003110u) goto L_nonlocal;");
}

TEST(Summaries, ACalleeChangingARegisterOnOnePathGetsItFirst) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    // maybe sets r5 on one path only, and the caller reads r5 after the call:
    // the caller writes its r5 back first, or the early return would leave
    // an old r5 in the context for the caller's reload.
    const auto out = summarised({
        {"caller",
         {"mflr r0", "stwu r1,-16(r1)", "stw r0,20(r1)", "li r5,3", "bl maybe", "add r3,r3,r5", "lwz r0,20(r1)",
          "addi r1,r1,16", "mtlr r0", "blr"}},
        {"maybe", {"cmpwi r3,0", "beqlr", "li r5,7", "blr"}},
    });
    EXPECT_EQ(lineWith(out.at("caller"), "f_80003128(c);"),
              "    c.r[3] = r3; c.r[5] = r5; f_80003128(c); r5 = c.r[5]; if (lr != 0x80003114u) goto L_nonlocal;");
}

TEST(Summaries, UnknownCalleesAndRecursionReachAFixpoint) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    // rec calls itself with r30 live across the call and reads r11 set by its
    // caller. hooked stands for a function a host replacement may take over:
    // its caller writes back and reloads everything.
    const auto out = summarised(
        {
            {"rec",
             {"mflr r0", "stwu r1,-16(r1)", "stw r0,20(r1)", "stw r30,8(r1)", "add r30,r3,r11", "cmpwi r3,0",
              "beq .+12", "addi r3,r3,-1", "bl rec", "add r3,r3,r30", "lwz r30,8(r1)", "lwz r0,20(r1)", "addi r1,r1,16",
              "mtlr r0", "blr"}},
            {"viaHook",
             {"mflr r0", "stwu r1,-16(r1)", "stw r0,20(r1)", "addi r9,r3,1", "bl hooked", "add r3,r3,r9",
              "lwz r0,20(r1)", "addi r1,r1,16", "mtlr r0", "blr"}},
            {"hooked", {"blr"}},
        },
        {"hooked"});
    // The recursive call keeps r30 and LR (saved and restored); r11 reaches
    // the callee unchanged, so only what it changed goes back.
    EXPECT_EQ(lineWith(out.at("rec"), "f_80003100(c);"),
              "    c.r[1] = r1; c.r[3] = r3; f_80003100(c); r3 = c.r[3]; if (lr != 0x80003124u) goto L_nonlocal;");
    // Everything goes back; what is read after the call comes back.
    EXPECT_EQ(lineWith(out.at("viaHook"), "f_80003164(c);"),
              "    spill(); f_80003164(c); r1 = c.r[1]; r3 = c.r[3]; r9 = c.r[9]; lr = c.lr; if (lr != 0x80003150u) "
              "goto L_nonlocal;");
}

TEST(Summaries, AVariadicCalleeGetsTheArgumentsItSavesAndReadsBack) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    // gcc's -O2 code for f(int, ...) reading a double, a long and a double:
    // r4 goes to the register save area and comes back into r4 itself, f1 and
    // f2 are saved only when CR1's EQ bit says FPRs carry arguments.
    const std::vector<std::string> mix = {
        "stwu r1,-96(r1)", "stw r4,28(r1)",  "bne cr1,.+12",   "stfd f1,56(r1)", "stfd f2,64(r1)", "lfd f0,56(r1)",
        "lwz r4,28(r1)",   "fctiwz f0,f0",   "stfd f0,72(r1)", "lwz r9,76(r1)",  "add r3,r9,r4",   "lfd f0,64(r1)",
        "fctiwz f0,f0",    "stfd f0,72(r1)", "lwz r9,76(r1)",  "add r3,r3,r9",   "addi r1,r1,96",  "blr"};
    // The caller sets CR1's bit however its compiler or author chose to.
    for (const char* cr : {"crset 6", "creqv 6,6,6", "crclr 6", "crxor 6,6,6", "cror 6,2,2", "crnor 6,6,6"}) {
        const auto out = summarised({
            {"caller",
             {"mflr r0", "stwu r1,-16(r1)", "stw r0,20(r1)", "lfd f1,0(r5)", "lfd f2,8(r5)", "li r4,128", "li r3,3", cr,
              "bl mix", "lwz r0,20(r1)", "addi r1,r1,16", "mtlr r0", "blr"}},
            {"mix", mix},
        });
        const std::string call = lineWith(out.at("caller"), "f_80003134(c);");
        for (const char* spilled : {"c.r[4] = r4;", "c.f[1] = f1;", "c.f[2] = f2;", "c.cr[1] = u8(cr1);"})
            EXPECT_TRUE(call.find(spilled) != std::string::npos) << cr << ": " << spilled << " missing in\n" << call;
    }
}

TEST(Summaries, ASavedArgumentReadOtherThanByItsRestoreIsARead) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    // Each callee changes a register it saved and restores it from its slot
    // before returning, but the saved value is also read some other way, so
    // the caller's value must be in the context at the call.
    const std::vector<std::string> caller = {
        "mflr r0",   "stwu r1,-16(r1)", "stw r0,20(r1)", "lfd f1,0(r5)", "li r4,77",
        "bl callee", "lwz r0,20(r1)",   "addi r1,r1,16", "mtlr r0",      "blr"};
    struct Case {
        const char* what;
        std::vector<std::string> callee;
        const char* spilled;
    } cases[] = {
        // A pointer into the frame (a va_list's save area) reads r4's slot.
        {"a GPR read through a pointer into the frame",
         {"mflr r0", "stwu r1,-32(r1)", "stw r0,36(r1)", "stw r31,28(r1)", "stw r4,12(r1)", "addi r31,r1,12",
          "bl clobbers", "lwz r4,12(r1)", "lwz r3,0(r31)", "lwz r31,28(r1)", "lwz r0,36(r1)", "addi r1,r1,32",
          "mtlr r0", "blr"},
         "c.r[4] = r4;"},
        {"an FPR's saved value loaded into another FPR",
         {"stwu r1,-16(r1)", "stfd f1,8(r1)", "lfd f1,0(r3)", "lfd f0,8(r1)", "stfd f0,0(r4)", "lfd f1,8(r1)",
          "addi r1,r1,16", "blr"},
         "c.f[1] = f1;"},
    };
    for (const Case& k : cases) {
        const auto out =
            summarised({{"caller", caller}, {"callee", k.callee}, {"clobbers", {"li r4,0", "fmr f1,f2", "blr"}}});
        const std::string call = lineWith(out.at("caller"), "f_80003128(c);");
        EXPECT_TRUE(call.find(k.spilled) != std::string::npos) << k.what << ": " << call;
    }
}

// A paired-single half no guest instruction reads is seen by nothing: a
// function that loads a single into a callee-saved FPR (both slots) gives
// slot 0 back at its return but not slot 1, until some code reads slot 1.
TEST(Summaries, APairedSingleHalfNoCodeReadsStaysOutOfTheContext) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    for (const bool read : {false, true}) {
        const auto out = summarised({
            // r0 changed as well: the return names its registers (no spill()).
            {"loader", {"lfs f14,0(r3)", "stfs f14,4(r3)", "li r0,1", "blr"}},
            {"other", {read ? "ps_add f5,f14,f14" : "fadds f5,f14,f14", "stfs f5,8(r3)", "blr"}},
        });
        const std::string ret = lineWith(out.at("loader"), "return;");
        EXPECT_NE(ret.find("c.f[14] ="), std::string::npos) << ret;
        EXPECT_EQ(ret.find("c.ps1[14] =") != std::string::npos, read) << ret;
    }
}

// Where paired-single code reads slot 1 somewhere, a float result's slot 1 is
// still no value for a caller the analysis does not know (compiled callers
// read slot 0 only), nor is it an argument or a result of a host replacement;
// a known caller that reads it after the call gets it back.
TEST(Summaries, AFloatResultsPairedHalfGoesOnlyToAKnownCallerThatReadsIt) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    // pairs reads f1's slot 1 (so the program moves it); loader leaves a
    // single in f1, both slots.
    const Fn loader = {"loader", {"lfs f1,0(r3)", "li r0,1", "blr"}};
    const Fn pairs = {"pairs", {"ps_add f5,f1,f1", "stfs f5,8(r3)", "blr"}};
    auto caller = [](const char* after) {
        return Fn{"caller",
                  {"mflr r0", "stwu r1,-16(r1)", "stw r0,20(r1)", "bl loader", after, "stfs f5,8(r3)", "lwz r0,20(r1)",
                   "addi r1,r1,16", "mtlr r0", "blr"}};
    };
    struct Case {
        const char* what;
        std::vector<Fn> fns;
        bool slot1Back;
    } cases[] = {
        {"no known caller", {loader, pairs}, false},
        {"a caller that reads slot 0", {loader, pairs, caller("fadds f5,f1,f1")}, false},
        {"a caller that reads slot 1", {loader, pairs, caller("ps_merge11 f5,f1,f1")}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string ret = lineWith(summarised(k.fns).at("loader"), "return;");
        EXPECT_NE(ret.find("c.f[1] ="), std::string::npos) << ret;
        EXPECT_EQ(ret.find("c.ps1[1] =") != std::string::npos, k.slot1Back) << ret;
    }
    // Across a host replacement a pair in f1 stays in its locals: slot 0 goes
    // as an argument and comes back as the result, slot 1 neither way.
    const auto out = summarised(
        {
            {"caller",
             {"mflr r0", "stwu r1,-16(r1)", "stw r0,20(r1)", "psq_l f1,0(r3),0,0", "bl sdk", "ps_merge11 f5,f1,f1",
              "stfs f5,8(r3)", "lwz r0,20(r1)", "addi r1,r1,16", "mtlr r0", "blr"}},
            {"sdk", {"blr"}},
        },
        {}, {"sdk"});
    const std::string call = lineWith(out.at("caller"), "f_8000312C(c);");
    EXPECT_NE(call.find("c.f[1] = "), std::string::npos) << call;
    EXPECT_NE(call.find("f1 = c.f[1];"), std::string::npos) << call;
    EXPECT_EQ(call.find("ps1"), std::string::npos) << call;
}

// The frame analysis reads each instruction's effect on r1 and its slots
// from the word: saves and loads at an r1 slot, the moves of r1, LR through
// a GPR, other stores through r1, and r1 taken as a value.
TEST(Summaries, FrameEffectsOfInstructions) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    using K = FrameOp;
    struct Case {
        const char* insn;
        FrameOp::Kind kind;
        int reg, off, width, count;
        bool framePointer;
    } cases[] = {
        {"stwu r1,-32(r1)", K::kMoveSp, -1, -32, 4, 1, false},
        {"addi r1,r1,32", K::kMoveSp, -1, 32, 4, 1, false},
        {"stw r31,28(r1)", K::kSave, 31, 28, 4, 1, false},
        {"stmw r27,12(r1)", K::kSave, 27, 12, 4, 5, false},
        {"stfd f31,24(r1)", K::kSave, kFirstFpr + 31, 24, 8, 1, false},
        {"lwz r0,36(r1)", K::kLoad, 0, 36, 4, 1, false},
        {"lfd f30,16(r1)", K::kLoad, kFirstFpr + 30, 16, 8, 1, false},
        {"lmw r27,12(r1)", K::kLoad, 27, 12, 4, 5, false},
        // r1 itself loaded is no restore: the generic write of r1.
        {"lwz r1,0(r1)", K::kOther, -1, 0, 4, 1, false},
        {"stb r3,8(r1)", K::kStoreAt, -1, 8, 8, 1, false},
        {"psq_st f1,8(r1),0,0", K::kStoreAt, -1, 8, 8, 1, false},
        {"stwx r3,r1,r4", K::kStoreAny, -1, 0, 4, 1, true},
        {"stwu r1,-16(r11)", K::kStoreAny, -1, 0, 4, 1, true},
        {"mflr r0", K::kMflr, 0, 0, 4, 1, false},
        {"mtlr r12", K::kMtlr, 12, 0, 4, 1, false},
        {"addi r9,r1,80", K::kOther, -1, 0, 4, 1, true},
        {"mr r31,r1", K::kOther, -1, 0, 4, 1, true},
        {"lwz r3,8(r1)", K::kLoad, 3, 8, 4, 1, false},
        {"li r1,0", K::kOther, -1, 0, 4, 1, false},
        {"lwzx r3,r1,r4", K::kOther, -1, 0, 4, 1, true},
    };
    for (const Case& k : cases) {
        std::string log;
        const std::vector<u32> w = test::assemble({k.insn}, &log);
        ASSERT_EQ(w.size(), 1u) << log;
        const FrameOp op = frameOpOf(w[0]);
        EXPECT_EQ(op.kind, k.kind) << k.insn;
        EXPECT_EQ(op.reg, k.reg) << k.insn;
        EXPECT_EQ(op.off, k.off) << k.insn;
        EXPECT_EQ(op.width, k.width) << k.insn;
        EXPECT_EQ(op.count, k.count) << k.insn;
        EXPECT_EQ(op.framePointer, k.framePointer) << k.insn;
    }
}

}  // namespace
TEST(Summaries, AFloatCompareIsSeenAfterACallOnlyByAKnownCallerThatReadsIt) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    // FPSCR's condition code is volatile across calls: sign's return keeps
    // it only for reads, whose mffs reads it after the call; the host
    // replacement sdk neither reads it nor changes it, a function no known
    // caller calls (top) gives it back to nobody, and a callee through a
    // register (ptr's bctrl) is not given it.
    const auto out = summarised(
        {
            {"reads",
             {"mflr r0", "stwu r1,-16(r1)", "stw r0,20(r1)", "bl sign", "mffs f3", "stfd f3,8(r1)", "lwz r0,20(r1)",
              "addi r1,r1,16", "mtlr r0", "blr"}},
            {"sign", {"fcmpu cr0,f1,f2", "li r3,0", "blt .+8", "li r3,1", "blr"}},
            {"top",
             {"mflr r0", "stwu r1,-16(r1)", "stw r0,20(r1)", "fcmpu cr0,f1,f2", "bl sdk", "mffs f3", "stfd f3,8(r1)",
              "fcmpu cr0,f2,f1", "lwz r0,20(r1)", "addi r1,r1,16", "mtlr r0", "blr"}},
            {"sdk", {"blr"}},
            {"ptr",
             {"mflr r0", "stwu r1,-16(r1)", "stw r0,20(r1)", "fcmpu cr0,f1,f2", "mtctr r3", "bctrl", "lwz r0,20(r1)",
              "addi r1,r1,16", "mtlr r0", "blr"}},
        },
        {}, {"sdk"});
    EXPECT_EQ(lineWith(out.at("sign"), "return;"),
              "    c.r[3] = r3; c.fpscr = (c.fpscr & 0xFFFF0FFFu) | (fpcc << 12); return;");
    EXPECT_EQ(lineWith(out.at("reads"), "f_80003128(c);"),
              "    f_80003128(c); fpcc = (c.fpscr >> 12) & 0xFu; if (lr != 0x80003110u) goto L_nonlocal;");
    // The mffs after sdk reads the compare made before it, from the local.
    EXPECT_EQ(lineWith(out.at("top"), "f_8000316C(c);"),
              "    c.r[1] = r1; c.f[3] = f3; c.lr = lr; f_8000316C(c); f1 = c.f[1]; f2 = c.f[2]; lr = c.lr; if (lr != "
              "0x80003150u) goto L_nonlocal;");
    EXPECT_EQ(lineWith(out.at("top"), "return;"), "    c.r[1] = r1; c.lr = lr; return;");
    // Nor does a callee through a register read it.
    EXPECT_EQ(lineWith(out.at("ptr"), "c.call(ctr);").find("fpscr ="), std::string::npos)
        << lineWith(out.at("ptr"), "c.call(ctr);");
}

}  // namespace qvrc
