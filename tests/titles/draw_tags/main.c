// A game's frame as the draw-tag hooks see it: one view routine draws
// objects, an object list, world pieces, ghosts from the ghost loop, two
// particles from an emitter no hook brackets, a model, the sky and a text
// box, each loading its own matrix and drawing a triangle. At frame 66 the
// heap frees the block object and hands the same memory out again; at frame
// 67 the game releases object 2. The text box draws in frames 66 and 67 and
// runs without drawing after. Some calls pass what a game should not:
// objects outside main memory, a block with a bad size word, an allocation
// that fails from a caller whose stack chain leaves main memory.
#include "tests/recomp/ppc_guest/report.h"
#include "tests/titles/common/gx.h"

#define FRAMES 70

typedef struct {
    u32 id;
    u32 type;  // +4: the type word the object hooks read
    u32 pad[3];
    u32 key;  // +20
    u32 pad2[2];
    f32 mtx[3][4];  // +32
} Obj;

typedef f32 Mtx[3][4];

Obj gObj[3];
Obj gPart[2];
Obj gModel;
Obj gModelPart;
Obj gPieceA, gPieceB, gTable;
Mtx gMesh, gSetup[2], gGhostMat, gSky, gText, gEmpty;
u32 gGhost;
int gFrame;
int gSkyDraws;
// The heap's arena: blocks carry their size 12 bytes before the data.
u8 gArena[1024] __attribute__((aligned(32)));
#define BLOCK ((Obj*)(gArena + 64))
#define BAD_BLOCK ((Obj*)(gArena + 512))

void ghost_loop(u32 ghost);
void emit_particle(Obj* p, u32 type, Mtx m);
void* alloc_broken_chain(void* heap, u32 size, int align);
void fn_8006033C(u32 view);
void fn_8005A280(Obj* o);
void fn_800597C0(Obj* o, u32 part);
void fn_80059C54(Obj* o);
void fn_8001F098(Obj* list);
void fn_80015CF4(Obj* piece, u32 type, u32 extra);
void fn_80015844(u32 a, u32 b, u32 c, u32 d);
void fn_80015BDC(Obj* table);
void fn_80057F90(u32 which);
void fn_800581E8(u32 which);
void fn_80027F08(Obj* o);
void fn_8002FA34(void);
void fn_80044138(void);
void fn_80127AA8(void* a, void* b, void* c);
void free__10JKRExpHeapFPv(void* heap, void* block) __attribute__((noipa));
void* alloc__10JKRExpHeapFUli(void* heap, u32 size, int align) __attribute__((noipa));
u32 getTotalFreeSize__10JKRExpHeapFv(void* heap) __attribute__((noipa));
u32 getFreeSize__10JKRExpHeapFv(void* heap) __attribute__((noipa));
// The test's probe of the text-box state after each frame's text box. The
// heap routines and the probe do nothing a compiler could see: noipa keeps
// their calls.
int probe_textbox(int frame) __attribute__((noipa));

static void triangle(Mtx m) {
    GXLoadPosMtxImm(m, GX_PNMTX0);
    gx_title_colour_triangle();
}

static int inMemory(const void* p) { return (u32)p >= 0x80000000u && (u32)p < 0x81800000u; }

void c_fn_8005A280(Obj* o) {
    if (inMemory(o)) triangle(o->mtx);
}
void c_fn_800597C0(Obj* o, u32 part) { triangle(o->mtx); }
void c_fn_80059C54(Obj* o) { triangle(o->mtx); }
void c_fn_80015CF4(Obj* piece, u32 type, u32 extra) { triangle(piece->mtx); }
void c_fn_8001F098(Obj* list) { fn_80015CF4(list, 0, 3); }
void c_fn_80015844(u32 a, u32 b, u32 c, u32 d) { triangle(gMesh); }
void c_fn_80015BDC(Obj* table) { triangle(table->mtx); }
void c_fn_80057F90(u32 which) { triangle(gSetup[which & 1]); }
void c_fn_800581E8(u32 which) { triangle(gGhostMat); }
void c_fn_80027F08(Obj* o) {}
void c_fn_8002FA34(void) {
    ++gSkyDraws;
    triangle(gSky);
}
void c_fn_80044138(void) {
    if (gFrame == 66 || gFrame == 67) triangle(gText);
}
void c_fn_80127AA8(void* a, void* b, void* c) {}

void free__10JKRExpHeapFPv(void* heap, void* block) {}
void* alloc__10JKRExpHeapFUli(void* heap, u32 size, int align) { return size > 0x100000 ? 0 : BLOCK; }
u32 getTotalFreeSize__10JKRExpHeapFv(void* heap) { return 0x1234; }
u32 getFreeSize__10JKRExpHeapFv(void* heap) { return 0x567; }
int probe_textbox(int frame) { return 0; }

void c_fn_8006033C(u32 view) {
    for (int i = 0; i < 3; ++i) fn_8005A280(&gObj[i]);
    fn_8005A280(BLOCK);
    fn_8005A280((Obj*)0x81FFFFF0u);
    fn_8005A280((Obj*)0xC0000000u);
    fn_8001F098(&gPieceA);
    fn_80015CF4(&gPieceB, 0, 7);
    fn_80015844(0, 0, 0, 2);
    fn_80015BDC(&gTable);
    ghost_loop((u32)&gGhost);
    fn_80057F90(1);
    // In another order every frame: each keeps its key by its own object.
    for (int i = 0; i < 2; ++i) {
        const int k = (gFrame & 1) ? 1 - i : i;
        emit_particle(&gPart[k], 40 + k, gPart[k].mtx);
    }
    fn_80059C54(&gModel);
    fn_800597C0(&gModelPart, 2);
    fn_80027F08((Obj*)0xC0000000u);
    fn_8002FA34();
    fn_80044138();
    probe_textbox(gFrame);
}

// An allocation a level below main, so the stack chain has main above it.
// (Counting keeps the call from becoming a jump.)
int gAllocs;
static void* __attribute__((noipa)) allocate(void* heap, u32 size) {
    void* p = alloc__10JKRExpHeapFUli(heap, size, 32);
    ++gAllocs;
    return p;
}

static void place(Mtx m, f32 x) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = (r == c) ? 1.0f : 0.0f;
    m[0][3] = x;
    m[2][3] = -300;
}

int main(void) {
    static const f32 persp[4][4] = {{1, 0, 0, 0}, {0, 1.33f, 0, 0}, {0, 0, -1.002f, -2.002f}, {0, 0, -1, 0}};
    GXColor clear = {0, 0, 0, 255};
    void* heap = gArena;
    gx_title_setup(clear);
    gx_title_colour_vertices(GX_VTXFMT0);
    for (int i = 0; i < 3; ++i) gObj[i].type = 0x100 + i;
    *(u32*)(gArena + 64 - 12) = 96;           // the block's size
    *(u32*)(gArena + 512 - 12) = 0xFFFFFFFF;  // a size no block has
    for (gFrame = 1; gFrame <= FRAMES; ++gFrame) {
        for (int i = 0; i < 3; ++i) place(gObj[i].mtx, 10.0f * (f32)i);
        place(BLOCK->mtx, 50);
        place(gPieceA.mtx, 60);
        place(gPieceB.mtx, 70);
        place(gTable.mtx, 80);
        place(gMesh, 90);
        place(gSetup[0], 100);
        place(gSetup[1], 110);
        place(gGhostMat, 120);
        place(gPart[0].mtx, 130 + (f32)gFrame);
        place(gPart[1].mtx, 140);
        place(gModel.mtx, 150);
        place(gModelPart.mtx, 160);
        place(gSky, 170);
        place(gText, 180);
        if (gFrame == 66) {
            free__10JKRExpHeapFPv(heap, BLOCK);
            free__10JKRExpHeapFPv(heap, BAD_BLOCK);
            free__10JKRExpHeapFPv(heap, (void*)0x90000000u);
            if (allocate(heap, 96) != BLOCK) event("alloc", 0);
            if (alloc_broken_chain(heap, 0x7FFFFFFF, 32)) event("alloc", 1);
        }
        if (gFrame == 67) fn_80127AA8(&gObj[2], 0, 0);
        // The game's mode word: 10 from frame 68 on.
        if (gFrame == 68) *(volatile u32*)0x804D80C8u = 10;
        GXSetProjection(persp, GX_PERSPECTIVE);
        fn_8006033C(1);
        gx_title_end_frame();
    }
    event("frames", gFrame - 1);
    event("sky", gSkyDraws);
    OSReport(sLog);
    return 0;
}
