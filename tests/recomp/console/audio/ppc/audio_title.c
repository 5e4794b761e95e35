// A title that moves sample data the way the game does: ARAM allocated,
// filled and read back through ARQ requests whose callbacks arrive as
// interrupts, and one DSP frame whose DspSync follows only while it is
// active. Everything it sees goes into one report.
#include "tests/recomp/console/audio/ppc/audio_sdk.h"

static u8 sOut[256] __attribute__((aligned(32)));
static u8 sBack[256] __attribute__((aligned(32)));
static u32 sLeft[80] __attribute__((aligned(32)));
static u32 sRight[80] __attribute__((aligned(32)));
static ARQRequest sReq[3];
static volatile int sDone;
static volatile u32 sLastReq;
static volatile int sSyncs;

void OSSetArenaLo(void* lo) { (void)lo; }
void OSSetArenaHi(void* hi) { (void)hi; }

static void onArq(u32 req) {
    sLastReq = req;
    ++sDone;
}

// The sound library's frame-done handler, found by name.
void DspSync__Fv(void) { ++sSyncs; }

static void waitFor(int n) {
    for (volatile int spin = 0; sDone < n && spin < 50000000; ++spin) {}
}

int main(void) {
    event("base", (int)ARInit(0, 0));
    event("size", (int)ARGetSize());
    u32 a = ARAlloc(0x100), b = ARAlloc(0x100);
    event("alloc", (int)a);
    event("next", (int)b);
    ARQInit();
    for (int i = 0; i < 256; ++i) sOut[i] = (u8)(i * 7 + 1);
    ARQPostRequest(&sReq[0], 1, 0, 1, (u32)sOut, b, 256, onArq);
    waitFor(1);
    event("cb", sDone);
    event("req0", sLastReq == (u32)&sReq[0]);
    ARQPostRequest(&sReq[1], 1, 1, 1, b, (u32)sBack, 256, onArq);
    waitFor(2);
    int same = 1;
    for (int i = 0; i < 256; ++i) same &= sBack[i] == sOut[i];
    event("cb", sDone);
    event("req1", sLastReq == (u32)&sReq[1]);
    event("same", same);
    ARQPostRequest(&sReq[2], 1, 1, 1, b, (u32)sBack, 0, onArq);
    waitFor(3);
    event("empty", sDone);
    event("field", (int)sReq[1].dest == (int)(u32)sBack);
    put("\n");

    u32 cmds[5] = {0x81000000u, 0x80700000u, 0, 0, 0};
    DSPSendCommands__FPUlUl(cmds, 5);
    u32 frame[3] = {0x82011000u, (u32)sLeft, (u32)sRight};
    DSPSendCommands__FPUlUl(frame, 3);
    DSPReleaseHalt__Fv();
    DSPReleaseHalt__Fv();
    for (volatile int spin = 0; spin < 2000000; ++spin) {}
    event("sync", sSyncs);
    event("right", (int)(sRight[0] >> 16) == 0xFFFF);
    put("\n");
    OSReport(sLog);
    return 3;
}
