/*
 * Builds game files in memory, so that the viewers can be tested without real ones. Numbers are
 * stored big-endian at fixed offsets in buffers sized beforehand, then variable data is appended
 * and the sizes that depend on it are filled in last. The font writer takes its numbers from a
 * spec whose defaults agree with each other, and a test can change one to get a font that
 * contradicts itself. Textures are a header plus image bytes, and archives go through the port's
 * own builder and packer.
 */
#pragma once
// Small fixture writers for the viewers' tests: a "FONTbfn1" game font with
// a few glyphs, BTI textures, and event archives (RARC in Yay0).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "port/archive/rarc.h"

namespace viewer_fixtures {

using Bytes = std::vector<uint8_t>;

// Overwrites two bytes in place, so b must already reach at + 2. Bits above the low 16 are
// dropped.
inline void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
inline void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}

// The defaults describe one 32 x 32 sheet of four 16 x 16 cells, three of them used. Values go
// into the file as given, without being checked against each other.
struct FontSpec {
    uint32_t defaultWidth = 24, lineHeight = 30;
    uint32_t cell = 16, perRow = 2, rows = 2, sheetWidth = 32;
    uint32_t firstGlyph = 0, lastGlyph = 2;
    uint32_t sheetFormat = 0;
    int64_t sheetSize = -1;  // -1: what the cells need
    // Coverage nibble of each glyph (whole cell).
    std::vector<uint8_t> nibbles = {0xF, 0x8, 0xF};
    uint32_t advance = 20;
};

// INF1; MAP1 kind 0 ('A', 'B' = 0x8260, 0x8261 to glyphs 0, 1); MAP1 kind 3
// (0x8183, the full-width "<", to glyph 2); GLY1; WID1.
inline Bytes font(const FontSpec& s = {}) {
    auto block = [](const char* magic, Bytes body) {
        Bytes b(8, 0);
        for (int i = 0; i < 4; ++i) b[i] = uint8_t(magic[i]);
        b.insert(b.end(), body.begin(), body.end());
        while (b.size() % 4) b.push_back(0);
        // Written after the padding, so the size covers the 8-byte header, the body and the fill:
        // a 10-byte body gives 20.
        put32(b, 4, uint32_t(b.size()));
        return b;
    };
    Bytes inf(12, 0);
    put16(inf, 2, 22), put16(inf, 6, s.defaultWidth), put16(inf, 8, s.lineHeight);
    Bytes map0(10, 0);
    put16(map0, 0, 0), put16(map0, 2, 0x8260), put16(map0, 4, 0x8261), put16(map0, 8, 0);
    Bytes map3(12, 0);
    // Kind 3 lists pairs: one pair here, the code 0x8183 and its glyph 2.
    put16(map3, 0, 3), put16(map3, 2, 0x8183), put16(map3, 4, 0x8183), put16(map3, 6, 1), put16(map3, 8, 0x8183),
        put16(map3, 10, 2);
    // Tiles are 8 x 8 pixels at 4 bits, 32 bytes each. By default 4 x 4 tiles need 512 bytes.
    const uint32_t tilesRow = s.sheetWidth / 8, tileRows = (s.rows * s.cell + 7) / 8;
    const uint32_t need = tilesRow * tileRows * 32;
    const uint32_t sheetSize = s.sheetSize >= 0 ? uint32_t(s.sheetSize) : need;
    Bytes gly(24, 0);
    put16(gly, 0, s.firstGlyph), put16(gly, 2, s.lastGlyph), put16(gly, 4, s.cell), put16(gly, 6, s.cell);
    put32(gly, 8, sheetSize), put16(gly, 12, s.sheetFormat), put16(gly, 14, s.perRow), put16(gly, 16, s.rows);
    put16(gly, 18, s.sheetWidth);
    // A reversed range counts as no glyphs; the plain subtraction would wrap.
    const uint32_t count = s.lastGlyph >= s.firstGlyph ? s.lastGlyph - s.firstGlyph + 1 : 0;
    const uint32_t perSheet = s.perRow * s.rows;
    const uint32_t sheets = perSheet ? (count + perSheet - 1) / perSheet : 0;
    Bytes sheetBytes(size_t(sheetSize) * (sheets ? sheets : 1), 0);
    // Cells are painted only when the sheet can hold them, which keeps the index below inside the
    // buffer. Otherwise the sheets stay zero.
    for (uint32_t j = 0; j < count && perSheet && sheetSize >= need && s.sheetWidth >= s.perRow * s.cell; ++j) {
        const uint32_t sheet = j / perSheet, cellNo = j % perSheet;
        const uint32_t x0 = (cellNo % s.perRow) * s.cell, y0 = (cellNo / s.perRow) * s.cell;
        const uint8_t nib = j < s.nibbles.size() ? s.nibbles[j] : 0;
        for (uint32_t y = 0; y < s.cell; ++y)
            for (uint32_t x = 0; x < s.cell; ++x) {
                const uint32_t px = x0 + x, py = y0 + y;
                const size_t at =
                    size_t(sheet) * sheetSize + ((py / 8) * tilesRow + px / 8) * 32 + (py % 8) * 4 + (px % 8) / 2;
                // Two pixels share a byte, the even one in the high half, hence the OR. Pixel (17,
                // 9) is in tile 6, at byte 6 * 32 + 4 = 196, low half.
                sheetBytes[at] |= uint8_t(px & 1 ? nib : nib << 4);
            }
    }
    gly.insert(gly.end(), sheetBytes.begin(), sheetBytes.end());
    Bytes wid(4, 0);
    put16(wid, 0, 0), put16(wid, 2, 2);
    // Three entries whatever the glyph range, matching the 0 to 2 written above. Only the low 8
    // bits of advance are kept.
    for (int g = 0; g < 3; ++g) wid.push_back(0), wid.push_back(uint8_t(s.advance));
    Bytes out(32, 0);
    const char magic[] = "FONTbfn1";
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(magic[i]);
    const Bytes blocks[] = {block("INF1", inf), block("MAP1", map0), block("MAP1", map3), block("GLY1", gly),
                            block("WID1", wid)};
    for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
    // The total is known only once the blocks are in: 656 bytes with the defaults. The 5 after it
    // must match the number of blocks.
    put32(out, 8, uint32_t(out.size()));
    put32(out, 12, 5);
    return out;
}

// A BTI file: header, image data, then the palette.
inline Bytes bti(uint8_t format, uint32_t w, uint32_t h, const Bytes& image) {
    Bytes b(32 + image.size(), 0);
    for (size_t i = 0; i < image.size(); ++i) b[32 + i] = image[i];
    b[0] = format;
    put16(b, 2, w);
    put16(b, 4, h);
    b[6] = 1, b[7] = 2;  // wrap modes
    // Offset 12 points just past the image, offset 28 at the image right behind the header.
    put32(b, 12, uint32_t(32 + image.size()));
    put32(b, 28, 32);
    return b;
}
// An RGB5A3 texture of one opaque colour (5 bits a channel).
inline Bytes solidBti(uint32_t w, uint32_t h, uint16_t colour) {
    // Sizes round up to whole 4 x 4 blocks of 32 bytes, so 5 x 4 takes two. RGB5A3 is opaque only
    // with the top bit set, so colour must include 0x8000.
    const uint32_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
    Bytes image(size_t(blocks) * 32);
    for (size_t i = 0; i < image.size(); i += 2) put16(image, i, colour);
    return bti(5, w, h, image);
}

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A RARC archive of these files, Yay0-packed.
inline Bytes archive(const std::vector<std::pair<std::string, Bytes>>& files) {
    port::archive::Archive a;
    for (const auto& [path, data] : files) port::archive::replaceFile(a, path, data);
    return port::archive::encodeYay0(port::archive::build(a));
}

}  // namespace viewer_fixtures
