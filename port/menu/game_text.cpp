/*
 * Turns text into cached ImGui textures drawn with a bitmap font found in guest memory.
 * drawGameText asks renderGameText for an image; on a cache miss that loads the font, lays the
 * text out in a CPU pixel buffer and hands the buffer to a texture maker. The parsed font, the
 * finished images and the maker live in one shared cache with no locking. Parsing walks the font's
 * blocks in file order, and layout then works from the parsed tables alone. If no texture comes
 * out, the text is drawn with ImGui's own font.
 */
#include "port/menu/game_text.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "prism/imgui/integration.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"

namespace recomp::unused2 {
namespace {

constexpr char kMagic[] = "FONTbfn1";
constexpr uint32_t kFontResource = 0x80306560;

// Big-endian reads inside [0, end) of the file; 0 past it.
struct Reader {
    // The checks compare the whole field's end with `end`, so a 16-bit read that starts on the
    // last byte gives 0 and not half a value. `end` is narrowed after construction, first to the
    // file and then to each block.
    const uint8_t* data;
    uint64_t end;
    uint32_t u8(uint64_t at) const { return at < end ? data[at] : 0; }
    uint32_t u16(uint64_t at) const { return at + 2 <= end ? uint32_t(data[at] << 8 | data[at + 1]) : 0; }
    uint32_t u32(uint64_t at) const { return at + 4 <= end ? u16(at) << 16 | u16(at + 2) : 0; }
};

// Indexed by the colour number of a <COLOR> tag, which layoutGameText clamps to 0 to 3. Alpha is
// not here: it comes from the glyph's coverage.
const uint8_t kColours[4][3] = {{255, 255, 255}, {120, 200, 255}, {120, 230, 120}, {255, 170, 60}};

struct Punct {
    uint8_t ascii;
    uint16_t code;
};
// ASCII marks and their double-byte Shift-JIS codes. Backslash (0x5C) has no row, so fontCodeOf
// turns it into the full-width space.
const Punct kPunct[] = {{0x20, 0x8140}, {0x21, 0x8149}, {0x22, 0x8168}, {0x23, 0x8194}, {0x24, 0x8190}, {0x25, 0x8193},
                        {0x26, 0x8195}, {0x27, 0x8166}, {0x28, 0x8169}, {0x29, 0x816A}, {0x2A, 0x8196}, {0x2B, 0x817B},
                        {0x2C, 0x8143}, {0x2D, 0x817C}, {0x2E, 0x8144}, {0x2F, 0x815E}, {0x3A, 0x8146}, {0x3B, 0x8147},
                        {0x3C, 0x8183}, {0x3D, 0x8181}, {0x3E, 0x8184}, {0x3F, 0x8148}, {0x40, 0x8197}, {0x5B, 0x816D},
                        {0x5D, 0x816E}, {0x5E, 0x814F}, {0x5F, 0x8151}, {0x60, 0x814D}, {0x7B, 0x816F}, {0x7C, 0x8162},
                        {0x7D, 0x8170}, {0x7E, 0x8160}};

// Adds one MAP1 block to the code table. Several blocks add up, and a code met twice keeps the
// later glyph. Kind 0 is a run of consecutive glyphs, kind 2 a glyph array indexed by code, kind 3
// a list of code and glyph pairs; a block of another kind adds nothing.
void readMap(const Reader& r, uint64_t b, uint64_t blockEnd, GameFont& f) {
    const uint32_t kind = r.u16(b + 8), first = r.u16(b + 10), last = r.u16(b + 12);
    if (kind == 0) {
        if (last < first) return;
        const uint32_t glyph = r.u16(b + 16);
        // With first 0x824F and glyph 10, code 0x8251 gets glyph 12. The counter is 32 bits wide
        // so that the loop still ends when last is 0xFFFF.
        for (uint32_t code = first; code <= last; ++code) f.codes[uint16_t(code)] = uint16_t(glyph + (code - first));
    } else if (kind == 2) {
        if (last < first) return;
        for (uint32_t code = first; code <= last; ++code) {
            const uint64_t at = b + 16 + 2 * uint64_t(code - first);
            // A table cut short by the block's end keeps the entries read so far.
            if (at + 2 > blockEnd) break;
            f.codes[uint16_t(code)] = uint16_t(r.u16(at));
        }
    } else if (kind == 3) {
        // In this kind the field at +14 counts pairs of four bytes each; first and last are not
        // used.
        const uint32_t pairs = r.u16(b + 14);
        for (uint32_t i = 0; i < pairs; ++i) {
            const uint64_t at = b + 16 + 4 * uint64_t(i);
            if (at + 4 > blockEnd) break;
            f.codes[uint16_t(r.u16(at))] = uint16_t(r.u16(at + 2));
        }
    }
}

// Unpacks the glyph sheets into one byte per pixel, cell after cell. All sizes are checked before
// anything is allocated, and a refused block leaves glyphCount and coverage as they were.
void readGlyphs(const Reader& r, uint64_t b, uint64_t blockEnd, GameFont& f) {
    const uint32_t first = r.u16(b + 8), last = r.u16(b + 10);
    const uint32_t cw = r.u16(b + 12), ch = r.u16(b + 14);
    const uint64_t sheetSize = r.u32(b + 16);
    const uint32_t format = r.u16(b + 20), perRow = r.u16(b + 22), rows = r.u16(b + 24), sheetWidth = r.u16(b + 26);
    f.cellWidth = cw;
    f.cellHeight = ch;
    if (format != 0) {
        logf("[text] font sheet format %u not supported", format);
        return;
    }
    const uint64_t count = last >= first ? uint64_t(last) - first + 1 : 0;
    const uint64_t perSheet = uint64_t(perRow) * rows;
    // Rounds up, so a partly filled last sheet counts whole: 100 glyphs at 40 a sheet need (100 +
    // 39) / 40 = 3 sheets.
    const uint64_t sheets = perSheet ? (count + perSheet - 1) / perSheet : 0;
    // The tile of a sheet's last cell pixel must lie in the sheet, and the
    // sheets in the block.
    const uint64_t lastX = uint64_t(perRow) * cw - 1, lastY = uint64_t(rows) * ch - 1;
    const uint64_t tilesPerRow = sheetWidth / 8;
    // The zero tests must stay first: with no cells, lastX or lastY has wrapped round to a huge
    // number. A tile is 8x8 pixels at 4 bits, 32 bytes. Eight by two cells of 32x32 on a sheet 256
    // wide give lastX 255 and lastY 63, so (7 * 32 + 31 + 1) * 32 = 8192 bytes are needed.
    const bool cellsFit = cw && ch && perSheet && sheetWidth >= uint64_t(perRow) * cw &&
                          ((lastY / 8) * tilesPerRow + lastX / 8 + 1) * 32 <= sheetSize;
    if (count == 0 || !cellsFit || count * cw * ch > kMaxGlyphBytes || b + 32 + sheets * sheetSize > blockEnd) {
        logf("[text] font glyph block refused (glyphs %u to %u, cells %ux%u, %u x %u a sheet, sheet %llu bytes)", first,
             last, cw, ch, perRow, rows, (unsigned long long)sheetSize);
        return;
    }
    f.glyphCount = uint32_t(count);
    f.coverage.assign(count * cw * ch, 0);
    for (uint64_t j = 0; j < count; ++j) {
        const uint64_t sheet = b + 32 + (j / perSheet) * sheetSize;
        const uint64_t cell = j % perSheet;
        const uint64_t x0 = (cell % perRow) * cw, y0 = (cell / perRow) * ch;
        uint8_t* out = f.coverage.data() + j * cw * ch;
        for (uint32_t y = 0; y < ch; ++y) {
            for (uint32_t x = 0; x < cw; ++x) {
                const uint64_t px = x0 + x, py = y0 + y;
                // Tile row, tile column, then the line of 4 bytes and the pixel pair within the
                // tile. With 32 tiles a row, pixel (13, 10) lies at (1 * 32 + 1) * 32 + 2 * 4 + 5
                // / 2 = 1066.
                const uint64_t at = sheet + ((py / 8) * tilesPerRow + px / 8) * 32 + (py % 8) * 4 + (px % 8) / 2;
                const uint32_t byte = r.u8(at);
                // The even pixel is the high half of the byte. Times 17 spreads 0 to 15 over 0 to
                // 255 exactly.
                out[y * cw + x] = uint8_t(((px & 1) ? byte & 0xF : byte >> 4) * 17);
            }
        }
    }
}

void readWidths(const Reader& r, uint64_t b, uint64_t blockEnd, GameFont& f) {
    const uint32_t first = r.u16(b + 8), last = r.u16(b + 10);
    if (last < first) return;
    // Both tables are indexed by glyph number, not by distance from `first`, so the glyphs below
    // `first` hold offset 0 and the default advance. That default is the one known at this point:
    // the INF1 value if that block came earlier, else the 32 of GameFont.
    f.leftOffsets.assign(last + 1, 0);
    f.advances.assign(last + 1, uint8_t(f.defaultWidth & 0xFF));
    for (uint32_t g = first; g <= last; ++g) {
        const uint64_t at = b + 12 + 2 * uint64_t(g - first);
        if (at + 2 > blockEnd) break;
        f.leftOffsets[g] = uint8_t(r.u8(at));
        f.advances[g] = uint8_t(r.u8(at + 1));
    }
}

struct TextCache {
    bool fontRead = false;
    GameFont font;
    // Keyed by the exact text, tags included, so the same words in another colour are another
    // image.
    std::map<std::string, GameTextImage> images;
    TextureMaker maker = nullptr;
};
TextCache& cache() {
    static TextCache c;
    return c;
}

}  // namespace

// Maps a single byte to its full-width Shift-JIS code. '0' (0x30) gives 0x824F and 'A' gives
// 0x8260; lower case needs one more, as 'a' starts at 0x8281.
uint16_t fontCodeOf(uint8_t c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return uint16_t(c + 0x821F);
    if (c >= 'a' && c <= 'z') return uint16_t(c + 0x8220);
    for (const Punct& p : kPunct)
        if (p.ascii == c) return p.code;
    // A byte with no entry becomes the full-width space, so it takes up room instead of vanishing.
    return 0x8140;
}

GameFont parseGameFont(const uint8_t* file, std::size_t size) {
    GameFont f;
    Reader r{file, size};
    if (size < 32 || std::memcmp(file, kMagic, 8) != 0) return f;
    const uint64_t fileSize = r.u32(8);
    const uint32_t blocks = r.u32(12);
    // Neither the caller's size nor the file's own claim is enough alone: the smaller one bounds
    // every later read.
    r.end = std::min<uint64_t>(size, fileSize);
    // 40 bytes are the 32-byte header and one 8-byte block header.
    if (blocks != 0 && fileSize >= 40) {
        uint64_t b = 32;
        for (uint32_t n = 0; n < blocks && b + 8 <= r.end; ++n) {
            const uint64_t blockSize = r.u32(b + 4);
            // A block of size 0 would leave `b` in place and parse the same bytes again for each
            // remaining count.
            if (blockSize == 0) break;
            const uint64_t blockEnd = std::min(b + blockSize, r.end);
            const Reader in{file, blockEnd};
            if (std::memcmp(file + b, "INF1", 4) == 0) {
                f.ascent = in.u16(b + 10);
                f.defaultWidth = in.u16(b + 14);
                f.lineHeight = in.u16(b + 16);
            } else if (std::memcmp(file + b, "MAP1", 4) == 0) {
                readMap(in, b, blockEnd, f);
            } else if (std::memcmp(file + b, "GLY1", 4) == 0) {
                readGlyphs(in, b, blockEnd, f);
            } else if (std::memcmp(file + b, "WID1", 4) == 0) {
                readWidths(in, b, blockEnd, f);
            }
            b += blockSize;
        }
    }
    f.available = f.glyphCount > 0;
    logf("[text] game font: %d glyphs %dx%d, %zu codes", int(f.glyphCount), int(f.cellWidth), int(f.cellHeight),
         f.codes.size());
    return f;
}

// Works in two passes: the first places glyphs and finds the extent, the second paints them into a
// buffer of that size.
TextPixels layoutGameText(const GameFont& f, std::string_view text) {
    struct Placed {
        int64_t x;
        uint32_t line, glyph, colour;
    };
    std::vector<Placed> placed;
    int64_t pen = 0, widest = 0;
    uint32_t line = 0, colour = 0;
    const std::size_t n = text.size();
    const auto byte = [&](std::size_t i) { return uint8_t(text[i]); };
    for (std::size_t i = 0; i < n;) {
        const uint8_t c = byte(i);
        if (c == '\r') {
            ++i;
            continue;
        }
        if (c == '\n') {
            widest = std::max(widest, pen);
            ++line;
            pen = 0;
            ++i;
            continue;
        }
        // The tag form read here is a name in angle brackets with an optional argument after it,
        // as in <COLOR>(2). Tags with other names are swallowed together with their argument, and
        // a '<' with no '>' after it is drawn as a character.
        if (c == '<') {
            const std::size_t close = text.find('>', i + 1);
            if (close != std::string_view::npos) {
                const std::string_view name = text.substr(i + 1, close - i - 1);
                if (close + 1 < n && text[close + 1] == '(') {
                    // The copy gives atoi a terminated string; it stops at the ')' by itself. Text
                    // that is no number gives colour 0.
                    const std::string number(text.substr(close + 2, 16));
                    if (name == "COLOR") colour = uint32_t(std::clamp(std::atoi(number.c_str()), 0, 3));
                    const std::size_t end = text.find(')', close + 2);
                    // With no closing ')' the text goes on right after the '>', so the '(' is
                    // drawn.
                    i = end == std::string_view::npos ? close + 1 : end + 1;
                } else {
                    i = close + 1;
                }
                continue;
            }
        }
        uint16_t code;
        // These ranges are the lead bytes of double-byte Shift-JIS. A lead byte at the very end is
        // paired with 0, and `i` then passes n, which the loop condition allows.
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            code = uint16_t(c << 8 | (i + 1 < n ? byte(i + 1) : 0));
            i += 2;
        } else {
            code = fontCodeOf(c);
            i += 1;
        }
        const auto it = f.codes.find(code);
        // A code without a usable glyph still moves the pen, so the rest of the line keeps its
        // place.
        if (it == f.codes.end() || it->second >= f.glyphCount) {
            pen += f.defaultWidth;
            continue;
        }
        const uint32_t g = it->second;
        const int64_t left = g < f.leftOffsets.size() ? f.leftOffsets[g] : 0;
        // The left offset pulls the cell back, so x can be negative here; the paint loop clips it.
        placed.push_back({pen - left, line, g, colour});
        pen += g < f.advances.size() ? f.advances[g] : f.defaultWidth;
    }
    const int64_t wide = std::max(widest, pen);
    TextPixels out;
    // The 8 is a margin of 4 pixels on each side, matched by the + 4 when painting. An empty text
    // is 8 wide and, at line height 34, 42 high.
    out.width = uint32_t(std::min<int64_t>(wide < 1 ? 8 : wide + 8, kMaxTextSide));
    out.height = uint32_t(std::min<uint64_t>((uint64_t(line) + 1) * f.lineHeight + 8, kMaxTextSide));
    out.rgba.assign(size_t(out.width) * out.height * 4, 0);
    const uint32_t cw = f.cellWidth, ch = f.cellHeight;
    for (const Placed& p : placed) {
        const uint8_t* cell = f.coverage.data() + size_t(p.glyph) * cw * ch;
        const uint8_t* rgb = kColours[p.colour];
        for (uint32_t y = 0; y < ch; ++y) {
            const int64_t iy = int64_t(p.line) * f.lineHeight + 4 + y;
            if (iy < 0 || iy >= out.height) continue;
            for (uint32_t x = 0; x < cw; ++x) {
                const int64_t ix = p.x + 4 + x;
                if (ix < 0 || ix >= out.width) continue;
                const uint8_t a = cell[y * cw + x];
                uint8_t* px = out.rgba.data() + (size_t(iy) * out.width + size_t(ix)) * 4;
                // Where cells overlap, the stronger coverage wins along with its colour, so the
                // empty part of a later cell can't erase its neighbour.
                if (a <= px[3]) continue;
                px[0] = rgb[0], px[1] = rgb[1], px[2] = rgb[2], px[3] = a;
            }
        }
    }
    return out;
}

uint32_t findGameFont() {
    // The start screen draws before the game's memory exists.
    if (!g_mem) return 0;
    static const uint32_t resource = ver::translateUsAddress(kFontResource);
    const auto isFont = [](uint32_t a) {
        // The range tests come before hostp so that the eight bytes compared lie inside main RAM.
        return isMainRam(a) && uint64_t(a) + 8 <= kMainRamEnd && std::memcmp(hostp(a), kMagic, 8) == 0;
    };
    if (isFont(resource)) return resource;
    for (uint32_t a = 0x80200000; a < 0x80400000; a += 32)
        if (isFont(a)) return a;
    return 0;
}

const GameFont& loadGameFont() {
    TextCache& c = cache();
    if (c.fontRead) return c.font;
    c.fontRead = true;
    const uint32_t at = findGameFont();
    if (at == 0) {
        logf("[text] game font not found");
        return c.font;
    }
    // The resource's length is not known here, so everything up to the end of RAM is offered and
    // the parser cuts it down to the size in the file.
    c.font = parseGameFont(hostp(at), kMainRamEnd - at);
    return c.font;
}

GameTextImage renderGameText(const std::string& text) {
    TextCache& c = cache();
    const auto found = c.images.find(text);
    if (found != c.images.end()) return found->second;
    GameTextImage& entry = c.images[text];
    const GameFont& font = loadGameFont();
    if (!font.available) return entry;
    const TextPixels px = layoutGameText(font, text);
    const TextureMaker make = c.maker ? c.maker : prism_imgui_add_texture;
    // The pixels are freed when this function returns, so a maker has to be finished with them by
    // then.
    entry.texture = make(px.width, px.height, px.rgba.data());
    // Without a texture the size stays 0 by 0.
    if (entry.texture) entry.width = px.width, entry.height = px.height;
    return entry;
}

void drawGameText(const std::string& text, float scale) {
    const GameTextImage img = renderGameText(text);
    if (!img.texture) {
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        return;
    }
    // Taken before ImGui::Image moves the cursor. The backing panel is added first so that it lies
    // under the text.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(scale * float(img.width), scale * float(img.height));
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), IM_COL32(16, 20, 40, 230),
                                              4.0f);
    ImGui::Image(ImTextureID(img.texture), size, ImVec2(0, 0), ImVec2(1, 1));
}

// Null brings back the default maker. Images already cached are not made again.
void setTextureMaker(TextureMaker maker) { cache().maker = maker; }
// The maker set for a test stays in place; the font and the images are forgotten.
void resetGameTextForTest() {
    TextCache& c = cache();
    c.fontRead = false;
    c.font = GameFont();
    c.images.clear();
}

}  // namespace recomp::unused2
