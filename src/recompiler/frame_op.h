// What one instruction does to r1, its stack slots and the values saved
// there, read from the instruction word. The translator records it on the
// instruction's statements; the frame analysis of the summaries
// (summary.cpp) works on those records.
#pragma once

#include "src/recompiler/recompiler.h"

namespace qvrc {

struct FrameOp {
    enum Kind : unsigned char {
        kOther,     // only the writes its lines show
        kSave,      // stw/stfd/stmw reg,off(r1)
        kLoad,      // lwz/lfd/lmw reg,off(r1)
        kStoreAt,   // another store to off(r1): the bytes there change
        kStoreAny,  // a store through r1 at an unknown offset
        kMoveSp,    // stwu r1,off(r1) or addi r1,r1,off
        kMflr,      // mflr reg
        kMtlr,      // mtlr reg
    } kind = kOther;
    int reg = -1;  // local index of the saved, loaded or moved register
    int off = 0;
    int width = 4;
    int count = 1;  // stmw/lmw: registers from reg up to r31
    // r1's value is taken (addi r9,r1,80, mr r31,r1): a pointer into the frame
    // may read its slots. Any operand naming r1 counts but a load's target
    // and a displacement's base.
    bool framePointer = false;
};

FrameOp frameOpOf(u32 w);

}  // namespace qvrc
