#include "src/recompiler/cold_loops.h"

#include <algorithm>
#include <map>
#include <set>

#include "src/recompiler/poll_liveness.h"

namespace qvrc {

namespace {

// Loops longer than this stay single: the copy doubles their code.
constexpr size_t kMaxCopied = 600;

bool isPollPart(const Part& p) { return p.decided && (p.kind == Part::kPoll || (p.kind == Part::kGoto && p.polled)); }

// Whether a decided poll reloads a register (either slot) that has a float copy.
bool reloadsShadow(const Part& p, const Body& body) {
    const LocalSet& load = body.transfer(p.transfer).load;
    for (u32 n = 0; n < 32; n++)
        if (((body.shadows >> n) & 1u) && (load[size_t(kFirstFpr) + n] || load[size_t(kFirstPs1) + n])) return true;
    return false;
}

struct Range {
    size_t head, tail;  // the label the poll goes to, the statement that polls
};

}  // namespace

void addColdCopies(Body& body) {
    if (body.patched || !body.shadows) return;
    const BodyFlow flow = flowOf(body);
    const size_t n = body.stmts.size();
    if (n == 0) return;
    const std::vector<size_t> comp = components(flow);
    std::map<Label, size_t> labels;
    for (size_t i = 0; i < n; i++)
        if (body.stmts[i].kind == Stmt::kLabel) labels[body.stmts[i].label] = i;

    // The loops: a backward polled jump to a label, the loop's statements all
    // between, nothing between that leaves the code this pass follows.
    std::vector<Range> loops;
    for (const BodyFlow::PollSite& p : flow.polls) {
        const Part& part = body.stmts[p.line].parts[p.part];
        if (part.kind != Part::kGoto || !reloadsShadow(part, body) || p.target < 0) continue;
        const size_t head = size_t(p.target), tail = p.line;
        if (head >= tail || comp[head] != comp[tail] || tail - head + 1 > kMaxCopied || tail + 1 >= n) continue;
        bool ok = true;
        for (size_t i = 0; i < n && ok; i++) {
            const bool inside = i >= head && i <= tail;
            if (comp[i] == comp[tail] && !inside) ok = false;
            if (inside && (!flow.sitesOf[i].empty() || flow.sync[i] || flow.toExit[i] || long(i) == flow.landing))
                ok = false;
            if (inside && body.stmts[i].kind == Stmt::kLabel && body.stmts[i].label >= kColdLabel) ok = false;
        }
        // Where the loop falls out, the copy jumps: a label there, or an
        // instruction's line that can take one.
        const Stmt& after = body.stmts[tail + 1];
        if (flow.falls[tail] && after.kind != Stmt::kLabel && after.pc == 0) ok = false;
        if (ok) loops.push_back({head, tail});
    }
    // Innermost first; a loop overlapping one taken stays single.
    std::sort(loops.begin(), loops.end(),
              [](const Range& a, const Range& b) { return a.tail - a.head < b.tail - b.head; });
    std::vector<Range> taken;
    for (const Range& r : loops) {
        const bool overlaps = std::any_of(taken.begin(), taken.end(),
                                          [&](const Range& t) { return r.head <= t.tail && t.head <= r.tail; });
        if (!overlaps) taken.push_back(r);
    }
    if (taken.empty()) return;
    std::sort(taken.begin(), taken.end(), [](const Range& a, const Range& b) { return a.head < b.head; });

    std::vector<Stmt> copies;
    std::map<size_t, Label> exits;  // statements that get an exit label in front
    for (const Range& r : taken) {
        std::set<Label> inside;
        for (size_t i = r.head; i <= r.tail; i++)
            if (body.stmts[i].kind == Stmt::kLabel) inside.insert(body.stmts[i].label);
        auto cold = [&](Label l) { return inside.count(l) ? kColdLabel + l : l; };
        // The loop's polls go to the copy where a copy's register changed.
        for (size_t i = r.head; i <= r.tail; i++) {
            std::vector<Part>& parts = body.stmts[i].parts;
            for (size_t k = 0; k < parts.size(); k++) {
                Part& p = parts[k];
                if (!isPollPart(p) || !reloadsShadow(p, body)) continue;
                if (p.kind == Part::kGoto && inside.count(p.label)) p.cold = kColdLabel + p.label;
                if (p.kind == Part::kPoll && i + 1 <= r.tail && body.stmts[i + 1].kind == Stmt::kLabel)
                    p.cold = kColdLabel + body.stmts[i + 1].label;
            }
        }
        for (size_t i = r.head; i <= r.tail; i++) {
            Stmt c = body.stmts[i];
            c.enter = kNone;
            if (c.kind == Stmt::kLabel) c.label = cold(c.label);
            for (Part& p : c.parts) {
                p.cold = 0;
                if (p.kind == Part::kGoto) p.label = cold(p.label);
            }
            copies.push_back(std::move(c));
        }
        if (!flow.falls[r.tail]) continue;
        const Stmt& after = body.stmts[r.tail + 1];
        Label out;
        if (after.kind == Stmt::kLabel) {
            out = after.label;
        } else {
            out = kExitLabel + after.pc;
            exits[r.tail + 1] = out;
        }
        Stmt& leave = copies.emplace_back();
        leave.parts.push_back(gotoPart(out, false));
        leave.falls = false;
        leave.record();
    }
    std::vector<Stmt> out;
    out.reserve(n + exits.size() + copies.size());
    for (size_t i = 0; i < n; i++) {
        if (auto e = exits.find(i); e != exits.end()) {
            Stmt& l = out.emplace_back();
            l.kind = Stmt::kLabel;
            l.label = e->second;
        }
        out.push_back(std::move(body.stmts[i]));
    }
    for (Stmt& c : copies) out.push_back(std::move(c));
    body.stmts = std::move(out);
}

}  // namespace qvrc
