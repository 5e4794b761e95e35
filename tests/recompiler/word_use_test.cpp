// The one decoding of what a word does with GPRs and memory (useOf), which the
// pipe runs, near-base guesses, inlined leaves, frame words and the frame
// decoder read: the forms one by one, and the translation of random words
// agreeing with it.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ppc_encode.h"
#include "src/recompiler/func_emitter.h"
#include "src/recompiler/stmt.h"
#include "src/recompiler/word_use.h"
#include "test_util.h"

namespace qvrc {
namespace {

constexpr u32 F = 0x80003100;

u32 gprs(std::initializer_list<u32> rs) {
    u32 m = 0;
    for (u32 r : rs) m |= 1u << r;
    return m;
}

TEST(WordUse, FormsOneByOne) {
    if (!test::haveTool("powerpc-linux-gnu-as")) GTEST_SKIP() << "powerpc-linux-gnu-as missing";
    constexpr auto N = Access::kNone, L = Access::kLoad, S = Access::kStore;
    struct Case {
        const char* insn;
        u32 writes;
        Access::Kind kind;
        int size;
        bool fpr, update, indexed, multiple, quantized, plain;
    } cases[] = {
        {"lwz r3,8(r4)", gprs({3}), L, 4, false, false, false, false, false, true},
        {"lhau r3,-2(r4)", gprs({3, 4}), L, 2, false, true, false, false, false, true},
        {"lbzx r5,r6,r7", gprs({5, 6}), L, 1, false, false, true, false, false, true},  // opcode 31: rD and rA
        {"lmw r28,8(r1)", gprs({28, 29, 30, 31}), L, 4, false, false, false, true, false, true},
        {"stmw r28,8(r1)", 0, S, 4, false, false, false, true, false, true},
        {"stwu r1,-32(r1)", gprs({1}), S, 4, false, true, false, false, false, true},
        {"sth r3,6(r9)", 0, S, 2, false, false, false, false, false, true},
        {"lfsu f1,4(r3)", gprs({3}), L, 4, true, true, false, false, false, true},
        {"lfd f2,8(r3)", 0, L, 8, true, false, false, false, false, true},
        {"stfdux f1,r3,r4", gprs({1, 3}), S, 8, true, true, true, false, false, true},
        {"stfiwx f0,0,r9", gprs({0}), S, 4, true, false, true, false, false, true},
        {"psq_lu f1,8(r3),0,0", gprs({3}), L, 8, true, true, false, false, true, true},
        {"psq_stx f1,r3,r4,0,0", gprs({1, 3}), S, 8, true, false, true, false, true, true},
        {"dcbz r3,r4", gprs({0, 3}), S, 32, false, false, true, false, false, true},
        {"dcbf r3,r4", gprs({0, 3}), N, 0, false, false, false, false, false, true},
        {"rlwinm r3,r4,2,0,29", gprs({3}), N, 0, false, false, false, false, false, true},
        {"ori r9,r9,0x8000", gprs({9}), N, 0, false, false, false, false, false, true},
        {"addic r3,r4,1", gprs({3}), N, 0, false, false, false, false, false, true},
        {"divwo r3,r4,r5", gprs({3, 4}), N, 0, false, false, false, false, false, true},
        {"cmpwi cr1,r3,0", 0, N, 0, false, false, false, false, false, true},
        {"fmadds f1,f2,f3,f4", 0, N, 0, false, false, false, false, false, true},
        {"ps_madd f1,f2,f3,f4", gprs({1, 2}), N, 0, false, false, false, false, false, true},
        // Not plain: branches, traps, CR logic, SPR, MSR, time base and FPSCR
        // moves, and the reservation pair the translation does not know.
        {"blr", 0, N, 0, false, false, false, false, false, false},
        {"bdnz .", 0, N, 0, false, false, false, false, false, false},
        {"crxor 6,6,6", 0, N, 0, false, false, false, false, false, false},
        {"twi 31,r0,0", 0, N, 0, false, false, false, false, false, false},
        {"mflr r0", gprs({0, 8}), N, 0, false, false, false, false, false, false},
        {"mtmsr r3", gprs({3, 0}), N, 0, false, false, false, false, false, false},
        {".long 0x7C6C42E6", gprs({3, 12}),  // mftb r3 (not in the 750 assembler)
         N, 0, false, false, false, false, false, false},
        {"mtfsf 0xFF,f0", 0, N, 0, false, false, false, false, false, false},
        {"lwarx r3,0,r4", gprs({3, 0}), L, 4, false, false, true, false, false, false},
        {"stwcx. r3,0,r4", gprs({3, 0}), S, 4, false, false, true, false, false, false},
    };
    for (const Case& k : cases) {
        std::string log;
        const std::vector<u32> w = test::assemble({k.insn}, &log);
        ASSERT_EQ(w.size(), 1u) << log;
        const WordUse u = useOf(w[0]);
        EXPECT_EQ(u.gprWrites, k.writes) << k.insn;
        EXPECT_EQ(u.mem.kind, k.kind) << k.insn;
        EXPECT_EQ(u.mem.size, k.size) << k.insn;
        EXPECT_EQ(u.mem.fpr, k.fpr) << k.insn;
        EXPECT_EQ(u.mem.update, k.update) << k.insn;
        EXPECT_EQ(u.mem.indexed, k.indexed) << k.insn;
        EXPECT_EQ(u.mem.multiple, k.multiple) << k.insn;
        EXPECT_EQ(u.mem.quantized, k.quantized) << k.insn;
        EXPECT_EQ(u.plain, k.plain) << k.insn;
    }
}

// What the translation of a plain word does is what useOf says: it writes
// no GPR outside gprWrites, never hands the context over whole (no SPR
// access), and reaches guest memory exactly where there is an access; over
// random words, so that every primary and extended opcode is met. (A word of
// opcode 4, 59 or 63 the translation does not know is its fatal path.)
TEST(WordUse, TheTranslationOfPlainWordsAgrees) {
    u32 seed = 2027;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    size_t plainWords = 0;
    for (int f = 0; f < 400; f++) {
        std::vector<u32> words;
        for (int i = 0; i < 48; i++) words.push_back(next());
        words.push_back(enc::kBlr);
        const u32 size = u32(words.size() * 4);
        const std::vector<u8> bytes = test::makeDol({{F, words}});
        const Dol dol(bytes);
        Recompiler rc(dol, {{F, {"f", size}}}, {}, {}, nullptr);
        FuncEmitter fe(rc, F, size);
        const Body body = fe.body();
        std::map<u32, Effect> byPc;
        std::set<u32> unknown;  // the fatal path of a word the translation does not know
        for (const Stmt& s : body.stmts) {
            if (s.kind != Stmt::kCode || !s.pc || s.noteOnly) continue;
            byPc[s.pc] |= s.effect();
            for (const Part& p : s.parts)
                if (p.text.find("c.unimplemented(") != std::string::npos) unknown.insert(s.pc);
        }
        for (const auto& [pc, fx] : byPc) {
            const u32 w = words[(pc - F) / 4];
            if (unknown.count(pc)) continue;
            const WordUse u = useOf(w);
            if (!u.plain) continue;
            plainWords++;
            for (u32 r = 0; r < 32; r++)
                EXPECT_TRUE(!fx.locals.written[r] || ((u.gprWrites >> r) & 1u))
                    << std::hex << w << " writes r" << std::dec << r;
            EXPECT_FALSE(fx.sync) << std::hex << w;
            const bool access = u.mem.kind != Access::kNone && !u.mem.block;
            EXPECT_EQ(fx.mem, access) << std::hex << w;
        }
    }
    EXPECT_GT(plainWords, 5000u);
}

}  // namespace
}  // namespace qvrc
