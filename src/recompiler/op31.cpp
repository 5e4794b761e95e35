// Primary opcode 31: X- and XO-form integer, indexed load/store, special
// register, condition register and cache instructions.
#include "recompiler/func_emitter.h"

namespace qvrc {

namespace {

// The line of an overflow form (xo9 with OE set), or "" for one without.
// x and y snapshot rA and rB before rD is written. Sums p + q (+ carry)
// overflow when both addends have the sign the result lacks; subtractions
// are sums of ~x.
std::string overflowForm(u32 xo9, u32 d, u32 a, u32 b) {
  const std::string D = FuncEmitter::R(d);
  const std::string head = "{ const u32 x = " + FuncEmitter::R(a) + ", y = " + FuncEmitter::R(b) + "; ";
  const std::string so = " c.so |= c.ov; }";
  // The second addend's sign test; a zero addend leaves the result's sign.
  auto both = [](const std::string& q) { return q == "0u" ? std::string("r") : "(" + q + " ^ r)"; };
  // r = the result; sets D, CA (when carry is given) and OV from addends p and q.
  auto sum = [&](const std::string& r, const std::string& carry, const std::string& p,
                 const std::string& q) {
    std::string s = head + "const u32 r = " + r + "; " + D + " = r; ";
    if (!carry.empty()) s += "c.ca = " + carry + "; ";
    return s + "c.ov = ((" + p + " ^ r) & " + both(q) + ") >> 31;" + so;
  };
  auto wide = [&](const std::string& t, const std::string& p, const std::string& q) {
    return "{ const u32 x = " + FuncEmitter::R(a) + ", y = " + FuncEmitter::R(b) + "; const u64 t = " + t +
           "; const u32 r = u32(t); " + D + " = r; c.ca = u32(t >> 32); c.ov = ((" + p + " ^ r) & " + both(q) +
           ") >> 31;" + so;
  };
  switch (xo9) {
    case 266: return sum("x + y", "", "x", "y");                       // addo
    case 40: return sum("y - x", "", "~x", "y");                       // subfo
    case 104: return sum("0u - x", "", "~x", "0u");                    // nego
    case 10: return sum("x + y", "r < x", "x", "y");                   // addco
    case 8: return sum("y - x", "y >= x", "~x", "y");                  // subfco
    case 138: return wide("u64(x) + y + c.ca", "x", "y");              // addeo
    case 202: return wide("u64(x) + c.ca", "x", "0u");                 // addzeo
    case 234: return wide("u64(x) + c.ca + 0xFFFFFFFFull", "x", "0xFFFFFFFFu");  // addmeo
    case 136: return wide("u64(~x) + y + c.ca", "~x", "y");            // subfeo
    case 200: return wide("u64(~x) + c.ca", "~x", "0u");               // subfzeo
    case 232: return wide("u64(~x) + c.ca + 0xFFFFFFFFull", "~x", "0xFFFFFFFFu");  // subfmeo
    case 235:  // mullwo: the 64-bit product must fit in 32 signed bits
      return head + "const s64 p = s64(s32(x)) * s64(s32(y)); " + D +
             " = u32(p); c.ov = p != s64(s32(u32(p)));" + so;
    case 491:  // divwo: OV on the cases without a defined quotient
      return head + D + " = c.divw(x, y); c.ov = y == 0 || (x == 0x80000000u && y == 0xFFFFFFFFu);" + so;
    case 459:  // divwuo
      return head + D + " = c.divwu(x, y); c.ov = y == 0;" + so;
    default: return "";
  }
}

}  // namespace

void FuncEmitter::op31(u32 w, u32 d, u32 a, u32 b) {
  const u32 xo10 = bits(w, 21, 30);
  const u32 xo9 = bits(w, 22, 30);
  const bool rc = (w & 1) != 0;
  const std::string D = R(d), A = R(a), B = R(b), S = R(d);
  const std::string ea = "(" + ra0(a) + " + " + B + ")";
  const std::string uea = "(" + A + " + " + B + ")";
  auto recd = [&](u32 reg) {
    if (rc) E(rec(reg));
  };

  if (xo10 == 0) {
    E(fmt("c.cmps(%u, s32(", d >> 2) + A + "), s32(" + B + "));");
    return;
  }
  if (xo10 == 32) {
    E(fmt("c.cmpu(%u, ", d >> 2) + A + ", " + B + ");");
    return;
  }

  // Overflow forms (OE, bit 21): the result as in the plain form, then OV set
  // from signed overflow of the 32-bit result and SO accumulating it, before
  // any record line reads SO into CR0. mulhw and mulhwu have no such form.
  if (bits(w, 21, 21) && xo9 != 11 && xo9 != 75) {
    const std::string ov = overflowForm(xo9, d, a, b);
    if (!ov.empty()) {
      E(ov);
      recd(d);
      return;
    }
  }

  std::string expr;
  switch (xo9) {
    case 266: expr = A + " + " + B; break;
    case 40: expr = B + " - " + A; break;
    // Unsigned multiply and negate give the same 32-bit results as the signed
    // forms without signed overflow in the host code.
    case 235: expr = A + " * " + B; break;
    case 104: expr = "0u - " + A; break;
    case 75: expr = "u32((s64(s32(" + A + ")) * s64(s32(" + B + "))) >> 32)"; break;
    case 11: expr = "u32((u64(" + A + ") * u64(" + B + ")) >> 32)"; break;
    case 491: expr = "c.divw(" + A + ", " + B + ")"; break;
    case 459: expr = "c.divwu(" + A + ", " + B + ")"; break;
    default: break;
  }
  if (!expr.empty()) {
    E(D + " = " + expr + ";");
    recd(d);
    return;
  }
  std::string carry;
  const std::string tail = D + " = u32(t); c.ca = t >> 32; }";
  switch (xo9) {
    case 10: carry = "{ const u32 s = " + A + "; " + D + " = s + " + B + "; c.ca = " + D + " < s; }"; break;
    case 138: carry = "{ const u64 t = u64(" + A + ") + " + B + " + c.ca; " + tail; break;
    case 202: carry = "{ const u64 t = u64(" + A + ") + c.ca; " + tail; break;
    case 234: carry = "{ const u64 t = u64(" + A + ") + c.ca + 0xFFFFFFFFull; " + tail; break;
    case 8:
      carry = "{ const u32 x = " + A + ", y = " + B + "; " + D + " = y - x; c.ca = y >= x; }";
      break;
    case 136: carry = "{ const u64 t = u64(~" + A + ") + " + B + " + c.ca; " + tail; break;
    case 200: carry = "{ const u64 t = u64(~" + A + ") + c.ca; " + tail; break;
    case 232: carry = "{ const u64 t = u64(~" + A + ") + c.ca + 0xFFFFFFFFull; " + tail; break;
    default: break;
  }
  if (!carry.empty()) {
    E(carry);
    recd(d);
    return;
  }

  std::string logic;
  switch (xo10) {
    case 28: logic = A + " = " + S + " &" + B + ";"; break;
    case 444: logic = A + " = " + S + " |" + B + ";"; break;
    case 316: logic = A + " = " + S + " ^" + B + ";"; break;
    case 60: logic = A + " = " + S + " & ~" + B + ";"; break;
    case 412: logic = A + " = " + S + " | ~" + B + ";"; break;
    case 124: logic = A + " = ~(" + S + " | " + B + ");"; break;
    case 476: logic = A + " = ~(" + S + " & " + B + ");"; break;
    case 284: logic = A + " = ~(" + S + " ^ " + B + ");"; break;
    case 24: logic = A + " = (" + B + " & 0x20) ? 0u : (" + S + " << (" + B + " & 31));"; break;
    case 536: logic = A + " = (" + B + " & 0x20) ? 0u : (" + S + " >> (" + B + " & 31));"; break;
    case 792: logic = fmt("c.sraw(%u, ", a) + S + ", " + B + " & 0x3F);"; break;
    case 824: logic = fmt("c.sraw(%u, ", a) + S + fmt(", %u);", b); break;
    case 26: logic = A + " = c.cntlzw(" + S + ");"; break;
    case 922: logic = A + " = u32(s32(s16(" + S + ")));"; break;
    case 954: logic = A + " = u32(s32(s8(" + S + ")));"; break;
    default: break;
  }
  if (!logic.empty()) {
    E(logic);
    recd(a);
    return;
  }

  std::string load;
  switch (xo10) {
    case 23: case 55: load = "rd32"; break;
    case 87: case 119: load = "rd8"; break;
    case 279: case 311: load = "rd16"; break;
    case 343: case 375: load = "lha"; break;
    case 534: load = "rd32r"; break;
    case 790: load = "rd16r"; break;
    default: break;
  }
  if (!load.empty()) {
    auto lx = [&](const std::string& x) {
      return load == "lha" ? "u32(s16(rd16(" + x + ")))" : load + "(" + x + ")";
    };
    const bool update = xo10 == 55 || xo10 == 119 || xo10 == 311 || xo10 == 375;
    if (update)
      E("{ const u32 e = " + uea + "; " + D + " = " + lx("e") + "; " + A + " = e; }");
    else
      E(D + " = " + lx(ea) + ";");
    return;
  }
  std::string store;
  bool supd = false;
  switch (xo10) {
    case 151: store = "wr32"; break;
    case 215: store = "wr8"; break;
    case 407: store = "wr16"; break;
    case 662: store = "wr32r"; break;
    case 918: store = "wr16r"; break;
    case 183: store = "wr32"; supd = true; break;
    case 247: store = "wr8"; supd = true; break;
    case 439: store = "wr16"; supd = true; break;
    default: break;
  }
  if (!store.empty()) {
    if (supd)
      E("{ const u32 e = " + uea + "; " + store + "(e, " + S + "); " + A + " = e; }");
    else
      E(store + "(" + ea + ", " + S + ");");
    return;
  }

  const std::string wb = A + " = e; }";
  switch (xo10) {
    case 535: E(fmt("c.setSingleWord(%u, rd32(", d) + ea + "));"); return;
    case 567: E("{ const u32 e = " + uea + fmt("; c.setSingleWord(%u, rd32(e)); ", d) + wb); return;
    case 599: E(fmt("c.f[%u] = rdf64(", d) + ea + ");"); return;
    case 631: E("{ const u32 e = " + uea + fmt("; c.f[%u] = rdf64(e); ", d) + wb); return;
    case 663: E("wr32(" + ea + fmt(", narrowSingle(c.f[%u]));", d)); return;
    case 695: E("{ const u32 e = " + uea + fmt("; wr32(e, narrowSingle(c.f[%u])); ", d) + wb); return;
    case 727: E("wrf64(" + ea + fmt(", c.f[%u]);", d)); return;
    case 759: E("{ const u32 e = " + uea + fmt("; wrf64(e, c.f[%u]); ", d) + wb); return;
    case 983: E("wr32(" + ea + fmt(", u32(bits64(c.f[%u])));", d)); return;
    default: break;
  }

  // Quantized indexed forms: the sub-opcode sits in bits 25-30, W and I in 21-24.
  const u32 sub = bits(w, 25, 30);
  if (sub == 6 || sub == 7 || sub == 38 || sub == 39) {
    const bool update = sub >= 38;
    const char* fn = (sub & 1) ? "psqStore" : "psqLoad";
    std::string s = "{ const u32 e = " + (update ? uea : ea) +
                    fmt("; c.%s(%u, e, %u, %u);", fn, d, bits(w, 21, 21), bits(w, 22, 24));
    if (update) s += " " + A + " = e;";
    E(s + " }");
    return;
  }

  const u32 spr = b * 32 + a;
  switch (xo10) {
    case 339:
      if (spr == 8) E(D + " = c.lr;");
      else if (spr == 9) E(D + " = c.ctr;");
      else if (spr == 1) E(D + " = c.getXer();");
      else if (spr >= 912 && spr <= 919) E(D + fmt(" = c.gqr[%u];", spr - 912));
      else E(D + fmt(" = c.mfspr(%u);", spr));
      return;
    case 467:
      if (spr == 8) E("c.lr = " + S + ";");
      else if (spr == 9) E("c.ctr = " + S + ";");
      else if (spr == 1) E("c.setXer(" + S + ");");
      else if (spr >= 912 && spr <= 919) E(fmt("c.gqr[%u] = ", spr - 912) + S + ";");
      else E(fmt("c.mtspr(%u, ", spr) + S + ");");
      return;
    case 19: E(D + " = c.getCr();"); return;
    case 144: E(fmt("c.mtcrf(0x%02X, ", bits(w, 12, 19)) + S + ");"); return;
    case 371: E(D + fmt(" = c.mftb(%u);", spr)); return;
    case 83: E(D + " = c.msr;"); return;
    case 146: E("c.msr = " + S + ";"); return;
    case 595: case 659: case 210: case 242: E("// sr access"); return;
    case 1014: E("c.dcbz(" + ea + ");"); return;
    case 86: case 54: case 470: case 278: case 246: case 982: case 598: case 854: case 758:
      E("// cache/sync");
      return;
    case 4: E("// tw"); return;
    case 512:
      E(fmt("c.cr[%u] = u8((c.so ? 8 : 0) | (c.ov ? 4 : 0) | (c.ca ? 2 : 0)); ", d >> 2) +
        "c.so = 0; c.ov = 0; c.ca = 0;");
      return;
    default: throw Unsupported{fmt("op31 xo%u", xo10)};
  }
}

}  // namespace qvrc
