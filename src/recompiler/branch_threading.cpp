#include "src/recompiler/branch_threading.h"

#include <tuple>

#include "src/recomp/ctx.h"
#include "src/recompiler/func_emitter.h"

namespace qvrc {

namespace {

// Longer runs are rare, and each step is a compare the jump repeats.
constexpr int kMaxSteps = 16;
// Paths threadEnds follows from one target before it gives up.
constexpr int kMaxExplored = 64;

// cmpwi, cmplwi, cmpw, cmplw: field, rA, and rB or the immediate.
struct Compare {
    u32 field = 0, a = 0, b = 0, imm = 0;
    bool byRegister = false, logical = false;
};

bool decodeCompare(u32 w, Compare& c) {
    const u32 op = bits(w, 0, 5);
    c.field = bits(w, 6, 8);
    c.a = bits(w, 11, 15);
    if (op == op::kCmpi || op == op::kCmpli) {
        c.logical = op == op::kCmpli;
        c.imm = c.logical ? (w & 0xFFFFu) : u32(sext(w & 0xFFFFu, 16));
        return true;
    }
    const u32 xo = bits(w, 21, 30);
    if (op == op::kOp31 && (xo == 0 || xo == 32)) {
        c.byRegister = true;
        c.b = bits(w, 16, 20);
        c.logical = xo == 32;
        return true;
    }
    return false;
}

// b, or bc that neither counts CTR down nor links.
struct Branch {
    u32 target = 0, bi = 0;
    bool always = false, onSet = false;
};

bool decodeBranch(u32 w, u32 pc, Branch& b) {
    if ((w & 3u) || !branchTarget(w, pc, b.target)) return false;  // absolute or linking
    if (bits(w, 0, 5) == op::kB) {
        b.always = true;
        return true;
    }
    const u32 bo = bits(w, 6, 10);
    if (!(bo & 4u)) return false;
    b.always = (bo & 16u) != 0;
    b.bi = bits(w, 11, 15);
    b.onSet = (bo & 8u) != 0;
    return true;
}

// The CR bit bi names within its field (kLt ... kSo).
u32 fieldBit(u32 bi) { return 8u >> (bi % 4); }

u32 compareField(const Compare& c, u32 x, u32 y) {
    if (c.logical) return x < y ? recomp::kLt : x > y ? recomp::kGt : recomp::kEq;
    return s32(x) < s32(y) ? recomp::kLt : s32(x) > s32(y) ? recomp::kGt : recomp::kEq;
}

}  // namespace

std::optional<ThreadedJump> threadJump(u32 target, const WordAt& word, const KnownGpr& known) {
    ThreadedJump t;
    u32 fields[8] = {};  // lt, gt and eq of the fields a compare on the path set; SO is never known
    u32 set = 0;
    bool decided = false;
    std::set<u32> seen;
    u32 pc = target;
    for (int step = 0; step < kMaxSteps; step++) {
        u32 w = 0;
        if (!seen.insert(pc).second || !word(pc, w)) break;
        Compare c;
        Branch b;
        if (decodeCompare(w, c)) {
            u32 x = 0, y = c.imm;
            if (!known(c.a, x) || (c.byRegister && !known(c.b, y))) break;
            fields[c.field] = compareField(c, x, y);
            set |= 1u << c.field;
            t.compares.push_back(pc);
            pc += 4;
            continue;
        }
        if (!decodeBranch(w, pc, b)) break;
        if (!b.always) {
            const u32 f = b.bi / 4, bit = fieldBit(b.bi);
            if (bit == recomp::kSo || !((set >> f) & 1u)) break;
            decided = true;
            if (((fields[f] & bit) != 0) != b.onSet) {
                pc += 4;
                continue;
            }
        }
        pc = b.target;
    }
    if (!decided || pc == target) return std::nullopt;
    t.end = pc;
    return t;
}

void threadEnds(u32 target, const WordAt& word, std::set<u32>& ends, u32& compared) {
    // The paths of threadJump for every outcome of every compare: a compare
    // may read an unknown register (the path ends there) or decide its field.
    struct Node {
        u32 pc, set;
        bool decided;
        int steps;
    };
    std::set<std::tuple<u32, u32, bool>> visited;
    std::vector<Node> todo{{target, 0, false, 0}};
    int explored = 0;
    auto end = [&](const Node& n) {
        if (n.decided) ends.insert(n.pc);
    };
    while (!todo.empty() && explored++ < kMaxExplored) {
        const Node n = todo.back();
        todo.pop_back();
        u32 w = 0;
        if (n.steps >= kMaxSteps || !visited.insert({n.pc, n.set, n.decided}).second || !word(n.pc, w)) {
            end(n);
            continue;
        }
        Compare c;
        Branch b;
        if (decodeCompare(w, c)) {
            compared |= 1u << c.a;
            if (c.byRegister) compared |= 1u << c.b;
            end(n);
            todo.push_back({n.pc + 4, n.set | (1u << c.field), n.decided, n.steps + 1});
            continue;
        }
        if (!decodeBranch(w, n.pc, b)) {
            end(n);
            continue;
        }
        if (b.always) {
            todo.push_back({b.target, n.set, n.decided, n.steps + 1});
            continue;
        }
        if (fieldBit(b.bi) == recomp::kSo || !((n.set >> (b.bi / 4)) & 1u)) {
            end(n);
            continue;
        }
        todo.push_back({n.pc + 4, n.set, true, n.steps + 1});
        todo.push_back({b.target, n.set, true, n.steps + 1});
    }
}

}  // namespace qvrc
