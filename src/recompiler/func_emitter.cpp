#include "src/recompiler/func_emitter.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "src/recompiler/branch_threading.h"
#include "src/recompiler/cold_loops.h"
#include "src/recompiler/disasm.h"
#include "src/recompiler/poll_liveness.h"
#include "src/recompiler/private_slots.h"
#include "src/recompiler/register_locals.h"
#include "src/recompiler/word_use.h"

namespace qvrc {

std::vector<std::string> FuncEmitter::frame(const LocalSet& used, const LocalSet& written) {
    std::vector<std::string> out;
    // One declaration line per kind. A register a function sets and nothing
    // outside it reads is stored to and never read.
    const char* types[] = {"u32", "double", "double", "u32", "u32"};
    for (int kind = kGprLocal; kind <= kSpecialLocal; kind++) {
        std::string decl;
        for (int i = 0; i < kLocalCount; i++) {
            if (!used[size_t(i)] || localKind(i) != kind) continue;
            decl += (decl.empty() ? std::string("    [[maybe_unused]] ") + types[kind] + " " : std::string(", ")) +
                    localName(i) + " = " + loadOf(i);
        }
        if (!decl.empty()) out.push_back(decl + ";");
    }
    std::string spill, reload;
    for (int i = 0; i < kLocalCount; i++) {
        if (!used[size_t(i)]) continue;
        if (written[size_t(i)]) spill += " " + spillOf(i);
        reload += " " + reloadOf(i);
    }
    // Macros, undefined again at the end of the body: a lambda per function
    // costs the compiler a class and a call to inline at every use.
    out.push_back("#define spill() do {" + spill + " } while (0)");
    out.push_back("#define reload() do {" + reload + " } while (0)");
    return out;
}

FuncEmitter::FuncEmitter(Recompiler& rc, u32 addr, u32 size)
    : rc_(rc), start_(addr), end_(addr + size), ownStart_(addr), ownEnd_(addr + size) {}

const s32* FuncEmitter::privateSlot(u32 a, s32 d) const {
    if (a != 1 || start_ != ownStart_ || end_ != ownEnd_) return nullptr;
    auto s = privateSlots_.find(pc_);
    return s == privateSlots_.end() || s->second != d ? nullptr : &s->second;
}

const s32* FuncEmitter::privateWord() const {
    if (start_ != ownStart_ || end_ != ownEnd_) return nullptr;
    auto s = privateWords_.find(pc_);
    return s == privateWords_.end() ? nullptr : &s->second;
}

void FuncEmitter::E(const Line& line) { emit(line); }

Stmt& FuncEmitter::emit(const Line& line) {
    Stmt& s = stmts_.emplace_back();
    s.falls = !line.leaves;
    // A line that is only a comment: an instruction without effect here.
    if (line.parts.size() == 1 && line.parts[0].kind == Part::kCode && line.parts[0].text.compare(0, 3, "// ") == 0)
        s.comment = line.parts[0].text.substr(3);
    else s.parts = line.parts;
    s.record();
    if (singleJoins_) noteEdges(s);
    return s;
}
Code FuncEmitter::R(u32 n) { return Code::local(int(n)); }
Code FuncEmitter::F(u32 n) { return Code::local(kFirstFpr + int(n)); }
Code FuncEmitter::PS(u32 n) { return Code::local(kFirstPs1 + int(n)); }
Code FuncEmitter::CR(u32 n) { return Code::local(kFirstCrf + int(n)); }
Code FuncEmitter::ra0(u32 n) { return n == 0 ? Code("0u") : R(n); }
std::string FuncEmitter::h8(u32 v) { return fmt("0x%08Xu", v); }
Code FuncEmitter::rec(u32 n) { return set(CR(0)) + " = cmpw(s32(" + R(n) + "), 0, " + use("so") + ");"; }
void FuncEmitter::emitRec(u32 n) { emit(rec(n)).compare = 0; }
Code FuncEmitter::crBit(u32 bi) { return Code::crBitTest(bi, true); }
Code FuncEmitter::crTest(u32 bi) { return Code::crBitTest(bi, false); }
Code FuncEmitter::memCall(const std::string& fn) { return Code(fn + "(mem, ", Code::kMem); }

// A call of target: direct where a function starts there, else through the
// dispatcher; with a register (reg, "ctr" or "t"), through the dispatcher.
Part FuncEmitter::site(Part::Kind kind, u32 target, const char* reg) const {
    if (reg) {
        const Code r = localIndex(reg, std::strlen(reg)) >= 0 ? use(reg) : Code(reg);
        return sitePart(kind, "c.call(" + r + ")", Part::kRegister);
    }
    if (rc_.funcs.count(target)) return sitePart(kind, rc_.callExpr(target), Part::kDirect, target);
    return sitePart(kind, rc_.callExpr(target), Part::kAddress, target);
}

Line FuncEmitter::tailCall(u32 target, const char* reg) const {
    Line l;
    l += site(Part::kTail, target, reg);
    l.leaves = true;
    return l;
}
Line FuncEmitter::ret() {
    Line l;
    l += sitePart(Part::kRet, "", Part::kAddress);
    l.leaves = true;
    return l;
}
Line FuncEmitter::reloadAll() {
    Line l;
    Part reload;
    reload.kind = Part::kReloadAll;
    l += reload;
    return l;
}

void FuncEmitter::translateWord(u32 w, u32 pc) {
    const size_t before = stmts_.size();
    try {
        insn(w, pc);
    } catch (const Unsupported& u) {
        stmts_.resize(before);  // nothing half-emitted stays behind
        emit(Code(fmt("spill(); c.unimplemented(0x%08Xu, 0x%08Xu);", pc, w), Code::kSync | Code::kContext)).comment =
            u.what;
        rc_.unsupported[u.what]++;
    }
    noteInsn(before, w, pc);
    if (inlinedNow_ && stmts_.size() > before) stmts_[before].insn += fmt(" (%s, inlined)", inlined_.c_str());
}

// The instruction's first line names it: "// 8000366C  mr r22,r3". A line
// that is only a comment (an instruction without effect here) becomes the
// note, with the comment's reason after it unless it only repeats the name.
void FuncEmitter::noteInsn(size_t before, u32 w, u32 pc) {
    if (stmts_.size() == before) return;
    Stmt& s = stmts_[before];
    s.insn = disassemble(w, pc);
    if (s.parts.empty() && !s.comment.empty()) {
        s.noteOnly = true;
        if (s.comment == s.insn) s.comment.clear();  // the reason only repeats the name
    } else if (s.comment.empty()) {
        s.first = true;
    }
}

namespace {

// A word an inlined leaf may hold: register work, loads and stores (none
// that moves r1 or takes its value: the caller's frame is the leaf's), float
// and paired-single work; no branch, no access of SPRs, MSR, FPSCR or the
// time base, no trap or system call.
bool inlinableWord(u32 w) {
    const FrameOp frame = frameOpOf(w);
    return frame.kind == FrameOp::kOther && !frame.framePointer && useOf(w).plain;
}

}  // namespace

bool FuncEmitter::inlinable(u32 target) const {
    auto f = rc_.funcs.find(target);
    if (f == rc_.funcs.end() || target == start_ || rc_.hle.count(target) || rc_.hooks.count(f->second.name))
        return false;
    const u32 size = f->second.size;
    if (size < 4 || size > 4 * rc_.inlineWords || size % 4 != 0 || !rc_.dol.has(target) ||
        !rc_.dol.has(target + size - 4))
        return false;
    if (rc_.patchIn(target, target + size) || rc_.jumpTableIn(target, target + size)) return false;
    if (rc_.dol.word(target + size - 4) != 0x4E800020u) return false;  // blr
    for (u32 at = target; at < target + size - 4; at += 4)
        if (!inlinableWord(rc_.dol.word(at))) return false;
    return true;
}

// A call of a small leaf: LR set as the call sets it, then the leaf's words
// translated here on the caller's locals, each with its own address in its
// note; its blr goes on after the call. No context is handed over, so float
// arguments and results stay in the caller's float copies. False, with
// nothing emitted, where a word has no translation.
bool FuncEmitter::inlineCall(u32 target) {
    if (patchedNow_ || !inlinable(target)) return false;
    const size_t before = stmts_.size();
    const ValueFacts facts = facts_;
    const u32 fresh = fresh_, hostBases = hostBases_, runBytes = pipeRunBytes_;
    const u64 singles = singles_, quiet = quiet_;
    const bool runs = pipeRuns_;
    const std::map<u32, u32> run = pipeRun_;
    const std::map<u32, RowLane> rowLanes = rowLanes_;
    const u32 start = start_, end = end_, pc = pc_;
    E(linkToNext());
    noteShadows(stmts_.size() - 1);
    start_ = target;
    end_ = target + rc_.funcs.at(target).size;
    bool ok = true;
    for (u32 at = target; at < end_ - 4 && ok; at += 4) {
        pc_ = at;
        const size_t from = stmts_.size();
        const u32 w = rc_.dol.word(at);
        try {
            insn(w, at);
        } catch (const Unsupported&) {
            ok = false;
            break;
        }
        noteInsn(from, w, at);
        for (size_t i = from; i < stmts_.size(); i++) stmts_[i].at = at;
        facts_.step(w, false, stmts_, from);
        noteShadows(from);
    }
    start_ = start;
    end_ = end;
    pc_ = pc;
    if (!ok) {
        stmts_.resize(before);
        facts_ = facts;
        fresh_ = fresh;
        singles_ = singles;
        quiet_ = quiet;
        madeSingles_ = madeQuiet_ = 0;
        hostBases_ = hostBases;
        pipeRun_ = run;
        rowLanes_ = rowLanes;
        pipeRunBytes_ = runBytes;
        pipeRuns_ = runs;
        madeFresh_ = keptCopy_ = madeBoth_ = 0;
        return false;
    }
    inlinedNow_ = true;
    inlined_ = rc_.funcs.at(target).name;
    return true;
}

// Labels stand only at branch targets, jump-table cases and the return points
// of calls; patch words count too, as they are translated.
void FuncEmitter::findJoins() {
    joins_.clear();
    auto note = [&](u32 w, u32 pc, bool patched) {
        const u32 op = bits(w, 0, 5);
        u32 target = 0;
        if (branchTarget(w, pc, target)) joins_.insert(target);
        // An inlined call returns to no label: its leaf's code runs on in the straight line.
        const bool inlined = !patched && op == op::kB && target != pc + 4 && inlinable(target);
        if ((op == op::kB || op == op::kBc || op == op::kOp19) && (w & 1) && !inlined) joins_.insert(pc + 4);
    };
    for (u32 pc = start_; pc < end_; pc += 4) {
        auto p = rc_.patches.find(pc);
        const bool patched = p != rc_.patches.end() && !p->second.empty();
        note(rc_.dol.word(pc), pc, patched);
        if (p != rc_.patches.end())
            for (const Patch& patch : p->second) note(patch.word, pc, true);
        auto jt = rc_.jumpTables.find(pc);
        if (jt != rc_.jumpTables.end()) joins_.insert(jt->second.begin(), jt->second.end());
        if (pc + 4 < pc) break;
    }
    // Where a jump may be threaded (threadedJump), the ends it may go to are
    // labels too. Only jumps whose straight run sets a register the run at the
    // target compares are considered: every join costs the facts there.
    const std::set<u32> branchJoins = joins_;
    for (u32 pc = start_; pc < end_; pc += 4) {
        u32 w = 0, target = 0, constants = 0;
        if (wordAt(pc, w) && localJump(w, pc, target) && (constants = constantsBefore(pc, branchJoins)) != 0) {
            std::set<u32> ends;
            u32 compared = 0;
            threadEnds(
                target, [this](u32 at, u32& word) { return wordAt(at, word); }, ends, compared);
            if (!ends.empty() && (constants & compared)) joins_.insert(ends.begin(), ends.end());
        }
        if (pc + 4 < pc) break;
    }
}

bool FuncEmitter::wordAt(u32 pc, u32& w) const {
    if (!isInsnAddr(pc)) return false;
    auto p = rc_.patches.find(pc);
    if (p != rc_.patches.end() && !p->second.empty()) return false;
    w = rc_.dol.word(pc);
    return true;
}

bool FuncEmitter::localJump(u32 w, u32 pc, u32& target) const {
    return !(w & 1u) && branchTarget(w, pc, target) && isInsnAddr(target);
}

// The GPRs a li, lis, ori or oris sets in the straight run before pc: the
// candidates for a value the facts know at pc.
u32 FuncEmitter::constantsBefore(u32 pc, const std::set<u32>& joins) const {
    u32 set = 0;
    for (u32 q = pc; q > start_ && !joins.count(q);) {
        q -= 4;
        const u32 w = rc_.dol.word(q), op = bits(w, 0, 5);
        if (op == op::kB || op == op::kBc || op == op::kOp19) break;
        if ((op == op::kAddi || op == op::kAddis) && bits(w, 11, 15) == 0) set |= 1u << bits(w, 6, 10);
        if (op == op::kOri || op == op::kOris) set |= 1u << bits(w, 11, 15);
    }
    return set;
}

std::optional<ThreadedJump> FuncEmitter::threadedJump(u32 target) const {
    if (!useFacts_ || patchedNow_) return std::nullopt;
    std::optional<ThreadedJump> t = threadJump(
        target, [this](u32 at, u32& word) { return wordAt(at, word); },
        [this](u32 r, u32& v) {
            const Range k = facts_.proven(r);
            v = k.lo;
            return k.lo == k.hi;
        });
    if (!t || !isInsnAddr(t->end) || !joins_.count(t->end)) return std::nullopt;
    return t;
}

// The compares of a threaded jump, as their own words would emit them.
Line FuncEmitter::threadedCompares(const ThreadedJump& t) {
    Line out;
    for (u32 at : t.compares) {
        const size_t before = stmts_.size();
        insn(rc_.dol.word(at), at);
        for (size_t i = before; i < stmts_.size(); i++) {
            for (const Part& p : stmts_[i].parts) out += p;
            out += Line(" ");
        }
        stmts_.resize(before);
    }
    return out;
}

Body FuncEmitter::body() {
    Body b = records();
    placePolls(b);
    return b;
}

Body FuncEmitter::records() {
    findJoins();
    planSingleJoins();
    // The frame's private slots depend on the words alone: found once for
    // every round of bodyOnce below.
    privateSlots_.clear();
    privateWords_.clear();
    if (!rc_.patchIn(start_, end_) && !rc_.jumpTableIn(start_, end_) && !rc_.entryInside(start_, end_)) {
        privateSlots_ = privateSlots(rc_.dol, start_, end_);
        privateWords_ = privateWords(rc_.dol, start_, end_, privateSlots_);
    }
    restored_ = restoredFprs(rc_.dol, start_, end_, privateSlots_);
    // The untranslated-word counts as they stood before this function, for a
    // second pass to start from.
    const std::map<std::string, u32> unsupportedBefore = rc_.unsupported;
    Body out = bodyOnce();
    // Singles across labels: from all known at every join down to what the
    // ways in agree on (a few rounds; none known if they do not settle).
    for (int round = 0; singleJoins_ && !joinsAgree(); round++) {
        if (round == 6) assumedAt_.clear();
        labels_.clear();
        returnPoints_.clear();
        rc_.unsupported = unsupportedBefore;
        out = bodyOnce();
        if (round == 6) break;
    }
    // Every label must be a join, or a range proven or a float copy made fresh
    // before it would be used after it: should one not be (a branch form the
    // scan does not know), the body is made again without facts and copies.
    if (std::includes(joins_.begin(), joins_.end(), labels_.begin(), labels_.end())) return out;
    useFacts_ = false;
    noShadows_ = true;
    singleJoins_ = false;
    labels_.clear();
    returnPoints_.clear();
    rc_.unsupported = unsupportedBefore;
    return bodyOnce();
}

Body FuncEmitter::bodyOnce() {
    facts_ = ValueFacts();
    for (const auto& [r, v] : rc_.constantBases) facts_.setConstant(r, v);
    hostBases_ = 0;
    rowLanes_.clear();
    rows_ = 0;
    frameTemps_ = 0;
    pipeBases_ = 0;
    pipeRun_.clear();
    pipeRunBytes_ = 0;
    pipeRuns_ = false;
    for (u32 pc = start_; pc < end_; pc += 4) {
        const u32 w = rc_.dol.word(pc);
        const u32 imm = w & 0xFFFFu;
        if (bits(w, 0, 5) == op::kAddis && bits(w, 11, 15) == 0 && (imm == 0xCC00u || imm == 0xCC01u))
            pipeBases_ |= 1u << bits(w, 6, 10);
    }
    std::vector<std::pair<size_t, u32>> placeholders;
    planShadows();
    Body out;
    for (u32 pc = start_; pc < end_; pc += 4) {
        pc_ = pc;
        const u32 w = rc_.dol.word(pc);
        const size_t firstLine = stmts_.size();
        placeholders.push_back({stmts_.size(), pc});
        stmts_.emplace_back();
        const size_t from = stmts_.size();
        // Other paths arrive: no proven range and no fresh float copy holds.
        if (joins_.count(pc)) {
            facts_.join();
            fresh_ = 0;
            // The way in from the line before (or the entry), then what every way in has.
            if (singleJoins_) edgeInto(pc, singles_, quiet_);
            singles_ = quiet_ = 0;
            if (singleJoins_) {
                const auto a = assumedAt_.find(pc);
                if (a != assumedAt_.end()) std::tie(singles_, quiet_) = a->second;
            }
        }
        auto p = rc_.patches.find(pc);
        const bool patched = p != rc_.patches.end() && !p->second.empty();
        patchedNow_ = patched;
        sideExit_ = std::string::npos;
        if (patched) {
            out.patched = true;
            bool first = true;
            for (const Patch& patch : p->second) {
                E(Code(fmt(first ? "if (g_patches[%u]) {" : "} else if (g_patches[%u]) {", patch.id), Code::kControl));
                first = false;
                translateWord(patch.word, pc);
            }
            E("} else {");
            translateWord(w, pc);
            E("}");
        } else {
            translateWord(w, pc);
        }
        if (stmts_.size() > from) {
            const FrameOp frame = frameOpOf(w);
            for (size_t i = from; i < stmts_.size(); i++) stmts_[i].frame = frame;
        }
        if (!inlinedNow_) {
            facts_.step(w, patched, stmts_, from, patched ? std::string::npos : sideExit_);
            noteShadows(firstLine + 1);
        }
        inlinedNow_ = false;
        if (pc + 4 < pc) break;  // end of the address space
    }
    const size_t insnLines = stmts_.size();
    // Running off the end continues in whatever follows, unless the last word
    // is an unconditional branch or return.
    const u32 last = rc_.dol.word(end_ - 4);
    const u32 op = bits(last, 0, 5);
    const u32 xo = bits(last, 21, 30);
    const bool ends = (op == op::kB && (last & 1) == 0) || (op == op::kOp19 && (xo == op::kBclr || xo == op::kBcctr) &&
                                                            (last & 1) == 0 && (bits(last, 6, 10) & 20) == 20);
    if (!ends) emit(tailCall(end_));
    if (!returnPoints_.empty()) nonLocalLanding();

    out.shadows = shadowed_;
    out.restored = restored_;
    out.stmts.reserve(stmts_.size() - placeholders.size() + labels_.size() + 3);
    if (!returnPoints_.empty()) {
        Stmt& s = out.stmts.emplace_back();
        s.kind = Stmt::kEntrySp;
        s.parts.push_back(codePart(Code(kEntrySpCode, Code::kSync)));
        s.record();
    }
    std::string temps;
    for (u32 n = 0; n < 32; n++)
        if (frameTemps_ & (1u << n)) temps += (temps.empty() ? "[[maybe_unused]] u32 " : ", ") + fmt("fi%u = 0", n);
    if (!temps.empty()) temps += ";";
    // The private frame slots' locals (privateSlots); the 0 stands for the
    // stale bytes a load before any store would find.
    std::set<s32> slots;
    for (const auto& [pc, off] : privateSlots_) slots.insert(off);
    for (s32 off : slots)
        temps += (off == *slots.begin() ? " [[maybe_unused]] double " : ", ") + fmt("sv%d = 0.0", off);
    if (!slots.empty()) temps += ";";
    // The frame's own words (privateWords), 0 as for the slots.
    std::set<s32> own;
    for (const auto& [pc, off] : privateWords_) {
        own.insert(off);
        const u32 w = rc_.dol.word(pc), opcode = bits(w, 0, 5);
        if (opcode == op::kLfd || opcode == op::kStfd) own.insert(off + 4);
    }
    for (s32 off : own) temps += (off == *own.begin() ? " [[maybe_unused]] u32 " : ", ") + fmt("fw%d = 0", off);
    if (!own.empty()) temps += ";";
    for (const std::string& decl :
         {shadowed_ ? shadowDeclaration() : "", hostBases_ ? hostBaseDeclaration() : "", rowDeclaration(), temps,
          std::string(pipeRuns_ ? "[[maybe_unused]] PipeRun pr{};" : "")}) {
        if (decl.empty()) continue;
        Stmt& s = out.stmts.emplace_back();
        s.parts.push_back(codePart(decl));
        s.record();
    }
    size_t next = 0;
    u32 pc = 0;
    for (size_t i = 0; i < stmts_.size(); i++) {
        if (next < placeholders.size() && placeholders[next].first == i) {
            pc = placeholders[next++].second;
            if (labels_.count(pc)) {
                Stmt& l = out.stmts.emplace_back();
                l.kind = Stmt::kLabel;
                l.label = pc;
            }
            continue;
        }
        Stmt& s = out.stmts.emplace_back(std::move(stmts_[i]));
        s.pc = i < insnLines ? pc : 0;
    }
    stmts_.clear();
    return out;
}

std::vector<std::string> FuncEmitter::frameOf(const Body& body, const LocalSet& used, const LocalSet& written) {
    std::vector<std::string> head = frame(used, written);
    // Memory accesses and polls work on the function's copy of the guest
    // memory globals (GuestMem in recomp/ctx.h).
    if (usesMem(body)) head.insert(head.begin(), "    const GuestMem mem = guestMem();");
    return head;
}

std::vector<std::string> FuncEmitter::finish(const Body& body, const LocalSet& used, const LocalSet& written) {
    std::vector<std::string> head = frameOf(body, used, written);
    frameSize_ = head.size();
    for (std::string& line : print(body)) head.push_back(std::move(line));
    head.push_back("#undef spill");
    head.push_back("#undef reload");
    return head;
}

std::vector<std::string> FuncEmitter::translate() {
    Body b = body();
    LocalSet used, written;
    bodyLocals(b, used, written);
    narrowPolls(b, used, written);
    addColdCopies(b);
    return finish(b, used, written);
}

// A call normally comes back with LR = its return address: the callee's blr
// used it. Any other LR means the guest left the call non-locally (longjmp,
// a goto out of a nested function, an unwinder): it restored r1 and LR of an
// outer frame and returned there. Continuing here would run this frame again;
// instead the check sends control to the landing block below.
Line FuncEmitter::checkedCall(u32 target, const char* reg, u32 ret) {
    returnPoints_.insert(ret);
    Part call = site(Part::kCall, target, reg);
    call.checked = true;
    Line l;
    l += std::move(call);
    l += Code(" if (", Code::kControl) + use("lr") + fmt(" != 0x%08Xu) ", ret);
    l += gotoPart(kLandingLabel, false);
    return l;
}

// The landing block of a function with calls. The frame that made the call
// the guest returned to is the innermost one whose entry r1 lies above the
// restored r1 and whose body holds LR: it continues at that return point,
// with every register as the guest left it in the context (a call site
// reloads only what its callee may change, which no longer covers a jump
// from deeper down).
// Every other frame returns at once, so the host stack unwinds to it. The
// entry r1 is kept in a local read at entry, before any label (body).
void FuncEmitter::nonLocalLanding() {
    Line cases;
    for (u32 t : returnPoints_) {
        if (!isInsnAddr(t)) continue;
        labels_.insert(t);
        cases += Code(fmt(" case 0x%08Xu: ", t), Code::kControl);
        cases += gotoPart(t, false);
    }
    Stmt& label = stmts_.emplace_back();
    label.kind = Stmt::kLabel;
    label.label = kLandingLabel;
    emit(Code(fmt("if (c.lr - 0x%08Xu < 0x%08Xu && c.r[1] < entry_sp) { ", start_, end_ - start_),
              Code::kControl | Code::kSync) +
         reloadAll() + Code(" switch (c.lr) {", Code::kControl | Code::kSync) + cases +
         Code(" default: break; } }", Code::kControl))
        .kind = Stmt::kLanding;
    Line back(Code("return;", Code::kControl));
    back.leaves = true;
    E(back);
}

Code FuncEmitter::branchCond(u32 bo, u32 bi) {
    Code ctr, crb;
    if ((bo & 4) == 0) {
        E(update(use("ctr")) + "--;");
        ctr = use("ctr") + ((bo & 2) ? " == 0" : " != 0");
    }
    if ((bo & 16) == 0) {
        const Code test = crTest(bi);
        crb = (bo & 8) ? test : "!" + test;
    }
    if (ctr.empty() && crb.empty()) return "true";
    if (ctr.empty()) return crb;
    if (crb.empty()) return ctr;
    return ctr + " && " + crb;
}

// A goto needs the label of a translated instruction: a target between two
// instruction words (possible only with a misaligned symbol) goes through the
// dispatcher like any address outside the function.
bool FuncEmitter::isInsnAddr(u32 a) const { return a >= start_ && a < end_ && (a - start_) % 4 == 0; }

Line FuncEmitter::jump(u32 target) {
    labels_.insert(target);
    Line j;
    j += gotoPart(target, target <= pc_);
    j.leaves = true;
    return j;
}

// A link branch to the very next word (bcl 20,31,$+4, then mflr) is how
// position-independent code reads its own address: taken or not, it only sets
// LR and goes on with the next instruction. Never a call: no function starts
// there, and one that did would run twice.
Code FuncEmitter::linkToNext() { return set(use("lr")) + fmt(" = 0x%08Xu;", pc_ + 4); }

namespace {
const Code& ifOpen() {
    static const Code c("if (", Code::kControl);
    return c;
}
}  // namespace

Line FuncEmitter::targetCode(u32 target, bool link, const Code& cond) {
    const bool always = cond.text() == "true";
    if (link) {
        if (target == pc_ + 4) return linkToNext();
        E(linkToNext());
        const Line call = checkedCall(target, nullptr, pc_ + 4);
        return always ? call : ifOpen() + cond + ") { " + call + " }";
    }
    // A jump back to the function's own start (gcc's "for (;;);" idle loop, or a
    // leaf loop without prologue) stays a polled goto: a self tail call would
    // skip the poll and grow the host stack.
    if (isInsnAddr(target)) {
        if (std::optional<ThreadedJump> t = threadedJump(target)) {
            if (!always) return ifOpen() + cond + ") { " + threadedCompares(*t) + jump(t->end) + " }";
            for (u32 at : t->compares) insn(rc_.dol.word(at), at);
            return jump(t->end);
        }
        const Line j = jump(target);
        return always ? j : ifOpen() + cond + ") " + j;
    }
    const Line call = tailCall(target);
    return always ? call : ifOpen() + cond + ") { " + call + " }";
}

void FuncEmitter::branch(u32 w, u32 pc) {
    const bool aa = (w & 2) != 0;
    const bool lk = (w & 1) != 0;
    if (bits(w, 0, 5) == op::kB) {
        const u32 li = sext26(w & 0x03FFFFFCu);
        const u32 target = aa ? li : pc + li;
        if (lk && target != pc + 4 && inlineCall(target)) return;
        E(targetCode(target, lk));
        return;
    }
    const u32 bd = u32(sext(w & 0xFFFCu, 16));
    const Code cond = branchCond(bits(w, 6, 10), bits(w, 11, 15));
    const u32 target = aa ? bd : pc + bd;
    E(targetCode(target, lk, cond));
    if (!lk && cond.text() != "true" && isInsnAddr(target)) sideExit_ = stmts_.size() - 1;
}

bool FuncEmitter::branch19(u32 w, u32 pc) {
    const u32 xo = bits(w, 21, 30);
    const u32 bo = bits(w, 6, 10);
    const u32 bi = bits(w, 11, 15);
    const bool lk = (w & 1) != 0;
    if (xo == op::kBclr) {
        const Code cond = branchCond(bo, bi);
        const bool always = cond.text() == "true";
        if (lk) {
            const Line call = checkedCall(0, "t", pc + 4);
            E("{ const u32 t = " + use("lr") + "; " + set(use("lr")) + fmt(" = 0x%08Xu; ", pc + 4) +
              (always ? call : ifOpen() + cond + ") { " + call + " }") + " }");
        } else {
            E(always ? ret() : ifOpen() + cond + ") { " + ret() + " }");
        }
        return true;
    }
    if (xo == op::kBcctr) {
        const Code cond = branchCond(bo | 4, bi);  // bcctr never decrements CTR
        const bool always = cond.text() == "true";
        if (lk) {
            const Line call = checkedCall(0, "ctr", pc + 4);
            E(set(use("lr")) + fmt(" = 0x%08Xu; ", pc + 4) + (always ? call : ifOpen() + cond + ") { " + call + " }"));
            return true;
        }
        auto jt = rc_.jumpTables.find(pc);
        if (jt != rc_.jumpTables.end() && !jt->second.empty()) {
            std::set<u32> targets(jt->second.begin(), jt->second.end());
            Line cases;
            for (u32 t : targets) {
                if (!isInsnAddr(t)) continue;
                labels_.insert(t);
                if (!cases.parts.empty()) cases += Line(" ");
                // A case that goes backward closes a loop: poll like any back-edge.
                cases += Code(fmt("case 0x%08Xu: ", t), Code::kControl);
                cases += gotoPart(t, t <= pc);
            }
            Line sw = Code("switch (", Code::kControl) + use("ctr") + ") { " + cases +
                      Code(" default: ", Code::kControl) + tailCall(0, "ctr") + " }";
            sw.leaves = true;
            E(always ? sw : ifOpen() + cond + ") { " + sw + " }");
            return true;
        }
        E(always ? tailCall(0, "ctr") : ifOpen() + cond + ") { " + tailCall(0, "ctr") + " }");
        return true;
    }
    return false;
}

}  // namespace qvrc
