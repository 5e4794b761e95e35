// GX texel and palette decoding against the tests' own encoder and against
// hand-worked values: every format, tile edges, mip chains, palettes, the
// custom-mip test and the refusal of data too short for its levels.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>

#include "prism/base/log.h"
#include "prism/texture/gx_decode.h"
#include "tests/prism/gfx/log_capture.h"
#include "tests/prism/texture/gx_encoder.h"

using namespace prism::texture;
namespace wfmt = prism::texture::wgpu_format;

namespace {

// Feeds texture and palette bytes to the decoder and compares its RGBA8 or 16-bit index output
// with pixels worked out apart from it. The format sweep uses an encoder helper that returns both
// the tiled bytes and the pixels they stand for; the value tests use results written out by hand.
// For the custom-mip tests, box_pyramid builds a filtered chain and tile_rgba8 packs it into tiles
// before decoding. The last tests give short, missing or out-of-range input and expect a refused
// result or a fatal message. span_of only borrows its vector, which has to outlive the span.
ByteSpan span_of(const std::vector<uint8_t>& v) { return ByteSpan{v.data(), uint32_t(v.size())}; }

// Size of the base level in texels and the number of levels. Level l measures w >> l by h >> l
// with neither side going below 1, so 32x4 with six levels runs 32x4, 16x2, 8x1, 4x1, 2x1, 1x1.
struct Shape {
    uint32_t w, h, mips;
};

const uint32_t kTiledFormats[] = {GX_TF_I4,    GX_TF_I8, GX_TF_IA4, GX_TF_IA8,   GX_TF_RGB565, GX_TF_RGB5A3,
                                  GX_TF_RGBA8, GX_TF_C4, GX_TF_C8,  GX_TF_C14X2, GX_TF_CMPR};
// Tile edges on both sides (10x6, 13x9), chains down to 1x1, a 1x1 with
// three levels (each its own tile), a wide chain whose heights stop at 1.
const Shape kShapes[] = {{10, 6, 1}, {13, 9, 1}, {8, 8, 1}, {4, 4, 3}, {1, 1, 3}, {32, 4, 6}, {24, 12, 2}};

class GxFormats : public ::testing::TestWithParam<std::tuple<uint32_t, Shape>> {};

}  // namespace

TEST_P(GxFormats, DecodeEqualsTheEncodedPixels) {
    const auto [format, shape] = GetParam();
    // The seed comes from the parameters alone, so a failing case gets the same texels when run by
    // itself or in another order. RGBA8 (6) at 10x6 with one level seeds 6 * 977 + 10 * 31 + 6 * 7
    // + 1 = 6215.
    std::mt19937 rng(format * 977 + shape.w * 31 + shape.h * 7 + shape.mips);
    const tex_test::Encoded e = tex_test::encode_random(format, shape.w, shape.h, shape.mips, rng);
    const ConvertedTexture r = convert_texture(format, shape.w, shape.h, shape.mips, span_of(e.bytes), TextureCaps{});
    ASSERT_FALSE(r.refused);
    // Without a palette the indexed formats cannot become colours, so they come out as 16-bit
    // integers, two bytes a texel instead of four.
    const bool indexed = format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2;
    EXPECT_EQ(r.format, indexed ? wfmt::kR16Sint : wfmt::kRGBA8Unorm);
    EXPECT_EQ(r.width, shape.w);
    EXPECT_EQ(r.height, shape.h);
    EXPECT_EQ(r.mip_count, shape.mips);
    ASSERT_EQ(r.data.size(), e.expected.size());
    for (size_t i = 0; i < r.data.size(); ++i)
        ASSERT_EQ(int(r.data[i]), int(e.expected[i])) << "byte " << i << " of " << r.data.size();
    // Exactly the padded levels were needed: one byte less is refused.
    EXPECT_EQ(prism::gx::tex_buffer_size(format, shape.w, shape.h, shape.mips), e.bytes.size());
    // The exact length passed above, so this pins the limit from the other side. A 1x1 I8 texture
    // with three levels takes three 32-byte tiles: 96 bytes decode and 95 are refused.
    const ByteSpan short_span{e.bytes.data(), uint32_t(e.bytes.size() - 1)};
    EXPECT_TRUE(convert_texture(format, shape.w, shape.h, shape.mips, short_span, TextureCaps{}).refused);
}

INSTANTIATE_TEST_SUITE_P(AllTiled, GxFormats,
                         ::testing::Combine(::testing::ValuesIn(kTiledFormats), ::testing::ValuesIn(kShapes)),
                         [](const auto& info) {
                             const Shape s = std::get<1>(info.param);
                             return "f" + std::to_string(std::get<0>(info.param)) + "_" + std::to_string(s.w) + "x" +
                                    std::to_string(s.h) + "_m" + std::to_string(s.mips);
                         });

// Hand-worked texels: the first tile's leading bytes and the first texel(s)
// they give.
TEST(GxDecodeValues, HandWorkedTexels) {
    // Only the leading bytes are given; the rest of the texture is zero. I4 takes the high nibble
    // first and repeats it: 0x1F gives 0x11, then 0xFF, alpha included. IA4 0x3C holds alpha 3 and
    // intensity C. RGB565 0x0821 has 1 in each field, widened to 8, 4, 8. RGB5A3 reads 0x8000 as
    // opaque black, but 0x3A5F, with its top bit clear, as alpha 3 (0x6D) and 4-bit A, 5, F. C14X2
    // drops the top two bits: 0xFFFF becomes 0x3FFF, low byte first.
    struct Case {
        uint32_t format;
        std::vector<uint8_t> head;
        std::vector<uint8_t> texels;  // leading output bytes
    } cases[] = {
        {GX_TF_I4, {0x1F}, {0x11, 0x11, 0x11, 0x11, 0xFF, 0xFF, 0xFF, 0xFF}},
        {GX_TF_I8, {0x80}, {0x80, 0x80, 0x80, 0x80}},
        {GX_TF_IA4, {0x3C}, {0xCC, 0xCC, 0xCC, 0x33}},
        {GX_TF_IA8, {0x80, 0x40}, {0x40, 0x40, 0x40, 0x80}},
        {GX_TF_RGB565,
         {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F, 0x08, 0x21},
         {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 8, 4, 8, 255}},
        {GX_TF_RGB5A3,
         {0x7F, 0xFF, 0x00, 0x00, 0x80, 0x00, 0x3A, 0x5F},
         {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 255, 0xAA, 0x55, 0xFF, 0x6D}},
        {GX_TF_C4, {0xA5}, {0x0A, 0, 0x05, 0}},
        {GX_TF_C14X2, {0xFF, 0xFF, 0x40, 0x01}, {0xFF, 0x3F, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        // An 8x8 texture: one to four tiles, the head in the first.
        std::vector<uint8_t> tiles(128, 0);
        std::copy(c.head.begin(), c.head.end(), tiles.begin());
        // 128 bytes are exactly the four 32-byte tiles that an 8x8 texture of a 16-bit format
        // needs. I4 and C4 use only the first 32, and the surplus does not make the call refuse.
        const ConvertedTexture r = convert_texture(c.format, 8, 8, 1, ByteSpan{tiles.data(), 128}, TextureCaps{});
        ASSERT_FALSE(r.refused);
        for (size_t i = 0; i < c.texels.size(); ++i)
            EXPECT_EQ(int(r.data[i]), int(c.texels[i])) << "format " << c.format << " byte " << i;
    }
}

TEST(GxDecodeValues, Rgba8TileSplitsAlphaRedFromGreenBlue) {
    std::vector<uint8_t> tile(64, 0);
    // A 64-byte tile holds sixteen alpha-red pairs, then sixteen green-blue pairs, so texel i has
    // its parts at 2i, 2i + 1, 32 + 2i and 33 + 2i. The first and the last texel pin both ends of
    // each half; texel 15 lands on 30, 31, 62 and 63.
    tile[0] = 0x11, tile[1] = 0x22, tile[32] = 0x33, tile[33] = 0x44;    // texel 0: A R | G B
    tile[30] = 0x55, tile[31] = 0x66, tile[62] = 0x77, tile[63] = 0x88;  // texel 15 (3, 3)
    const ConvertedTexture r = convert_texture(GX_TF_RGBA8, 4, 4, 1, ByteSpan{tile.data(), 64}, TextureCaps{});
    EXPECT_EQ(std::vector<uint8_t>(r.data.begin(), r.data.begin() + 4), (std::vector<uint8_t>{0x22, 0x33, 0x44, 0x11}));
    EXPECT_EQ(std::vector<uint8_t>(r.data.end() - 4, r.data.end()), (std::vector<uint8_t>{0x66, 0x77, 0x88, 0x55}));
}

// CMPR and the BC1 fallback: same expansion of the end colours, different
// in-between weights and transparent entry.
TEST(GxDecodeValues, CmprAndBc1Palettes) {
    // Red 0xF800 and blue 0x001F; indices 0,1,2,3 across each row.
    const uint8_t four_be[8] = {0xF8, 0x00, 0x00, 0x1F, 0x1B, 0x1B, 0x1B, 0x1B};
    // The end colours compared as 16-bit numbers choose the palette: 0x001F is below 0xF800, so
    // swapping them turns the four-colour block into a three-colour one with a transparent entry.
    // The index byte 0x1B is 00 01 10 11, read from the high bits.
    const uint8_t three_be[8] = {0x00, 0x1F, 0xF8, 0x00, 0x1B, 0x1B, 0x1B, 0x1B};  // c0 < c1
    // Equal end colours must fall on the three-colour side. Index 3 is used throughout because it
    // would be opaque in the four-colour mode, so alpha shows which mode was taken.
    const uint8_t equal_be[8] = {0x84, 0x10, 0x84, 0x10, 0xFF, 0xFF, 0xFF, 0xFF};  // c0 == c1, all index 3
    auto cmpr = [](const uint8_t* blk) {
        // A CMPR tile covers 8x8 texels with four 8-byte blocks, so even a 4x4 texture has to
        // bring all 32 bytes. Just the first block is visible; the other three stay zero.
        std::vector<uint8_t> tile(32, 0);
        std::memcpy(tile.data(), blk, 8);
        return tex_test::bytes_of(convert_texture(GX_TF_CMPR, 4, 4, 1, ByteSpan{tile.data(), 32}, TextureCaps{}).data);
    };
    auto px = [](const std::vector<uint8_t>& d, int i) {
        return std::vector<uint8_t>(d.begin() + 4 * i, d.begin() + 4 * i + 4);
    };
    using V = std::vector<uint8_t>;
    const V c4 = cmpr(four_be);
    EXPECT_EQ(px(c4, 0), (V{255, 0, 0, 255}));
    EXPECT_EQ(px(c4, 1), (V{0, 0, 255, 255}));
    EXPECT_EQ(px(c4, 2), (V{159, 0, 95, 255}));  // (5 * 255 + 3 * 0) / 8
    EXPECT_EQ(px(c4, 3), (V{95, 0, 159, 255}));
    const V c3 = cmpr(three_be);
    EXPECT_EQ(px(c3, 2), (V{127, 0, 127, 255}));
    EXPECT_EQ(px(c3, 3), (V{127, 0, 127, 0}));  // the average colour, transparent
    const V ce = cmpr(equal_be);
    // 0x8410 is (16, 32, 16): widened to (132, 130, 132).
    EXPECT_EQ(px(ce, 5), (V{132, 130, 132, 0}));

    // The same blocks as BC1 (little-endian colours, low bits first).
    auto bc1 = [](uint16_t c0, uint16_t c1, uint32_t bits) {
        uint8_t blk[8] = {uint8_t(c0),   uint8_t(c0 >> 8),   uint8_t(c1),         uint8_t(c1 >> 8),
                          uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
        return tex_test::bytes_of(convert_texture(GX_TF_BC1_PC, 4, 4, 1, ByteSpan{blk, 8}, TextureCaps{}).data);
    };
    // The index word holds one byte per row, row 0 in the lowest. 0xE4 is 11 10 01 00, which from
    // the low bits up reads as indices 0, 1, 2, 3.
    const V b4 = bc1(0xF800, 0x001F, 0xE4E4E4E4);
    EXPECT_EQ(px(b4, 2), (V{170, 0, 85, 255}));  // 2/3 and 1/3
    EXPECT_EQ(px(b4, 3), (V{85, 0, 170, 255}));
    // The colour order picks the mode as in CMPR, but entry 3 loses its colour too: CMPR's palette
    // would give 127, 0, 127, 0 here.
    const V b3 = bc1(0x001F, 0xF800, 0xE4E4E4E4);
    EXPECT_EQ(px(b3, 2), (V{127, 0, 127, 255}));
    EXPECT_EQ(px(b3, 3), (V{0, 0, 0, 0}));  // transparent black
}

TEST(GxDecodeExtended, HostLayoutsFollowTheDeviceCaps) {
    const uint8_t r8[4] = {1, 2, 3, 4};
    // The first cap stands for BC1 and the second for R8 and RG8, as the results below show. When
    // the device can take the layout, data stays empty and the caller uploads its own bytes; with
    // both caps off the texels are widened to RGBA8.
    ConvertedTexture r = convert_texture(GX_TF_R8_PC, 2, 2, 1, ByteSpan{r8, 4}, TextureCaps{false, true});
    EXPECT_EQ(r.format, wfmt::kR8Unorm);
    EXPECT_TRUE(r.data.empty());  // uploaded as it is
    r = convert_texture(GX_TF_R8_PC, 2, 2, 1, ByteSpan{r8, 4}, TextureCaps{});
    EXPECT_EQ(r.format, wfmt::kRGBA8Unorm);
    EXPECT_EQ(tex_test::bytes_of(r.data), (std::vector<uint8_t>{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}));
    const uint8_t rg8[4] = {10, 20, 30, 40};
    r = convert_texture(GX_TF_RG8_PC, 2, 1, 1, ByteSpan{rg8, 4}, TextureCaps{});
    EXPECT_EQ(tex_test::bytes_of(r.data), (std::vector<uint8_t>{10, 10, 10, 20, 30, 30, 30, 40}));
    EXPECT_EQ(convert_texture(GX_TF_RG8_PC, 2, 1, 1, ByteSpan{rg8, 4}, TextureCaps{false, true}).format,
              wfmt::kRG8Unorm);
    r = convert_texture(GX_TF_RGBA8_PC, 1, 1, 1, ByteSpan{r8, 4}, TextureCaps{});
    EXPECT_EQ(r.format, wfmt::kRGBA8Unorm);
    EXPECT_TRUE(r.data.empty());
    const uint8_t blk[8] = {0, 0xF8, 0x1F, 0, 0, 0, 0, 0};
    r = convert_texture(GX_TF_BC1_PC, 4, 4, 1, ByteSpan{blk, 8}, TextureCaps{true, false});
    EXPECT_EQ(r.format, wfmt::kBC1RGBAUnorm);
    EXPECT_TRUE(r.data.empty());
    // Short host data is refused as well, before the upload reads it.
    EXPECT_TRUE(convert_texture(GX_TF_RGBA8_PC, 2, 1, 1, ByteSpan{r8, 4}, TextureCaps{}).refused);
}

TEST(GxPalettes, EveryPaletteFormat) {
    EXPECT_EQ(tlut_texture_format(GX_TL_IA8), uint32_t(GX_TF_IA8));
    EXPECT_EQ(tlut_texture_format(GX_TL_RGB565), uint32_t(GX_TF_RGB565));
    EXPECT_EQ(tlut_texture_format(GX_TL_RGB5A3), uint32_t(GX_TF_RGB5A3));
    std::mt19937 rng(5);
    for (uint32_t tlut : {GX_TL_IA8, GX_TL_RGB565, GX_TL_RGB5A3}) {
        // 19 entries: two runs of eight and a tail, for the eight-wide path.
        std::vector<uint8_t> pal(19 * 2);
        for (auto& b : pal) b = uint8_t(rng());
        const ConvertedTexture r = convert_tlut(tlut_texture_format(tlut), 19, span_of(pal));
        EXPECT_EQ(r.format, wfmt::kRGBA8Unorm);
        EXPECT_EQ(r.width, 19u);
        EXPECT_EQ(r.height, 1u);
        ASSERT_EQ(r.data.size(), 19u * 4);
        for (uint32_t i = 0; i < 19; ++i) {
            const uint16_t v = uint16_t(pal[2 * i] << 8 | pal[2 * i + 1]);
            uint8_t p[4];
            if (tlut == GX_TL_IA8) tex_test::ia8_pixel(v, p);
            if (tlut == GX_TL_RGB565) tex_test::rgb565_pixel(v, p);
            if (tlut == GX_TL_RGB5A3) tex_test::rgb5a3_pixel(v, p);
            EXPECT_EQ(0, std::memcmp(&r.data[i * 4], p, 4)) << "palette " << tlut << " entry " << i;
        }
        EXPECT_TRUE(convert_tlut(tlut_texture_format(tlut), 20, span_of(pal)).refused);
    }
}

TEST(GxPalettes, IndexedTexturesResolveThroughTheirPalette) {
    std::mt19937 rng(11);
    for (uint32_t format : {GX_TF_C4, GX_TF_C8, GX_TF_C14X2}) {
        const tex_test::Encoded e = tex_test::encode_random(format, 12, 10, 2, rng);
        // Fewer entries than the indices reach: the rest resolve to transparent black.
        const uint32_t entries = format == GX_TF_C4 ? 9 : 100;
        std::vector<uint8_t> pal(entries * 2);
        for (auto& b : pal) b = uint8_t(rng());
        const ConvertedTexture r =
            convert_texture_with_tlut(format, 12, 10, 2, span_of(e.bytes), GX_TL_RGB5A3, entries, span_of(pal));
        ASSERT_FALSE(r.refused);
        EXPECT_EQ(r.format, wfmt::kRGBA8Unorm);
        ASSERT_EQ(r.data.size(), e.expected.size() * 2);
        size_t beyond = 0;
        for (size_t i = 0; i < e.expected.size() / 2; ++i) {
            // The expected indices are stored low byte first, as the R16Sint output is, whereas
            // the palette entries below are read high byte first.
            const uint16_t index = uint16_t(e.expected[2 * i] | e.expected[2 * i + 1] << 8);
            uint8_t p[4] = {0, 0, 0, 0};
            if (index < entries) tex_test::rgb5a3_pixel(uint16_t(pal[2 * index] << 8 | pal[2 * index + 1]), p);
            else ++beyond;
            ASSERT_EQ(0, std::memcmp(&r.data[i * 4], p, 4))
                << "format " << format << " texel " << i << " index " << index;
        }
        // Makes sure the random indices did reach past the palette; without it the transparent
        // branch could go untested unnoticed.
        EXPECT_GT(beyond, 0u);
    }
    // The index equal to the entry count is already past the palette.
    const uint8_t tile[32] = {0x20};  // C4: indices 2 and 0
    // Entry 0 is opaque black and entry 1 opaque white. Index 0 therefore gives 0, 0, 0, 255, and
    // only alpha separates it from the transparent black of index 2, which equals the entry count.
    const uint8_t pal[4] = {0x80, 0x00, 0xFF, 0xFF};
    const ConvertedTexture r =
        convert_texture_with_tlut(GX_TF_C4, 2, 1, 1, ByteSpan{tile, 32}, GX_TL_RGB5A3, 2, ByteSpan{pal, 4});
    EXPECT_EQ(tex_test::bytes_of(r.data), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 255}));
    // Not an indexed format, or a palette too short: refused, not read.
    EXPECT_TRUE(
        convert_texture_with_tlut(GX_TF_I8, 8, 4, 1, ByteSpan{tile, 32}, GX_TL_IA8, 2, ByteSpan{pal, 4}).refused);
    EXPECT_TRUE(
        convert_texture_with_tlut(GX_TF_C4, 8, 8, 1, ByteSpan{tile, 32}, GX_TL_IA8, 3, ByteSpan{pal, 4}).refused);
    EXPECT_TRUE(
        convert_texture_with_tlut(GX_TF_C4, 8, 8, 1, ByteSpan{tile, 32}, GX_TL_IA8, 0, ByteSpan{pal, 0}).data.empty());
}

namespace {

// GX RGBA8 bytes of linear RGBA levels (the tests' own tiling).
std::vector<uint8_t> tile_rgba8(const std::vector<std::vector<uint8_t>>& levels, uint32_t width, uint32_t height) {
    std::vector<uint8_t> out;
    for (size_t l = 0; l < levels.size(); ++l) {
        const uint32_t w = std::max<uint32_t>(width >> l, 1), h = std::max<uint32_t>(height >> l, 1);
        const uint32_t tx = (w + 3) / 4, ty = (h + 3) / 4;
        const size_t base = out.size();
        out.resize(base + size_t(tx) * ty * 64);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // Taken after the resize, which may move the buffer. In a 12-wide level texel (5,
                // 4) is in tile 1 * 3 + 1 = 4, so t starts 256 bytes in; i is 1, which puts alpha
                // at 2, red at 3, green at 34 and blue at 35.
                uint8_t* t = &out[base + (size_t(y / 4) * tx + x / 4) * 64];
                const uint32_t i = (y % 4) * 4 + x % 4;
                const uint8_t* p = &levels[l][(size_t(y) * w + x) * 4];
                t[2 * i] = p[3], t[2 * i + 1] = p[0], t[32 + 2 * i] = p[1], t[33 + 2 * i] = p[2];
            }
    }
    return out;
}

// Each level the rounded mean of 2x2 texels of the one above (edges repeated).
std::vector<std::vector<uint8_t>> box_pyramid(std::vector<uint8_t> base, uint32_t width, uint32_t height,
                                              uint32_t mips) {
    std::vector<std::vector<uint8_t>> levels{base};
    for (uint32_t l = 1; l < mips; ++l) {
        const uint32_t pw = std::max<uint32_t>(width >> (l - 1), 1), ph = std::max<uint32_t>(height >> (l - 1), 1);
        const uint32_t w = std::max<uint32_t>(width >> l, 1), h = std::max<uint32_t>(height >> l, 1);
        std::vector<uint8_t> next(size_t(w) * h * 4);
        const std::vector<uint8_t>& prev = levels.back();
        // Clamping repeats the last row or column once a side has shrunk to 1. From 4x1 down to
        // 2x1, row 1 does not exist and row 0 is read twice.
        auto at = [&](uint32_t x, uint32_t y, int c) {
            return int(prev[(size_t(std::min(y, ph - 1)) * pw + std::min(x, pw - 1)) * 4 + c]);
        };
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    next[(size_t(y) * w + x) * 4 + c] =
                        uint8_t((at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
                                 at(2 * x + 1, 2 * y + 1, c) + 2) /
                                4);
        levels.push_back(next);
    }
    return levels;
}

}  // namespace

TEST(GxCustomMips, FilteredChainsAreNotCustomOthersAre) {
    std::mt19937 rng(3);
    for (const Shape s : {Shape{16, 16, 5}, Shape{12, 6, 3}, Shape{8, 2, 4}}) {
        std::vector<uint8_t> base(size_t(s.w) * s.h * 4);
        for (auto& b : base) b = uint8_t(rng());
        auto levels = box_pyramid(base, s.w, s.h, s.mips);
        std::vector<uint8_t> bytes = tile_rgba8(levels, s.w, s.h);
        ConvertedTexture r = convert_texture(GX_TF_RGBA8, s.w, s.h, s.mips, span_of(bytes), TextureCaps{});
        EXPECT_FALSE(r.custom_mips) << s.w << "x" << s.h;
        EXPECT_FALSE(custom_mips(s.w, s.h, s.mips, r.data));
        // Levels of another colour, as games use to show distance.
        for (size_t l = 1; l < levels.size(); ++l)
            for (size_t i = 0; i < levels[l].size(); i += 4)
                levels[l][i] = 255, levels[l][i + 1] = levels[l][i + 2] = 0;
        bytes = tile_rgba8(levels, s.w, s.h);
        r = convert_texture(GX_TF_RGBA8, s.w, s.h, s.mips, span_of(bytes), TextureCaps{});
        EXPECT_TRUE(r.custom_mips) << s.w << "x" << s.h;
    }
    // One level, or index formats, never count.
    std::vector<uint8_t> one(64, 7);
    EXPECT_FALSE(convert_texture(GX_TF_RGBA8, 4, 4, 1, span_of(one), TextureCaps{}).custom_mips);
    // A small difference (a slightly sharpened chain) stays under the bar.
    std::vector<uint8_t> flat(16 * 16 * 4, 100);
    // Filtering a flat 100 gives (400 + 2) / 4 = 100 at each level, so adding 20 makes the
    // difference exactly 20 for each byte, alpha included.
    auto near_levels = box_pyramid(flat, 16, 16, 5);
    for (size_t l = 1; l < near_levels.size(); ++l)
        for (auto& b : near_levels[l]) b = uint8_t(b + 20);
    const std::vector<uint8_t> near_bytes = tile_rgba8(near_levels, 16, 16);
    EXPECT_FALSE(
        convert_texture(GX_TF_RGBA8, 16, 16, 5, span_of(near_bytes), TextureCaps{}).custom_mips);  // 20/2.56 < 15
}

TEST(GxCustomMips, FullChainOfElevenLevelsStaysInBounds) {
    std::vector<uint8_t> bytes(prism::gx::tex_buffer_size(GX_TF_I8, 1024, 1024, 11), 0x40);
    const ConvertedTexture r = convert_texture(GX_TF_I8, 1024, 1024, 11, span_of(bytes), TextureCaps{});
    ASSERT_FALSE(r.refused);
    // 1024x1024 halves down to 1x1 in eleven levels: 4^10 + 4^9 and so on to 1 is (4^11 - 1) / 3 =
    // 1398101 texels, four bytes each.
    EXPECT_EQ(r.data.size(), 4u * 1398101u);  // texels of all 11 levels
    EXPECT_FALSE(r.custom_mips);
}

TEST(GxDecodeBounds, ShortDataAndSizesOutOfRangeAreRefused) {
    prism::test::clear_log();
    std::vector<uint8_t> bytes(31, 0);
    ConvertedTexture r = convert_texture(GX_TF_I8, 8, 4, 1, span_of(bytes), TextureCaps{});
    EXPECT_TRUE(r.refused);
    EXPECT_TRUE(r.data.empty());
    EXPECT_TRUE(
        prism::test::log_contains("convert_texture: data holds 31 bytes, its levels need 32", prism::kLogWarning));
    // The second level's tile is missing.
    bytes.resize(32);
    // The 4x2 second level still takes a whole 32-byte tile, so two levels need 64.
    EXPECT_TRUE(convert_texture(GX_TF_I8, 8, 4, 2, span_of(bytes), TextureCaps{}).refused);
    EXPECT_FALSE(convert_texture(GX_TF_I8, 8, 4, 1, span_of(bytes), TextureCaps{}).refused);
    // An unknown length is the caller's word for it.
    EXPECT_FALSE(convert_texture(GX_TF_I8, 8, 4, 1, ByteSpan{bytes.data(), kUnknownLength}, TextureCaps{}).refused);
    EXPECT_TRUE(convert_texture(GX_TF_I8, 8, 4, 1, ByteSpan{nullptr, kUnknownLength}, TextureCaps{}).refused);
    // The length is unknown here, so it cannot be what refuses these: a zero side, a side of
    // 16385, no levels or 17 of them.
    for (const Shape s : {Shape{0, 4, 1}, Shape{4, 0, 1}, Shape{16385, 1, 1}, Shape{4, 4, 0}, Shape{4, 4, 17}})
        EXPECT_TRUE(
            convert_texture(GX_TF_I8, s.w, s.h, s.mips, ByteSpan{bytes.data(), kUnknownLength}, TextureCaps{}).refused)
            << s.w << "x" << s.h << " m" << s.mips;
    // A large host image with a short span is refused before anything is allocated.
    EXPECT_TRUE(convert_texture(GX_TF_RGBA8_PC, 16384, 16384, 1, span_of(bytes), TextureCaps{}).refused);
}

TEST(GxDecodeDeath, FormatsNoCallerMayPassAreFatal) {
    const uint8_t tile[32] = {};
    // EXPECT_DEATH runs the call in a child process, so the abort does not end the test run, and
    // matches its error output against a regular expression; that is why the parentheses in the
    // next pattern are escaped.
    EXPECT_DEATH(convert_texture(7, 8, 8, 1, ByteSpan{tile, 32}, TextureCaps{}),
                 "convert_texture: unknown texture format 7");
    EXPECT_DEATH(tlut_texture_format(3), "tlut_texture_format: unsupported tlut format GXTlutFmt\\(3\\)");
    EXPECT_DEATH(convert_tlut(GX_TF_RGBA8, 2, ByteSpan{tile, 32}), "convert_tlut: unsupported tlut format 6");
}
