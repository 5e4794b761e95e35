#pragma once
// Colours and flicker shared by the ghost and world lights: 8-bit sRGB
// turned linear with the strongest channel 1, and a smooth flicker made of
// three octaves of lattice noise.
#include "src/recomp/ctx.h"

namespace recomp::lights {

// The sRGB transfer function of one 8-bit channel.
float srgbToLinear8(u32 v);
// Linear colour of three 8-bit sRGB channels, scaled so that the strongest
// channel is 1.
void colourToLinear(u32 r, u32 g, u32 b, float out[3]);
// 1 + amplitude-scaled noise of time t (seconds) with a seed; never below 0.25
// and exactly 1 for amplitude 0.
float flickerFactor(float t, u32 seed, float amplitude);

}  // namespace recomp::lights
