#include "src/recompiler/value_facts.h"

#include "src/recomp/ctx.h"
#include "src/recompiler/func_emitter.h"

namespace qvrc {

namespace {

constexpr Range kAny{};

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

void ValueFacts::join() {
    for (Range& r : proven_) r = kAny;
    for (bool& h : host_) h = false;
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
        }
    }
    if (dst >= 0) proven_[dst] = got;
    if (steps && !joined && stepped >= -s64(recomp::kNear) && stepped <= s64(recomp::kNear)) {
        host_[dst] = true;
        moved_[dst] = s32(stepped);
    }
}

}  // namespace qvrc
