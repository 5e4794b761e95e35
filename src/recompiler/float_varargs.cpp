#include "src/recompiler/float_varargs.h"

#include "src/recompiler/func_emitter.h"

namespace qvrc {

namespace {

constexpr u32 kCrxor6 = 0x4CC63182u;  // crxor 6,6,6 (crclr 4*cr1+eq)

// The words of [start, end) that a branch of the function may land on.
std::set<u32> branchTargets(const Dol& dol, u32 start, u32 end) {
    std::set<u32> out;
    for (u32 pc = start; pc < end; pc += 4) {
        u32 target = 0;
        const u32 w = dol.word(pc);
        if (!(w & 1u) && branchTarget(w, pc, target)) out.insert(target);
    }
    return out;
}

// The prologue words that set up a frame and save registers: none writes a
// CR field (the record forms of these opcodes do not exist, or write cr0).
bool plainPrologueWord(u32 w) {
    const u32 opcode = bits(w, 0, 5), xo = bits(w, 21, 30);
    switch (opcode) {
        case op::kAddi:
        case op::kAddis:
        case op::kStw:
        case op::kStwu:
        case op::kStmw:
        case op::kStfd:
            return true;
        case 31:
            return (xo == 339 || xo == 444) && !(w & 1u);  // mfspr (mflr), or (mr)
        default:
            return false;
    }
}

}  // namespace

std::set<u32> callsPassingNoFloats(const Dol& dol, u32 start, u32 end) {
    std::set<u32> out;
    if (end <= start + 4 || !dol.has(start) || !dol.has(end - 4)) return out;
    const std::set<u32> targets = branchTargets(dol, start, end);
    for (u32 pc = start + 4; pc < end; pc += 4) {
        const u32 w = dol.word(pc);
        const bool bl = bits(w, 0, 5) == op::kB && (w & 3u) == 1u;
        if (bl && dol.word(pc - 4) == kCrxor6 && !targets.count(pc)) out.insert(pc);
    }
    return out;
}

std::set<u32> floatArgumentSaves(const Dol& dol, u32 start, u32 end) {
    if (end <= start || !dol.has(start) || !dol.has(end - 4)) return {};
    u32 pc = start;
    while (pc < end && plainPrologueWord(dol.word(pc))) pc += 4;
    if (pc >= end) return {};
    const u32 w = dol.word(pc);
    u32 skip = 0;
    // bne cr1: branch if CR bit 6 is false (BO 001zy), no link, forward.
    if (bits(w, 0, 5) != op::kBc || (bits(w, 6, 10) & 0x1Cu) != 4u || bits(w, 11, 15) != 6 || (w & 3u) != 0 ||
        !branchTarget(w, pc, skip) || skip <= pc + 4 || skip > end)
        return {};
    const std::set<u32> targets = branchTargets(dol, start, end);
    for (u32 a = start; a <= pc; a += 4)
        if (targets.count(a)) return {};
    std::set<u32> out;
    for (u32 a = pc + 4; a < skip; a += 4) {
        const u32 s = dol.word(a), f = bits(s, 6, 10);
        if (bits(s, 0, 5) != op::kStfd || bits(s, 11, 15) != 1 || f < 1 || f > 8 || targets.count(a)) return {};
        out.insert(a);
    }
    return out;
}

}  // namespace qvrc
