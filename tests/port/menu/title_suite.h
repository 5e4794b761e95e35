#pragma once
// A test suite of road runs on one title: the title built once for the
// suite, a private Xvfb for each test, and runs of a probe on it in a
// 640 x 480 window with a CPU device allowed. `Suite` names the title's
// folder (kTitleDir), the suite's temporary folder (kTempName) and the
// probe (kProbe).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/port/menu/probe_run.h"
#include "tests/prism/platform/xvfb_display.h"
#include "tests/support/temp_dir.h"

namespace probetest {

template <class Suite>
class TitleSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = new test_support::TempDir(Suite::kTempName);
        built_ = buildTitle(Suite::kTitleDir, tmp_->path(), why_);
    }
    static void TearDownTestSuite() {
        delete tmp_;
        tmp_ = nullptr;
    }
    void SetUp() override {
        if (!xvfb_.start("1024x768x24")) GTEST_SKIP() << "Xvfb did not start";
        ASSERT_TRUE(built_) << why_;
    }

    static const std::filesystem::path& folder() { return tmp_->path(); }
    // The data folder emptied, with the program's own folder in it.
    static std::filesystem::path freshData() {
        const std::filesystem::path data = folder() / "data";
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data / "Quellhaven Recompiled");
        return data;
    }
    // A run of the probe on the title; `env` after the common switches,
    // `args` after the window's.
    static ProbeRun probeRun(const std::filesystem::path& data, const std::filesystem::path& log, const Env& env,
                             std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--window", "640x480"});
        ProbeRun r{Suite::kProbe, folder(), data, log, std::move(args)};
        r.env = {{"QV_ALLOW_CPU_GPU", "1"}};
        r.env.insert(r.env.end(), env.begin(), env.end());
        return r;
    }

    prism_test::XvfbDisplay xvfb_;
    int exitCode_ = -1;

private:
    static inline test_support::TempDir* tmp_ = nullptr;
    static inline bool built_ = false;
    static inline std::string why_;
};

}  // namespace probetest
