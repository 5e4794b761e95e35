#include "src/recompiler/stmt.h"

#include <algorithm>
#include <cstring>

#include "src/recompiler/inputs.h"

namespace qvrc {

namespace {

std::string labelText(Label l) {
    if (l == kLandingLabel) return "L_nonlocal";
    return fmt("L_%08X", u32(l)) + (l >= kExitLabel ? "_out" : l >= kColdLabel ? "_cold" : "");
}

// Each shadowed FPR's flags cleared: what follows a whole reload.
std::string flagsCleared(u32 shadows) {
    std::string s;
    for (u32 n = 0; n < 32; n++)
        if ((shadows >> n) & 1u) s += fmt(" f%uv = false; f%up = false;", n, n);
    return s;
}

// The FPR of an FPR or paired-single local whose register has a float copy, or -1.
int shadowOf(int r, u32 shadows) {
    const int n = localKind(r) == kFprLocal ? r - kFirstFpr : localKind(r) == kPs1Local ? r - kFirstPs1 : -1;
    return n >= 0 && ((shadows >> n) & 1u) ? n : -1;
}
bool hasShadow(int r, u32 shadows) { return shadowOf(r, shadows) >= 0; }

// " r3 = c.r[3];" for each register of set, the flag of the slot of a
// shadowed FPR cleared after its reload.
std::string loads(const LocalSet& set, u32 shadows) {
    std::string s;
    for (int r = 0; r < kLocalCount; r++) {
        if (!set[size_t(r)]) continue;
        s.append(" ").append(reloadOf(r));
        if (const int n = shadowOf(r, shadows); n >= 0)
            s += fmt(localKind(r) == kFprLocal ? " f%dv = false;" : " f%dp = false;", n);
    }
    return s;
}

// The register a shadowed local stands for, from its copy while the flag
// says so: "fromShadow(f1v, f1s, f1)", "fromShadow(f1p, f1s, ps1)".
std::string fromShadowText(int r, int n) {
    return localKind(r) == kFprLocal ? fmt("fromShadow(f%dv, f%ds, f%d)", n, n, n)
                                     : fmt("fromShadow(f%dp, f%ds, ps%d)", n, n, n);
}

// " c.r[3] = r3;" for each register of t.back, a CR field with the bits
// outside crKeep cleared. With copies, an FPR with a float copy goes back
// from the copy while its flag is set (fromShadow): where that flag is known
// (after a loop) the loop need not keep the double; the polls and returns
// write back so, while a call in the hot path writes the double it has.
std::string backs(const Transfer& t, u32 shadows, bool copies = false) {
    std::string s;
    for (int r = 0; r < kLocalCount; r++) {
        if (!t.back[size_t(r)]) continue;
        const u32 mask = localKind(r) == kCrfLocal ? (t.crKeep >> (4 * (r - kFirstCrf))) & 0xFu : 0xFu;
        if (const int n = copies ? shadowOf(r, shadows) : -1; n >= 0) {
            s.append(" ").append(homeOf(r)).append(" = ").append(fromShadowText(r, n)).append(";");
        } else if (mask == 0xFu) {
            s.append(" ").append(spillOf(r));
        } else {
            s.append(fmt(" %s = u8(%s & 0x%Xu);", homeOf(r).c_str(), localName(r).c_str(), mask));
        }
    }
    return s;
}

const Transfer kEmpty;

// A poll's put-back (Transfer::putBack): the context words taken before its
// write-back (save) and stored again after service_irq and its reloads.
std::string putBackSave(u32 regs) {
    std::string s;
    int k = 0;
    for (int n = 0; n < 32; n++)
        if ((regs >> n) & 1u) s += fmt(" po[%d] = ", k++) + homeOf(kFirstFpr + n) + ";";
    return k ? fmt(" volatile double po[%d];", k) + s : s;
}
std::string putBackStore(u32 regs) {
    std::string s;
    int k = 0;
    for (int n = 0; n < 32; n++)
        if ((regs >> n) & 1u) s += " " + homeOf(kFirstFpr + n) + fmt(" = po[%d];", k++);
    return s;
}

// A poll of a loop with a cold copy keeps its float copies when their
// registers come back as they were written back, and otherwise reloads them
// and goes on in the copy, whose code tests their flags: so no flag in the
// loop itself is ever cleared. What the test compares with, and the copies
// themselves, wait out service_irq in the poll's own stack slots (pw, pc),
// and the locals are taken back from them and the context: no value of the
// loop lives across the call, which would have the register allocator keep
// the loop's accumulators in memory on the hot path too. Registers whose
// context words are put back (Transfer::putBack) are taken and their words
// put back once, before the test's branch: the same stores at the end of
// both of its ways would have the optimiser merge the ways, and the hot
// loop's flags with them.
std::string pollText(const Part& p, const Body& body) {
    if (!p.decided)
        return "if (c.irqDue(mem)) { spill(); service_irq(c); reload();" + flagsCleared(body.shadows) + " }";
    const Transfer& t = body.transfer(p.transfer);
    std::string s = "if (c.irqDue(mem)) {" + putBackSave(t.putBack) + backs(t, body.shadows, true);
    if (!p.cold) return s + " service_irq(c);" + loads(t.load, body.shadows) + putBackStore(t.putBack) + " }";
    LocalSet kept, putBack;
    u32 copies = 0;  // the FPRs whose float copy a kept local stands on
    int words = 0;
    for (int r = 0; r < kLocalCount; r++) {
        kept[size_t(r)] = t.load[size_t(r)] && hasShadow(r, body.shadows);
        putBack[size_t(r)] = kept[size_t(r)] && localKind(r) == kFprLocal && ((t.putBack >> (r - kFirstFpr)) & 1u);
        if (kept[size_t(r)]) {
            copies |= 1u << shadowOf(r, body.shadows);
            words++;
        }
    }
    std::string save, changed, taken, early, cleared;
    int k = 0;
    for (int r = 0; r < kLocalCount; r++) {
        if (!kept[size_t(r)]) continue;
        save += fmt(" pw[%d] = ", k) + fromShadowText(r, shadowOf(r, body.shadows)) + ";";
        changed += (changed.empty() ? "!sameBits(" : " || !sameBits(") + homeOf(r) + fmt(", pw[%d])", k);
        const std::string take = " " + reloadOf(r);
        if (putBack[size_t(r)]) {
            early += take;
            cleared += fmt(" f%dv = false;", r - kFirstFpr);
        } else {
            taken += take;
        }
        k++;
    }
    int n = 0;
    for (u32 f = 0; f < 32; f++)
        if ((copies >> f) & 1u) {
            save += fmt(" pc[%d] = f%us;", n, f);
            taken += fmt(" f%us = pc[%d];", f, n);
            n++;
        }
    s += fmt(" volatile double pw[%d]; volatile float pc[%d];", words, n) + save + " service_irq(c);";
    s += loads(t.load & ~kept, body.shadows);
    const std::string toCold = " goto " + labelText(p.cold) + "; }";
    if (t.putBack == 0) return s + " if (" + changed + ") {" + loads(kept, body.shadows) + toCold + taken + " }";
    s += " const bool moved = " + changed + ";" + early + putBackStore(t.putBack);
    return s + " if (moved) {" + loads(kept & ~putBack, body.shadows) + cleared + toCold + taken + " }";
}

// What an edge carries: reloads leaving a loop, write-backs entering one.
std::string edgeText(const Transfer& t, u32 shadows) { return loads(t.load, shadows) + backs(t, shadows); }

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
    else if (t.back.any()) out += backs(t, body.shadows, p.kind != Part::kCall).substr(1) + " ";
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

Code::Code(std::string text, u8 flags) : text_(std::move(text)) {
    fx_.control = flags & kControl;
    fx_.sync = flags & kSync;
    fx_.context = flags & kContext;
    fx_.mem = flags & kMem;
}

Code Code::local(int i, Use use) { return naming(localName(i), i, use); }

Code Code::naming(std::string text, int i, Use use) {
    Code c(std::move(text));
    const size_t at = size_t(i);
    c.fx_.locals.used[at] = true;
    if (use == kStore) c.fx_.locals.stored[at] = true;
    if (use != kRead) c.fx_.locals.written[at] = true;
    if (use != kStore) c.fx_.locals.read[at] = true;
    // A CR field read or updated whole reads all four bits.
    if (localKind(i) == kCrfLocal && use != kStore) c.fx_.crRead = 0xFu << (4 * (i - kFirstCrf));
    return c;
}

Code Code::crBitTest(u32 bit, bool asValue) {
    static constexpr const char* kBits[] = {"kLt", "kGt", "kEq", "kSo"};
    const u32 field = bit >> 2;
    Code c(asValue ? fmt("crGet(cr%u, %s)", field, kBits[bit & 3]) : fmt("(cr%u & %s)", field, kBits[bit & 3]));
    const size_t at = size_t(kFirstCrf) + field;
    c.fx_.locals.used[at] = c.fx_.locals.read[at] = true;
    c.fx_.crRead = 1u << (4 * field + 3 - (bit & 3));
    return c;
}

Code& Code::operator+=(const Code& o) {
    text_ += o.text_;
    fx_ |= o.fx_;
    return *this;
}

Code Code::as(Use how) const {
    Code c(text_);
    c.fx_ = fx_;
    c.fx_.locals.stored.reset();
    c.fx_.locals.written.reset();
    c.fx_.locals.read.reset();
    c.fx_.crRead = 0;
    for (int i = 0; i < kLocalCount; i++)
        if (fx_.locals.used[size_t(i)]) c.fx_ |= local(i, how).fx_;
    return c;
}

Code use(const char* name, Code::Use how) { return Code::local(localIndex(name, std::strlen(name)), how); }
Code set(const Code& ref) { return ref.as(Code::kStore); }
Code update(const Code& ref) { return ref.as(Code::kUpdate); }

void Stmt::record() {
    fx = Effect();
    for (const Part& p : parts) {
        switch (p.kind) {
            case Part::kCode:
                fx |= p.fx;
                break;
            case Part::kCall:
            case Part::kTail:
            case Part::kRet: {
                // The call expression adds what it reads (c.call(ctr)); the
                // site hands the context to outside code.
                Effect call;
                call.locals = p.fx.locals;
                call.crRead = p.fx.crRead;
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
    if (s.enter != kNone) out += backs(body.transfer(s.enter), body.shadows).substr(1) + " ";
    if (s.kind == Stmt::kLabel) {
        out += labelText(s.label) + ":;";
    } else {
        out += "    ";
        for (u32 n = 0; n < 32; n++) {
            if ((s.stale >> n) & 1u) out += fmt("f%uv = false; ", n);
            if ((s.stalePair >> n) & 1u) out += fmt("f%up = false; ", n);
        }
    }
    const u32 at = s.at ? s.at : s.pc;
    if (s.noteOnly) return out + fmt("// %08X  ", at) + s.insn + (s.comment.empty() ? "" : " (" + s.comment + ")");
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
    else if (s.first) out += fmt("  // %08X  ", at) + s.insn;
    return out;
}

std::vector<std::string> print(const Body& body) {
    std::vector<std::string> out;
    out.reserve(body.stmts.size());
    for (const Stmt& s : body.stmts) out.push_back(print(s, body));
    return out;
}

Line::Line(Code code) {
    if (!code.empty()) parts.push_back(codePart(std::move(code)));
}

Line& Line::operator+=(Part p) {
    if (p.kind == Part::kCode && !parts.empty() && parts.back().kind == Part::kCode) {
        parts.back().text += p.text;
        parts.back().fx |= p.fx;
    } else {
        parts.push_back(std::move(p));
    }
    return *this;
}

Line& Line::operator+=(const Line& o) {
    for (const Part& p : o.parts) *this += p;
    return *this;
}

Part codePart(Code code) {
    Part p;
    p.text = code.text();
    p.fx = code.effect();
    return p;
}

Part sitePart(Part::Kind kind, Code call, Part::Callee callee, u32 target) {
    Part p;
    p.kind = kind;
    p.callee = callee;
    p.target = target;
    p.text = call.text();
    p.fx = call.effect();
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
