// The numbers of the depth title: three overlapping triangles with the depth
// test on (less or equal, with update), drawn far-after-near so that only the
// test decides what shows. Shared with the picture test.
#pragma once

static const unsigned char kDepthClear[4] = {0, 0, 0, 255};
#define DEPTH_TRIS 3
// x, y in pixels, z in the view's units (-1 near .. -100 far).
static const float kDepthTri[DEPTH_TRIS][3][3] = {
    {{100, 60, -20}, {420, 120, -20}, {160, 400, -20}},  // near, drawn first
    {{260, 80, -80}, {580, 200, -80}, {300, 440, -80}},  // far, drawn second
    {{200, 240, -50}, {520, 40, -50}, {480, 420, -50}},  // between, drawn last
};
static const unsigned char kDepthColor[DEPTH_TRIS][4] = {{230, 60, 60, 255}, {60, 230, 60, 255}, {60, 60, 230, 255}};
