// The numbers of the display-list title: one recorded list (a quad and a
// triangle with a colour at each vertex) called twice, each time under its
// own position matrix. Shared with the picture test.
#pragma once

static const unsigned char kDlistClear[4] = {30, 30, 50, 255};
// The shape as recorded: a quad, then a triangle (pixels).
static const float kDlistQuad[4][3] = {{0, 0, -40}, {160, 0, -40}, {160, 120, -40}, {0, 120, -40}};
static const unsigned char kDlistQuadColor[4][4] = {
    {240, 20, 20, 255}, {20, 240, 20, 255}, {20, 20, 240, 255}, {240, 240, 240, 255}};
static const float kDlistTri[3][3] = {{40, 140, -40}, {200, 150, -40}, {100, 220, -40}};
static const unsigned char kDlistTriColor[4] = {250, 200, 0, 255};
// Translation of each call.
#define DLIST_CALLS 2
static const float kDlistOffset[DLIST_CALLS][2] = {{60, 50}, {350, 210}};
