// The game's shape as the gameplay options, the player states and the
// cutscene skip see it: the player's and the ghosts' health functions, the
// heart items, the vacuum's drain, the player's message handler and the
// element meter at their canonical addresses (game.S), the game's words at
// theirs, and a frame loop whose frame-buffer switch hands each frame to the
// video interface. The title reports what the game's own functions saw; the
// host's hooks act around them.
//
// The story: frame 1 sets up the map and starts Ollo; frames 2 to 11 hit,
// restore, heal and drain; frames 2 to 32 and 40 to 70 are timed; from frame
// 80 an event waits for three presses of A; at frame 130 Ollo eats a poison
// mushroom; from frame 300 he vacuums until the Hoovrix overheats, then
// blows until it has cooled.
#include "title.h"

#define W32(a) (*(volatile u32*)(a))
#define W16(a) (*(volatile u16*)(a))
#define S16(a) (*(volatile s16*)(a))
#define F32(a) (*(volatile float*)(a))

void VISetNextFrameBuffer(void* fb);
void VIWaitForRetrace(void);
u32 PADInit(void);
u32 PADRead(u8* status);
s64 OSGetTime(void);

enum {
    kCurScene = 0x804CFF98,
    kGameScene = 0x8021DB68,
    kEvent = 0x803D2D40,
    kMenuOff = 0x804D8088,
    kSceneId = 0x804D80A0,
    kTarget = 0x803A3AE4,
    kMap = 0x804D80C8,
    kMission = 0x804D8C60,
    kPlayerTable = 0x803D48A0,
    kPortraits = 0x803D5CD0,
    kFearTablePtr = 0x804D2428,
    kVoicePitch = 0x804D783C,
    kMeterX = 0x804D858C,
    kMeterY = 0x804D858E,
    kFrames = 480,
};

// The blocks of game data that hold those words, at their own addresses.
__attribute__((section(".gpd_803A3A00"), used)) static u8 sManagerBlock[0x300];
__attribute__((section(".gpd_803D2D40"), used)) static u8 sEventBlock[0x3000];
__attribute__((section(".gpd_804CFF80"), used)) static u8 sWordBlock[0x8D00];

static int sFrame;
static u8 sPlayer[0x1200] __attribute__((aligned(32)));
static u8 sCtrl[0x400] __attribute__((aligned(32)));
static u32 sFear[4];
static u8 sFearTable[0xB0] __attribute__((aligned(4)));
static u8 sMissionRec[0x10], sInner[0xE10];
static s16 sRecord[2];
static u8 sMeter[0x60] __attribute__((aligned(4)));
static u8 sHud[0x20];
#define P ((u32)sPlayer)

// ---- the player ------------------------------------------------------------

void c_fn_800AD5AC(u32 actor) {
    S16(actor + 0xFFC) = 100;
    S16(actor + 0xFC) = 100;
}
void fn_800AD5AC(u32 actor);

void c_fn_800AE1A4(u32 actor) {
    const u32 rec = W32(actor + 0x79C);
    S16(actor + 0xFC) = S16(rec);
    S16(actor + 0xFFC) = S16(rec + 2);
}
void fn_800AE1A4(u32 actor);

static s32 sRestored;
void c_fn_80188D04(s32 hp) { sRestored = hp; }

void c_fn_800B9488(u32 actor, s32 hp) { S16(actor + 0xFC) = (s16)hp; }
void fn_800B9488(u32 actor, s32 hp);

static s32 sSeen21, sChange21, sElementDamage, sElementHits, sShrunk;
// The player's message handler: r3 the actor, r4 the message, r5 its data.
// Its body lies at the handler's own address, so the damage it sends from
// inside returns into it (which the damage hook leaves alone).
__attribute__((section(".gp_h"), noinline)) u32 fn_800AEEA8(u32 actor, u32 message, u32 data) {
    switch (message) {
        case 99:
            fn_800B9488(actor, S16(actor + 0xFC) - 10);
            return 1;  // a hit from inside
        case 59:
            sRecord[0] = S16(actor + 0xFC);
            sRecord[1] = S16(actor + 0xFFC);
            return 1;
        case 21:
            sSeen21 = S16(actor + 0xFC);
            if (sChange21) S16(actor + 0xFC) = 33;  // the game's own change
            return 1;
        case 14:
            S16(actor + 0xFC) = (s16)W32(data + 0x48);
            return 1;
        case 13:
            S16(actor + 0xFC) += 10;
            return 1;  // a heart heals
        case 56:
            F32(actor + 0x1170) = 1.0f, ++sShrunk;
            return 1;  // the mushroom shrinks
        case 42:
            sElementDamage = (s32)W32(data + 0xB0);
            ++sElementHits;
            return 1;
        case 2:
            return 1;  // startled
        default:
            return 0;
    }
}

u32 c_fn_80074D60(u32 ctrl) { return ctrl == 0; }
void c_fn_800AD3C0(u32 record) { memset((void*)record, 0, 512); }
u32 c_fn_800AD504(u32 a, u32 b) { return b == 0xFFFFFFFFu ? a : 0; }
void c_fn_8007CE04(u32 fear, u32 zero, u32 record) {
    if (W32(record + 0xC) == 2) W32(fear) = 4;
}
u32 c_fn_800B9124(u32 actor, u32 record, u32 zero) { return 0; }
u32 c_fn_800E9750__Q24Veld9EnManagerFl(s32 index) { return index == 0 ? P : 0; }
static int sSounds;
void c_fn_80189F78(u32 id, u32 pos) {
    if (id == 0x847 && pos == P + 0x44) ++sSounds;
    F32(kVoicePitch) = 1.5f;  // the game's shrink voice
}

// ---- the element meter -------------------------------------------------------

u32 c_fn_800AD39C(u32 zero) { return (u32)sMeter; }
static u32 sMeterKind, sMeterLevel;
static s16 sShakeX[4], sShakeY[4];
static int sDraws;
void c_fn_80045F58(u32 obj) {
    if (sMeterKind) return;  // the first update while hot
    sMeterKind = W32((u32)sMeter + 0x58);
    sMeterLevel = W16((u32)sMeter + 0x52);
}
void fn_80045F58(u32 obj);
void c_fn_80046120(void) {
    if (sDraws < 4) sShakeX[sDraws] = S16(kMeterX), sShakeY[sDraws] = S16(kMeterY);
    ++sDraws;
}
void fn_80046120(void);

// ---- ghosts, the vacuum and hearts ------------------------------------------

static u8 sGhost[0x100] __attribute__((aligned(4)));
static u8 sGhost2[0x100] __attribute__((aligned(4)));
static u8 sThought[0x900] __attribute__((aligned(4)));
static u8 sSuction[0xA0] __attribute__((aligned(4)));
static u32 sMessage[4];

void c_fn_80081BCC(u32 suction) { S16(suction + 0x98) = S16(W32(suction + 0x18) + 0xFC) - 1; }
void fn_80081BCC(u32 suction);
void c_fn_800C0F08(u32 thought, u32 message) {}
void fn_800C0F08(u32 thought, u32 message);
void c_fn_800C08DC(u32 thought) {}
void fn_800C08DC(u32 thought);
u32 c_fn_800E9E48(u32 type) { return type == 0x21; }
u32 c_fn_800553FC(u32 type) { return 4; }

s32 c_fn_800E8904(u32 type) { return (s32)type; }
s32 fn_800E8904(u32 type);
u32 c_fn_800E58D4__Q24Veld9EnManagerFUlPQ24Veld8ToolDatal(u32 manager, u32 type, u32 toolData) { return 0x80001234; }
u32 fn_800E58D4__Q24Veld9EnManagerFUlPQ24Veld8ToolDatal(u32 manager, u32 type, u32 toolData);
// The map's placements create their actors from here.
__attribute__((noinline)) u32 vt_0C__Q24Veld9EnManagerFP11ToolDataRef(u32 type) {
    const u32 actor = fn_800E58D4__Q24Veld9EnManagerFUlPQ24Veld8ToolDatal(0, type, 0);
    __asm__ volatile("" ::: "memory");  // a call, not a tail jump
    return actor;
}
static u8 sHeart[0x300] __attribute__((aligned(4)));
void c_fn_800D1458(u32 item) {}
void fn_800D1458(u32 item);
static const char sSheart[] = "sheart";
__attribute__((noinline)) void getValue__Q24Veld8ToolDataCFiPCcPPCc(u32 toolData, s32 index, const char* key,
                                                                    const char** result) {
    *result = sSheart;
}

// ---- the event and the frame ---------------------------------------------------

static u8 sPad[48];
static int sPresses, sEventEnd, sHeld;
static u32 sFb[2][16];

void c_fn_8000C188(void) {}
void fn_8000C188(void);

// The sound functions the jukebox (a step of the developer hub) looks up by
// name.
__attribute__((noinline)) u32 getSoundInfoFromID__8JAIBasicFUl(u32 system, u32 id) { return system + id; }
__attribute__((noinline)) void fn_80188760(u32 id, u32 arg) { (void)id, (void)arg; }
__attribute__((noinline)) void fn_8018A570(u32 arg) { (void)arg; }
__attribute__((noinline)) void stop__8JAISoundFUl(u32 sound, u32 arg) { (void)sound, (void)arg; }

__attribute__((noinline)) void QVChangeFrameBuffer__Fv(void) {
    VISetNextFrameBuffer(sFb[sFrame & 1]);
    VIWaitForRetrace();
}

static u32 micros(s64 t) { return (u32)(t / 40); }  // 40.5 ticks a microsecond, near enough

int main(void) {
    PADInit();
    W32(kCurScene) = kGameScene;
    W32(kSceneId) = 5;
    W32(kTarget) = 5;
    W32(kMap) = 2;
    W32(kMission) = (u32)sMissionRec;
    W32((u32)sMissionRec + 8) = (u32)sInner;
    W32(kPlayerTable) = P;
    W32(kFearTablePtr) = (u32)sFearTable;
    F32((u32)sFearTable + 0xA4) = 0.5f;
    F32(kVoicePitch) = 1.0f;
    W32(P + 0x7E4) = (u32)sCtrl;
    W32(P + 0x7E8) = (u32)sFear;
    W32(P + 0x79C) = (u32)sRecord;
    F32(P + 0xF50) = 1.0f;  // facing +z
    S16(kMeterX) = 100;
    S16(kMeterY) = 50;

    s64 t[4] = {0, 0, 0, 0};
    int poisonChanges = 0, poisonFirst = 0, poisonLast = 0, lastHp = 0;
    u32 slotDuring = 0, burnMin = 0xFFFFFFFF;
    int hotAt = 0, cooledAt = 0;
    for (sFrame = 1; sFrame <= kFrames; ++sFrame) {
        PADRead(sPad);
        const u16 buttons = W16((u32)sPad);
        if (sFrame == 1) {
            fn_8000C188();
            fn_800AD5AC(P);
            report("start: hp %d max %d\n", S16(P + 0xFC), S16(P + 0xFFC));
        } else if (sFrame == 2) {
            t[0] = OSGetTime();
            fn_800B9488(P, S16(P + 0xFC) - 10);
            const s32 outside = S16(P + 0xFC);
            fn_800AEEA8(P, 99, 0);
            report("hits of 10: outside %d, from the handler %d\n", outside, S16(P + 0xFC));
        } else if (sFrame == 3) {
            sRecord[0] = 40, sRecord[1] = 50;
            fn_800AE1A4(P);
            report("restored: hp %d max %d, told %d\n", S16(P + 0xFC), S16(P + 0xFFC), sRestored);
        } else if (sFrame == 4) {
            fn_800AEEA8(P, 59, 0);
            report("left: record %d / %d\n", sRecord[0], sRecord[1]);
        } else if (sFrame == 5) {
            fn_800AEEA8(P, 21, 0);
            const s32 after = S16(P + 0xFC);
            sChange21 = 1;
            fn_800AEEA8(P, 21, 0);
            report("message 21 saw %d, hp after %d; changed by the game: %d\n", sSeen21, after, S16(P + 0xFC));
            static u8 gift[0x50] __attribute__((aligned(4)));
            W32((u32)gift + 0x48) = 30;
            fn_800AEEA8(P, 14, (u32)gift);
            report("scripted health 30: hp %d, the script's value after %u\n", S16(P + 0xFC), W32((u32)gift + 0x48));
        } else if (sFrame == 6) {
            const s32 spawnHeart = fn_800E8904(205), spawnOther = fn_800E8904(3);
            const u32 placed = vt_0C__Q24Veld9EnManagerFP11ToolDataRef(206);
            const u32 pool = fn_800E58D4__Q24Veld9EnManagerFUlPQ24Veld8ToolDatal(0, 205, 0);
            report("hearts: spawn %d other %d placed %08x pool %08x\n", spawnHeart, spawnOther, placed, pool);
            fn_800D1458((u32)sHeart);
            const s32 before = S16(P + 0xFC);
            fn_800AEEA8(P, 13, (u32)sHeart + 0x238 - 0x44);
            const char* item = 0;
            getValue__Q24Veld8ToolDataCFiPCcPPCc(0, 0, "item", &item);
            report("heart heals %d; table item %s\n", S16(P + 0xFC) - before, item);
        } else if (sFrame >= 7 && sFrame <= 10) {
            if (sFrame == 7) {
                W32((u32)sGhost + 0x3C) = 0x21;
                S16((u32)sGhost + 0xFC) = 20;
                W32((u32)sSuction + 0x18) = (u32)sGhost;
            }
            fn_80081BCC((u32)sSuction);
            S16((u32)sGhost + 0xFC) = S16((u32)sSuction + 0x98);
            report("drain tick: ghost hp %d\n", S16((u32)sGhost + 0xFC));
        } else if (sFrame == 11) {
            W32((u32)sGhost2 + 0x3C) = 0x21;
            S16((u32)sGhost2 + 0xFC) = 30;
            W32((u32)sThought + 0x808) = (u32)sGhost2;
            sMessage[0] = 6;
            fn_800C0F08((u32)sThought, (u32)sMessage);
            const s32 scaled = S16((u32)sGhost2 + 0xFC);
            S16((u32)sGhost2 + 0xFC) = 50;
            fn_800C08DC((u32)sThought);
            report("ghost hp %d (copy %u); portrait record %d\n", scaled, W32((u32)sThought + 0x89C),
                   S16(kPortraits + 4 + 2 * 4));
        } else if (sFrame == 32) {
            t[1] = OSGetTime();
        } else if (sFrame == 40) {
            t[2] = OSGetTime();
        } else if (sFrame == 70) {
            t[3] = OSGetTime();
        }

        // The event: from frame 80 it waits for three presses of A, with
        // Ollo stopped; it gives up at frame 200.
        if (sFrame == 80) {
            W32(kEvent + 0x0C) = 7;
            W32(kEvent + 0x1C) = 3;
            W32(P + 0x40) |= 0x10;
        }
        if (W32(kEvent + 0x0C) == 7) {
            const int a = (buttons & 0x0100) != 0;
            if (a && !sHeld) ++sPresses;
            sHeld = a;
            if (sPresses == 3 || sFrame == 200) {
                W32(kEvent + 0x0C) = 0;
                W32(P + 0x40) &= ~0x10u;
                sEventEnd = sFrame;
            }
        }

        // The poison mushroom, twice; the health it leaves.
        if (sFrame == 130) {
            S16(P + 0xFC) = 20;
            static u8 mushroom[0x110] __attribute__((aligned(4)));
            F32((u32)mushroom + 0xFC) = 0.5f;
            report("mushroom: %u\n", fn_800AEEA8(P, 56, (u32)mushroom));
            lastHp = 20;
        }
        if (sFrame == 140) {
            static u8 second[0x110] __attribute__((aligned(4)));
            F32((u32)second + 0xFC) = 0.5f;
            fn_800AEEA8(P, 56, (u32)second);
            slotDuring = W32((u32)sCtrl + 0x360);
        }
        if (sFrame > 130 && sFrame <= 300 && S16(P + 0xFC) != lastHp) {
            if (!poisonFirst) poisonFirst = sFrame;
            else if (!poisonLast) poisonLast = sFrame;  // the second change: the step
            ++poisonChanges;
            lastHp = S16(P + 0xFC);
        }

        // The Hoovrix: vacuuming from frame 300; blowing once it burns.
        if (sFrame == 300) W32(P + 0x1180) = 1;
        if (!hotAt && F32(P + 0x1008) == 90.0f) {
            hotAt = sFrame;
            W32(P + 0x1180) = 2;
        }
        if (hotAt && !cooledAt) {
            fn_80045F58((u32)sHud);
            fn_80046120();
            const u32 burn = (u32)(F32(P + 0x1008) * 10.0f);
            if (burn == 0) {
                cooledAt = sFrame;
            } else {
                if (sFrame > hotAt && burn < burnMin) burnMin = burn;
                F32(P + 0x1008) = 0.5f;  // the game's fire burns down
            }
        }
        if (sFrame == 380) sFear[0] = 0;  // the panic is over
        QVChangeFrameBuffer__Fv();
    }
    report("event over at frame %d after %d presses of A\n", sEventEnd, sPresses);
    report("poison: %d changes, first at %d, next at %d, hp %d; slot %u during, %u after; shrunk %d, sounds %d\n",
           poisonChanges, poisonFirst, poisonLast, S16(P + 0xFC), slotDuring, W32((u32)sCtrl + 0x360), sShrunk,
           sSounds);
    report("voice pitch %u\n", (u32)(F32(kVoicePitch) * 100.0f));
    report("overheat at %d, fire %d damage (%d hits), cooled at %d, burn min x10 %u\n", hotAt, sElementDamage,
           sElementHits, cooledAt, burnMin);
    report("meter kind %u level %u after %u/%u; shake %d %d %d %d / %d %d %d %d\n", sMeterKind, sMeterLevel,
           W32((u32)sMeter + 0x58), W16((u32)sMeter + 0x52), sShakeX[0] - 100, sShakeX[1] - 100, sShakeX[2] - 100,
           sShakeX[3] - 100, sShakeY[0] - 50, sShakeY[1] - 50, sShakeY[2] - 50, sShakeY[3] - 50);
    report("meter position after %d %d\n", S16(kMeterX), S16(kMeterY));
    report("fear mode %u table %u\n", sFear[0], (u32)(F32((u32)sFearTable + 0xA4) * 10.0f));
    report("timed: normal %u us, fast %u us\n", micros(t[1] - t[0]), micros(t[3] - t[2]));
    return 0;
}
