#pragma once
// The console's colour arithmetic as its public descriptions give it: the
// expansion of narrow texel fields to 8 bits, the compressed format's colour
// table, the texture environment's preset modes and combine equation, and
// linear fog. Written for the picture test's reference, in floats: the
// hardware's own rounding is covered by the tolerances the test states.
#include "tests/titles/reference/raster.h"

namespace picture::gx {

// n-bit field to 8 bits by repeating its top bits below it.
float expand(unsigned value, int bits);

Color rgb565(unsigned r5, unsigned g6, unsigned b5);
// The top bit set: opaque 5-5-5; clear: 3-bit alpha and 4-4-4.
Color rgb5a3(unsigned packed);
// The four colours of a compressed 4 x 4 block from its two stored words:
// with first > second, two thirds / one third blends; otherwise the half
// blend and transparent black.
void cmprTable(unsigned first, unsigned second, Color out[4]);

// d + (1 - c) a + c b, per channel, with c in 0..255.
Color tevCombine(const Color& a, const Color& b, const Color& c, const Color& d);
// The SDK's one-stage presets: texture colour t, rasterised colour r.
Color tevModulate(const Color& t, const Color& r);
Color tevDecal(const Color& t, const Color& r);
Color tevReplace(const Color& t);
Color tevPass(const Color& r);
Color clamp(const Color& c);
// The intensity texture copies write: BT.601 luma with the video offset
// (16 + 0.257 R + 0.504 G + 0.098 B), in all four channels.
Color intensity(const Color& c);
// An RGBA6 EFB's 8-bit value as six bits widened back (v >> 2, its top two
// bits repeated below). With the 2x2 ordered dither, a channel off the 6-bit
// grid first becomes v - (v >> 6) + d, d = 0, 2, 3, 1 at (even, even),
// (odd, even), (even, odd), (odd, odd) pixels. Alpha is not dithered.
Color quantize6(const Color& c, int x, int y, bool dither);

// Linear fog: the fraction of fog colour at eye distance d.
float fogLinear(float d, float start, float end);
Color fogBlend(const Color& c, const Color& fog, float f);

}  // namespace picture::gx
