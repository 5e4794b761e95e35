// A game for the model viewer's game side: the game's heap words, its heap
// class, the mdl model's routines and the matrix routines under the game's
// names, standing in for the game (they record what they are given and
// build what the viewer reads back), the two ghost tables at their canonical
// addresses, and QVChangeFrameBuffer__Fv at the end of every frame (the
// developer hub runs the viewer from there). Drawn until the program ends.
#include "gx.h"

#define W32(a) (*(volatile u32*)(a))
#define kSystemHeap 0x804D94F0
#define kCurrentHeap 0x804D94F4
#define kRootHeap 0x804D94F8
#define kViewerHeap 0x81811000

#define TABLE(addr) __attribute__((section(".vw_" #addr), used))
struct PathEntry {
    const char* path;
    u32 rest[12];
};
struct Record {
    u32 pathIndex;
    u32 unused;
    u32 flags;
    u32 more[3];
    const void* object;
};
volatile u32 gRecordObject = 1;
TABLE(8034E46C)
const struct PathEntry lbl_8034E46C[] = {{"/Ghost/teresa.arc", {0}}, {0, {0}}};
TABLE(8033B590)
const struct Record lbl_8033B590[] = {{0, 0, 1u << 19, {0}, (const void*)&gRecordObject}, {0, 0, 0, {0}, 0}};

// The game's own heaps: a root, a system and a current heap object, and a
// pool the current heap hands out.
static u8 sHeaps[3][64] __attribute__((aligned(32)));
static u8 sGamePool[0x8000] __attribute__((aligned(32)));
static u32 sGameNext;
static u32 sViewerNext, sViewerEnd;

__attribute__((noinline)) void __ct__10JKRExpHeapFPvUlP7JKRHeapb(u8* heap, u32 start, u32 size, u8* parent, int flag) {
    report("heap made %08x at %08x size %08x parent %s flag %d\n", (u32)heap, start, size,
           parent == sHeaps[0] ? "root" : "other", flag);
    sViewerNext = start, sViewerEnd = start + size;
    // As a heap of the game may: the new heap becomes the current one.
    W32(kCurrentHeap) = (u32)heap;
}

__attribute__((noinline)) u32 alloc__7JKRHeapFUliP7JKRHeap(u32 size, int align, u32 heap) {
    u32* next = heap == kViewerHeap ? &sViewerNext : &sGameNext;
    const u32 end = heap == kViewerHeap ? sViewerEnd : (u32)sGamePool + sizeof sGamePool;
    const u32 a = (*next + (u32)align - 1) & ~((u32)align - 1);
    if (a + size > end) return 0;
    *next = a + size;
    return a;
}

__attribute__((noinline)) void freeAll__10JKRExpHeapFv(u32 heap) {
    report("heap emptied %08x\n", heap);
    sViewerNext = 0x82000000;
}

// The mdl model: the object keeps its joint count at +4, its frame at +8 and
// its joint matrices (taken from the current heap) behind +20.
__attribute__((noinline)) void fn_80061B40(u8* file) { report("file prepared, %u joints\n", *(u16*)(file + 8)); }
__attribute__((noinline)) void fn_80061A24(u8* motion) { report("motion prepared, %u frames\n", *(u16*)(motion + 6)); }
__attribute__((noinline)) void __ct__8S3DModelFll(u8* model, u8* file, int flags) {
    const u32 joints = *(u16*)(file + 8);
    *(u32*)(model + 4) = joints;
    *(u32*)(model + 20) = alloc__7JKRHeapFUliP7JKRHeap(48 * joints, 32, W32(kCurrentHeap));
    report("model built, heap %08x flags %d\n", W32(kCurrentHeap), flags);
}
__attribute__((noinline)) void fn_8005AA3C(u8* model, u8* motion) { (void)model, (void)motion; }
__attribute__((noinline)) void fn_8005AA34(u8* model, float frame) { *(float*)(model + 8) = frame; }
// Joint i at (2 i + frame, i, 0).
__attribute__((noinline)) void fn_800589B0(u8* model, int unused) {
    float* m = (float*)*(u32*)(model + 20);
    for (u32 i = 0; i < *(u32*)(model + 4); ++i, m += 12) {
        for (int k = 0; k < 12; ++k) m[k] = (k == 0 || k == 5 || k == 10) ? 1.0f : 0.0f;
        m[3] = 2.0f * (float)i + *(float*)(model + 8);
        m[7] = (float)i;
    }
    (void)unused;
}
__attribute__((noinline)) void fn_80058850(u8* model) { (void)model; }
__attribute__((noinline)) void PSMTXIdentity(float* m) {
    for (int k = 0; k < 12; ++k) m[k] = (k == 0 || k == 5 || k == 10) ? 1.0f : 0.0f;
}
__attribute__((noinline)) void PSMTXInverse(const float* src, float* dst) {
    PSMTXIdentity(dst);
    dst[3] = -src[3], dst[7] = -src[7], dst[11] = -src[11];
}

__attribute__((noipa)) void QVChangeFrameBuffer__Fv(void) {}

// The sound functions the hub's jukebox looks up by name.
__attribute__((noinline)) u32 getSoundInfoFromID__8JAIBasicFUl(u32 system, u32 id) { return system + id; }
__attribute__((noinline)) void fn_80188760(u32 id, u32 arg) { (void)id, (void)arg; }
__attribute__((noinline)) void fn_8018A570(u32 arg) { (void)arg; }
__attribute__((noinline)) void stop__8JAISoundFUl(u32 sound, u32 arg) { (void)sound, (void)arg; }

int main(void) {
    GXColor clear = {24, 40, 64, 255};
    gx_title_setup(clear);
    gx_title_colour_vertices(GX_VTXFMT0);
    sGameNext = (u32)sGamePool;
    W32(kRootHeap) = (u32)sHeaps[0];
    W32(kSystemHeap) = (u32)sHeaps[1];
    W32(kCurrentHeap) = (u32)sHeaps[2];
    int heapsChanged = 0;
    for (int frame = 1;; ++frame) {
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        GXPosition3f32(100, 100, -10);
        GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(300, 100, -10);
        GXColor4u8(255, 255, 255, 255);
        GXPosition3f32(200, 300, -10);
        GXColor4u8(255, 255, 255, 255);
        GXEnd();
        QVChangeFrameBuffer__Fv();
        if (!heapsChanged && (W32(kSystemHeap) != (u32)sHeaps[1] || W32(kCurrentHeap) != (u32)sHeaps[2])) {
            report("frame %d: the game's heaps changed\n", frame);
            heapsChanged = 1;
        }
        gx_title_end_frame();
    }
    return 0;
}
