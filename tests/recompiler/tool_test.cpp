// The qvrc command-line tool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "src/recompiler/inputs.h"

#include "ppc_encode.h"
#include "test_util.h"

namespace qvrc {
namespace {

// Runs the built tool as a separate process on small inputs made in a temporary directory, and
// checks its exit status, its exact output and what it leaves on disk. The inputs are a DOL of one
// or two blr words and a symbol map that names them. Success must exit with 0, a rejected input
// with 1 and an incomplete command line with 2. The cases with an output folder also check that a
// failure creates none.
TEST(Tool, WritesTheSourcesAndPrintsTheSummary) {
    test::TempDir dir;
    test::writeText(dir / "main.dol", [] {
        const auto d = test::makeDol({{0x80003100, {enc::kBlr, enc::kBlr}}});
        return std::string(d.begin(), d.end());
    }());
    // Two adjacent functions of one instruction each, which is where the "2 functions" of the
    // summary comes from.
    test::writeText(dir / "symbols.txt", test::symLine("a", 0x80003100, 4) + test::symLine("b", 0x80003104, 4));
    test::writeText(dir / "hooks.txt", "b\n");
    std::string out;
    ASSERT_EQ(test::run(std::string(QVRC_TOOL) + " --dol " + dir / "main.dol" + " --symbols " + dir / "symbols.txt" +
                            " --hooks " + dir / "hooks.txt" + " --out " + dir / "gen",
                        &out),
              0)
        << out;
    // The whole output is compared, so any extra warning fails the test, as does a change of
    // wording.
    EXPECT_EQ(out, "recomp GQVE01: 2 functions (0 HLE) -> 32 files; 0 jump tables, 0 address-taken interior entries\n");
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "gen")) {
        n++;
        EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
    }
    // Counts all directory entries, which are two more than the 32 files of the summary; a change
    // to the generated set has to update both numbers.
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
    // The map named x is not created here, yet the message expected is the one about the DOL.
    EXPECT_EQ(test::run(std::string(QVRC_TOOL) + " --dol " + dir / "missing.dol" + " --symbols x --out y", &out), 1);
    EXPECT_EQ(out, "qvrc: cannot read " + dir / "missing.dol" + "\n");
    // An option without its value, and then no options at all; only the status is checked.
    EXPECT_EQ(test::run(std::string(QVRC_TOOL) + " --dol", &out), 2);
    EXPECT_EQ(test::run(std::string(QVRC_TOOL), &out), 2);
}

// Inputs that are not plain files are refused at once with what they are: a
// pipe would block the run for ever and /dev/zero would never end.
TEST(Tool, TakesRegularFilesOnly) {
    test::TempDir dir;
    test::writeText(dir / "main.dol", [] {
        const auto d = test::makeDol({{0x80003100, {enc::kBlr}}});
        return std::string(d.begin(), d.end());
    }());
    test::writeText(dir / "symbols.txt", test::symLine("a", 0x80003100, 4));
    std::filesystem::create_directories(dir.path() / "folder");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    {
        // A sparse file one byte over the cap.
        std::ofstream big(dir.path() / "big.txt", std::ios::binary);
        // Seeking to the cap and writing one byte makes the size kMaxInputFile + 1 without filling
        // the disk. The enclosing block closes the stream, so the byte is on file before the tool
        // runs.
        big.seekp(std::streamoff(kMaxInputFile));
        big.put('\n');
    }
    const std::string dol = " --dol " + dir / "main.dol", syms = " --symbols " + dir / "symbols.txt";
    const std::string out = " --out " + dir / "gen";
    // Each case has one bad input among good ones, so the message can only be about that one.
    // Together they cover all four input options: --dol, --symbols, --hooks and --version-map.
    struct Case {
        std::string args, message;
    } cases[] = {
        {" --dol " + dir / "folder" + syms, dir / "folder" + " is a directory"},
        {dol + " --symbols " + dir / "folder", dir / "folder" + " is a directory"},
        {dol + syms + " --hooks " + dir / "folder", dir / "folder" + " is a directory"},
        {" --dol " + dir / "pipe" + syms, dir / "pipe" + " is not a regular file"},
        {dol + syms + " --version-map " + dir / "pipe", dir / "pipe" + " is not a regular file"},
        {dol + " --symbols /dev/zero", "/dev/zero is not a regular file"},
        {dol + " --symbols " + dir / "big.txt", dir / "big.txt" + " is larger than 64 MiB"},
    };
    for (const Case& c : cases) {
        std::string text;
        // The time limit turns a hang into a failure instead of a stuck test.
        EXPECT_EQ(test::run("timeout 20 " + std::string(QVRC_TOOL) + c.args + out, &text), 1) << c.args;
        EXPECT_EQ(text, "qvrc: " + c.message + "\n") << c.args;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "gen"));
}

// A size that does not fit 32 bits is not read as 0 (which dropped the
// function unseen, and qvrun then failed on a hooks.txt message): the map is
// refused with the line's number.
TEST(Tool, RefusesAMapWithASymbolOfAnOversizedSize) {
    test::TempDir dir;
    test::writeText(dir / "main.dol", [] {
        const auto d = test::makeDol({{0x80003100, {enc::kBlr, enc::kBlr}}});
        return std::string(d.begin(), d.end());
    }());
    // The size is 2 to the power 32, whose low 32 bits are all zero. The first line is valid, so
    // exactly one line, number 2, is reported.
    test::writeText(dir / "symbols.txt",
                    test::symLine("a", 0x80003100, 4) + "b = .text:0x80003104; // type:function size:0x100000000\n");
    std::string out;
    EXPECT_EQ(test::run(std::string(QVRC_TOOL) + " --dol " + dir / "main.dol" + " --symbols " + dir / "symbols.txt" +
                            " --out " + dir / "gen",
                        &out),
              1)
        << out;
    EXPECT_EQ(
        out, "qvrc: Recompiling main.dol failed: symbol map: 1 line not understood (line 2); correct or remove them\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "gen"));
}

}  // namespace
}  // namespace qvrc
