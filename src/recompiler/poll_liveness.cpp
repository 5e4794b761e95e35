#include "src/recompiler/poll_liveness.h"

#include "src/recompiler/inputs.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace qvrc {

namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    const size_t comment = s.find("//");
    if (comment != std::string_view::npos) s = s.substr(0, comment);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The identifiers of s (up to a comment), in order.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    for (size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "//") == 0) break;
        if (!isIdChar(s[i])) {
            i++;
            continue;
        }
        size_t j = i;
        while (j < s.size() && isIdChar(s[j])) j++;
        out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

bool isHex(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'); }

// Length of the call expression at s: "f_XXXXXXXX(c)" or "c.call(...)" with
// balanced parentheses and no statement inside; 0 if none.
size_t callLength(std::string_view s) {
    if (startsWith(s, "f_")) {
        if (s.size() < 13) return 0;
        for (size_t i = 2; i < 10; i++)
            if (!isHex(s[i])) return 0;
        return s.compare(10, 3, "(c)") == 0 ? 13 : 0;
    }
    if (!startsWith(s, "c.call(")) return 0;
    int depth = 0;
    for (size_t i = 6; i < s.size(); i++) {
        if (s[i] == ';' || s[i] == '{' || s[i] == '}') return 0;
        if (s[i] == '(') depth++;
        if (s[i] == ')' && --depth == 0) return i + 1;
    }
    return 0;
}

// The exit sites of one line, in order.
std::vector<ExitSite> sitesIn(const std::string& line, size_t index) {
    std::vector<ExitSite> out;
    static constexpr std::string_view kSpill = "spill(); ";
    const std::string_view l(line);
    for (size_t at = 0; (at = l.find(kSpill, at)) != std::string_view::npos; at += kSpill.size()) {
        const std::string_view after = l.substr(at + kSpill.size());
        ExitSite s;
        s.line = index;
        s.pos = at;
        if (startsWith(after, "return;")) {
            s.kind = ExitSite::kRet;
            s.len = kSpill.size() + 7;
        } else if (const size_t n = callLength(after); n > 0) {
            s.call = std::string(after.substr(0, n));
            const std::string_view tail = after.substr(n);
            if (startsWith(tail, "; reload();")) {
                s.kind = ExitSite::kCall;
                s.len = kSpill.size() + n + 11;
                s.checked = startsWith(tail.substr(11), " if (lr != 0x");
            } else if (startsWith(tail, "; return;")) {
                s.kind = ExitSite::kTail;
                s.len = kSpill.size() + n + 9;
            } else {
                continue;
            }
        } else {
            continue;
        }
        out.push_back(s);
    }
    return out;
}

// The bits of CR field `field` that text reads: one bit where it is only
// tested ("(cr5 & kGt)", "crGet(cr5, kGt)"), all four for any other read. A
// plain store to the field ("cr5 = ") is no read. text ends before any comment.
u32 crReadBits(std::string_view text, int field) {
    static constexpr const char* kBits[] = {"kSo", "kEq", "kGt", "kLt"};  // bit 0 up
    const std::string name = fmt("cr%d", field);
    u32 mask = 0;
    for (size_t at = 0; (at = text.find(name, at)) != std::string_view::npos; at += name.size()) {
        const size_t end = at + name.size();
        if ((at > 0 && (isIdChar(text[at - 1]) || text[at - 1] == '.')) || (end < text.size() && isIdChar(text[end])))
            continue;
        const std::string_view before = text.substr(0, at), after = text.substr(end);
        int bit = -1;
        for (int b = 0; b < 4; b++) {
            if ((endsWith(before, "(") && startsWith(after, std::string(" & ") + kBits[b] + ")")) ||
                (endsWith(before, "crGet(") && startsWith(after, std::string(", ") + kBits[b] + ")")))
                bit = b;
        }
        if (bit >= 0) {
            mask |= 1u << bit;
            continue;
        }
        size_t a = 0;
        while (a < after.size() && after[a] == ' ') a++;
        if (a < after.size() && after[a] == '=' && (a + 1 >= after.size() || after[a + 1] != '=')) continue;
        mask |= 0xFu;
    }
    return mask;
}

// The CR bits of the fields in set: all four of each.
u32 crBitsOf(const LocalSet& set) {
    u32 bits = 0;
    for (int f = 0; f < 8; f++)
        if (set[size_t(kFirstCrf + f)]) bits |= 0xFu << (4 * f);
    return bits;
}

struct LineFlow {
    LocalSet gen, kill;
    u32 crGen = 0, crKill = 0;
    std::vector<std::string> targets;  // goto labels
    bool falls = true;                 // may continue with the next line
    bool sync = false;
    bool landing = false;
    std::vector<std::pair<size_t, std::string>> polls;  // position, goto label
    std::vector<ExitSite> sites;
};

LineFlow flowOf(const std::string& line, size_t index) {
    LineFlow f;
    f.sites = sitesIn(line, index);
    // The polls themselves read what their target needs: nothing of their own.
    static const std::string kPoll = kPollText;
    for (size_t at = 0; (at = line.find(kPoll, at)) != std::string::npos; at += kPoll.size()) {
        const std::string_view after = std::string_view(line).substr(at + kPoll.size());
        if (startsWith(after, " goto ")) {
            const std::string_view tail = after.substr(6);
            const size_t end = tail.find(';');
            if (end != std::string_view::npos) f.polls.push_back({at, std::string(tail.substr(0, end))});
        } else if (trimmed(after).empty() && trimmed(std::string_view(line).substr(0, at)).empty()) {
            f.polls.push_back({at, std::string()});  // a poll line of its own: on the way to the next line
        }
    }
    // Without the polls and sites, whose reads the flow adds itself; a call
    // expression stays in `reads` for its argument (c.call(ctr)).
    std::string rest, reads;
    size_t from = 0;
    for (const ExitSite& s : f.sites) {
        rest += line.substr(from, s.pos - from);
        reads += line.substr(from, s.pos - from) + " " + s.call + " ";
        from = s.pos + s.len;
    }
    rest += line.substr(from);
    reads += line.substr(from);
    for (std::string* t : {&rest, &reads})
        for (size_t at; (at = t->find(kPoll)) != std::string::npos;) t->erase(at, kPoll.size());

    const std::string_view s = trimmed(rest);
    const std::vector<std::string_view> ws = words(s);
    bool control = false;
    for (size_t i = 0; i < ws.size(); i++) {
        const std::string_view w = ws[i];
        if (w == "goto" && i + 1 < ws.size()) f.targets.emplace_back(ws[i + 1]);
        if (w == "if" || w == "goto" || w == "return" || w == "switch" || w == "case" || w == "default" ||
            w == "while" || w == "for" || w == "do" || w == "break" || w == "continue")
            control = true;
        // The context is read or written whole: a fatal path, an SPR access.
        if (w == "spill" || w == "reload") f.sync = true;
    }
    // The landing of a non-local return reads only the context's r1 and LR
    // and then reloads every register.
    f.landing = startsWith(s, "if (c.lr - 0x");
    if (f.landing) f.sync = false;
    // The entry's copy of r1 for the landing: the caller's r1, read before any write.
    if (s == "const u32 entry_sp = c.r[1];") {
        f.gen[1] = true;
        return f;
    }
    // Every other use of the context must be of a member that is no register home.
    if (!f.landing) {
        if (s.find("c.r[") != std::string_view::npos || s.find("c.f[") != std::string_view::npos ||
            s.find("c.ps1[") != std::string_view::npos || s.find("c.cr[") != std::string_view::npos ||
            s.find("(c)") != std::string_view::npos || s.find("(c,") != std::string_view::npos ||
            s.find(", c)") != std::string_view::npos)
            f.sync = true;
        for (const char* home :
             {"c.lr", "c.ctr", "c.ca", "c.so", "c.ov", "c.call", "c.unimplemented", "c.mfspr", "c.mtspr", "c.mftb"}) {
            const size_t at = s.find(home);
            if (at != std::string_view::npos) {
                const size_t e = at + std::string_view(home).size();
                if (e >= s.size() || !isIdChar(s[e])) f.sync = true;
            }
        }
    }

    const LineLocals l = scanLocals(reads);
    if (f.landing) {
        f.kill.set();
    } else if (f.sync) {
        f.gen.set();
    } else if (control) {
        f.gen = l.used;
    } else {
        f.gen = l.read;
        f.kill = l.stored;
    }
    f.crGen = crBitsOf(f.gen);
    f.crKill = crBitsOf(f.kill);
    if (!f.landing && !f.sync)
        for (int field = 0; field < 8; field++)
            if (l.used[size_t(kFirstCrf + field)]) {
                f.crGen &= ~(0xFu << (4 * field));
                f.crGen |= crReadBits(trimmed(reads), field) << (4 * field);
            }
    // Lines that never continue with the next: an unconditional goto (polled,
    // so "{ goto" once the poll is taken out), a return, a tail call, the
    // jump-table switch.
    const std::string_view whole = trimmed(line);
    const std::string_view bare = trimmed(rest);
    if (bare == "return;" || startsWith(bare, "goto ") ||
        (startsWith(whole, "spill(); ") && endsWith(whole, "return;")) ||
        (startsWith(bare, "{ ") && endsWith(bare, "; }") && !ws.empty() && ws[0] == "goto") ||
        startsWith(bare, "switch (ctr) "))
        f.falls = false;
    return f;
}

}  // namespace

BodyFlow parseBody(const std::vector<std::string>& body) {
    BodyFlow bf;
    const size_t n = body.size();
    std::map<std::string, size_t, std::less<>> labels;
    for (size_t i = 0; i < n; i++) {
        const std::string& line = body[i];
        if (line.find("g_patches[") != std::string::npos) bf.patched = true;
        if (startsWith(line, "L_") && endsWith(line, ":;")) labels[line.substr(0, line.size() - 2)] = i;
    }
    bf.gen.resize(n);
    bf.kill.resize(n);
    bf.crGen.resize(n);
    bf.crKill.resize(n);
    bf.succ.resize(n);
    bf.toExit.assign(n, false);
    bf.falls.assign(n, false);
    bf.sync.assign(n, false);
    bf.sitesOf.resize(n);
    for (size_t i = 0; i < n; i++) {
        LineFlow f = flowOf(body[i], i);
        bf.gen[i] = f.gen;
        bf.kill[i] = f.kill;
        bf.crGen[i] = f.crGen;
        bf.crKill[i] = f.crKill;
        bf.sync[i] = f.sync;
        if (f.landing) bf.landing = long(i);
        bf.falls[i] = f.falls;
        if (f.falls) {
            if (i + 1 < n) bf.succ[i].push_back(i + 1);
            else bf.toExit[i] = true;
        }
        for (const std::string& t : f.targets) {
            auto it = labels.find(t);
            if (it == labels.end()) bf.toExit[i] = true;
            else bf.succ[i].push_back(it->second);
        }
        for (const auto& [pos, label] : f.polls) {
            if (label.empty()) {
                bf.polls.push_back({i, pos, i + 1 < n ? long(i + 1) : -1});
                continue;
            }
            auto it = labels.find(label);
            bf.polls.push_back({i, pos, it == labels.end() ? -1 : long(it->second)});
        }
        for (ExitSite& s : f.sites) {
            bf.sitesOf[i].push_back(bf.sites.size());
            bf.sites.push_back(std::move(s));
        }
    }
    return bf;
}

namespace {

// Backward liveness to a fixpoint over the body's lines: registers (LocalSet)
// or CR bits (u32) alike. all is what a way out of the code followed reads.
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

std::vector<LineEdit> compareEdits(const std::vector<std::string>& body, const BodyFlow& flow,
                                   const std::vector<LocalSet>& siteGen) {
    std::vector<LineEdit> edits;
    std::vector<u32> out;
    bool any = false;
    for (const std::string& line : body) any = any || line.find("= cmp") != std::string::npos;
    if (!any || flow.patched) return edits;
    crBitsLiveIn(flow, siteGen, &out);
    for (size_t i = 0; i < body.size(); i++) {
        // "crN = cmpw(...);" or "crN = cmplw(...);", alone on its line.
        const std::string& line = body[i];
        const std::string_view s = trimmed(line);
        if (s.size() < 12 || !startsWith(s, "cr") || s[2] < '0' || s[2] > '7' ||
            (!startsWith(s.substr(3), " = cmpw(") && !startsWith(s.substr(3), " = cmplw(")) || !endsWith(s, ");") ||
            s.find(';') != s.size() - 1)
            continue;
        const int field = s[2] - '0';
        const u32 mask = (out[i] >> (4 * field)) & 0xFu;
        if (mask == 0 || mask == 0xFu) continue;
        const size_t end = line.find(';');
        edits.push_back({i, end, 0, fmt(" & 0x%Xu", mask)});
    }
    return edits;
}

void applyEdits(std::vector<std::string>& body, std::vector<LineEdit> edits) {
    // Back to front, so that earlier positions in a line stay valid.
    std::sort(edits.begin(), edits.end(),
              [](const LineEdit& a, const LineEdit& b) { return a.line != b.line ? a.line > b.line : a.pos > b.pos; });
    for (const LineEdit& e : edits) body[e.line].replace(e.pos, e.len, e.text);
}

namespace {

// Strongly connected components of the line graph (Tarjan's, without
// recursion): the component of each line. The landing's edges are left out: a
// way around through it takes a call that returned non-locally, and no loop
// with a call is of interest here.
std::vector<size_t> components(const BodyFlow& flow) {
    const size_t n = flow.succ.size(), none = ~size_t(0);
    std::vector<size_t> comp(n, none), index(n, none), low(n, 0), stack;
    std::vector<bool> onStack(n, false);
    std::vector<std::pair<size_t, size_t>> walk;  // line, next successor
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

// Where the code of a line ends: before its comment and trailing spaces.
size_t codeEnd(const std::string& line) {
    size_t end = std::min(line.find("//"), line.size());
    while (end > 0 && line[end - 1] == ' ') end--;
    return end;
}

// A statement may follow the line's code on the same line: it ends a
// statement, a label or a block it opened itself.
bool canAppend(const std::string& line) {
    const std::string_view code = std::string_view(line).substr(0, codeEnd(line));
    if (code.empty() || (code.back() != ';' && code.back() != '}')) return false;
    return std::count(code.begin(), code.end(), '{') == std::count(code.begin(), code.end(), '}');
}

// The write-back of set, CR fields with the bits outside their live mask
// cleared; fields with no live bit are left out of set.
std::string writeBack(LocalSet& set, const LocalSet& written, u32 crBits) {
    std::string text;
    for (int r = 0; r < kLocalCount; r++) {
        if (!set[size_t(r)] || !written[size_t(r)]) continue;
        const u32 mask = localKind(r) == kCrfLocal ? (crBits >> (4 * (r - kFirstCrf))) & 0xFu : 0xFu;
        if (mask == 0) set[size_t(r)] = false;  // no bit is read before it is set again
        else if (mask == 0xFu) text.append(" ").append(spillOf(r));
        else text.append(fmt(" %s = u8(%s & 0x%Xu);", homeOf(r).c_str(), localName(r).c_str(), mask));
    }
    return text;
}

}  // namespace

std::vector<LineEdit> pollEdits(const std::vector<std::string>& body, const BodyFlow& flow,
                                const std::vector<LocalSet>& in, const std::vector<LocalSet>& siteGen,
                                const LocalSet& used, const LocalSet& written) {
    std::vector<LineEdit> edits;
    if (flow.polls.empty()) return edits;
    const std::vector<u32> crIn = crBitsLiveIn(flow, siteGen);
    const size_t n = body.size();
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
                if (comp[j] != k && j == i + 1 && flow.falls[i] && !canAppend(body[i])) ok = false;
        }
        for (size_t i = 0; i < n && ok; i++)
            if (comp[i] != k && flow.falls[i] && i + 1 < n && comp[i + 1] == k && !canAppend(body[i])) ok = false;
        homed[k] = ok ? live & ~touched : LocalSet();
    }
    for (const BodyFlow::PollSite& p : flow.polls) {
        if (p.target < 0) continue;
        auto h = homed.find(comp[p.line]);
        LocalSet live = in[size_t(p.target)] & used;
        if (h != homed.end() && comp[p.line] == comp[size_t(p.target)]) live &= ~h->second;
        std::string text = "if (c.irqDue(mem)) {" + writeBack(live, written, crIn[size_t(p.target)]);
        text += " service_irq(c);";
        for (int r = 0; r < kLocalCount; r++)
            if (live[size_t(r)]) text.append(" ").append(reloadOf(r));
        text += " }";
        edits.push_back({p.line, p.pos, std::string_view(kPollText).size(), std::move(text)});
    }
    for (auto it = homed.begin(); it != homed.end();) it = it->second.any() ? std::next(it) : homed.erase(it);
    if (homed.empty()) return edits;

    // The text on the edge from line a to line b: reloads leaving a loop,
    // write-backs entering one.
    auto edgeText = [&](size_t a, size_t b) {
        std::string text;
        if (auto h = homed.find(comp[a]); h != homed.end() && comp[b] != comp[a])
            for (int r = 0; r < kLocalCount; r++)
                if (h->second[size_t(r)]) text.append(" ").append(reloadOf(r));
        if (auto h = homed.find(comp[b]); h != homed.end() && comp[b] != comp[a]) {
            LocalSet set = h->second;
            text += writeBack(set, written, crIn[b]);
        }
        return text;
    };
    if (homed.count(comp[0])) {  // the function's entry is in a loop
        LocalSet set = homed[comp[0]];
        const std::string text = writeBack(set, written, crIn[0]);
        if (!text.empty()) edits.push_back({0, 0, 0, text.substr(1) + " "});
    }
    for (size_t a = 0; a < n; a++) {
        for (size_t b : flow.succ[a]) {
            if (comp[a] == comp[b] || (!homed.count(comp[a]) && !homed.count(comp[b]))) continue;
            const std::string text = edgeText(a, b);
            if (text.empty()) continue;
            const std::string& label = body[b];
            if (startsWith(label, "L_") && endsWith(label, ":;")) {
                const std::string jump = "goto " + label.substr(0, label.size() - 2) + ";";
                const std::string& l = body[a];
                for (size_t at = 0; (at = l.find(jump, at)) != std::string::npos; at += jump.size())
                    edits.push_back({a, at, jump.size(), "{" + text + " " + jump + " }"});
            }
            if (b == a + 1 && flow.falls[a]) edits.push_back({a, codeEnd(body[a]), 0, text});
        }
    }
    return edits;
}

void placePolls(std::vector<std::string>& body, std::vector<u32>& pcs) {
    // With one poll every cycle has it, and passes it once a round.
    size_t polls = 0;
    for (const std::string& line : body)
        if (line.find(kPollText) != std::string::npos && ++polls > 1) break;
    if (polls < 2) return;
    const BodyFlow flow = parseBody(body);
    const size_t n = body.size();
    if (flow.patched || n == 0) return;
    // Depth-first from the entry; an edge to a line still on the stack closes a
    // cycle. The landing's edges are not walked: a way around through it takes
    // a guest call that returned non-locally, and was never polled.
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
    static constexpr std::string_view kPoll = kPollText;
    std::vector<LineEdit> edits;
    std::vector<std::vector<size_t>> polled(n);  // per line: the targets its kept polls cover
    for (const BodyFlow::PollSite& p : flow.polls) {
        if (p.target < 0 || state[p.line] == kNew || closes(p.line, size_t(p.target))) {
            if (p.target >= 0) polled[p.line].push_back(size_t(p.target));
            continue;
        }
        const std::string& l = body[p.line];
        if (l.compare(p.pos + kPoll.size(), 1, " ") != 0) {  // a poll line of its own
            edits.push_back({p.line, 0, l.size(), ""});
            continue;
        }
        // "{ POLL goto L; }" becomes "goto L;".
        const size_t jump = p.pos + kPoll.size() + 1, end = l.find(';', jump) + 1;
        const bool braced = p.pos >= 2 && l.compare(p.pos - 2, 2, "{ ") == 0 && l.compare(end, 2, " }") == 0;
        if (braced) edits.push_back({p.line, p.pos - 2, end + 2 - (p.pos - 2), l.substr(jump, end - jump)});
        else edits.push_back({p.line, p.pos, jump - p.pos, ""});
    }
    std::vector<size_t> pollLines;  // lines before which a poll line of its own goes
    for (size_t line = 0; line < n; line++) {
        for (size_t to : closing[line]) {
            if (std::find(polled[line].begin(), polled[line].end(), to) != polled[line].end()) continue;
            const std::string& label = body[to];
            if (startsWith(label, "L_") && endsWith(label, ":;")) {
                const std::string jump = "goto " + label.substr(0, label.size() - 2) + ";";
                const std::string& l = body[line];
                for (size_t at = 0; (at = l.find(jump, at)) != std::string::npos; at += jump.size()) {
                    const bool has =
                        at >= kPoll.size() + 1 && l.compare(at - kPoll.size() - 1, kPoll.size(), kPoll) == 0;
                    if (!has) edits.push_back({line, at, jump.size(), "{ " + std::string(kPoll) + " " + jump + " }"});
                }
            }
            if (to == line + 1 && flow.falls[line]) pollLines.push_back(to);
        }
    }
    applyEdits(body, std::move(edits));
    std::sort(pollLines.begin(), pollLines.end());
    pollLines.erase(std::unique(pollLines.begin(), pollLines.end()), pollLines.end());
    for (size_t k = pollLines.size(); k-- > 0;) {
        body.insert(body.begin() + std::ptrdiff_t(pollLines[k]), "    " + std::string(kPoll));
        if (pcs.size() >= pollLines[k]) pcs.insert(pcs.begin() + std::ptrdiff_t(pollLines[k]), 0);
    }
    // A poll line that lost its poll is gone too.
    for (size_t k = body.size(); k-- > 0;) {
        if (!body[k].empty()) continue;
        body.erase(body.begin() + std::ptrdiff_t(k));
        if (k < pcs.size()) pcs.erase(pcs.begin() + std::ptrdiff_t(k));
    }
}

void narrowPolls(std::vector<std::string>& body, const LocalSet& used, const LocalSet& written) {
    const BodyFlow flow = parseBody(body);
    if (flow.patched) return;
    LocalSet all;
    all.set();
    const std::vector<LocalSet> siteGen(flow.sites.size(), all);
    std::vector<LineEdit> edits = pollEdits(body, flow, liveIn(flow, siteGen), siteGen, used, written);
    for (LineEdit& e : compareEdits(body, flow, siteGen)) edits.push_back(std::move(e));
    applyEdits(body, std::move(edits));
}

}  // namespace qvrc
