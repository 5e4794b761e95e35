// The write-gather pipe written every way the game may write it: through the
// pipe's constant address (the recompiler sees the register set to its page),
// through a pointer it cannot know (loaded from memory), at another address
// of the pipe's 32 bytes, both ways in turn, inside a draw, and into a
// display list, and past the end of the FIFO's first buffer; 1-, 2- and
// 4-byte stores throughout. Each part is framed by
// a TEV colour call, and the test compares the FIFO with the same calls and
// bytes made through the host GX API.
#include "tests/recomp/ppc_guest/report.h"
#include "tests/titles/common/gx.h"

static u8 sFifo[0x10000] __attribute__((aligned(32)));
static u8 sList[64] __attribute__((aligned(32)));
// Set at run time, so that no function storing through it sets the pipe's
// address itself.
static volatile GXWGPipe* volatile sPipe;

static void marker(u8 n) {
    const GXColor c = {n, n, n, n};
    GXSetTevColor(1, c);
}

// Two BP loads: 1 + 2 + 2 bytes, then 1 + 4.
__attribute__((noinline)) static void viaConstant(void) {
    GXWGFifo.u8 = 0x61;
    GXWGFifo.u16 = 0x2016;
    GXWGFifo.u16 = 0x016A;
    GXWGFifo.u8 = 0x61;
    GXWGFifo.u32 = 0x211C319B;
}
__attribute__((noinline)) static void viaPointer(volatile GXWGPipe* p) {
    p->u8 = 0x61;
    p->u16 = 0x2016;
    p->u16 = 0x016A;
    p->u8 = 0x61;
    p->u32 = 0x211C319B;
}
// Both ways in turn, store by store.
__attribute__((noinline)) static void mixed(volatile GXWGPipe* p) {
    GXWGFifo.u8 = 0x61;
    p->u16 = 0x2016;
    GXWGFifo.u16 = 0x016A;
    p->u8 = 0x61;
    GXWGFifo.u32 = 0x211C319B;
}
// One point each way: f32 position, colour bytes.
__attribute__((noinline)) static void points(volatile GXWGPipe* p) {
    GXBegin(GX_POINTS, GX_VTXFMT0, 2);
    GXPosition3f32(1.0f, 2.0f, 3.0f);
    GXColor4u8(0x11, 0x22, 0x33, 0x44);
    p->f32 = 4.0f;
    p->f32 = 5.0f;
    p->f32 = 6.0f;
    p->u8 = 0x55;
    p->u8 = 0x66;
    p->u8 = 0x77;
    p->u8 = 0x88;
    GXEnd();
}

// Points enough to outgrow the FIFO's first buffer (64 KB), each vertex's
// seven stores through the constant address in one straight line: at some
// vertex the line meets the end of the buffer's room.
#define MANY_POINTS 4200
__attribute__((noinline)) static void manyPoints(void) {
    f32 x = 0.0f;
    GXBegin(GX_POINTS, GX_VTXFMT0, MANY_POINTS);
    for (u32 i = 0; i < MANY_POINTS; ++i) {
        GXPosition3f32(x, x + 0.5f, -x);
        GXColor4u8((u8)(i | 0x80), (u8)(i >> 8), 0x5A, 0xFF);
        x += 1.0f;
    }
    GXEnd();
}

int main(void) {
    GXInit(sFifo, sizeof sFifo);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXFlush();
    sPipe = (volatile GXWGPipe*)GX_WGPIPE;

    marker(1);
    viaConstant();
    marker(2);
    viaPointer(sPipe);
    marker(3);
    viaPointer(sPipe + 1);  // 0xCC008004: the same pipe
    marker(4);
    mixed(sPipe);
    marker(5);
    points(sPipe);
    marker(6);
    GXBeginDisplayList(sList, sizeof sList);
    viaConstant();
    mixed(sPipe);
    const u32 size = GXEndDisplayList();
    marker(7);
    GXCallDisplayList(sList, size);
    marker(8);
    manyPoints();
    marker(9);
    event("list", (int)size);
    OSReport(sLog);
    return 0;
}
