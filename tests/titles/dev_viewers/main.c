// The triangle's endless picture with the game's shape as the restored
// content's viewers see it: the player and the actor and effect factories
// the particle test and the character spawn call by name, the actor type and
// model tables, the particle manager, and the ending scene with its words
// (rank, frame counter, state record, colours) and its draw fn_8000E050 at
// the canonical address. Each factory reports the registers it was called
// with; the frame loop ends each game frame with QVChangeFrameBuffer__Fv.
#include "../gx_triangle/scene.h"
#include "gx.h"

#define AT(addr) __attribute__((section(".dv_" #addr), noipa))
#define DATA(addr) __attribute__((section(".dvd_" #addr), used, aligned(4)))
#define W32(a) (*(volatile u32*)(a))
#define W16(a) (*(volatile u16*)(a))

enum {
    kTarget = 0x803A3AE4,
    kState = 0x803A3B40,
    kRank = 0x804D8100,
    kEndFrame = 0x804D8108,
    kPictureColour = 0x804CFF84,
    kShadowColour = 0x804CFF88,
};

DATA(803A3A00) static u8 sManager[0x200];
DATA(804CFF80) static u8 sColours[0x10];
DATA(804D8100) static u8 sEndingWords[0x10];
// 382 rows of 28 bytes: word 0 the model index.
DATA(8033B590) static u32 sTypes[382 * 7];
// 52-byte rows: +8 the loaded model, +48 set once loading was asked for.
DATA(8034E46C) static u32 sModels[4 * 13];
DATA(803D9900) static u8 sParticleManager[0x20];

static float sPlayer[1024];  // +68 position, +3912 and +3920 facing x and z, +180 a word
static u32 sActors[4][64];
static float sEmitter[160];
// Written small data: it keeps the small-data area beside the rest of the
// title's data.
volatile u32 gKeepSmallData = 1;

// The title's counters together (larger than the small-data limit, so they
// lie with the rest of the data).
static struct {
    int frame, sprites, endingDraws;
    s32 next;
    u32 archive;
} S;
#define sFrame S.frame
#define sSprites S.sprites
#define sEndingDraws S.endingDraws
#define sArchive S.archive

#define PLAYER_AT(off) (*(volatile u32*)((u8*)sPlayer + (off)))
static int milli(float v) { return (int)(v * 1000.0f); }
static float wordFloat(u32 a) { return *(volatile float*)a; }

__attribute__((noipa, used)) u32 fn_800E9750__Q24Veld9EnManagerFl(u32 kind) { return kind == 0 ? (u32)sPlayer : 0; }
__attribute__((noipa, used)) s32 fn_800E977C__Q24Veld9EnManagerFll(u32 type, s32 arg) {
    report("create type %u arg %d at frame %d\n", type, arg, sFrame);
    return S.next < 4 ? S.next++ : -1;
}
__attribute__((noipa, used)) u32 fn_80069130(s32 index) { return index >= 0 && index < 4 ? (u32)sActors[index] : 0; }
__attribute__((noipa, used)) void fn_800620F4__Fi(s32 model) {
    report("load model %d at frame %d\n", model, sFrame);
    sModels[model * 13 + 12] = 1;
    if (model == 3) sModels[model * 13 + 2] = 0x80001000;  // this one loads at once
}
__attribute__((noipa, used)) void fn_80164F5C(s32 table, u32 at, u32 up) {
    report("effect %d at %d %d %d up %d %d %d (+%d)\n", table, milli(wordFloat(at)), milli(wordFloat(at + 4)),
           milli(wordFloat(at + 8)), milli(wordFloat(up)), milli(wordFloat(up + 4)), milli(wordFloat(up + 8)),
           (int)(up - at));
}
__attribute__((noipa, used)) u32 fn_80066FB4(void) { return (u32)&sArchive; }
__attribute__((noipa, used)) u32 getResource__10JKRArchiveFUlPCc(u32 archive, u32 type, const char* name) {
    report("resource %s type %08x from the archive %d\n", name, type, archive == (u32)&sArchive);
    if (!memcmp(name, "elh_fire_a.pcr", 15)) return 0x80001100;
    if (!memcmp(name, "honoo1.bti", 11)) return 0x80001200;
    return 0;
}
__attribute__((noipa, used)) u32 fn_8015FE9C(u32 manager, u32 effect, u32 texture, u32 arg) {
    report("emitter from %08x %08x %08x %u\n", manager, effect, texture, arg);
    sEmitter[196 / 4] = 1.0f;
    return (u32)sEmitter;
}

// The ending's sprite calls: the colour, then the picture.
__attribute__((noipa, used)) void fn_80057ACC(u32 colour) {
    if (sSprites < 4) report("colour %08x\n", *(volatile u32*)colour);
}
__attribute__((noipa, used)) void fn_80057AD8(u32 texture, s32 x, s32 y, s32 w, s32 h, u32 alpha) {
    if (sSprites < 4) report("sprite %d %d %d %d alpha %u at ending frame %d\n", x, y, w, h, alpha, W32(kEndFrame));
    ++sSprites;
    (void)texture;
}

AT(8000E050) void fn_8000E050(void) { ++sEndingDraws; }

// The sound functions the jukebox (a step of the hub) looks up by name.
__attribute__((noipa, used)) u32 getSoundInfoFromID__8JAIBasicFUl(u32 system, u32 id) { return system + id; }
__attribute__((noipa, used)) void fn_80188760(u32 id, u32 arg) { (void)id, (void)arg; }
__attribute__((noipa, used)) void fn_8018A570(u32 arg) { (void)arg; }
__attribute__((noipa, used)) void stop__8JAISoundFUl(u32 sound, u32 arg) { (void)sound, (void)arg; }

__attribute__((noipa, used)) void QVChangeFrameBuffer__Fv(void) {}

static void reportActors(void) {
    for (int i = 0; i < 2; ++i) {
        const u32* a = sActors[i];
        report("actor %d at %d %d %d / %d %d %d word %08x\n", i, milli(wordFloat((u32)a + 68)),
               milli(wordFloat((u32)a + 72)), milli(wordFloat((u32)a + 76)), milli(wordFloat((u32)a + 80)),
               milli(wordFloat((u32)a + 84)), milli(wordFloat((u32)a + 88)), a[180 / 4]);
    }
    report("emitter at %d %d %d up %d %d %d rest %d %d\n", milli(sEmitter[133]), milli(sEmitter[134]),
           milli(sEmitter[135]), milli(sEmitter[136]), milli(sEmitter[137]), milli(sEmitter[138]),
           milli(sEmitter[196 / 4]), milli(sEmitter[139]));
}

int main(void) {
    sPlayer[68 / 4] = 100.0f, sPlayer[72 / 4] = 10.0f, sPlayer[76 / 4] = -50.0f;
    sPlayer[3912 / 4] = 0.0f, sPlayer[3920 / 4] = 1.0f;
    PLAYER_AT(180) = 0xCAFE0001;
    // Types 155 (model 1, loaded), 156 (model 2, never loads), 77 (model 3,
    // loads when asked).
    sTypes[155 * 7] = 1, sTypes[156 * 7] = 2, sTypes[77 * 7] = 3;
    sModels[1 * 13 + 2] = 0x80001000;
    W32(kPictureColour) = 0xAABBCCDD;
    W32(kShadowColour) = 0x11223344;

    GXColor clear = {kTriangleClear[0], kTriangleClear[1], kTriangleClear[2], kTriangleClear[3]};
    gx_title_setup(clear);
    gx_title_colour_vertices(GX_VTXFMT0);
    int ending = 0;
    for (sFrame = 1;; ++sFrame) {
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        for (int i = 0; i < 3; ++i) {
            GXPosition3f32(kTrianglePos[i][0], kTrianglePos[i][1], kTrianglePos[i][2]);
            GXColor4u8(kTriangleColor[i][0], kTriangleColor[i][1], kTriangleColor[i][2], kTriangleColor[i][3]);
        }
        GXEnd();
        if (!ending && W32(kTarget) == 6) {
            ending = sFrame;
            report("ending scene at frame %d with rank %u\n", sFrame, W32(kRank));
            W32(kEndFrame) = 1976;
            W32(kState + 84) = (u32)sPlayer;
            W16(kState + 108) = 0x0080;
        }
        if (ending) {
            fn_8000E050();
            W32(kEndFrame) += 1;
            if (sFrame == ending + 10) report("ending draws %d sprites %d\n", sEndingDraws, sSprites);
        }
        if (sFrame == 120) reportActors();
        QVChangeFrameBuffer__Fv();
        gx_title_end_frame();
    }
    return 0;
}
