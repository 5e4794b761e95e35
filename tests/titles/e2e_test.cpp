// Every title through qvrun: recompiled, built, booted on the runtime; what it
// prints and its exit code must equal what qemu-ppc recorded for the same ELF.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Each entry is both a folder name under TITLES_DIR and the test's name suffix, so entries must be
// unique and use only the letters, digits and underscores gtest accepts there.
const char* const kTitles[] = {
#include "tests/support/test_files.h"
#include "titles_list.inc"
};

std::string readFile(const fs::path& p) { return test_support::readText(p); }

// The first line where two texts part, with its neighbours, for the failure.
std::string firstDifference(const std::string& want, const std::string& got) {
    // If one text is a prefix of the other, the walk stops at the shorter length, so missing
    // output counts as a difference too.
    size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
    // Searching from the byte before the difference means a differing newline still belongs to the
    // line it ends. For "ab\ncd" against "ab\ncx", at is 4, the newline is found at 2, and the
    // line starts at 3.
    const size_t lineStart = want.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
    size_t line = 1;
    for (size_t i = 0; i < from; ++i) line += want[i] == '\n';
    // Both texts agree up to from, so one offset starts the line in both.
    auto cut = [&](const std::string& s) {
        if (from >= s.size()) return std::string("<end of output>");
        size_t end = s.find('\n', from);
        return s.substr(from, (end == std::string::npos ? s.size() : end) - from);
    };
    std::ostringstream os;
    os << "first difference at byte " << at << " (line " << line << ")\n  qemu-ppc: " << cut(want)
       << "\n  qvrun:    " << cut(got) << "\n  lengths " << want.size() << " / " << got.size();
    return os.str();
}

class Title : public testing::TestWithParam<const char*> {};

TEST_P(Title, MatchesQemu) {
    const fs::path dir = fs::path(TITLES_DIR) / GetParam();
    const std::string want = readFile(dir / "reference.out");
    const int wantCode = std::stoi(readFile(dir / "reference.rc"));
    const test_support::TempDir tmp("titles_e2e_err");
    ASSERT_FALSE(tmp.path().empty());
    const std::string errFile = (tmp / "err.txt").string();
    // Standard error goes to its own file, so r.out holds only what is compared with the
    // reference.
    const std::string cmd = std::string(QVRUN) + " --dol " + (dir / "main.dol").string() + " --symbols " +
                            (dir / "symbols.txt").string() + " --splits " + (dir / "splits.txt").string() +
                            " --hooks " + (dir / "hooks.txt").string() + " --jobs 4 2>" + errFile;
    const test_support::CommandResult r = test_support::runCommand(cmd);
    const std::string& got = r.out;
    std::string err = readFile(errFile);
    if (err.size() > 4000) err = "..." + err.substr(err.size() - 4000);
    ASSERT_NE(r.code, -1) << "qvrun did not start or was killed\n" << err;
    // This check does not stop the test, so a wrong exit code and the first differing line are
    // reported together.
    EXPECT_EQ(r.code, wantCode) << err;
    if (got != want) ADD_FAILURE() << firstDifference(want, got) << "\nqvrun's errors:\n" << err;
}

INSTANTIATE_TEST_SUITE_P(E2e, Title, testing::ValuesIn(kTitles),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
