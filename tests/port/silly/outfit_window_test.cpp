// The program on a private Xvfb with a PowerPC title that draws a 16 x 16
// GX RGB565 texture (tests/titles/gx_replace), its image added as a known
// Hoovrix tank texture. Without a recolour switch the screenshot shows the
// title's own texels; with QV_HOOVRIX_COLOR it shows the recolouring that
// an independent Python reference computes from the title's bytes, and the
// title's other texture stays as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "src/recomp/game/options/silly_outfit.h"
#include "tests/port/menu/probe_run.h"
#include "tests/port/menu/probe_shots.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "window_rig.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;

namespace {

using namespace probetest;

class OutfitWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!xvfb.start(why)) GTEST_SKIP() << why;
        ASSERT_TRUE(probetest::buildTitle(GX_REPLACE_DIR, tmp.path(), why)) << why;
    }

    // One run until the screenshot of game frame 30 (QV_DUMP_EXIT ends it).
    int run(const std::map<std::string, std::string>& extra, const fs::path& shots, std::string& log) {
        probetest::ProbeRun r{SILLY_PROBE,
                              tmp.path(),
                              tmp.path() / "data",
                              tmp.path() / ("run" + std::to_string(++runs) + ".log"),
                              {"--window", "640x480"}};
        r.env.assign(extra.begin(), extra.end());
        return probetest::runToShot(r, shots, 30, log);
    }

    prism::test::XvfbScreen xvfb;
    test_support::TempDir tmp{"outfit-window"};
    int runs = 0;
};

TEST_F(OutfitWindow, TheTanksRecolouringReachesTheScreenAsTheReferenceComputesIt) {
    std::string log;
    ASSERT_EQ(run({}, tmp.path() / "shots1", log), 0) << log;
    const Bytes rgb = printed(log, "rgb");
    ASSERT_EQ(rgb.size(), 512u) << log;
    char row[96];
    std::snprintf(row, sizeof row, "%llx,4,16,16,3",
                  static_cast<unsigned long long>(recomp::silly::fnv1a64(rgb.data(), rgb.size())));

    // The quad spans 120..280 x 160..320: texel (x, y) is centred at
    // (125 + 10x, 165 + 10y).
    auto at = [](const Picture& p, int x, int y) { return p.at(125 + 10 * x, 165 + 10 * y); };
    Picture own, recoloured;
    ASSERT_TRUE(readPpm(tmp.path() / "shots1" / "s00030.ppm", own)) << log;
    ASSERT_EQ(own.width, 640);
    for (int y = 0; y < 16; y += 5)
        for (int x = 0; x < 16; x += 5)
            EXPECT_TRUE(near(at(own, x, y), rgb565(texel565(rgb, x, y))))
                << x << "," << y << ": " << colour(at(own, x, y));

    // The known row, and the colour the user picks, by its switch.
    ASSERT_EQ(run({{"PROBE_KNOWN_TEXTURE", row}, {"QV_HOOVRIX_COLOR", "2050D0"}}, tmp.path() / "shots2", log), 0)
        << log;
    EXPECT_NE(log.find("[silly] recoloured texture "), std::string::npos) << log;
    EXPECT_NE(log.find("(16x16, known 10)"), std::string::npos) << log;
    ASSERT_TRUE(readPpm(tmp.path() / "shots2" / "s00030.ppm", recoloured)) << log;

    // The reference's image from the title's bytes.
    const fs::path in = tmp.path() / "in.bin", want = tmp.path() / "want.bin";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    const std::string cmd = std::string(PYTHON) + " " + RECOLOUR_REFERENCE + " --emit " + in.string() + " " +
                            want.string() + " 4 16 16 3 0 0 0 0 1 3CA03C 3CA03C 2C3C8C 6A3A1E 2050D0";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string wantText = test_support::readText(want);
    const Bytes expected(wantText.begin(), wantText.end());
    ASSERT_EQ(expected.size(), 512u);
    int changed = 0, kept = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            (texel565(expected, x, y) == texel565(rgb, x, y) ? kept : changed) += 1;
            EXPECT_TRUE(near(at(recoloured, x, y), rgb565(texel565(expected, x, y))))
                << x << "," << y << ": " << colour(at(recoloured, x, y));
        }
    EXPECT_GT(changed, 20) << "the red texels take the tank colour";
    EXPECT_GT(kept, 20) << "the others stay";
    // The palette texture on the right is not a known one.
    EXPECT_TRUE(near(recoloured.at(440, 240), {own.at(440, 240)[0], own.at(440, 240)[1], own.at(440, 240)[2]}));
}

}  // namespace
