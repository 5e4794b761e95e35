// A title that hands the host DSP and ARQ what no sound library would:
// command lists cut short, too long or unknown, tables and output buffers at
// wild addresses, voices reading past ARAM, and ARQ ranges past ARAM or guest
// memory. It must run to its end, with every ARQ callback delivered and
// ARAM outside the refused ranges untouched.
#include "tests/recomp/console/audio/ppc/audio_sdk.h"

static u8 sBuffer[512] __attribute__((aligned(32)));
// 255 sub-frames of output: the frame below asks for that many.
static u32 sLeft[80 * 255] __attribute__((aligned(32)));
static u32 sRight[80 * 4] __attribute__((aligned(32)));
static u16 sVoices[64 * 192] __attribute__((aligned(32)));
static ARQRequest sReq[8];
static volatile int sDone;

void OSSetArenaLo(void* lo) { (void)lo; }
void OSSetArenaHi(void* hi) { (void)hi; }
void DspSync__Fv(void) {}

static void onArq(u32 req) {
    (void)req;
    ++sDone;
}

static void waitFor(int n) {
    for (volatile int spin = 0; sDone < n && spin < 50000000; ++spin) {}
}

static void send(u32* words, u32 count) { DSPSendCommands__FPUlUl(words, count); }

int main(void) {
    ARInit(0, 0);
    ARQInit();
    u32 mine = ARAlloc(0x100);
    for (int i = 0; i < 256; ++i) sBuffer[i] = (u8)(i ^ 0x5A);
    ARQPostRequest(&sReq[0], 1, 0, 1, (u32)sBuffer, mine, 256, onArq);
    waitFor(1);

    // ARQ ranges that leave ARAM or guest memory: nothing is copied, the
    // callback still comes.
    ARQPostRequest(&sReq[1], 1, 0, 1, (u32)sBuffer, 0x00FFFF80u, 0x100, onArq);       // past the ARAM end
    ARQPostRequest(&sReq[2], 1, 1, 1, 0xFFFFFF00u, (u32)sBuffer, 0x200, onArq);       // ARAM address wraps
    ARQPostRequest(&sReq[3], 1, 1, 1, mine, 0x83FFFF80u, 0x100, onArq);               // past guest memory
    ARQPostRequest(&sReq[4], 1, 0, 1, 0xE0003F80u, mine, 0x100, onArq);               // past the locked cache
    ARQPostRequest(&sReq[5], 1, 1, 1, mine, (u32)sBuffer + 256, 0xFFFFFFFFu, onArq);  // every byte
    waitFor(6);
    event("callbacks", sDone);
    int kept = 1;
    ARQPostRequest(&sReq[6], 1, 1, 1, mine, (u32)sBuffer + 256, 256, onArq);
    waitFor(7);
    for (int i = 0; i < 256; ++i) kept &= sBuffer[256 + i] == (u8)(i ^ 0x5A);
    event("kept", kept);
    put("\n");

    // Command lists: empty, cut, unknown, over-long, from a wild address.
    u32 none[1] = {0};
    send(none, 0);
    u32 cut[2] = {0x81000040u, (u32)sVoices};
    send(cut, 2);
    u32 unknown[3] = {0xFF123456u, 1, 2};
    send(unknown, 3);
    send((u32*)0xFFFFFFF0u, 0xFFFFFFFFu);
    send((u32*)0xCC000000u, 16);

    // A setup with 65535 voices, tables in I/O space and past the window, and
    // voices that read past ARAM with the widest pitch and every filter.
    for (int v = 0; v < 64; ++v) {
        u16* b = sVoices + 192 * v;
        b[0] = 1;       // running
        b[2] = 0xFFFF;  // pitch
        b[4] = 1;       // start
        b[7] = 0xFFFF;  // delay cap
        for (int k = 0; k < 6; ++k) {
            b[8 + 4 * k] = (u16)(0x0D00 + 0x60 * k);  // bus
            b[9 + 4 * k] = 0x7FFF;
            b[10 + 4 * k] = 0x8000;
            b[11 + 4 * k] = 0xFFFF;
        }
        b[0x80] = (u16)(v % 3 == 0 ? 5 : v % 3 == 1 ? 9 : 16);  // AFC, AFC 9-byte, PCM16
        b[0x81] = 1;                                            // looping
        b[0x84] = 0xFFFF;                                       // filter: every tap, IIR
        b[0x88] = 0x00FF;
        b[0x89] = 0xFFFF;  // loop start 0x00FFFFFF
        b[0x8A] = 0xFFFF;
        b[0x8B] = 0xFFFF;  // end 0xFFFFFFFF
        b[0x8C] = 0x00FF;
        b[0x8D] = (u16)(0xFFF0 + v);  // ARAM 0x00FFFFF0+
        b[0xA8] = 0x8000;             // distortion
    }
    u32 setup[5] = {0x8100FFFFu, (u32)sVoices, 0xCC003000u, 0x83FFFFFEu, 0x83FFFFF0u};
    send(setup, 5);
    // 255 sub-frames; the right buffer starts 4 KiB before the end of MEM1
    // and runs past it.
    u32 frame[3] = {0x82FF1000u, (u32)sLeft, 0x817FF000u};
    send(frame, 3);
    for (int i = 0; i < 300; ++i) DSPReleaseHalt__Fv();
    u32 frame2[3] = {0x82047FFFu, 0xC1700000u, (u32)sRight};
    send(frame2, 3);
    for (int i = 0; i < 8; ++i) DSPReleaseHalt__Fv();
    event("mixed", 1);
    put("\n");
    OSReport(sLog);
    return 5;
}
