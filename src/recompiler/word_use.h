// What an instruction word does with the GPRs and guest memory, decoded in one
// place for the passes that read words ahead of or beside the translation:
// the pipe runs and near-base guesses of the emitter, the leaves an inlined
// call may take, the frame words of the value facts, the frame decoder and
// the program-wide small-data bases.
#pragma once

#include "src/recompiler/recompiler.h"

namespace qvrc {

struct Access {
    enum Kind : unsigned char { kNone, kLoad, kStore } kind = kNone;
    unsigned char size = 0;  // bytes of one element (lmw/stmw: 4; psq: 8, the widest; dcbz: 32)
    bool fpr = false;        // to or from an FPR (lfs..stfdu, their indexed forms, stfiwx)
    bool update = false;     // rA takes the address
    bool indexed = false;    // (rA|0) + rB; else (rA|0) + a displacement
    bool multiple = false;   // lmw, stmw
    bool quantized = false;  // psq_l, psq_st and their forms, dcbz_l
    bool block = false;      // dcbz, dcbi, dcbz_l: a whole cache block
};

struct WordUse {
    // The GPRs it may write. Conservative: for opcodes 31 and 4 a field naming
    // rD or rA is enough.
    u32 gprWrites = 0;
    Access mem;
    // Register work, loads and stores only: no branch, trap or system call, no
    // SPR, MSR, segment register, time base or FPSCR access, no CR logic of
    // opcode 19. The host has no caches, so dcbf, dcbst, dcbt, dcbtst, icbi,
    // sync and eieio count as plain.
    bool plain = false;
};

WordUse useOf(u32 w);

}  // namespace qvrc
