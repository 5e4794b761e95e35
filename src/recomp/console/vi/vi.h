#pragma once
// The console's video interface as the game sees it: retraces from a host
// thread at the field rate, delivered as interrupts, and the frame-buffer
// switch that ends a game frame.

#include "src/recomp/ctx.h"

namespace recomp::vi {

// Started once by the boot sequence between OSInit and __init_user.
void startRetraceThread();
// Stops and joins the retrace thread; the shell calls it at exit.
void stopRetraceThread();

u32 retraceCount();
bool blackFlag();
// The running game uses PAL timing (the European release).
bool isPal();
// Retrace count reported at a game frame's end.
u32 frameRetraceCount();
// VI register reads (0xCC002000..0xCC002FFF).
u32 readRegister(u32 address, int size);
// 50 Hz on PAL timing unless pal60 is set, else 60000/1001 Hz.
double retraceRate();
// The retrace interrupt handler.
void onRetrace(Ctx& c);

// Test support: forget callbacks, counts and the wait queue (retrace thread stopped).
void resetForTest();

}  // namespace recomp::vi
