// EFB copies to main RAM read on the CPU, as a game reads a screenshot for a
// save file: each frame the title draws two colours, copies them into a
// buffer, waits for the GPU (GXDrawDone), tells the data cache
// (DCInvalidateRange) and reads the console's tiled RGBA8 bytes. A second
// copy's buffer the title rewrites right after issuing the copy: those bytes
// must stay the title's own.
#include "gx.h"

#define RAM_FRAMES 8
#define RAM_X 100
#define RAM_Y 60
#define RAM_W 16
#define RAM_H 8
#define RAM_BYTES (RAM_W * RAM_H * 4)

static const u8 kLeft[3] = {200, 30, 90};
static const u8 kRight[3] = {20, 180, 240};

static u8 sRead[RAM_BYTES] __attribute__((aligned(32)));
static u8 sKeep[RAM_BYTES] __attribute__((aligned(32)));

// Texel (x, y) of a width-16 RGBA8 copy: alpha and red in the first 32
// bytes of its 4 x 4 tile, green and blue in the last 32.
static int texelIs(const u8* bytes, int x, int y, const u8 c[3]) {
    const u8* tile = bytes + ((y / 4) * (RAM_W / 4) + x / 4) * 64;
    const int t = (y % 4) * 4 + x % 4;
    return tile[2 * t] == 255 && tile[2 * t + 1] == c[0] && tile[32 + 2 * t] == c[1] && tile[33 + 2 * t] == c[2];
}

int main(void) {
    GXColor clear = {0, 0, 0, 255};
    gx_title_setup(clear);
    gx_title_colour_vertices(GX_VTXFMT4);
    for (int frame = 0; frame < RAM_FRAMES; ++frame) {
        gx_title_colour_rect(RAM_X, RAM_Y, RAM_X + RAM_W / 2, RAM_Y + RAM_H, kLeft[0], kLeft[1], kLeft[2]);
        gx_title_colour_rect(RAM_X + RAM_W / 2, RAM_Y, RAM_X + RAM_W, RAM_Y + RAM_H, kRight[0], kRight[1], kRight[2]);
        GXSetTexCopySrc(RAM_X, RAM_Y, RAM_W, RAM_H);
        GXSetTexCopyDst(RAM_W, RAM_H, GX_TF_RGBA8, GX_FALSE);
        GXCopyTex(sRead, GX_FALSE);
        GXCopyTex(sKeep, GX_FALSE);
        // Written after the copy was issued: the game's bytes, not the copy's.
        const u8 own = (u8)(0x40 + frame);
        for (int i = 0; i < RAM_BYTES; ++i) sKeep[i] = own;
        GXDrawDone();
        DCInvalidateRange(sRead, RAM_BYTES);
        DCInvalidateRange(sKeep, RAM_BYTES);
        const int seen = texelIs(sRead, 0, 0, kLeft) && texelIs(sRead, RAM_W / 2 - 1, RAM_H - 1, kLeft) &&
                         texelIs(sRead, RAM_W / 2, 0, kRight) && texelIs(sRead, RAM_W - 1, RAM_H - 1, kRight);
        int kept = 1;
        for (int i = 0; i < RAM_BYTES; ++i) kept = kept && sKeep[i] == own;
        report("frame %d: copy %s, own bytes %s\n", frame, seen ? "seen" : "not yet", kept ? "kept" : "lost");
        gx_title_end_frame();
    }
    return 0;
}
