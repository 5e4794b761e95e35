// The atomic writer: whole replacements, temporaries of its own, failures
// that keep the old file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/atomic_file.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

using test_support::readText;
using test_support::writeText;

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tandry-support-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        target = dir / "state.ini";
    }
    void TearDown() override { fs::remove_all(dir); }
    int entries() const {
        int n = 0;
        for (auto& e : fs::directory_iterator(dir)) n += e.path() != target;
        return n;
    }
    fs::path dir, target;
};

TEST_F(AtomicFile, TwoWritersAtOnceEachHaveTheirOwnTemporary) {
    writeText(target, "old");
    support::AtomicFile a, b;
    ASSERT_TRUE(a.open(target));
    ASSERT_TRUE(b.open(target));
    EXPECT_NE(a.temp_path(), b.temp_path());
    EXPECT_EQ(a.temp_path().parent_path(), dir);
    ASSERT_TRUE(a.write_at(0, "first writer", 12));
    ASSERT_TRUE(b.write_at(0, "second", 6));
    EXPECT_EQ(readText(target), "old");  // nothing shows before the commit
    ASSERT_TRUE(a.commit());
    EXPECT_EQ(readText(target), "first writer");
    ASSERT_TRUE(b.commit());
    EXPECT_EQ(readText(target), "second");
    EXPECT_EQ(entries(), 0);
}

TEST_F(AtomicFile, TemporariesLeftByEarlierWritersNeitherBlockNorGetTouched) {
    for (int i = 0; i < 32; ++i) writeText(dir / ("state.ini.tmp-" + std::to_string(i)), "left " + std::to_string(i));
    std::string error;
    ASSERT_TRUE(support::writeFileAtomic(target, "new", &error)) << error;
    EXPECT_EQ(readText(target), "new");
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(readText(dir / ("state.ini.tmp-" + std::to_string(i))), "left " + std::to_string(i));
    EXPECT_EQ(entries(), 32);
    // The single-user stores clear them at load.
    EXPECT_TRUE(support::isTempName("state.ini.tmp-31"));
    EXPECT_FALSE(support::isTempName("state.ini.tmp-32"));
    EXPECT_FALSE(support::isTempName("state.ini.tmp-"));
    support::removeStaleTemps(target);
    EXPECT_EQ(entries(), 0);
}

TEST_F(AtomicFile, FailuresKeepTheOldFileAndLeaveNoTemporary) {
    // The target is a folder with a file in it: the rename cannot replace it.
    fs::create_directories(target / "inside");
    std::string error;
    EXPECT_FALSE(support::writeFileAtomic(target, "new", &error));
    EXPECT_NE(error.find("Failed to replace destination: "), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(entries(), 0);

    // No folder can be made for it.
    writeText(dir / "plain", "x");
    EXPECT_FALSE(support::writeFileAtomic(dir / "plain" / "state.ini", "new", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readText(dir / "plain"), "x");
}

TEST_F(AtomicFile, RenameDurablyReplacesAndReportsAMissingSource) {
    writeText(target, "old");
    writeText(dir / "built", "new");
    std::error_code ec;
    ASSERT_TRUE(support::renameDurably(dir / "built", target, ec)) << ec.message();
    EXPECT_EQ(readText(target), "new");
    EXPECT_FALSE(support::renameDurably(dir / "built", target, ec));
    EXPECT_TRUE(ec);
    EXPECT_EQ(readText(target), "new");
}

}  // namespace
