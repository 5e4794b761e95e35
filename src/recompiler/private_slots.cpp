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

}  // namespace

std::map<u32, s32> privateSlots(const Dol& dol, u32 start, u32 end) {
    if (end <= start || (end - start) % 4 != 0 || !dol.has(start) || !dol.has(end - 4)) return {};
    const size_t n = (end - start) / 4;
    std::vector<u32> words(n);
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
        if (linked && !(branchTarget(w, start + 4 * u32(i), target) && target == start + 4 * u32(i) + 4)) return {};
        if (f.framePointer || f.kind == FrameOp::kStoreAny) return {};
        const bool stwu = f.kind == FrameOp::kMoveSp && opcode == op::kStwu;
        const bool restore = (f.kind == FrameOp::kMoveSp && opcode == op::kAddi) || w == kLoadBackChain;
        if (stwu) {
            if (f.off >= 0 || (size != 0 && size != -f.off)) return {};
            size = -f.off;
        } else if (!restore && (useOf(w).gprWrites & 2u)) {
            return {};
        }
    }
    if (size == 0) return {};
    for (u32 w : words) {
        const FrameOp f = frameOpOf(w);
        if (f.kind == FrameOp::kMoveSp && bits(w, 0, 5) == op::kAddi && f.off != size) return {};
    }

    // Whether the frame is made at each word, on every path from the entry.
    std::vector<State> at(n, kUnseen);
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
        if (s == kMixed) return {};
        const FrameOp f = frameOpOf(w);
        if (f.kind == FrameOp::kMoveSp) {
            const bool in = bits(w, 0, 5) == op::kStwu;
            if (in != (s == kOld)) return {};
            s = in ? kMade : kOld;
        } else if (w == kLoadBackChain) {
            if (s != kMade) return {};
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
            return {};
        } else {
            reach(i + 1, s);
        }
    }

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
    std::vector<bool> atReturn(body.transfers.size()), elsewhere(body.transfers.size());
    auto note = [&](u32 t, bool ret) {
        if (t != kNone && t < body.transfers.size()) (ret ? atReturn : elsewhere)[t] = true;
    };
    for (const Stmt& s : body.stmts) {
        if (s.kind == Stmt::kLanding) return;  // the context a non-local return brings back
        note(s.enter, false);
        note(s.after, false);
        for (const Part& p : s.parts) {
            const bool site = p.kind == Part::kCall || p.kind == Part::kTail || p.kind == Part::kRet;
            // spill() writes back every register.
            if ((site || p.kind == Part::kPoll || p.polled) && (!p.decided || (p.spillWhole && p.kind != Part::kRet)))
                return;
            note(p.transfer, p.kind == Part::kRet);
            note(p.edge, false);
        }
    }
    for (size_t t = 0; t < body.transfers.size(); t++) {
        if (!elsewhere[t]) continue;
        if (atReturn[t]) return;
        for (int n = 0; n < 32; n++)
            if (body.transfers[t].back[size_t(kFirstFpr + n)]) fprs &= ~(1u << n);
    }
    if (fprs == 0) return;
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
