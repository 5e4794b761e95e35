// The numbers of the blending title: an opaque blue band, then quads blended
// over it and over the clear colour: by source alpha, added, subtracted, and
// one whose alpha runs from 0 to 255 across it. Shared with the picture test.
#pragma once

static const unsigned char kBlendClear[4] = {40, 40, 40, 255};
// The band: pixels x0, y0, x1, y1, its colour.
static const float kBlendBand[4] = {0, 180, 640, 300};
static const unsigned char kBlendBandColor[4] = {20, 40, 200, 255};

enum { BLEND_ALPHA, BLEND_ADD, BLEND_SUB, BLEND_RAMP, BLEND_QUADS };
static const float kBlendQuad[BLEND_QUADS][4] = {
    {40, 120, 180, 360}, {200, 120, 340, 360}, {360, 120, 480, 360}, {500, 120, 620, 360}};
static const unsigned char kBlendQuadColor[BLEND_QUADS][4] = {
    {250, 20, 20, 128}, {30, 150, 10, 255}, {60, 20, 100, 255}, {250, 250, 0, 255}};
// The ramp's alpha at its left and right edges.
static const unsigned char kBlendRampAlpha[2] = {0, 255};
