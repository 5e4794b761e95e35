// Generated text of the translator: branches, labels, patches, fall-through
// and the integer instructions, compared line by line.
#include <gtest/gtest.h>

#include "ppc_encode.h"
#include "recompiler/func_emitter.h"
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
      : bytes(test::makeDol({{F, [&] {
                                auto w = words;
                                w.push_back(kBlr);
                                return w;
                              }()}})),
        dol(bytes),
        rc(dol, funcsFor(words.size(), next), {}, {}, nullptr) {}
  Lines translate(size_t n) { return FuncEmitter(rc, F, u32(n * 4)).translate(); }
};

Lines body(const std::vector<u32>& words, bool next = false) {
  Body b(words, next);
  return b.translate(words.size());
}

TEST(Translate, ReturnsAndFallThrough) {
  EXPECT_EQ(body({kBlr}), Lines{"    return;"});
  // A conditional return falls through into the next function or the dispatcher.
  const u32 beqlr = 0x4D820020;
  EXPECT_EQ(body({beqlr}, true), (Lines{"    if (c.crbit(2)) return;", "    f_80003104(c); return;"}));
  EXPECT_EQ(body({beqlr}), (Lines{"    if (c.crbit(2)) return;", "    c.call(0x80003104u); return;"}));
  EXPECT_EQ(body({kNop}), (Lines{"    c.r[0] = c.r[0] | 0x0u;", "    c.call(0x80003104u); return;"}));
  // bl at the end falls through too. Its return point is past the body, so the
  // landing block of a non-local return has no case.
  EXPECT_EQ(body({b(F, 0x80009000, true)}),
            (Lines{"    const u32 entry_sp = c.r[1];", "    c.lr = 0x80003104u;",
                   "    c.call(0x80009000u); if (c.lr != 0x80003104u) goto L_nonlocal;",
                   "    c.call(0x80003104u); return;", "L_nonlocal:;",
                   "    if (c.lr - 0x80003100u < 0x00000004u && c.r[1] < entry_sp) switch (c.lr) { default: break; }",
                   "    return;"}));
}

TEST(Translate, LoopsPollOnBackEdges) {
  // li r3,0 ; loop: addi r3,r3,1 ; bdnz loop ; blr
  EXPECT_EQ(body({addi(3, 0, 0), addi(3, 3, 1), bc(16, 0, F + 8, F + 4), kBlr}),
            (Lines{"    c.r[3] = 0u + 0x00000000u;", "L_80003104:;", "    c.r[3] = c.r[3] + 0x00000001u;",
                   "    c.ctr--;", "    if (c.ctr != 0) { c.poll(); goto L_80003104; }", "    return;"}));
  // Forward branch: no poll. Branch to itself: polls.
  EXPECT_EQ(body({bc(12, 2, F, F + 8), b(F + 4, F + 4), kBlr}),
            (Lines{"    if (c.crbit(2)) goto L_80003108;", "L_80003104:;",
                   "    { c.poll(); goto L_80003104; }", "L_80003108:;", "    return;"}));
}

TEST(Translate, JumpToOwnStartIsPolledGoto) {
  // gcc's "for (;;);" is a b to the function's own start: it must poll and
  // must not recurse on the host stack.
  EXPECT_EQ(body({b(F, F)}), (Lines{"L_80003100:;", "    { c.poll(); goto L_80003100; }"}));
  EXPECT_EQ(body({kNop, bc(4, 2, F + 4, F), kBlr}),
            (Lines{"L_80003100:;", "    c.r[0] = c.r[0] | 0x0u;",
                   "    if (!c.crbit(2)) { c.poll(); goto L_80003100; }", "    return;"}));
}

TEST(Translate, CallsAndTailCalls) {
  Body bd({b(F, F + 8, true), bc(12, 0, F + 4, 0x80009000, true), b(F + 8, F + 12), kBlr,
           b(F + 16, 0x80009000)},
          true);
  // Each call checks that it came back to its return address; one that did not
  // (a longjmp to an outer frame) goes to the landing block, which continues
  // at a return point of this function only in the frame the guest returned to.
  EXPECT_EQ(bd.translate(5),
            (Lines{"    const u32 entry_sp = c.r[1];", "    c.lr = 0x80003104u;",
                   "    c.call(0x80003108u); if (c.lr != 0x80003104u) goto L_nonlocal;",  // bl into itself: a call
                   "L_80003104:;", "    c.lr = 0x80003108u;",
                   "    if (c.crbit(0)) { c.call(0x80009000u); if (c.lr != 0x80003108u) goto L_nonlocal; }",
                   "L_80003108:;", "    goto L_8000310C;", "L_8000310C:;", "    return;",
                   "    c.call(0x80009000u); return;", "L_nonlocal:;",
                   "    if (c.lr - 0x80003100u < 0x00000014u && c.r[1] < entry_sp) switch (c.lr) { case "
                   "0x80003104u: goto L_80003104; case 0x80003108u: goto L_80003108; default: break; }",
                   "    return;"}));
  // Conditional tail call to the next function, with a CTR test.
  EXPECT_EQ(body({bc(0, 1, F, F + 4)}, true),
            (Lines{"    c.ctr--;", "    if (c.ctr != 0 && !c.crbit(1)) { f_80003104(c); return; }",
                   "    f_80003104(c); return;"}));
  EXPECT_EQ(body({bc(18, 0, F, F + 4)}, true),
            (Lines{"    c.ctr--;", "    if (c.ctr == 0) { f_80003104(c); return; }", "    f_80003104(c); return;"}));
}

// bcl 20,31,$+4 ; mflr r30 (libgcc's position-independent routines read their
// own address this way): LR is set, nothing is called, the next word follows.
TEST(Translate, LinkBranchToNextWordOnlySetsLr) {
  const u32 getPc = 0x429F0005, mflr30 = 0x7FC802A6;
  EXPECT_EQ(body({getPc, mflr30, kBlr}),
            (Lines{"    c.lr = 0x80003104u;", "    c.r[30] = c.lr;", "    return;"}));
  // bl $+4, and a decrementing bcl whose both ways reach the next word.
  EXPECT_EQ(body({b(F, F + 4, true), bc(16, 0, F + 4, F + 8, true), kBlr}),
            (Lines{"    c.lr = 0x80003104u;", "    c.ctr--;", "    c.lr = 0x80003108u;", "    return;"}));
  // As the last word, it falls through into the function that starts there.
  EXPECT_EQ(body({getPc}, true), (Lines{"    c.lr = 0x80003104u;", "    f_80003104(c); return;"}));
}

TEST(Translate, IndirectBranches) {
  const Lines landing{"L_nonlocal:;",
                      "    if (c.lr - 0x80003100u < 0x00000004u && c.r[1] < entry_sp) switch (c.lr) { default: break; }",
                      "    return;"};
  auto withLanding = [&](Lines l) {
    l.insert(l.begin(), "    const u32 entry_sp = c.r[1];");
    l.insert(l.end(), landing.begin(), landing.end());
    return l;
  };
  EXPECT_EQ(body({0x4E800021}),  // blrl
            withLanding({"    { const u32 t = c.lr; c.lr = 0x80003104u; if (true) { c.call(t); if (c.lr != "
                         "0x80003104u) goto L_nonlocal; } }",
                         "    c.call(0x80003104u); return;"}));
  EXPECT_EQ(body({0x4E800421}),  // bctrl
            withLanding({"    c.lr = 0x80003104u; if (true) { c.call(c.ctr); if (c.lr != 0x80003104u) goto L_nonlocal; }",
                         "    c.call(0x80003104u); return;"}));
  EXPECT_EQ(body({kBctr}), Lines{"    if (true) { c.call(c.ctr); return; }"});
  // bdnzlr decrements; bcctr never does (BO & 4 forced).
  EXPECT_EQ(body({0x4C000020, 0x4C000420}),
            (Lines{"    c.ctr--;", "    if (c.ctr != 0 && !c.crbit(0)) return;",
                   "    if (!c.crbit(0)) { c.call(c.ctr); return; }", "    c.call(0x80003108u); return;"}));
}

TEST(Translate, JumpTableSwitch) {
  Body bd({kNop, kNop, kBctr, kBlr});
  bd.rc.jumpTables[F + 8] = {F + 12, F, F + 12, 0x80009000, F + 4, F + 6};  // F+6: no instruction
  EXPECT_EQ(bd.translate(4),
            (Lines{"L_80003100:;", "    c.r[0] = c.r[0] | 0x0u;", "L_80003104:;", "    c.r[0] = c.r[0] | 0x0u;",
                   "    if (true) { switch (c.ctr) { case 0x80003100u: { c.poll(); goto L_80003100; } "
                   "case 0x80003104u: { c.poll(); goto L_80003104; } case 0x8000310Cu: goto L_8000310C; "
                   "default: c.call(c.ctr); return; } }",
                   "L_8000310C:;", "    return;"}));
  Body none({kBctr});
  none.rc.jumpTables[F] = {0x80009000};
  EXPECT_EQ(none.translate(1),
            Lines{"    if (true) { switch (c.ctr) {  default: c.call(c.ctr); return; } }"});
}

TEST(Translate, PatchesAndUnsupported) {
  Body bd({kNop, b(F + 4, F + 4), 0x00000000});
  bd.rc.patches[F + 4] = {{1, 0x38600001}, {7, 0x00000000}};
  EXPECT_EQ(bd.translate(3),
            (Lines{"    c.r[0] = c.r[0] | 0x0u;", "L_80003104:;", "    if (g_patches[1]) {",
                   "    c.r[3] = 0u + 0x00000001u;", "    } else if (g_patches[7]) {",
                   "    c.unimplemented(0x80003104u, 0x00000000u); // op0", "    } else {",
                   "    { c.poll(); goto L_80003104; }", "    }",
                   "    c.unimplemented(0x80003108u, 0x00000000u); // op0",
                   "    c.call(0x8000310Cu); return;"}));
  EXPECT_EQ(bd.rc.unsupported, (std::map<std::string, u32>{{"op0", 2}}));

  // The fall-through follows the DOL's own last word, not its patch.
  Body last({kBlr});
  last.rc.patches[F] = {{2, kNop}};
  EXPECT_EQ(last.translate(1), (Lines{"    if (g_patches[2]) {", "    c.r[0] = c.r[0] | 0x0u;",
                                      "    } else {", "    return;", "    }"}));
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

TEST(Instructions, PrimaryOpcodes) {
  checkTable({
      {"li r3,-2", {"c.r[3] = 0u + 0xFFFFFFFEu;"}},
      {"addi r3,r4,0x7fff", {"c.r[3] = c.r[4] + 0x00007FFFu;"}},
      {"lis r5,0x8000", {"c.r[5] = 0u + 0x80000000u;"}},
      {"addis r5,r6,1", {"c.r[5] = c.r[6] + 0x00010000u;"}},
      {"addic r3,r3,-1", {"{ const u32 s = c.r[3]; c.r[3] = s + 0xFFFFFFFFu; c.ca = c.r[3] < s; }"}},
      {"addic. r3,r4,1",
       {"{ const u32 s = c.r[4]; c.r[3] = s + 0x00000001u; c.ca = c.r[3] < s; }", "c.setCr0(s32(c.r[3]));"}},
      {"subfic r3,r4,5", {"{ const u32 s = c.r[4]; c.r[3] = 0x00000005u - s; c.ca = s <= 0x00000005u; }"}},
      {"mulli r3,r4,-7", {"c.r[3] = c.r[4] * u32(-7);"}},
      {"cmplwi cr7,r3,0xffff", {"c.cmpu(7, c.r[3], 0xFFFFu);"}},
      {"cmpwi r3,-1", {"c.cmps(0, s32(c.r[3]), -1);"}},
      {"ori r0,r0,0", {"c.r[0] = c.r[0] | 0x0u;"}},
      {"oris r3,r4,0x1234", {"c.r[3] = c.r[4] | 0x12340000u;"}},
      {"xori r3,r4,0xff", {"c.r[3] = c.r[4] ^ 0xFFu;"}},
      {"xoris r3,r4,1", {"c.r[3] = c.r[4] ^ 0x10000u;"}},
      {"andi. r3,r4,8", {"c.r[3] = c.r[4] & 0x8u;", "c.setCr0(s32(c.r[3]));"}},
      {"andis. r3,r4,8", {"c.r[3] = c.r[4] & 0x80000u;", "c.setCr0(s32(c.r[3]));"}},
      {"rlwinm r3,r4,2,0,29", {"c.r[3] = c.rotl(c.r[4], 2) & 0xFFFFFFFCu;"}},
      {"rlwinm. r3,r4,0,31,0", {"c.r[3] = c.rotl(c.r[4], 0) & 0x80000001u;", "c.setCr0(s32(c.r[3]));"}},
      {"rlwnm r3,r4,r5,0,31", {"c.r[3] = c.rotl(c.r[4], (c.r[5] & 31)) & 0xFFFFFFFFu;"}},
      {"rlwimi r3,r4,8,16,23", {"c.r[3] = (c.rotl(c.r[4], 8) & 0x0000FF00u) | (c.r[3] & 0xFFFF00FFu);"}},
      {"lwz r3,-4(r1)", {"c.r[3] = rd32((c.r[1] + 0xFFFFFFFCu));"}},
      {"lbz r3,0(0)", {"c.r[3] = rd8((0u + 0x00000000u));"}},
      {"lhz r3,2(r4)", {"c.r[3] = rd16((c.r[4] + 0x00000002u));"}},
      {"lha r3,2(r4)", {"c.r[3] = u32(s16(rd16((c.r[4] + 0x00000002u))));"}},
      {"lwzu r3,8(r4)", {"{ const u32 e = (c.r[4] + 0x00000008u); c.r[3] = rd32(e); c.r[4] = e; }"}},
      {"lhau r3,8(r4)", {"{ const u32 e = (c.r[4] + 0x00000008u); c.r[3] = u32(s16(rd16(e))); c.r[4] = e; }"}},
      {"stw r3,4(r1)", {"wr32((c.r[1] + 0x00000004u), c.r[3]);"}},
      {"stb r3,4(r1)", {"wr8((c.r[1] + 0x00000004u), c.r[3]);"}},
      {"sth r3,4(r1)", {"wr16((c.r[1] + 0x00000004u), c.r[3]);"}},
      {"stwu r1,-32(r1)", {"{ const u32 e = (c.r[1] + 0xFFFFFFE0u); wr32(e, c.r[1]); c.r[1] = e; }"}},
      {"lmw r31,8(r1)", {"{ u32 e = (c.r[1] + 0x00000008u); for (int i = 31; i < 32; i++, e += 4) c.r[i] = rd32(e); }"}},
      {"stmw r0,8(r1)", {"{ u32 e = (c.r[1] + 0x00000008u); for (int i = 0; i < 32; i++, e += 4) wr32(e, c.r[i]); }"}},
      {"lfs f1,8(r3)", {"c.setSingleWord(1, rd32((c.r[3] + 0x00000008u)));"}},
      {"lfsu f1,8(r3)", {"{ const u32 e = (c.r[3] + 0x00000008u); c.setSingleWord(1, rd32(e)); c.r[3] = e; }"}},
      {"lfd f2,8(r3)", {"c.f[2] = rdf64((c.r[3] + 0x00000008u));"}},
      {"lfdu f2,8(r3)", {"{ const u32 e = (c.r[3] + 0x00000008u); c.f[2] = rdf64(e); c.r[3] = e; }"}},
      {"stfs f1,8(r3)", {"wr32((c.r[3] + 0x00000008u), narrowSingle(c.f[1]));"}},
      {"stfsu f1,8(r3)", {"{ const u32 e = (c.r[3] + 0x00000008u); wr32(e, narrowSingle(c.f[1])); c.r[3] = e; }"}},
      {"stfd f1,8(r3)", {"wrf64((c.r[3] + 0x00000008u), c.f[1]);"}},
      {"stfdu f1,8(r3)", {"{ const u32 e = (c.r[3] + 0x00000008u); wrf64(e, c.f[1]); c.r[3] = e; }"}},
      {"psq_l f1,-1(r3),1,2", {"{ const u32 e = (c.r[3] + 0xFFFFFFFFu); c.psqLoad(1, e, 1, 2); }"}},
      {"psq_lu f1,8(r0),0,7", {"{ const u32 e = (c.r[0] + 0x00000008u); c.psqLoad(1, e, 0, 7); c.r[0] = e; }"}},
      {"psq_st f1,8(0),0,3", {"{ const u32 e = (0u + 0x00000008u); c.psqStore(1, e, 0, 3); }"}},
      {"psq_stu f1,-8(r4),1,0", {"{ const u32 e = (c.r[4] + 0xFFFFFFF8u); c.psqStore(1, e, 1, 0); c.r[4] = e; }"}},
      {"crand 1,2,3", {"c.setCrbit(1, (c.crbit(2) & c.crbit(3)));"}},
      {"cror 1,2,3", {"c.setCrbit(1, (c.crbit(2) | c.crbit(3)));"}},
      {"crxor 6,6,6", {"c.setCrbit(6, (c.crbit(6) ^ c.crbit(6)));"}},
      {"crnand 1,2,3", {"c.setCrbit(1, !(c.crbit(2) && c.crbit(3)));"}},
      {"crnor 1,2,3", {"c.setCrbit(1, !(c.crbit(2) || c.crbit(3)));"}},
      {"creqv 1,2,3", {"c.setCrbit(1, (c.crbit(2) == c.crbit(3)));"}},
      {"crandc 1,2,3", {"c.setCrbit(1, (c.crbit(2) && !c.crbit(3)));"}},
      {"crorc 1,2,3", {"c.setCrbit(1, (c.crbit(2) || !c.crbit(3)));"}},
      {"mcrf cr1,cr7", {"c.cr[1] = c.cr[7];"}},
      {"isync", {"// isync/rfi"}},
      {"rfi", {"// isync/rfi"}},
      {"twi 31,r0,0", {"// twi"}},
      {"sc", {"// sc"}},
  });
}

TEST(Instructions, UnassignedOpcodes) {
  EXPECT_EQ(body({1u << 26})[0], "    c.unimplemented(0x80003100u, 0x04000000u); // op1");
  EXPECT_EQ(body({62u << 26})[0], "    c.unimplemented(0x80003100u, 0xF8000000u); // op62");
  EXPECT_EQ(body({(19u << 26) | (18u << 1)})[0],
            "    c.unimplemented(0x80003100u, 0x4C000024u); // op19 xo18");
}

TEST(Instructions, Opcode31) {
  checkTable({
      {"cmpw cr6,r3,r4", {"c.cmps(6, s32(c.r[3]), s32(c.r[4]));"}},
      {"cmplw r3,r4", {"c.cmpu(0, c.r[3], c.r[4]);"}},
      {"add r3,r4,r5", {"c.r[3] = c.r[4] + c.r[5];"}},
      // Overflow forms set OV and accumulate SO before the record line reads it.
      {"addo. r3,r4,r5",
       {"{ const u32 x = c.r[4], y = c.r[5]; const u32 r = x + y; c.r[3] = r; c.ov = ((x ^ r) & (y ^ r)) >> 31; "
        "c.so |= c.ov; }",
        "c.setCr0(s32(c.r[3]));"}},
      {"nego r3,r4",
       {"{ const u32 x = c.r[4], y = c.r[0]; const u32 r = 0u - x; c.r[3] = r; c.ov = ((~x ^ r) & r) >> 31; "
        "c.so |= c.ov; }"}},
      {"subf r3,r4,r5", {"c.r[3] = c.r[5] - c.r[4];"}},
      {"mullw r3,r4,r5", {"c.r[3] = c.r[4] * c.r[5];"}},
      {"neg r3,r4", {"c.r[3] = 0u - c.r[4];"}},
      {"mulhw r3,r4,r5", {"c.r[3] = u32((s64(s32(c.r[4])) * s64(s32(c.r[5]))) >> 32);"}},
      {"mulhwu r3,r4,r5", {"c.r[3] = u32((u64(c.r[4]) * u64(c.r[5])) >> 32);"}},
      {"divw r3,r4,r5", {"c.r[3] = c.divw(c.r[4], c.r[5]);"}},
      {"divwu r3,r4,r5", {"c.r[3] = c.divwu(c.r[4], c.r[5]);"}},
      {"divwuo r3,r4,r5",
       {"{ const u32 x = c.r[4], y = c.r[5]; c.r[3] = c.divwu(x, y); c.ov = y == 0; c.so |= c.ov; }"}},
      {"mulhwu r3,r4,r5", {"c.r[3] = u32((u64(c.r[4]) * u64(c.r[5])) >> 32);"}},
      {"addc r3,r3,r4", {"{ const u32 s = c.r[3]; c.r[3] = s + c.r[4]; c.ca = c.r[3] < s; }"}},
      {"adde r3,r4,r5", {"{ const u64 t = u64(c.r[4]) + c.r[5] + c.ca; c.r[3] = u32(t); c.ca = t >> 32; }"}},
      {"addze. r3,r4", {"{ const u64 t = u64(c.r[4]) + c.ca; c.r[3] = u32(t); c.ca = t >> 32; }", "c.setCr0(s32(c.r[3]));"}},
      {"addme r3,r4", {"{ const u64 t = u64(c.r[4]) + c.ca + 0xFFFFFFFFull; c.r[3] = u32(t); c.ca = t >> 32; }"}},
      {"subfc r3,r4,r5", {"{ const u32 x = c.r[4], y = c.r[5]; c.r[3] = y - x; c.ca = y >= x; }"}},
      {"subfe r3,r4,r5", {"{ const u64 t = u64(~c.r[4]) + c.r[5] + c.ca; c.r[3] = u32(t); c.ca = t >> 32; }"}},
      {"subfze r3,r4", {"{ const u64 t = u64(~c.r[4]) + c.ca; c.r[3] = u32(t); c.ca = t >> 32; }"}},
      {"subfme r3,r4", {"{ const u64 t = u64(~c.r[4]) + c.ca + 0xFFFFFFFFull; c.r[3] = u32(t); c.ca = t >> 32; }"}},
      {"and r3,r4,r5", {"c.r[3] = c.r[4] &c.r[5];"}},
      {"or. r3,r4,r5", {"c.r[3] = c.r[4] |c.r[5];", "c.setCr0(s32(c.r[3]));"}},
      {"xor r3,r4,r5", {"c.r[3] = c.r[4] ^c.r[5];"}},
      {"andc r3,r4,r5", {"c.r[3] = c.r[4] & ~c.r[5];"}},
      {"orc r3,r4,r5", {"c.r[3] = c.r[4] | ~c.r[5];"}},
      {"nor r3,r4,r5", {"c.r[3] = ~(c.r[4] | c.r[5]);"}},
      {"nand r3,r4,r5", {"c.r[3] = ~(c.r[4] & c.r[5]);"}},
      {"eqv r3,r4,r5", {"c.r[3] = ~(c.r[4] ^ c.r[5]);"}},
      {"slw r3,r4,r5", {"c.r[3] = (c.r[5] & 0x20) ? 0u : (c.r[4] << (c.r[5] & 31));"}},
      {"srw r3,r4,r5", {"c.r[3] = (c.r[5] & 0x20) ? 0u : (c.r[4] >> (c.r[5] & 31));"}},
      {"sraw. r3,r4,r5", {"c.sraw(3, c.r[4], c.r[5] & 0x3F);", "c.setCr0(s32(c.r[3]));"}},
      {"srawi r3,r4,0", {"c.sraw(3, c.r[4], 0);"}},
      {"cntlzw r3,r4", {"c.r[3] = c.cntlzw(c.r[4]);"}},
      {"extsh r3,r4", {"c.r[3] = u32(s32(s16(c.r[4])));"}},
      {"extsb. r3,r4", {"c.r[3] = u32(s32(s8(c.r[4])));", "c.setCr0(s32(c.r[3]));"}},
      {"lwzx r3,0,r4", {"c.r[3] = rd32((0u + c.r[4]));"}},
      {"lbzx r3,r5,r4", {"c.r[3] = rd8((c.r[5] + c.r[4]));"}},
      {"lhzx r3,r5,r4", {"c.r[3] = rd16((c.r[5] + c.r[4]));"}},
      {"lhax r3,r5,r4", {"c.r[3] = u32(s16(rd16((c.r[5] + c.r[4]))));"}},
      {"lwbrx r3,r5,r4", {"c.r[3] = rd32r((c.r[5] + c.r[4]));"}},
      {"lhbrx r3,r5,r4", {"c.r[3] = rd16r((c.r[5] + c.r[4]));"}},
      {"lwzux r3,r5,r4", {"{ const u32 e = (c.r[5] + c.r[4]); c.r[3] = rd32(e); c.r[5] = e; }"}},
      {"lhaux r3,r5,r4", {"{ const u32 e = (c.r[5] + c.r[4]); c.r[3] = u32(s16(rd16(e))); c.r[5] = e; }"}},
      {"stwx r3,0,r4", {"wr32((0u + c.r[4]), c.r[3]);"}},
      {"sthbrx r3,r5,r4", {"wr16r((c.r[5] + c.r[4]), c.r[3]);"}},
      {"stbux r3,r5,r4", {"{ const u32 e = (c.r[5] + c.r[4]); wr8(e, c.r[3]); c.r[5] = e; }"}},
      {"lfsx f1,r3,r4", {"c.setSingleWord(1, rd32((c.r[3] + c.r[4])));"}},
      {"lfdux f1,r3,r4", {"{ const u32 e = (c.r[3] + c.r[4]); c.f[1] = rdf64(e); c.r[3] = e; }"}},
      {"stfsx f1,0,r4", {"wr32((0u + c.r[4]), narrowSingle(c.f[1]));"}},
      {"lfsux f1,r3,r4", {"{ const u32 e = (c.r[3] + c.r[4]); c.setSingleWord(1, rd32(e)); c.r[3] = e; }"}},
      {"stfsux f1,r3,r4", {"{ const u32 e = (c.r[3] + c.r[4]); wr32(e, narrowSingle(c.f[1])); c.r[3] = e; }"}},
      {"stfdux f1,r3,r4", {"{ const u32 e = (c.r[3] + c.r[4]); wrf64(e, c.f[1]); c.r[3] = e; }"}},
      {"stfiwx f1,r3,r4", {"wr32((c.r[3] + c.r[4]), u32(bits64(c.f[1])));"}},
      {"psq_lx f1,r3,r4,1,2", {"{ const u32 e = (c.r[3] + c.r[4]); c.psqLoad(1, e, 1, 2); }"}},
      {"psq_stx f1,0,r4,0,5", {"{ const u32 e = (0u + c.r[4]); c.psqStore(1, e, 0, 5); }"}},
      {"psq_lux f1,r0,r4,0,7", {"{ const u32 e = (c.r[0] + c.r[4]); c.psqLoad(1, e, 0, 7); c.r[0] = e; }"}},
      {"psq_stux f2,r3,r4,1,1", {"{ const u32 e = (c.r[3] + c.r[4]); c.psqStore(2, e, 1, 1); c.r[3] = e; }"}},
      {".long (31<<26)|(1<<21)|(3<<16)|(4<<11)|(70<<1)", {"{ const u32 e = (c.r[3] + c.r[4]); c.psqLoad(1, e, 0, 1); }"}},
      {"mflr r3", {"c.r[3] = c.lr;"}},
      {"mfctr r3", {"c.r[3] = c.ctr;"}},
      {"mfxer r3", {"c.r[3] = c.getXer();"}},
      {"mfspr r3,919", {"c.r[3] = c.gqr[7];"}},
      {"mfspr r3,920", {"c.r[3] = c.mfspr(920);"}},
      {"mtlr r3", {"c.lr = c.r[3];"}},
      {"mtctr r3", {"c.ctr = c.r[3];"}},
      {"mtxer r3", {"c.setXer(c.r[3]);"}},
      {"mtspr 912,r3", {"c.gqr[0] = c.r[3];"}},
      {"mtspr 1008,r3", {"c.mtspr(1008, c.r[3]);"}},
      {"mfcr r3", {"c.r[3] = c.getCr();"}},
      {"mtcrf 0x80,r5", {"c.mtcrf(0x80, c.r[5]);"}},
      {"mtcrf 0x01,r5", {"c.mtcrf(0x01, c.r[5]);"}},
      {".long 0x7C6C42E6", {"c.r[3] = c.mftb(268);"}},
      {".long 0x7C6D42E6", {"c.r[3] = c.mftb(269);"}},
      {"mfmsr r3", {"c.r[3] = c.msr;"}},
      {"mtmsr r3", {"c.msr = c.r[3];"}},
      {"mfsr r3,1", {"// sr access"}},
      {"mtsrin r3,r4", {"// sr access"}},
      {"dcbz 0,r4", {"c.dcbz((0u + c.r[4]));"}},
      {"dcbz r3,r4", {"c.dcbz((c.r[3] + c.r[4]));"}},
      {"dcbf 0,r4", {"// cache/sync"}},
      {"icbi 0,r4", {"// cache/sync"}},
      {"sync", {"// cache/sync"}},
      {"eieio", {"// cache/sync"}},
      {"tw 4,r3,r4", {"// tw"}},
      {"mcrxr cr2", {"c.cr[2] = u8((c.so ? 8 : 0) | (c.ov ? 4 : 0) | (c.ca ? 2 : 0)); c.so = 0; c.ov = 0; c.ca = 0;"}},
      {"lwarx r3,0,r4", {"c.unimplemented(0x80003100u, 0x7C602028u); // op31 xo20"}},
      {"stwcx. r3,0,r4", {"c.unimplemented(0x80003100u, 0x7C60212Du); // op31 xo150"}},
  });
}

}  // namespace
}  // namespace qvrc
