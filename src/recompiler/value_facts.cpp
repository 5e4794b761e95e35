#include "src/recompiler/value_facts.h"

#include "src/recomp/ctx.h"
#include "src/recompiler/func_emitter.h"
#include "src/recompiler/word_use.h"

namespace qvrc {

namespace {

constexpr Range kAny{};
// The local of a frame word stored through the emitter's fi<n> word: no
// register's write loses it, only the next stfiwx of FPR n.
constexpr int kFrameTemp = 1000;

}  // namespace

Range rangeSum(Range a, Range b) {
    if (a.any() || b.any() || u64(a.hi) + b.hi > 0xFFFFFFFFu) return kAny;
    return {a.lo + b.lo, a.hi + b.hi};
}

Range rangePlus(Range a, s32 d) {
    const s64 lo = s64(a.lo) + d, hi = s64(a.hi) + d;
    if (a.any() || lo < 0 || hi > s64(0xFFFFFFFFu)) return kAny;
    return {u32(lo), u32(hi)};
}

bool plainSpan(s64 lo, s64 hi, u32 size) {
    return lo <= hi && lo >= s64(recomp::kCachedBase) && hi + size <= s64(recomp::kCachedBase) + recomp::kHostMemSize;
}

void ValueFacts::setConstant(u32 r, u32 v) { proven_[r] = constant_[r] = exactly(v); }

void ValueFacts::join() {
    for (u32 r = 0; r < 32; r++) proven_[r] = constant_[r];
    for (bool& h : host_) h = false;
    forgetFrame();
}

void ValueFacts::forgetFrame() {
    frame_.clear();
    for (bool& r : rel_) r = false;
}

void ValueFacts::forgetFrame(s32 off, u32 size) {
    for (auto it = frame_.begin(); it != frame_.end();)
        it = it->first < off + s32(size) && off < it->first + 4 ? frame_.erase(it) : std::next(it);
}

bool ValueFacts::frameOffset(u32 a, s32 d, s32& off) const {
    if (a == 1) off = d;
    else if (a != 0 && rel_[a]) off = relOff_[a] + d;
    else return false;
    return true;
}

const Code* ValueFacts::frameWord(s32 off) const {
    auto it = frame_.find(off);
    return it == frame_.end() ? nullptr : &it->second.value;
}

// A store of w: into the frame at a known offset, what it stores is known
// where it is a register's word; through any other base, the frame may have
// changed anywhere.
void ValueFacts::storedFrame(u32 w) {
    const u32 op = bits(w, 0, 5), s = bits(w, 6, 10), a = bits(w, 11, 15), b = bits(w, 16, 20);
    const s32 d = sext(w & 0xFFFF, 16);
    const Access m = useOf(w).mem;
    if (m.kind != Access::kStore) return;
    if (m.indexed && m.quantized) {
        forgetFrame();
        return;
    }
    if (m.indexed) {
        const u32 xo = bits(w, 21, 30);
        s32 off = 0;
        // stwx and stfiwx at (rA|0) + rB with rB the frame's: a word known,
        // stfiwx's through the word fi<s> it was stored from (which the
        // next stfiwx of the register overwrites).
        if (a == 0 && frameOffset(b, 0, off) && (xo == 151 || xo == 983)) {
            forgetFrame(off, 4);
            if (xo == 983)
                for (auto it = frame_.begin(); it != frame_.end();)
                    it = it->second.local == kFrameTemp + int(s) ? frame_.erase(it) : std::next(it);
            frame_[off] =
                xo == 151 ? FrameWord{FuncEmitter::R(s), int(s)} : FrameWord{Code(fmt("fi%u", s)), kFrameTemp + int(s)};
            return;
        }
        if (a == 0 && frameOffset(b, 0, off)) forgetFrame(off, 32);
        else forgetFrame();
        return;
    }
    // The update forms move their base; a multiple or quantized store: all near it.
    const u32 size = m.update || m.multiple || m.quantized ? 128u : m.size;
    s32 off = 0;
    if (!frameOffset(a, d, off)) {
        forgetFrame();
        return;
    }
    if (size == 128) {
        forgetFrame(off - 64, size);
        return;
    }
    forgetFrame(off, size);
    // A register holding a known constant gives the constant, which no
    // later write of the register loses (lis r9,0x4330 stored, then r9 reused).
    if (op == op::kStw)
        frame_[off] = proven_[s].lo == proven_[s].hi ? FrameWord{FuncEmitter::h8(proven_[s].lo), -1}
                                                     : FrameWord{FuncEmitter::R(s), int(s)};
    if (op == op::kStfd) {
        const Code bits = "bits64(" + FuncEmitter::F(s) + ")";
        frame_[off] = {"u32(" + bits + " >> 32)", kFirstFpr + int(s)};
        frame_[off + 4] = {"u32(" + bits + ")", kFirstFpr + int(s)};
    }
}

void ValueFacts::step(u32 w, bool patched, const std::vector<Stmt>& stmts, size_t from, size_t sideExit) {
    // What w proves, from the values before it.
    int dst = -1;
    Range got = kAny;
    if (!patched) {
        const u32 op = bits(w, 0, 5), d = bits(w, 6, 10), a = bits(w, 11, 15), b = bits(w, 16, 20);
        const s32 simm = sext(w & 0xFFFF, 16);
        const u32 uimm = w & 0xFFFF;
        switch (op) {
            case op::kAddi:
            case op::kAddis: {
                const s32 add = op == op::kAddi ? simm : s32(uimm << 16);
                dst = int(d);
                got = a == 0 ? exactly(u32(add)) : rangePlus(proven_[a], add);
                break;
            }
            case op::kOri:
            case op::kOris: {
                const u32 v = op == op::kOri ? uimm : uimm << 16;
                dst = int(a);
                const Range s = proven_[d];
                if (s.lo == s.hi) got = exactly(s.lo | v);
                break;
            }
            case op::kRlwinm:
                dst = int(a);
                got = {0, mask(bits(w, 21, 25), bits(w, 26, 30))};
                break;
            case op::kAndiRc:
            case op::kAndisRc:
                dst = int(a);
                got = {0, op == op::kAndiRc ? uimm : uimm << 16};
                break;
            case op::kLbz:
                dst = int(d);
                got = {0, 0xFFu};
                break;
            case op::kLhz:
                dst = int(d);
                got = {0, 0xFFFFu};
                break;
            case op::kOp31: {
                const u32 xo = bits(w, 21, 30);
                if (xo == 87) {  // lbzx
                    dst = int(d);
                    got = {0, 0xFFu};
                } else if (xo == 279) {  // lhzx
                    dst = int(d);
                    got = {0, 0xFFFFu};
                } else if (xo == 266 && !bits(w, 21, 21)) {  // add
                    dst = int(d);
                    got = rangeSum(proven_[a], proven_[b]);
                }
                break;
            }
            default:
                break;
        }
    }

    // addi r,r,k keeps r's host pointer, k further on (a pointer stepped
    // through an unrolled loop); the pointer serves while the sum stays near.
    const bool steps = !patched && bits(w, 0, 5) == op::kAddi && bits(w, 6, 10) == bits(w, 11, 15) &&
                       bits(w, 11, 15) != 0 && host_[bits(w, 11, 15)];
    const s64 stepped = steps ? s64(moved_[bits(w, 11, 15)]) + sext(w & 0xFFFF, 16) : 0;
    bool joined = false;
    for (size_t i = from; i < stmts.size(); i++) {
        if (i == sideExit) continue;
        // A call or the poll: every register may come back changed.
        for (const Part& p : stmts[i].parts)
            if (p.kind == Part::kCall || p.kind == Part::kPoll || p.kind == Part::kReloadAll ||
                (p.kind == Part::kGoto && p.polled)) {
                join();
                joined = true;
            }
        const LocalSet written = stmts[i].effect().locals.written;
        for (u32 r = 0; r < 32; r++) {
            if (!written[r]) continue;
            proven_[r] = kAny;
            host_[r] = false;
            rel_[r] = false;
        }
        if (written[1]) forgetFrame();
        for (auto it = frame_.begin(); it != frame_.end();)
            it = it->second.local >= 0 && it->second.local < kLocalCount && written[size_t(it->second.local)]
                     ? frame_.erase(it)
                     : std::next(it);
    }
    if (patched) forgetFrame();
    else storedFrame(w);
    // addi rX,r1,k and mr rX,r1: rX holds r1 + k.
    if (!patched && !joined) {
        const u32 op = bits(w, 0, 5), d = bits(w, 6, 10), a = bits(w, 11, 15), b = bits(w, 16, 20);
        if (op == op::kAddi && a == 1 && d != 1) {
            rel_[d] = true;
            relOff_[d] = sext(w & 0xFFFF, 16);
        } else if (op == op::kOp31 && bits(w, 21, 30) == 444 && d == 1 && b == 1 && a != 1) {
            rel_[a] = true;
            relOff_[a] = 0;
        }
    }
    if (dst >= 0) proven_[dst] = got;
    if (steps && !joined && stepped >= -s64(recomp::kNear) && stepped <= s64(recomp::kNear)) {
        host_[dst] = true;
        moved_[dst] = s32(stepped);
    }
}

}  // namespace qvrc
