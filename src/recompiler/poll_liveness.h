// Register liveness over the lines of one emitted function, and the points
// where the context must hold registers: calls, tail calls, returns and the
// interrupt poll of a back edge.
//
// The poll writes back and reloads only the registers live at its target. A
// register written on every path from the target before it is read (the CR
// field a loop's compare sets again, a scratch GPR) cannot be observed by the
// interrupt, so keeping it out of the slow path lets the optimiser drop the
// work that computes it in the loop.
#pragma once

#include <string>
#include <vector>

#include "recompiler/register_locals.h"

namespace qvrc {

// The poll as the branch emitters write it, with the whole frame's spill()
// and reload(); the passes below rewrite it in place.
inline constexpr const char* kPollText = "if (c.irqDue(mem)) { spill(); service_irq(c); reload(); }";

// A point where control leaves the function's code with the context as the
// truth: "spill(); CALL; reload();", "spill(); CALL; return;" or
// "spill(); return;", CALL a direct "f_XXXXXXXX(c)" or a "c.call(...)".
struct ExitSite {
    enum Kind { kCall, kTail, kRet } kind;
    size_t line = 0;
    size_t pos = 0;  // of the site's text in its line
    size_t len = 0;
    std::string call;      // the call expression; empty for kRet
    bool checked = false;  // a call followed by the LR check (reads lr)
};

// The body's lines as a flow graph, each line one node.
struct BodyFlow {
    struct PollSite {
        size_t line, pos;
        long target;  // line of its goto label, -1 if unknown
    };
    std::vector<LocalSet> gen, kill;
    std::vector<std::vector<size_t>> succ;
    std::vector<bool> toExit;                  // control may leave here to code this pass does not follow: all live
    std::vector<bool> sync;                    // reads and writes the whole context (a fatal path, an SPR access)
    std::vector<std::vector<size_t>> sitesOf;  // per line, indexes into sites
    std::vector<ExitSite> sites;
    std::vector<PollSite> polls;
    bool patched = false;  // has patch switches: the nested blocks are not followed
    long landing = -1;     // the non-local landing's line, which reloads every register
};
BodyFlow parseBody(const std::vector<std::string>& body);

// Live registers at the start of each line; siteGen[i] is what site i reads.
// With out, also those live at the end of each line.
std::vector<LocalSet> liveIn(const BodyFlow& flow, const std::vector<LocalSet>& siteGen,
                             std::vector<LocalSet>* out = nullptr);

// A replacement of body[line][pos, pos + len).
struct LineEdit {
    size_t line, pos, len;
    std::string text;
};
// Applies edits that do not overlap, in any order.
void applyEdits(std::vector<std::string>& body, std::vector<LineEdit> edits);

// The polls of back edges written for the given live sets: each writes back
// the live registers the function changes and reloads the live ones.
std::vector<LineEdit> pollEdits(const BodyFlow& flow, const std::vector<LocalSet>& in, const LocalSet& used,
                                const LocalSet& written);

// Every site reading all and every poll narrowed: the function alone, with
// nothing known of its callers and callees. used: the function's register
// locals; written: those it changes. Leaves body as it is when the function
// has patch switches.
void narrowPolls(std::vector<std::string>& body, const LocalSet& used, const LocalSet& written);

}  // namespace qvrc
