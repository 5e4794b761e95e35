// A game for the model viewer's game side: the game's heap words, its heap
// class, the mdl and bin models' routines, the J3D loaders, the draw routines and
// the matrix routines under the game's names, standing in for the game (they record what they are given and
// build what the viewer reads back), the two ghost tables at their canonical
// addresses, the room table at its canonical address, and QVChangeFrameBuffer__Fv at the end of every frame (the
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

// The game's room table: a record per map (room count at +0, the rooms'
// disc paths behind +4); map 2 lists two rooms and a pointer that is none,
// map 3 one room, map 4 a record whose path list is no pointer.
struct MapRooms {
    u8 count;
    u8 pad[3];
    const char* const* names;
};
static const char* const sRooms2[] = {"/Map/map2/hall.arc", "/Map/map2/study.arc", (const char*)0x01000000};
static const char* const sRooms3[] = {"/Map/map3/cellar.arc"};
static const struct MapRooms sMap2 = {3, {0}, sRooms2}, sMap3 = {1, {0}, sRooms3},
                             sMap4 = {1, {0}, (const char*const*)0x00001000};
TABLE(802FF218)
const struct MapRooms* const lbl_802FF218[] = {0, 0, &sMap2, &sMap3, &sMap4};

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
// The texture pattern's and colour animation's preparation: their entry and
// frame counts (the words at 4 and 6).
__attribute__((noinline)) void fn_8005C8E4(u8* anim) {
    report("texture pattern prepared, %u entries, %u frames\n", *(u16*)(anim + 4), *(u16*)(anim + 6));
}
__attribute__((noinline)) void fn_8005C920(u8* anim) {
    report("colour animation prepared, %u materials, %u frames\n", *(u16*)(anim + 4), *(u16*)(anim + 6));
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

// The bin model (rooms and furniture): the object takes the file's kind
// byte and a node block; a placement copy reports its translation.
static u8 sBinBlock[128] __attribute__((aligned(32)));
__attribute__((noinline)) void fn_8001CF64(u8* object) { (void)object; }
__attribute__((noinline)) void fn_8001D3F4(u8* object, const u8* file, u32 size) {
    report("bin loaded, %u bytes\n", size);
    object[0] = file[0];
    *(u32*)(object + 60) = (u32)sBinBlock;
}
__attribute__((noinline)) void PSMTXCopy(const float* from, float* to) {
    report("bin placed at %d %d %d\n", (int)from[3], (int)from[7], (int)from[11]);
    for (int k = 0; k < 12; ++k) to[k] = from[k];
}
__attribute__((noinline)) void fn_8001D96C(u8* object, int a, float* m) { (void)object, (void)a, (void)m; }
__attribute__((noinline)) void fn_8001CFB4(u8* object, int a, int node, float* m) {
    (void)object, (void)a, (void)node, (void)m;
}
// Its action animation: the count of frames from the file's first word.
__attribute__((noinline)) void fn_8001E7EC(u8* m) { (void)m; }
__attribute__((noinline)) void fn_8001E8EC(u8* m, u8* object) { (void)m, (void)object; }
__attribute__((noinline)) void fn_8001E938(u8* m) { (void)m; }
__attribute__((noinline)) void fn_8001DE1C(u8* o) { (void)o; }
__attribute__((noinline)) void fn_8001DE90(u8* o, const u8* data, u32 size) {
    *(u32*)(o + 16) = *(const u32*)data;
    (void)size;
}
__attribute__((noinline)) void fn_8001E908(u8* m, u8* o, u8* data) {
    report("bin animation started\n");
    *(u32*)m = 1;
    *(u32*)(m + 296) = (u32)o;
    (void)data;
}
__attribute__((noinline)) void PSMTXIdentity(float* m) {
    for (int k = 0; k < 12; ++k) m[k] = (k == 0 || k == 5 || k == 10) ? 1.0f : 0.0f;
}
__attribute__((noinline)) void PSMTXInverse(const float* src, float* dst) {
    PSMTXIdentity(dst);
    dst[3] = -src[3], dst[7] = -src[7], dst[11] = -src[11];
}

// The J3D model: model data with a root joint and two materials, the
// animations loaded in place, the model object and its draw buffers.
static u8 sJ3dData[64] __attribute__((aligned(32)));
static u8 sRootJoint[128] __attribute__((aligned(32)));
static u8 sMaterial[2][64] __attribute__((aligned(32)));
static u32 sJointTable[1], sMaterialTable[2];
__attribute__((noinline)) u32 load__22J3DModelLoaderDataBaseFPCvUl(const u8* file, u32 flags) {
    report("J3D model data, flags %08x, heap %08x\n", flags, W32(kCurrentHeap));
    sJointTable[0] = (u32)sRootJoint;
    sMaterialTable[0] = (u32)sMaterial[0], sMaterialTable[1] = (u32)sMaterial[1];
    sJ3dData[11] = 0x12;
    *(u32*)(sJ3dData + 24) = (u32)sJointTable;
    *(u16*)(sJ3dData + 28) = 2;
    *(u32*)(sJ3dData + 32) = (u32)sMaterialTable;
    (void)file;
    return (u32)sJ3dData;
}
__attribute__((noinline)) u32 load__20J3DAnmLoaderDataBaseFPCv(u8* anim) {
    report("J3D animation, %d frames\n", (int)*(s16*)(anim + 2));
    return (u32)anim;
}
__attribute__((noinline)) u32 fn_801CC844(u32 bits, u8* anim) {
    report("joint calculator %u\n", bits);
    (void)anim;
    return (u32)sRootJoint + 64;
}
__attribute__((noinline)) void searchUpdateMaterialID__19J3DAnmTextureSRTKeyFP12J3DModelData(u8* a, u8* d) {
    (void)a, (void)d;
}
__attribute__((noinline)) void searchUpdateMaterialID__11J3DAnmColorFP12J3DModelData(u8* a, u8* d) { (void)a, (void)d; }
__attribute__((noinline)) void searchUpdateMaterialID__15J3DAnmTevRegKeyFP12J3DModelData(u8* a, u8* d) {
    (void)a, (void)d;
}
__attribute__((noinline)) void fn_801CA7A4(u8* o) { (void)o; }
__attribute__((noinline)) void fn_801BC7D4(u8* m) { (void)m; }
__attribute__((noinline)) void entryTevRegAnimator__12J3DModelDataFP15J3DAnmTevRegKey(u8* d, u8* a) {
    (void)d, (void)a;
}
__attribute__((noinline)) void entryMatColorAnimator__12J3DModelDataFP11J3DAnmColor(u8* d, u8* a) { (void)d, (void)a; }
__attribute__((noinline)) void fn_801C6E54(u8* d, u8* a) { (void)d, (void)a; }
__attribute__((noinline)) void __ct__8J3DModelFP12J3DModelDataUlUl(u8* model, u8* data, u32 a, u32 b) {
    report("J3D model built, %08x %u\n", a, b);
    (void)model, (void)data;
}
__attribute__((noinline)) void fn_801BFF44(u8* buffer, u32 size) {
    report("draw buffer %u\n", size);
    (void)buffer;
}

// The game's draw routines the viewer calls each frame. The mdl draw
// reports, once, what the game would find in the camera record's view
// matrix and in the word the viewer zeroes around it, and counts its calls
// in the frame (a wireframe over the model draws it twice).
static int sDrawReported, sDrawsInFrame, sDrawsReported;
__attribute__((noinline)) void fn_80059C54(u8* model) {
    ++sDrawsInFrame;
    if (!sDrawReported++)
        report("mdl drawn, camera view %08x %08x, word %08x\n", W32(0x803A3820 + 396), W32(0x803A3820 + 396 + 44),
               W32(0x804D07C8));
    (void)model;
}
__attribute__((noinline)) void fn_80059F6C(u8* model) { (void)model; }
__attribute__((noinline)) void fn_80059710(u8* model, float* view) { (void)model, (void)view; }
__attribute__((noinline)) void fn_8005DB10(void) {}
__attribute__((noinline)) void fn_800581E8(u8* colour) { (void)colour; }
__attribute__((noinline)) void fn_8005832C(int on) { (void)on; }
__attribute__((noinline)) void fn_8005831C(int on) { (void)on; }
__attribute__((noinline)) void fn_80057F90(int on) { (void)on; }
static u32 sTextureState = 0x21;
__attribute__((noinline)) u32 fn_8005C2C0(void) { return sTextureState; }
__attribute__((noinline)) void fn_8005C2B8(u32 state) { sTextureState = state; }
__attribute__((noinline)) void fn_8005C7AC(u8* model) { (void)model; }
__attribute__((noinline)) void fn_8005CBBC(u8* model) { (void)model; }
__attribute__((noinline)) void fn_8005F518(void) {}
__attribute__((noinline)) void fn_8005DF84(void) {}
__attribute__((noinline)) void fn_8005F498(void) {}
__attribute__((noinline)) void fn_8005F5B0(void) {}
__attribute__((noinline)) void fn_8005F280(void) {}
__attribute__((noinline)) void fn_8001EC34(u8* object, u8* placement, int a, float frame) {
    (void)object, (void)placement, (void)a, (void)frame;
}
__attribute__((noinline)) void fn_80015CF4(u8* model, u32 k, int pass, int alpha) {
    (void)model, (void)k, (void)pass, (void)alpha;
}
__attribute__((noinline)) void J3DPSMtx34Copy__FPA4_fPA4_f(const float* from, float* to) {
    for (int k = 0; k < 12; ++k) to[k] = from[k];
}
__attribute__((noinline)) void fn_801C7814(u8* model) { (void)model; }
__attribute__((noinline)) void viewCalc__8J3DModelFv(u8* model) { (void)model; }
__attribute__((noinline)) void drawInit__6J3DSysFv(u8* sys) { (void)sys; }
__attribute__((noinline)) void fn_800AAF5C(void) {}
__attribute__((noinline)) void fn_801C043C(u8* buffer) { (void)buffer; }
__attribute__((noinline)) void fn_801C0050(u8* buffer) { (void)buffer; }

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
    W32(0x804D07C8) = 0x3F800000;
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
        if (sDrawsInFrame && sDrawsInFrame != sDrawsReported) {
            report("mdl draws in a frame: %d\n", sDrawsInFrame);
            sDrawsReported = sDrawsInFrame;
        }
        sDrawsInFrame = 0;
        if (!heapsChanged && (W32(kSystemHeap) != (u32)sHeaps[1] || W32(kCurrentHeap) != (u32)sHeaps[2] ||
                              W32(0x804D07C8) != 0x3F800000 || W32(0x803A3820 + 396) != 0)) {
            report("frame %d: the game's heaps or words changed\n", frame);
            heapsChanged = 1;
        }
        gx_title_end_frame();
    }
    return 0;
}
