// Primary opcodes 59 (single precision) and 63 (double precision, compares,
// moves, conversions, FPSCR access).
//
// Arithmetic is host double arithmetic; a single result is rounded once to
// float and fills both paired-single slots through setSingle. Where single
// code keeps float copies of its registers (planShadows), single arithmetic
// on them is done in float. Only fcmp and the FPSCR instructions touch
// c.fpscr: arithmetic never sets status bits.
#include <algorithm>
#include <string>
#include <vector>

#include "src/recompiler/func_emitter.h"
#include "src/recompiler/inputs.h"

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
Code fusedToOdd(const std::string& name, const Code& x, const Code& y, const Code& z) {
    return "const double " + name + " = fusedSingle(" + x + ", " + y + ", " + z + ");";
}

std::string FuncEmitter::S(u32 n) { return fmt("f%us", n); }
std::string FuncEmitter::V(u32 n) { return fmt("f%uv", n); }
std::string FuncEmitter::P(u32 n) { return fmt("f%up", n); }

// Which FPRs get a float shadow. Only registers that single-precision code
// both writes (lfs and its forms, single arithmetic, frsp, fmr) and reads as
// arithmetic operands or stores as singles (stfs, which then stores the
// shadow's bits with no narrowing): elsewhere a shadow would only be extra
// work. Float arguments too (below). The words of the leaves it inlines
// count as its own. A function with patch switches has two translations of
// some words and gets none.
void FuncEmitter::planShadows() {
    shadowed_ = fresh_ = madeFresh_ = 0;
    singles_ = quiet_ = madeSingles_ = madeQuiet_ = 0;
    edgesAt_.clear();
    singlesOn_ = !noShadows_ && !rc_.patchIn(start_, end_);
    if (!singlesOn_) return;
    u32 produced = 0, consumed = 0, operands = 0;
    auto scan = [&](u32 w) {
        const u32 d = bits(w, 6, 10), a = bits(w, 11, 15), b = bits(w, 16, 20), c = bits(w, 21, 25);
        const u32 xo10 = bits(w, 21, 30);
        switch (bits(w, 0, 5)) {
            case op::kLfs:
            case op::kLfsu:
                produced |= 1u << d;
                break;
            case op::kStfs:
            case op::kStfsu:
                consumed |= 1u << d;
                break;
            case op::kOp31:
                if (xo10 == 535 || xo10 == 567) produced |= 1u << d;  // lfsx, lfsux
                if (xo10 == 663 || xo10 == 695) consumed |= 1u << d;  // stfsx, stfsux
                break;
            case op::kOp59:
                switch (bits(w, 26, 30)) {
                    case 18:
                    case 20:
                    case 21:
                        produced |= 1u << d;
                        operands |= (1u << a) | (1u << b);
                        break;
                    case 25:
                        produced |= 1u << d;
                        operands |= (1u << a) | (1u << c);
                        break;
                    case 28:
                    case 29:
                    case 30:
                    case 31:
                        produced |= 1u << d;
                        operands |= (1u << a) | (1u << b) | (1u << c);
                        break;
                    default:
                        break;
                }
                break;
            case op::kOp63:
                if (xo10 == 12 || xo10 == 72) produced |= 1u << d;  // frsp, fmr
                break;
            default:
                break;
        }
    };
    for (u32 pc = start_; pc < end_; pc += 4) {
        const u32 w = rc_.dol.word(pc);
        scan(w);
        // An inlined leaf's words are this function's code too.
        u32 target = 0;
        if (bits(w, 0, 5) == op::kB && (w & 1) && branchTarget(w, pc, target) && target != pc + 4 && inlinable(target))
            for (u32 at = target; at < target + rc_.funcs.at(target).size; at += 4) scan(rc_.dol.word(at));
        if (pc + 4 < pc) break;
    }
    // A float argument (f1-f8) that single arithmetic reads gets a copy even
    // where the function never writes it: the copy is taken at the entry.
    shadowed_ = (produced & (consumed | operands)) | (operands & kFloatArguments);
}

// After each instruction: a register it wrote keeps a fresh shadow only if
// the instruction set the shadow too; a line that writes the context back,
// reloads it or hands it to code outside (a call, the poll, a fatal path)
// leaves no shadow fresh. A register written without its shadow has its
// flag cleared; every reload clears theirs where it is printed (stmt.cpp).
void FuncEmitter::noteShadows(size_t from) {
    noteSingles(from);
    if (!shadowed_) return;
    u32 written = 0, slot1 = 0;  // FPRs written: slot 0, slot 1
    bool sync = false;
    // A poll stands only on a jump to a label (or just before one), where no
    // shadow stays fresh anyway: the way on past a polled back-edge keeps them.
    for (size_t i = from; i < stmts_.size(); i++) {
        const Effect e = stmts_[i].effect();
        sync = sync || e.context;
        for (u32 n = 0; n < 32; n++) {
            if (e.locals.written[size_t(kFirstFpr) + n]) written |= 1u << n;
            if (e.locals.written[size_t(kFirstPs1) + n]) slot1 |= 1u << n;
        }
    }
    // In front of the instruction's lines, which read no flag of a register
    // they write without its shadow: the clear then holds on every way out.
    const u32 stale = written & shadowed_ & ~(madeFresh_ | keptCopy_);
    if (stale) stmts_[from].stale |= stale;
    // The copy stands for slot 1 until slot 1 is written otherwise, or the
    // copy is (fmr copies another register's copy into slot 0's).
    const u32 stalePair = (slot1 | madeFresh_ | keptCopy_) & shadowed_ & ~madeBoth_;
    if (stalePair) stmts_[from].stalePair |= stalePair;
    fresh_ = sync ? 0 : (fresh_ & ~written) | (madeFresh_ & shadowed_);
    madeFresh_ = keptCopy_ = madeBoth_ = 0;
}

// The function's float shadows, each with a flag saying whether it holds the
// register's value (slot 0) and one saying whether it holds slot 1's.
//
// A float argument comes as a double in the context, which the caller
// widened from a single in most calls: its copy is taken at the entry where
// the double is one exactly, so the function's single arithmetic on it runs
// in float (the flag is a test where the caller passed a double).
std::string FuncEmitter::shadowDeclaration() const {
    std::string s, v;
    for (u32 n = 0; n < 32; n++)
        if (shadowed(n)) {
            const bool argument = (kFloatArguments >> n) & 1u;
            const std::string f = fmt("f%u", n);
            s += (s.empty() ? kShadowDeclaration : ", ") + S(n) + (argument ? " = float(" + f + ")" : " = 0.0f");
            v += (v.empty() ? "; [[maybe_unused]] bool " : ", ") + V(n) +
                 (argument ? " = isSingle(" + f + ")" : " = false") + ", " + P(n) + " = false";
        }
    return s + v + ";";
}

// The word stfs stores: a fresh copy's bits are the word narrowSingle would
// make of the register (the copy of a loaded word is that word, NaNs too).
Code FuncEmitter::singleWord(u32 s) const {
    if (fresh(s)) return "bits32(" + S(s) + ")";
    // A single that arithmetic made: the host's conversion is exact and keeps its (quiet) NaN's bits.
    if (isQuiet(0, s)) return "bits32(float(" + F(s) + "))";
    return "narrowSingle(" + F(s) + ")";
}

Code FuncEmitter::setSingleFloat(u32 d, const Code& value) {
    madeSingle(d, true);
    Code s = "{ const float v = " + value + "; ";
    if (shadowed(d)) {
        s += S(d) + " = v; " + V(d) + " = true; " + P(d) + " = true; ";
        madeFresh_ |= 1u << d;
        madeBoth_ |= 1u << d;
    }
    return s + set(F(d)) + " = v; " + set(PS(d)) + " = v; }";
}

// Single operands give the same result in float arithmetic as the double
// road (a float add, subtract, multiply or divide rounds once, and so does a
// float fused multiply-add), so the float shadows are used where they hold
// the operands: fresh ones as they are, the others where their flags say
// so, with the double road as the fallback. Along a loop the flags are
// constants the optimiser follows, so a loop-carried copy costs no test
// until a poll's reload clears its flag.
bool FuncEmitter::singleInFloat(u32 w, u32 d, u32 a, u32 b, u32 c) {
    const u32 xo5 = bits(w, 26, 30);
    std::vector<u32> ops;
    Code fast, slow;
    auto D = [&](u32 r) { return doubleOf(r); };
    struct Binary {
        u32 xo5;
        const char* sign;
        const char* odd;  // the double road's helper (ctx.h)
        bool second;      // the second operand is frC (fmuls), else frB
    };
    static constexpr Binary kBinary[] = {{21, " + ", "addOdd", false},
                                         {20, " - ", "subOdd", false},
                                         {25, " * ", "mulOdd", true},
                                         {18, " / ", "divOdd", false}};
    for (const Binary& op : kBinary) {
        if (op.xo5 != xo5) continue;
        const u32 y = op.second ? c : b;
        ops = {a, y};
        fast = S(a) + op.sign + S(y);
        slow = std::string("float(") + op.odd + "(" + D(a) + ", " + D(y) + "))";
    }
    if (ops.empty()) {
        if (xo5 < 28) return false;
        // fmadds 29, fmsubs 28, fnmadds 31, fnmsubs 30
        const std::string neg = xo5 >= 30 ? "-" : "", sub = (xo5 & 1) ? "" : "-";
        ops = {a, c, b};
        fast = neg + "fusedSingleF(" + S(a) + ", " + S(c) + ", " + sub + S(b) + ")";
        slow = "float(" + neg + "fusedSingle(" + D(a) + ", " + D(c) + ", " + sub + D(b) + "))";
    }
    // An operand with no copy (a float argument the function only reads)
    // takes the double road, but the result is a single all the same: it
    // goes into the result's copy, so what follows stays in float.
    bool uncopied = false;
    for (u32 r : ops) uncopied |= !shadowed(r);
    if (uncopied && !shadowed(d)) return false;
    Code value = slow;
    if (!uncopied) {
        std::string check;
        u32 checked = 0;
        for (u32 r : ops) {
            if (fresh(r) || ((checked >> r) & 1u)) continue;
            checked |= 1u << r;
            check += (check.empty() ? "" : " && ") + V(r);
        }
        value = check.empty() ? fast : "__builtin_expect(" + check + ", 1) ? " + fast + " : " + slow;
    }
    E(setSingleFloat(d, value));
    if (w & 1) E(set(CR(1)) + " = c.fpscr >> 28;");
    return true;
}

// fcmpu/fcmpo (no exception bits are modelled, so both alike): the field and
// FPSCR's FPCC take the result.
// A register's value where only its value counts, not a NaN's bits: a fresh
// copy widened is the register's value, and reading it leaves the double of
// a loaded single unused (the double road of single arithmetic, compares,
// conversions).
Code FuncEmitter::doubleOf(u32 r) const { return fresh(r) ? Code("double(" + S(r) + ")") : F(r); }

Code FuncEmitter::fcmp(u32 crf, const Code& a, const Code& b) {
    return "{ const u32 v = fcmpField(" + a + ", " + b + "); " + set(CR(crf)) + " = v; " + set(use("fpcc")) + " = v; }";
}

namespace {

// The whole FPSCR word with the fpcc local in its field.
Code fpscrWithFpcc() { return Code::naming(kFpscrWithFpcc, kFpccLocal, Code::kRead); }

// An FPSCR move that reads or writes FPCC works on the whole word: the
// fpcc local goes into c.fpscr before it and comes back out after it.
Code withFpcc(u32 touched, const Code& statement) {
    if (!(touched & 0x0000F000u)) return statement;
    return "{ " + Code::naming(spillOf(kFpccLocal), kFpccLocal, Code::kRead) + " " + statement + " " +
           Code::naming(reloadOf(kFpccLocal), kFpccLocal, Code::kStore) + " }";
}

}  // namespace

void FuncEmitter::fp(u32 w, u32 op, u32 d, u32 a, u32 b) {
    const u32 c = bits(w, 21, 25);
    const u32 xo5 = bits(w, 26, 30);
    const u32 xo10 = bits(w, 21, 30);
    const bool rc = (w & 1) != 0;

    const Code A = F(a);
    const Code B = F(b);
    const Code C = F(c);
    const Code D = set(F(d));
    // A single result fills both paired-single slots.
    auto single = [&](const Code& expr) {
        return "{ const double v = float(" + expr + "); " + D + " = v; " + set(PS(d)) + " = v; }";
    };
    const Code cr1 = set(CR(1)) + " = c.fpscr >> 28;";
    if (op == 59 && singleInFloat(w, d, a, b, c)) return;

    auto res = [&](const Code& expr) {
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

    auto fused = [&](const char* neg, const char* sub) {
        return res(neg + std::string("fma_(") + A + ", " + C + ", " + sub + B + ")");
    };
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
            return fused("", "");
        case 28:
            return fused("", "-");
        case 31:
            return fused("-", "");
        case 30:
            return fused("-", "-");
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
        auto move = [&](const Code& expr) {
            E(D + " = " + expr + ";");
            if (rc) E(cr1);
        };
        switch (xo10) {
            case 0:
            case 32:
                return E(fcmp(crf, doubleOf(a), doubleOf(b)));
            case 72:
                if (shadowed(d) && fresh(b)) {
                    madeFresh_ |= 1u << d;
                    return move(B + "; " + S(d) + " = " + S(b) + "; " + V(d) + " = true");
                }
                if (shadowed(d) && shadowed(b)) {
                    keptCopy_ |= 1u << d;
                    return move(B + "; " + S(d) + " = " + S(b) + "; " + V(d) + " = " + V(b));
                }
                return move(B);
            case 40:
                return move("-" + B);
            case 264:
                return move("fabs_(" + B + ")");
            case 136:
                return move("-fabs_(" + B + ")");
            case 12:
                if (shadowed(d)) return E(setSingleFloat(d, "float(" + doubleOf(b) + ")"));
                return E(single(doubleOf(b)));
            case 14:
                return E(D + " = Ctx::fctiw(" + doubleOf(b) + ", 0);");
            case 15:
                return E(D + " = Ctx::fctiw(" + doubleOf(b) + ", 1);");
            case 583:
                return E(D + " = dbl(u64(" + fpscrWithFpcc() + "));");
            case 711: {
                // FM selects the fields written; the usual 0xFF replaces the word.
                const u32 fm = bits(w, 7, 14);
                u32 m = 0;
                for (u32 i = 0; i < 8; i++)
                    if (fm & (0x80u >> i)) m |= fieldMask(i);
                if (m == 0xFFFFFFFFu) return E(withFpcc(m, "c.fpscr = u32(bits64(" + B + "));"));
                if (m == 0) return E("// fpscr bit op");
                return E(withFpcc(
                    m, fmt("c.fpscr = (c.fpscr & 0x%08Xu) | (u32(bits64(", ~m) + B + fmt(")) & 0x%08Xu);", m)));
            }
            case 38: {  // mtfsb1: setting a clear exception bit also sets FX (and VX for a VX cause)
                const u32 m = fpscrBit(d);
                if (m == kFex || m == kVx) return E("// fpscr bit op");
                if (m & kExceptions) {
                    const u32 also = kFx | ((m & kVxCauses) ? kVx : 0u);
                    return E(Code(fmt("if (!(c.fpscr & 0x%08Xu)) c.fpscr |= 0x%08Xu;", m, m | also), Code::kControl));
                }
                return E(withFpcc(m, fmt("c.fpscr |= 0x%08Xu;", m)));
            }
            case 70: {  // mtfsb0
                const u32 m = fpscrBit(d);
                if (m == kFex || m == kVx) return E("// fpscr bit op");
                if (m & kVxCauses)
                    return E(Code(fmt("{ c.fpscr &= 0x%08Xu; if (!(c.fpscr & 0x%08Xu)) c.fpscr &= 0x%08Xu; }", ~m,
                                      kVxCauses, ~kVx),
                                  Code::kControl));
                return E(withFpcc(m, fmt("c.fpscr &= 0x%08Xu;", ~m)));
            }
            case 134: {  // mtfsfi: the immediate replaces one field (FEX and VX stay)
                const u32 imm = bits(w, 16, 19);
                u32 m = fieldMask(crf);
                if (crf == 0) m &= ~(kFex | kVx);
                const u32 v = (imm << (28 - 4 * crf)) & m;
                return E(withFpcc(m, fmt("c.fpscr = (c.fpscr & 0x%08Xu) | 0x%08Xu;", ~m, v)));
            }
            case 64: {  // mcrfs: copy a field into the CR and clear its sticky exception bits
                const u32 src = a >> 2;
                const u32 clr = fieldMask(src) & (kExceptions | kFx);
                Code s = src == 4 ? set(CR(crf)) + " = " + use("fpcc") + ";"
                                  : set(CR(crf)) + fmt(" = (c.fpscr >> %u) & 0xFu;", 28 - 4 * src);
                if (clr & kVxCauses)
                    s = "{ " + s +
                        Code(fmt(" c.fpscr &= 0x%08Xu; if (!(c.fpscr & 0x%08Xu)) c.fpscr &= 0x%08Xu; }", ~clr,
                                 kVxCauses, ~kVx),
                             Code::kControl);
                else if (clr) s = "{ " + s + fmt(" c.fpscr &= 0x%08Xu; }", ~clr);
                return E(s);
            }
            default:
                break;
        }
    }

    throw Unsupported{fmt("fp op%u xo%u", op, xo10)};
}

}  // namespace qvrc
