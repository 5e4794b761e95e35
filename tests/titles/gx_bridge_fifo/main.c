// A title that drives the GX bridge the way the game does: setters through
// GX calls, raw commands and vertex data through the write-gather pipe, a
// display list recorded into its own memory and called from there and from
// the locked cache, lists and buffers outside guest memory, display copies,
// and last one malformed command byte.
typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;

#include "tests/recomp/ppc_guest/report.h"

typedef struct {
    u8 r, g, b, a;
} GXColor;
typedef float Mtx[3][4];

void OSReport(const char* msg, ...);
void* GXInit(void* base, u32 size);
void GXFlush(void);
void GXSetVtxDesc(u32 attr, u32 type);
void GXSetVtxAttrFmt(u32 fmt, u32 attr, u32 count, u32 type, u8 frac);
void GXSetScissor(u32 left, u32 top, u32 width, u32 height);
void GXLoadPosMtxImm(const Mtx m, u32 id);
void GXSetTevColor(u32 id, GXColor color);
void GXBegin(u32 primitive, u32 format, u16 count);
void GXSetMisc(u32 token, u32 value);
void GXBeginDisplayList(void* buffer, u32 size);
u32 GXEndDisplayList(void);
void GXCallDisplayList(const void* list, u32 size);
void GXCopyDisp(void* dest, int clear);

static void* sArenaLo;
static void* sArenaHi;
void OSSetArenaLo(void* lo) { sArenaLo = lo; }
void OSSetArenaHi(void* hi) { sArenaHi = hi; }

#define PIPE_U8 (*(volatile u8*)0xCC008000)
#define PIPE_U16 (*(volatile u16*)0xCC008000)
#define PIPE_U32 (*(volatile u32*)0xCC008000)
#define PIPE_F32 (*(volatile float*)0xCC008000)

static u8 sFifo[0x10000] __attribute__((aligned(32)));
static u8 sList[64] __attribute__((aligned(32)));
static const Mtx sMatrix = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};

int main(void) {
    void* first = GXInit(sFifo, sizeof sFifo);
    event("same", GXInit(sFifo, sizeof sFifo) == first);
    GXSetVtxDesc(9, 1);            // position direct
    GXSetVtxAttrFmt(0, 9, 1, 4, 0);  // XYZ, 32-bit float
    GXFlush();

    const GXColor c = {0x11, 0x22, 0x33, 0x44};
    const GXColor other = {0x55, 0x66, 0x77, 0x88};
    GXSetScissor(10, 20, 100, 50);
    GXLoadPosMtxImm(sMatrix, 3);
    GXSetTevColor(1, c);
    // A BP load through the pipe, in 1-, 2- and 4-byte stores.
    PIPE_U8 = 0x61;
    PIPE_U16 = 0x2016;
    PIPE_U16 = 0x016A;
    PIPE_U8 = 0x61;
    PIPE_U32 = 0x211C319B;
    // One point; the next GX call closes the draw.
    GXBegin(0xB8, 0, 1);
    PIPE_F32 = 1.0f;
    PIPE_F32 = 2.0f;
    PIPE_F32 = 3.0f;
    GXSetMisc(0, 0);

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

    GXCopyDisp(0, 1);
    GXCopyDisp(0, 1);
    GXCopyDisp(0, 1);
    GXSetScissor(0, 0, 640, 480);
    GXSetTevColor(1, c);
    PIPE_U8 = 0x1D;  // no such command

    OSReport(sLog);
    return 7;
}
