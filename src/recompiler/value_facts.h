// What the function translator knows of the GPRs' values at the instruction
// it translates, so that a guest access whose address is plain RAM needs no
// range test.
//
// Two kinds of knowledge, kept apart:
// - a proven range: set by an instruction whose result is bounded (li, lis,
//   rlwinm, andi., lbz, lhz, and sums of proven ranges), lost at the next
//   write of the register, at every label (other paths arrive there) and at
//   every line that reloads registers (calls, the interrupt poll);
// - the host pointer of a base register, set at one access and used by the
//   loads and stores near it that follow, lost as a proven range is.
// - the words of the stack frame this run stored from registers whose values
//   it still holds (r1 + offset, through r1 or a register that holds r1 plus
//   a constant): a load of them takes the registers' values, not the bytes
//   just stored, which a host load would read back in a stall (a load that
//   spans two stores: the two words of an integer's conversion to double).
//   Lost with the source register, at a write of r1, at a store through any
//   other base (it may point into the frame), and where proven ranges are.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "src/recompiler/dol.h"
#include "src/recompiler/stmt.h"

namespace qvrc {

// Every value the register may hold lies in [lo, hi]; [0, 0xFFFFFFFF] is no
// knowledge.
struct Range {
    u32 lo = 0, hi = 0xFFFFFFFFu;
    bool any() const { return lo == 0 && hi == 0xFFFFFFFFu; }
};
constexpr Range exactly(u32 v) { return {v, v}; }
// a + b, and a + d, for every value in the ranges: no knowledge when a sum may
// wrap.
Range rangeSum(Range a, Range b);
Range rangePlus(Range a, s32 d);

class ValueFacts {
public:
    // A label: other paths arrive, proven ranges no longer hold (but the
    // constants').
    void join();
    // r holds v in every function: proven everywhere but where it is written.
    void setConstant(u32 r, u32 v);
    // After the instruction w (unless patched, when only its statements
    // count): what its statements (stmts from `from` on) write is lost, then
    // what w itself proves is set. The statement sideExit (if any) is a
    // conditional jump away: what it writes reaches only the taken path, not
    // the code that follows.
    void step(u32 w, bool patched, const std::vector<Stmt>& stmts, size_t from, size_t sideExit = std::string::npos);

    Range proven(u32 r) const { return proven_[r]; }
    // Whether the function's host pointer for r (h3 for r3, see
    // FuncEmitter::load) was set from r's present value, in this run.
    bool host(u32 r) const { return host_[r]; }
    void setHost(u32 r) {
        host_[r] = true;
        moved_[r] = 0;
    }
    // What addi r,r,k have added to r since its host pointer was set.
    s32 moved(u32 r) const { return moved_[r]; }

    // The offset from r1 of what rA + d addresses, where rA is r1 or holds
    // r1 plus a known constant (rA = 0: none).
    bool frameOffset(u32 a, s32 d, s32& off) const;
    // The word this run stored at r1 + off, as code reading the registers it
    // came from; null if none.
    const Code* frameWord(s32 off) const;

private:
    struct FrameWord {
        Code value;
        int local;  // the register whose write loses it, -1 for a constant
    };
    void forgetFrame();
    void forgetFrame(s32 off, u32 size);
    void storedFrame(u32 w);

    Range proven_[32];
    Range constant_[32];
    bool host_[32] = {};
    s32 moved_[32] = {};
    std::map<s32, FrameWord> frame_;
    bool rel_[32] = {};  // holds r1 + relOff_
    s32 relOff_[32] = {};
};

// Whether every access of size bytes at an address in [lo, hi] lies in the
// cached mirror's plain window.
bool plainSpan(s64 lo, s64 hi, u32 size);

}  // namespace qvrc
