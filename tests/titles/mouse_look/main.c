// The game's side of mouse look and of the game-menu mouse, with its words
// and functions at their canonical addresses: a player object with its
// camera and pitch holder, the player update (hooked by the host, which acts
// around it) and the routine that sets the facing, and the four-item menu
// that the game walks with the D-pad and confirms with A.
//
// Each frame the title lets the host push that frame's input (TestFrame,
// hooked by the test), reads the pads, runs the player update in play or
// the menu, and reports what it sees. Under qemu-ppc the host parts are
// plain stubs: the title only runs its frames through.
#include "title.h"

void VISetNextFrameBuffer(void* fb);
void VIWaitForRetrace(void);
int PADInit(void);
u32 PADRead(u8* status);

// Hooked by the test: the input of the frame goes in. As written it does nothing.
__attribute__((noipa)) void TestFrame(int frame) { (void)frame; }

// The game's words at their canonical addresses.
__attribute__((section(".ml_803D48A0"))) volatile u32 lbl_803D48A0;  // the local player
__attribute__((section(".ml_804D80A0"))) volatile u32 sCurSceneId;   // 2 in play, 3 the menu
__attribute__((section(".ml_804D80C4"))) volatile u32 lbl_804D80C4;  // 0: the camera follows the mouse
__attribute__((section(".ml_804D8404"))) volatile u32 lbl_804D8404;  // the menu object

#define F16(p, o) (*(volatile s16*)((u8*)(p) + (o)))
#define F32(p, o) (*(volatile float*)((u8*)(p) + (o)))
#define W32(p, o) (*(volatile u32*)((u8*)(p) + (o)))

static u8 sPlayer[0x1200] __attribute__((aligned(32)));
static u8 sCamera[0xB0] __attribute__((aligned(32)));
static u8 sPitch[0x250] __attribute__((aligned(32)));
static u8 sMenu[8] __attribute__((aligned(8)));
static u8 sStatus[48] __attribute__((aligned(32)));

static u32 sFacingCalls;
static s32 sFacingArgs[3];

// The game's routine that sets the player's facing.
__attribute__((section(".ml_800B1B3C"), noinline)) void fn_800B1B3C(u8* player, s32 a, s32 facing, s32 b) {
    ++sFacingCalls;
    sFacingArgs[0] = a, sFacingArgs[1] = facing, sFacingArgs[2] = b;
    F16(player, 0x88) = (s16)facing;
}

static int sFrame;

// The game's player update: the camera sits behind the player and looks at
// it, its target raised by the pitch; on some frames the game turns the
// player a little itself.
__attribute__((section(".ml_800B783C"), noinline)) void fn_800B783C(u8* player) {
    const float pitch = F32(W32(player, 0x7EC), 0x240);
    F32(sCamera, 0x8C) = 3.0f;  // eye
    F32(sCamera, 0x90) = 2.0f;
    F32(sCamera, 0x94) = -4.0f;
    F32(sCamera, 0x98) = 0.0f;  // target
    F32(sCamera, 0x9C) = 1.0f + pitch * 4.0f;
    F32(sCamera, 0xA0) = 0.0f;
    if (sFrame % 16 == 5 && sFrame > 16) F16(player, 0x88) = F16(player, 0x88) + 0x100;
    F32(player, 0x116C) = 7.5f;
}

static void reportStatus(void) {
    report(" pad %02x%02x %d %d C %d %d", sStatus[0], sStatus[1], (s8)sStatus[2], (s8)sStatus[3], (s8)sStatus[4],
           (s8)sStatus[5]);
}

static u32 sFrameBuffer[16];

int main(void) {
    PADInit();
    W32(sPlayer, 0x798) = (u32)sCamera;
    W32(sPlayer, 0x7EC) = (u32)sPitch;
    F32(sPlayer, 0x8AC) = 0.5f;  // the default pitch
    F32(sPitch, 0x240) = 0.5f;
    F16(sPlayer, 0x84) = -3;
    F16(sPlayer, 0x88) = 0x2000;
    F16(sPlayer, 0x8C) = 77;
    W32(sPlayer, 0x1180) = 1;
    lbl_803D48A0 = (u32)sPlayer;
    lbl_804D80C4 = 0;
    lbl_804D8404 = (u32)sMenu;
    u16 before = 0;
    for (sFrame = 0; sFrame < 220; ++sFrame) {
        TestFrame(sFrame);
        if (sFrame == 100) sCurSceneId = 3;  // the menu from here on
        else if (sFrame < 100) sCurSceneId = 2;
        // Outside its update the game turns the player round (a warp).
        if (sFrame == 70) F16(sPlayer, 0x88) = F16(sPlayer, 0x88) + 0x5000;
        PADRead(sStatus);
        const u16 buttons = (u16)(sStatus[0] << 8 | sStatus[1]);
        const u16 pressed = buttons & (u16)~before;
        before = buttons;
        if (sCurSceneId == 2) {
            fn_800B783C(sPlayer);
            report("frame %d facing %04x pitch %08x target %08x cleared %08x calls %u args %d %d %d", sFrame,
                   (u16)F16(sPlayer, 0x88), fbits(F32(sPitch, 0x240)), fbits(F32(sCamera, 0x9C)),
                   fbits(F32(sPlayer, 0x116C)), sFacingCalls, sFacingArgs[0], sFacingArgs[1], sFacingArgs[2]);
            reportStatus();
            report("\n");
        } else {
            if ((pressed & 0x0002) && sMenu[1] < 3) ++sMenu[1];
            if ((pressed & 0x0001) && sMenu[1] > 0) --sMenu[1];
            report("frame %d menu %u", sFrame, sMenu[1]);
            if (pressed & 0x0100) report(" chose %u", sMenu[1]);
            if (pressed & 0x0200) report(" back");
            reportStatus();
            report("\n");
        }
        VISetNextFrameBuffer(sFrameBuffer);
        VIWaitForRetrace();
    }
    return 0;
}
