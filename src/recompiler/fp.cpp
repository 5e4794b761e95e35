// Primary opcodes 59 (single precision) and 63 (double precision, compares,
// moves, conversions, FPSCR access).
//
// Arithmetic is host double arithmetic; a single result is rounded once to
// float and fills both paired-single slots through setSingle. Only fcmp and
// the FPSCR instructions touch c.fpscr: arithmetic never sets status bits.
#include <string>

#include "recompiler/func_emitter.h"
#include "recompiler/inputs.h"

namespace qvrc {

namespace {

// FPSCR bits by their big-endian bit number.
constexpr u32 fpscrBit(u32 n) { return 0x80000000u >> n; }
constexpr u32 kFx = fpscrBit(0);
constexpr u32 kFex = fpscrBit(1);
constexpr u32 kVx = fpscrBit(2);
// Sticky exception bits: OX UX ZX XX, the VX causes at 7-12 and 21-23.
constexpr u32 kVxCauses = 0x01F80000u | 0x00000700u;
constexpr u32 kExceptions = 0x1E000000u | kVxCauses;

// Mask of the 4-bit FPSCR field n (0 is the most significant).
constexpr u32 fieldMask(u32 n) { return 0xF0000000u >> (4 * n); }

}  // namespace

// The statement that leaves in `name` the fused x * y + z of a single
// instruction, ready for its one rounding to float (fusedSingle in
// recomp/ctx.h): rounding the nearest double would round twice and can miss
// by one unit when the exact value lies just off a tie.
std::string fusedToOdd(const std::string& name, const std::string& x, const std::string& y, const std::string& z) {
    return "const double " + name + " = fusedSingle(" + x + ", " + y + ", " + z + ");";
}

// fcmpu/fcmpo (no exception bits are modelled, so both alike): the field and
// FPSCR's FPCC take the result.
std::string FuncEmitter::fcmp(u32 crf, const std::string& a, const std::string& b) {
    return "{ const u32 v = fcmpField(" + a + ", " + b + "); " + CR(crf) +
           " = v; c.fpscr = (c.fpscr & 0xFFFF0FFFu) | (v << 12); }";
}

void FuncEmitter::fp(u32 w, u32 op, u32 d, u32 a, u32 b) {
    const u32 c = bits(w, 21, 25);
    const u32 xo5 = bits(w, 26, 30);
    const u32 xo10 = bits(w, 21, 30);
    const bool rc = (w & 1) != 0;

    const std::string A = F(a);
    const std::string B = F(b);
    const std::string C = F(c);
    const std::string D = F(d);
    // A single result fills both paired-single slots.
    auto single = [&](const std::string& expr) {
        return "{ const double v = float(" + expr + "); " + D + " = v; " + PS(d) + " = v; }";
    };
    const std::string cr1 = "cr1 = c.fpscr >> 28;";

    auto res = [&](const std::string& expr) {
        if (op == 59) E(single(expr));
        else E(D + " = " + expr + ";");
        if (rc) E(cr1);
    };

    // Fused single forms round once, from the exact value.
    auto fusedSingle = [&](bool negate, bool subtract) {
        E("{ " + fusedToOdd("m", A, C, (subtract ? "-" : "") + B) + " " + single(negate ? "-m" : "m") + " }");
        if (rc) E(cr1);
    };
    if (op == 59) {
        switch (xo5) {
            case 29:
                return fusedSingle(false, false);
            case 28:
                return fusedSingle(false, true);
            case 31:
                return fusedSingle(true, false);
            case 30:
                return fusedSingle(true, true);
            default:
                break;
        }
    }

    // Single add, subtract, multiply and divide round once (addOdd and its
    // kin in recomp/ctx.h).
    if (op == 59) {
        switch (xo5) {
            case 21:
                return res("addOdd(" + A + ", " + B + ")");
            case 20:
                return res("subOdd(" + A + ", " + B + ")");
            case 25:
                return res("mulOdd(" + A + ", " + C + ")");
            case 18:
                return res("divOdd(" + A + ", " + B + ")");
            default:
                break;
        }
    }

    // Arithmetic, whatever bits 21-25 hold.
    switch (xo5) {
        case 21:
            return res(A + " + " + B);
        case 20:
            return res(A + " - " + B);
        case 25:
            return res(A + " * " + C);
        case 18:
            return res(A + " / " + B);
        case 29:
            return res("fma_(" + A + ", " + C + ", " + B + ")");
        case 28:
            return res("fma_(" + A + ", " + C + ", -" + B + ")");
        case 31:
            return res("-fma_(" + A + ", " + C + ", " + B + ")");
        case 30:
            return res("-fma_(" + A + ", " + C + ", -" + B + ")");
        case 24:
            if (op == 59) return res("1.0 / " + B);
            break;
        case 26:
            return res("1.0 / sqrt_(" + B + ")");
        case 22:
            return res("sqrt_(" + B + ")");
        case 23:
            return res("(" + A + " >= 0.0) ? " + C + " : " + B);
        default:
            break;
    }

    if (op == 63) {
        const u32 crf = d >> 2;
        auto move = [&](const std::string& expr) {
            E(D + " = " + expr + ";");
            if (rc) E(cr1);
        };
        switch (xo10) {
            case 0:
            case 32:
                return E(fcmp(crf, A, B));
            case 72:
                return move(B);
            case 40:
                return move("-" + B);
            case 264:
                return move("fabs_(" + B + ")");
            case 136:
                return move("-fabs_(" + B + ")");
            case 12:
                return E(single(B));
            case 14:
                return E(D + " = Ctx::fctiw(" + B + ", 0);");
            case 15:
                return E(D + " = Ctx::fctiw(" + B + ", 1);");
            case 583:
                return E(D + " = dbl(u64(c.fpscr));");
            case 711: {
                // FM selects the fields written; the usual 0xFF replaces the word.
                const u32 fm = bits(w, 7, 14);
                u32 m = 0;
                for (u32 i = 0; i < 8; i++)
                    if (fm & (0x80u >> i)) m |= fieldMask(i);
                if (m == 0xFFFFFFFFu) return E(fmt("c.fpscr = u32(bits64(%s));", B.c_str()));
                if (m == 0) return E("// fpscr bit op");
                return E(fmt("c.fpscr = (c.fpscr & 0x%08Xu) | (u32(bits64(%s)) & 0x%08Xu);", ~m, B.c_str(), m));
            }
            case 38: {  // mtfsb1: setting a clear exception bit also sets FX (and VX for a VX cause)
                const u32 m = fpscrBit(d);
                if (m == kFex || m == kVx) return E("// fpscr bit op");
                if (m & kExceptions) {
                    const u32 also = kFx | ((m & kVxCauses) ? kVx : 0u);
                    return E(fmt("if (!(c.fpscr & 0x%08Xu)) c.fpscr |= 0x%08Xu;", m, m | also));
                }
                return E(fmt("c.fpscr |= 0x%08Xu;", m));
            }
            case 70: {  // mtfsb0
                const u32 m = fpscrBit(d);
                if (m == kFex || m == kVx) return E("// fpscr bit op");
                if (m & kVxCauses)
                    return E(fmt("{ c.fpscr &= 0x%08Xu; if (!(c.fpscr & 0x%08Xu)) c.fpscr &= 0x%08Xu; }", ~m, kVxCauses,
                                 ~kVx));
                return E(fmt("c.fpscr &= 0x%08Xu;", ~m));
            }
            case 134: {  // mtfsfi: the immediate replaces one field (FEX and VX stay)
                const u32 imm = bits(w, 16, 19);
                u32 m = fieldMask(crf);
                if (crf == 0) m &= ~(kFex | kVx);
                const u32 v = (imm << (28 - 4 * crf)) & m;
                return E(fmt("c.fpscr = (c.fpscr & 0x%08Xu) | 0x%08Xu;", ~m, v));
            }
            case 64: {  // mcrfs: copy a field into the CR and clear its sticky exception bits
                const u32 src = a >> 2;
                const u32 clr = fieldMask(src) & (kExceptions | kFx);
                std::string s = CR(crf) + fmt(" = (c.fpscr >> %u) & 0xFu;", 28 - 4 * src);
                if (clr & kVxCauses)
                    s = fmt("{ %s c.fpscr &= 0x%08Xu; if (!(c.fpscr & 0x%08Xu)) c.fpscr &= 0x%08Xu; }", s.c_str(), ~clr,
                            kVxCauses, ~kVx);
                else if (clr) s = fmt("{ %s c.fpscr &= 0x%08Xu; }", s.c_str(), ~clr);
                return E(s);
            }
            default:
                break;
        }
    }

    throw Unsupported{fmt("fp op%u xo%u", op, xo10)};
}

}  // namespace qvrc
