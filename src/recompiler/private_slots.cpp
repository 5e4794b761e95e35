#include "src/recompiler/private_slots.h"

#include <map>
#include <vector>

#include "src/recompiler/frame_op.h"
#include "src/recompiler/func_emitter.h"
#include "src/recompiler/word_use.h"

namespace qvrc {

namespace {

enum State : unsigned char { kUnseen, kOld, kMade, kMixed };

constexpr u32 kLoadBackChain = 0x80210000u;  // lwz r1,0(r1): the frame taken down

// The FPRs a word may write: the loads into FPRs and every float and
// paired-single operation but the compares, the FPSCR moves and the
// paired-single stores.
u32 fprWrites(u32 w) {
    const u32 opcode = bits(w, 0, 5), d = 1u << bits(w, 6, 10), xo = bits(w, 21, 30);
    switch (opcode) {
        case 48:
        case 49:
        case 50:
        case 51:  // lfs, lfsu, lfd, lfdu
        case 56:
        case 57:  // psq_l, psq_lu
        case 59:
            return d;
        case 63:
            return xo == 0 || xo == 32 || xo == 38 || xo == 64 || xo == 70 || xo == 134 || xo == 711 ? 0 : d;
        case op::kPs: {
            const u32 xo6 = bits(w, 25, 30);
            return xo == 0 || xo == 32 || xo == 64 || xo == 96 || xo == 1014 || xo6 == 7 || xo6 == 39 ? 0 : d;
        }
        case 31:  // lfsx, lfsux, lfdx, lfdux
            return xo == 535 || xo == 567 || xo == 599 || xo == 631 ? d : 0;
        default:
            return 0;
    }
}

// The field of the one GPR an integer operation of opcode 31 writes: rA's
// (11) for the logical and shift forms, rD's (6) for the arithmetic ones; -1
// for the rest.
int op31TargetField(u32 w) {
    if (bits(w, 0, 5) != op::kOp31) return -1;
    // and andc or orc xor nor nand eqv, slw srw sraw srawi cntlzw extsh extsb
    static constexpr u32 kLogical[] = {28, 60, 444, 412, 316, 124, 476, 284, 24, 536, 792, 824, 26, 922, 954};
    // add addc adde subf subfc subfe neg, mullw mulhw mulhwu divw divwu,
    // addze addme subfze subfme (their OE bit aside)
    static constexpr u32 kArithmetic[] = {266, 10, 138, 40, 8, 136, 104, 235, 75, 11, 491, 459, 202, 234, 200, 232};
    for (u32 xo : kLogical)
        if (bits(w, 21, 30) == xo) return 11;
    for (u32 xo : kArithmetic)
        if (bits(w, 22, 30) == xo) return 6;
    return -1;
}

// The GPRs w may write: exact for the FPR loads and stores of opcode 31,
// whose rD field names an FPR (and which useOf counts as a GPR's), and for
// its integer operations.
u32 gprWritesOf(u32 w) {
    const WordUse u = useOf(w);
    if (u.mem.fpr && u.mem.kind != Access::kNone) return u.mem.update ? 1u << bits(w, 11, 15) : 0u;
    if (const int f = op31TargetField(w); f >= 0) return 1u << bits(w, u32(f), u32(f) + 4);
    return u.gprWrites;
}

// Whether gprWritesOf(w) is exact rather than a bound.
bool writesExact(u32 w) {
    const u32 opcode = bits(w, 0, 5);
    const Access m = useOf(w).mem;
    return (opcode != op::kOp31 && opcode != op::kPs) || (m.fpr && m.kind != Access::kNone) ||
           (m.kind == Access::kLoad && !m.update && !m.multiple) || op31TargetField(w) >= 0;
}

// The GPRs w may read, as a bound: every register field but those that are
// surely no GPR read (an FPR, a load's or addi's target, a branch's fields,
// addi's rA of 0).
u32 gprReadsOf(u32 w, int skipField = -1) {
    const u32 opcode = bits(w, 0, 5);
    if (opcode == 59 || opcode == 63 || opcode == op::kBc || opcode == op::kB || opcode == op::kSc) return 0;
    if (opcode == op::kOp19) return 0;
    const Access m = useOf(w).mem;
    u32 r = 0;
    const bool target =
        (m.kind == Access::kLoad && !m.multiple) || m.fpr || opcode == op::kAddi || opcode == op::kAddis;
    // An integer operation of opcode 31 reads its operands, not its target.
    const int written = op31TargetField(w);
    if (!target && skipField != 6 && written != 6) r |= 1u << bits(w, 6, 10);
    const u32 a = bits(w, 11, 15);
    if (skipField != 11 && written != 11 &&
        !((opcode == op::kAddi || opcode == op::kAddis || m.kind != Access::kNone) && a == 0))
        r |= 1u << a;
    if (skipField != 16) r |= 1u << bits(w, 16, 20);
    if (m.multiple && m.kind == Access::kStore) r |= ~0u << bits(w, 6, 10);
    return r;
}

// addi rD,r1,k: an address into the frame in rD (not r0, which a
// displacement's base reads as 0).
bool frameAddress(u32 w) {
    const u32 d = bits(w, 6, 10);
    return bits(w, 0, 5) == op::kAddi && bits(w, 11, 15) == 1 && d != 0 && d != 1;
}

// The frame of the function of words [start, end) that calls nothing: its one
// size and whether it is made at each word. False where that cannot be
// proved. With `addresses`, words that take an address into the frame by
// addi rD,r1,k pass, for the caller to follow where rD goes.
bool frameOf(const Dol& dol, u32 start, u32 end, bool addresses, std::vector<u32>& words, std::vector<State>& at,
             s32& frameSize) {
    if (end <= start || (end - start) % 4 != 0 || !dol.has(start) || !dol.has(end - 4)) return false;
    const size_t n = (end - start) / 4;
    words.assign(n, 0);
    for (size_t i = 0; i < n; i++) words[i] = dol.word(start + 4 * u32(i));

    // The frame's size, from its one stwu; r1 written any other way, or its
    // value taken: no proof.
    s32 size = 0;
    for (size_t i = 0; i < n; i++) {
        const u32 w = words[i];
        const FrameOp f = frameOpOf(w);
        const u32 opcode = bits(w, 0, 5), xo = bits(w, 21, 30);
        // A callee gets r1 and links its frame to this one: code that walks
        // the chain could read the slots. Only a function that calls nothing
        // (a link branch to the next word reads the pc) is proved here.
        u32 target = 0;
        const bool linked = (w & 1u) && (opcode == op::kB || opcode == op::kBc ||
                                         (opcode == op::kOp19 && (xo == op::kBclr || xo == op::kBcctr)));
        if (linked && !(branchTarget(w, start + 4 * u32(i), target) && target == start + 4 * u32(i) + 4)) return false;
        if (f.kind == FrameOp::kStoreAny || (f.framePointer && !(addresses && frameAddress(w)))) return false;
        const bool stwu = f.kind == FrameOp::kMoveSp && opcode == op::kStwu;
        const bool restore = (f.kind == FrameOp::kMoveSp && opcode == op::kAddi) || w == kLoadBackChain;
        if (stwu) {
            if (f.off >= 0 || (size != 0 && size != -f.off)) return false;
            size = -f.off;
        } else if (!restore && (gprWritesOf(w) & 2u)) {
            return false;
        }
    }
    if (size == 0) return false;
    for (u32 w : words) {
        const FrameOp f = frameOpOf(w);
        if (f.kind == FrameOp::kMoveSp && bits(w, 0, 5) == op::kAddi && f.off != size) return false;
    }

    // Whether the frame is made at each word, on every path from the entry.
    at.assign(n, kUnseen);
    std::vector<size_t> work{0};
    at[0] = kOld;
    auto reach = [&](size_t i, State s) {
        if (i >= n) return;
        const State next = at[i] == kUnseen || at[i] == s ? s : kMixed;
        if (next != at[i]) {
            at[i] = next;
            work.push_back(i);
        }
    };
    while (!work.empty()) {
        const size_t i = work.back();
        work.pop_back();
        const u32 w = words[i], pc = start + 4 * u32(i);
        State s = at[i];
        if (s == kMixed) return false;
        const FrameOp f = frameOpOf(w);
        if (f.kind == FrameOp::kMoveSp) {
            const bool in = bits(w, 0, 5) == op::kStwu;
            if (in != (s == kOld)) return false;
            s = in ? kMade : kOld;
        } else if (w == kLoadBackChain) {
            if (s != kMade) return false;
            s = kOld;
        }
        const u32 opcode = bits(w, 0, 5), xo = bits(w, 21, 30), bo = bits(w, 6, 10);
        u32 target = 0;
        if (branchTarget(w, pc, target)) {
            const bool link = w & 1u;
            const bool always = opcode == op::kB || (bo & 20u) == 20u;
            if (!link && target >= start && target < end) reach((target - start) / 4, s);
            if (link || !always) reach(i + 1, s);
        } else if (opcode == op::kOp19 && (xo == op::kBclr || xo == op::kBcctr)) {
            if ((w & 1u) || (bo & 20u) != 20u) reach(i + 1, s);
        } else if (opcode == op::kSc || (opcode == op::kOp19 && xo == op::kRfi)) {
            return false;
        } else {
            reach(i + 1, s);
        }
    }

    frameSize = size;
    return true;
}

}  // namespace

std::map<u32, s32> privateSlots(const Dol& dol, u32 start, u32 end) {
    std::vector<u32> words;
    std::vector<State> at;
    s32 size = 0;
    if (!frameOf(dol, start, end, false, words, at, size)) return {};
    const size_t n = words.size();

    // Each access through r1, in frame offsets; a slot is an stfd/lfd pair's
    // 8 bytes that no other access touches.
    std::map<s32, std::vector<u32>> slots;   // offset -> its stfd and lfd words
    std::vector<std::pair<s32, s32>> other;  // [from, to) touched otherwise
    for (size_t i = 0; i < n; i++) {
        if (at[i] == kUnseen) continue;
        const u32 w = words[i], opcode = bits(w, 0, 5);
        const Access m = useOf(w).mem;
        if (m.kind == Access::kNone || bits(w, 11, 15) != 1) continue;
        if (m.indexed) return {};
        const s32 d = m.quantized ? sext(w & 0xFFFu, 12) : sext(w & 0xFFFFu, 16);
        s32 from = d + (at[i] == kOld ? size : 0);
        s32 bytes = m.multiple ? s32(4 * (32 - bits(w, 6, 10))) : s32(m.size);
        if (opcode == op::kStwu) {  // the back chain, at the new r1
            from = 0;
            bytes = 4;
        }
        if (from < 0) return {};
        if (at[i] == kMade && (opcode == op::kStfd || opcode == op::kLfd) && d % 8 == 0 && d + 8 <= size) {
            slots[d].push_back(start + 4 * u32(i));
            continue;
        }
        other.push_back({from, from + bytes});
    }
    // Only the callee-saved FPRs' save area at the frame's top: the bottom
    // of the frame is the outgoing argument area, which a variadic callee
    // reads (an stfd there is an argument, not a save), and the locals
    // between are reached through pointers. A slot: stores and loads of one
    // of f14-f31 only, at least one of each.
    std::map<u32, s32> out;
    for (s32 off = size - 8; off >= 8; off -= 8) {
        auto slot = slots.find(off);
        if (slot == slots.end()) break;
        bool clear = true, stored = false, loaded = false;
        u32 reg = 32;
        for (const auto& [lo, hi] : other)
            if (lo < off + 8 && off < hi) clear = false;
        for (u32 pc : slot->second) {
            const u32 w = dol.word(pc), r = bits(w, 6, 10);
            if (r < 14 || (reg != 32 && r != reg)) clear = false;
            reg = r;
            (bits(w, 0, 5) == op::kStfd ? stored : loaded) = true;
        }
        if (!clear || !stored || !loaded) break;
        for (u32 pc : slot->second) out[pc] = off;
    }
    return out;
}

std::map<u32, s32> privateWords(const Dol& dol, u32 start, u32 end, const std::map<u32, s32>& slots) {
    std::vector<u32> words;
    std::vector<State> at;
    s32 size = 0;
    if (!frameOf(dol, start, end, true, words, at, size)) return {};
    const size_t n = words.size();
    std::vector<bool> label(n);
    for (size_t i = 0; i < n; i++) {
        u32 target = 0;
        if (branchTarget(words[i], start + 4 * u32(i), target) && target >= start && target < end)
            label[(target - start) / 4] = true;
    }

    // GPR liveness, as a bound, for where an address into the frame goes.
    auto successors = [&](size_t i, const std::vector<u32>& in) -> u32 {
        const u32 w = words[i], pc = start + 4 * u32(i), opcode = bits(w, 0, 5), xo = bits(w, 21, 30);
        const bool always = opcode == op::kB || (bits(w, 6, 10) & 20u) == 20u;
        auto next = [&]() { return i + 1 < n ? in[i + 1] : ~0u; };
        u32 target = 0;
        if (branchTarget(w, pc, target)) {
            if (w & 1u) return next();  // bcl to the next word (frameOf lets no other link through)
            const u32 there = target >= start && target < end ? in[(target - start) / 4] : ~0u;
            return always ? there : there | next();
        }
        if (opcode == op::kOp19 && xo == op::kBclr) return always ? 0u : next();
        if (opcode == op::kOp19 && xo == op::kBcctr) return ~0u;
        return next();
    };
    std::vector<u32> liveIn(n, 0);
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = n; i-- > 0;) {
            const u32 kill = writesExact(words[i]) ? gprWritesOf(words[i]) : 0u;
            const u32 in = gprReadsOf(words[i]) | (successors(i, liveIn) & ~kill);
            if (in != liveIn[i]) {
                liveIn[i] = in;
                changed = true;
            }
        }
    }

    // Every access into the frame, in frame offsets, and whether a word of
    // its own can stand for it. An address made by addi rD,r1,k may only be
    // the base of accesses that follow in the same straight run, and rD must
    // be dead where the run ends (written before it is read on every way on):
    // it goes nowhere else.
    struct FrameAccess {
        u32 pc;
        s32 off, bytes;
        bool own;
    };
    std::vector<FrameAccess> accesses;
    s32 base[32] = {};
    u32 tracked = 0;  // registers holding r1 + base[r]
    for (size_t i = 0; i < n; i++) {
        const u32 w = words[i], pc = start + 4 * u32(i), opcode = bits(w, 0, 5), xo = bits(w, 21, 30);
        if (at[i] == kUnseen || label[i]) {
            if (tracked & liveIn[i]) return {};
            tracked = 0;
            if (at[i] == kUnseen) continue;
        }
        const Access m = useOf(w).mem;
        const u32 d = bits(w, 6, 10), a = bits(w, 11, 15), b = bits(w, 16, 20);
        bool inFrame = false;
        s32 off = 0;
        int basePos = -1;  // the field that holds the access's base
        if (m.kind != Access::kNone) {
            if (!m.indexed) {
                const s32 disp = m.quantized ? sext(w & 0xFFFu, 12) : sext(w & 0xFFFFu, 16);
                if (a == 1) {
                    inFrame = true;
                    off = disp + (at[i] == kOld ? size : 0);
                } else if (a != 0 && (tracked >> a & 1u)) {
                    inFrame = true;
                    off = base[a] + disp;
                }
                if (inFrame) basePos = 11;
            } else if (a == 0 && (tracked >> b & 1u)) {
                inFrame = true;
                off = base[b];
                basePos = 16;
            } else if (a == 1 || b == 1) {
                return {};
            }
        }
        // A tracked register read anywhere but as this access's base: the
        // address goes somewhere.
        if (gprReadsOf(w, basePos) & tracked) return {};
        if (inFrame) {
            // An update form would leave another address into the frame in
            // its base register.
            if (m.update && a != 1) return {};
            const s32 bytes = m.multiple ? s32(4 * (32 - d)) : s32(m.size);
            if (opcode == op::kStwu) {  // the back chain: stays in guest memory
                accesses.push_back({pc, 0, 4, false});
            } else if (off < 0) {
                return {};
            } else if (off < size && !slots.count(pc)) {
                const bool word = opcode == op::kLwz || opcode == op::kStw || opcode == op::kLfs || opcode == op::kStfs;
                const bool dbl = opcode == op::kLfd || opcode == op::kStfd;
                const bool stfiwx = opcode == op::kOp31 && xo == 983;
                const bool own = at[i] == kMade && off % 4 == 0 && off + bytes <= size && (word || dbl || stfiwx);
                accesses.push_back({pc, off, bytes, own});
            }
        }
        // Writes end a tracked register's run; only exact ones are followed.
        const u32 ended = gprWritesOf(w) & tracked;
        if (ended) {
            if (!writesExact(w)) return {};
            tracked &= ~ended;
        }
        if (frameAddress(w)) {
            if (at[i] != kMade) return {};
            tracked |= 1u << d;
            base[d] = sext(w & 0xFFFFu, 16);
        }
        // Where the run ends, the address must be dead on every way on. A
        // return takes the frame down: an address into it that a caller found
        // in a volatile register would point at freed stack.
        u32 target = 0;
        const bool leaves = branchTarget(w, pc, target) || opcode == op::kSc ||
                            (opcode == op::kOp19 && (xo == op::kBclr || xo == op::kBcctr || xo == op::kRfi));
        if (leaves) {
            if (tracked & successors(i, liveIn)) return {};
            tracked = 0;
        }
    }
    if (tracked) return {};

    // A word is the function's own where every access touching it is; a
    // double's two words go together.
    std::map<s32, bool> own;  // word offset -> its own
    for (const FrameAccess& x : accesses)
        for (s32 o = x.off & ~3; o < x.off + x.bytes; o += 4) {
            bool& mine = own.emplace(o, true).first->second;
            if (!x.own || o == 0) mine = false;
        }
    for (bool changed = true; changed;) {
        changed = false;
        for (const FrameAccess& x : accesses) {
            if (!x.own || x.bytes != 8 || own[x.off] == own[x.off + 4]) continue;
            own[x.off] = own[x.off + 4] = false;
            changed = true;
        }
    }
    std::map<u32, s32> out;
    for (const FrameAccess& x : accesses)
        if (x.own && own[x.off]) out[x.pc] = x.off;  // a double's second word agrees (above)
    return out;
}

u32 restoredFprs(const Dol& dol, u32 start, u32 end, const std::map<u32, s32>& slots) {
    if (slots.empty()) return 0;
    const size_t n = (end - start) / 4;
    u32 saved = 0;
    std::map<s32, size_t> slotIndex;  // offset -> bit in the stored sets
    for (const auto& [pc, off] : slots) {
        saved |= 1u << bits(dol.word(pc), 6, 10);
        slotIndex.emplace(off, slotIndex.size());
    }
    if (slotIndex.size() > 32) return 0;
    // Per word, before it: the FPRs that may differ from their entry values
    // (joined by union) and the slots stored on every path (by intersection).
    struct At {
        bool seen = false;
        u32 changed = 0, stored = 0;
    };
    std::vector<At> at(n);
    std::vector<size_t> work{0};
    at[0].seen = true;
    u32 bad = 0;
    auto reach = [&](size_t i, u32 changed, u32 stored) {
        At& a = at[i];
        const u32 c = a.seen ? a.changed | changed : changed, s = a.seen ? a.stored & stored : stored;
        if (a.seen && c == a.changed && s == a.stored) return;
        a = {true, c, s};
        work.push_back(i);
    };
    while (!work.empty()) {
        const size_t i = work.back();
        work.pop_back();
        const u32 w = dol.word(start + 4 * u32(i)), pc = start + 4 * u32(i);
        u32 changed = at[i].changed, stored = at[i].stored;
        const u32 opcode = bits(w, 0, 5), xo = bits(w, 21, 30), bo = bits(w, 6, 10);
        if (auto slot = slots.find(pc); slot != slots.end()) {
            const u32 r = 1u << bits(w, 6, 10), bit = 1u << slotIndex.at(slot->second);
            if (opcode == op::kStfd) {
                if (changed & r) bad |= r;
                stored |= bit;
            } else {
                changed = (stored & bit) ? changed & ~r : changed | r;
            }
        } else {
            changed |= fprWrites(w);
        }
        u32 target = 0;
        if (branchTarget(w, pc, target)) {
            if (w & 1u) return 0;  // a call
            const bool always = opcode == op::kB || (bo & 20u) == 20u;
            if (target < start || target >= end) return 0;  // a tail branch
            reach((target - start) / 4, changed, stored);
            if (always) continue;
        } else if (opcode == op::kOp19 && (xo == op::kBclr || xo == op::kBcctr)) {
            if ((w & 1u) || xo == op::kBcctr) return 0;
            bad |= changed;  // a return
            if ((bo & 20u) == 20u) continue;
        } else if (opcode == op::kSc || (opcode == op::kOp19 && xo == op::kRfi)) {
            return 0;
        }
        if (i + 1 >= n) return 0;  // runs on into what follows
        reach(i + 1, changed, stored);
    }
    return saved & ~bad & 0xFFFFC000u;
}

void keepRestoredOut(Body& body, u32 fprs) {
    if (fprs == 0 || body.patched) return;
    enum Use : u8 { kAtReturn = 1, kAtPoll = 2, kElsewhere = 4 };
    std::vector<u8> uses(body.transfers.size());
    auto note = [&](u32 t, Use use) {
        if (t != kNone && t < body.transfers.size()) uses[t] |= use;
    };
    for (const Stmt& s : body.stmts) {
        if (s.kind == Stmt::kLanding) return;  // the context a non-local return brings back
        note(s.enter, kElsewhere);
        note(s.after, kElsewhere);
        for (const Part& p : s.parts) {
            const bool site = p.kind == Part::kCall || p.kind == Part::kTail || p.kind == Part::kRet;
            const bool poll = p.kind == Part::kPoll || (p.kind == Part::kGoto && p.polled);
            // spill() writes back every register.
            if ((site || poll) && (!p.decided || (p.spillWhole && p.kind != Part::kRet))) return;
            note(p.transfer, p.kind == Part::kRet ? kAtReturn : poll ? kAtPoll : kElsewhere);
            note(p.edge, kElsewhere);
        }
    }
    auto fprsOf = [](const Transfer& t) {
        u32 set = 0;
        for (int n = 0; n < 32; n++)
            if (t.back[size_t(kFirstFpr + n)]) set |= 1u << n;
        return set;
    };
    for (size_t t = 0; t < body.transfers.size(); t++) {
        if (!(uses[t] & (kAtPoll | kElsewhere))) continue;
        if (uses[t] & kAtReturn) return;
        if (uses[t] & kElsewhere) fprs &= ~fprsOf(body.transfers[t]);
    }
    if (fprs == 0) return;
    for (size_t t = 0; t < body.transfers.size(); t++)
        if (uses[t] & kAtPoll) body.transfers[t].putBack = fprsOf(body.transfers[t]) & fprs;
    for (Stmt& s : body.stmts)
        for (Part& p : s.parts) {
            if (p.kind != Part::kRet || p.transfer == kNone) continue;
            Transfer& t = body.transfers[p.transfer];
            for (int n = 0; n < 32; n++)
                if ((fprs >> n) & 1u) t.back[size_t(kFirstFpr + n)] = false;
            p.spillWhole = false;
        }
}

}  // namespace qvrc
