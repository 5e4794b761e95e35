// A game for the program's test harnesses, drawn until the program ends:
// each frame it reads the pads, updates its player (the player update at its
// canonical address), updates the scanner display (at its canonical
// address) and ends the frame through QVChangeFrameBuffer__Fv. The player
// actor lies behind the game's pointer word 0x803D48A0; the game's damage
// routine sets the health it is given. It reports each change of the first
// pad, of the player's health, of its equipment and element, and of the mode
// word.
#include "gx.h"

#define W32(a) (*(volatile u32*)(a))
#define W16(a) (*(volatile u16*)(a))

#define kPlayerPointer 0x803D48A0
#define kMode 0x804D80C4
#define kMap 0x804D80C8

// Written data of the small-data model: it keeps the small-data area beside
// the rest of the title's data.
volatile u32 gStartHealth = 3;

static u8 sPlayer[0x1400] __attribute__((aligned(32)));
static u8 sPads[48] __attribute__((aligned(32)));
int PADInit(void);
u32 PADRead(u8* status);

void fn_800B9488(u8* actor, s32 health, u32 a, u32 b) __attribute__((section(".hn_800B9488"), noipa));
void fn_800B9488(u8* actor, s32 health, u32 a, u32 b) {
    *(volatile s16*)(actor + 0xFC) = (s16)health;
    report("damage routine: health %d args %u %u\n", (int)health, a, b);
}

void fn_800B783C(u8* actor) __attribute__((section(".hn_800B783C"), noipa));
void fn_800B783C(u8* actor) { actor[0x10] += 1; }

static int sScans;
void fn_8003CFC0(void) __attribute__((section(".hn_8003CFC0"), noipa));
void fn_8003CFC0(void) { ++sScans; }

__attribute__((noipa)) void QVChangeFrameBuffer__Fv(void) {}

// The sound functions the hub's jukebox looks up by name.
__attribute__((noinline)) u32 getSoundInfoFromID__8JAIBasicFUl(u32 system, u32 id) { return system + id; }
__attribute__((noinline)) void fn_80188760(u32 id, u32 arg) { (void)id, (void)arg; }
__attribute__((noinline)) void fn_8018A570(u32 arg) { (void)arg; }
__attribute__((noinline)) void stop__8JAISoundFUl(u32 sound, u32 arg) { (void)sound, (void)arg; }

int main(void) {
    GXColor clear = {24, 40, 64, 255};
    gx_title_setup(clear);
    gx_title_colour_vertices(GX_VTXFMT0);
    PADInit();
    W32(kPlayerPointer) = (u32)sPlayer;
    W16((u32)sPlayer + 0xFC) = (u16)gStartHealth;
    W16((u32)sPlayer + 0xFFC) = 8;
    W32(kMap) = 2;
    u32 lastPad = 0xFFFFFFFF, lastEquip = 0, lastElement = 0, lastMode = 0;
    s16 lastHealth = 3;
    for (int frame = 1;; ++frame) {
        PADRead(sPads);
        const u32 pad = (u32)sPads[0] << 24 | (u32)sPads[1] << 16 | (u32)sPads[2] << 8 | sPads[3];
        const u32 errors = (u32)sPads[10] << 24 | (u32)sPads[22] << 16 | (u32)sPads[34] << 8 | sPads[46];
        if (pad != lastPad) {
            report("frame %d pad %08x triggers %u %u errors %08x\n", frame, pad, sPads[6], sPads[7], errors);
            lastPad = pad;
        }
        fn_800B783C(sPlayer);
        fn_8003CFC0();
        const s16 health = *(volatile s16*)(sPlayer + 0xFC);
        if (health != lastHealth) report("frame %d health %d\n", frame, health), lastHealth = health;
        const u32 equip = W16((u32)sPlayer + 0x792), element = W32((u32)sPlayer + 0x1184);
        if (equip != lastEquip || element != lastElement) {
            report("frame %d equipment %04x element %u charge %08x\n", frame, equip, element,
                   W32((u32)sPlayer + 0x1188));
            lastEquip = equip, lastElement = element;
        }
        if (W32(kMode) != lastMode) report("frame %d mode %u\n", frame, W32(kMode)), lastMode = W32(kMode);
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        GXPosition3f32(100, 100, -10);
        GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(300, 100, -10);
        GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(200, 300, -10);
        GXColor4u8(255, 255, 255, 255);
        GXEnd();
        QVChangeFrameBuffer__Fv();
        gx_title_end_frame();
    }
    return 0;
}
