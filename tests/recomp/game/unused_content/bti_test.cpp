// The gallery's BTI decoder: the block walk and its bounds, the colour
// scaling, palettes and CMPR's three-colour branch, every format's pixels
// against an independent decoder (bti_reference.py), and damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "src/recomp/game/unused_content/bti.h"
#include "tests/support/temp_dir.h"

namespace g = recomp::gallery;
using Bytes = std::vector<uint8_t>;

namespace {

void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}

// A file: the header, then the image data, then the palette.
Bytes bti(uint8_t format, uint32_t w, uint32_t h, const Bytes& image, const Bytes& palette = {},
          uint8_t paletteFormat = 0, uint32_t paletteEntries = 0) {
    Bytes b(32, 0);
    b[0] = format;
    put16(b, 2, w);
    put16(b, 4, h);
    b[9] = paletteFormat;
    put16(b, 10, paletteEntries ? paletteEntries : uint32_t(palette.size() / 2));
    put32(b, 12, uint32_t(32 + image.size()));
    put32(b, 28, 32);
    b.insert(b.end(), image.begin(), image.end());
    b.insert(b.end(), palette.begin(), palette.end());
    return b;
}

uint32_t pixel(const Bytes& rgba, uint32_t w, uint32_t x, uint32_t y) {
    const uint8_t* p = rgba.data() + (size_t(y) * w + x) * 4;
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

TEST(Bti, ColourScalingRoundsDown) {
    struct Case {
        uint32_t got, want;
    } cases[] = {
        {g::rgb565ToRgba(4 << 11), 0xFF000020},  // 5-bit 4 is 32, not 33
        {g::rgb565ToRgba(0xFFFF), 0xFFFFFFFF},
        {g::rgb565ToRgba(1 << 5), 0xFF000400},                 // 6-bit 1 is 4
        {g::rgb5a3ToRgba(0x8000 | 4 << 10 | 31), 0xFFFF0020},  // opaque: 5 bits each
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    // Translucent: 4 bits x 17 and a 3-bit 2 alpha of 72, not 73.
    const uint32_t t = g::rgb5a3ToRgba(2 << 12 | 0xF << 8 | 0x8 << 4 | 0x1);
    EXPECT_EQ(t, uint32_t(72) << 24 | 17 << 16 | 136 << 8 | 255);
}

// Files that decode or are refused by their size, format and data.
TEST(Bti, BlocksAndBounds) {
    struct Case {
        const char* name;
        Bytes file;
        bool ok;
    };
    const Bytes i4Block(32, 0xF0);
    Bytes shortI4 = bti(0, 1, 1, i4Block);
    shortI4.pop_back();
    Bytes rgb(192, 0xFF);
    Bytes shortRgb = bti(4, 10, 6, Bytes(191, 0xFF));
    Bytes offsetPast = bti(0, 1, 1, i4Block);
    put32(offsetPast, 28, uint32_t(offsetPast.size()));
    Bytes hugeOffset = bti(0, 1, 1, i4Block);
    put32(hugeOffset, 28, 0xFFFFFFF0);
    const Case cases[] = {
        {"1x1 I4 takes one 32-byte block", bti(0, 1, 1, i4Block), true},
        {"1x1 I4 one byte short", shortI4, false},
        {"10x6 RGB565 reads 3x2 blocks", bti(4, 10, 6, rgb), true},
        {"10x6 RGB565 one byte short", shortRgb, false},
        {"format 7", bti(7, 4, 4, Bytes(64)), false},
        {"format 11", bti(11, 4, 4, Bytes(64)), false},
        {"format 13", bti(13, 4, 4, Bytes(64)), false},
        {"format 15", bti(15, 4, 4, Bytes(64)), false},
        {"width 0", bti(1, 0, 4, Bytes(64)), false},
        {"height 0", bti(1, 8, 0, Bytes(64)), false},
        {"width 4096", bti(1, 4096, 4, Bytes(4096 * 4)), false},
        {"width 2048", bti(1, 2048, 4, Bytes(2048 * 4)), true},
        {"header only", Bytes(31), false},
        {"image offset at the end", offsetPast, false},
        {"image offset past 4 GiB arithmetic", hugeOffset, false},
    };
    for (const Case& c : cases) {
        uint32_t w = 77, h = 77;
        Bytes rgba;
        EXPECT_EQ(g::decodeBti(c.file, &w, &h, &rgba), c.ok) << c.name;
        EXPECT_EQ(g::btiImageFits(c.file), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(w, 77u) << c.name << ": sizes set only on success";
        }
    }
    uint32_t w = 0, h = 0;
    Bytes rgba;
    ASSERT_TRUE(g::decodeBti(bti(0, 1, 1, i4Block), &w, &h, &rgba));
    EXPECT_EQ(rgba, (Bytes{255, 255, 255, 255}));
    ASSERT_TRUE(g::decodeBti(bti(4, 10, 6, rgb), &w, &h, &rgba));
    EXPECT_EQ(rgba.size(), 10u * 6 * 4);
    EXPECT_EQ(g::btiImageBytes(4, 10, 6), 192u);
    EXPECT_EQ(g::btiImageBytes(0, 1, 1), 32u);
}

TEST(Bti, PalettesAndCmpr) {
    // C8 with a palette that claims 256 entries and holds 2: indices past
    // them are transparent black.
    Bytes idx(32, 0);
    idx[0] = 0, idx[1] = 1, idx[2] = 5;
    const Bytes pal = {0xFF, 0xFF, 0x00, 0x1F};  // RGB565 white, then blue
    uint32_t w, h;
    Bytes rgba;
    ASSERT_TRUE(g::decodeBti(bti(9, 8, 4, idx, pal, 1, 256), &w, &h, &rgba));
    EXPECT_EQ(pixel(rgba, 8, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(rgba, 8, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(pixel(rgba, 8, 2, 0), 0u);
    // IA8 palette (format 0): the low byte intensity, the high alpha.
    ASSERT_TRUE(g::decodeBti(bti(9, 8, 4, Bytes(32, 0), {0x80, 0x40}, 0), &w, &h, &rgba));
    EXPECT_EQ(pixel(rgba, 8, 3, 3), 0x80404040u);

    // CMPR: c0 == c1 takes the three-colour branch, index 3 transparent;
    // c0 > c1 the four-colour one.
    Bytes cm(32, 0);
    put16(cm, 0, 0xF800), put16(cm, 2, 0xF800), put32(cm, 4, 0xFFFFFFFF);    // top-left: all index 3
    put16(cm, 8, 0xF800), put16(cm, 10, 0x001F), put32(cm, 12, 0xAAAAAAAA);  // top-right: all index 2
    ASSERT_TRUE(g::decodeBti(bti(14, 8, 8, cm), &w, &h, &rgba));
    EXPECT_EQ(pixel(rgba, 8, 0, 0), 0u);
    EXPECT_EQ(pixel(rgba, 8, 4, 0), 0xFF5500AAu);  // (2 red + blue) / 3
    EXPECT_EQ(pixel(rgba, 8, 0, 4), 0xFF000000u);  // bottom-left zeros: colour 0 of 0
}

// A random image of each format against the reference decoder, at sizes
// that leave partial blocks at the right and bottom.
TEST(Bti, EveryFormatMatchesTheReferenceDecoder) {
    test_support::TempDir dir("bti");
    std::mt19937 rng(75);
    const struct {
        uint8_t format, paletteFormat;
    } formats[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0},  {5, 0}, {6, 0},
                   {8, 0}, {8, 1}, {9, 2}, {9, 0}, {10, 1}, {14, 0}};
    for (const auto& f : formats) {
        const uint32_t w = 13, h = 11;
        Bytes image(g::btiImageBytes(f.format, w, h));
        for (uint8_t& b : image) b = uint8_t(rng());
        Bytes pal(2 * 200);
        for (uint8_t& b : pal) b = uint8_t(rng());
        const Bytes file = bti(f.format, w, h, image, pal, f.paletteFormat);
        const std::string path = (dir / ("f" + std::to_string(f.format) + ".bti")).string();
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(out);
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
        const std::string cmd = "python3 " BTI_REFERENCE " " + path;
        FILE* in = popen(cmd.c_str(), "r");
        ASSERT_TRUE(in);
        Bytes ref;
        for (int c; (c = std::fgetc(in)) != EOF;) ref.push_back(uint8_t(c));
        ASSERT_EQ(pclose(in), 0);
        uint32_t gw, gh;
        Bytes rgba;
        ASSERT_TRUE(g::decodeBti(file, &gw, &gh, &rgba)) << int(f.format);
        ASSERT_EQ(ref.size(), 8 + rgba.size()) << int(f.format);
        EXPECT_EQ(Bytes(ref.begin() + 8, ref.end()), rgba) << "format " << int(f.format);
    }
}

// Damaged files: every truncation and random bytes over the header of a
// valid file of each format decode or fail, never read past the data (the
// ASan run checks), and agree with the header check.
TEST(Bti, DamagedFilesHold) {
    std::mt19937 rng(7);
    for (uint8_t format : {0, 3, 6, 9, 14}) {
        const Bytes good = bti(format, 9, 9, Bytes(g::btiImageBytes(format, 9, 9), 0x5A), Bytes(16, 1), 2);
        for (size_t n = 0; n <= good.size(); ++n) {
            const Bytes cut(good.begin(), good.begin() + n);
            uint32_t w, h;
            Bytes rgba;
            const bool ok = g::decodeBti(cut, &w, &h, &rgba);
            EXPECT_EQ(ok, n >= 32 + g::btiImageBytes(format, 9, 9)) << int(format) << " cut at " << n;
        }
        for (int i = 0; i < 2000; ++i) {
            Bytes bad = good;
            for (int k = 0; k < 3; ++k) bad[rng() % 32] = uint8_t(rng());
            if (rng() % 2) bad.resize(rng() % bad.size());
            uint32_t w, h;
            Bytes rgba;
            const bool ok = g::decodeBti(bad, &w, &h, &rgba);
            if (ok) {
                EXPECT_EQ(rgba.size(), size_t(w) * h * 4);
                EXPECT_TRUE(g::btiImageFits(bad));
            }
        }
    }
}

}  // namespace
