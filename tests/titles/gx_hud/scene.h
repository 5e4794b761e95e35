// The numbers of the HUD title, shared with the picture test that draws the
// expected pictures from them. Even game frames: a row of pillars in a
// perspective view and a HUD over it; odd frames: a full-screen picture with
// a full-width band over it.
#pragma once

static const unsigned char kHudClear[4] = {20, 24, 40, 255};

// ---- the 3D view -------------------------------------------------------------
// Vertical field of view 60 degrees, made for a 4:3 frame; near 1, far 100.
#define HUD_FOV_DEGREES 60.0f
#define HUD_COT_HALF_FOV 1.7320508f
#define HUD_NEAR 1.0f
#define HUD_FAR 100.0f
// Pillars in the camera's space: centred at x = 3 (i - 6), 1.6 wide, from
// y -2 to 2, at depth z -10. A 4:3 view sees |x| < 7.7 at that depth, 16:9
// |x| < 10.3, 21:9 |x| < 13.5; the title culls the pillars its camera's
// planes leave out.
#define HUD_PILLARS 13
#define HUD_PILLAR_SPACING 3.0f
#define HUD_PILLAR_HALF_WIDTH 0.8f
#define HUD_PILLAR_HALF_HEIGHT 2.0f
#define HUD_PILLAR_Z -10.0f
static inline void hud_pillar_color(int i, unsigned char c[4]) {
    c[0] = (unsigned char)(60 + i * 15);
    c[1] = (unsigned char)(200 - i * 12);
    c[2] = (unsigned char)(i % 2 ? 220 : 90);
    c[3] = 255;
}

// ---- the HUD, in the game's 640 x 480 units ------------------------------------------
// Rectangles: x0, y0, x1, y1.
// The health meter, at the left edge.
static const short kHudHealth[4] = {20, 20, 140, 50};
static const unsigned char kHudHealthColor[4] = {220, 40, 40, 255};
// The SCG screen, at the right edge, with a scissored element below it.
static const short kHudScg[4] = {500, 20, 620, 50};
static const unsigned char kHudScgColor[4] = {40, 90, 230, 255};
static const short kHudScgScissor[4] = {521, 60, 79, 30};  // x, y, width, height
static const short kHudScgClipped[4] = {470, 55, 640, 100};
static const unsigned char kHudScgClippedColor[4] = {40, 220, 90, 255};
// The room name: two plates, each placed from its own position (the left
// one at the left edge, the right one at the right edge). Positions are
// 16-bit integers, colours bytes.
static const short kHudRoomLeft[4] = {40, 400, 200, 430};
static const short kHudRoomRight[4] = {440, 400, 600, 430};
static const unsigned char kHudRoomColor[4] = {230, 200, 60, 255};
// A crosshair kept in the centre.
static const short kHudCross[4] = {310, 230, 330, 250};
static const unsigned char kHudCrossColor[4] = {250, 250, 250, 255};
// The SCG map: a viewport that follows the centred bezel, filled.
static const short kHudMapViewport[4] = {240, 300, 160, 80};  // x, y, width, height
static const unsigned char kHudMapColor[4] = {120, 60, 160, 255};
// An iris wipe's black mask: a box the width of the 4:3 frame, reaching the
// display's edges in a wide picture.
static const short kHudWipeBox[4] = {0, 0, 640, 12};  // x, y, width, height
static const unsigned char kHudWipeColor[4] = {70, 0, 70, 255};
// A full-width fill: stretched over any picture.
static const short kHudBand[4] = {0, 455, 640, 480};
static const unsigned char kHudBandColor[4] = {200, 120, 30, 255};

// ---- the full-screen picture ----------------------------------------------------------
// A 4 x 4 RGBA8 texture over the whole 640 x 480 frame, sampled nearest.
#define HUD_TEX 4
static inline void hud_texel(int x, int y, unsigned f[4]) {
    f[0] = (unsigned)(40 + x * 60);
    f[1] = (unsigned)(40 + y * 60);
    f[2] = (unsigned)((x + y) % 2 ? 200 : 60);
    f[3] = 255;
}
