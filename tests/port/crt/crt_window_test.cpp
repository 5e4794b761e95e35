// The program itself (program main, its default host and main loop) in a
// 640 x 480 window on a private Xvfb whose screen is read back, with a test
// title that sets a deflicker display-copy filter and the gamma 1.7: with
// rendering.display_copy_filter on the screen is the title's picture
// filtered as the console's display copy filters it, computed by a script of
// its own (display_copy_reference.py); off, it is the plain picture. Then
// the CRT filter switched on through the F1 menu's checkbox. The screens are
// kept as PNG files when CRT_WINDOW_PNG names a folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/port/menu/title_module.h"
#include "tests/port/setup/setup_test_util.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "window_rig.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kW = 640, kH = 480;

struct Child {
    pid_t pid = -1;
    fs::path log;
    int stop() {
        kill(pid, SIGTERM);
        for (int i = 0; i < 60 * 20; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
};

bool near(const uint8_t* a, const uint8_t* b, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(a[c]) - int(b[c])) > tolerance) return false;
    return true;
}

class CrtWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module = new fs::path(fs::temp_directory_path() / ("crt-window-module-" + std::to_string(getpid()) + ".so"));
        std::string why;
        built = titletest::buildModule(GX_DEFLICKER_DIR, *module, why);
        buildError = why;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove(*module, ec);
        delete module;
    }
    void SetUp() override {
        std::string why;
        if (!xvfb.start(why, "640x480x24", false)) GTEST_SKIP() << why;
        ASSERT_TRUE(built) << buildError;
        setuptest::writeBytes(tmp / "disc.iso",
                              setuptest::makeGcm(test_support::readText(fs::path(GX_DEFLICKER_DIR) / "main.dol"), {}));
        config = tmp / "data" / "Quellhaven Recompiled";
        fs::create_directories(config);
        // The references, from the script.
        const std::string cmd = std::string(REFERENCE_PYTHON) + " " + REFERENCE_SCRIPT + " " +
                                (tmp / "plain.ppm").string() + " " + (tmp / "filtered.ppm").string();
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        ASSERT_TRUE(prism::test::read_ppm((tmp / "plain.ppm").string(), plain));
        ASSERT_TRUE(prism::test::read_ppm((tmp / "filtered.ppm").string(), filtered));
    }

    void settings(const std::string& text) { test_support::writeText(config / "settings.ini", text); }

    Child start(const std::vector<std::pair<std::string, std::string>>& env = {}) {
        Child c;
        c.log = tmp / "out.log";
        c.pid = fork();
        if (c.pid == 0) {
            setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
            setenv("PROBE_DISC", (tmp / "disc.iso").c_str(), 1);
            setenv("PROBE_MODULE", module->c_str(), 1);
            setenv("QV_BACKGROUND", "1", 1);
            setenv("QV_AUDIO", "0", 1);
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            if (!std::freopen(c.log.c_str(), "w", stdout) || !std::freopen(c.log.c_str(), "a", stderr)) _exit(98);
            execl(WINDOW_PROBE, WINDOW_PROBE, "--window", "640x480", nullptr);
            _exit(99);
        }
        return c;
    }

    // The screen once it passes the check and stays the same for a moment.
    bool settled(prism::test::Screen& s, const std::function<bool(const prism::test::Screen&)>& ok, int ms = 60000) {
        prism::test::Screen last;
        for (int waited = 0; waited < ms; waited += 200) {
            if (xvfb.screen(s) && s.width == kW && s.height == kH && ok(s)) {
                if (last.rgb == s.rgb) return true;
                last = s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
    void keep(const prism::test::Screen& s, const char* name) {
        if (const char* dir = std::getenv("CRT_WINDOW_PNG")) s.write_png(std::string(dir) + "/" + name + ".png");
    }
    // Pixels farther than `tolerance` from the reference.
    static size_t differences(const prism::test::Screen& s, const prism::test::Ppm& ref, int tolerance,
                              std::string& first) {
        size_t n = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
                if (!near(s.at(x, y), ref.at(x, y), tolerance)) {
                    if (n++ == 0) {
                        const uint8_t *a = s.at(x, y), *b = ref.at(x, y);
                        first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a[0]) + " " +
                                std::to_string(a[1]) + " " + std::to_string(a[2]) + " against " + std::to_string(b[0]) +
                                " " + std::to_string(b[1]) + " " + std::to_string(b[2]);
                    }
                }
        return n;
    }

    static inline fs::path* module = nullptr;
    static inline bool built = false;
    static inline std::string buildError;
    prism::test::XvfbScreen xvfb;
    test_support::TempDir tmp{"crt-window"};
    fs::path config;
    prism::test::Ppm plain, filtered;
};

constexpr const char* kNoHint = "[interface]\nstart_hint=false\n";

TEST_F(CrtWindow, TheDisplayCopyFilterOnAndOff) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        settings(std::string(kNoHint) + "[rendering]\ndisplay_copy_filter=" + (on ? "true" : "false") + "\n");
        Child c = start();
        const prism::test::Ppm& want = on ? filtered : plain;
        prism::test::Screen s;
        // The background and the first white line as the reference has them.
        const bool shown = settled(s, [&](const prism::test::Screen& sc) {
            return near(sc.at(320, 10), want.at(320, 10), 3) && near(sc.at(320, 40), want.at(320, 40), 3);
        });
        keep(s, on ? "display-copy-on" : "display-copy-off");
        EXPECT_EQ(c.stop(), 0);
        const std::string log = test_support::readText(c.log);
        ASSERT_TRUE(shown) << log;
        std::string first;
        EXPECT_EQ(differences(s, want, 2, first), 0u) << first;
        if (on) {
            EXPECT_NE(log.find("Post-process chain ready (1 passes)"), std::string::npos) << log;
            // The picture is not the plain one.
            EXPECT_GT(differences(s, plain, 8, first), size_t(kW) * 100);
        } else {
            EXPECT_EQ(log.find("Post-process chain ready"), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("FATAL"), std::string::npos) << log;
    }
}

// The F1 menu's "CRT filter" checkbox, pressed by the click script: the tube
// drawn over the filtered picture, and the choice saved.
TEST_F(CrtWindow, TheMenusCheckboxSwitchesTheCrtFilterOn) {
    settings(kNoHint);
    Child c = start({{"QV_MENU", "Visuals"}, {"QV_MENU_CLICK", "20:CRT filter;40:close"}});
    prism::test::Screen s;
    // The menu closed, and rounded corners: black where the grey background was.
    const bool shown = settled(s, [&](const prism::test::Screen& sc) {
        if (test_support::readText(c.log).find("[menu-click] close frame") == std::string::npos) return false;
        const uint8_t black[3] = {0, 0, 0};
        return near(sc.at(0, 0), black, 0) && near(sc.at(kW - 1, kH - 1), black, 0) &&
               !near(sc.at(320, 300), black, 10) && !near(sc.at(320, 460), plain.at(320, 460), 3);
    });
    keep(s, "crt-from-menu");
    EXPECT_EQ(c.stop(), 0);
    const std::string log = test_support::readText(c.log);
    ASSERT_TRUE(shown) << log;
    EXPECT_NE(log.find("[menu-click] CRT filter frame"), std::string::npos) << log;
    EXPECT_NE(log.find("Post-process chain ready (10 passes)"), std::string::npos) << log;
    const std::string ini = test_support::readText(config / "settings.ini");
    EXPECT_NE(ini.find("[crt]\nenabled=true\n"), std::string::npos) << ini;
    // The scan lines: the white lines' rows are brighter than the dark ones'
    // between them in the middle of the picture.
    int bright = 0;
    for (uint32_t y = 60; y < 120; ++y) bright = std::max<int>(bright, s.at(320, y)[1]);
    EXPECT_GT(bright, 60);
}

// QV_CRT as a user sets it: the consumer TV over composite at 240 lines,
// with the display copy's pass first: all fourteen passes on the screen.
TEST_F(CrtWindow, QvCrtRunsTheFullChain) {
    settings(kNoHint);
    Child c = start({{"QV_CRT", "3,1,2"}, {"QV_CRT_FIELD", "0"}});
    prism::test::Screen s;
    const bool shown = settled(s, [&](const prism::test::Screen& sc) {
        const uint8_t black[3] = {0, 0, 0};
        return near(sc.at(2, 2), black, 0) && !near(sc.at(320, 200), black, 10);
    });
    keep(s, "crt-consumer-tv-composite");
    EXPECT_EQ(c.stop(), 0);
    const std::string log = test_support::readText(c.log);
    ASSERT_TRUE(shown) << log;
    EXPECT_NE(log.find("Post-process chain ready (14 passes)"), std::string::npos) << log;
    // 240 lines on 480 rows: each scan line two rows, the gaps between the
    // thick lines darker than their middles down the flat grey at the bottom.
    int lo = 255, hi = 0;
    for (uint32_t y = 400; y < 440; ++y) {
        lo = std::min<int>(lo, s.at(320, y)[1]);
        hi = std::max<int>(hi, s.at(320, y)[1]);
    }
    EXPECT_GT(hi - lo, 10) << "visible scan lines";
}

}  // namespace
