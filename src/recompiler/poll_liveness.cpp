#include "src/recompiler/poll_liveness.h"

#include <algorithm>
#include <map>

namespace qvrc {

namespace {

// The CR bits of the fields in set: all four of each.
u32 crBitsOf(const LocalSet& set) {
    u32 bits = 0;
    for (int f = 0; f < 8; f++)
        if (set[size_t(kFirstCrf + f)]) bits |= 0xFu << (4 * f);
    return bits;
}

bool isSite(const Part& p) { return p.kind == Part::kCall || p.kind == Part::kTail || p.kind == Part::kRet; }
bool isPoll(const Part& p) { return p.kind == Part::kPoll || (p.kind == Part::kGoto && p.polled); }

}  // namespace

BodyFlow flowOf(const Body& body) {
    BodyFlow bf;
    const size_t n = body.stmts.size();
    std::map<Label, size_t> labels;
    for (size_t i = 0; i < n; i++)
        if (body.stmts[i].kind == Stmt::kLabel) labels[body.stmts[i].label] = i;
    bf.patched = body.patched;
    bf.gen.resize(n);
    bf.kill.resize(n);
    bf.crGen.assign(n, 0);
    bf.crKill.assign(n, 0);
    bf.succ.resize(n);
    bf.toExit.assign(n, false);
    bf.falls.assign(n, false);
    bf.sync.assign(n, false);
    bf.sitesOf.resize(n);
    for (size_t i = 0; i < n; i++) {
        const Stmt& s = body.stmts[i];
        bf.falls[i] = s.falls;
        if (s.falls) {
            if (i + 1 < n) bf.succ[i].push_back(i + 1);
            else bf.toExit[i] = true;
        }
        // The entry's copy of r1 for the landing: the caller's r1, read before any write.
        if (s.kind == Stmt::kEntrySp) {
            bf.gen[i][1] = true;
            continue;
        }
        const Effect e = s.effect();
        // The landing of a non-local return reads only the context's r1 and
        // LR and then reloads every register.
        const bool landing = s.kind == Stmt::kLanding;
        if (landing) bf.landing = long(i);
        const bool sync = e.sync && !landing;
        bf.sync[i] = sync;
        if (landing) {
            bf.kill[i].set();
        } else if (sync) {
            bf.gen[i].set();
        } else if (e.control) {
            bf.gen[i] = e.locals.used;  // a write under a condition kills nothing
        } else {
            bf.gen[i] = e.locals.read;
            bf.kill[i] = e.locals.stored;
        }
        bf.crGen[i] = landing || sync ? crBitsOf(bf.gen[i]) : e.crRead;
        bf.crKill[i] = crBitsOf(bf.kill[i]);
        for (size_t k = 0; k < s.parts.size(); k++) {
            const Part& p = s.parts[k];
            if (p.kind == Part::kGoto) {
                auto it = labels.find(p.label);
                if (it == labels.end()) bf.toExit[i] = true;
                else bf.succ[i].push_back(it->second);
                if (p.polled) bf.polls.push_back({i, k, it == labels.end() ? -1 : long(it->second)});
            } else if (p.kind == Part::kPoll) {
                bf.polls.push_back({i, k, i + 1 < n ? long(i + 1) : -1});  // on the way to the next statement
            } else if (isSite(p)) {
                const ExitSite::Kind kind = p.kind == Part::kCall   ? ExitSite::kCall
                                            : p.kind == Part::kTail ? ExitSite::kTail
                                                                    : ExitSite::kRet;
                bf.sitesOf[i].push_back(bf.sites.size());
                bf.sites.push_back({kind, i, k, p.checked});
            }
        }
    }
    return bf;
}

namespace {

// Backward liveness to a fixpoint over the body's statements: registers
// (LocalSet) or CR bits (u32) alike. all is what a way out of the code
// followed reads.
template <class Set>
std::vector<Set> solveLiveness(const BodyFlow& flow, const std::vector<Set>& gen, const std::vector<Set>& kill, Set all,
                               std::vector<Set>* out) {
    const size_t n = gen.size();
    std::vector<Set> in(n, Set());
    if (out) out->assign(n, Set());
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t k = n; k-- > 0;) {
            Set o = flow.toExit[k] ? all : Set();
            for (size_t s : flow.succ[k]) o |= in[s];
            if (out) (*out)[k] = o;
            const Set now = gen[k] | (o & ~kill[k]);
            if (now != in[k]) {
                in[k] = now;
                changed = true;
            }
        }
    }
    return in;
}

}  // namespace

std::vector<LocalSet> liveIn(const BodyFlow& flow, const std::vector<LocalSet>& siteGen, std::vector<LocalSet>* out) {
    std::vector<LocalSet> gen = flow.gen;
    for (size_t i = 0; i < gen.size(); i++)
        for (size_t s : flow.sitesOf[i]) gen[i] |= siteGen[s];
    LocalSet all;
    all.set();
    return solveLiveness(flow, gen, flow.kill, all, out);
}

std::vector<u32> crBitsLiveIn(const BodyFlow& flow, const std::vector<LocalSet>& siteGen, std::vector<u32>* out) {
    std::vector<u32> gen = flow.crGen;
    for (size_t i = 0; i < gen.size(); i++)
        for (size_t s : flow.sitesOf[i]) gen[i] |= crBitsOf(siteGen[s]);
    return solveLiveness(flow, gen, flow.crKill, ~0u, out);
}

void narrowCompares(Body& body, const BodyFlow& flow, const std::vector<LocalSet>& siteGen) {
    const bool any = std::any_of(body.stmts.begin(), body.stmts.end(), [](const Stmt& s) { return s.compare >= 0; });
    if (!any || flow.patched) return;
    std::vector<u32> out;
    crBitsLiveIn(flow, siteGen, &out);
    for (size_t i = 0; i < body.stmts.size(); i++) {
        Stmt& s = body.stmts[i];
        if (s.compare < 0) continue;
        const u32 mask = (out[i] >> (4 * s.compare)) & 0xFu;
        if (mask != 0 && mask != 0xFu) s.keepBits = u8(mask);
    }
}

// The landing's edges are left out: a way around through it takes a call
// that returned non-locally, and no loop with a call is of interest here.
// (Tarjan's, without recursion.)
std::vector<size_t> components(const BodyFlow& flow) {
    const size_t n = flow.succ.size(), none = ~size_t(0);
    std::vector<size_t> comp(n, none), index(n, none), low(n, 0), stack;
    std::vector<bool> onStack(n, false);
    std::vector<std::pair<size_t, size_t>> walk;  // statement, next successor
    size_t next = 0, count = 0;
    for (size_t root = 0; root < n; root++) {
        if (index[root] != none) continue;
        index[root] = low[root] = next++;
        stack.push_back(root);
        onStack[root] = true;
        walk.push_back({root, 0});
        while (!walk.empty()) {
            const size_t v = walk.back().first;
            if (long(v) != flow.landing && walk.back().second < flow.succ[v].size()) {
                const size_t w = flow.succ[v][walk.back().second++];
                if (index[w] == none) {
                    index[w] = low[w] = next++;
                    stack.push_back(w);
                    onStack[w] = true;
                    walk.push_back({w, 0});
                } else if (onStack[w]) {
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            if (low[v] == index[v]) {
                for (size_t w = none; w != v;) {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = false;
                    comp[w] = count;
                }
                count++;
            }
            walk.pop_back();
            if (!walk.empty()) low[walk.back().first] = std::min(low[walk.back().first], low[v]);
        }
    }
    return comp;
}

namespace {

// The write-back of set: the registers of set the function changes, CR fields
// with the bits outside their live mask cleared; fields with no live bit are
// left out of set.
Transfer writeBack(LocalSet& set, const LocalSet& written, u32 crBits) {
    Transfer t;
    t.crKeep = crBits;
    for (int r = 0; r < kLocalCount; r++) {
        if (!set[size_t(r)] || !written[size_t(r)]) continue;
        const u32 mask = localKind(r) == kCrfLocal ? (crBits >> (4 * (r - kFirstCrf))) & 0xFu : 0xFu;
        if (mask == 0) set[size_t(r)] = false;  // no bit is read before it is set again
        else t.back[size_t(r)] = true;
    }
    return t;
}

}  // namespace

void decidePolls(Body& body, const BodyFlow& flow, const std::vector<LocalSet>& in,
                 const std::vector<LocalSet>& siteGen, const LocalSet& used, const LocalSet& written) {
    if (flow.polls.empty()) return;
    const std::vector<u32> crIn = crBitsLiveIn(flow, siteGen);
    const size_t n = body.stmts.size();
    // A loop (a strongly connected part of the code) polls, but some registers
    // live through it are neither read nor written in it. Those stay in the
    // context while the loop runs: written back on the way in, reloaded on
    // the way out, and left out of its polls. So the polls' slow paths do not
    // keep them in host registers around the loop, where they crowd out the
    // loop's own values. Only a loop with no call, return, fatal path or way
    // out this pass does not follow, whose ways in and out can all be edited.
    const std::vector<size_t> comp = components(flow);
    std::map<size_t, LocalSet> homed;  // component -> registers kept in the context
    for (const BodyFlow::PollSite& p : flow.polls) {
        if (p.target < 0 || comp[p.line] != comp[size_t(p.target)] || homed.count(comp[p.line])) continue;
        const size_t k = comp[p.line];
        LocalSet live = in[size_t(p.target)] & used;
        (void)writeBack(live, written, crIn[size_t(p.target)]);
        LocalSet touched;
        bool ok = true;
        for (size_t i = 0; i < n && ok; i++) {
            if (comp[i] != k) continue;
            ok = flow.sitesOf[i].empty() && !flow.sync[i] && !flow.toExit[i] && long(i) != flow.landing;
            touched |= flow.gen[i] | flow.kill[i];
            for (size_t j : flow.succ[i])
                if (comp[j] != k && j == i + 1 && flow.falls[i] && !body.stmts[i].canAppend()) ok = false;
        }
        for (size_t i = 0; i < n && ok; i++)
            if (comp[i] != k && flow.falls[i] && i + 1 < n && comp[i + 1] == k && !body.stmts[i].canAppend())
                ok = false;
        homed[k] = ok ? live & ~touched : LocalSet();
    }
    for (const BodyFlow::PollSite& p : flow.polls) {
        if (p.target < 0) continue;
        auto h = homed.find(comp[p.line]);
        LocalSet live = in[size_t(p.target)] & used;
        if (h != homed.end() && comp[p.line] == comp[size_t(p.target)]) live &= ~h->second;
        Part& poll = body.stmts[p.line].parts[p.part];
        Transfer& t = body.decide(poll.transfer);
        t = writeBack(live, written, crIn[size_t(p.target)]);
        t.load = live;
        poll.decided = true;
    }
    for (auto it = homed.begin(); it != homed.end();) it = it->second.any() ? std::next(it) : homed.erase(it);
    if (homed.empty()) return;

    // What the edge from a to b carries: reloads leaving a loop, write-backs
    // entering one.
    auto edge = [&](size_t a, size_t b) {
        Transfer t;
        if (auto h = homed.find(comp[a]); h != homed.end() && comp[b] != comp[a]) t.load = h->second;
        if (auto h = homed.find(comp[b]); h != homed.end() && comp[b] != comp[a]) {
            LocalSet set = h->second;
            const Transfer back = writeBack(set, written, crIn[b]);
            t.back = back.back;
            t.crKeep = back.crKeep;
        }
        return t;
    };
    if (homed.count(comp[0])) {  // the function's entry is in a loop
        LocalSet set = homed[comp[0]];
        const Transfer t = writeBack(set, written, crIn[0]);
        if (t.any()) body.decide(body.stmts[0].enter) = t;
    }
    for (size_t a = 0; a < n; a++) {
        for (size_t b : flow.succ[a]) {
            if (comp[a] == comp[b] || (!homed.count(comp[a]) && !homed.count(comp[b]))) continue;
            const Transfer t = edge(a, b);
            if (!t.any()) continue;
            const Stmt& to = body.stmts[b];
            if (to.kind == Stmt::kLabel)
                for (Part& p : body.stmts[a].parts)
                    if (p.kind == Part::kGoto && p.label == to.label) body.decide(p.edge) = t;
            if (b == a + 1 && flow.falls[a]) body.decide(body.stmts[a].after) = t;
        }
    }
}

void placePolls(Body& body) {
    // Polls on fewer than two lines stay where the emitter put them.
    size_t pollLinesNow = 0;
    for (const Stmt& s : body.stmts) pollLinesNow += std::any_of(s.parts.begin(), s.parts.end(), isPoll);
    if (pollLinesNow < 2) return;
    const BodyFlow flow = flowOf(body);
    const size_t n = body.stmts.size();
    if (flow.patched || n == 0) return;
    // Depth-first from the entry; an edge to a statement still on the stack
    // closes a cycle. The landing's edges are not walked: a way around through
    // it takes a guest call that returned non-locally, and was never polled.
    enum State : u8 { kNew, kOpen, kDone };
    std::vector<u8> state(n, kNew);
    std::vector<std::vector<size_t>> closing(n);
    std::vector<std::pair<size_t, size_t>> stack{{0, 0}};
    state[0] = kOpen;
    while (!stack.empty()) {
        auto& [line, next] = stack.back();
        if (next == flow.succ[line].size() || long(line) == flow.landing) {
            state[line] = kDone;
            stack.pop_back();
            continue;
        }
        const size_t to = flow.succ[line][next++];
        if (state[to] == kOpen) {
            closing[line].push_back(to);
        } else if (state[to] == kNew) {
            state[to] = kOpen;
            stack.push_back({to, 0});
        }
    }
    auto closes = [&](size_t line, size_t to) {
        return std::find(closing[line].begin(), closing[line].end(), to) != closing[line].end();
    };
    std::vector<bool> gone(n, false);            // poll statements whose poll goes
    std::vector<std::vector<size_t>> polled(n);  // per statement: the targets its kept polls cover
    for (const BodyFlow::PollSite& p : flow.polls) {
        if (p.target < 0 || state[p.line] == kNew || closes(p.line, size_t(p.target))) {
            if (p.target >= 0) polled[p.line].push_back(size_t(p.target));
            continue;
        }
        Part& part = body.stmts[p.line].parts[p.part];
        if (part.kind == Part::kPoll) gone[p.line] = true;
        else part.polled = false;
    }
    std::vector<size_t> pollLines;  // statements before which a poll statement of its own goes
    for (size_t line = 0; line < n; line++) {
        for (size_t to : closing[line]) {
            if (std::find(polled[line].begin(), polled[line].end(), to) != polled[line].end()) continue;
            const Stmt& target = body.stmts[to];
            if (target.kind == Stmt::kLabel)
                for (Part& p : body.stmts[line].parts)
                    if (p.kind == Part::kGoto && p.label == target.label) p.polled = true;
            if (to == line + 1 && flow.falls[line]) pollLines.push_back(to);
        }
    }
    std::sort(pollLines.begin(), pollLines.end());
    pollLines.erase(std::unique(pollLines.begin(), pollLines.end()), pollLines.end());
    std::vector<Stmt> out;
    out.reserve(n + pollLines.size());
    size_t next = 0;
    for (size_t i = 0; i < n; i++) {
        if (next < pollLines.size() && pollLines[next] == i) {
            Part poll;
            poll.kind = Part::kPoll;
            out.emplace_back().parts.push_back(std::move(poll));
            next++;
        }
        if (!gone[i]) out.push_back(std::move(body.stmts[i]));
    }
    body.stmts = std::move(out);
}

void narrowPolls(Body& body, const LocalSet& used, const LocalSet& written) {
    const BodyFlow flow = flowOf(body);
    if (flow.patched) return;
    LocalSet all;
    all.set();
    const std::vector<LocalSet> siteGen(flow.sites.size(), all);
    decidePolls(body, flow, liveIn(flow, siteGen), siteGen, used, written);
    narrowCompares(body, flow, siteGen);
}

}  // namespace qvrc
