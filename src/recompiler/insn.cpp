// Dispatch by primary opcode and every primary opcode translated here.
#include "recompiler/func_emitter.h"

namespace qvrc {

namespace {

std::string loadExpr(u32 op, const std::string& x) {
  switch (op) {
    case 32: return "rd32(" + x + ")";
    case 34: return "rd8(" + x + ")";
    case 40: return "rd16(" + x + ")";
    default: return "u32(s16(rd16(" + x + ")))";  // 42
  }
}

const char* storeFn(u32 op) {
  switch (op) {
    case 36: return "wr32";
    case 38: return "wr8";
    default: return "wr16";  // 44
  }
}

constexpr const char* kCrNames[] = {"kLt", "kGt", "kEq", "kSo"};

}  // namespace

std::string FuncEmitter::disp(u32 a, s32 d, bool zeroIsZero) {
  if (a == 0 && zeroIsZero) return h8(u32(d));
  if (d == 0) return R(a);
  return R(a) + (d < 0 ? fmt(" - %du", -d) : fmt(" + %du", d));
}

std::string FuncEmitter::setSingleWord(u32 d, const std::string& word) {
  return "{ const double v = widenSingle(" + word + "); " + F(d) + " = v; " + PS(d) + " = v; }";
}

std::string FuncEmitter::psq(bool load, u32 d, const std::string& ea, u32 w, u32 i,
                             const std::string& update) {
  std::string s = "{ const u32 e = " + ea + "; ";
  if (load)
    s += fmt("const PsPair v = psqLoadPair(e, %u, c.gqr[%u]); ", w, i) + F(d) + " = v.ps0; " + PS(d) +
         " = v.ps1;";
  else
    s += "psqStorePair(e, " + F(d) + ", " + PS(d) + fmt(", %u, c.gqr[%u]);", w, i);
  if (!update.empty()) s += " " + update + " = e;";
  return s + " }";
}

void FuncEmitter::insn(u32 w, u32 pc) {
  const u32 op = bits(w, 0, 5);
  const u32 d = bits(w, 6, 10);
  const u32 a = bits(w, 11, 15);
  const u32 b = bits(w, 16, 20);
  const s32 simm = sext(w & 0xFFFF, 16);
  const u32 uimm = w & 0xFFFF;
  const u32 usimm = u32(simm);
  const bool rc = (w & 1) != 0;

  if (op == 18 || op == 16) {
    branch(w, pc);
    return;
  }
  if (op == 19) {
    if (branch19(w, pc)) return;
    const u32 xo = bits(w, 21, 30);
    const std::string A = crBit(a), B = crBit(b);
    std::string v;
    switch (xo) {
      case 257: v = "(" + A + " & " + B + ")"; break;
      case 449: v = "(" + A + " | " + B + ")"; break;
      case 193: v = "(" + A + " ^ " + B + ")"; break;
      case 225: v = "!(" + A + " & " + B + ")"; break;
      case 33: v = "!(" + A + " | " + B + ")"; break;
      case 289: v = "(" + A + " == " + B + ")"; break;
      case 129: v = "(" + A + " & !" + B + ")"; break;
      case 417: v = "(" + A + " | !" + B + ")"; break;
      case 0: E(CR(d >> 2) + " = " + CR(a >> 2) + ";"); return;
      case 150:
      case 50: E("// isync/rfi"); return;
      default: throw Unsupported{fmt("op19 xo%u", xo)};
    }
    E(fmt("cr%u = crPut(cr%u, %s, ", d >> 2, d >> 2, kCrNames[d & 3]) + v + ");");
    return;
  }

  switch (op) {
    // li, addi and lis read as they are written: signed immediates in
    // decimal, a lis value as the word it makes.
    case 14:
      if (a == 0) E(R(d) + " = " + (simm < 0 ? fmt("u32(%d)", simm) : fmt("%du", simm)) + ";");
      else E(R(d) + " = " + R(a) + (simm < 0 ? fmt(" - %du;", -simm) : fmt(" + %du;", simm)));
      return;
    case 15:
      if (a == 0) E(R(d) + " = " + h8(uimm << 16) + ";");
      else E(R(d) + " = " + R(a) + " + " + h8(uimm << 16) + ";");
      return;
    case 12:
    case 13:
      E("{ const u32 s = " + R(a) + "; " + R(d) + " = s + " + h8(usimm) + "; ca = " + R(d) +
        " < s; }");
      if (op == 13) E(rec(d));
      return;
    case 8:
      E("{ const u32 s = " + R(a) + "; " + R(d) + " = " + h8(usimm) + " - s; ca = s <= " +
        h8(usimm) + "; }");
      return;
    case 7:
      // Unsigned multiply: the low 32 bits are those of the signed product,
      // without signed overflow in the host code.
      E(R(d) + " = " + R(a) + fmt(" * u32(%d);", simm));
      return;
    case 10: E(CR(d >> 2) + " = cmplw(" + R(a) + fmt(", 0x%Xu, so);", uimm)); return;
    case 11: E(CR(d >> 2) + " = cmpw(s32(" + R(a) + fmt("), %d, so);", simm)); return;
    case 24:
      if (uimm == 0 && a == d) E("// nop");
      else if (uimm == 0) E(R(a) + " = " + R(d) + ";");
      else E(R(a) + " = " + R(d) + fmt(" | 0x%Xu;", uimm));
      return;
    case 25: E(R(a) + " = " + R(d) + fmt(" | 0x%Xu;", uimm << 16)); return;
    case 26: E(R(a) + " = " + R(d) + fmt(" ^ 0x%Xu;", uimm)); return;
    case 27: E(R(a) + " = " + R(d) + fmt(" ^ 0x%Xu;", uimm << 16)); return;
    case 28:
      E(R(a) + " = " + R(d) + fmt(" & 0x%Xu;", uimm));
      E(rec(a));
      return;
    case 29:
      E(R(a) + " = " + R(d) + fmt(" & 0x%Xu;", uimm << 16));
      E(rec(a));
      return;
    default: break;
  }

  if (op == 20 || op == 21 || op == 23) {
    const u32 m = mask(bits(w, 21, 25), bits(w, 26, 30));
    const std::string sh = op == 23 ? "(" + R(b) + " & 31)" : fmt("%u", b);
    const std::string rot = "rotl32(" + R(d) + ", " + sh + ")";
    // rlwinm's shift and mask forms (slwi, srwi, clrlwi, rotlwi) as plain C.
    const u32 mb = bits(w, 21, 25), me = bits(w, 26, 30);
    std::string simple;
    if (op == 21 && b == 0) simple = m == 0xFFFFFFFFu ? R(d) : R(d) + " & " + h8(m);
    else if (op == 21 && mb == 0 && me == 31 - b) simple = R(d) + fmt(" << %u", b);
    else if (op == 21 && me == 31 && b == 32 - mb) simple = R(d) + fmt(" >> %u", mb);
    else if (op == 21 && m == 0xFFFFFFFFu) simple = rot;
    if (!simple.empty()) {
      E(R(a) + " = " + simple + ";");
      if (rc) E(rec(a));
      return;
    }
    if (op == 20)
      E(R(a) + " = (" + rot + " & " + h8(m) + ") | (" + R(a) + " & " + h8(~m) + ");");
    else
      E(R(a) + " = " + rot + " & " + h8(m) + ";");
    if (rc) E(rec(a));
    return;
  }

  if (op >= 32 && op <= 55) {
    const std::string ea = disp(a, simm, true);
    const std::string uea = disp(a, simm, false);
    const std::string wb = R(a) + " = e; }";
    switch (op) {
      case 32: case 34: case 40: case 42:
        E(R(d) + " = " + loadExpr(op, ea) + ";");
        return;
      case 33: case 35: case 41: case 43:
        E("{ const u32 e = " + uea + "; " + R(d) + " = " + loadExpr(op - 1, "e") + "; " + wb);
        return;
      case 36: case 38: case 44:
        E(std::string(storeFn(op)) + "(" + ea + ", " + R(d) + ");");
        return;
      case 37: case 39: case 45:
        E("{ const u32 e = " + uea + "; " + storeFn(op - 1) + "(e, " + R(d) + "); " + wb);
        return;
      case 46:
      case 47: {
        // lmw/stmw: one access per register, from rD up to r31.
        std::string s = "{ const u32 e = " + ea + ";";
        for (u32 i = d; i < 32; i++) {
          const std::string at = i == d ? "e" : fmt("e + %uu", 4 * (i - d));
          s += op == 46 ? " " + R(i) + " = rd32(" + at + ");" : " wr32(" + at + ", " + R(i) + ");";
        }
        E(s + " }");
        return;
      }
      case 48: E(setSingleWord(d, "rd32(" + ea + ")")); return;
      case 49: E("{ const u32 e = " + uea + "; " + setSingleWord(d, "rd32(e)") + " " + wb); return;
      case 50: E(F(d) + " = rdf64(" + ea + ");"); return;
      case 51: E("{ const u32 e = " + uea + "; " + F(d) + " = rdf64(e); " + wb); return;
      case 52: E("wr32(" + ea + ", narrowSingle(" + F(d) + "));"); return;
      case 53: E("{ const u32 e = " + uea + "; wr32(e, narrowSingle(" + F(d) + ")); " + wb); return;
      case 54: E("wrf64(" + ea + ", " + F(d) + ");"); return;
      default: E("{ const u32 e = " + uea + "; wrf64(e, " + F(d) + "); " + wb); return;  // 55
    }
  }

  if (op == 56 || op == 57 || op == 60 || op == 61) {
    const bool update = op == 57 || op == 61;
    const s32 off = sext(w & 0xFFF, 12);
    E(psq(op < 60, d, disp(a, off, !update), bits(w, 16, 16), bits(w, 17, 19),
          update ? R(a) : ""));
    return;
  }

  switch (op) {
    case 31: op31(w, d, a, b); return;
    case 59:
    case 63: fp(w, op, d, a, b); return;
    case 4: ps(w, d, a, b); return;
    case 3: E("// twi"); return;
    case 17: E("// sc"); return;
    default: throw Unsupported{fmt("op%u", op)};
  }
}

}  // namespace qvrc
