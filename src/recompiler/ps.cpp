// Primary opcode 4: paired singles, dcbz_l and the indexed quantized
// loads and stores.
//
// Arithmetic computes each slot in double and rounds it to float on its own;
// moves and merges copy the doubles unchanged. Both slots are read before
// either is written, so the target may be any source.
#include <string>

#include "src/recompiler/func_emitter.h"
#include "src/recompiler/inputs.h"

namespace qvrc {

// Defined with the scalar fused forms in fp.cpp.
Code fusedToOdd(const std::string& name, const Code& x, const Code& y, const Code& z);

void FuncEmitter::ps(u32 w, u32 d, u32 a, u32 b) {
    const u32 c = bits(w, 21, 25);
    const u32 xo5 = bits(w, 26, 30);
    const u32 xo10 = bits(w, 21, 30);
    const bool rc = (w & 1) != 0;

    const Code A0 = F(a), A1 = PS(a);
    const Code B0 = F(b), B1 = PS(b);
    const Code C0 = F(c), C1 = PS(c);
    const Code D0 = set(F(d)), D1 = set(PS(d));
    const Code cr1 = set(CR(1)) + " = c.fpscr >> 28;";

    // Fused forms: each slot rounded once from its exact value (see fusedToOdd).
    auto fused = [&](bool negate, const Code& x0, const Code& y0, const Code& z0, const Code& x1, const Code& y1,
                     const Code& z1) {
        const char* neg = negate ? "-" : "";
        E("{ " + fusedToOdd("m0", x0, y0, z0) + " " + fusedToOdd("m1", x1, y1, z1) +
          fmt(" const double v0 = double(float(%sm0)), v1 = double(float(%sm1)); ", neg, neg) + D0 + " = v0; " + D1 +
          " = v1; }");
        if (rc) E(cr1);
    };
    auto pair = [&](const Code& e0, const Code& e1) {
        E("{ const double v0 = double(float(" + e0 + ")), v1 = double(float(" + e1 + ")); " + D0 + " = v0; " + D1 +
          " = v1; }");
        if (rc) E(cr1);
    };
    auto op2 = [](const char* f, const Code& x, const Code& y) { return f + ("(" + x + ", " + y + ")"); };
    auto move = [&](const Code& e0, const Code& e1) {
        E("{ const double v0 = " + e0 + ", v1 = " + e1 + "; " + D0 + " = v0; " + D1 + " = v1; }");
    };

    switch (xo5) {
        // Each slot rounded once (addOdd and its kin in recomp/ctx.h).
        case 21:
            return pair(op2("addOdd", A0, B0), op2("addOdd", A1, B1));
        case 20:
            return pair(op2("subOdd", A0, B0), op2("subOdd", A1, B1));
        case 25:
            return pair(op2("mulOdd", A0, C0), op2("mulOdd", A1, C1));
        case 18:
            return pair(op2("divOdd", A0, B0), op2("divOdd", A1, B1));
        case 29:
            return fused(false, A0, C0, B0, A1, C1, B1);
        case 28:
            return fused(false, A0, C0, "-" + B0, A1, C1, "-" + B1);
        case 31:
            return fused(true, A0, C0, B0, A1, C1, B1);
        case 30:
            return fused(true, A0, C0, "-" + B0, A1, C1, "-" + B1);
        case 12:
            return pair(op2("mulOdd", A0, C0), op2("mulOdd", A1, C0));
        case 13:
            return pair(op2("mulOdd", A0, C1), op2("mulOdd", A1, C1));
        case 14:
            return fused(false, A0, C0, B0, A1, C0, B1);
        case 15:
            return fused(false, A0, C1, B0, A1, C1, B1);
        case 10:
            return pair(op2("addOdd", A0, B1), C1);
        case 11:
            return pair(C0, op2("addOdd", A0, B1));
        case 24:
            return pair("1.0 / " + B0, "1.0 / " + B1);
        case 26:
            return pair("1.0 / sqrt_(" + B0 + ")", "1.0 / sqrt_(" + B1 + ")");
        case 23:
            return pair("(" + A0 + " >= 0.0) ? " + C0 + " : " + B0, "(" + A1 + " >= 0.0) ? " + C1 + " : " + B1);
        default:
            break;
    }

    switch (xo10) {
        case 40:
            return move("-" + B0, "-" + B1);
        case 72:
            return move(B0, B1);
        case 136:
            return move("-fabs_(" + B0 + ")", "-fabs_(" + B1 + ")");
        case 264:
            return move("fabs_(" + B0 + ")", "fabs_(" + B1 + ")");
        case 528:
            return move(A0, B0);
        case 560:
            return move(A0, B1);
        case 592:
            return move(A1, B0);
        case 624:
            return move(A1, B1);
        case 0:
        case 32:
            return E(fcmp(d >> 2, A0, B0));
        case 64:
        case 96:
            return E(fcmp(d >> 2, A1, B1));
        case 1014:
            // The address is (rA|0) + rB, as for every indexed form.
            return E("c.dcbz(" + ra0(a) + " + " + R(b) + ");");
        default:
            break;
    }

    // Indexed quantized forms: sub-opcode in bits 25-30, W and I in 21-24.
    const u32 sub = bits(w, 25, 30);
    const u32 wq = bits(w, 21, 21);
    const u32 iq = bits(w, 22, 24);
    switch (sub) {
        case 6:
        case 7:
            return E(psq(sub == 6, d, "(" + ra0(a) + " + " + R(b) + ")", wq, iq, Code()));
        case 38:
        case 39:
            return E(psq(sub == 38, d, "(" + R(a) + " + " + R(b) + ")", wq, iq, R(a)));
        default:
            break;
    }

    throw Unsupported{fmt("ps xo%u/%u", xo10, xo5)};
}

}  // namespace qvrc
