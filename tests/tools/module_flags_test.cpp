// setup and qvrun build the module's sources with one list of arguments: the
// same generated sources through both builds, with a compiler that only
// records what it was given, must see the same arguments source by source,
// the lower level for the one holding a huge function.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "port/setup/compile.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Records its arguments beside the object it was asked for.
const char* kRecordingClang =
    "#!/bin/sh\n"
    "out=''; prev=''\n"
    "for a in \"$@\"; do [ \"$prev\" = -o ] && out=\"$a\"; prev=\"$a\"; done\n"
    "printf '%s\\n' \"$@\" > \"$out.args\"\n"
    "echo ok > \"$out\"\n";

void writeScript(const fs::path& p, const std::string& text) {
    test_support::writeText(p, text);
    ::chmod(p.c_str(), 0755);
}

std::string readText(const fs::path& p) { return test_support::readText(p); }

// The arguments before the per-file ones (include folder, source, object).
std::vector<std::string> flagsOf(const fs::path& argsFile) {
    std::vector<std::string> flags;
    std::istringstream in(readText(argsFile));
    for (std::string line; std::getline(in, line) && line.rfind("-I", 0) != 0;) flags.push_back(line);
    return flags;
}

// Removed with everything in it when the test ends, passed or not.
using test_support::TempDir;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

TEST(ModuleFlags, SetupAndQvrunCompileEverySourceWithTheSameArguments) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const fs::path& t = dir.path();
    fs::create_directories(t / "llvm");
    writeScript(t / "llvm" / "clang", kRecordingClang);
    writeScript(t / "llvm" / "ld.lld", "#!/bin/sh\necho 'no link in this test'\nexit 3\n");

    // qvrun recompiles the title and compiles; its link is refused.
    const fs::path title = TITLE_DIR;
    const std::string cmd = "QV_LLVM_DIR=" + quoted(t / "llvm") + " " + quoted(QVRUN) + " --dol " +
                            quoted(title / "main.dol") + " --symbols " + quoted(title / "symbols.txt") + " --splits " +
                            quoted(title / "splits.txt") + " --hooks " + quoted(title / "hooks.txt") + " --build-dir " +
                            quoted(t / "qv") + " --jobs 2 > " + quoted(t / "qvrun.log") + " 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    ASSERT_NE(readText(t / "qvrun.log").find("no link in this test"), std::string::npos) << readText(t / "qvrun.log");

    // setup's compile workers on the very same sources.
    setup::CompileState st;
    for (const auto& e : fs::directory_iterator(t / "qv" / "src"))
        if (e.path().extension() == ".cpp") st.sources.push_back(e.path().string());
    std::sort(st.sources.begin(), st.sources.end());
    ASSERT_GT(st.sources.size(), 30u);
    st.buildFolder = (t / "setup").string();
    st.clangPath = (t / "llvm" / "clang").string();
    fs::create_directories(t / "setup" / "obj");
    setup::compileWorker(st);
    ASSERT_EQ(st.failure, "");
    ASSERT_EQ(st.done, st.sources.size());

    std::vector<std::string> lowered;
    for (const std::string& s : st.sources) {
        const std::string stem = fs::path(s).stem().string();
        const std::vector<std::string> qv = flagsOf(t / "qv" / "obj" / (stem + ".o.args"));
        const std::vector<std::string> su = flagsOf(t / "setup" / "obj" / (stem + ".obj.args"));
        ASSERT_FALSE(qv.empty()) << stem;
        EXPECT_EQ(qv, su) << stem;
        EXPECT_NE(std::find(qv.begin(), qv.end(), "-fwrapv"), qv.end()) << stem;
        std::vector<std::string> levels;
        for (const std::string& a : qv)
            if (a.rfind("-O", 0) == 0) levels.push_back(a);
        ASSERT_EQ(levels.size(), 1u) << stem << ": one level a source";
        if (levels[0] != "-O2") lowered.push_back(stem + " " + levels[0]);
    }
    // The title's one huge function lands in the first generated source.
    EXPECT_EQ(lowered, std::vector<std::string>{"funcs_000 -O1"});
}
