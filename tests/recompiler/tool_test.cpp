// The qvrc command-line tool.
#include <gtest/gtest.h>

#include "ppc_encode.h"
#include "test_util.h"

namespace qvrc {
namespace {

TEST(Tool, WritesTheSourcesAndPrintsTheSummary) {
    test::TempDir dir;
    test::writeText(dir / "main.dol", [] {
        const auto d = test::makeDol({{0x80003100, {enc::kBlr, enc::kBlr}}});
        return std::string(d.begin(), d.end());
    }());
    test::writeText(dir / "symbols.txt", test::symLine("a", 0x80003100, 4) + test::symLine("b", 0x80003104, 4));
    test::writeText(dir / "hooks.txt", "b\n");
    std::string out;
    ASSERT_EQ(test::run(std::string(QVRC_TOOL) + " --dol " + dir / "main.dol" + " --symbols " + dir / "symbols.txt" +
                            " --hooks " + dir / "hooks.txt" + " --out " + dir / "gen",
                        &out),
              0)
        << out;
    EXPECT_EQ(out, "recomp GQVE01: 2 functions (0 HLE) -> 32 files; 0 jump tables, 0 address-taken interior entries\n");
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "gen")) {
        n++;
        EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
    }
    EXPECT_EQ(n, 34u);
    EXPECT_NE(test::readText(dir / "gen/func_table.cpp").find("kOrigTable, 1u,"), std::string::npos);
}

TEST(Tool, ReportsErrors) {
    test::TempDir dir;
    test::writeText(dir / "main.dol", "short");
    test::writeText(dir / "symbols.txt", "");
    std::string out;
    EXPECT_EQ(test::run(std::string(QVRC_TOOL) + " --dol " + dir / "main.dol" + " --symbols " + dir / "symbols.txt" +
                            " --out " + dir / "gen",
                        &out),
              1);
    EXPECT_EQ(out, "qvrc: Recompiling main.dol failed: main.dol is too small\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "gen"));
    EXPECT_EQ(test::run(std::string(QVRC_TOOL) + " --dol " + dir / "missing.dol" + " --symbols x --out y", &out), 1);
    EXPECT_EQ(out, "qvrc: cannot read " + dir / "missing.dol" + "\n");
    EXPECT_EQ(test::run(std::string(QVRC_TOOL) + " --dol", &out), 2);
    EXPECT_EQ(test::run(std::string(QVRC_TOOL), &out), 2);
}

}  // namespace
}  // namespace qvrc
