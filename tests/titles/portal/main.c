// The game's shape as the portal clipping fix sees it: the portal routine
// and the two functions the fix calls at their canonical addresses (game.S),
// the view record, the viewport and the projection at theirs. The game's
// routine writes a rectangle of its own (1, 2, 3, 4); the title reports the
// rectangle each portal is left with and the projection's first entry the
// routine saw and that stays after it; then it ends its one frame.
#include "title.h"

void fn_8001333C(u8* portal, s16* out, s16* clip);
void VISetNextFrameBuffer(void* fb);
static u8 sFrameBuffer[64] __attribute__((aligned(32)));

typedef struct {
    float x, y, z;
} Corner;
typedef struct {
    u32 pad;
    u32 stands;  // the word the fix hands fn_8001B278
    Corner corners[4];
} Portal;

// The view record at 0x803A3820 up to the viewport (0x803A3C98) and the
// projection 600 bytes past it.
struct View {
    u8 pad0[144];
    float fieldOfView;
    u8 pad1[492 - 148];
    u32 viewportX;
    u8 pad2[500 - 496];
    u32 viewportWidth;
    u8 pad3[0x803A3C98 - 0x803A3820 - 504];
    s16 viewport[4];
    u8 pad4[0x258 - 8];
    float projection[4][4];
};
__attribute__((section(".ptd_803A3820"), aligned(4))) struct View sView = {
    .fieldOfView = 60.0f,
    .viewportWidth = 640,
    .viewport = {0, 0, 640, 480},
    .projection = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
};

static int sSeen;
void c_fn_8001333C(u8* portal, s16* out, s16* clip) {
    sSeen = (int)(sView.projection[0][0] * 1000);
    out[0] = 1, out[1] = 2, out[2] = 3, out[3] = 4;
}
u32 c_fn_8001B278(u32 stands) { return stands; }
void c_fn_80018238(Portal* portal, Corner* corners) { memcpy(corners, portal->corners, sizeof portal->corners); }

// A doorway with its far edge behind the camera (z = -3, the near plane at
// z = -1), the same one whose game rectangle stands, and one wholly in front.
static Portal sPortals[3] = {
    {0, 0, {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, -3}, {-0.5f, 0.5f, -3}}},
    {0, 1, {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, -3}, {-0.5f, 0.5f, -3}}},
    {0, 0, {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}}},
};

int main(void) {
    s16 clip[4] = {0, 0, 640, 480};
    for (unsigned i = 0; i < COUNT(sPortals); ++i) {
        s16 out[4] = {0, 0, 0, 0};
        fn_8001333C((u8*)&sPortals[i], out, clip);
        report("portal %u: %d %d %d %d seen %d after %d\n", i, out[0], out[1], out[2], out[3], sSeen,
               (int)(sView.projection[0][0] * 1000));
    }
    VISetNextFrameBuffer(sFrameBuffer);
    return 0;
}
