// Register liveness over the statement records of one emitted function, and
// the points where the context must hold registers: calls, tail calls,
// returns and the interrupt polls of its loops.
//
// The branch emitters poll on every branch that goes backward, which every
// cycle has. placePolls then keeps one poll per cycle: on the edges that close
// a cycle in a depth-first walk from the entry (every cycle has one of those
// too). A loop whose paths branch back in several places (a switch in a loop
// body) then polls once an iteration, and the registers the dropped polls
// would write back need not be complete fields in the loop.
//
// The poll writes back and reloads only the registers live at its target. A
// register written on every path from the target before it is read (the CR
// field a loop's compare sets again, a scratch GPR) cannot be observed by the
// interrupt, so keeping it out of the slow path lets the optimiser drop the
// work that computes it in the loop.
#pragma once

#include <vector>

#include "src/recompiler/dol.h"
#include "src/recompiler/register_locals.h"
#include "src/recompiler/stmt.h"

namespace qvrc {

// A point where control leaves the function's code with the context as the
// truth: a call, a tail call or a return part of a statement.
struct ExitSite {
    enum Kind { kCall, kTail, kRet } kind;
    size_t line = 0;       // the statement
    size_t part = 0;       // its part
    bool checked = false;  // a call followed by the LR check (reads lr)
};

// The body's statements as a flow graph, each statement one node.
struct BodyFlow {
    struct PollSite {
        size_t line, part;
        long target;  // statement of its goto's label (the next one for a poll on its own), -1 if unknown
    };
    std::vector<LocalSet> gen, kill;
    // The same for CR bits, field n's at bit 4n in its local's order (kLt,
    // kGt, kEq, kSo): a branch on one bit reads only that bit.
    std::vector<u32> crGen, crKill;
    std::vector<std::vector<size_t>> succ;
    std::vector<bool> toExit;                  // control may leave here to code this pass does not follow: all live
    std::vector<bool> falls;                   // may continue with the next statement
    std::vector<bool> sync;                    // reads and writes the whole context (a fatal path, an SPR access)
    std::vector<std::vector<size_t>> sitesOf;  // per statement, indexes into sites
    std::vector<ExitSite> sites;
    std::vector<PollSite> polls;
    bool patched = false;  // has patch switches: the nested blocks are not followed
    long landing = -1;     // the non-local landing's statement, which reloads every register
};
BodyFlow flowOf(const Body& body);

// Live registers at the start of each statement; siteGen[i] is what site i
// reads. With out, also those live at the end of each statement.
std::vector<LocalSet> liveIn(const BodyFlow& flow, const std::vector<LocalSet>& siteGen,
                             std::vector<LocalSet>* out = nullptr);

// The strongly connected component of each statement of the flow graph.
std::vector<size_t> components(const BodyFlow& flow);

// The CR bits live at the start of each statement; siteGen as for liveIn.
// With out, also those live at the end of each statement.
std::vector<u32> crBitsLiveIn(const BodyFlow& flow, const std::vector<LocalSet>& siteGen,
                              std::vector<u32>* out = nullptr);

// A compare whose field is read afterwards only by some of its bits keeps
// only those: "cr5 = cmplw(r3, r4, so) & 0x4u;". The optimiser then builds
// the one bit a branch tests, where a field live around a loop otherwise
// stays whole.
void narrowCompares(Body& body, const BodyFlow& flow, const std::vector<LocalSet>& siteGen);

// The polls decided for the given live sets (in from liveIn with siteGen):
// each writes back the live registers the function changes and reloads the
// live ones. A CR field goes back with its dead bits cleared, so that the
// loop need not build the whole field where it only branches on one bit.
//
// In a loop that polls and has no call, return or fatal path, the registers
// live through it that it neither reads nor writes stay in the context while
// it runs: written back on the edges into it, reloaded on the edges out of it,
// and left out of its polls.
void decidePolls(Body& body, const BodyFlow& flow, const std::vector<LocalSet>& in,
                 const std::vector<LocalSet>& siteGen, const LocalSet& used, const LocalSet& written);

// Moves the polls of a body to the edges that close its cycles in a
// depth-first walk from the first statement: polls on other edges go, and
// such an edge without one gets one (a goto polled, a fall into a label a
// poll statement of its own, whose pc is 0). Leaves a body with patch
// switches, and statements the walk does not reach, as they are.
void placePolls(Body& body);

// Every site reading all and every poll narrowed: the function alone, with
// nothing known of its callers and callees. used: the function's register
// locals; written: those it changes. Leaves body as it is when the function
// has patch switches.
void narrowPolls(Body& body, const LocalSet& used, const LocalSet& written);

}  // namespace qvrc
