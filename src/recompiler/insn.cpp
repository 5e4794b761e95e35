// Dispatch by primary opcode and every primary opcode translated here.
#include "src/recompiler/func_emitter.h"

#include <algorithm>
#include <iterator>

#include "src/recomp/ctx.h"
#include "src/recompiler/word_use.h"

namespace qvrc {

namespace {

u32 loadSize(u32 op) { return op == op::kLwz || op == op::kLfs ? 4 : op == op::kLbz ? 1 : 2; }
u32 storeSize(u32 op) { return op == op::kStw ? 4 : op == op::kStb ? 1 : 2; }  // stw, stb, sth

// rd16's value as lha loads it, sign-extended.
Code loadAs(u32 op, const Code& rd) { return op == op::kLha ? "u32(s16(" + rd + "))" : rd; }

Code loadExpr(u32 op, const Code& x) {
    const u32 size = loadSize(op);
    return loadAs(op, FuncEmitter::memCall(fmt("rd%u", 8 * size)) + x + ")");
}

const char* storeFn(u32 op) {
    switch (op) {
        case op::kStw:
            return "wr32";
        case op::kStb:
            return "wr8";
        default:
            return "wr16";  // 44
    }
}

// The value rlwinm, rlwnm or rlwimi writes, in the simplest C that states it.
// A mask that takes no bit the rotate brings round makes the rotate a shift
// (slwi, srwi, clrlslwi, extrwi and their kin); rlwimi inserts that field
// into the bits of rA outside the mask.
Code rotateMask(u32 op, u32 s, u32 a, u32 b, u32 mb, u32 me) {
    const u32 m = mask(mb, me);
    const Code S = FuncEmitter::R(s);
    const std::string M = FuncEmitter::h8(m);
    Code v;              // the rotated value, or the shift that gives its bits under the mask
    bool shift = false;  // v is a shift, parenthesised unless it stands alone
    bool whole = false;  // v is already zero outside the mask
    if (op == op::kRlwnm) v = "rotl32(" + S + ", " + FuncEmitter::R(b) + " & 31)";
    else if (b == 0) v = S;
    else if ((m & ((1u << b) - 1u)) == 0) {
        v = S + fmt(" << %u", b);
        shift = true;
        whole = m == 0xFFFFFFFFu << b;
    } else if ((m >> b) == 0) {
        v = S + fmt(" >> %u", 32 - b);
        shift = true;
        whole = m == (1u << b) - 1u;
    } else v = "rotl32(" + S + fmt(", %u)", b);
    if (m == 0xFFFFFFFFu) whole = true;
    if (shift && !whole) v = "(" + v + ")";
    const Code field = whole ? v : v + " & " + M;
    if (op != op::kRlwimi || m == 0xFFFFFFFFu) return field;
    return "(" + field + ") | (" + FuncEmitter::R(a) + " & " + FuncEmitter::h8(~m) + ")";
}

}  // namespace

Code FuncEmitter::disp(u32 a, s32 d, bool zeroIsZero) {
    if (a == 0 && zeroIsZero) return h8(u32(d));
    if (d == 0) return R(a);
    return R(a) + (d < 0 ? fmt(" - %du", -d) : fmt(" + %du", d));
}

Code FuncEmitter::load(u32 size, u32 a, int b, s32 d, u32 dst) {
    const std::string fn = fmt("rd%u", 8 * size);
    const Code ea = b >= 0 ? "(" + ra0(a) + " + " + R(u32(b)) + ")" : disp(a, d, true);
    if (!useFacts_ || a == 0) return memCall(fn) + ea + ")";
    const Range ra = facts_.proven(a);
    const Range rb = b >= 0 ? facts_.proven(u32(b)) : exactly(u32(d));
    const Range at = b >= 0 ? rangeSum(ra, rb) : rangePlus(ra, d);
    if (!at.any() && plainSpan(at.lo, at.hi, size)) return memCall(fn + "p") + ea + ")";
    const Code hp = b < 0 ? nearBase(size, a, d, dst == a, false) : Code();
    if (!hp.empty()) return memCall(fn + "n") + hp + ", " + R(a) + fmt(", %d", d) + movedText(a) + ")";
    return memCall(fn) + ea + ")";
}

// A word of the frame this run stored from a register it still holds
// (ValueFacts): a load of it takes the register's value.
const Code* FuncEmitter::frameWord(u32 a, s32 d) const {
    s32 off = 0;
    if (!useFacts_ || patchedNow_ || !facts_.frameOffset(a, d, off)) return nullptr;
    return facts_.frameWord(off);
}

std::string FuncEmitter::movedText(u32 a) const { return facts_.moved(a) != 0 ? fmt(", %d", facts_.moved(a)) : ""; }

// Accesses near one base register in a run (a structure's fields, a byte
// loop unrolled) share one test: the first sets the host pointer h<a>, null
// unless all of the base's neighbourhood is plain, and each takes it with its
// displacement. Not inside a patch switch, which may skip the setting.
Code FuncEmitter::nearBase(u32 size, u32 a, s32 d, bool setsA, bool store, bool shared) {
    const s32 at = d + (facts_.host(a) ? facts_.moved(a) : 0);  // from the value h<a> was taken at
    const bool near =
        useFacts_ && a != 0 && !patchedNow_ && at >= -s32(recomp::kNear) && at <= s32(recomp::kNear - size);
    if (!near) return "";
    if (!facts_.host(a) && !shared) {
        // The pointer's test pays where a store near the base follows (the
        // stores share it) or, at a store, any access; a few loads alone
        // have no test to share (the combined loads of a matrix row pay it).
        u32 loads = 0, stores = 0;
        nearAccessesAhead(a, loads, stores);
        if (setsA || (stores == 0 && loads < (store ? 1u : 3u))) return "";
    }
    const std::string h = fmt("h%u", a);
    hostBases_ |= 1u << a;
    if (facts_.host(a)) return h;
    facts_.setHost(a);
    return h + " = " + memCall("nearp") + R(a) + ")";
}

const char* FuncEmitter::pipeStore(u32 a, s32 d, u32 size) const {
    if (a == 0 || !(pipeBases_ & (1u << a)) || size > 4) return "";
    // rA holds 0xCC000000 + 0x8000 (lis, ori) or 0xCC010000 (lis, then -0x8000).
    const bool low = d >= 0 && d < 32, high = d >= -0x8000 && d < -0x8000 + 32;
    return low || high ? "q" : "";
}

namespace {
// Whether an instruction may stand between two pipe stores of a run through
// rA: plain (it does not leave the straight line), it reaches no memory but
// by a load, and writes no register the run's address is made of (a field
// naming rA as a destination counts, which only ever ends a run early).
bool keepsPipeRun(u32 w, u32 a) {
    const WordUse u = useOf(w);
    return u.plain && u.mem.kind != Access::kStore && !((u.gprWrites >> a) & 1u);
}

// The size of a store that may be a pipe candidate (stw, stb, sth, stfs), else 0.
u32 pipeStoreSize(u32 w) {
    const Access m = useOf(w).mem;
    const bool single = !m.update && !m.indexed && !m.multiple && !m.quantized;
    return m.kind == Access::kStore && single && m.size <= 4 ? m.size : 0;
}
}  // namespace

void FuncEmitter::pipeRunAhead(u32 a, s32 d, u32 size) {
    pipeRun_.clear();
    pipeRunBytes_ = 0;
    if (patchedNow_) return;
    std::map<u32, u32> run{{pc_, 0}};
    u32 bytes = size;
    for (u32 pc = pc_ + 4, n = 0; pc < end_ && pc > pc_ && n < 64; pc += 4, n++) {
        if (joins_.count(pc) || rc_.patches.count(pc)) break;
        const u32 w = rc_.dol.word(pc);
        const u32 s = pipeStoreSize(w);
        if (s && bits(w, 11, 15) == a && sext(w & 0xFFFF, 16) == d) {
            run.emplace(pc, bytes);
            bytes += s;
        } else if (!keepsPipeRun(w, a)) {
            break;
        }
    }
    if (run.size() < 2) return;
    pipeRun_ = std::move(run);
    pipeRunBytes_ = bytes;
    pipeRuns_ = true;
}

// The run's first store opens it: the direct path's tests once for all its
// bytes; its last one ends it. A run that cannot open (the path closed, no
// room, not the pipe's address) takes each store the checked way, as lone
// stores do.
Code FuncEmitter::pipeStoreLine(u32 size, u32 a, s32 d, const Code& v, bool candidate) {
    const Code at = disp(a, d, true);
    auto in = pipeRun_.find(pc_);
    Code open;
    if (in == pipeRun_.end()) {
        if (a == 0) return Code();
        pipeRunAhead(a, d, size);
        in = pipeRun_.find(pc_);
        if (in == pipeRun_.end()) return candidate ? memCall(fmt("wr%uq", 8 * size)) + at + ", " + v + ");" : Code();
        open = "pr = " + memCall("pipeRunOpen") + at + fmt(", %uu); ", pipeRunBytes_);
    }
    const bool last = in->second + size == pipeRunBytes_;
    return open + memCall(fmt("wrRun%s<%u>", last ? "End" : "", size)) + "pr, " + at + ", " + v +
           fmt(", %uu);", in->second);
}

Code FuncEmitter::store(u32 size, u32 a, s32 d, const Code& v) {
    const std::string fn = fmt("wr%u", 8 * size);
    if (Code run = pipeStoreLine(size, a, d, v, *pipeStore(a, d, size)); !run.empty()) return run;
    const Code hp = nearBase(size, a, d, false, true);
    if (!hp.empty()) return memCall(fn + "n") + hp + ", " + R(a) + fmt(", %d, ", d) + v + movedText(a) + ");";
    return memCall(fn) + disp(a, d, true) + ", " + v + ");";
}

// The loads and stores near rA that follow in the run, before rA changes: a
// guess from the words alone (nothing relies on it but speed). A conditional
// branch without link leaves the run going on its fall-through (the
// comparisons of an unrolled loop, each leaving it), so the scan goes on past
// it.
void FuncEmitter::nearAccessesAhead(u32 a, u32& loads, u32& stores) const {
    s32 moved = 0;  // added by addi rA,rA,k on the way
    for (u32 pc = pc_ + 4, n = 0; pc < end_ && pc > pc_ && n < 16 && !joins_.count(pc); pc += 4, n++) {
        const u32 w = rc_.dol.word(pc), op = bits(w, 0, 5), d = bits(w, 6, 10), ra = bits(w, 11, 15);
        const WordUse u = useOf(w);
        const Access& m = u.mem;
        const bool writesA = (u.gprWrites >> a) & 1u;
        const s32 simm = sext(w & 0xFFFF, 16);
        const s32 at = moved + simm;
        const bool single = m.kind != Access::kNone && !m.update && !m.indexed && !m.multiple && !m.quantized;
        if (single && ra == a && at >= -s32(recomp::kNear) && at <= s32(recomp::kNear) - 8) {
            (m.kind == Access::kLoad ? loads : stores)++;
            if (writesA) return;  // rA loaded
            continue;
        }
        if (op == op::kAddi && d == a && ra == a) {
            moved += simm;
            if (moved < -s32(recomp::kNear) || moved > s32(recomp::kNear)) return;
            continue;
        }
        const u32 xo = bits(w, 21, 30);
        const bool leaves =
            op == op::kB || (op == op::kBc && (w & 1)) || (op == op::kOp19 && (xo == op::kBclr || xo == op::kBcctr));
        if (writesA || leaves) return;
    }
}

std::string FuncEmitter::hostBaseDeclaration() const {
    std::string s;
    for (u32 r = 0; r < 32; r++)
        if (hostBases_ & (1u << r)) s += (s.empty() ? "[[maybe_unused]] u8 *" : ", *") + fmt("h%u = nullptr", r);
    return s + ";";
}

Code FuncEmitter::setSingleWord(u32 d, const Code& word) {
    madeSingle(d, false);
    if (!shadowed(d))
        return "{ const double v = widenSingle(" + word + "); " + set(F(d)) + " = v; " + set(PS(d)) + " = v; }";
    // The float shadow takes the word as it is (see singleInFloat in fp.cpp).
    madeFresh_ |= 1u << d;
    madeBoth_ |= 1u << d;
    return "{ const u32 v = " + word + "; const double x = widenSingle(v); " + S(d) + " = flt(v); " + V(d) +
           " = true; " + P(d) + " = true; " + set(F(d)) + " = x; " + set(PS(d)) + " = x; }";
}

Code FuncEmitter::psq(bool load, u32 d, const Code& ea, u32 w, u32 i, const Code& update) {
    Code s = "{ const u32 e = " + ea + "; ";
    // Every quantized value is a single: an integer of up to 16 bits times a power of two in range.
    if (load) madeSingle(d, false);
    if (load)
        s += "const PsPair v = " + memCall("psqLoadPair") + fmt("e, %u, c.gqr[%u]); ", w, i) + set(F(d)) +
             " = v.ps0; " + set(PS(d)) + " = v.ps1;";
    else s += memCall("psqStorePair") + "e, " + F(d) + ", " + PS(d) + fmt(", %u, c.gqr[%u]);", w, i);
    if (!update.empty()) s += " " + set(update) + " = e;";
    return s + " }";
}

void FuncEmitter::insn(u32 w, u32 pc) {
    const u32 op = bits(w, 0, 5);
    const u32 d = bits(w, 6, 10);
    const u32 a = bits(w, 11, 15);
    const u32 b = bits(w, 16, 20);
    const s32 simm = sext(w & 0xFFFF, 16);
    const u32 uimm = w & 0xFFFF;
    const bool rc = (w & 1) != 0;

    if (op == op::kB || op == op::kBc) {
        branch(w, pc);
        return;
    }
    if (op == op::kOp19) {
        if (branch19(w, pc)) return;
        const u32 xo = bits(w, 21, 30);
        const Code A = crBit(a), B = crBit(b);
        Code v;
        switch (xo) {
            case op::kCrand:
                v = "(" + A + " & " + B + ")";
                break;
            case op::kCror:
                v = "(" + A + " | " + B + ")";
                break;
            case op::kCrxor:
                v = "(" + A + " ^ " + B + ")";
                break;
            case op::kCrnand:
                v = "!(" + A + " & " + B + ")";
                break;
            case op::kCrnor:
                v = "!(" + A + " | " + B + ")";
                break;
            case op::kCreqv:
                v = "(" + A + " == " + B + ")";
                break;
            case op::kCrandc:
                v = "(" + A + " & !" + B + ")";
                break;
            case op::kCrorc:
                v = "(" + A + " | !" + B + ")";
                break;
            case op::kMcrf:
                E(set(CR(d >> 2)) + " = " + CR(a >> 2) + ";");
                return;
            case op::kIsync:
            case op::kRfi:
                E("// isync/rfi");
                return;
            default:
                throw Unsupported{fmt("op19 xo%u", xo)};
        }
        static constexpr const char* kCrNames[] = {"kLt", "kGt", "kEq", "kSo"};
        E(set(CR(d >> 2)) + " = crPut(" + CR(d >> 2) + ", " + kCrNames[d & 3] + ", " + v + ");");
        return;
    }

    switch (op) {
        // li, addi and lis read as they are written: signed immediates in
        // decimal, a lis value as the word it makes.
        case op::kAddi:
            if (a == 0) E(set(R(d)) + " = " + (simm < 0 ? fmt("u32(%d)", simm) : fmt("%du", simm)) + ";");
            else E(set(R(d)) + " = " + R(a) + (simm < 0 ? fmt(" - %du;", -simm) : fmt(" + %du;", simm)));
            return;
        case op::kAddis:
            if (a == 0) E(set(R(d)) + " = " + h8(uimm << 16) + ";");
            else E(set(R(d)) + " = " + R(a) + " + " + h8(uimm << 16) + ";");
            return;
        // The carry of s + imm is r < s for a negative immediate too: s - n
        // carries exactly when it does not borrow.
        case op::kAddic:
        case op::kAddicRc:
            E("{ const u32 s = " + R(a) + "; " + set(R(d)) +
              (simm < 0 ? fmt(" = s - %du", -simm) : fmt(" = s + %du", simm)) + "; " + set(use("ca")) + " = " + R(d) +
              " < s; }");
            if (op == op::kAddicRc) emitRec(d);
            return;
        case op::kSubfic: {
            const std::string k = simm < 0 ? fmt("u32(%d)", simm) : fmt("%du", simm);
            E("{ const u32 s = " + R(a) + "; " + set(R(d)) + " = " + k + " - s; " + set(use("ca")) + " = s <= " + k +
              "; }");
            return;
        }
        case op::kMulli:
            // Unsigned multiply: the low 32 bits are those of the signed product,
            // without signed overflow in the host code.
            E(set(R(d)) + " = " + R(a) + fmt(" * u32(%d);", simm));
            return;
        case op::kCmpli:
            emit(set(CR(d >> 2)) + " = cmplw(" + R(a) + fmt(", 0x%Xu, ", uimm) + use("so") + ");").compare =
                s16(d >> 2);
            return;
        case op::kCmpi:
            emit(set(CR(d >> 2)) + " = cmpw(s32(" + R(a) + fmt("), %d, ", simm) + use("so") + ");").compare =
                s16(d >> 2);
            return;
        case op::kOri:
            if (uimm == 0 && a == d) E("// nop");
            else if (uimm == 0) E(set(R(a)) + " = " + R(d) + ";");
            else E(set(R(a)) + " = " + R(d) + fmt(" | 0x%Xu;", uimm));
            return;
        case op::kOris:
            E(set(R(a)) + " = " + R(d) + fmt(" | 0x%Xu;", uimm << 16));
            return;
        case op::kXori:
            E(set(R(a)) + " = " + R(d) + fmt(" ^ 0x%Xu;", uimm));
            return;
        case op::kXoris:
            E(set(R(a)) + " = " + R(d) + fmt(" ^ 0x%Xu;", uimm << 16));
            return;
        case op::kAndiRc:
            E(set(R(a)) + " = " + R(d) + fmt(" & 0x%Xu;", uimm));
            emitRec(a);
            return;
        case op::kAndisRc:
            E(set(R(a)) + " = " + R(d) + fmt(" & 0x%Xu;", uimm << 16));
            emitRec(a);
            return;
        default:
            break;
    }

    if (op == op::kRlwimi || op == op::kRlwinm || op == op::kRlwnm) {
        E(set(R(a)) + " = " + rotateMask(op, d, a, b, bits(w, 21, 25), bits(w, 26, 30)) + ";");
        if (rc) emitRec(a);
        return;
    }

    if (op >= op::kLwz && op <= op::kStfdu) {
        const Code ea = disp(a, simm, true);
        const Code uea = disp(a, simm, false);
        const Code wb = set(R(a)) + " = e; }";
        if (const s32* own = privateWord()) {
            // A word of the frame's own: its local, not guest bytes.
            const Code lo = fmt("fw%d", *own), hi = fmt("fw%d", *own + 4);
            switch (op) {
                case op::kLwz:
                    E(set(R(d)) + " = " + lo + ";");
                    return;
                case op::kStw:
                    E(lo + " = " + R(d) + ";");
                    return;
                case op::kLfs:
                    E(setSingleWord(d, lo));
                    return;
                case op::kStfs:
                    E(lo + " = " + singleWord(d) + ";");
                    return;
                case op::kLfd:
                    E(set(F(d)) + " = dbl((u64(" + lo + ") << 32) | " + hi + ");");
                    return;
                case op::kStfd:
                    E("{ const u64 b = bits64(" + F(d) + "); " + lo + " = u32(b >> 32); " + hi + " = u32(b); }");
                    return;
                default:
                    break;
            }
        }
        switch (op) {
            case op::kLwz:
            case op::kLbz:
            case op::kLhz:
            case op::kLha:
                if (const Code* v = op == op::kLwz ? frameWord(a, simm) : nullptr) {
                    // The register the word was stored from, again: nothing to do.
                    if (v->text() == R(d).text()) E("// the word stored from it");
                    else E(set(R(d)) + " = " + *v + ";");
                    return;
                }
                E(set(R(d)) + " = " + loadAs(op, load(loadSize(op), a, -1, simm, d)) + ";");
                return;
            // Each update form's opcode is its plain form's plus one.
            case op::kLwzu:
            case op::kLbzu:
            case op::kLhzu:
            case op::kLhau:
                E("{ const u32 e = " + uea + "; " + set(R(d)) + " = " + loadExpr(op - 1, "e") + "; " + wb);
                return;
            case op::kStw:
            case op::kStb:
            case op::kSth:
                E(store(storeSize(op), a, simm, R(d)));
                return;
            case op::kStwu:
            case op::kStbu:
            case op::kSthu:
                E("{ const u32 e = " + uea + "; " + memCall(storeFn(op - 1)) + "e, " + R(d) + "); " + wb);
                return;
            case op::kLmw:
            case op::kStmw: {
                // lmw/stmw: one access per register, from rD up to r31.
                Code s = "{ const u32 e = " + ea + ";";
                for (u32 i = d; i < 32; i++) {
                    const std::string at = i == d ? "e" : fmt("e + %uu", 4 * (i - d));
                    s += op == op::kLmw ? " " + set(R(i)) + " = " + memCall("rd32") + at + ");"
                                        : " " + memCall("wr32") + at + ", " + R(i) + ");";
                }
                E(s + " }");
                return;
            }
            case op::kLfs: {
                const Code row = rowWord(a, simm);
                E(setSingleWord(d, !row.empty() ? row : load(4, a, -1, simm, 32)));  // 32: no GPR is loaded
                return;
            }
            case op::kLfsu:
                E("{ const u32 e = " + uea + "; " + setSingleWord(d, memCall("rd32") + "e)") + " " + wb);
                return;
            case op::kLfd: {
                if (privateSlot(a, simm)) {
                    E(set(F(d)) + fmt(" = sv%d;", simm));
                    return;
                }
                const Code *hi = frameWord(a, simm), *lo = hi ? frameWord(a, simm + 4) : nullptr;
                const Code hp = lo || a == 0 ? Code() : nearBase(8, a, simm, false, false);
                if (lo) E(set(F(d)) + " = dbl((u64(" + *hi + ") << 32) | " + *lo + ");");
                else if (!hp.empty())
                    E(set(F(d)) + " = " + memCall("rdf64n") + hp + ", " + R(a) + fmt(", %d", simm) + movedText(a) +
                      ");");
                else E(set(F(d)) + " = " + memCall("rdf64") + ea + ");");
                return;
            }
            case op::kLfdu:
                E("{ const u32 e = " + uea + "; " + set(F(d)) + " = " + memCall("rdf64") + "e); " + wb);
                return;
            case op::kStfs:
                // As stw: a pipe run, a store near a tested base, or the checked store.
                E(store(4, a, simm, singleWord(d)));
                return;
            case op::kStfsu:
                E("{ const u32 e = " + uea + "; " + memCall("wr32") + "e, " + singleWord(d) + "); " + wb);
                return;
            case op::kStfd: {
                if (privateSlot(a, simm)) {
                    E(Code(fmt("sv%d = ", simm)) + F(d) + ";");
                    return;
                }
                const Code hp = a == 0 ? Code() : nearBase(8, a, simm, false, true);
                if (!hp.empty())
                    E(memCall("wrf64n") + hp + ", " + R(a) + fmt(", %d, ", simm) + F(d) + movedText(a) + ");");
                else E(memCall("wrf64") + ea + ", " + F(d) + ");");
                return;
            }
            default:
                E("{ const u32 e = " + uea + "; " + memCall("wrf64") + "e, " + F(d) + "); " + wb);
                return;  // 55
        }
    }

    if (op == op::kPsqL || op == op::kPsqLu || op == op::kPsqSt || op == op::kPsqStu) {
        const bool update = op == op::kPsqLu || op == op::kPsqStu;
        const s32 off = sext(w & 0xFFF, 12);
        E(psq(op < op::kPsqSt, d, disp(a, off, !update), bits(w, 16, 16), bits(w, 17, 19), update ? R(a) : Code()));
        return;
    }

    switch (op) {
        case op::kOp31:
            op31(w, d, a, b);
            return;
        case op::kOp59:
        case op::kOp63:
            fp(w, op, d, a, b);
            return;
        case op::kPs:
            ps(w, d, a, b);
            return;
        case op::kTwi:
            E("// twi");
            return;
        case op::kSc:
            E("// sc");
            return;
        default:
            throw Unsupported{fmt("op%u", op)};
    }
}

}  // namespace qvrc
