#pragma once
// Textures in the console's BTI file format, decoded on the CPU into plain
// RGBA8 for the gallery's ImGui window, and the header checks the ending
// pictures pass before the game is handed a texture.
//
// The 5-, 6- and 3-bit channels scale by x * 255 / max, rounded down (a 5-bit
// 4 is 32), as the gallery has always shown them; prism's GX decoder
// replicates the high bits (4 is 33) as the console's texture unit does.
// Each is right where it is used: the gallery is a viewer of the files, the
// renderer must match the console's picture.
#include <cstdint>
#include <vector>

namespace recomp::gallery {

// The header fields the decoder and the ending pictures read (big-endian).
struct BtiHeader {
    uint8_t format = 0;
    uint16_t width = 0, height = 0;
    uint8_t wrapS = 0, wrapT = 0;
    uint8_t paletteFormat = 0;
    uint16_t paletteEntries = 0;
    uint32_t paletteOffset = 0;
    uint32_t imageOffset = 0;
};

// The header of a file of at least 32 bytes; false when shorter.
bool readBtiHeader(const std::vector<uint8_t>& file, BtiHeader* header);
// The bytes the image data of a supported format takes (whole blocks), or 0
// for a format the decoder does not know (7, 11, 12, 13, above 14).
uint64_t btiImageBytes(uint8_t format, uint32_t width, uint32_t height);
// Whether the file holds a whole image by the decoder's rules: a header,
// sizes 1 to 2048, a known format and its blocks inside the file.
bool btiImageFits(const std::vector<uint8_t>& file);

// The whole image as rows of R, G, B, A bytes, top to bottom; width and
// height are set only when it decoded. No read goes past the file.
bool decodeBti(const std::vector<uint8_t>& file, uint32_t* width, uint32_t* height, std::vector<uint8_t>* rgba);

// Packed pixels: R in the lowest byte, then G, B, A.
uint32_t rgb565ToRgba(uint16_t v);
uint32_t rgb5a3ToRgba(uint16_t v);

}  // namespace recomp::gallery
