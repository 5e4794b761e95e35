// The program on a private Xvfb with a PowerPC title that calls the game's
// skinning-matrix routine for a small player model (tests/titles/
// silly_joints), its cap texture added as a known one. With QV_PAPER the
// joints the title reads back are flattened along the facing f about the
// feet (I - 0.94 f f^T), as computed here; without it they are the pose.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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

namespace {

// The title's "joint <j> <12 values x 10000>" lines.
std::vector<std::vector<double>> joints(const std::string& log) {
    std::vector<std::vector<double>> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("joint ");
        if (at == std::string::npos) continue;
        std::istringstream in(line.substr(at + 6));
        size_t j = 0;
        std::vector<double> m(12);
        if (!(in >> j) || j != out.size()) continue;
        for (double& v : m)
            if (in >> v) v /= 10000.0;
        if (in) out.push_back(m);
    }
    return out;
}

class JointsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!xvfb.start(why)) GTEST_SKIP() << why;
        ASSERT_TRUE(titletest::buildModule(SILLY_JOINTS_DIR, tmp.path() / "module.so", why, "fn_80058850 us pal\n"))
            << why;
        setuptest::writeBytes(tmp.path() / "disc.iso",
                              setuptest::makeGcm(test_support::readText(fs::path(SILLY_JOINTS_DIR) / "main.dol"), {}));
    }

    // One run until the screenshot of game frame 3 (QV_DUMP_EXIT ends it).
    int run(const char* paper, std::string& log) {
        const fs::path shots = tmp.path() / ("shots" + std::to_string(++runs));
        fs::create_directories(shots);
        fs::create_directories(tmp.path() / "data");
        const fs::path out = tmp.path() / ("run" + std::to_string(runs) + ".log");
        // The cap's bytes as the title writes them, hashed here.
        std::vector<uint8_t> cap(8192);
        for (size_t i = 0; i < cap.size(); ++i) cap[i] = uint8_t(i * 37 + 11);
        char row[64];
        std::snprintf(row, sizeof row, "%llx,14,128,128,0",
                      static_cast<unsigned long long>(recomp::silly::fnv1a64(cap.data(), cap.size())));
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_DATA_HOME", (tmp.path() / "data").c_str(), 1);
            setenv("PROBE_DISC", (tmp.path() / "disc.iso").c_str(), 1);
            setenv("PROBE_MODULE", (tmp.path() / "module.so").c_str(), 1);
            setenv("PROBE_KNOWN_TEXTURE", row, 1);
            setenv("QV_BACKGROUND", "1", 1);
            setenv("QV_AUDIO", "0", 1);
            setenv("QV_PAPER", paper, 1);
            setenv("QV_SHOT", (shots.string() + ",3,3").c_str(), 1);
            setenv("QV_DUMP_EXIT", "1", 1);
            if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(out.c_str(), "a", stderr)) _exit(98);
            execl(SILLY_PROBE, SILLY_PROBE, "--window", "640x480", nullptr);
            _exit(99);
        }
        const int code = test_support::waitForExit(pid, std::chrono::seconds(120));
        log = test_support::readText(out);
        return code;
    }

    prism::test::XvfbScreen xvfb;
    test_support::TempDir tmp{"joints-window"};
    int runs = 0;
};

TEST_F(JointsWindow, PaperFlattensThePlayersJointsAboutTheFeetAndOffLeavesThePose) {
    // The pose: each joint turned to face f, at (100, 10 j, 200).
    const double f[3] = {0.6, 0, 0.8}, feet[3] = {100, 0, 200};
    auto pose = [](size_t j) {
        return std::vector<double>{0.8, 0, 0.6, 100, 0, 1, 0, 10.0 * double(j), -0.6, 0, 0.8, 200};
    };
    for (const char* paper : {"0", "1"}) {
        SCOPED_TRACE(paper);
        std::string log;
        ASSERT_EQ(run(paper, log), 0) << log;
        EXPECT_NE(log.find("routine saw "), std::string::npos) << log;
        const auto seen = joints(log);
        ASSERT_EQ(seen.size(), 4u) << log;
        double p[9];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) p[r * 3 + k] = (r == k) - (*paper == '1' ? 0.94 * f[r] * f[k] : 0.0);
        for (size_t j = 0; j < seen.size(); ++j) {
            const std::vector<double> b = pose(j);
            for (int col = 0; col < 4; ++col)
                for (int r = 0; r < 3; ++r) {
                    double w = col == 3 ? feet[r] : 0.0;
                    for (int k = 0; k < 3; ++k)
                        w += p[r * 3 + k] * (b[size_t(k * 4 + col)] - (col == 3 ? feet[k] : 0.0));
                    EXPECT_NEAR(seen[j][size_t(r * 4 + col)], w, 2e-3)
                        << "joint " << j << " row " << r << " col " << col;
                }
        }
    }
}

}  // namespace
