#pragma once
// The boot thread's body: the game's boot sequence as the console runs it.
#include "src/recomp/ctx.h"

namespace port::boot {

// Sets the registers the game's __init_registers would set, without running
// it: its first three lis/ori pairs give r1 (the stack), r2 and r13 (the two
// small-data bases). A pair not in that form ends the reading; the number of
// registers set is returned.
int loadInitRegisters(recomp::Ctx& ctx);

// Creates the boot thread's guest record and context, then runs the guest
// OSInit, starts the retrace thread, runs __init_user and main.
void bootThreadMain();

}  // namespace port::boot
