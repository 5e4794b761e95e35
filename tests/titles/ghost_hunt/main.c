// A ghost fight for the ghost-hunt test player: the game's actor table holds
// the player and one ghost 300 units straight ahead along -z, its type in
// the game's type table, its AI object (strategy in state A) told to the
// lighting by a first message through the game's ghost message function.
// Each frame the title reads the pads, runs the main view (the light pass)
// and draws the ghost with its destination alpha. The ghost is stunned from
// frame 170 to 189, the vacuum latches it at frame 200, and the player's
// vacuum is off from frame 120 to 139. The title reports port 1's record
// whenever it changes, the answers to two "is it in the beam" messages
// (type 21) and the in-beam messages (type 2) the game was sent.
#include "gx.h"

#define HUNT_FRAMES 260
#define GHOST_TYPE 5

void fn_8000BB98(int view);
u32 fn_800C0F08(u8* thought, u32* message);
void fn_800611A8(u8* actor, u32 alpha);
u32 PADInit(void);
u32 PADRead(u8* status);

__attribute__((section(".ghd_8033B590"), aligned(4))) u8 lbl_8033B590[382 * 28];
__attribute__((section(".ghd_803D48A0"), aligned(4))) u32 lbl_803D48A0[128];
__attribute__((section(".ghd_804D8750"), aligned(4))) u32 lbl_804D8750;

static u8 sPlayer[0x1200] __attribute__((aligned(8)));
static u8 sGhost[0x400] __attribute__((aligned(8)));
static u8 sThought[0x910] __attribute__((aligned(8)));
static u8 sStrategy[0x600] __attribute__((aligned(8)));
static u8 sSubState[32] __attribute__((aligned(8)));
static const char sName[] = "tellie";
static u8 sPads[48] __attribute__((aligned(8)));
static u32 sMessage[4];
static int sFrame;
static int sInBeam, sFirstInBeam = -1, sLastInBeam = -1;
static u32 sInBeamWord;

static void setF32(u8* at, f32 v) { *(f32*)at = v; }
static void set16(u8* at, u16 v) { *(u16*)at = v; }
static void set32(u8* at, u32 v) { *(u32*)at = v; }

void body_8000BB98(int view) {
    if (view != 0) return;
    fn_800611A8(sGhost, 255);
}

u32 body_800C0F08(u8* thought, u32* message) {
    (void)thought;
    if (message[0] == 2) {
        if (sFirstInBeam < 0) sFirstInBeam = sFrame;
        sLastInBeam = sFrame;
        sInBeam += 1;
        sInBeamWord = message[1];
    }
    return 0;
}

static u32 tell(u32 type) {
    sMessage[0] = type;
    return fn_800C0F08(sThought, sMessage);
}

int main(void) {
    GXColor clear = {10, 10, 20, 255};
    u8* row = lbl_8033B590 + GHOST_TYPE * 28;
    set16(row + 8, 0x0008);  // a ghost type
    set16(row + 20, 2);      // size class
    set32(row + 24, (u32)sName);
    setF32(sPlayer + 68, 1500);
    setF32(sPlayer + 76, -700);
    set32(sPlayer + 0x1180, 1);  // the vacuum's mode word
    set32(sGhost + 60, GHOST_TYPE);
    set32(sGhost + 64, 0x0200);  // present
    setF32(sGhost + 68, 1500);
    setF32(sGhost + 76, -1000);
    sGhost[227] = 255;
    sGhost[228] = 64;
    sGhost[229] = 192;
    sGhost[230] = 255;
    set16(sGhost + 252, 80);
    set32(sThought + 0x800, (u32)sStrategy);
    set32(sThought + 0x808, (u32)sGhost);
    set32(sThought + 0x89C, 80);
    set16(sStrategy + 14, 0xA);
    set32(sStrategy + 0x590, (u32)sSubState);
    lbl_803D48A0[0] = (u32)sPlayer;
    lbl_803D48A0[1] = (u32)sGhost;
    lbl_804D8750 = 2;

    gx_title_setup(clear);
    PADInit();
    u8 last[8] = {0};
    for (sFrame = 0; sFrame < HUNT_FRAMES; ++sFrame) {
        if (sFrame == 1) report("message 21 at 1: %u\n", tell(21));
        if (sFrame == 100) report("message 21 at 100: %u\n", tell(21));
        set32(sPlayer + 0x1180, sFrame >= 120 && sFrame < 140 ? 0 : 1);
        set16(sSubState + 14, sFrame >= 170 && sFrame < 190 ? 3 : 0);
        if (sFrame == 200) tell(9);  // the vacuum latches on
        PADRead(sPads);
        if (memcmp(last, sPads, 8) != 0) {
            memcpy(last, sPads, 8);
            report("pad %d: %04X %d,%d c %d r %u\n", sFrame, *(u16*)sPads, (s8)sPads[2], (s8)sPads[3], (s8)sPads[5],
                   sPads[7]);
        }
        fn_8000BB98(0);
        gx_title_end_frame();
    }
    report("in-beam messages %d, first %d, last %d, word %u\n", sInBeam, sFirstInBeam, sLastInBeam, sInBeamWord);
    return 0;
}
