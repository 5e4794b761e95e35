// The numbers of the 6-bit EFB title: the EFB in RGBA6_Z24, three flat
// colours added (blend one, one) to the clear colour, once with dithering off
// (left) and once on (right), in two passes (a copy ends the first). The
// sums are whole numbers off the 6-bit grid; the clear colour lies on it.
#pragma once

#define RGBA6_QUADS 3
#define RGBA6_SIZE 80
static const unsigned char kRgba6Clear[4] = {65, 65, 65, 255};
static const unsigned char kRgba6Color[RGBA6_QUADS][3] = {{82, 18, 149}, {35, 136, 5}, {185, 1, 115}};
// Top-left corners of the undithered quads; the dithered ones lie
// RGBA6_DITHER_DX to the right.
static const short kRgba6Quad[RGBA6_QUADS][2] = {{20, 100}, {120, 100}, {220, 100}};
#define RGBA6_DITHER_DX 320
