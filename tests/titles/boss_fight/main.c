// A boss fight of map 10 for the boss driver: the game's actor table holds
// the player, facing -z; the boss ("bbaby") stands 300 units straight ahead
// and its minion ("babyball") is held by player 1, both AI objects told to
// the host through the game's ghost message function on frame 0. The boss
// is in state 1 until frame 59 and in state C from frame 60; at frame 100
// the map word turns to 2 (no fight). Each frame the title reads the pads,
// runs the game's frame step and reports port 1's record whenever it
// changes; at the end the boss's health and the messages the game was sent.
#include "gx.h"

#define FIGHT_FRAMES 130
#define BOSS_TYPE 5
#define MINION_TYPE 6

void fn_800112F8(void);
u32 fn_800C0F08(u8* thought, u32* message);
u32 PADInit(void);
u32 PADRead(u8* status);

__attribute__((section(".bfd_8033B590"), aligned(4))) u8 lbl_8033B590[382 * 28];
__attribute__((section(".bfd_803D48A0"), aligned(4))) u32 lbl_803D48A0[128];
__attribute__((section(".bfd_804D80C8"), aligned(4))) u32 lbl_804D80C8;

static u8 sPlayer[0x1200] __attribute__((aligned(8)));
static u8 sBoss[0x200] __attribute__((aligned(8)));
static u8 sMinion[0x200] __attribute__((aligned(8)));
static u8 sBossThought[0x960] __attribute__((aligned(8)));
static u8 sMinionThought[0x960] __attribute__((aligned(8)));
static u8 sBossStrategy[0x40] __attribute__((aligned(8)));
static u8 sMinionStrategy[0x40] __attribute__((aligned(8)));
static u8 sGrip[16] __attribute__((aligned(8)));
static const char sBossName[] = "bbaby";
static const char sMinionName[] = "babyball";
static u8 sPads[48] __attribute__((aligned(8)));
static u32 sMessage[4];
static int sMessages;

static void setF32(u8* at, f32 v) { *(f32*)at = v; }
static void set16(u8* at, u16 v) { *(u16*)at = v; }
static void set32(u8* at, u32 v) { *(u32*)at = v; }

void body_800112F8(void) {}

u32 body_800C0F08(u8* thought, u32* message) {
    (void)thought;
    (void)message;
    sMessages += 1;
    return 0;
}

static void ghost(u8* actor, u8* thought, u8* strategy, u32 type, const char* name, f32 z, u16 hp, u16 state) {
    set32(lbl_8033B590 + type * 28 + 24, (u32)name);
    set32(actor + 0x3C, type);
    set32(actor + 0x40, 0x0200);
    setF32(actor + 0x4C, z);
    set16(actor + 0xFC, hp);
    set32(thought + 0x800, (u32)strategy);
    set32(thought + 0x808, (u32)actor);
    set32(thought + 0x89C, hp);
    set32(thought + 0x950, 0xFFFFFFFFu);
    set16(strategy + 0xE, state);
}

int main(void) {
    GXColor clear = {10, 10, 20, 255};
    setF32(sPlayer + 0xF50, -1.0f);  // facing -z
    ghost(sBoss, sBossThought, sBossStrategy, BOSS_TYPE, sBossName, -300.0f, 200, 1);
    ghost(sMinion, sMinionThought, sMinionStrategy, MINION_TYPE, sMinionName, -40.0f, 1, 5);
    set32(sMinionStrategy + 0x14, (u32)sGrip);  // held by the vacuum
    set32(sMinionThought + 0x950, 0);           // of player 1
    lbl_803D48A0[0] = (u32)sPlayer;
    lbl_803D48A0[1] = (u32)sBoss;
    lbl_803D48A0[2] = (u32)sMinion;
    lbl_804D80C8 = 10;

    gx_title_setup(clear);
    PADInit();
    sMessage[0] = 99;
    fn_800C0F08(sBossThought, sMessage);
    fn_800C0F08(sMinionThought, sMessage);
    u8 last[12] = {0};
    for (int frame = 0; frame < FIGHT_FRAMES; ++frame) {
        if (frame == 60) set16(sBossStrategy + 0xE, 0xC);
        if (frame == 100) lbl_804D80C8 = 2;
        PADRead(sPads);
        if (frame == 0 || memcmp(last, sPads, 12) != 0) {
            memcpy(last, sPads, 12);
            report("pad %d: %04X %d,%d c %d,%d r %u e %d\n", frame, *(u16*)sPads, (s8)sPads[2], (s8)sPads[3],
                   (s8)sPads[4], (s8)sPads[5], sPads[7], (s8)sPads[10]);
        }
        fn_800112F8();
        gx_title_end_frame();
    }
    report("boss hp %d copy %u, messages %d\n", *(s16*)(sBoss + 0xFC), *(u32*)(sBossThought + 0x89C), sMessages);
    return 0;
}
