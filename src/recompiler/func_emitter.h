// Translation of one guest function into the lines of one C++ function body.
//
// Every guest instruction becomes one or two self-contained lines (temporaries
// inside their own braces), so a label, a goto or a patch switch may stand
// before any instruction. Instruction emitters append lines through E() and
// throw Unsupported for an encoding they do not translate; translate() turns
// that into a c.unimplemented line and counts the reason.
//
// Split of the instruction set across source files:
//   func_emitter.cpp  translate, primitives, branches (opcodes 16, 18, 19)
//   insn.cpp          insn: dispatch and every other primary opcode
//   op31.cpp          op31: primary opcode 31
//   fp.cpp            fp:   primary opcodes 59 and 63
//   ps.cpp            ps:   primary opcode 4
// The immediate FP loads/stores (48-55) and psq_l/psq_st (56, 57, 60, 61) are
// insn's; the indexed FP and quantized forms under opcode 31 are op31's.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "recompiler/analysis.h"

namespace qvrc {

// Bit 0 is the most significant bit of the word, as in the PowerPC manuals.
// Field from bit start to bit end inclusive.
constexpr u32 bits(u32 w, u32 start, u32 end) {
  const u32 width = end - start + 1;
  const u32 m = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
  return (w >> (31 - end)) & m;
}

// v read as an n-bit two's-complement number.
constexpr s32 sext(u32 v, u32 n) {
  const u32 m = n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u);
  v &= m;
  if (n < 32 && (v & (1u << (n - 1)))) return s32(v | ~m);
  return s32(v);
}

// 26-bit branch displacement.
constexpr u32 sext26(u32 v) { return (v & 0x02000000u) ? (v | 0xFC000000u) : v; }

// Rotate mask from bit mb to bit me; wraps around when mb > me.
constexpr u32 mask(u32 mb, u32 me) {
  const u32 a = 0xFFFFFFFFu >> mb;
  const u32 b = 0xFFFFFFFFu << (31 - me);
  return mb <= me ? (a & b) : (a | b);
}

// Thrown by an instruction emitter, before it emitted any line.
struct Unsupported {
  std::string what;  // "op%u", "op19 xo%u", "op31 xo%u", "fp op%u xo%u", "ps xo%u/%u"
};

class FuncEmitter {
 public:
  FuncEmitter(Recompiler& rc, u32 addr, u32 size);

  // The body lines, without newlines.
  std::vector<std::string> translate();

  // One instruction word at pc: emits lines or throws Unsupported.
  void insn(u32 w, u32 pc);

  // Primary opcode 31 (d, a, b: bits 6-10, 11-15, 16-20).
  void op31(u32 w, u32 d, u32 a, u32 b);
  // Primary opcodes 59 and 63 (op is the primary opcode). Implemented in fp.cpp.
  void fp(u32 w, u32 op, u32 d, u32 a, u32 b);
  // Primary opcode 4. Implemented in ps.cpp.
  void ps(u32 w, u32 d, u32 a, u32 b);

  // Emission primitives.
  void E(const std::string& s);                // "    " + s
  static std::string R(u32 n);                 // "c.r[%u]"
  static std::string ra0(u32 n);               // "0u" or R(n)
  static std::string h8(u32 v);                // "0x%08Xu"
  static std::string rec(u32 n);               // "c.setCr0(s32(c.r[%u]));"
  std::string branchCond(u32 bo, u32 bi);      // may emit "c.ctr--;"
  std::string targetCode(u32 target, bool link, const std::string& cond = "true");

 private:
  void branch(u32 w, u32 pc);     // opcodes 16 and 18
  bool branch19(u32 w, u32 pc);   // bclr/bcctr forms; false for other xo
  void translateWord(u32 w, u32 pc);
  std::string jump(u32 target);   // goto, polled when it goes backward
  bool isInsnAddr(u32 a) const;   // an instruction of this function
  std::string linkToNext();       // a link branch to pc + 4: sets LR only
  std::string returnCheck(u32 ret);  // after a call: LR still ret, else to the landing
  void nonLocalLanding();            // the landing block of returnCheck

  Recompiler& rc_;
  u32 start_;
  u32 end_;
  u32 pc_ = 0;
  std::set<u32> labels_;
  std::set<u32> returnPoints_;  // return addresses of the calls made here
  std::vector<std::string> lines_;
};

}  // namespace qvrc
