#include "src/recompiler/stmt.h"

#include <algorithm>

#include "src/recompiler/inputs.h"

namespace qvrc {

namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// The bits of CR field `field` that text reads: one bit where it is only
// tested ("(cr5 & kGt)", "crGet(cr5, kGt)"), all four for any other read. A
// plain store to the field ("cr5 = ") is no read.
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

bool isControlWord(std::string_view w) {
    return w == "if" || w == "goto" || w == "return" || w == "switch" || w == "case" || w == "default" ||
           w == "while" || w == "for" || w == "do" || w == "break" || w == "continue";
}

std::string labelText(Label l) { return l == kLandingLabel ? std::string("L_nonlocal") : fmt("L_%08X", u32(l)); }

// Each shadowed FPR's flag cleared: what follows a whole reload.
std::string flagsCleared(u32 shadows) {
    std::string s;
    for (u32 n = 0; n < 32; n++)
        if ((shadows >> n) & 1u) s += fmt(" f%uv = false;", n);
    return s;
}

// " r3 = c.r[3];" for each register of set, the flag of a shadowed FPR cleared
// after its reload.
std::string loads(const LocalSet& set, u32 shadows) {
    std::string s;
    for (int r = 0; r < kLocalCount; r++) {
        if (!set[size_t(r)]) continue;
        s.append(" ").append(reloadOf(r));
        if (localKind(r) == kFprLocal && ((shadows >> (r - kFirstFpr)) & 1u)) s += fmt(" f%dv = false;", r - kFirstFpr);
    }
    return s;
}

// " c.r[3] = r3;" for each register of t.back, a CR field with the bits
// outside crKeep cleared.
std::string backs(const Transfer& t) {
    std::string s;
    for (int r = 0; r < kLocalCount; r++) {
        if (!t.back[size_t(r)]) continue;
        const u32 mask = localKind(r) == kCrfLocal ? (t.crKeep >> (4 * (r - kFirstCrf))) & 0xFu : 0xFu;
        if (mask == 0xFu) s.append(" ").append(spillOf(r));
        else s.append(fmt(" %s = u8(%s & 0x%Xu);", homeOf(r).c_str(), localName(r).c_str(), mask));
    }
    return s;
}

const Transfer kEmpty;

std::string pollText(const Part& p, const Body& body) {
    if (!p.decided)
        return "if (c.irqDue(mem)) { spill(); service_irq(c); reload();" + flagsCleared(body.shadows) + " }";
    const Transfer& t = body.transfer(p.transfer);
    return "if (c.irqDue(mem)) {" + backs(t) + " service_irq(c);" + loads(t.load, body.shadows) + " }";
}

// What an edge carries: reloads leaving a loop, write-backs entering one.
std::string edgeText(const Transfer& t, u32 shadows) { return loads(t.load, shadows) + backs(t); }

void printPart(std::string& out, const Part& p, const Body& body) {
    const u32 shadows = body.shadows;
    switch (p.kind) {
        case Part::kCode:
            out += p.text;
            return;
        case Part::kReloadAll:
            out += "reload();" + flagsCleared(shadows);
            return;
        case Part::kPoll:
            out += pollText(p, body);
            return;
        case Part::kGoto: {
            std::string j = "goto " + labelText(p.label) + ";";
            if (p.edge != kNone) j = "{" + edgeText(body.transfer(p.edge), shadows) + " " + j + " }";
            if (p.polled) j = "{ " + pollText(p, body) + " " + j + " }";
            out += j;
            return;
        }
        default:
            break;
    }
    // The sites.
    if (!p.decided) {
        out += "spill(); ";
        if (p.kind == Part::kRet) out += "return;";
        else if (p.kind == Part::kTail) out += p.text + "; return;";
        else out += p.text + "; reload();" + flagsCleared(shadows);
        return;
    }
    const Transfer& t = body.transfer(p.transfer);
    if (p.spillWhole) out += "spill(); ";
    else if (t.back.any()) out += backs(t).substr(1) + " ";
    if (p.kind == Part::kRet) {
        out += "return;";
    } else if (p.kind == Part::kTail) {
        out += p.text + "; return;";
    } else {
        out += p.text + ";";
        if (p.reloadWhole) out += " reload();" + flagsCleared(shadows);
        else out += loads(t.load, shadows);
    }
}

}  // namespace

Effect& Effect::operator|=(const Effect& o) {
    locals.used |= o.locals.used;
    locals.written |= o.locals.written;
    locals.stored |= o.locals.stored;
    locals.read |= o.locals.read;
    crRead |= o.crRead;
    control = control || o.control;
    sync = sync || o.sync;
    context = context || o.context;
    mem = mem || o.mem;
    return *this;
}

Effect effectOf(std::string_view code) {
    Effect e;
    e.locals = scanLocals(std::string(code));
    for (int field = 0; field < 8; field++)
        if (e.locals.used[size_t(kFirstCrf + field)]) e.crRead |= crReadBits(code, field) << (4 * field);
    for (size_t i = 0; i < code.size();) {
        if (!isIdChar(code[i])) {
            i++;
            continue;
        }
        size_t j = i;
        while (j < code.size() && isIdChar(code[j])) j++;
        const std::string_view w = code.substr(i, j - i);
        if (isControlWord(w)) e.control = true;
        if (w == "spill" || w == "reload") e.sync = true;
        i = j;
    }
    // Every other use of the context must be of a member that is no register home.
    for (const char* home : {"c.r[", "c.f[", "c.ps1[", "c.cr[", "(c)", "(c,", ", c)"})
        if (code.find(home) != std::string_view::npos) e.sync = true;
    for (const char* home :
         {"c.lr", "c.ctr", "c.ca", "c.so", "c.ov", "c.call", "c.unimplemented", "c.mfspr", "c.mtspr", "c.mftb"}) {
        const size_t at = code.find(home);
        if (at != std::string_view::npos) {
            const size_t end = at + std::string_view(home).size();
            if (end >= code.size() || !isIdChar(code[end])) e.sync = true;
        }
    }
    for (const char* outside : {"spill()", "reload()", "(c)", "(c,", ", c)", "c.f[", "c.call("})
        if (code.find(outside) != std::string_view::npos) e.context = true;
    e.mem = code.find("(mem") != std::string_view::npos;
    return e;
}

void Stmt::record() {
    fx = Effect();
    for (const Part& p : parts) {
        switch (p.kind) {
            case Part::kCode:
                fx |= effectOf(p.text);
                break;
            case Part::kCall:
            case Part::kTail:
            case Part::kRet: {
                // The call expression adds what it reads (c.call(ctr)); the
                // site hands the context to outside code.
                const Effect e = effectOf(p.text);
                Effect call;
                call.locals = e.locals;
                call.crRead = e.crRead;
                call.context = true;
                fx |= call;
                break;
            }
            case Part::kGoto:
                fx.control = true;
                break;
            case Part::kReloadAll:
                fx.sync = fx.context = true;
                break;
            case Part::kPoll:
                break;
        }
    }
}

bool Stmt::canAppend() const {
    if (noteOnly) return false;
    if (kind == kLabel) return true;
    if (parts.empty()) return false;
    int depth = 0;
    for (const Part& p : parts)
        if (p.kind == Part::kCode)
            for (char ch : p.text) depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
    const Part& last = parts.back();
    const char end = last.kind == Part::kCode ? (last.text.empty() ? '\0' : last.text.back()) : ';';
    return depth == 0 && (end == ';' || end == '}');
}

Transfer& Body::decide(u32& slot) {
    if (slot == kNone) {
        slot = u32(transfers.size());
        transfers.emplace_back();
    }
    return transfers[slot];
}

const Transfer& Body::transfer(u32 slot) const { return slot == kNone ? kEmpty : transfers[slot]; }

void bodyLocals(const Body& body, LocalSet& used, LocalSet& written) {
    // Written back: named and read; reloaded: named and stored.
    auto transfer = [&](const LocalSet& back, const LocalSet& load) {
        used |= back | load;
        written |= load;
    };
    for (const Stmt& s : body.stmts) {
        used |= s.fx.locals.used;
        written |= s.fx.locals.written;
        for (const Part& p : s.parts) {
            const Transfer& t = body.transfer(p.transfer);
            const bool site = p.kind == Part::kCall || p.kind == Part::kTail || p.kind == Part::kRet;
            if (site && p.decided) {
                transfer(p.spillWhole ? LocalSet() : t.back,
                         p.kind == Part::kCall && !p.reloadWhole ? t.load : LocalSet());
            } else if ((p.kind == Part::kPoll || (p.kind == Part::kGoto && p.polled)) && p.decided) {
                transfer(t.back, t.load);
            }
            if (p.kind == Part::kGoto) transfer(body.transfer(p.edge).back, body.transfer(p.edge).load);
        }
        transfer(body.transfer(s.enter).back, body.transfer(s.enter).load);
        transfer(body.transfer(s.after).back, body.transfer(s.after).load);
    }
}

bool usesMem(const Body& body) {
    for (const Stmt& s : body.stmts) {
        if (s.fx.mem) return true;
        for (const Part& p : s.parts)
            if (p.kind == Part::kPoll || (p.kind == Part::kGoto && p.polled)) return true;
    }
    return false;
}

std::string print(const Stmt& s, const Body& body) {
    std::string out;
    if (s.enter != kNone) out += backs(body.transfer(s.enter)).substr(1) + " ";
    if (s.kind == Stmt::kLabel) {
        out += labelText(s.label) + ":;";
    } else {
        out += "    ";
        for (u32 n = 0; n < 32; n++)
            if ((s.stale >> n) & 1u) out += fmt("f%uv = false; ", n);
    }
    if (s.noteOnly) return out + fmt("// %08X  ", s.pc) + s.insn + (s.comment.empty() ? "" : " (" + s.comment + ")");
    if (s.parts.empty() && !s.comment.empty()) return out + "// " + s.comment;
    for (const Part& p : s.parts) {
        if (s.compare >= 0 && s.keepBits != 0xF && p.kind == Part::kCode) {
            const size_t semi = p.text.find(';');
            out += p.text.substr(0, semi) + fmt(" & 0x%Xu", s.keepBits) + p.text.substr(semi);
            continue;
        }
        printPart(out, p, body);
    }
    if (s.after != kNone) out += edgeText(body.transfer(s.after), body.shadows);
    if (!s.comment.empty()) out += " // " + s.comment;
    else if (s.first) out += fmt("  // %08X  ", s.pc) + s.insn;
    return out;
}

std::vector<std::string> print(const Body& body) {
    std::vector<std::string> out;
    out.reserve(body.stmts.size());
    for (const Stmt& s : body.stmts) out.push_back(print(s, body));
    return out;
}

Line::Line(std::string code) {
    if (!code.empty()) parts.push_back(codePart(std::move(code)));
}

Line& Line::operator+=(Part p) {
    if (p.kind == Part::kCode && !parts.empty() && parts.back().kind == Part::kCode) {
        parts.back().text += p.text;
    } else {
        parts.push_back(std::move(p));
    }
    return *this;
}

Line& Line::operator+=(const Line& o) {
    for (const Part& p : o.parts) *this += p;
    return *this;
}

Part codePart(std::string text) {
    Part p;
    p.text = std::move(text);
    return p;
}

Part sitePart(Part::Kind kind, std::string call, Part::Callee callee, u32 target) {
    Part p;
    p.kind = kind;
    p.callee = callee;
    p.target = target;
    p.text = std::move(call);
    return p;
}

Part gotoPart(Label label, bool polled) {
    Part p;
    p.kind = Part::kGoto;
    p.label = label;
    p.polled = polled;
    return p;
}

}  // namespace qvrc
