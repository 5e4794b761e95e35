// The numbers of the TEV title: one 8 x 8 RGBA8 texture on four quads, each
// with its own vertex colour and texture environment: modulate, decal, pass
// colour, and two stages (the modulated colour plus half of colour register
// 0). Shared with the picture test.
#pragma once

#define TEV_TEX 8
#define TEV_QUAD 128
static const unsigned char kTevClear[4] = {50, 50, 50, 255};
enum { TEV_MODULATE, TEV_DECAL, TEV_PASS, TEV_TWO_STAGE, TEV_QUADS };
static const short kTevQuad[TEV_QUADS][2] = {{40, 60}, {360, 60}, {40, 290}, {360, 290}};
static const unsigned char kTevVertexColor[TEV_QUADS][4] = {
    {200, 160, 100, 255}, {30, 200, 60, 255}, {220, 40, 180, 255}, {160, 200, 240, 255}};
static const unsigned char kTevRegister0[4] = {90, 40, 160, 255};

static inline void tev_texel(int x, int y, unsigned f[4]) {
    f[0] = (unsigned)(x * 32 + 16);
    f[1] = (unsigned)(255 - y * 32);
    f[2] = (unsigned)((x ^ y) * 32);
    f[3] = (unsigned)((x + y) * 16 + 15);
}
