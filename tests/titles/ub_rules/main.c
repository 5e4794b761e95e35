// The game's shape as the Umbravale rules see it: the heart thresholds, the
// Babblet's constants and parameter, a state timer, the damaging floor and
// the Skarrow's volleys and bombs at their canonical addresses (game.S), the
// Umbravale flag, the lab menu's words and the tuning constants at theirs, and a frame loop that
// ends each frame with VISetNextFrameBuffer. Frame 1 is outside Umbravale,
// from frame 2 on the game's flag is set. Each frame reports what the game's
// own functions saw and what was left after them.
#include "title.h"

void VISetNextFrameBuffer(void* fb);

void fn_8006D1B8(u8* object);
void fn_8009FCA8(u8* object);
void fn_8009FD54(void);
void fn_800A441C(u8* boss);
void fn_800A47BC(u8* boss);
void fn_800A5BA0(u8* boss);
void fn_800A926C(u8* bomb);
u8* fn_800AD39C(void);
void fn_800B41E0(u8* floor);
u32 fn_800E70BC(void);
u32 fn_800E7698(void);

#define F32(p, off) (*(float*)((u8*)(p) + (off)))
#define U32(p, off) (*(u32*)((u8*)(p) + (off)))
#define U16(p, off) (*(u16*)((u8*)(p) + (off)))

struct Flags {
    u32 umbravale;  // 0x804D80C0
    u8 pad[0x804D851C - 0x804D80C4];
    s32 labBoxWidth;  // 0x804D851C
};
__attribute__((section(".urd_804D80C0"), aligned(4))) volatile struct Flags sFlags;
// The lab menu's two choice x positions.
__attribute__((section(".urd_804D0558"), aligned(4))) volatile s16 sLabX[3];
void fn_80043104(void);
static int sLabSeen[3];
void c_fn_80043104(void) { sLabSeen[0] = sLabX[0], sLabSeen[1] = sLabX[2], sLabSeen[2] = sFlags.labBoxWidth; }
// The Babblet's distance and speed, and the rocking horse's two literals.
struct Tuning {
    float speed;  // 0x804DB234
    u8 pad0[0x804DB240 - 0x804DB238];
    float distance;  // 0x804DB240
    u8 pad1[0x804DB278 - 0x804DB244];
    float horseScale;  // 0x804DB278
    u8 pad2[0x804DB2B0 - 0x804DB27C];
    float horseArgument;  // 0x804DB2B0
};
__attribute__((section(".urd_804DB234"), aligned(4))) struct Tuning sTuning = {
    .speed = 20.0f, .distance = 30.0f, .horseScale = 1.8f, .horseArgument = 50.0f};

static u8 sPlayer[0x700] __attribute__((aligned(8)));
static u8 sObject[0x200] __attribute__((aligned(8)));
static u8 sInner[0x810] __attribute__((aligned(8)));
static u8 sBabblet[0x100] __attribute__((aligned(8)));
static u8 sFloor[0x11D0] __attribute__((aligned(8)));
static u8 sBoss[0x230] __attribute__((aligned(8)));
static u8 sBombs[2][0x1D8] __attribute__((aligned(8)));
static int sHeartSeen, sSpeedSeen, sDistanceSeen, sFloorSeen, sFloorMove;

u8* c_fn_800AD39C(void) { return sPlayer; }
// The USA game's own threshold: 400.
u32 c_fn_800E70BC(void) { return (s32)U32(sPlayer, 0x6C8) >= 400; }
u32 c_fn_800E7698(void) {
    sHeartSeen = (s32)U32(sPlayer, 0x6C8);
    return sHeartSeen >= 400;
}
void c_fn_8009FD54(void) {
    sSpeedSeen = (int)sTuning.speed;
    sDistanceSeen = (int)sTuning.distance;
}
void c_fn_8009FCA8(u8* object) { F32(sBabblet, 0xD8) = 1.0f; }
void c_fn_8006D1B8(u8* object) { U32(object, 0x1CC) = 400; }
void c_fn_800B41E0(u8* floor) {
    sFloorSeen = (int)F32(floor, 0x11CC);
    F32(floor, 0x11CC) += (float)sFloorMove;
}
void c_fn_800A441C(u8* boss) { U16(boss, 0x0C) = 18; }
void c_fn_800A47BC(u8* boss) {}
void c_fn_800A5BA0(u8* boss) { U32(boss, 0x22C) -= 1; }
void c_fn_800A926C(u8* bomb) {
    F32(bomb, 0x1D0) = 50.0f;
    F32(bomb, 0x1D4) = 10.0f;
}

static u8 sFrameBuffer[64] __attribute__((aligned(32)));

int main(void) {
    static const s32 kHearts[] = {399, 999, 1000};
    U32(sObject, 4) = (u32)sInner;
    U32(sInner, 0x808) = (u32)sBabblet;
    U32(sBoss, 0x1B8 - 4) = (u32)sBombs[0];
    for (int f = 1; f <= 3; ++f) {
        sFlags.umbravale = f >= 2;
        report("f%d hearts", f);
        for (unsigned i = 0; i < COUNT(kHearts); ++i) {
            U32(sPlayer, 0x6C8) = kHearts[i];
            const u32 result = fn_800E70BC();
            const u32 value = fn_800E7698();
            report(" %d:%u/%u/%d/%d", kHearts[i], result, value, sHeartSeen, (s32)U32(sPlayer, 0x6C8));
        }
        sTuning.speed = 20.0f, sTuning.distance = 30.0f;
        fn_8009FD54();
        report(" babblet %d %d after %d %d", sSpeedSeen, sDistanceSeen, (int)sTuning.speed, (int)sTuning.distance);
        fn_8009FCA8(sObject);
        U32(sObject, 0x1CC) = 0;
        fn_8006D1B8(sObject);
        report(" d8 %d timer %u", (int)(F32(sBabblet, 0xD8) * 10), U32(sObject, 0x1CC));
        report(" floor");
        for (int move = 0; move <= 2; ++move) {
            F32(sFloor, 0x11CC) = 2.0f;
            sFloorMove = move;
            fn_800B41E0(sFloor);
            report(" %d>%d", sFloorSeen, (int)F32(sFloor, 0x11CC));
        }
        U16(sBoss, 0x0C) = 0;
        fn_800A441C(sBoss);
        U32(sBoss, 0x22C) = 2;
        fn_800A5BA0(sBoss);
        fn_800A926C(sBombs[0]);
        fn_800A926C(sBombs[1]);
        fn_800A47BC(sBoss);
        report(" bombs %d %d %d %d\n", (int)F32(sBombs[0], 0x1D0), (int)F32(sBombs[0], 0x1D4),
               (int)F32(sBombs[1], 0x1D0), (int)F32(sBombs[1], 0x1D4));
        VISetNextFrameBuffer(sFrameBuffer);
    }
    // The lab's choice box: one that would pass the right edge, one that
    // fits, one too wide to move.
    static const s32 kBoxes[][3] = {{300, 400, 100}, {300, 100, 200}, {600, 400, 100}};
    report("lab");
    for (unsigned i = 0; i < COUNT(kBoxes); ++i) {
        sFlags.labBoxWidth = kBoxes[i][0], sLabX[0] = kBoxes[i][1], sLabX[2] = kBoxes[i][2];
        fn_80043104();
        report(" %d:%d,%d/%d,%d", sLabSeen[2], sLabSeen[0], sLabSeen[1], sLabX[0], sLabX[2]);
    }
    report("\n");
    report("horse %d %d\n", (int)(sTuning.horseScale * 10), (int)sTuning.horseArgument);
    return 0;
}
