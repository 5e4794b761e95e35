// Outfit recolouring on synthetic RGB565 and CMPR images in guest memory,
// made known by an added table row: the result checked against an
// independent Python recolouring and CMPR decoder, the edge cases of the
// colour rule and the block modes, the identification and image caches
// with their eviction, and an evicted image still held by a texture object
// (clean under ASan).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/options/silly.h"
#include "src/recomp/game/options/silly_outfit.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace recomp;
namespace silly = recomp::silly;

constexpr u32 kRgb565 = 4, kCmpr = 14;
constexpr u32 kImage = 0x80400000;

const char* const kSwitches[] = {"QV_HEAD_SCALE",  "QV_BODY_SCALE",   "QV_WOBBLE",      "QV_PAPER",
                                 "QV_OUTFIT",      "QV_HAT_COLOR",    "QV_SHIRT_COLOR", "QV_OVERALLS_COLOR",
                                 "QV_SHOES_COLOR", "QV_HOOVRIX_COLOR"};

silly::PlayerSettings g_settings;
silly::PlayerSettings load() { return g_settings; }
void store(const silly::PlayerSettings& s) { g_settings = s; }
bool g_viewer = false;
bool viewerOpen() { return g_viewer; }

u32 byteSize(u32 format, u32 w, u32 h) {
    return format == kRgb565 ? (w + 3) / 4 * ((h + 3) / 4) * 32 : (w + 7) / 8 * ((h + 7) / 8) * 32;
}

void put16(std::vector<u8>& b, size_t at, u16 v) {
    b[at] = u8(v >> 8);
    b[at + 1] = u8(v);
}
u16 get16(const u8* p) { return u16(p[0] << 8 | p[1]); }

// CMPR blocks from a list of endpoint pairs, in turn, with indices from a
// small generator.
std::vector<u8> cmpr(u32 w, u32 h, const std::vector<std::pair<u16, u16>>& ends) {
    std::vector<u8> b(byteSize(kCmpr, w, h));
    u32 seed = 12345;
    for (size_t i = 0, n = 0; i < b.size(); i += 8, ++n) {
        put16(b, i, ends[n % ends.size()].first);
        put16(b, i + 2, ends[n % ends.size()].second);
        for (int k = 0; k < 4; ++k) b[i + 4 + k] = u8((seed = seed * 1103515245u + 12345u) >> 16);
    }
    return b;
}
std::vector<u8> rgb565(u32 w, u32 h, const std::vector<u16>& texels) {
    std::vector<u8> b(byteSize(kRgb565, w, h));
    for (size_t i = 0; i < b.size() / 2; ++i) put16(b, 2 * i, texels[(i * 7) % texels.size()]);
    return b;
}

class Outfit : public ::testing::Test {
protected:
    void SetUp() override {
        static u8* const mem = allocGuestMemory();
        ASSERT_NE(mem, nullptr);
        for (const char* s : kSwitches) unsetenv(s);
        g_settings = {};
        g_viewer = false;
        silly::testing::reset();
        silly::setPlayerSettingsLink({load, store});
        silly::setViewerOpenSource(viewerOpen);
        frame::setGameFramesForTest(1000);
    }
    void TearDown() override {
        silly::testing::reset();
        silly::setPlayerSettingsLink({});
        silly::setViewerOpenSource(nullptr);
    }
    // Puts the image at `at` and makes it the known texture of `classifier`.
    static void place(u32 at, const std::vector<u8>& image, u32 format, u32 w, u32 h, int classifier) {
        std::memcpy(hostp(at), image.data(), image.size());
        silly::testing::addKnownTexture({silly::fnv1a64(image.data(), image.size()), format, w, h, classifier});
    }
    static void pieces(std::initializer_list<std::pair<int, u32>> on) {
        for (auto [k, colour] : on) {
            g_settings.pieceOn[size_t(k)] = true;
            g_settings.pieceColour[size_t(k)] = colour;
        }
    }
};

// Greens (cap, shirt), blues (overalls), browns and reds (shoes, tank),
// greys and near-black (no region), both block modes, and bright greens
// that a white pick turns into two equal 0xFFFF endpoints.
const std::vector<std::pair<u16, u16>> kBodyBlocks = {
    {0x3D07, 0x1A03}, {0x1A03, 0x3D07}, {0x07E0, 0x07C0}, {0x0200, 0x0100}, {0x2A5F, 0x1113},
    {0x1113, 0x2A5F}, {0x8410, 0x4208}, {0xFFE0, 0x3D07}, {0x0841, 0x0020}, {0x2A5F, 0x3D07},
    {0xF800, 0x9A42}, {0x9A42, 0xF800}, {0x5AEB, 0x5AEB}, {0x3D07, 0x3D06},
};
const std::vector<u16> kTankTexels = {0xF800, 0xD000, 0xA800, 0x8000, 0xF8A0, 0xFFFF, 0x8410, 0x07E0, 0x0000, 0xB104};

TEST_F(Outfit, RecolouredImagesMatchTheIndependentReference) {
    struct Case {
        const char* name;
        u32 format, w, h;
        int classifier;
        std::vector<u8> image;
        std::vector<std::pair<int, u32>> on;
    } cases[] = {
        {"body, shirt and overalls", kCmpr, 32, 64, 1, cmpr(32, 64, kBodyBlocks), {{1, 0xE01818}, {2, 0xF0D020}}},
        {"body, white shirt", kCmpr, 128, 128, 1, cmpr(128, 128, kBodyBlocks), {{1, 0xF4F4F4}}},
        {"body, black overalls", kCmpr, 128, 256, 1, cmpr(128, 256, kBodyBlocks), {{2, 0x000000}}},
        {"cap", kCmpr, 128, 128, 0, cmpr(128, 128, {kBodyBlocks.rbegin(), kBodyBlocks.rend()}), {{0, 0x6A2C9A}}},
        {"shoes", kCmpr, 64, 64, 2, cmpr(64, 64, kBodyBlocks), {{3, 0x2E8B30}}},
        {"tank, CMPR", kCmpr, 16, 16, 3, cmpr(16, 16, kBodyBlocks), {{4, 0x2050D0}}},
        {"tank, RGB565 16", kRgb565, 16, 16, 3, rgb565(16, 16, kTankTexels), {{4, 0xD4AF37}}},
        {"tank, RGB565 32", kRgb565, 32, 32, 3, rgb565(32, 32, kTankTexels), {{4, 0xFFFFFF}}},
    };
    test_support::TempDir tmp("silly-outfit");
    u32 at = kImage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_settings = {};
        for (auto [k, colour] : c.on) {
            g_settings.pieceOn[size_t(k)] = true;
            g_settings.pieceColour[size_t(k)] = colour;
        }
        place(at, c.image, c.format, c.w, c.h, c.classifier);
        const u8* got = static_cast<const u8*>(silly::recolourTexture(at, c.w, c.h, c.format));
        ASSERT_NE(got, nullptr);
        EXPECT_NE(std::memcmp(got, c.image.data(), c.image.size()), 0) << "something is recoloured";
        EXPECT_EQ(std::memcmp(hostp(at), c.image.data(), c.image.size()), 0) << "the guest image is untouched";
        const auto in = tmp.path() / "in.bin", out = tmp.path() / "out.bin";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(c.image.data()), c.image.size());
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(got), c.image.size());
        std::string cmd = std::string(PYTHON) + " " + RECOLOUR_REFERENCE + " " + in.string() + " " + out.string() +
                          " " + std::to_string(c.format) + " " + std::to_string(c.w) + " " + std::to_string(c.h) + " " +
                          std::to_string(c.classifier);
        for (bool on : g_settings.pieceOn) cmd += on ? " 1" : " 0";
        char hex[16];
        for (u32 colour : g_settings.pieceColour) {
            std::snprintf(hex, sizeof hex, " %06X", colour);
            cmd += hex;
        }
        std::string verdict;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, p)) verdict += line;
            pclose(p);
        }
        EXPECT_EQ(verdict, "ok\n") << cmd;
        at += 0x10000;
    }
}

TEST_F(Outfit, BlockModesAndEndpointOrder) {
    // Block 0: a four-colour green pair whose recoloured order flips; block 2:
    // two bright greens that a white pick makes equal at 0xFFFF; block 3: two
    // dark greens; block 1: three-colour.
    const std::vector<u8> image = cmpr(32, 64, kBodyBlocks);
    place(kImage, image, kCmpr, 32, 64, 1);
    pieces({{1, 0xF4F4F4}});
    const u8* got = static_cast<const u8*>(silly::recolourTexture(kImage, 32, 64, kCmpr));
    ASSERT_NE(got, nullptr);
    for (size_t b = 0; b < image.size(); b += 8) {
        const u16 c0 = get16(&image[b]), c1 = get16(&image[b + 2]);
        const u16 n0 = get16(got + b), n1 = get16(got + b + 2);
        EXPECT_EQ(c0 > c1, n0 > n1) << "block " << b / 8 << " keeps its mode";
    }
    EXPECT_EQ(get16(got + 16), 0xFFFF);
    EXPECT_EQ(get16(got + 18), 0xFFFE) << "equal endpoints at 0xFFFF: colour 1 moves down";
}

TEST_F(Outfit, ColourRuleEdges) {
    struct Case {
        int in[3];
        u32 target;
        double mean;
        double want[3];
    } cases[] = {
        {{128, 128, 128}, 0x3CA03C, 128, {60, 160, 60}},         // the mean keeps the pick
        {{128, 128, 128}, 0x000000, 128, {28, 28, 28}},          // black lifted to luma 28
        {{64, 64, 64}, 0x000000, 128, {14, 14, 14}},             // and shaded from there
        {{255, 255, 255}, 0xF4F4F4, 64, {255, 255, 255}},        // too bright: grey of the same luma
        {{100, 100, 100}, 0xFF0000, 50, {255, 108.77, 108.77}},  // top channel held at 255
        {{0, 0, 0}, 0x3CA03C, 0, {0, 0, 0}},                     // a zero mean counts as 1
    };
    for (const Case& c : cases) {
        double out[3];
        silly::recolourColour(c.in, c.target, c.mean, out);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.want[i], 0.01) << std::hex << c.target << " channel " << i;
    }
    struct Class {
        int classifier, r, g, b, piece;
    } classes[] = {
        {0, 60, 160, 60, 0}, {0, 8, 10, 8, -1},     {0, 200, 200, 200, -1}, {1, 60, 160, 60, 1},
        {1, 40, 72, 200, 2}, {1, 240, 208, 32, -1}, {2, 106, 58, 30, 3},    {2, 60, 160, 60, -1},
        {3, 216, 32, 32, 4}, {3, 216, 120, 32, -1}, {3, 200, 20, 60, 4},
    };
    for (const Class& c : classes)
        EXPECT_EQ(silly::classifyColour(c.classifier, c.r, c.g, c.b), c.piece)
            << c.classifier << ": " << c.r << "," << c.g << "," << c.b;
}

TEST_F(Outfit, OnlyKnownTexturesWithAPieceOnAreCopied) {
    const std::vector<u8> cap = cmpr(128, 128, kBodyBlocks);
    place(kImage, cap, kCmpr, 128, 128, 0);
    EXPECT_EQ(silly::recolourTexture(kImage, 128, 128, kCmpr), nullptr) << "every piece off";
    pieces({{1, 0xE01818}});
    const u8* same = static_cast<const u8*>(silly::recolourTexture(kImage, 128, 128, kCmpr));
    ASSERT_NE(same, nullptr) << "a known cap with only the shirt on is still a copy";
    EXPECT_EQ(std::memcmp(same, cap.data(), cap.size()), 0) << "bit for bit the game's";
    EXPECT_EQ(silly::recolourTexture(kImage, 128, 64, kCmpr), nullptr) << "another size";
    EXPECT_EQ(silly::recolourTexture(kImage, 128, 128, kRgb565), nullptr) << "another format";
    std::memcpy(hostp(0x83FE0000), cap.data(), cap.size());
    EXPECT_NE(silly::recolourTexture(0x83FE0000, 128, 128, kCmpr), nullptr) << "the top of the accepted range";
    EXPECT_EQ(silly::recolourTexture(0x7FFF0000, 128, 128, kCmpr), nullptr) << "below guest memory";
    EXPECT_EQ(silly::recolourTexture(0x83FF0000, 128, 128, kCmpr), nullptr) << "past the range";
    g_viewer = true;
    EXPECT_EQ(silly::recolourTexture(kImage, 128, 128, kCmpr), nullptr) << "the viewer's window is open";
    g_viewer = false;
    // New content at the same address: identified again, and now unknown.
    hostp(kImage)[cap.size() / 8] ^= 0xFF;
    EXPECT_EQ(silly::recolourTexture(kImage, 128, 128, kCmpr), nullptr);
    hostp(kImage)[cap.size() / 8] ^= 0xFF;
    EXPECT_NE(silly::recolourTexture(kImage, 128, 128, kCmpr), nullptr);
}

TEST_F(Outfit, ColourCombinationsAreCachedAndEvictedAfter600UnusedFrames) {
    const std::vector<u8> cap = cmpr(16, 16, kBodyBlocks);
    place(kImage, cap, kCmpr, 16, 16, 3);
    // A hit returns the same buffer; a different combination another, even
    // when it differs only in a flag of a piece this texture lacks.
    pieces({{4, 0x2050D0}});
    const auto first = silly::recolouredImage(kImage, 16, 16, kCmpr);
    EXPECT_EQ(silly::recolouredImage(kImage, 16, 16, kCmpr), first);
    g_settings.pieceOn[0] = true;
    EXPECT_NE(silly::recolouredImage(kImage, 16, 16, kCmpr), first);
    g_settings.pieceOn[0] = false;
    g_settings.pieceColour[0] = 0x123456;  // an off piece's colour is part of the key
    EXPECT_NE(silly::recolouredImage(kImage, 16, 16, kCmpr), first);
    g_settings.pieceColour[0] = 0x3CA03C;
    EXPECT_EQ(silly::testing::cachedImages(), 3u);

    // 49 entries, the first ones 601 frames old, one of them held by a
    // texture object: building the 50th evicts the old ones, and the held
    // one stays readable until it is let go.
    silly::testing::reset();
    silly::setPlayerSettingsLink({load, store});
    place(kImage, cap, kCmpr, 16, 16, 3);
    g_settings = {};
    frame::setGameFramesForTest(1000);
    std::shared_ptr<const std::vector<u8>> held;
    for (u32 n = 0; n < 49; ++n) {
        if (n == 10) frame::setGameFramesForTest(1000 + 1);
        pieces({{4, 0x100000 + n}});
        auto image = silly::recolouredImage(kImage, 16, 16, kCmpr);
        if (n == 0) held = image;
    }
    EXPECT_EQ(silly::testing::cachedImages(), 49u);
    frame::setGameFramesForTest(1601);  // entries 0..9 are 601 frames back, the rest 600
    pieces({{4, 0x200000}});
    ASSERT_NE(silly::recolouredImage(kImage, 16, 16, kCmpr), nullptr);
    EXPECT_EQ(silly::testing::cachedImages(), 49u - 10u + 1u);
    EXPECT_EQ(silly::testing::retiredImages(), 10u);
    // The texture object still draws from its image (ASan sees any free).
    std::vector<u8> copy(held->begin(), held->end());
    frame::setGameFramesForTest(1700);
    EXPECT_NE(silly::recolouredImage(kImage, 16, 16, kCmpr), nullptr);
    EXPECT_EQ(std::memcmp(held->data(), copy.data(), copy.size()), 0);
    EXPECT_EQ(silly::testing::retiredImages(), 1u) << "the unheld ones are freed after the grace frames";
    held.reset();
    frame::setGameFramesForTest(1701);
    silly::recolouredImage(kImage, 16, 16, kCmpr);
    EXPECT_EQ(silly::testing::retiredImages(), 1u) << "let go now: freed only after the FIFO's grace frames";
    frame::setGameFramesForTest(1731);
    silly::recolouredImage(kImage, 16, 16, kCmpr);
    EXPECT_EQ(silly::testing::retiredImages(), 0u);
}

TEST_F(Outfit, SwitchesOverTheSettingsOnce) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        void (*check)(const silly::PlayerSettings&);
    } cases[] = {
        {{{"QV_HEAD_SCALE", "5"}, {"QV_BODY_SCALE", "0.5"}},
         [](const silly::PlayerSettings& s) {
             EXPECT_FLOAT_EQ(s.headScale, 3.0f);
             EXPECT_FLOAT_EQ(s.bodyScale, 0.5f);
         }},
        {{{"QV_WOBBLE", "0.1"}, {"QV_PAPER", "yes"}},
         [](const silly::PlayerSettings& s) {
             EXPECT_TRUE(s.wobble);
             EXPECT_FLOAT_EQ(s.wobbleStrength, 0.25f);
             EXPECT_TRUE(s.paper);
         }},
        {{{"QV_WOBBLE", "0"}, {"QV_PAPER", "0"}},
         [](const silly::PlayerSettings& s) {
             EXPECT_FALSE(s.wobble);
             EXPECT_FALSE(s.paper);
         }},
        {{{"QV_OUTFIT", "fire"}, {"QV_SHOES_COLOR", "1234567"}, {"QV_HAT_COLOR", "zz"}},
         [](const silly::PlayerSettings& s) {
             EXPECT_EQ(s.pieceColour[0], 0xF4F4F4u) << "an unreadable colour changes nothing";
             EXPECT_EQ(s.pieceColour[2], 0x3CA03Cu);
             EXPECT_EQ(s.pieceColour[3], 0x234567u) << "masked to 24 bits, after the preset";
             EXPECT_TRUE(s.pieceOn[0] && s.pieceOn[1] && s.pieceOn[2] && s.pieceOn[3]);
             EXPECT_FALSE(s.pieceOn[4]) << "presets leave the tank";
         }},
        {{{"QV_OUTFIT", "CLASSIC"}, {"QV_HOOVRIX_COLOR", "0x2050d0"}},
         [](const silly::PlayerSettings& s) {
             EXPECT_FALSE(s.pieceOn[0]);
             EXPECT_TRUE(s.pieceOn[4]);
             EXPECT_EQ(s.pieceColour[4], 0x2050D0u);
         }},
    };
    for (const Case& c : cases) {
        silly::testing::reset();
        g_settings = {};
        g_settings.headScale = 7.0f;  // the clamp holds for the stored value too
        for (const char* s : kSwitches) unsetenv(s);
        for (auto [k, v] : c.env) setenv(k, v, 1);
        const silly::PlayerSettings s = silly::playerSettings();
        c.check(s);
        c.check(g_settings);  // written to the record, so a save keeps it
        // Read once: a later change of the environment is not seen.
        setenv("QV_BODY_SCALE", "2", 1);
        EXPECT_FLOAT_EQ(silly::playerSettings().bodyScale, s.bodyScale);
    }
    for (const char* s : kSwitches) unsetenv(s);
}

}  // namespace
