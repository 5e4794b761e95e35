// A title that drives the GX bridge the way the game does: setters through
// GX calls, raw commands and vertex data through the write-gather pipe, a
// display list recorded into its own memory and called from there and from
// the locked cache, lists and buffers outside guest memory, display copies,
// and last one malformed command byte.
#include "tests/recomp/ppc_guest/report.h"
#include "tests/titles/common/gx.h"

static void* sArenaLo;
static void* sArenaHi;
void OSSetArenaLo(void* lo) { sArenaLo = lo; }
void OSSetArenaHi(void* hi) { sArenaHi = hi; }

static u8 sFifo[0x10000] __attribute__((aligned(32)));
static u8 sList[64] __attribute__((aligned(32)));
static const f32 sMatrix[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};

int main(void) {
    GXFifoObj* first = GXInit(sFifo, sizeof sFifo);
    event("same", GXInit(sFifo, sizeof sFifo) == first);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXFlush();

    const GXColor c = {0x11, 0x22, 0x33, 0x44};
    const GXColor other = {0x55, 0x66, 0x77, 0x88};
    GXSetScissor(10, 20, 100, 50);
    GXLoadPosMtxImm(sMatrix, GX_PNMTX1);
    GXSetTevColor(1, c);
    // A BP load through the pipe, in 1-, 2- and 4-byte stores.
    GXWGFifo.u8 = 0x61;
    GXWGFifo.u16 = 0x2016;
    GXWGFifo.u16 = 0x016A;
    GXWGFifo.u8 = 0x61;
    GXWGFifo.u32 = 0x211C319B;
    // One point; the next GX call closes the draw.
    GXBegin(GX_POINTS, GX_VTXFMT0, 1);
    GXPosition3f32(1.0f, 2.0f, 3.0f);
    GXEnd();
    GXInvalidateTexAll();

    GXBeginDisplayList(sList, sizeof sList);
    GXSetTevColor(1, c);
    const u32 size = GXEndDisplayList();
    event("list", (int)size);
    // A buffer past the end of guest memory records nothing.
    GXBeginDisplayList((void*)0x83FFFFF0, 0x100);
    GXSetTevColor(1, other);
    event("outside", (int)GXEndDisplayList());

    GXCallDisplayList(sList, size);
    volatile u8* cache = (volatile u8*)0xE0000000;
    for (u32 i = 0; i < size; ++i) cache[i] = sList[i];
    GXCallDisplayList((const void*)0xE0000000, size);
    GXCallDisplayList((const void*)0x83FFFFF0, 0x20);
    GXCallDisplayList((const void*)0xE0003FF0, 0x20);

    GXCopyDisp(0, GX_TRUE);
    GXCopyDisp(0, GX_TRUE);
    GXCopyDisp(0, GX_TRUE);
    GXSetScissor(0, 0, 640, 480);
    GXSetTevColor(1, c);
    GXWGFifo.u8 = 0x1D;  // no such command

    OSReport(sLog);
    return 7;
}
