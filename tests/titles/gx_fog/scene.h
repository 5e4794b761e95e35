// The numbers of the fog title: a perspective view (near 1, far 100, 4:3)
// and five camera-facing squares at eye distances 10 to 90 under linear fog
// from 20 to 80. Shared with the picture test.
#pragma once

#define FOG_QUADS 5
#define FOG_SIZE 96
static const unsigned char kFogClear[4] = {0, 0, 0, 255};
static const unsigned char kFogObject[4] = {230, 70, 30, 255};
static const unsigned char kFogColor[4] = {40, 90, 220, 255};
#define FOG_START 20.0f
#define FOG_END 80.0f
#define FOG_NEAR 1.0f
#define FOG_FAR 100.0f
// The frustum at the near plane: half width and half height.
#define FOG_HALF_W (0.4f * 4.0f / 3.0f)
#define FOG_HALF_H 0.4f
static const float kFogDistance[FOG_QUADS] = {10, 30, 50, 70, 90};
// Each square's top-left corner on screen, in pixels.
static const short kFogQuad[FOG_QUADS][2] = {{24, 190}, {148, 190}, {272, 190}, {396, 190}, {520, 190}};

// The eye-space point that shows at screen pixel (sx, sy) at distance d.
static inline void fog_eye(float sx, float sy, float d, float out[3]) {
    out[0] = (sx / 320.0f - 1.0f) * d * FOG_HALF_W / FOG_NEAR;
    out[1] = (1.0f - sy / 240.0f) * d * FOG_HALF_H / FOG_NEAR;
    out[2] = -d;
}
