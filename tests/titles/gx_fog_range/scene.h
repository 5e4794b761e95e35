// The numbers of the range-fog title: the fog title's perspective view and
// linear fog, and three camera-facing strips across the whole screen. The
// top strip has the range adjustment centred on the screen, the middle one
// at the same distance has none, the bottom one further away has it centred
// left of the middle. Shared with the picture test.
#pragma once

#define RANGE_STRIPS 3
static const unsigned char kRangeClear[4] = {0, 0, 0, 255};
static const unsigned char kRangeObject[4] = {230, 70, 30, 255};
static const unsigned char kRangeFogColor[4] = {40, 90, 220, 255};
#define RANGE_FOG_START 20.0f
#define RANGE_FOG_END 80.0f
#define RANGE_NEAR 1.0f
#define RANGE_FAR 100.0f
#define RANGE_HALF_W (0.4f * 4.0f / 3.0f)
#define RANGE_HALF_H 0.4f
// Per strip: top and bottom row on screen, eye distance, range adjustment on,
// and its centre column.
static const short kRangeTop[RANGE_STRIPS] = {40, 180, 320};
static const short kRangeBottom[RANGE_STRIPS] = {160, 300, 440};
static const float kRangeDistance[RANGE_STRIPS] = {40, 40, 60};
static const unsigned char kRangeOn[RANGE_STRIPS] = {1, 0, 1};
static const unsigned short kRangeCenter[RANGE_STRIPS] = {320, 320, 240};

// The eye-space point that shows at screen pixel (sx, sy) at distance d.
static inline void range_eye(float sx, float sy, float d, float out[3]) {
    out[0] = (sx / 320.0f - 1.0f) * d * RANGE_HALF_W / RANGE_NEAR;
    out[1] = (1.0f - sy / 240.0f) * d * RANGE_HALF_H / RANGE_NEAR;
    out[2] = -d;
}
