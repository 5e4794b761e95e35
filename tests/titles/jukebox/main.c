// The game's sound functions as the jukebox calls them, at their canonical
// addresses, with the sound system's words at theirs: each records its call,
// and starting or stopping a sequence changes the tone the title plays
// through the AI, a square wave whose half period follows the sequence id
// (silence when stopped). Every game frame the title hands the jukebox its
// step. The sequence-data hook sees one call that holds the bank selects of
// "Brann.com" and one that must not be touched.
//
// Under qemu-ppc the host parts are plain stubs: the title only runs its
// frames through.
#include "title.h"

void VISetNextFrameBuffer(void* fb);
void VIWaitForRetrace(void);
u32 AIRegisterDMACallback(void (*cb)(void));
void AIInitDMA(u32 start, u32 length);
void AIStartDMA(void);
void AIStopDMA(void);
// Hooked by the test: the host says it is there, and each frame's call runs
// the jukebox's step. As written they do nothing.
__attribute__((noipa)) int JukeboxHosted(int no) { return no; }
__attribute__((noipa)) void JukeboxFrame(void) {}
// The game's frame-buffer switch, where the developer hub runs the jukebox
// when the test hooks it.
__attribute__((noipa)) void QVChangeFrameBuffer__Fv(void) {}

typedef struct {
    u32 pad[2];
    u32 id;  // the sound's id, +8
} SoundObject;

// The sound system's words at their canonical addresses.
__attribute__((section(".jb_804D7828"))) volatile u32 lbl_804D7828;     // the sound system object
__attribute__((section(".jb_804D91A4"))) volatile u32 lbl_804D91A4[2];  // the music and the second music object
__attribute__((section(".jb_804D93B8"))) volatile u32 DVDT_PAUSE_FLAG;

static SoundObject sSystem, sMusic, sSecond;
static volatile u32 sHalfPeriod;  // samples; 0: silence

#define MAX_CALLS 32
static u32 sCalls[MAX_CALLS][7];
static volatile int sCallCount;

static void record(u32 kind, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f) {
    if (sCallCount >= MAX_CALLS) return;
    u32* r = sCalls[sCallCount++];
    r[0] = kind, r[1] = a, r[2] = b, r[3] = c, r[4] = d, r[5] = e, r[6] = f;
}

__attribute__((section(".jb_80188760"), noinline)) void fn_80188760(u32 id, u32 arg) {
    record(1, id, arg, 0, 0, 0, 0);
    sMusic.id = id;
    lbl_804D91A4[0] = (u32)&sMusic;
    sHalfPeriod = (id & 0xFF) * 2;
}

__attribute__((section(".jb_8018A570"), noinline)) void fn_8018A570(u32 arg) {
    record(2, arg, 0, 0, 0, 0, 0);
    lbl_804D91A4[0] = 0;
    sHalfPeriod = 0;
}

__attribute__((section(".jb_8018D6C0"), noinline)) void fn_8018D6C0(u32 system, u32 id, u32 holder, u32 a, u32 b,
                                                                    u32 c) {
    record(3, system, id, holder, a, b, c);
    sSecond.id = id;
    *(volatile u32*)holder = (u32)&sSecond;
    sHalfPeriod = (id & 0xFF) * 2;
}

__attribute__((section(".jb_8019E620"), noinline)) void DVDT_UnPause__Fv(void) {
    record(4, DVDT_PAUSE_FLAG, 0, 0, 0, 0, 0);
    DVDT_PAUSE_FLAG = 0;
}

// Odd ids carry the info flag that starts them through fn_8018D6C0.
static u32 sInfo;
__attribute__((noinline)) u32* getSoundInfoFromID__8JAIBasicFUl(u32 system, u32 id) {
    record(5, system, id, 0, 0, 0, 0);
    sInfo = (id & 1) ? 0x80000000u : 0x00000001u;
    return &sInfo;
}

__attribute__((noinline)) void stop__8JAISoundFUl(u32 sound, u32 arg) {
    record(6, sound, arg, 0, 0, 0, 0);
    lbl_804D91A4[1] = 0;
    sHalfPeriod = 0;
}

__attribute__((noinline)) void Jaq_SetSeqData_Limit(u32 track, u32 data, u32 size, u32 mode) {
    record(7, track, data, size, mode, 0, 0);
}

// "Brann.com": its first 13 bytes, and the three bytes at each row.
static u8 sBrann[8608] __attribute__((aligned(32)));
static u8 sOther[8608] __attribute__((aligned(32)));
static u8 sThird[8608] __attribute__((aligned(32)));
static const u8 kSignature[13] = {0x80, 0x06, 0x98, 0x00, 0x46, 0xC1, 0x00, 0x00, 0x06, 0x19, 0xFE, 0x00, 0x78};
static const u32 kRows[7] = {1605, 1614, 1623, 8453, 8501, 8551, 6077};

static void fillBrann(u8* p) {
    for (int i = 0; i < 13; ++i) p[i] = kSignature[i];
    for (int i = 0; i < 6; ++i) {
        p[kRows[i]] = 0xAC, p[kRows[i] + 1] = 0x06, p[kRows[i] + 2] = 0x00;
    }
    p[6077] = 0xE7, p[6078] = 0x00, p[6079] = 0x00;
}

// Audio: two 5 ms blocks of 16-bit stereo at 32 kHz, refilled as each plays.
#define FRAMES 160
static s16 sBlocks[2][FRAMES * 2] __attribute__((aligned(32)));
static int sWhich;
static u32 sPhase;
static volatile int sBlocksDone;

static void fill(s16* b) {
    for (int i = 0; i < FRAMES; ++i, ++sPhase) {
        const u32 h = sHalfPeriod;
        const s16 v = h == 0 ? 0 : ((sPhase / h) & 1) ? 8000 : -8000;
        b[2 * i] = b[2 * i + 1] = v;
    }
}

// The sound library's mix into the next DMA block, as the game's (hooked by
// the host, which learns that the mix of the block is done).
__attribute__((noipa)) void Jac_imixcopy__FPsPsPsl(s16* left, s16* right, s16* dma, s32 count) {
    (void)left, (void)right, (void)count;
    fill(dma);
}

static void onDma(void) {
    sWhich ^= 1;
    Jac_imixcopy__FPsPsPsl(0, 0, sBlocks[sWhich], FRAMES);
    AIInitDMA((u32)sBlocks[sWhich], sizeof sBlocks[0]);
    ++sBlocksDone;
}

static void waitBlocks(int n) {
    const int until = sBlocksDone + n;
    for (volatile int spin = 0; sBlocksDone < until && spin < 200000000; ++spin) {}
}

static u32 sFrameBuffer[16];

int main(void) {
    const int hosted = JukeboxHosted(0);
    lbl_804D7828 = (u32)&sSystem;
    DVDT_PAUSE_FLAG = 1;
    fillBrann(sBrann);
    fillBrann(sOther);
    fillBrann(sThird);
    sOther[1614 + 2] = 0x07;  // not as the patch expects: left as it is
    Jaq_SetSeqData_Limit(0x12, (u32)sBrann, 0x2200, 0);
    Jaq_SetSeqData_Limit(0x13, (u32)sOther, 0x40, 0);
    Jaq_SetSeqData_Limit(0x14, (u32)sThird, 0x2200, 1);  // mode 1: not touched
    report("brann");
    for (int i = 0; i < 7; ++i) report(" %02x%02x%02x", sBrann[kRows[i]], sBrann[kRows[i] + 1], sBrann[kRows[i] + 2]);
    report("\nother %02x%02x%02x %02x%02x%02x %02x%02x%02x\n", sOther[1605], sOther[1606], sOther[1607], sOther[1614],
           sOther[1615], sOther[1616], sThird[1605], sThird[1606], sThird[1607]);

    if (hosted) {
        AIRegisterDMACallback(onDma);
        fill(sBlocks[0]);
        AIInitDMA((u32)sBlocks[0], sizeof sBlocks[0]);
        AIStartDMA();
    }
    for (int frame = 0; frame < 100; ++frame) {
        JukeboxFrame();
        QVChangeFrameBuffer__Fv();
        VISetNextFrameBuffer(sFrameBuffer);
        VIWaitForRetrace();
        if (hosted) waitBlocks(2);
    }
    if (hosted) AIStopDMA();
    for (int i = 0; i < sCallCount; ++i)
        report("call %u %08x %08x %08x %08x %08x %08x\n", sCalls[i][0], sCalls[i][1], sCalls[i][2], sCalls[i][3],
               sCalls[i][4], sCalls[i][5], sCalls[i][6]);
    report("pause %u blocks %d\n", DVDT_PAUSE_FLAG, sBlocksDone);
    return 0;
}
