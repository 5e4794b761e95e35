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

}  // namespace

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
    const std::string A = fmt("c.crbit(%u)", a), B = fmt("c.crbit(%u)", b);
    std::string v;
    switch (xo) {
      case 257: v = "(" + A + " & " + B + ")"; break;
      case 449: v = "(" + A + " | " + B + ")"; break;
      case 193: v = "(" + A + " ^ " + B + ")"; break;
      case 225: v = "!(" + A + " && " + B + ")"; break;
      case 33: v = "!(" + A + " || " + B + ")"; break;
      case 289: v = "(" + A + " == " + B + ")"; break;
      case 129: v = "(" + A + " && !" + B + ")"; break;
      case 417: v = "(" + A + " || !" + B + ")"; break;
      case 0: E(fmt("c.cr[%u] = c.cr[%u];", d >> 2, a >> 2)); return;
      case 150:
      case 50: E("// isync/rfi"); return;
      default: throw Unsupported{fmt("op19 xo%u", xo)};
    }
    E(fmt("c.setCrbit(%u, ", d) + v + ");");
    return;
  }

  switch (op) {
    case 14: E(R(d) + " = " + ra0(a) + " + " + h8(usimm) + ";"); return;
    case 15: E(R(d) + " = " + ra0(a) + " + " + h8(uimm << 16) + ";"); return;
    case 12:
    case 13:
      E("{ const u32 s = " + R(a) + "; " + R(d) + " = s + " + h8(usimm) + "; c.ca = " + R(d) +
        " < s; }");
      if (op == 13) E(rec(d));
      return;
    case 8:
      E("{ const u32 s = " + R(a) + "; " + R(d) + " = " + h8(usimm) + " - s; c.ca = s <= " +
        h8(usimm) + "; }");
      return;
    case 7:
      // Unsigned multiply: the low 32 bits are those of the signed product,
      // without signed overflow in the host code.
      E(R(d) + " = " + R(a) + fmt(" * u32(%d);", simm));
      return;
    case 10: E(fmt("c.cmpu(%u, ", d >> 2) + R(a) + fmt(", 0x%Xu);", uimm)); return;
    case 11: E(fmt("c.cmps(%u, s32(", d >> 2) + R(a) + fmt("), %d);", simm)); return;
    case 24: E(R(a) + " = " + R(d) + fmt(" | 0x%Xu;", uimm)); return;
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
    const std::string rot = "c.rotl(" + R(d) + ", " + sh + ")";
    if (op == 20)
      E(R(a) + " = (" + rot + " & " + h8(m) + ") | (" + R(a) + " & " + h8(~m) + ");");
    else
      E(R(a) + " = " + rot + " & " + h8(m) + ";");
    if (rc) E(rec(a));
    return;
  }

  if (op >= 32 && op <= 55) {
    const std::string ea = "(" + ra0(a) + " + " + h8(usimm) + ")";
    const std::string uea = "(" + R(a) + " + " + h8(usimm) + ")";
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
        E("{ u32 e = " + ea + fmt("; for (int i = %u; i < 32; i++, e += 4) c.r[i] = rd32(e); }", d));
        return;
      case 47:
        E("{ u32 e = " + ea + fmt("; for (int i = %u; i < 32; i++, e += 4) wr32(e, c.r[i]); }", d));
        return;
      case 48: E(fmt("c.setSingleWord(%u, rd32(", d) + ea + "));"); return;
      case 49: E("{ const u32 e = " + uea + fmt("; c.setSingleWord(%u, rd32(e)); ", d) + wb); return;
      case 50: E(fmt("c.f[%u] = rdf64(", d) + ea + ");"); return;
      case 51: E("{ const u32 e = " + uea + fmt("; c.f[%u] = rdf64(e); ", d) + wb); return;
      case 52: E("wr32(" + ea + fmt(", narrowSingle(c.f[%u]));", d)); return;
      case 53: E("{ const u32 e = " + uea + fmt("; wr32(e, narrowSingle(c.f[%u])); ", d) + wb); return;
      case 54: E("wrf64(" + ea + fmt(", c.f[%u]);", d)); return;
      default: E("{ const u32 e = " + uea + fmt("; wrf64(e, c.f[%u]); ", d) + wb); return;  // 55
    }
  }

  if (op == 56 || op == 57 || op == 60 || op == 61) {
    const bool update = op == 57 || op == 61;
    const std::string base = update ? R(a) : ra0(a);
    const u32 off = u32(sext(w & 0xFFF, 12));
    std::string s = "{ const u32 e = (" + base + " + " + h8(off) + ")" +
                    fmt("; c.%s(%u, e, %u, %u);", op < 60 ? "psqLoad" : "psqStore", d,
                        bits(w, 16, 16), bits(w, 17, 19));
    if (update) s += " " + R(a) + " = e;";
    E(s + " }");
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
