#include "src/recompiler/summary.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <string_view>
#include <unordered_map>

#include "src/recompiler/cold_loops.h"
#include "src/recompiler/poll_liveness.h"
#include "src/recompiler/private_slots.h"

namespace qvrc {

namespace {

// An FPR with its paired-single half, which go together in calls and saves.
void addFpr(LocalSet& s, int f) { s[size_t(kFirstFpr + f)] = s[size_t(kFirstPs1 + f)] = true; }

LocalSet allSet() {
    LocalSet s;
    s.set();
    return s;
}

// A call to a host replacement of an SDK function. The replacements are our
// own code and keep the calling convention: they read the argument registers
// (r3-r10, f1-f8, cr1 for the variadic float flag), the stack and small-data
// bases, and LR for their log lines, and give back r3, r4, f1, f2 and LR; they
// neither read nor write a paired half (the SDK takes and returns floats and
// doubles, never pairs). FPSCR's condition code goes both ways, for one that
// saves or loads a context. A guest callback one of them runs may leave other
// volatile registers changed in the context, but a caller cannot rely on a
// volatile register across a call to code its compiler did not see, so the
// caller's locals stand as they are.
constexpr long kHostCallee = -2;
// A call through CTR or LR (bctrl, blrl): function pointers, virtual calls,
// callbacks. Its target keeps the calling convention like any callee whose
// code its caller's compiler did not see: it reads and gives back every
// register but the volatile ones that carry no argument (r0, r11, r12, f0,
// f9-f13, cr0, cr5-cr7, XER's CA and OV; SO stays, as compares copy it).
// Those stay in the caller's locals, which its compiler did not rely on
// across the call.
constexpr long kIndirectCallee = -3;
// A host replacement that also reads the caller's saved registers r14-r31:
// the GX calls, whose caller's object and type registers key the records
// they leave for frame interpolation (the caller-range tag rules).
constexpr long kHostSavedCallee = -4;

// r3-r10 and f1-f8 with their paired halves.
LocalSet argumentRegisters() {
    LocalSet s;
    for (int r = 3; r <= 10; r++) s[size_t(r)] = true;
    for (int f = 1; f <= 8; f++) addFpr(s, f);
    return s;
}

// f1-f8 with their paired halves: the float arguments.
LocalSet floatArguments() {
    LocalSet s;
    for (int f = 1; f <= 8; f++) addFpr(s, f);
    return s;
}

LocalSet hostReads() {
    LocalSet s = argumentRegisters();
    for (int f = 1; f <= 8; f++) s[size_t(kFirstPs1 + f)] = false;
    for (int r : {1, 2, 13}) s[size_t(r)] = true;
    s[size_t(kFirstCrf + 1)] = true;
    s[kLrLocal] = true;
    return s;
}

// What a hook, or a host replacement that looks at its caller, reads: the
// host reads and the caller's saved registers.
LocalSet hostSavedReads() {
    LocalSet s = hostReads();
    for (int r = 14; r < 32; r++) s[size_t(r)] = true;
    return s;
}

LocalSet indirectSet() {
    LocalSet s = allSet();
    for (int r : {0, 11, 12}) s[size_t(r)] = false;
    for (int f : {0, 9, 10, 11, 12, 13}) s[size_t(kFirstFpr + f)] = s[size_t(kFirstPs1 + f)] = false;
    for (int cr : {0, 5, 6, 7}) s[size_t(kFirstCrf + cr)] = false;
    for (const char* x : {"ca", "ov"}) s[size_t(localIndex(x, 2))] = false;
    return s;
}

// What a callee reached through a register may read: FPSCR's condition
// code is volatile across calls, so not that.
LocalSet indirectReads() {
    LocalSet s = indirectSet();
    s[kFpccLocal] = false;
    return s;
}

LocalSet hostMods() {
    LocalSet s;
    for (int r : {3, 4}) s[size_t(r)] = true;
    for (int f : {1, 2}) s[size_t(kFirstFpr + f)] = true;
    s[kLrLocal] = true;
    return s;
}

// The state of the frame analysis at one line: r1 as the entry's r1 plus sp,
// which registers still hold their entry value, and what the slots hold.
struct FrameState {
    bool reached = false;
    bool spKnown = true;
    int sp = 0;
    LocalSet clean;                            // holds the value it had at entry
    std::map<int, std::pair<int, int>> slots;  // entry offset -> (register whose entry value, width)
    int tag[32];                               // GPR holding another register's entry value, or -1

    int valueOf(int r) const {
        if (clean[size_t(r)]) return r;
        return r < 32 ? tag[r] : -1;
    }
    void write(int r) {
        clean[size_t(r)] = false;
        if (r < 32) tag[r] = -1;
        if (r == 1) spKnown = false;
    }
    void invalidate(int at, int width) {
        for (auto it = slots.begin(); it != slots.end();) {
            if (it->first < at + width && at < it->first + it->second.second) it = slots.erase(it);
            else ++it;
        }
    }
    // Meet of two paths; true when this state changed.
    bool meet(const FrameState& o) {
        if (!reached) {
            *this = o;
            return true;
        }
        bool changed = false;
        if (spKnown && (!o.spKnown || o.sp != sp)) {
            spKnown = false;
            changed = true;
        }
        const LocalSet c = clean & o.clean;
        if (c != clean) {
            clean = c;
            changed = true;
        }
        for (auto it = slots.begin(); it != slots.end();) {
            auto j = o.slots.find(it->first);
            if (j == o.slots.end() || j->second != it->second) {
                it = slots.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
        for (int i = 0; i < 32; i++)
            if (tag[i] != o.tag[i] && tag[i] != -1) {
                tag[i] = -1;
                changed = true;
            }
        return changed;
    }
};

// ---- one function --------------------------------------------------------------------------------

struct Unit {
    FuncBody* body = nullptr;
    BodyFlow flow;
    LocalSet used, written;
    bool fixed = false;           // patch switches: every site keeps its full form
    bool sync = false;            // a line reads and writes the whole context
    bool framePointer = false;    // takes an address inside its frame
    std::vector<long> callee;     // per site: index of a summarised function, or -1
    std::vector<bool> noFloats;   // per site: a call passing a variadic callee no floats
    std::vector<bool> floatSave;  // per line: a prologue save of f1-f8 skipped when none are passed
    std::vector<FrameOp> ops;     // per line: the frame effect of the line's instruction (first line only)
    std::vector<bool> firstOfInsn;
    std::vector<LocalSet> saves;  // per line: registers its instruction stores to a stack slot

    LocalSet reads, mods, seen;
    // What it reads when called with CR bit 6 clear: its prologue's saves
    // of f1-f8 skipped.
    LocalSet readsNoFloats;
    // Equal to their entry values at every exit: no change for the caller.
    LocalSet unchanged;
    // Of those, the ones saved to a slot only to be restored: storing them
    // there (or mflr for LR) is no read for the caller.
    LocalSet kept;
    std::vector<LocalSet> restored;  // per line: registers given back their entry value there
    std::vector<LocalSet> in, out;
    std::vector<LocalSet> siteGen;    // per site: what it reads
    std::vector<LocalSet> siteSpill;  // per site: what it writes back
};

struct Program {
    std::vector<Unit> funcs;
    std::vector<std::vector<size_t>> callers;  // functions with a site calling or tail-calling each

    LocalSet readsOf(long g) const {
        static const LocalSet host = hostReads(), hostSaved = hostSavedReads(), indirect = indirectReads();
        if (g == kHostSavedCallee) return hostSaved;
        return g == kHostCallee ? host : g == kIndirectCallee ? indirect : g < 0 ? allSet() : funcs[size_t(g)].reads;
    }
    // What site s of f reads of its callee: at a call passing no floats,
    // f1-f8 are no argument (a host replacement reads only its arguments).
    LocalSet siteReads(const Unit& f, size_t s) const {
        const long g = f.callee[s];
        if (!f.noFloats[s] || g == kIndirectCallee || (g < 0 && g != kHostCallee && g != kHostSavedCallee))
            return readsOf(g);
        if (g < 0) return readsOf(g) & ~floatArguments();
        return funcs[size_t(g)].readsNoFloats;
    }
    LocalSet modsOf(long g) const {
        static const LocalSet host = hostMods(), indirect = indirectSet();
        if (g == kHostSavedCallee) return host;
        return g == kHostCallee ? host : g == kIndirectCallee ? indirect : g < 0 ? allSet() : funcs[size_t(g)].mods;
    }

    // What the context must hold at each site, from the callees' summaries,
    // and the liveness it gives.
    void live(Unit& f) const {
        LocalSet changed = f.written;
        for (size_t s = 0; s < f.flow.sites.size(); s++)
            if (f.flow.sites[s].kind != ExitSite::kRet) changed |= modsOf(f.callee[s]);
        // At a return: what a caller reads that this function may have changed.
        // The unchanged ones are restored to what the context held at entry.
        const LocalSet atReturn = f.seen & changed & ~f.unchanged;
        f.siteGen.assign(f.flow.sites.size(), LocalSet());
        f.siteSpill.assign(f.flow.sites.size(), LocalSet());
        for (size_t s = 0; s < f.flow.sites.size(); s++) {
            const ExitSite& site = f.flow.sites[s];
            if (site.kind == ExitSite::kCall) f.siteGen[s] = siteReads(f, s);
            else if (site.kind == ExitSite::kTail) f.siteGen[s] = readsOf(f.callee[s]) | atReturn;
            else f.siteGen[s] = atReturn;
            // Leaving, the unchanged registers also go back, restored to their
            // entry values: a call in between may have seen other values.
            f.siteSpill[s] = (f.siteGen[s] | (site.kind == ExitSite::kCall ? LocalSet() : f.unchanged)) & f.written;
        }
        // Saving a kept register is no read for the caller.
        BodyFlow flow = f.flow;
        for (size_t i = 0; i < flow.gen.size(); i++) flow.gen[i] &= ~(f.saves[i] & f.kept);
        f.in = liveIn(flow, f.siteGen, &f.out);
    }

    struct FrameFacts {
        LocalSet dirty;                  // may not hold the entry value at some return or tail call
        LocalSet touched;                // written somewhere, by the function or a callee
        LocalSet escaped;                // an entry value read from a slot or a copy other than to restore it
        std::vector<LocalSet> restored;  // per line: registers it gives back their entry value
    };

    FrameFacts frameFacts(const Unit& f) const {
        const size_t n = f.flow.gen.size();
        FrameFacts out;
        out.restored.assign(n, LocalSet());
        if (n == 0) {
            out.dirty = out.touched = out.escaped = allSet();
            return out;
        }
        std::vector<FrameState> at(n);
        FrameState start;
        start.reached = true;
        start.clean.set();
        for (int& t : start.tag) t = -1;
        at[0] = start;
        std::deque<size_t> work{0};
        std::vector<bool> queued(n, false);
        queued[0] = true;
        while (!work.empty()) {
            const size_t i = work.front();
            work.pop_front();
            queued[i] = false;
            FrameState s = at[i];
            if (!s.spKnown) {
                out.dirty = out.touched = out.escaped = allSet();
                return out;
            }
            for (size_t k : f.flow.sitesOf[i]) {
                const ExitSite& site = f.flow.sites[k];
                LocalSet reads = site.kind == ExitSite::kRet ? f.seen : siteReads(f, k);
                if (site.kind == ExitSite::kTail) reads |= f.seen;
                for (int r = 0; r < 32; r++)
                    if (s.tag[r] >= 0 && reads[size_t(r)]) out.escaped[size_t(s.tag[r])] = true;
                if (site.kind == ExitSite::kCall) continue;
                out.dirty |= ~s.clean;
                if (s.sp != 0) out.dirty[1] = true;
                // What a tail callee changes is changed at this exit.
                if (site.kind == ExitSite::kTail) out.dirty |= modsOf(f.callee[k]);
            }
            if (f.flow.toExit[i] || f.flow.sync[i]) out.dirty = out.escaped = allSet();
            step(f, i, s, out);
            if (!s.spKnown) {
                out.dirty = out.touched = out.escaped = allSet();
                return out;
            }
            for (size_t j : f.flow.succ[i]) {
                if (at[j].meet(s) && !queued[j]) {
                    queued[j] = true;
                    work.push_back(j);
                }
            }
        }
        return out;
    }

    void step(const Unit& f, size_t i, FrameState& s, FrameFacts& facts) const {
        const FrameOp& op = f.ops[i];
        // The line's writes but those the instruction's own effect decides.
        LocalSet own;
        if (op.kind == FrameOp::kLoad || op.kind == FrameOp::kMflr)
            for (int k = 0; k < op.count; k++) own[size_t(op.reg + k)] = true;
        if (op.kind == FrameOp::kMtlr) own[kLrLocal] = true;
        if (op.kind == FrameOp::kMoveSp) own[1] = true;
        const LineLocals& l = f.body->body.stmts[i].effect().locals;
        // A copy of an entry value read for anything but a save or mtlr.
        if (op.kind != FrameOp::kSave && op.kind != FrameOp::kMtlr)
            for (int r = 0; r < 32; r++)
                if (s.tag[r] >= 0 && l.read[size_t(r)]) facts.escaped[size_t(s.tag[r])] = true;
        const LocalSet writes = l.written & ~own;
        for (int r = 0; r < kLocalCount; r++)
            if (writes[size_t(r)]) s.write(r);
        facts.touched |= l.written;
        // A restore counts where the register held its entry value already
        // (saved and loaded back unchanged): what reads it after the load
        // reads the entry value all the same.
        if (f.firstOfInsn[i]) facts.restored[i] |= apply(op, s, facts);
        for (size_t k : f.flow.sitesOf[i]) {
            const ExitSite& site = f.flow.sites[k];
            if (site.kind != ExitSite::kCall) continue;
            const LocalSet m = modsOf(f.callee[k]);
            facts.touched |= m;
            for (int r = 0; r < kLocalCount; r++)
                if (m[size_t(r)] && r != 1) s.write(r);
            if (m[1]) s.spKnown = false;
        }
        // A non-local return lands with every register from the context; r1
        // is the frame's own again, and nothing wrote its slots.
        if (f.flow.landing >= 0 && size_t(f.flow.landing) == i)
            for (int r = 0; r < kLocalCount; r++)
                if (r != 1) s.write(r);
    }

    // The instruction's effect on s; the registers it gives their entry value.
    static LocalSet apply(const FrameOp& op, FrameState& s, FrameFacts& facts) {
        LocalSet back;
        switch (op.kind) {
            case FrameOp::kSave:
                for (int k = 0; k < op.count; k++) {
                    const int at = s.sp + op.off + 4 * k;
                    // Only a save of the entry value can be left out of the reads.
                    if (!s.clean[size_t(op.reg + k)]) facts.escaped[size_t(op.reg + k)] = true;
                    s.invalidate(at, op.width);
                    const int v = s.valueOf(op.reg + k);
                    if (v >= 0) s.slots[at] = {v, op.width};
                }
                break;
            case FrameOp::kLoad:
                for (int k = 0; k < op.count; k++) {
                    const int r = op.reg + k;
                    const int at = s.sp + op.off + 4 * k;
                    auto it = s.slots.find(at);
                    const int v = it != s.slots.end() && it->second.second == op.width ? it->second.first : -1;
                    // Bytes of a saved value read in another shape.
                    for (const auto& [o, slot] : s.slots)
                        if (o < at + op.width && at < o + slot.second && !(o == at && slot.second == op.width))
                            facts.escaped[size_t(slot.first)] = true;
                    s.write(r);
                    if (v == r) back[size_t(r)] = s.clean[size_t(r)] = true;
                    else if (r < 32) s.tag[r] = v;
                    // An FPR keeps no tag: another's saved value loaded into it escapes.
                    else if (v >= 0) facts.escaped[size_t(v)] = true;
                }
                break;
            case FrameOp::kStoreAt:
                s.invalidate(s.sp + op.off, op.width);
                break;
            case FrameOp::kStoreAny:
                s.slots.clear();
                break;
            case FrameOp::kMoveSp:
                s.invalidate(s.sp + op.off, 4);  // stwu's back chain
                s.sp += op.off;
                break;
            case FrameOp::kMflr: {
                const int v = s.valueOf(kLrLocal);
                if (v != kLrLocal) facts.escaped[kLrLocal] = true;
                s.write(op.reg);
                s.tag[op.reg] = v;
                break;
            }
            case FrameOp::kMtlr: {
                const bool entry = s.valueOf(op.reg) == kLrLocal;
                s.write(kLrLocal);
                if (entry) back[kLrLocal] = s.clean[kLrLocal] = true;
                break;
            }
            case FrameOp::kOther:
                break;
        }
        return back;
    }

    // One function's summary from its callees' and its callers' current sets.
    void summarise(Unit& f) const {
        if (f.fixed) return;
        const bool opaque = f.body->opaque || f.sync;
        if (!opaque) {
            const FrameFacts facts = frameFacts(f);
            LocalSet unchanged = ~facts.dirty;
            // A call that may come back with another LR (longjmp) ends in the
            // landing's return, where nothing is restored: LR then tells the
            // caller, so it cannot count as unchanged.
            for (size_t s = 0; s < f.flow.sites.size(); s++)
                if (f.flow.sites[s].checked && modsOf(f.callee[s])[kLrLocal]) unchanged[kLrLocal] = false;
            f.unchanged &= unchanged;
            // Only a register the function changes and restores is saved for
            // restoring: one it never changes may be saved to be read (the
            // register save area of a variadic function).
            f.kept &= f.unchanged & facts.touched & ~facts.escaped;
            // Where a pointer into the frame is taken, va_arg may read the
            // argument registers from their save area through it.
            if (f.framePointer) f.kept &= ~argumentRegisters();
            f.restored = facts.restored;
        }
        live(f);
        if (opaque) {
            f.reads = f.readsNoFloats = allSet();
            f.mods = allSet();
            return;
        }
        // A register read after its restore reads the entry value.
        f.reads = f.in[0];
        for (size_t i = 0; i < f.out.size(); i++) f.reads |= f.out[i] & f.restored[i];
        f.readsNoFloats = f.reads;
        if (std::find(f.floatSave.begin(), f.floatSave.end(), true) != f.floatSave.end()) {
            // The same flow with the skipped saves reading nothing of f1-f8.
            const LocalSet fa = floatArguments();
            BodyFlow flow = f.flow;
            for (size_t i = 0; i < flow.gen.size(); i++) {
                flow.gen[i] &= ~(f.saves[i] & f.kept);
                if (f.floatSave[i]) flow.gen[i] &= ~fa;
            }
            std::vector<LocalSet> out;
            const std::vector<LocalSet> in = liveIn(flow, f.siteGen, &out);
            LocalSet r = in[0];
            for (size_t i = 0; i < out.size(); i++) r |= out[i] & f.restored[i];
            f.readsNoFloats = (f.reads & ~fa) | (r & fa);
        }
        LocalSet spilled, viaCalls, viaTails;
        for (size_t s = 0; s < f.flow.sites.size(); s++) {
            spilled |= f.siteSpill[s];
            if (f.flow.sites[s].kind == ExitSite::kCall) viaCalls |= modsOf(f.callee[s]);
            if (f.flow.sites[s].kind == ExitSite::kTail) viaTails |= modsOf(f.callee[s]);
        }
        for (const BodyFlow::PollSite& p : f.flow.polls)
            if (p.target >= 0) spilled |= f.in[size_t(p.target)] & f.written;
        f.mods = ((spilled | viaCalls) & ~f.unchanged) | viaTails;
        // The hook stands for the function: it may read every argument
        // register, also ones the body ignores (a release build's empty log
        // function whose hook prints), and the caller's saved registers,
        // which some hooks read to find the caller's object (a draw loop's
        // element in r27); it gives back the results besides what the body
        // changes.
        if (f.body->hooked) {
            f.reads |= hostSavedReads();
            f.readsNoFloats |= hostSavedReads() & ~floatArguments();
            f.mods |= hostMods();
        }
    }

    // What each direct callee's return must write back for this caller.
    LocalSet seenAfter(const Unit& f, size_t s) const {
        const ExitSite& site = f.flow.sites[s];
        if (f.fixed) return allSet();
        if (site.kind == ExitSite::kTail) return f.seen;
        LocalSet after = f.out[site.line];
        if (site.checked) after[kLrLocal] = true;
        return after;
    }
};

}  // namespace

LocalSet conventionKept() {
    LocalSet s;
    for (int r : {1, 2, 13, 3, 4}) s[size_t(r)] = true;
    for (int r = 14; r < 32; r++) s[size_t(r)] = true;
    // The float results: a compiled caller reads slot 0 only, as it knows no
    // paired singles.
    for (int f : {1, 2}) s[size_t(kFirstFpr + f)] = true;
    // Saved FPRs with their paired-single halves, which the console's compiler saves with them.
    for (int f = 14; f < 32; f++) addFpr(s, f);
    for (int cr = 2; cr <= 4; cr++) s[size_t(kFirstCrf + cr)] = true;
    s[kLrLocal] = true;
    // FPSCR's condition code is volatile across calls in the calling
    // convention: no caller reads a compare its callee made.
    return s;
}

bool hostReadsSavedRegisters(const std::string& name) { return name.rfind("GX", 0) == 0; }

void applySummaries(std::vector<FuncBody>& bodies, const std::set<u32>& hostFunctions,
                    const std::set<u32>& hostReadingSaved) {
    Program p;
    p.funcs.resize(bodies.size());
    p.callers.resize(bodies.size());
    std::unordered_map<u32, size_t> index;
    for (size_t i = 0; i < bodies.size(); i++) index[bodies[i].addr] = i;

    const LocalSet all = allSet();
    for (size_t i = 0; i < bodies.size(); i++) {
        Unit& f = p.funcs[i];
        f.body = &bodies[i];
        const std::vector<Stmt>& stmts = f.body->body.stmts;
        f.flow = flowOf(f.body->body);
        f.fixed = f.flow.patched;
        for (const Stmt& s : stmts) {
            f.used |= s.effect().locals.used;
            f.written |= s.effect().locals.written;
        }
        for (bool s : f.flow.sync) f.sync = f.sync || s;
        for (const ExitSite& s : f.flow.sites) {
            const Part& site = stmts[s.line].parts[s.part];
            long g = -1;
            if (site.callee == Part::kDirect) {
                auto it = index.find(site.target);
                if (it != index.end()) g = long(it->second);
                else if (hostReadingSaved.count(site.target)) g = kHostSavedCallee;
                else if (hostFunctions.count(site.target)) g = kHostCallee;
            } else if (s.kind == ExitSite::kCall && site.callee == Part::kRegister) {
                g = kIndirectCallee;
            }
            f.callee.push_back(g);
            f.noFloats.push_back(s.kind == ExitSite::kCall && site.callee == Part::kDirect &&
                                 f.body->noFloatCalls.count(stmts[s.line].pc) > 0);
            if (g >= 0) p.callers[size_t(g)].push_back(i);
        }
        const size_t n = stmts.size();
        f.ops.assign(n, FrameOp());
        f.firstOfInsn.assign(n, false);
        f.saves.assign(n, LocalSet());
        f.floatSave.assign(n, false);
        for (size_t l = 0; l < n; l++) f.floatSave[l] = stmts[l].pc != 0 && f.body->floatSaves.count(stmts[l].pc) > 0;
        u32 prev = 0;
        for (size_t l = 0; l < n; l++) {
            const u32 pc = stmts[l].pc;
            if (pc == 0) {
                prev = 0;
                continue;
            }
            if (pc != prev) {
                f.ops[l] = stmts[l].frame;
                f.firstOfInsn[l] = true;
            } else {
                f.ops[l] = f.ops[l - 1];
            }
            prev = pc;
            if (f.ops[l].kind == FrameOp::kSave)
                for (int k = 0; k < f.ops[l].count; k++) f.saves[l][size_t(f.ops[l].reg + k)] = true;
            if (f.ops[l].kind == FrameOp::kMflr) f.saves[l][kLrLocal] = true;
            f.framePointer = f.framePointer || f.ops[l].framePointer;
        }
        const bool opaque = f.body->opaque || f.sync || f.fixed;
        f.reads = opaque ? all : LocalSet();
        f.mods = opaque ? all : LocalSet();
        f.readsNoFloats = f.reads;
        f.kept = f.unchanged = opaque ? LocalSet() : all;
        f.seen = f.body->opaque ? all : conventionKept();
    }

    std::deque<size_t> work;
    std::vector<bool> queued(bodies.size(), true);
    for (size_t i = 0; i < bodies.size(); i++) work.push_back(i);
    while (!work.empty()) {
        const size_t i = work.front();
        work.pop_front();
        queued[i] = false;
        Unit& f = p.funcs[i];
        const LocalSet reads = f.reads, mods = f.mods;
        p.summarise(f);
        auto enqueue = [&](size_t k) {
            if (!queued[k]) {
                queued[k] = true;
                work.push_back(k);
            }
        };
        if (f.reads != reads || f.mods != mods)
            for (size_t c : p.callers[i]) enqueue(c);
        if (f.fixed) {
            // Computed once: the full forms read and change everything.
            for (size_t s = 0; s < f.flow.sites.size(); s++)
                if (f.callee[s] >= 0 && p.funcs[size_t(f.callee[s])].seen != all) {
                    p.funcs[size_t(f.callee[s])].seen = all;
                    enqueue(size_t(f.callee[s]));
                }
            continue;
        }
        for (size_t s = 0; s < f.flow.sites.size(); s++) {
            if (f.callee[s] < 0 || f.flow.sites[s].kind == ExitSite::kRet) continue;
            Unit& g = p.funcs[size_t(f.callee[s])];
            const LocalSet seen = g.seen | p.seenAfter(f, s);
            if (seen != g.seen) {
                g.seen = seen;
                enqueue(size_t(f.callee[s]));
            }
        }
    }

    // Paired-single halves that no guest instruction reads (every one, in a
    // program without paired-single code) are seen by nothing: neither the
    // host's code nor the guest's reads them, so no site, poll, edge or
    // return moves them between locals and the context.
    LocalSet read;
    for (const FuncBody& b : bodies)
        for (const Stmt& s : b.body.stmts) read |= s.effect().locals.read;
    LocalSet moved = all;
    for (int n = 0; n < 32; n++) moved[size_t(kFirstPs1 + n)] = read[size_t(kFirstPs1 + n)];

    for (Unit& f : p.funcs) {
        if (f.fixed) continue;
        p.live(f);  // the final sets
        Body& body = f.body->body;
        decidePolls(body, f.flow, f.in, f.siteGen, f.used & moved, f.written);
        narrowCompares(body, f.flow, f.siteGen);
        const LocalSet wu = f.written & f.used;
        for (size_t s = 0; s < f.flow.sites.size(); s++) {
            const ExitSite& site = f.flow.sites[s];
            Part& part = body.stmts[site.line].parts[site.part];
            part.decided = true;
            Transfer& t = body.decide(part.transfer);
            t.back = f.siteSpill[s] & f.used & moved;
            part.spillWhole = t.back == wu;
            if (site.kind == ExitSite::kCall) {
                LocalSet after = f.out[site.line];
                if (site.checked) after[kLrLocal] = true;
                t.load = p.modsOf(f.callee[s]) & f.used & after & moved;
                part.reloadWhole = t.load == f.used;
            }
        }
        addColdCopies(body);
        keepRestoredOut(body, body.restored);
    }
}

}  // namespace qvrc
