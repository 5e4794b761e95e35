// The numbers of the triangle title, shared with the picture test that draws
// the expected picture from them.
#pragma once

#define TRIANGLE_FRAMES 4
// Frame f clears to this colour with f * TRIANGLE_CLEAR_STEP added to blue,
// so a picture of the wrong frame shows.
static const unsigned char kTriangleClear[4] = {24, 40, 64, 255};
#define TRIANGLE_CLEAR_STEP 32

// Counter-clockwise on screen (y down), in pixels.
static const float kTrianglePos[3][3] = {
    {320.0f, 60.0f, -50.0f},
    {80.0f, 420.0f, -50.0f},
    {560.0f, 400.0f, -50.0f},
};
static const unsigned char kTriangleColor[3][4] = {
    {255, 0, 0, 255},
    {0, 255, 0, 255},
    {0, 0, 255, 255},
};
