// The pipe through a pointer in memory, measured apart (tools/bench_frame.sh):
// each frame draws VERTS points of a position (three floats) and a colour,
// built with LEAF_CALLS through the scene benchmark's vertex helpers (a leaf
// function a vertex attribute), else as lone stores that each reload the
// pipe pointer from its global first. Recompiled and built natively; the
// game thread's time a frame over its calls or stores is their cost.
#include "gx.h"

#define VERTS 50000

#if defined(GX_NATIVE_PIPE)
typedef void* PipePtr;
#define PIPE_ADDRESS ((PipePtr)0)
#define PIPE_F32(p, v) ((void)(p), GX_PIPE_F32(v))
#define PIPE_U32(p, v) ((void)(p), GX_PIPE_U32(v))
#else
typedef volatile GXWGPipe* PipePtr;
#define PIPE_ADDRESS ((PipePtr)GX_WGPIPE)
#define PIPE_F32(p, v) ((p)->f32 = (v))
#define PIPE_U32(p, v) ((p)->u32 = (v))
#endif

PipePtr gPipe;
static f32 sPos[VERTS][3];
static u32 sColour[VERTS];

#if defined(LEAF_CALLS)
__attribute__((noinline)) void vtxPos3f(f32 x, f32 y, f32 z) {
    const PipePtr p = gPipe;
    PIPE_F32(p, x);
    PIPE_F32(p, y);
    PIPE_F32(p, z);
}
__attribute__((noinline)) void vtxClr(u32 rgba) { PIPE_U32(gPipe, rgba); }
#define VERTEX(i)                                     \
    do {                                              \
        vtxPos3f(sPos[i][0], sPos[i][1], sPos[i][2]); \
        vtxClr(sColour[i]);                           \
    } while (0)
#else
// The pointer loaded again for every store, as code between the stores that
// the compiler cannot see through makes it.
#define RELOAD() __asm__ volatile("" ::: "memory")
#define VERTEX(i)                           \
    do {                                    \
        PIPE_U32(gPipe, fbits(sPos[i][0])); \
        RELOAD();                           \
        PIPE_U32(gPipe, fbits(sPos[i][1])); \
        RELOAD();                           \
        PIPE_U32(gPipe, fbits(sPos[i][2])); \
        RELOAD();                           \
        PIPE_U32(gPipe, sColour[i]);        \
        RELOAD();                           \
    } while (0)
#endif

int main(void) {
    const GXColor clear = {10, 10, 10, 255};
    gPipe = PIPE_ADDRESS;
    for (u32 i = 0; i < VERTS; ++i) {
        sPos[i][0] = (f32)(i % 640);
        sPos[i][1] = (f32)((i / 640) % 480);
        sPos[i][2] = -10.0f;
        sColour[i] = 0xFF000000u | i;
    }
    gx_title_setup(clear);
    gx_title_colour_vertices(GX_VTXFMT0);
    for (;;) {
        GXBegin(GX_POINTS, GX_VTXFMT0, VERTS);
        for (u32 i = 0; i < VERTS; ++i) VERTEX(i);
        GXEnd();
        gx_title_end_frame();
    }
    return 0;
}
