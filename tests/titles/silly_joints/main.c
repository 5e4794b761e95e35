// A small player model for the joint modifiers: four joints up the body,
// a 128 x 128 CMPR cap texture drawn by joint 3, and an instance posed
// facing (0.6, 0, 0.8) with its feet at (100, 0, 200). The title calls the
// game's skinning-matrix routine (at its canonical address) once, prints the
// joint matrices it finds after the call, then shows blank frames until the
// program ends.
#include "gx.h"

#define W8(a) (*(volatile u8*)(a))
#define W16(a) (*(volatile u16*)(a))
#define W32(a) (*(volatile u32*)(a))
#define JOINTS 4

static u8 sModel[128] __attribute__((aligned(32)));
static u8 sNodes[16 * JOINTS] __attribute__((aligned(32)));
static float sInverse[JOINTS][12] __attribute__((aligned(32)));
static u32 sTextures[1] __attribute__((aligned(32)));
static u8 sCap[32 + 8192] __attribute__((aligned(32)));
static u8 sMaterials[288] __attribute__((aligned(32)));
static u8 sSlots[8] __attribute__((aligned(32)));
static u8 sShapes[8] __attribute__((aligned(32)));
static u8 sPairs[4] __attribute__((aligned(32)));
static u8 sPackets[32] __attribute__((aligned(32)));
static u8 sInstance[32] __attribute__((aligned(32)));
static float sJoints[JOINTS][12] __attribute__((aligned(32)));
static u32 sSeen;

// The game's routine: the skinning matrices are built from the joints here.
__attribute__((section(".sj"), noinline)) void fn_80058850(u8* instance) { sSeen = W32(instance + 20); }

static void build(void) {
    W32(sModel) = 0x04B40000;
    W16(sModel + 8) = JOINTS;
    W16(sModel + 32) = 1;
    W16(sModel + 42) = 1;
    W32(sModel + 48) = (u32)sNodes;
    W32(sModel + 52) = (u32)sPackets;
    W32(sModel + 56) = (u32)sInverse;
    W32(sModel + 72) = 0x80000000;
    W32(sModel + 96) = (u32)sTextures;
    W32(sModel + 104) = (u32)sMaterials;
    W32(sModel + 108) = (u32)sSlots;
    W32(sModel + 112) = (u32)sShapes;
    W32(sModel + 116) = (u32)sPairs;
    for (u32 j = 0; j < JOINTS; ++j) {
        W16(sNodes + 16 * j) = (u16)j;
        if (j + 1 < JOINTS) W16(sNodes + 16 * j + 2) = 1;
        for (int i = 0; i < 12; ++i) sInverse[j][i] = i % 5 == 0 ? 1.0f : 0.0f;
        sInverse[j][7] = -10.0f * (float)j;
    }
    sTextures[0] = (u32)sCap;
    W8(sCap) = 10;
    W16(sCap + 2) = 128;
    W16(sCap + 4) = 128;
    for (u32 i = 0; i < 8192; ++i) sCap[32 + i] = (u8)(i * 37 + 11);
    W8(sMaterials + 7) = 1;
    W16(sShapes + 4) = 1;
    W16(sPackets + 10) = 1;
    W16(sPackets + 12) = 3;
    W32(sInstance + 4) = (u32)sModel;
    W32(sInstance + 20) = (u32)sJoints;
    for (u32 j = 0; j < JOINTS; ++j) {
        const float m[12] = {0.8f, 0, 0.6f, 100, 0, 1, 0, 10.0f * (float)j, -0.6f, 0, 0.8f, 200};
        for (int i = 0; i < 12; ++i) sJoints[j][i] = m[i];
    }
}

int main(void) {
    GXColor clear = {40, 40, 40, 255};
    build();
    fn_80058850(sInstance);
    for (u32 j = 0; j < JOINTS; ++j) {
        int v[12];
        for (int i = 0; i < 12; ++i) v[i] = (int)(sJoints[j][i] * 10000.0f + (sJoints[j][i] < 0 ? -0.5f : 0.5f));
        report("joint %u %d %d %d %d %d %d %d %d %d %d %d %d\n", j, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
               v[8], v[9], v[10], v[11]);
    }
    report("routine saw %08X of %08X\n", sSeen, (u32)sJoints);
    gx_title_setup(clear);
    for (;;) gx_title_end_frame();
    return 0;
}
