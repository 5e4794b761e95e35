// The numbers of the indexed title: a 3 x 3 grid of vertices drawn as eight
// triangles through index arrays, positions and colours fetched by
// GXSetArray. Shared with the picture test.
#pragma once

static const unsigned char kIndexedClear[4] = {16, 16, 16, 255};

// Signed 16-bit positions with one fraction bit: half pixels.
#define INDEXED_POS_FRAC 1
static const short kIndexedPos[9][3] = {
    {200, 120, -100},  {640, 100, -100}, {1080, 140, -100}, {180, 480, -100},  {620, 500, -100},
    {1100, 460, -100}, {220, 840, -100}, {640, 860, -100},  {1060, 820, -100},
};
// One colour a vertex, stored in an order of their own so that a colour index
// is never the position index.
static const unsigned char kIndexedColor[9][4] = {
    {250, 10, 10, 255},  {10, 250, 10, 255},   {10, 10, 250, 255},  {250, 250, 10, 255}, {10, 250, 250, 255},
    {250, 10, 250, 255}, {128, 128, 128, 255}, {250, 128, 10, 255}, {10, 128, 250, 255},
};
#define INDEXED_TRIS 8
// Position indices (8-bit) of each triangle's vertices ...
static const unsigned char kIndexedPosIndex[INDEXED_TRIS * 3] = {
    0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5, 3, 6, 4, 4, 6, 7, 4, 7, 5, 5, 7, 8,
};
// ... and the colour of position p is kIndexedColor[kIndexedColorOf[p]],
// sent as a 16-bit index.
static const unsigned short kIndexedColorOf[9] = {4, 7, 2, 0, 8, 5, 3, 1, 6};
