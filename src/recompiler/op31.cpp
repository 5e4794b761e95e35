// Primary opcode 31: X- and XO-form integer, indexed load/store, special
// register, condition register and cache instructions.
#include "src/recompiler/func_emitter.h"

namespace qvrc {

namespace {

// The line of an overflow form (xo9 with OE set), or "" for one without.
// x and y snapshot rA and rB before rD is written. Sums p + q (+ carry)
// overflow when both addends have the sign the result lacks; subtractions
// are sums of ~x.
Code overflowForm(u32 xo9, u32 d, u32 a, u32 b) {
    const Code D = set(FuncEmitter::R(d)), setCa = set(use("ca")), setOv = set(use("ov")), ca = use("ca");
    const Code head = "{ const u32 x = " + FuncEmitter::R(a) + ", y = " + FuncEmitter::R(b) + "; ";
    const Code so = " " + update(use("so")) + " |= " + use("ov") + "; }";
    // The second addend's sign test; a zero addend leaves the result's sign.
    auto both = [](const std::string& q) { return q == "0u" ? std::string("r") : "(" + q + " ^ r)"; };
    // r = the result; sets D, CA (when carry is given) and OV from addends p and q.
    auto sum = [&](const std::string& r, const std::string& carry, const std::string& p, const std::string& q) {
        Code s = head + "const u32 r = " + r + "; " + D + " = r; ";
        if (!carry.empty()) s += setCa + " = " + carry + "; ";
        return s + setOv + " = ((" + p + " ^ r) & " + both(q) + ") >> 31;" + so;
    };
    // t: the 64-bit sum, whose high word is the carry.
    auto wide = [&](const Code& t, const std::string& p, const std::string& q) {
        return head + "const u64 t = " + t + "; const u32 r = u32(t); " + D + " = r; " + setCa + " = u32(t >> 32); " +
               setOv + " = ((" + p + " ^ r) & " + both(q) + ") >> 31;" + so;
    };
    switch (xo9) {
        case 266:
            return sum("x + y", "", "x", "y");  // addo
        case 40:
            return sum("y - x", "", "~x", "y");  // subfo
        case 104:
            return sum("0u - x", "", "~x", "0u");  // nego
        case 10:
            return sum("x + y", "r < x", "x", "y");  // addco
        case 8:
            return sum("y - x", "y >= x", "~x", "y");  // subfco
        case 138:
            return wide("u64(x) + y + " + ca, "x", "y");  // addeo
        case 202:
            return wide("u64(x) + " + ca, "x", "0u");  // addzeo
        case 234:
            return wide("u64(x) + " + ca + " + 0xFFFFFFFFull", "x", "0xFFFFFFFFu");  // addmeo
        case 136:
            return wide("u64(~x) + y + " + ca, "~x", "y");  // subfeo
        case 200:
            return wide("u64(~x) + " + ca, "~x", "0u");  // subfzeo
        case 232:
            return wide("u64(~x) + " + ca + " + 0xFFFFFFFFull", "~x", "0xFFFFFFFFu");  // subfmeo
        case 235:  // mullwo: the 64-bit product must fit in 32 signed bits
            return head + "const s64 p = s64(s32(x)) * s64(s32(y)); " + D + " = u32(p); " + setOv +
                   " = p != s64(s32(u32(p)));" + so;
        case 491:  // divwo: OV on the cases without a defined quotient
            return head + D + " = Ctx::divw(x, y); " + setOv + " = y == 0 || (x == 0x80000000u && y == 0xFFFFFFFFu);" +
                   so;
        case 459:  // divwuo
            return head + D + " = Ctx::divwu(x, y); " + setOv + " = y == 0;" + so;
        default:
            return Code();
    }
}

// Whether a mulhw of rA and rB, in either order, stands within two words of
// pc in [start, end): then mullw is the low half of the signed product, so the
// pair shares one multiply as mullw and mulhwu do. Either form gives the same
// low word, so this only chooses which high half to pair with.
bool mulhwNear(const Dol& dol, u32 start, u32 end, u32 pc, u32 a, u32 b) {
    for (u32 at = pc < start + 8 ? start : pc - 8; at <= pc + 8 && at < end; at += 4) {
        const u32 w = dol.word(at);
        if (at == pc || bits(w, 0, 5) != op::kOp31 || bits(w, 22, 30) != 75) continue;
        const u32 x = bits(w, 11, 15), y = bits(w, 16, 20);
        if ((x == a && y == b) || (x == b && y == a)) return true;
    }
    return false;
}

}  // namespace

void FuncEmitter::op31(u32 w, u32 d, u32 a, u32 b) {
    const u32 xo10 = bits(w, 21, 30);
    const u32 xo9 = bits(w, 22, 30);
    const bool rc = (w & 1) != 0;
    const Code D = R(d), A = R(a), B = R(b), S = R(d);
    const Code setD = set(D), setA = set(A), so = use("so"), ca = use("ca"), setCa = set(ca);
    const Code ea = "(" + ra0(a) + " + " + B + ")";
    const Code uea = "(" + A + " + " + B + ")";
    auto recd = [&](u32 reg) {
        if (rc) emitRec(reg);
    };

    if (xo10 == 0) {
        emit(set(CR(d >> 2)) + " = cmpw(s32(" + A + "), s32(" + B + "), " + so + ");").compare = s16(d >> 2);
        return;
    }
    if (xo10 == 32) {
        emit(set(CR(d >> 2)) + " = cmplw(" + A + ", " + B + ", " + so + ");").compare = s16(d >> 2);
        return;
    }

    // Overflow forms (OE, bit 21): the result as in the plain form, then OV set
    // from signed overflow of the 32-bit result and SO accumulating it, before
    // any record line reads SO into CR0. mulhw and mulhwu have no such form.
    if (bits(w, 21, 21) && xo9 != 11 && xo9 != 75) {
        const Code ov = overflowForm(xo9, d, a, b);
        if (!ov.empty()) {
            E(ov);
            recd(d);
            return;
        }
    }

    Code expr;
    switch (xo9) {
        case 266:
            expr = A + " + " + B;
            break;
        case 40:
            expr = B + " - " + A;
            break;
        // Unsigned multiply and negate give the same 32-bit results as the signed
        // forms without signed overflow in the host code. mullw is the low half
        // of mulhwu's product: where the guest computes both halves of the same
        // operands (every 64-bit multiply), clang keeps one 64-bit multiply, and a
        // lone product still narrows to a 32-bit one.
        case 235:
            expr = mulhwNear(rc_.dol, start_, end_, pc_, a, b) ? "u32(s64(s32(" + A + ")) * s64(s32(" + B + ")))"
                                                               : "u32(u64(" + A + ") * u64(" + B + "))";
            break;
        case 104:
            expr = "0u - " + A;
            break;
        case 75:
            expr = "u32((s64(s32(" + A + ")) * s64(s32(" + B + "))) >> 32)";
            break;
        case 11:
            expr = "u32((u64(" + A + ") * u64(" + B + ")) >> 32)";
            break;
        case 491:
            expr = "Ctx::divw(" + A + ", " + B + ")";
            break;
        case 459:
            expr = "Ctx::divwu(" + A + ", " + B + ")";
            break;
        default:
            break;
    }
    if (!expr.empty()) {
        E(setD + " = " + expr + ";");
        recd(d);
        return;
    }
    Code carry;
    const Code tail = setD + " = u32(t); " + setCa + " = u32(t >> 32); }";
    const Code borrowTail = setD + " = u32(t); " + setCa + " = u32(t >> 32) + 1u; }";
    switch (xo9) {
        case 10:
            carry = "{ const u32 s = " + A + "; " + setD + " = s + " + B + "; " + setCa + " = " + D + " < s; }";
            break;
        case 138:
            carry = "{ const u64 t = u64(" + A + ") + " + B + " + " + ca + "; " + tail;
            break;
        case 202:
            carry = "{ const u64 t = u64(" + A + ") + " + ca + "; " + tail;
            break;
        case 234:
            carry = "{ const u64 t = u64(" + A + ") + " + ca + " + 0xFFFFFFFFull; " + tail;
            break;
        case 8:
            carry = "{ const u32 x = " + A + ", y = " + B + "; " + setD + " = y - x; " + setCa + " = y >= x; }";
            break;
        // subfe and subfze as differences less the borrow (1 - CA): clang makes
        // sub/sbb chains of them; CA is one where the difference is not negative.
        case 136:
            carry = "{ const u64 t = u64(" + B + ") - " + A + " - (" + ca + " ^ 1u); " + borrowTail;
            break;
        case 200:
            carry = "{ const u64 t = 0u - u64(" + A + ") - (" + ca + " ^ 1u); " + borrowTail;
            break;
        case 232:
            carry = "{ const u64 t = u64(~" + A + ") + " + ca + " + 0xFFFFFFFFull; " + tail;
            break;
        default:
            break;
    }
    if (!carry.empty()) {
        E(carry);
        recd(d);
        return;
    }

    Code logic;
    switch (xo10) {
        case 28:
            logic = setA + " = " + S + " & " + B + ";";
            break;
        case 444:
            logic = setA + " = " + (d == b ? S : S + " | " + B) + ";";
            break;  // mr when rS = rB
        case 316:
            logic = setA + " = " + S + " ^ " + B + ";";
            break;
        case 60:
            logic = setA + " = " + S + " & ~" + B + ";";
            break;
        case 412:
            logic = setA + " = " + S + " | ~" + B + ";";
            break;
        case 124:
            logic = setA + " = ~(" + S + " | " + B + ");";
            break;
        case 476:
            logic = setA + " = ~(" + S + " & " + B + ");";
            break;
        case 284:
            logic = setA + " = ~(" + S + " ^ " + B + ");";
            break;
        case 24:
            logic = setA + " = (" + B + " & 0x20) ? 0u : (" + S + " << (" + B + " & 31));";
            break;
        case 536:
            logic = setA + " = (" + B + " & 0x20) ? 0u : (" + S + " >> (" + B + " & 31));";
            break;
        case 792:
            logic = "{ const u32 s = " + S + ", n = " + B + " & 0x3F; " + setA + " = sraw(s, n); " + setCa +
                    " = srawCarry(s, n); }";
            break;
        case 824:
            // srawi by 1-30: the carry is the truncated quotient less the floored
            // one, so with the addze that follows for a signed division by 2^n
            // clang sees the division and emits its own short form.
            if (b >= 1 && b <= 30)
                logic = "{ const u32 s = " + S + "; " + setA + fmt(" = u32(s32(s) >> %u); ", b) + setCa +
                        fmt(" = u32(s32(s) / %d) - ", 1 << b) + A + "; }";
            else
                logic = "{ const u32 s = " + S + "; " + setA + fmt(" = sraw(s, %u); ", b) + setCa +
                        fmt(" = srawCarry(s, %u); }", b);
            break;
        case 26:
            logic = setA + " = Ctx::cntlzw(" + S + ");";
            break;
        case 922:
            logic = setA + " = u32(s32(s16(" + S + ")));";
            break;
        case 954:
            logic = setA + " = u32(s32(s8(" + S + ")));";
            break;
        default:
            break;
    }
    if (!logic.empty()) {
        E(logic);
        recd(a);
        return;
    }

    // Indexed integer loads: lwzx, lbzx, lhzx, lhax, their update forms (the
    // plain xo + 32), and the byte-reversed lwbrx, lhbrx.
    u32 size = 0;
    switch (xo10 & ~32u) {
        case 23:
            size = 4;
            break;
        case 87:
            size = 1;
            break;
        case 279:
        case 343:
            size = 2;
            break;
        default:
            break;
    }
    if (size) {
        const bool lha = (xo10 & ~32u) == 343;
        auto ext = [&](const Code& rd) { return lha ? "u32(s16(" + rd + "))" : rd; };
        if (xo10 & 32)
            E("{ const u32 e = " + uea + "; " + setD + " = " + ext(memCall(fmt("rd%u", 8 * size)) + "e)") + "; " +
              setA + " = e; }");
        else E(setD + " = " + ext(FuncEmitter::load(size, a, int(b), 0, d)) + ";");
        return;
    }
    if (xo10 == 534 || xo10 == 790) {
        E(setD + " = " + memCall(xo10 == 534 ? "rd32r" : "rd16r") + ea + ");");
        return;
    }
    std::string store;
    bool supd = false;
    switch (xo10) {
        case 151:
            store = "wr32";
            break;
        case 215:
            store = "wr8";
            break;
        case 407:
            store = "wr16";
            break;
        case 662:
            store = "wr32r";
            break;
        case 918:
            store = "wr16r";
            break;
        case 183:
            store = "wr32";
            supd = true;
            break;
        case 247:
            store = "wr8";
            supd = true;
            break;
        case 439:
            store = "wr16";
            supd = true;
            break;
        default:
            break;
    }
    if (!store.empty()) {
        if (supd) E("{ const u32 e = " + uea + "; " + memCall(store) + "e, " + S + "); " + setA + " = e; }");
        else E(memCall(store) + ea + ", " + S + ");");
        return;
    }

    const Code wb = setA + " = e; }";
    const Code wr32 = memCall("wr32"), rdf64 = memCall("rdf64"), wrf64 = memCall("wrf64");
    switch (xo10) {
        case 535:
            E(setSingleWord(d, memCall("rd32") + ea + ")"));
            return;
        case 567:
            E("{ const u32 e = " + uea + "; " + setSingleWord(d, memCall("rd32") + "e)") + " " + wb);
            return;
        case 599:
            E(set(F(d)) + " = " + rdf64 + ea + ");");
            return;
        case 631:
            E("{ const u32 e = " + uea + "; " + set(F(d)) + " = " + rdf64 + "e); " + wb);
            return;
        case 663:
            E(wr32 + ea + ", " + singleWord(d) + ");");
            return;
        case 695:
            E("{ const u32 e = " + uea + "; " + wr32 + "e, " + singleWord(d) + "); " + wb);
            return;
        case 727:
            E(wrf64 + ea + ", " + F(d) + ");");
            return;
        case 759:
            E("{ const u32 e = " + uea + "; " + wrf64 + "e, " + F(d) + "); " + wb);
            return;
        case 983: {
            if (const s32* own = privateWord()) {
                E(Code(fmt("fw%d = u32(bits64(", *own)) + F(d) + "));");
                return;
            }
            // Into the frame (the integer of fctiwz, stored to be loaded back)
            // through a word of its own, which a later load takes (ValueFacts).
            s32 off = 0;
            if (a == 0 && useFacts_ && !patchedNow_ && facts_.frameOffset(b, 0, off)) {
                frameTemps_ |= 1u << d;
                const std::string word = fmt("fi%u", d);
                E("{ " + word + " = u32(bits64(" + F(d) + ")); " + wr32 + ea + ", " + word + "); }");
                return;
            }
            E(wr32 + ea + ", u32(bits64(" + F(d) + ")));");
            return;
        }
        default:
            break;
    }

    // Quantized indexed forms: the sub-opcode sits in bits 25-30, W and I in 21-24.
    const u32 sub = bits(w, 25, 30);
    if (sub == 6 || sub == 7 || sub == 38 || sub == 39) {
        const bool update = sub >= 38;
        E(psq(!(sub & 1), d, update ? uea : ea, bits(w, 21, 21), bits(w, 22, 24), update ? A : Code()));
        return;
    }

    const u32 spr = b * 32 + a;
    switch (xo10) {
        case 339:
            if (spr == 8) E(setD + " = " + use("lr") + ";");
            else if (spr == 9) E(setD + " = " + use("ctr") + ";");
            else if (spr == 1) E(setD + " = (" + so + " << 31) | (" + use("ov") + " << 30) | (" + ca + " << 29);");
            else if (spr >= 912 && spr <= 919) E(setD + fmt(" = c.gqr[%u];", spr - 912));
            else
                E(Code(fmt("{ spill(); const u32 v = c.mfspr(%u); ", spr), Code::kSync | Code::kContext) + reloadAll() +
                  (" " + setD + " = v; }"));
            return;
        case 467:
            if (spr == 8) E(set(use("lr")) + " = " + S + ";");
            else if (spr == 9) E(set(use("ctr")) + " = " + S + ";");
            else if (spr == 1)
                E("{ const u32 v = " + S + "; " + set(so) + " = (v >> 31) & 1u; " + set(use("ov")) +
                  " = (v >> 30) & 1u; " + setCa + " = (v >> 29) & 1u; }");
            else if (spr >= 912 && spr <= 919) E(fmt("c.gqr[%u] = ", spr - 912) + S + ";");
            else
                E("{ const u32 v = " + S + Code(fmt("; spill(); c.mtspr(%u, v); ", spr), Code::kSync | Code::kContext) +
                  reloadAll() + " }");
            return;
        case 19: {
            Code v;
            for (u32 i = 0; i < 8; i++) v += (i ? " | (" : "(") + CR(i) + fmt(" << %u)", 28 - 4 * i);
            E(setD + " = " + v + ";");
            return;
        }
        case 144: {
            const u32 crm = bits(w, 12, 19);
            Code s = "{ const u32 v = " + S + ";";
            for (u32 i = 0; i < 8; i++)
                if (crm & (0x80u >> i)) s += " " + set(CR(i)) + fmt(" = (v >> %u) & 0xFu;", 28 - 4 * i);
            E(s + " }");
            return;
        }
        case 371:
            E(Code(fmt("{ spill(); const u32 v = c.mftb(%u); ", spr), Code::kSync | Code::kContext) + reloadAll() +
              (" " + setD + " = v; }"));
            return;
        case 83:
            E(setD + " = c.msr;");
            return;
        case 146:
            E("c.msr = " + S + ";");
            return;
        case 595:
        case 659:
        case 210:
        case 242:
            E("// sr access");
            return;
        case 1014:
            E("c.dcbz(" + ea + ");");
            return;
        case 86:
        case 54:
        case 470:
        case 278:
        case 246:
        case 982:
        case 598:
        case 854:
        case 758:
            E("// cache/sync");
            return;
        case 4:
            E("// tw");
            return;
        case 512:
            E(set(CR(d >> 2)) + " = (" + so + " ? kLt : 0u) | (" + use("ov") + " ? kGt : 0u) | (" + ca +
              " ? kEq : 0u); " + set(so) + " = 0; " + set(use("ov")) + " = 0; " + setCa + " = 0;");
            return;
        default:
            throw Unsupported{fmt("op31 xo%u", xo10)};
    }
}

}  // namespace qvrc
