// The game's shape as the mirror sees it: the stick readers, a screen wipe
// with its pieces, the HUD projection with its rectangles and the screen
// copy at their canonical addresses (game.S), the current scene's word at
// its own, and a frame loop that ends each frame with VISetNextFrameBuffer.
// Frames 1 and 2 are the title scene, from frame 3 on the game-play scene.
// The Scryglass map's draw draws the map's world table with the map's
// matrix, asks for the focus and resets the camera.
// Each frame reports what the game's own functions saw and what was left
// after them; the host's hooks act around them.
#include "title.h"

#define W32(a) (*(volatile u32*)(a))

void VISetNextFrameBuffer(void* fb);

void fn_80009148(u32 a, u32 b, u16* x);
void fn_80041214(void);
void fn_80055C54(void);
void fn_8005F8B8(void);
void fn_8007F9B8(u32 a, u32* object);
void fn_800807EC(u8* object);
void fn_800809CC(u32 a, u8* object);
void fn_80015BDC(u32* matrix);
void fn_8001D894(void);
void fn_80029DD4(void);
void fn_8002A5A0(void);
void fn_8002A74C(void);

enum { kFrames = 4, kTitleScene = 0x8021D000, kGamePlayScene = 0x8021DB68 };

__attribute__((section(".mrd_804CFF98"), aligned(4))) volatile u32 sCurScene;
// The map's matrix, a camera float, the focus byte and a camera pointer.
__attribute__((section(".mrd_803A39AC"), aligned(4))) u32 sMapMatrix[12];
__attribute__((section(".mrd_803CD138"), aligned(4))) u32 sCameraFloat;
struct MapWords {
    u8 focus;
    u8 pad[0x804D833C - 0x804D8231];
    u32 camera;
};
__attribute__((section(".mrd_804D8230"), aligned(4))) struct MapWords sMapWords;
static u32 sCameraTarget;
static u32 sSeenMatrix[12], sSeenMatrixAt, sSeenFocus, sSeenA, sSeenB;

// A stick record: X at + 0x44 and + 0x54.
static u8 sObject[0x60] __attribute__((aligned(8)));
static float* stick(u8* o, u32 off) { return (float*)(o + off); }
static int seenA, seenB, nestedA, nestedB, copies;
static u16 sPiece[3];
static s32 sRect[2][4];

static void seeStick(u8* o) {
    seenA = (int)*stick(o, 0x44);
    seenB = (int)*stick(o, 0x54);
}
void c_fn_8007F9B8(u32 a, u32* object) { seeStick((u8*)*object); }
void c_fn_800809CC(u32 a, u8* object) {
    nestedA = (int)*stick(object, 0x44);
    nestedB = (int)*stick(object, 0x54);
}
// Reads the stick, then calls the other reader on the same object.
void c_fn_800807EC(u8* object) {
    seeStick(object);
    fn_800809CC(0, object);
}

void c_fn_80009148(u32 a, u32 b, u16* x) { *x += 0; }
void c_fn_80041214(void) {
    fn_80009148(0, 0, &sPiece[0]);
    fn_80009148(0, 0, &sPiece[1]);
}

__attribute__((noinline)) void set__7JUTRectFiiii(s32* rect, s32 x0, s32 y0, s32 x1, s32 y1) {
    rect[0] = x0, rect[1] = y0, rect[2] = x1, rect[3] = y1;
}
void c_fn_80055C54(void) {
    set__7JUTRectFiiii(sRect[0], 100, 20, 524, 60);
    set__7JUTRectFiiii(sRect[1], 100, 20, 500, 60);
}

void c_fn_8005F8B8(void) { ++copies; }

void c_fn_80015BDC(u32* matrix) {
    sSeenMatrixAt = (u32)matrix == (u32)sMapMatrix;
    memcpy(sSeenMatrix, matrix, sizeof sSeenMatrix);
}
void c_fn_8001D894(void) { sSeenFocus = sMapWords.focus; }
void c_fn_8002A5A0(void) { sSeenA = sCameraTarget; }
void c_fn_8002A74C(void) { sSeenB = sCameraFloat; }
void c_fn_80029DD4(void) {
    fn_80015BDC(sMapMatrix);
    fn_8001D894();
    fn_8002A5A0();
    fn_8002A74C();
}

// The map marker: its caller hands the position over; the draw reports
// where it was asked to draw it.
void fn_8002B028(u32 marker, const float* position);
static int sMarkerSeen[4];
void c_fn_80164F5C(u32 marker, const float* position) {
    sMarkerSeen[0] = (int)marker;
    for (int i = 0; i < 3; ++i) sMarkerSeen[1 + i] = (int)position[i];
}
static float sMarkerPosition[3] = {120.0f, 30.0f, -45.0f};

static u8 sFrameBuffer[64] __attribute__((aligned(32)));

int main(void) {
    u32 word = (u32)sObject;
    for (int i = 0; i < 12; ++i) sMapMatrix[i] = 0x3F800000 + i;  // 1.0 and a little more
    sMapWords.camera = (u32)&sCameraTarget;
    for (int f = 1; f <= kFrames; ++f) {
        sCurScene = f >= 3 ? kGamePlayScene : kTitleScene;
        *stick(sObject, 0x44) = 50.0f;
        *stick(sObject, 0x54) = -25.0f;
        fn_8007F9B8(0, &word);
        report("f%d stick %d %d", f, seenA, seenB);
        fn_800807EC(sObject);
        report(" nested %d %d %d %d", seenA, seenB, nestedA, nestedB);
        report(" after %d %d", (int)*stick(sObject, 0x44), (int)*stick(sObject, 0x54));
        sPiece[0] = 100, sPiece[1] = 600, sPiece[2] = 100;
        fn_80041214();
        fn_80009148(0, 0, &sPiece[2]);
        report(" wipe %u %u plain %u", sPiece[0], sPiece[1], sPiece[2]);
        fn_80055C54();
        s32 outside[4];
        set__7JUTRectFiiii(outside, 100, 0, 524, 0);
        report(" rect %d %d %d %d outside %d %d\n", sRect[0][0], sRect[0][2], sRect[1][0], sRect[1][2], outside[0],
               outside[2]);
        fn_8005F8B8();
        sMapWords.focus = 7;
        sCameraTarget = 0x40000000, sCameraFloat = 0x40400000;
        fn_80029DD4();
        report("f%d map %d %08x %08x %08x %08x %08x focus %u", f, sSeenMatrixAt, sSeenMatrix[0], sSeenMatrix[1],
               sSeenMatrix[4], sSeenMatrix[8], sSeenMatrix[11], sSeenFocus);
        fn_8001D894();
        report(" then %u %u camera %08x %08x then %08x %08x", sSeenFocus, sMapWords.focus, sSeenA, sSeenB,
               sCameraTarget, sCameraFloat);
        fn_8002B028(7, sMarkerPosition);
        report(" marker %d %d %d %d at %d\n", sMarkerSeen[0], sMarkerSeen[1], sMarkerSeen[2], sMarkerSeen[3],
               (int)sMarkerPosition[0]);
        VISetNextFrameBuffer(sFrameBuffer);
    }
    report("copies %d\n", copies);
    return 0;
}
