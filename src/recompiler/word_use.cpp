#include "src/recompiler/word_use.h"

#include <algorithm>
#include <iterator>

#include "src/recompiler/func_emitter.h"

namespace qvrc {

namespace {

Access access(Access::Kind kind, u32 size, bool fpr = false, bool update = false, bool indexed = false) {
    Access m;
    m.kind = kind;
    m.size = static_cast<unsigned char>(size);
    m.fpr = fpr;
    m.update = update;
    m.indexed = indexed;
    return m;
}

// Opcode 31's indexed accesses by extended opcode (bits 21-30): load or
// store, bytes, FPR, update form.
struct IndexedForm {
    u32 xo;
    bool store;
    unsigned char size;
    bool fpr, update;
};
constexpr IndexedForm kIndexedForms[] = {
    {23, false, 4, false, false},    // lwzx
    {55, false, 4, false, true},     // lwzux
    {87, false, 1, false, false},    // lbzx
    {119, false, 1, false, true},    // lbzux
    {279, false, 2, false, false},   // lhzx
    {311, false, 2, false, true},    // lhzux
    {343, false, 2, false, false},   // lhax
    {375, false, 2, false, true},    // lhaux
    {534, false, 4, false, false},   // lwbrx
    {790, false, 2, false, false},   // lhbrx
    {20, false, 4, false, false},    // lwarx
    {535, false, 4, true, false},    // lfsx
    {567, false, 4, true, true},     // lfsux
    {599, false, 8, true, false},    // lfdx
    {631, false, 8, true, true},     // lfdux
    {151, true, 4, false, false},    // stwx
    {183, true, 4, false, true},     // stwux
    {215, true, 1, false, false},    // stbx
    {247, true, 1, false, true},     // stbux
    {407, true, 2, false, false},    // sthx
    {439, true, 2, false, true},     // sthux
    {662, true, 4, false, false},    // stwbrx
    {918, true, 2, false, false},    // sthbrx
    {150, true, 4, false, false},    // stwcx.
    {663, true, 4, true, false},     // stfsx
    {695, true, 4, true, true},      // stfsux
    {727, true, 8, true, false},     // stfdx
    {759, true, 8, true, true},      // stfdux
    {983, true, 4, true, false},     // stfiwx
    {1014, true, 32, false, false},  // dcbz
    {470, true, 32, false, false},   // dcbi
};

Access indexedAccess(u32 xo) {
    for (const IndexedForm& f : kIndexedForms) {
        if (f.xo != xo) continue;
        Access m = access(f.store ? Access::kStore : Access::kLoad, f.size, f.fpr, f.update, true);
        m.block = f.size == 32;
        return m;
    }
    return {};
}

// Opcode 31's plain words: the register work, the indexed accesses the
// translation knows (not lwarx and stwcx.) and the cache and sync words.
// Not the moves of SPRs, the MSR, segment registers and the time base, not
// tw, and no word the translation does not know.
bool op31Plain(u32 w) {
    // The XO forms by bits 22-30, OE either way: add, subf, neg, addc, subfc,
    // adde, addze, addme, subfe, subfze, subfme, mullw, mulhw, mulhwu, divw,
    // divwu.
    static constexpr u32 kXoForms[] = {266, 40, 104, 10, 8, 138, 202, 234, 136, 200, 232, 235, 75, 11, 491, 459};
    // By bits 21-30: cmp, cmpl; and, or, xor, andc, orc, nor, nand, eqv; slw,
    // srw, sraw, srawi; cntlzw, extsh, extsb; mfcr, mtcrf, mcrxr; dcbf, dcbst,
    // dcbt, dcbtst, icbi, sync, eieio, dcba.
    static constexpr u32 kOthers[] = {0,  32,  28,  444, 316, 60,  412, 124, 476, 284, 24,  536, 792, 824,
                                      26, 922, 954, 19,  144, 512, 86,  54,  278, 246, 982, 598, 854, 758};
    const u32 xo9 = bits(w, 22, 30), xo = bits(w, 21, 30);
    if (std::find(std::begin(kXoForms), std::end(kXoForms), xo9) != std::end(kXoForms)) return true;
    if (std::find(std::begin(kOthers), std::end(kOthers), xo) != std::end(kOthers)) return true;
    return xo != 20 && xo != 150 && indexedAccess(xo).kind != Access::kNone;  // not lwarx, stwcx.
}

// Opcode 63's FPSCR accesses: mffs, mtfsf, mtfsb1, mtfsb0, mtfsfi, mcrfs.
bool fpscrAccess(u32 xo) { return xo == 583 || xo == 711 || xo == 38 || xo == 70 || xo == 134 || xo == 64; }

}  // namespace

WordUse useOf(u32 w) {
    WordUse u;
    const u32 op = bits(w, 0, 5), d = bits(w, 6, 10), a = bits(w, 11, 15);
    const u32 rd = 1u << d, ra = 1u << a;
    constexpr auto kLoad = Access::kLoad, kStore = Access::kStore;
    switch (op) {
        case op::kMulli:
        case op::kSubfic:
        case op::kAddic:
        case op::kAddicRc:
        case op::kAddi:
        case op::kAddis:
            u.gprWrites = rd;
            u.plain = true;
            return u;
        case op::kCmpli:
        case op::kCmpi:
        case op::kOp59:
            u.plain = true;
            return u;
        case op::kOp63:
            u.plain = !fpscrAccess(bits(w, 21, 30));
            return u;
        case op::kOp31:
            u.gprWrites = rd | ra;
            u.mem = indexedAccess(bits(w, 21, 30));
            u.plain = op31Plain(w);
            return u;
        case op::kPs: {
            u.gprWrites = rd | ra;
            u.plain = true;
            const u32 sub = bits(w, 25, 30);
            if (sub == 6 || sub == 7 || sub == 38 || sub == 39)  // psq_lx, psq_stx, psq_lux, psq_stux
                u.mem = access(sub & 1u ? kStore : kLoad, 8, true, sub >= 38, true);
            else if (bits(w, 21, 30) == 1014) {  // dcbz_l
                u.mem = access(kStore, 32, false, false, true);
                u.mem.block = true;
            }
            u.mem.quantized = u.mem.kind != Access::kNone;
            return u;
        }
        case op::kLmw:
        case op::kStmw:
            u.gprWrites = op == op::kLmw ? ~0u << d : 0u;
            u.mem = access(op == op::kLmw ? kLoad : kStore, 4);
            u.mem.multiple = true;
            u.plain = true;
            return u;
        case op::kPsqL:
        case op::kPsqLu:
        case op::kPsqSt:
        case op::kPsqStu:
            u.mem = access(op < op::kPsqSt ? kLoad : kStore, 8, true, op & 1u);
            u.mem.quantized = true;
            u.gprWrites = u.mem.update ? ra : 0u;
            u.plain = true;
            return u;
        default:
            break;
    }
    if (op::setsRa(op)) {
        u.gprWrites = ra;
        u.plain = true;
    } else if (op >= op::kLwz && op <= op::kStfdu) {
        // lwz..sthu in pairs (the update form odd), then lfs..stfdu.
        const bool fpr = op >= op::kLfs;
        const bool load = fpr ? op <= op::kLfdu : op <= op::kLbzu || (op >= op::kLhz && op <= op::kLhau);
        const u32 size = fpr ? (op == op::kLfd || op == op::kLfdu || op >= op::kStfd ? 8 : 4)
                         : op <= op::kStbu
                             ? (op == op::kLwz || op == op::kLwzu || op == op::kStw || op == op::kStwu ? 4 : 1)
                             : 2;
        u.mem = access(load ? kLoad : kStore, size, fpr, op & 1u);
        u.gprWrites = (load && !fpr ? rd : 0u) | (u.mem.update ? ra : 0u);
        u.plain = true;
    }
    return u;
}

}  // namespace qvrc
