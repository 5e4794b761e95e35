/*
 * Sorts one instruction word by what it does to the stack frame addressed through r1: moving r1,
 * saving to or loading from a slot, moving the link register, or using r1 as a plain value. The
 * helpers turn a word into a bit mask of the GPRs it names and say whether it writes memory.
 * frameOpOf picks the helper by primary opcode, lets displacement accesses based on r1 override
 * the result, and otherwise reduces the mask to whether r1 is in it.
 */
#include "src/recompiler/frame_op.h"

#include "src/recompiler/func_emitter.h"
#include "src/recompiler/word_use.h"

namespace qvrc {

namespace {

u32 gpr(u32 n) { return 1u << n; }
// rA where the form reads 0 for r0 (an indexed address's base).
u32 base(u32 a) { return a ? gpr(a) : 0u; }

// Opcode 31: the GPR operands other than a load's target; store: it writes memory.
u32 op31Operands(u32 w, bool& store) {
    const u32 d = bits(w, 6, 10), a = bits(w, 11, 15), b = bits(w, 16, 20);
    switch (bits(w, 21, 30)) {
        case 0:
        case 32:
            return gpr(a) | gpr(b);
        case 4:
            return d == 31 && a == 0 && b == 0 ? 0u : gpr(a) | gpr(b);
        case 444:
        case 124:
        case 28:
        case 60:
        case 316:
        case 412:
        case 476:
        case 284:
        case 24:
        case 536:
        case 792:
            return gpr(a) | gpr(d) | gpr(b);
        case 824:
        case 26:
        case 954:
        case 922:
            return gpr(a) | gpr(d);
        // Loads, integer and float, indexed: the target is no operand here.
        case 23:
        case 55:
        case 87:
        case 119:
        case 279:
        case 311:
        case 343:
        case 375:
        case 534:
        case 790:
        case 20:
        case 535:
        case 567:
        case 599:
        case 631:
            return base(a) | gpr(b);
        case 151:
        case 183:
        case 215:
        case 247:
        case 407:
        case 439:
        case 662:
        case 918:
        case 150:
            store = true;
            // The stored value is a GPR, so rS counts as an operand: storing r1 itself lets the
            // frame's address out just as using it for the address does.
            return gpr(d) | base(a) | gpr(b);
        case 663:
        case 695:
        case 727:
        case 759:
        case 983:
        case 1014:  // dcbz
        case 470:   // dcbi
            store = true;
            // Here the d field is an FPR number or unused, so it must stay out of the GPR mask.
            return base(a) | gpr(b);
        case 86:
        case 54:
        case 278:
        case 246:
        case 982:
            return base(a) | gpr(b);
        case 339:
        case 467:
        case 371:
        case 19:
        case 144:
        case 595:
        case 210:
        case 83:
        case 146:
            return gpr(d);
        case 659:
        case 242:
            return gpr(d) | gpr(b);
        case 512:
        case 598:
        case 854:
            return 0;
        default:
            break;
    }
    // Dropping the top bit lets one case serve both forms: addo's 778 is 512 + 266 and matches
    // add's 266.
    switch (bits(w, 22, 30)) {  // XO forms, OE aside
        case 266:
        case 40:
        case 10:
        case 8:
        case 138:
        case 136:
        case 235:
        case 75:
        case 11:
        case 491:
        case 459:
            return gpr(d) | gpr(a) | gpr(b);
        case 202:
        case 200:
        case 234:
        case 232:
        case 104:
            return gpr(d) | gpr(a);
        default:
            return 0;
    }
}

// Opcode 4: the quantized indexed forms and dcbz_l name GPRs.
u32 pairedOperands(u32 w, bool& store) {
    const u32 a = bits(w, 11, 15), b = bits(w, 16, 20), sub = bits(w, 25, 30);
    if (sub == 6 || sub == 7 || sub == 38 || sub == 39) {
        // The odd codes of the four, 7 and 39, are the stores.
        store = sub & 1u;
        return gpr(a) | gpr(b);
    }
    if (bits(w, 21, 30) == 1014) {
        store = true;
        return base(a) | gpr(b);
    }
    return 0;
}

}  // namespace

// Forms that settle the answer return early; the others leave their operands in regs. Only bit 1
// of that mask is tested, so counting r0 or not makes no difference.
FrameOp frameOpOf(u32 w) {
    FrameOp op;
    const u32 opcode = bits(w, 0, 5), d = bits(w, 6, 10), a = bits(w, 11, 15), b = bits(w, 16, 20);
    const s32 simm = sext(w & 0xFFFFu, 16);
    u32 regs = 0;  // GPR operands but a load's target
    bool store = false;
    switch (opcode) {
        case op::kTwi:
            regs = gpr(a);
            break;
        case op::kMulli:
        case op::kSubfic:
        case op::kAddic:
        case op::kAddicRc:
            regs = gpr(d) | gpr(a);
            break;
        case op::kCmpli:
        case op::kCmpi:
            // The low bit of the d field is the compare's L bit, not part of a register number.
            regs = (d & 1) ? 0u : gpr(a);
            break;
        case op::kAddi:
            if (a == 1 && d == 1) {
                op.kind = FrameOp::kMoveSp;
                op.off = simm;
                return op;
            }
            [[fallthrough]];
        case op::kAddis:
            regs = a ? gpr(d) | gpr(a) : 0u;  // li and lis set rD from a constant
            break;
        case op::kOp31:
            regs = op31Operands(w, store);
            if (bits(w, 21, 30) == 339 || bits(w, 21, 30) == 467) {
                // The SPR number is encoded with its five-bit halves swapped, so b is the high
                // half; 8 is the link register. Other SPRs keep the plain operand mask.
                if (((b << 5) | a) == 8) {
                    op.kind = bits(w, 21, 30) == 339 ? FrameOp::kMflr : FrameOp::kMtlr;
                    op.reg = int(d);
                    op.framePointer = d == 1;
                    return op;
                }
            }
            break;
        case op::kPs:
            regs = pairedOperands(w, store);
            break;
        case op::kPsqSt:
        case op::kPsqStu:
            if (a == 1) {
                op.kind = FrameOp::kStoreAt;
                // Quantized forms have a 12-bit displacement, so simm would take in other fields:
                // 0xFF8 means -8. Eight bytes cover a pair of singles, the widest case.
                op.off = sext(w & 0xFFFu, 12);
                op.width = 8;
            }
            return op;
        default:
            if (op::setsRa(opcode)) regs = gpr(a) | gpr(d) | (opcode == op::kRlwnm ? gpr(b) : 0u);
            break;
    }
    if (const Access m = useOf(w).mem; m.kind != Access::kNone && !m.indexed && !m.quantized) {
        store = m.kind == Access::kStore;
        if (store && !m.fpr) regs = gpr(d);  // rS; a displacement's base is no operand of its own
        op.framePointer = (regs >> 1) & 1u;
        if (a == 1) {
            op.off = simm;
            if (store) {
                if (opcode == op::kStwu && d == 1) {
                    // stwu r1,-32(r1) gives an offset of -32. The r1 it stores is the back chain,
                    // so it does not count as a use of the frame's address.
                    op.kind = FrameOp::kMoveSp;
                    op.framePointer = false;
                } else if (opcode == op::kStw || opcode == op::kStmw || opcode == op::kStfd) {
                    op.kind = FrameOp::kSave;
                    op.reg = int(opcode == op::kStfd ? kFirstFpr + d : d);
                    op.width = opcode == op::kStfd ? 8 : 4;
                    // stmw r29 saves r29 to r31, so count is 32 - 29 = 3, with width being the
                    // bytes per register.
                    op.count = opcode == op::kStmw ? int(32 - d) : 1;
                } else {
                    // Update forms move r1 as well: the generic write of r1 gives up.
                    op.kind = FrameOp::kStoreAt;
                    // An upper bound, since bytes, halfwords and singles are narrower.
                    op.width = 8;
                }
            } else if ((opcode == op::kLwz && d != 1) || opcode == op::kLfd || (opcode == op::kLmw && d > 1)) {
                // Loads that would overwrite r1 are kept out by the tests on d.
                op.kind = FrameOp::kLoad;
                op.reg = int(opcode == op::kLfd ? kFirstFpr + d : d);
                op.width = opcode == op::kLfd ? 8 : 4;
                op.count = opcode == op::kLmw ? int(32 - d) : 1;
            } else {
                // Other loads keep the default kind, so the offset set above is taken back.
                op.off = 0;
            }
            return op;
        }
    }
    op.framePointer = (regs >> 1) & 1u;
    // stw r1,0(r5) and stwx r3,r1,r4 both end here: r1 takes part in a store with no known frame
    // offset.
    if (store && op.framePointer) op.kind = FrameOp::kStoreAny;
    return op;
}

}  // namespace qvrc
