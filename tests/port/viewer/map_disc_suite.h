#pragma once
// A suite over the fixture disc with the map tree (VIEWER_MAP_TREE_DIR),
// opened through prism's DVD layer, with guest memory made: the set-up the
// map and window-step suites share.
#include <gtest/gtest.h>

#include "prism/dvd/dvd.h"
#include "src/recomp/console/core/memory.h"
#include "tests/port/viewer/fixture_disc.h"
#include "tests/support/temp_dir.h"

namespace viewertest {

class MapDiscSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test_support::TempDir("viewer-map-disc");
        writeDisc(dir_->path() / "disc.iso", disctest::makeDol(8, 0x400, 0x200), treeFiles(VIEWER_MAP_TREE_DIR));
        ASSERT_TRUE(prism::dvd::open_disc((dir_->path() / "disc.iso").c_str()));
        ASSERT_NE(recomp::allocGuestMemory(), nullptr);
    }
    static void TearDownTestSuite() {
        prism::dvd::shutdown();
        delete dir_;
        dir_ = nullptr;
    }
    inline static test_support::TempDir* dir_ = nullptr;
};

}  // namespace viewertest
