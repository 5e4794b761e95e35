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
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "tests/port/menu/title_module.h"
#include "tests/port/setup/setup_test_util.h"
#include "tests/prism/texture/replacement/files.h"
#include "tests/support/child_exit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "window_rig.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;
using replacement_test::Bytes;

namespace {

struct Picture {
    int width = 0, height = 0;
    Bytes rgb;
    const uint8_t* at(int x, int y) const { return &rgb[size_t(y * width + x) * 3]; }
};
bool readPpm(const fs::path& p, Picture& out) {
    const Bytes b = replacement_test::read_file(p);
    std::istringstream head(std::string(b.begin(), b.begin() + std::min<size_t>(b.size(), 32)));
    std::string magic;
    int max = 0;
    head >> magic >> out.width >> out.height >> max;
    if (magic != "P6" || out.width <= 0 || max != 255) return false;
    const size_t n = size_t(out.width) * out.height * 3;
    if (b.size() < n) return false;
    out.rgb.assign(b.end() - std::ptrdiff_t(n), b.end());
    return true;
}

std::string colour(const uint8_t* p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}
bool near(const uint8_t* p, std::array<int, 3> want, int tolerance = 3) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(p[i] - want[i]) > tolerance) return false;
    return true;
}
// RGB565 to 8 bits a channel, by the format's public rule.
std::array<int, 3> rgb565(unsigned v) {
    const unsigned r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return {int(r << 3 | r >> 2), int(g << 2 | g >> 4), int(b << 3 | b >> 2)};
}

class TexturePackWindow : public ::testing::Test {
protected:
    static inline test_support::TempDir* shared = nullptr;
    static inline std::string buildError;
    static void SetUpTestSuite() {
        shared = new test_support::TempDir("pack-window");
        if (!titletest::buildModule(GX_REPLACE_DIR, shared->path() / "module.so", buildError)) return;
        setuptest::writeBytes(shared->path() / "disc.iso",
                              setuptest::makeGcm(test_support::readText(fs::path(GX_REPLACE_DIR) / "main.dol"), {}));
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
        fs::create_directories(shots);
        fs::create_directories(tmp / "data");
        const fs::path out = tmp / ("run" + std::to_string(++runs) + ".log");
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
            setenv("PROBE_MODULE", (shared->path() / "module.so").c_str(), 1);
            setenv("QV_BACKGROUND", "1", 1);
            setenv("QV_AUDIO", "0", 1);
            setenv("QV_SHOT", (shots.string() + ",30,30").c_str(), 1);
            setenv("QV_DUMP_EXIT", "1", 1);
            unsetenv("QV_PORTABLE");
            unsetenv("QV_CACHE_DIR");
            unsetenv("QV_TEXTURE_PACK_DIR");
            for (const auto& [k, v] : extra) setenv(k.c_str(), v.c_str(), 1);
            if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(out.c_str(), "a", stderr)) _exit(98);
            const std::string disc = (shared->path() / "disc.iso").string();
            execl(START_SCREEN_PROBE, START_SCREEN_PROBE, "--window", "640x480", "--disc", disc.c_str(), nullptr);
            _exit(99);
        }
        const int code = test_support::waitForExit(pid, std::chrono::seconds(120));
        log = test_support::readText(out);
        if (const char* keep = std::getenv("PACK_WINDOW_KEEP")) {
            std::error_code ec;
            fs::create_directories(keep, ec);
            fs::copy_file(out, fs::path(keep) / out.filename(), fs::copy_options::overwrite_existing, ec);
            fs::copy_file(shots / "s00030.ppm", fs::path(keep) / (out.stem().string() + ".ppm"),
                          fs::copy_options::overwrite_existing, ec);
        }
        return code;
    }

    // The bytes of the title's "<tag> <hex>" lines.
    static Bytes printed(const std::string& log, const std::string& tag) {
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
    auto texel565 = [](const Bytes& tiled, int x, int y) {
        const size_t at = (size_t(y / 4) * 4 + size_t(x / 4)) * 32 + size_t(y % 4) * 8 + size_t(x % 4) * 2;
        return unsigned(tiled[at] << 8 | tiled[at + 1]);
    };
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
