// EFB copies to main RAM in every colour copy format, read on the CPU: a
// 6-bit EFB (RGBA6_Z24, so the copies keep alpha) holds four blocks of
// colour, each copied as I4, I8, IA4, IA8, RGB565, RGB5A3, R4, RA4, RA8, A8,
// R8, G8, B8, RG8 and GB8; after GXDrawDone and DCInvalidateRange the title
// prints each copy's bytes in hex, "copy <format>: <bytes>", every frame.
#include "gx.h"

#define FMT_FRAMES 8
#define FMT_X 40
#define FMT_Y 40
#define FMT_W 16
#define FMT_H 8
#define FMT_COUNT 15
#define FMT_MAX_BYTES (FMT_W * FMT_H * 2)

// Four blocks of 4 x 8 pixels, left to right; every value on the 6-bit
// grid, so the EFB keeps it exactly.
static const u8 kBlock[4][4] = {{243, 40, 121, 251}, {32, 203, 81, 81}, {121, 121, 235, 162}, {182, 223, 20, 231}};
static const u32 kFormats[FMT_COUNT] = {GX_TF_I4,     GX_TF_I8,  GX_TF_IA4,  GX_TF_IA8,  GX_TF_RGB565,
                                        GX_TF_RGB5A3, GX_CTF_R4, GX_CTF_RA4, GX_CTF_RA8, GX_CTF_A8,
                                        GX_CTF_R8,    GX_CTF_G8, GX_CTF_B8,  GX_CTF_RG8, GX_CTF_GB8};
static u8 sCopy[FMT_COUNT][FMT_MAX_BYTES] __attribute__((aligned(32)));

static u32 bytesOf(u32 format) {
    switch (format) {
        case GX_TF_I4:
        case GX_CTF_R4:
            return FMT_W * FMT_H / 2;
        case GX_TF_IA8:
        case GX_TF_RGB565:
        case GX_TF_RGB5A3:
        case GX_CTF_RA8:
        case GX_CTF_RG8:
        case GX_CTF_GB8:
            return FMT_W * FMT_H * 2;
        default:
            return FMT_W * FMT_H;
    }
}

static void block(int b) {
    const f32 x0 = FMT_X + b * 4, x1 = x0 + 4, y0 = FMT_Y, y1 = FMT_Y + FMT_H;
    const u8* c = kBlock[b];
    GXBegin(GX_QUADS, GX_VTXFMT4, 4);
    GXPosition3f32(x0, y0, -20);
    GXColor4u8(c[0], c[1], c[2], c[3]);
    GXPosition3f32(x1, y0, -20);
    GXColor4u8(c[0], c[1], c[2], c[3]);
    GXPosition3f32(x1, y1, -20);
    GXColor4u8(c[0], c[1], c[2], c[3]);
    GXPosition3f32(x0, y1, -20);
    GXColor4u8(c[0], c[1], c[2], c[3]);
    GXEnd();
}

int main(void) {
    static const char kHex[] = "0123456789abcdef";
    static char line[FMT_MAX_BYTES * 2 + 1];
    GXColor clear = {0, 0, 0, 0};
    gx_title_setup(clear);
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    gx_title_colour_vertices(GX_VTXFMT4);
    for (int frame = 0; frame < FMT_FRAMES; ++frame) {
        for (int b = 0; b < 4; ++b) block(b);
        for (int f = 0; f < FMT_COUNT; ++f) {
            GXSetTexCopySrc(FMT_X, FMT_Y, FMT_W, FMT_H);
            GXSetTexCopyDst(FMT_W, FMT_H, kFormats[f], GX_FALSE);
            GXCopyTex(sCopy[f], GX_FALSE);
        }
        GXDrawDone();
        report("frame %d\n", frame);
        for (int f = 0; f < FMT_COUNT; ++f) {
            const u32 n = bytesOf(kFormats[f]);
            DCInvalidateRange(sCopy[f], n);
            for (u32 i = 0; i < n; ++i) {
                line[2 * i] = kHex[sCopy[f][i] >> 4];
                line[2 * i + 1] = kHex[sCopy[f][i] & 15];
            }
            line[2 * n] = 0;
            report("copy %x: %s\n", (unsigned)kFormats[f], line);
        }
        gx_title_end_frame();
    }
    return 0;
}
