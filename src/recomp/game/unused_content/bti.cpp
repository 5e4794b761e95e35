/*
 * Decodes a texture file by reading its big-endian header, expanding its palette, then walking the
 * image data block by block. Each block's pixels become packed RGBA values that Image::put writes
 * to the output rows. btiImageFits applies the size and format limits without decoding, using the
 * same block table as the decoder. The functions share no mutable state, so a result depends only
 * on the file passed in.
 */
#include "src/recomp/game/unused_content/bti.h"

#include <cstddef>

namespace recomp::gallery {
namespace {

// Bounds the output as well: 2048 x 2048 pixels at 4 bytes each is 16 MiB.
constexpr uint32_t kMaxSide = 2048;

// Width and height in pixels, and the bytes one block takes in the file.
struct Block {
    uint32_t w, h, bytes;
};

// The block of each format; w 0 where the decoder knows no such format.
Block blockOf(uint8_t format) {
    // The pixel size follows from the block: 8 x 8 pixels in 32 bytes is 4 bits each, while format
    // 6 spends 64 bytes on 16 pixels, 32 bits each. A format added here also needs a case in
    // decodeBlock, or its pixels come out as 0.
    switch (format) {
        case 0:
        case 8:
        case 14:
            return {8, 8, 32};
        case 1:
        case 2:
        case 9:
            return {8, 4, 32};
        case 3:
        case 4:
        case 5:
        case 10:
            return {4, 4, 32};
        case 6:
            return {4, 4, 64};
        default:
            return {0, 0, 0};
    }
}

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// Multiplies before dividing so that 31 reaches exactly 255; 16 gives 4080 / 31 = 131.
uint32_t scale5(uint32_t v) { return v * 255 / 31; }
uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// Alpha is the high byte and intensity the low one: 0x80FF is white at alpha 128.
uint32_t ia8ToRgba(uint16_t v) {
    const uint32_t i = v & 0xFF;
    return pack(i, i, i, v >> 8);
}

struct Image {
    uint32_t width, height;
    uint8_t* out;
    void put(uint32_t x, uint32_t y, uint32_t rgba) {
        // Blocks may hang over the right and bottom edges, and the pixels outside are dropped
        // here. At width 10 with blocks 8 wide, the second block covers x 8 to 15 and only 8 and 9
        // are kept.
        if (x >= width || y >= height) return;
        uint8_t* o = out + (std::size_t(y) * width + x) * 4;
        for (int i = 0; i < 4; ++i) o[i] = uint8_t(rgba >> (8 * i));
    }
};

// An index past the palette gives transparent black. This can happen in a readable file, since
// decodeBti keeps only the entries that lie inside it.
uint32_t fromPalette(const std::vector<uint32_t>& palette, uint32_t index) {
    return index < palette.size() ? palette[index] : 0;
}

// One 8 x 8 block is four 4 x 4 tiles of 8 bytes, ordered left to right, then top to bottom. Each
// tile holds two RGB565 colours and sixteen 2-bit choices among four colours.
void decodeCmpr(const uint8_t* b, Image& img, uint32_t x0, uint32_t y0) {
    for (uint32_t sub = 0; sub < 4; ++sub, b += 8) {
        const uint16_t c0 = be16(b), c1 = be16(b + 2);
        uint32_t c[4][4];
        const uint32_t p0 = rgb565ToRgba(c0), p1 = rgb565ToRgba(c1);
        for (int ch = 0; ch < 3; ++ch) {
            const uint32_t a = p0 >> (8 * ch) & 0xFF, d = p1 >> (8 * ch) & 0xFF;
            c[0][ch] = a;
            c[1][ch] = d;
            // The order of the two raw 16-bit values picks the mode. With channel values 255 and
            // 0, the first mode adds the steps 170 and 85; the other adds the midpoint 127 and
            // makes the fourth colour transparent black.
            if (c0 > c1) {
                c[2][ch] = (2 * a + d) / 3;
                c[3][ch] = (a + 2 * d) / 3;
            } else {
                c[2][ch] = (a + d) / 2;
                c[3][ch] = 0;
            }
        }
        for (int k = 0; k < 4; ++k) c[k][3] = 255;
        if (c0 <= c1) c[3][3] = 0;
        const uint32_t bits = be32(b + 4);
        const uint32_t sx = x0 + (sub & 1) * 4, sy = y0 + (sub >> 1) * 4;
        for (uint32_t k = 0; k < 16; ++k) {
            // The first pixel sits in the top two bits: k = 0 shifts by 30, k = 15 by 0.
            const uint32_t i = bits >> (30 - 2 * k) & 3;
            img.put(sx + k % 4, sy + k / 4, pack(c[i][0], c[i][1], c[i][2], c[i][3]));
        }
    }
}

void decodeBlock(uint8_t format, const uint8_t* b, const Block& blk, const std::vector<uint32_t>& palette, Image& img,
                 uint32_t x0, uint32_t y0) {
    const uint32_t n = blk.w * blk.h;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t x = x0 + k % blk.w, y = y0 + k / blk.w;
        uint32_t p = 0;
        switch (format) {
            case 0: {
                // The even pixel is the high nibble, and 17 stretches 0..15 to 0..255: byte 0xA3
                // gives 170, then 51. The value serves as alpha too.
                const uint32_t v = (k & 1 ? b[k / 2] & 0xF : b[k / 2] >> 4) * 17;
                p = pack(v, v, v, v);
                break;
            }
            case 1:
                p = pack(b[k], b[k], b[k], b[k]);
                break;
            case 2: {
                const uint32_t i = (b[k] & 0xF) * 17, a = (b[k] >> 4) * 17;
                p = pack(i, i, i, a);
                break;
            }
            case 3:
                p = pack(b[2 * k + 1], b[2 * k + 1], b[2 * k + 1], b[2 * k]);
                break;
            case 4:
                p = rgb565ToRgba(be16(b + 2 * k));
                break;
            case 5:
                p = rgb5a3ToRgba(be16(b + 2 * k));
                break;
            case 6:
                // The block is split: 32 bytes of alpha and red pairs, then 32 of green and blue.
                // Pixel 3 takes its alpha from byte 6, red from 7, green from 38 and blue from 39.
                p = pack(b[2 * k + 1], b[32 + 2 * k], b[33 + 2 * k], b[2 * k]);
                break;
            case 8:
                p = fromPalette(palette, k & 1 ? b[k / 2] & 0xF : b[k / 2] >> 4);
                break;
            case 9:
                p = fromPalette(palette, b[k]);
                break;
            case 10:
                // Only the low 14 bits are the index; the top two are masked off.
                p = fromPalette(palette, be16(b + 2 * k) & 0x3FFF);
                break;
        }
        img.put(x, y, p);
    }
}

}  // namespace

uint32_t rgb565ToRgba(uint16_t v) { return pack(scale5(v >> 11 & 31), (v >> 5 & 63) * 255 / 63, scale5(v & 31), 255); }

uint32_t rgb5a3ToRgba(uint16_t v) {
    // The top bit chooses the layout: set means opaque with 5 bits a channel, clear means 3 bits
    // of alpha and 4 a channel. So 0x3F00 is red 255 at alpha 3 * 255 / 7 = 109.
    if (v & 0x8000) return pack(scale5(v >> 10 & 31), scale5(v >> 5 & 31), scale5(v & 31), 255);
    return pack((v >> 8 & 15) * 17, (v >> 4 & 15) * 17, (v & 15) * 17, (v >> 12 & 7) * 255 / 7);
}

bool readBtiHeader(const std::vector<uint8_t>& file, BtiHeader* h) {
    // The last field read is the word at byte 28, so 32 bytes cover the whole header.
    if (file.size() < 32) return false;
    const uint8_t* p = file.data();
    h->format = p[0];
    h->width = be16(p + 2);
    h->height = be16(p + 4);
    h->wrapS = p[6];
    h->wrapT = p[7];
    h->paletteFormat = p[9];
    h->paletteEntries = be16(p + 10);
    h->paletteOffset = be32(p + 12);
    h->imageOffset = be32(p + 28);
    return true;
}

uint64_t btiImageBytes(uint8_t format, uint32_t width, uint32_t height) {
    const Block b = blockOf(format);
    if (b.w == 0) return 0;
    // Partial blocks count in full: 10 x 10 pixels in format 0 take 2 x 2 blocks, 128 bytes. The
    // sums are 64-bit so that large sizes do not wrap.
    const uint64_t cols = (uint64_t(width) + b.w - 1) / b.w, rows = (uint64_t(height) + b.h - 1) / b.h;
    return cols * rows * b.bytes;
}

bool btiImageFits(const std::vector<uint8_t>& file) {
    BtiHeader h;
    if (!readBtiHeader(file, &h)) return false;
    if (h.width < 1 || h.width > kMaxSide || h.height < 1 || h.height > kMaxSide) return false;
    const uint64_t bytes = btiImageBytes(h.format, h.width, h.height);
    return bytes != 0 && uint64_t(h.imageOffset) + bytes <= file.size();
}

bool decodeBti(const std::vector<uint8_t>& file, uint32_t* width, uint32_t* height, std::vector<uint8_t>* rgba) {
    BtiHeader h;
    if (!readBtiHeader(file, &h)) return false;
    if (h.width < 1 || h.width > kMaxSide || h.height < 1 || h.height > kMaxSide) return false;
    if (h.imageOffset >= file.size()) return false;

    std::vector<uint32_t> palette;
    palette.reserve(h.paletteEntries);
    for (uint32_t i = 0; i < h.paletteEntries; ++i) {
        const uint64_t at = uint64_t(h.paletteOffset) + 2 * uint64_t(i);
        // A palette running past the file is cut short rather than refused; the missing entries
        // decode as transparent black.
        if (at + 2 > file.size()) break;
        const uint16_t v = be16(file.data() + at);
        palette.push_back(h.paletteFormat == 2   ? rgb5a3ToRgba(v)
                          : h.paletteFormat == 1 ? rgb565ToRgba(v)
                                                 : ia8ToRgba(v));
    }

    // From here on a failure can leave rgba resized and partly filled, so its contents count only
    // when the result is true.
    rgba->assign(std::size_t(h.width) * h.height * 4, 0);
    const Block blk = blockOf(h.format);
    if (blk.w == 0) return false;
    Image img{h.width, h.height, rgba->data()};
    uint64_t at = h.imageOffset;
    for (uint32_t y = 0; y < h.height; y += blk.h) {
        for (uint32_t x = 0; x < h.width; x += blk.w) {
            // A block must lie wholly inside the file, even one of which only a few pixels fall
            // within the image.
            if (at + blk.bytes > file.size()) return false;
            const uint8_t* b = file.data() + at;
            if (h.format == 14) decodeCmpr(b, img, x, y);
            else decodeBlock(h.format, b, blk, palette, img, x, y);
            at += blk.bytes;
        }
    }
    *width = h.width;
    *height = h.height;
    return true;
}

}  // namespace recomp::gallery
