// The program on a private Xvfb with a PowerPC title that draws a 16 x 16
// GX RGB565 texture (tests/titles/gx_replace), its image added as a known
// Hoovrix tank texture. Without a recolour switch the screenshot shows the
// title's own texels; with QV_HOOVRIX_COLOR it shows the recolouring that
// an independent Python reference computes from the title's bytes, and the
// title's other texture stays as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/recomp/game/options/silly_outfit.h"
#include "tests/port/menu/title_module.h"
#include "tests/port/setup/setup_test_util.h"
#include "tests/support/child_exit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "window_rig.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

struct Picture {
    int width = 0, height = 0;
    Bytes rgb;
    const uint8_t* at(int x, int y) const { return &rgb[size_t(y * width + x) * 3]; }
};
bool readPpm(const fs::path& p, Picture& out) {
    const std::string b = test_support::readText(p);
    std::istringstream head(b.substr(0, 32));
    std::string magic;
    int max = 0;
    head >> magic >> out.width >> out.height >> max;
    if (magic != "P6" || out.width <= 0 || max != 255) return false;
    const size_t n = size_t(out.width) * out.height * 3;
    if (b.size() < n) return false;
    out.rgb.assign(b.end() - std::ptrdiff_t(n), b.end());
    return true;
}
std::array<int, 3> rgb565(unsigned v) {
    const unsigned r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return {int(r << 3 | r >> 2), int(g << 2 | g >> 4), int(b << 3 | b >> 2)};
}
bool near(const uint8_t* p, std::array<int, 3> want) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(p[i] - want[i]) > 3) return false;
    return true;
}
std::string colour(const uint8_t* p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}
// The texel at (x, y) of a 16 x 16 RGB565 image in 4 x 4 tiles.
unsigned texel(const Bytes& tiled, int x, int y) {
    const size_t at = (size_t(y / 4) * 4 + size_t(x / 4)) * 32 + size_t(y % 4) * 8 + size_t(x % 4) * 2;
    return unsigned(tiled[at] << 8 | tiled[at + 1]);
}
// The bytes of the title's "<tag> <hex>" lines.
Bytes printed(const std::string& log, const std::string& tag) {
    Bytes out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find(tag + " ");
        if (at == std::string::npos || line.size() < at + tag.size() + 65) continue;
        const std::string hex = line.substr(at + tag.size() + 1, 64);
        if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
        for (size_t i = 0; i < 64; i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

class OutfitWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!xvfb.start(why)) GTEST_SKIP() << why;
        ASSERT_TRUE(titletest::buildModule(GX_REPLACE_DIR, tmp.path() / "module.so", why)) << why;
        setuptest::writeBytes(tmp.path() / "disc.iso",
                              setuptest::makeGcm(test_support::readText(fs::path(GX_REPLACE_DIR) / "main.dol"), {}));
    }

    // One run until the screenshot of game frame 30 (QV_DUMP_EXIT ends it).
    int run(const std::map<std::string, std::string>& extra, const fs::path& shots, std::string& log) {
        fs::create_directories(shots);
        fs::create_directories(tmp.path() / "data");
        const fs::path out = tmp.path() / ("run" + std::to_string(++runs) + ".log");
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_DATA_HOME", (tmp.path() / "data").c_str(), 1);
            setenv("PROBE_DISC", (tmp.path() / "disc.iso").c_str(), 1);
            setenv("PROBE_MODULE", (tmp.path() / "module.so").c_str(), 1);
            setenv("QV_BACKGROUND", "1", 1);
            setenv("QV_AUDIO", "0", 1);
            setenv("QV_SHOT", (shots.string() + ",30,30").c_str(), 1);
            setenv("QV_DUMP_EXIT", "1", 1);
            for (const auto& [k, v] : extra) setenv(k.c_str(), v.c_str(), 1);
            if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(out.c_str(), "a", stderr)) _exit(98);
            execl(SILLY_PROBE, SILLY_PROBE, "--window", "640x480", nullptr);
            _exit(99);
        }
        const int code = test_support::waitForExit(pid, std::chrono::seconds(120));
        log = test_support::readText(out);
        return code;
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
            EXPECT_TRUE(near(at(own, x, y), rgb565(texel(rgb, x, y))))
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
            (texel(expected, x, y) == texel(rgb, x, y) ? kept : changed) += 1;
            EXPECT_TRUE(near(at(recoloured, x, y), rgb565(texel(expected, x, y))))
                << x << "," << y << ": " << colour(at(recoloured, x, y));
        }
    EXPECT_GT(changed, 20) << "the red texels take the tank colour";
    EXPECT_GT(kept, 20) << "the others stay";
    // The palette texture on the right is not a known one.
    EXPECT_TRUE(near(recoloured.at(440, 240), {own.at(440, 240)[0], own.at(440, 240)[1], own.at(440, 240)[2]}));
}

}  // namespace
