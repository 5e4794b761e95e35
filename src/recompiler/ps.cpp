// Primary opcode 4: paired singles, dcbz_l and the indexed quantized
// loads and stores.
//
// Arithmetic computes each slot in double and rounds it to float on its own,
// or in float where its operands are known to hold singles (a quantized
// load's, a single result's); moves and merges copy the doubles unchanged. Both slots are read before
// either is written, so the target may be any source.
#include <string>

#include "src/recompiler/func_emitter.h"
#include "src/recompiler/inputs.h"

namespace qvrc {

// Defined with the scalar fused forms in fp.cpp.
Code fusedToOdd(const std::string& name, const Code& x, const Code& y, const Code& z);

// Both slots of d hold singles after the instruction being emitted.
void FuncEmitter::madeSingle(u32 d, bool quiet) {
    const u64 both = (1ull << d) | (1ull << (32 + d));
    madeSingles_ |= both;
    if (quiet) madeQuiet_ |= both;
}

// After each instruction: a slot it wrote holds a single only where the
// instruction made one; a line that hands the context to code outside (a
// call, the poll, a fatal path) leaves none known, and so does a word with
// patch switches (two translations).
void FuncEmitter::noteSingles(size_t from) {
    if (!(singles_ | madeSingles_)) return;  // none known, none made: none after
    u64 written = 0;
    bool sync = patchedNow_;
    for (size_t i = from; i < stmts_.size(); i++) {
        const Effect e = stmts_[i].effect();
        sync = sync || e.context || e.sync;
        for (u32 n = 0; n < 32; n++) {
            if (e.locals.written[size_t(kFirstFpr) + n]) written |= 1ull << n;
            if (e.locals.written[size_t(kFirstPs1) + n]) written |= 1ull << (32 + n);
        }
    }
    singles_ = sync ? 0 : (singles_ & ~written) | madeSingles_;
    quiet_ = sync ? 0 : (quiet_ & ~written) | madeQuiet_;
    madeSingles_ = madeQuiet_ = 0;
}

// Paired-single code keeps what it knows of singles across its labels (a
// matrix loaded before a loop is still singles inside it): a join assumes
// what every way into it has. The first emission assumes all, the next ones
// what the ways in had, down to where the two agree. The ways in are the
// line before, the gotos (a line that hands the context to code outside
// carries nothing) and the entry (nothing). A poll on the way keeps them:
// an interrupt changes no register of the interrupted context.
void FuncEmitter::planSingleJoins() {
    singleJoins_ = false;
    assumedAt_.clear();
    edgesAt_.clear();
    if (noShadows_ || rc_.patchIn(start_, end_)) return;
    for (u32 pc = start_; pc < end_ && !singleJoins_; pc += 4) {
        const u32 op = bits(rc_.dol.word(pc), 0, 5);
        singleJoins_ = op == 4 || op == op::kPsqL || op == op::kPsqLu || op == op::kPsqSt || op == op::kPsqStu;
        if (pc + 4 < pc) break;
    }
    if (!singleJoins_) return;
    for (u32 j : joins_) assumedAt_[j] = {~0ull, ~0ull};
}

void FuncEmitter::edgeInto(u32 at, u64 singles, u64 quiet) {
    auto [it, first] = edgesAt_.try_emplace(at, singles, quiet);
    if (!first) {
        it->second.first &= singles;
        it->second.second &= quiet;
    }
}

void FuncEmitter::noteEdges(const Stmt& s) {
    const bool outside = patchedNow_ || s.fx.sync || s.fx.context;
    for (const Part& p : s.parts)
        if (p.kind == Part::kGoto && p.label >= 0) edgeInto(u32(p.label), outside ? 0 : singles_, outside ? 0 : quiet_);
}

bool FuncEmitter::joinsAgree() {
    std::map<u32, std::pair<u64, u64>> next;
    for (u32 j : joins_) {
        const auto e = edgesAt_.find(j);
        const auto a = assumedAt_.find(j);
        std::pair<u64, u64> v = e == edgesAt_.end() ? std::pair<u64, u64>{0, 0} : e->second;
        if (a != assumedAt_.end()) {
            v.first &= a->second.first;
            v.second &= a->second.second;
        } else {
            v = {0, 0};
        }
        next[j] = v;
    }
    const bool same = next == assumedAt_;
    assumedAt_ = std::move(next);
    return same;
}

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

    // An operand: slot 0 or 1 of an FPR. Where every operand of a slot's
    // arithmetic holds a single, it runs in float: on single operands a float
    // operation rounds once, as the processor's does, and a chain of them
    // stays in float (the optimiser drops each double(float(...)) round trip).
    struct Opd {
        u32 slot, n;
    };
    auto reg = [&](Opd x) { return x.slot ? PS(x.n) : F(x.n); };
    auto asFloat = [&](Opd x) { return "float(" + reg(x) + ")"; };
    auto singles = [&](std::initializer_list<Opd> xs) {
        for (const Opd& x : xs)
            if (!isSingle(x.slot, x.n)) return false;
        return true;
    };
    // Each slot rounded once (addOdd and its kin in recomp/ctx.h).
    auto arith = [&](const char* odd, const char* op, Opd x, Opd y) -> Code {
        if (singles({x, y})) return asFloat(x) + " " + op + " " + asFloat(y);
        return odd + ("(" + reg(x) + ", " + reg(y) + ")");
    };
    // Fused forms: each slot rounded once from its exact value (see fusedToOdd).
    auto fusedSlot = [&](const std::string& name, Opd x, Opd y, Opd z, bool negZ) -> Code {
        const char* m = negZ ? "-" : "";
        if (singles({x, y, z}))
            return "const double " + name + " = fusedSingleF(" + asFloat(x) + ", " + asFloat(y) + ", " + m +
                   asFloat(z) + ");";
        return fusedToOdd(name, reg(x), reg(y), m + reg(z));
    };
    auto fused = [&](bool negate, Opd x0, Opd y0, Opd z0, Opd x1, Opd y1, Opd z1, bool negZ) {
        const char* neg = negate ? "-" : "";
        madeSingle(d, true);
        E("{ " + fusedSlot("m0", x0, y0, z0, negZ) + " " + fusedSlot("m1", x1, y1, z1, negZ) +
          fmt(" const double v0 = double(float(%sm0)), v1 = double(float(%sm1)); ", neg, neg) + D0 + " = v0; " + D1 +
          " = v1; }");
        if (rc) E(cr1);
    };
    auto pair = [&](const Code& e0, const Code& e1) {
        madeSingle(d, true);
        E("{ const double v0 = double(float(" + e0 + ")), v1 = double(float(" + e1 + ")); " + D0 + " = v0; " + D1 +
          " = v1; }");
        if (rc) E(cr1);
    };
    // Moves and merges copy the doubles, and what is known of them.
    auto move = [&](const Code& e0, const Code& e1, Opd s0, Opd s1) {
        if (isSingle(s0.slot, s0.n)) madeSingles_ |= 1ull << d;
        if (isSingle(s1.slot, s1.n)) madeSingles_ |= 1ull << (32 + d);
        if (isQuiet(s0.slot, s0.n)) madeQuiet_ |= 1ull << d;
        if (isQuiet(s1.slot, s1.n)) madeQuiet_ |= 1ull << (32 + d);
        E("{ const double v0 = " + e0 + ", v1 = " + e1 + "; " + D0 + " = v0; " + D1 + " = v1; }");
    };
    const Opd a0{0, a}, a1{1, a}, b0{0, b}, b1{1, b}, c0{0, c}, c1{1, c};

    switch (xo5) {
        case 21:
            return pair(arith("addOdd", "+", a0, b0), arith("addOdd", "+", a1, b1));
        case 20:
            return pair(arith("subOdd", "-", a0, b0), arith("subOdd", "-", a1, b1));
        case 25:
            return pair(arith("mulOdd", "*", a0, c0), arith("mulOdd", "*", a1, c1));
        case 18:
            return pair(arith("divOdd", "/", a0, b0), arith("divOdd", "/", a1, b1));
        case 29:
            return fused(false, a0, c0, b0, a1, c1, b1, false);
        case 28:
            return fused(false, a0, c0, b0, a1, c1, b1, true);
        case 31:
            return fused(true, a0, c0, b0, a1, c1, b1, false);
        case 30:
            return fused(true, a0, c0, b0, a1, c1, b1, true);
        case 12:
            return pair(arith("mulOdd", "*", a0, c0), arith("mulOdd", "*", a1, c0));
        case 13:
            return pair(arith("mulOdd", "*", a0, c1), arith("mulOdd", "*", a1, c1));
        case 14:
            return fused(false, a0, c0, b0, a1, c0, b1, false);
        case 15:
            return fused(false, a0, c1, b0, a1, c1, b1, false);
        case 10:
            return pair(arith("addOdd", "+", a0, b1), C1);
        case 11:
            return pair(C0, arith("addOdd", "+", a0, b1));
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
            return move("-" + B0, "-" + B1, b0, b1);
        case 72:
            return move(B0, B1, b0, b1);
        case 136:
            return move("-fabs_(" + B0 + ")", "-fabs_(" + B1 + ")", b0, b1);
        case 264:
            return move("fabs_(" + B0 + ")", "fabs_(" + B1 + ")", b0, b1);
        case 528:
            return move(A0, B0, a0, b0);
        case 560:
            return move(A0, B1, a0, b1);
        case 592:
            return move(A1, B0, a1, b0);
        case 624:
            return move(A1, B1, a1, b1);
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
