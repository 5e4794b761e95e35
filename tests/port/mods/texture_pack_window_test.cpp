// The program on a private Xvfb with a PowerPC title that draws a GX RGB565
// texture and a GX C8 texture with its palette, through the real start
// screen. The title prints its texture bytes; xxhsum keys them. Without a
// pack the screenshot shows the title's own texels, and the dumps it writes
// under QV_TEXTURE_DUMP carry exactly those keys; with an enabled pack
// holding files of those names (a PNG, and a DXT5 DDS with mips in a folder
// below) it shows the pack's pictures; disabling the
// pack on the start screen's mods page withdraws them again. The three
// screenshots (and run logs) are kept when PACK_WINDOW_KEEP names a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/port/menu/probe_run.h"
#include "tests/port/menu/probe_shots.h"
#include "tests/prism/texture/replacement/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "window_rig.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;

namespace {

using namespace probetest;

class TexturePackWindow : public ::testing::Test {
protected:
    static inline test_support::TempDir* shared = nullptr;
    static inline std::string buildError;
    static void SetUpTestSuite() {
        shared = new test_support::TempDir("pack-window");
        probetest::buildTitle(GX_REPLACE_DIR, shared->path(), buildError);
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(buildError.empty()) << buildError;
        std::string why;
        if (!xvfb.start(why)) GTEST_SKIP() << why;
    }

    fs::path home() const { return tmp / "data" / "Quellhaven Recompiled"; }

    // One run of the program until the screenshot of game frame 30 is taken
    // (QV_DUMP_EXIT ends it then); its output in `log`.
    int run(const std::map<std::string, std::string>& extra, const fs::path& shots, std::string& log) {
        const fs::path out = tmp / ("run" + std::to_string(++runs) + ".log");
        probetest::ProbeRun r{START_SCREEN_PROBE,
                              shared->path(),
                              tmp / "data",
                              out,
                              {"--window", "640x480", "--disc", (shared->path() / "disc.iso").string()}};
        r.probeDisc = false;
        r.unset = {"QV_PORTABLE", "QV_CACHE_DIR", "QV_TEXTURE_PACK_DIR"};
        r.env.assign(extra.begin(), extra.end());
        const int code = probetest::runToShot(r, shots, 30, log);
        if (const char* keep = std::getenv("PACK_WINDOW_KEEP")) {
            std::error_code ec;
            fs::create_directories(keep, ec);
            fs::copy_file(out, fs::path(keep) / out.filename(), fs::copy_options::overwrite_existing, ec);
            fs::copy_file(shots / "s00030.ppm", fs::path(keep) / (out.stem().string() + ".ppm"),
                          fs::copy_options::overwrite_existing, ec);
        }
        return code;
    }

    prism::test::XvfbScreen xvfb;
    test_support::TempDir tmp{"pack-window-run"};
    int runs = 0;
};

TEST_F(TexturePackWindow, APackReplacesTheTitlesTexturesUntilItIsDisabledAtTheStartScreen) {
    // Run 1: no pack; the program dumps what it draws.
    std::string log;
    ASSERT_EQ(run({{"QV_START_CHOICE", "singleplayer"}, {"QV_TEXTURE_DUMP", "1"}}, tmp / "shots1", log), 0) << log;
    const Bytes rgb = printed(log, "rgb"), c8 = printed(log, "c8"), pal = printed(log, "pal");
    ASSERT_EQ(rgb.size(), 512u) << log;
    ASSERT_EQ(c8.size(), 256u);
    ASSERT_EQ(pal.size(), 512u);
    // The keys as xxhsum computes them: the RGB565 level, the C8 level, and
    // the palette entries between the lowest and highest index it uses.
    const uint8_t lo = *std::min_element(c8.begin(), c8.end()), hi = *std::max_element(c8.begin(), c8.end());
    const std::string rgbKey = replacement_test::xxhsum64(rgb, tmp / "rgb.bin");
    const std::string c8Key = replacement_test::xxhsum64(c8, tmp / "c8.bin");
    const std::string tlutKey =
        replacement_test::xxhsum64(Bytes(pal.begin() + 2 * lo, pal.begin() + 2 * (hi + 1)), tmp / "tlut.bin");
    ASSERT_EQ(rgbKey.size(), 16u);
    const std::string rgbName = "tex1_16x16_" + rgbKey + "_4", c8Name = "tex1_16x16_" + c8Key + "_" + tlutKey + "_9";
    // The dumps carry those names (the cache folder is the data folder).
    EXPECT_TRUE(fs::exists(home() / "texture_dumps" / (rgbName + ".dds"))) << log;
    EXPECT_TRUE(fs::exists(home() / "texture_dumps" / (c8Name + ".dds"))) << log;
    EXPECT_NE(log.find("texture_replacement: missing runtime key 16x16 tex=" + rgbKey + " fmt=4"), std::string::npos);

    // The title's own texels at the quads' centres (texel 8, 8 of each).
    const size_t c8At = (size_t(8 / 4) * 2 + size_t(8 / 8)) * 32 + size_t(8 % 4) * 8 + size_t(8 % 8);
    const std::array<int, 3> ownLeft = rgb565(texel565(rgb, 8, 8));
    const std::array<int, 3> ownRight = rgb565(unsigned(pal[2 * c8[c8At]] << 8 | pal[2 * c8[c8At] + 1]));
    Picture p;
    ASSERT_TRUE(readPpm(tmp / "shots1" / "s00030.ppm", p)) << log;
    ASSERT_EQ(p.width, 640);
    EXPECT_TRUE(near(p.at(200, 240), ownLeft)) << colour(p.at(200, 240));
    EXPECT_TRUE(near(p.at(440, 240), ownRight)) << colour(p.at(440, 240));

    // Run 2: a pack with pictures of those names, enabled in settings.ini.
    const fs::path pack = home() / "texture_packs" / "hdpack";
    ASSERT_TRUE(replacement_test::magick("-size 64x64 xc:'#00ff00'", pack / (rgbName + ".png")));
    // DXT5 with its mips, small enough to be shown from its preview at once.
    ASSERT_TRUE(replacement_test::magick("-size 32x32 xc:'#ff00ff' -alpha on -define dds:compression=dxt5",
                                         pack / "sub" / (c8Name + ".dds")));
    replacement_test::write_file(pack / "pack.ini", Bytes{'n', 'a', 'm', 'e', '=', 'H', 'D', '\n'});
    // No mod site: the mods page of run 3 asks none on the network.
    const std::string enabled = "[textures]\nenabled=hdpack\n[mods]\nsite=\n";
    replacement_test::write_file(home() / "settings.ini", Bytes(enabled.begin(), enabled.end()));
    ASSERT_EQ(run({{"QV_START_CHOICE", "singleplayer"}}, tmp / "shots2", log), 0) << log;
    EXPECT_NE(log.find("[textures] pack hdpack: 2 textures registered"), std::string::npos) << log;
    ASSERT_TRUE(readPpm(tmp / "shots2" / "s00030.ppm", p)) << log;
    EXPECT_TRUE(near(p.at(200, 240), {0, 255, 0})) << colour(p.at(200, 240));
    EXPECT_TRUE(near(p.at(440, 240), {255, 0, 255})) << colour(p.at(440, 240));
    EXPECT_TRUE(near(p.at(130, 170), {0, 255, 0})) << "the whole quad: " << colour(p.at(130, 170));

    // Run 3: the pack is disabled on the mods page before the game starts.
    ASSERT_EQ(run({{"QV_START_CHOICE", "mods"}, {"QV_MENU_CLICK", "0:Disable###disable hdpack;0:Back;0:Singleplayer"}},
                  tmp / "shots3", log),
              0)
        << log;
    EXPECT_NE(log.find("[textures] pack hdpack disabled"), std::string::npos) << log;
    ASSERT_TRUE(readPpm(tmp / "shots3" / "s00030.ppm", p)) << log;
    EXPECT_TRUE(near(p.at(200, 240), ownLeft)) << colour(p.at(200, 240));
    EXPECT_TRUE(near(p.at(440, 240), ownRight)) << colour(p.at(440, 240));
    const std::string settings = test_support::readText(home() / "settings.ini");
    EXPECT_NE(settings.find("[textures]\nenabled=\n"), std::string::npos) << settings;
}

}  // namespace
