#pragma once
// The game's own text drawn the way the game draws it: its bitmap font read
// straight from guest memory ("FONTbfn1"), Shift-JIS codes, the <COLOR(n)>
// tag. A text becomes one ImGui texture, made once per distinct text and
// kept until exit. Without the font, texts are drawn as plain ImGui text.
// Main thread only.
//
// The reader holds against a damaged font: every field is read inside its
// block and the file, glyph blocks with no cells per row or rows, sheets
// shorter than their glyphs, a last glyph below the first and glyph sets
// past kMaxGlyphBytes are refused, and a text image is cut at the device's
// largest texture side (kMaxTextSide).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace recomp::unused2 {

struct GameFont {
    uint32_t cellWidth = 32, cellHeight = 32;
    uint32_t lineHeight = 34;
    uint32_t ascent = 22;
    uint32_t defaultWidth = 32;
    uint32_t glyphCount = 0;
    std::vector<uint8_t> coverage;  // glyph-major, then row-major, 0 to 255
    std::vector<uint8_t> leftOffsets, advances;
    std::map<uint16_t, uint16_t> codes;
    bool available = false;
};

inline constexpr uint64_t kMaxGlyphBytes = 64u << 20;
inline constexpr uint32_t kMaxTextSide = 8192;

// Reads a font file of `size` readable bytes (the file's own size field
// limits it further). Lines go to the log under "[text]".
GameFont parseGameFont(const uint8_t* file, std::size_t size);

// A text laid out in the font: RGBA8 rows, top to bottom.
struct TextPixels {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
TextPixels layoutGameText(const GameFont& font, std::string_view text);

uint16_t fontCodeOf(uint8_t byte);

// The font in guest memory: the game's resource at its canonical address, or
// the first "FONTbfn1" on a 32-byte step from 0x80200000 to 0x80400000.
uint32_t findGameFont();
// Reads the font from guest memory, once (later calls keep what it found).
const GameFont& loadGameFont();

struct GameTextImage {
    void* texture = nullptr;
    uint32_t width = 0, height = 0;
};
// The cached image of a text (texture null without the font).
GameTextImage renderGameText(const std::string& text);
// Draws the text at the ImGui cursor, scaled.
void drawGameText(const std::string& text, float scale);

// How images become textures (tests; default prism_imgui_add_texture).
using TextureMaker = void* (*)(uint32_t width, uint32_t height, const uint8_t* pixels);
void setTextureMaker(TextureMaker maker);
void resetGameTextForTest();

}  // namespace recomp::unused2
