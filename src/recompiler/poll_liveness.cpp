#include "recompiler/poll_liveness.h"

#include <cctype>
#include <map>
#include <string_view>

namespace qvrc {

namespace {

struct Site {
    size_t pos;  // of the poll text in its line
    std::string label;
};

struct LineFlow {
    LocalSet gen, kill;
    std::vector<std::string> targets;  // goto labels
    bool falls = true;                 // may continue with the next line
    bool unknown = false;              // jumps where this pass cannot follow
    std::vector<Site> sites;
};

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string_view trimmed(const std::string& line) {
    std::string_view s(line);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    const size_t comment = s.find("//");
    if (comment != std::string_view::npos) s = s.substr(0, comment);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The identifiers of s (up to a comment), in order.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    auto isId = isIdChar;
    for (size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "//") == 0) break;
        if (!isId(s[i])) {
            i++;
            continue;
        }
        size_t j = i;
        while (j < s.size() && isId(s[j])) j++;
        out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

LineFlow flowOf(const std::string& line) {
    LineFlow f;
    // The polls themselves read what their target needs: nothing of their own.
    std::string rest = line;
    static const std::string kPoll = kPollText;
    for (size_t at = 0; (at = line.find(kPoll, at)) != std::string::npos; at += kPoll.size()) {
        const std::string_view after = std::string_view(line).substr(at + kPoll.size());
        if (startsWith(after, " goto ")) {
            const std::string_view tail = after.substr(6);
            const size_t end = tail.find(';');
            if (end != std::string_view::npos) f.sites.push_back({at, std::string(tail.substr(0, end))});
        }
    }
    for (size_t at; (at = rest.find(kPoll)) != std::string::npos;) rest.erase(at, kPoll.size());

    const std::string_view s = trimmed(rest);
    const std::vector<std::string_view> ws = words(s);
    bool control = false, sync = false;
    for (size_t i = 0; i < ws.size(); i++) {
        const std::string_view w = ws[i];
        if (w == "goto" && i + 1 < ws.size()) f.targets.emplace_back(ws[i + 1]);
        if (w == "if" || w == "goto" || w == "return" || w == "switch" || w == "case" || w == "default" ||
            w == "while" || w == "for" || w == "do" || w == "break" || w == "continue")
            control = true;
        // The context is read or written whole: a call, a return, a fatal path.
        if (w == "spill" || w == "reload") sync = true;
    }
    // Every other use of the context must be of a member that is no register home.
    if (s.find("c.r[") != std::string_view::npos || s.find("c.f[") != std::string_view::npos ||
        s.find("c.ps1[") != std::string_view::npos || s.find("c.cr[") != std::string_view::npos ||
        s.find("(c)") != std::string_view::npos || s.find("(c,") != std::string_view::npos ||
        s.find(", c)") != std::string_view::npos)
        sync = true;
    for (const char* home :
         {"c.lr", "c.ctr", "c.ca", "c.so", "c.ov", "c.call", "c.unimplemented", "c.mfspr", "c.mtspr", "c.mftb"}) {
        const size_t at = s.find(home);
        if (at != std::string_view::npos) {
            const size_t e = at + std::string_view(home).size();
            if (e >= s.size() || !isIdChar(s[e])) sync = true;
        }
    }

    const LineLocals l = scanLocals(rest);
    if (sync) {
        f.gen.set();
    } else if (control) {
        f.gen = l.used;
    } else {
        f.gen = l.read;
        f.kill = l.stored;
    }
    // Lines that never continue with the next: an unconditional goto (polled,
    // so "{ goto" once the poll is taken out), a return, a tail call, the
    // jump-table switch.
    if (s == "return;" || startsWith(s, "goto ") || (startsWith(s, "spill(); ") && endsWith(s, "return;")) ||
        (startsWith(s, "{ ") && endsWith(s, "; }") && !ws.empty() && ws[0] == "goto") || startsWith(s, "switch (ctr) "))
        f.falls = false;
    return f;
}

}  // namespace

void narrowPolls(std::vector<std::string>& body, const LocalSet& used, const LocalSet& written) {
    bool polls = false;
    for (const std::string& line : body) {
        if (line.find("g_patches[") != std::string::npos) return;
        polls = polls || line.find(kPollText) != std::string::npos;
    }
    if (!polls) return;

    const size_t n = body.size();
    std::map<std::string, size_t, std::less<>> labels;
    for (size_t i = 0; i < n; i++) {
        const std::string& line = body[i];
        if (startsWith(line, "L_") && endsWith(line, ":;")) labels[line.substr(0, line.size() - 2)] = i;
    }
    std::vector<LineFlow> flow;
    flow.reserve(n);
    for (const std::string& line : body) flow.push_back(flowOf(line));
    std::vector<std::vector<size_t>> succ(n);
    std::vector<bool> toExit(n, false);  // control may leave the lines here: all live
    for (size_t i = 0; i < n; i++) {
        if (flow[i].falls) {
            if (i + 1 < n) succ[i].push_back(i + 1);
            else toExit[i] = true;
        }
        for (const std::string& t : flow[i].targets) {
            auto it = labels.find(t);
            if (it == labels.end()) toExit[i] = true;
            else succ[i].push_back(it->second);
        }
    }

    LocalSet all;
    all.set();
    std::vector<LocalSet> in(n);
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t k = n; k-- > 0;) {
            LocalSet out = toExit[k] ? all : LocalSet();
            for (size_t s : succ[k]) out |= in[s];
            const LocalSet now = flow[k].gen | (out & ~flow[k].kill);
            if (now != in[k]) {
                in[k] = now;
                changed = true;
            }
        }
    }

    for (size_t i = 0; i < n; i++) {
        const std::vector<Site>& sites = flow[i].sites;
        for (size_t k = sites.size(); k-- > 0;) {
            auto it = labels.find(sites[k].label);
            if (it == labels.end()) continue;
            const LocalSet live = in[it->second] & used;
            std::string text = "if (c.irqDue(mem)) {";
            for (int r = 0; r < kLocalCount; r++)
                if (live[size_t(r)] && written[size_t(r)]) text.append(" ").append(spillOf(r));
            text += " service_irq(c);";
            for (int r = 0; r < kLocalCount; r++)
                if (live[size_t(r)]) text.append(" ").append(reloadOf(r));
            text += " }";
            body[i].replace(sites[k].pos, std::string(kPollText).size(), text);
        }
    }
}

}  // namespace qvrc
