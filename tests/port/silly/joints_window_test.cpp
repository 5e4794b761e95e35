// The program on a private Xvfb with a PowerPC title that calls the game's
// skinning-matrix routine for a small player model (tests/titles/
// silly_joints), its cap texture added as a known one. With QV_PAPER the
// joints the title reads back are flattened along the facing f about the
// feet (I - 0.94 f f^T), as computed here; without it they are the pose.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "src/recomp/game/options/silly_outfit.h"
#include "tests/port/menu/probe_run.h"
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
        ASSERT_TRUE(probetest::buildTitle(SILLY_JOINTS_DIR, tmp.path(), why, {}, "fn_80058850 us pal\n")) << why;
    }

    // One run until the screenshot of game frame 3 (QV_DUMP_EXIT ends it).
    int run(const char* paper, std::string& log) {
        ++runs;
        // The cap's bytes as the title writes them, hashed here.
        std::vector<uint8_t> cap(8192);
        for (size_t i = 0; i < cap.size(); ++i) cap[i] = uint8_t(i * 37 + 11);
        char row[64];
        std::snprintf(row, sizeof row, "%llx,14,128,128,0",
                      static_cast<unsigned long long>(recomp::silly::fnv1a64(cap.data(), cap.size())));
        probetest::ProbeRun r{SILLY_PROBE,
                              tmp.path(),
                              tmp.path() / "data",
                              tmp.path() / ("run" + std::to_string(runs) + ".log"),
                              {"--window", "640x480"}};
        r.env = {{"PROBE_KNOWN_TEXTURE", row}, {"QV_PAPER", paper}};
        return probetest::runToShot(r, tmp.path() / ("shots" + std::to_string(runs)), 3, log);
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
