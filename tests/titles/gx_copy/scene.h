// The numbers of the copy title: a 64 x 64 pattern drawn into the EFB and
// copied as RGBA8, I8, RGB565 and (half size, box-filtered) RGBA8 again; two
// bands of palette indices copied as R8 and R4 and read back as C8 and C4
// through palettes; last a copy of the pattern that clears its rectangle.
// Then every copy is drawn on a quad, texels enlarged, so the picture shows
// what each copy holds.
#pragma once

#define COPY_PAT_X 16
#define COPY_PAT_Y 16
#define COPY_PAT 64
// Pattern rows from here on are one-pixel stripes, white first.
#define COPY_STRIPES_Y 48
static const unsigned char kCopyClear[4] = {40, 48, 56, 255};
// What the clearing copy leaves in its rectangle.
static const unsigned char kCopyClearAfter[4] = {200, 120, 40, 255};

// Quadrants of the pattern above the stripes: top left, top right, bottom
// left, bottom right; all exact in RGB565.
static const unsigned char kCopyQuadrant[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {132, 130, 132}};

static inline void copy_pattern(int x, int y, unsigned c[3]) {
    if (y >= COPY_STRIPES_Y) {
        const unsigned v = (x & 1) ? 0 : 255;
        c[0] = c[1] = c[2] = v;
        return;
    }
    const int q = (y >= 32 ? 2 : 0) + (x >= 32 ? 1 : 0);
    for (int i = 0; i < 3; ++i) c[i] = kCopyQuadrant[q][i];
}

// Palette index bands: four bands of 16 x 16 with these red values.
#define COPY_BAND_X 100
#define COPY_C8_Y 16
#define COPY_C4_Y 40
#define COPY_BAND_W 64
#define COPY_BAND_H 16
static const unsigned char kCopyC8Index[4] = {10, 60, 130, 200};
// Read through 4 bits: red k * 17 is index k.
static const unsigned char kCopyC4Index[4] = {1, 5, 9, 14};

// Palette entries (RGB565 fields).
static inline void copy_c8_palette(unsigned k, unsigned f[3]) {
    f[0] = k & 31;
    f[1] = (k >> 2) & 63;
    f[2] = 31 - ((k >> 3) & 31);
}
static inline void copy_c4_palette(unsigned k, unsigned f[3]) {
    f[0] = k * 2;
    f[1] = 63 - k * 4;
    f[2] = 31 - k;
}

// The quads that show the copies: left, top, width, height in pixels.
enum {
    COPY_SHOW_RGBA8,
    COPY_SHOW_I8,
    COPY_SHOW_RGB565,
    COPY_SHOW_HALF,
    COPY_SHOW_CLEARED,
    COPY_SHOW_C8,
    COPY_SHOW_C4,
    COPY_SHOWS
};
static const short kCopyShow[COPY_SHOWS][4] = {
    {200, 80, 128, 128},  {340, 80, 128, 128}, {480, 80, 128, 128}, {200, 230, 128, 128},
    {340, 230, 128, 128}, {200, 380, 128, 32}, {340, 380, 128, 32},
};
