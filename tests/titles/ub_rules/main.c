// The game's shape as the Umbravale rules see it: the heart thresholds, the
// Babblet's constants and parameter, a state timer, the damaging floor and
// the Skarrow's volleys and bombs at their canonical addresses (game.S), the
// Umbravale flag, the lab menu's words and the tuning constants at theirs, and a frame loop that
// ends each frame with VISetNextFrameBuffer. Frame 1 is outside Umbravale,
// from frame 2 on the game's flag is set. Each frame reports what the game's
// own functions saw and what was left after them. After the frames, inside
// Umbravale: the room update and its lightning, the player's movement mode,
// the Babblet's balls and the rocking horse.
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
    u32 pad0;
    u32 curMapNo;  // 0x804D80C8
    u8 pad1[0x804D8178 - 0x804D80CC];
    u8* roomTable;  // 0x804D8178
    u8 pad2[0x804D851C - 0x804D817C];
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

// The room update: the current room (top byte of the word at + 12), the
// room's light record through the room table, the lightning threshold (the
// high word of a double) and the rocking horse's clock.
struct RoomState {
    u8 pad[12];
    u32 room;  // 0x803A3CAC
};
__attribute__((section(".urd_803A3CA0"), aligned(4))) volatile struct RoomState sRoomState;
struct Clocks {
    float horseClock;  // 0x804D8BF8
    u8 pad[0x804D9B30 - 0x804D8BFC];
    u32 lightningThreshold[2];  // 0x804D9B30
};
__attribute__((section(".urd_804D8BF8"), aligned(4))) volatile struct Clocks sClocks;
// The game's sine table, 4096 floats.
__attribute__((section(".urd_80218238"), aligned(4))) volatile float sSine[4096];

void fn_800168EC(void);
u32 fn_8002D7C8(void);
static u8 sRoomTable[3 * 332] __attribute__((aligned(8)));
static u8 sLight[64] __attribute__((aligned(8)));
static u32 sRoomLightning;
static int sRoomSeen[5];
u32 c_fn_8002D7C8(void) { return sRoomLightning; }
void c_fn_800168EC(void) {
    sRoomSeen[0] = sLight[44], sRoomSeen[1] = sLight[45], sRoomSeen[2] = sLight[46];
    sRoomSeen[3] = (int)fn_8002D7C8();
    sRoomSeen[4] = (int)sClocks.lightningThreshold[0];
}

// The player update sees the movement-mode byte (+ 0x134C); health at + 0xFC.
void fn_800B783C(u8* actor);
static u8 sActors[2][0x1360] __attribute__((aligned(8)));
static int sModeSeen;
void c_fn_800B783C(u8* actor) { sModeSeen = actor[0x134C]; }
static int rideUpdate(int a, int map, s16 health) {
    sFlags.curMapNo = map;
    *(s16*)(sActors[a] + 0xFC) = health;
    sActors[a][0x134C] = 7;
    fn_800B783C(sActors[a]);
    return sModeSeen;
}

// The Babblet's balls: one leaves per call (the count at + 0x1F4), the
// three ball pointers at + 0x21C; a ball placed reports where.
void fn_8009F1DC(u8* boss);
void fn_80067CB0(u8* ball, float x, float y, float z);
static u8 sBabbletBoss[0x230] __attribute__((aligned(8)));
static u8 sBalls[3][0x50] __attribute__((aligned(8)));
void c_fn_8009F1DC(u8* boss) {
    if (U32(boss, 0x1F4)) U32(boss, 0x1F4) -= 1;
}
void c_fn_80067CB0(u8* ball, float x, float y, float z) {
    for (int i = 0; i < 3; ++i)
        if (ball == sBalls[i]) report(" %d:%d,%d,%d", i, (int)x, (int)y, (int)z);
}

// The rocking horse: r3 -> + 4 -> + 0x808; its weave (+ 0x6C), the angle
// (+ 0x88, + 0x8A) and its hit shapes as the game's update sees them.
void fn_800A184C(u8* object);
u32 fn_8000965C(int zero, float a, float b, float c);
u8* fn_800AC2B4(u8* horse);
static u8 sHorseObject[8] __attribute__((aligned(8)));
static u8 sHorseInner[0x810] __attribute__((aligned(8)));
static u8 sHorse[0x90] __attribute__((aligned(8)));
static u32 sShape[3];
static float sShapeFloats[6];
u32 c_fn_8000965C(int zero, float a, float b, float c) { return 0x10000 + (u32)(a * 1000.0f + b + c) + zero; }
u8* c_fn_800AC2B4(u8* horse) { return (u8*)sShape; }
void c_fn_800A184C(u8* object) {
    report(" %d %d %d", (int)F32(sHorse, 0x6C), U16(sHorse, 0x88), U16(sHorse, 0x8A));
    for (unsigned i = 0; i < COUNT(sShapeFloats); ++i) report("%c%d", i ? ',' : ' ', (int)sShapeFloats[i]);
}

static void afterTheFrames(void) {
    // Five room updates, the fourth in a room with lightning of its own.
    sRoomState.room = 2u << 24;
    sFlags.roomTable = sRoomTable;
    U32(sRoomTable, 2 * 332 + 24) = (u32)sLight;
    sLight[44] = 200, sLight[45] = 100, sLight[46] = 10;
    sClocks.lightningThreshold[0] = 0x41200000;
    report("room");
    for (int n = 0; n < 5; ++n) {
        sRoomLightning = n == 3 ? 3 : 0;
        fn_800168EC();
        report(" %d,%d,%d/%d/%08X", sRoomSeen[0], sRoomSeen[1], sRoomSeen[2], sRoomSeen[3], (u32)sRoomSeen[4]);
    }
    report(" after %d,%d,%d/%08X\n", sLight[44], sLight[45], sLight[46], sClocks.lightningThreshold[0]);

    // Map 11: seventeen updates of one player without health, then another
    // player's, then the first's again; map 2 with health and without.
    report("ride ");
    for (int i = 0; i < 17; ++i) report("%d", rideUpdate(0, 11, 0));
    report(" %d", rideUpdate(1, 11, 0));
    report(" %d", rideUpdate(0, 11, 0));
    report(" %d", rideUpdate(0, 2, 5));
    report(" %d\n", rideUpdate(0, 2, 0));

    // Five balls leave one by one, then none is left to leave.
    for (int i = 0; i < 3; ++i) {
        U32(sBabbletBoss, 0x21C + 4 * i) = (u32)sBalls[i];
        F32(sBalls[i], 0x44) = 10.0f * (i + 1);
        F32(sBalls[i], 0x48) = 20.0f * (i + 1);
    }
    report("balls");
    for (int count = 5; count >= 0; --count) {
        U32(sBabbletBoss, 0x1F4) = count;
        fn_8009F1DC(sBabbletBoss);
        report(" %d", count);
    }
    report("\n");

    // The clock 9.0 turns to entry 2048 of the sine table.
    U32(sHorseObject, 4) = (u32)sHorseInner;
    U32(sHorseInner, 0x808) = (u32)sHorse;
    sClocks.horseClock = 9.0f;
    sSine[2048] = 0.5f;
    F32(sHorse, 0x74) = 3.0f;
    for (unsigned i = 0; i < COUNT(sShapeFloats); ++i) sShapeFloats[i] = (float)(i + 1);
    report("rocking");
    for (u32 kind = 2; kind >= 1; --kind) {
        sShape[0] = kind, sShape[1] = (u32)sShapeFloats, sShape[2] = (u32)sShapeFloats;
        fn_800A184C(sHorseObject);
        report(" after");
        for (unsigned i = 0; i < COUNT(sShapeFloats); ++i) report("%c%d", i ? ',' : ' ', (int)sShapeFloats[i]);
    }
    report("\n");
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
    afterTheFrames();
    report("horse %d %d\n", (int)(sTuning.horseScale * 10), (int)sTuning.horseArgument);
    return 0;
}
