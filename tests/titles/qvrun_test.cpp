// qvrun's failures (bad input, a failing compiler or linker, a module that
// does not load) and what it leaves behind, run as a real process with stand-in
// tool folders where a failure is wanted.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/titles/qvrun_process.h"

namespace fs = std::filesystem;

namespace {

using titles::Proc;
using titles::readFile;
using titles::titleArgs;

class QvrunTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvrun_test_XXXXXX").string();
        tmp_ = mkdtemp(tmpl.data());
    }
    void TearDown() override { fs::remove_all(tmp_); }

    // env: "NAME=value " prefix for the command line. A private TMPDIR
    // shows what qvrun leaves behind.
    Proc qvrun(const std::string& args, const std::string& env = "") {
        fs::create_directories(tmp_ / "t");
        return titles::runQvrun(tmp_, "TMPDIR=" + (tmp_ / "t").string() + " " + env, args);
    }

    // A tool folder for QV_LLVM_DIR with the given clang and ld.lld scripts.
    std::string tools(const std::string& clang, const std::string& lld) {
        const fs::path dir = tmp_ / "llvm";
        fs::create_directories(dir);
        for (auto [name, body] : {std::pair{"clang", clang}, std::pair{"ld.lld", lld}}) {
            std::ofstream(dir / name) << "#!/bin/sh\n" << body << "\n";
            chmod((dir / name).c_str(), 0755);
        }
        return "QV_LLVM_DIR=" + dir.string() + " ";
    }

    // Temporary build folders qvrun left behind.
    int leftovers() {
        int n = 0;
        for (const auto& e : fs::directory_iterator(tmp_ / "t"))
            n += e.path().filename().string().rfind("qvrun-", 0) == 0;
        return n;
    }

    fs::path tmp_;
};

TEST_F(QvrunTest, RefusesBadArguments) {
    Proc r = qvrun("");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--dol, --symbols and --splits are required"), std::string::npos) << r.err;
    r = qvrun("--bogus x");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("unknown option --bogus"), std::string::npos) << r.err;
    r = qvrun(titleArgs("hello") + " --version GQVJ01");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("unknown game id GQVJ01"), std::string::npos) << r.err;
    r = qvrun("--dol " + (tmp_ / "none.dol").string() + " --symbols x --splits y");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("qvrun: cannot read " + (tmp_ / "none.dol").string()), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

// A pipe or a folder given as an input is refused at once, before any build.
TEST_F(QvrunTest, TakesRegularFilesOnly) {
    const fs::path d = fs::path(TITLES_DIR) / "hello";
    ASSERT_EQ(::mkfifo((tmp_ / "pipe").c_str(), 0600), 0);
    fs::create_directories(tmp_ / "folder");
    const std::string syms = " --symbols " + (d / "symbols.txt").string(),
                      splits = " --splits " + (d / "splits.txt").string();
    Proc r = qvrun("--dol " + (tmp_ / "pipe").string() + syms + splits, "timeout 20 ");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("qvrun: " + (tmp_ / "pipe").string() + " is not a regular file"), std::string::npos) << r.err;
    r = qvrun("--dol " + (d / "main.dol").string() + syms + splits + " --hooks " + (tmp_ / "folder").string(),
              "timeout 20 ");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("qvrun: " + (tmp_ / "folder").string() + " is a directory"), std::string::npos) << r.err;
    r = qvrun("--dol " + (d / "main.dol").string() + " --symbols /dev/zero" + splits, "timeout 20 ");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("qvrun: /dev/zero is not a regular file"), std::string::npos) << r.err;
}

TEST_F(QvrunTest, ReportsRecompileErrors) {
    const fs::path d = fs::path(TITLES_DIR) / "hello";
    std::ofstream(tmp_ / "short.dol") << "tiny";
    Proc r = qvrun("--dol " + (tmp_ / "short.dol").string() + " --symbols " + (d / "symbols.txt").string() +
                   " --splits " + (d / "splits.txt").string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("qvrun: recompiling main.dol failed: main.dol is too small"), std::string::npos) << r.err;

    std::ofstream(tmp_ / "nomain.txt") << "other = .text:0x80003100; // type:function size:0x4\n";
    r = qvrun("--dol " + (d / "main.dol").string() + " --symbols " + (tmp_ / "nomain.txt").string() + " --splits " +
              (d / "splits.txt").string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("qvrun: " + (tmp_ / "nomain.txt").string() + " has no main"), std::string::npos) << r.err;

    // A map whose functions all lie outside the image.
    std::ofstream(tmp_ / "outside.txt") << "main = .text:0x90000000; // type:function size:0x10\n";
    r = qvrun("--dol " + (d / "main.dol").string() + " --symbols " + (tmp_ / "outside.txt").string() + " --splits " +
              (d / "splits.txt").string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("recompiling main.dol failed: no functions in the symbol map"), std::string::npos) << r.err;
}

TEST_F(QvrunTest, ReportsCompilerFailureWithItsLog) {
    Proc r = qvrun(titleArgs("hello"), tools("echo 'error: the compiler says no' >&2; exit 3", "exit 0"));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(".cpp failed (exit 3):\nerror: the compiler says no\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("qvrun: compiling "), std::string::npos) << r.err;
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(QvrunTest, ReportsLinkerFailureAndLoadFailure) {
    const std::string clang = "exec /usr/lib/llvm-14/bin/clang \"$@\"";
    if (!fs::exists("/usr/lib/llvm-14/bin/clang")) GTEST_SKIP() << "no LLVM 14";
    Proc r = qvrun(titleArgs("hello"), tools(clang, "echo 'ld.lld: error: no room' ; exit 1"));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("qvrun: linking module.so failed (exit 1):\nld.lld: error: no room"), std::string::npos)
        << r.err;

    // A "module" that is not a shared object.
    const std::string badLink = "while [ \"$1\" != -o ]; do shift; done; echo junk > \"$2\"";
    r = qvrun(titleArgs("hello"), tools(clang, badLink));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("qvrun: could not load "), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

TEST_F(QvrunTest, GuestFatalErrorEndsTheRun) {
    Proc r = qvrun(titleArgs("fatal"));
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.out, "before\n");
    EXPECT_NE(r.err.find("[recomp FATAL] SDK function QVUnregisteredCall ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(") has no HLE implementation"), std::string::npos) << r.err;
    EXPECT_EQ(leftovers(), 0);
}

// Jumps to code built at run time (a trampoline on the stack) or to an
// address computed from label addresses: qemu-ppc runs them, the recompiled
// run stops with a fatal line naming the construct, never runs on elsewhere.
TEST_F(QvrunTest, UnfollowableJumpsStopWithTheirName) {
    for (const char* title : {"trampoline", "computed_label"}) {
        Proc r = qvrun(titleArgs(title));
        EXPECT_NE(r.code, 0) << title;
        EXPECT_EQ(r.out, "start\n") << title;
        EXPECT_NE(r.err.find("[recomp FATAL] call to "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(": no function starts there (lr="), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("): code built at run time or a computed label is not supported"), std::string::npos)
            << r.err;
        EXPECT_EQ(leftovers(), 0);
    }
}

TEST_F(QvrunTest, KeepsOnlyAGivenBuildFolder) {
    Proc r = qvrun(titleArgs("hello") + " --stats");
    EXPECT_EQ(r.code, 7) << r.err;
    EXPECT_EQ(r.out, readFile(fs::path(TITLES_DIR) / "hello" / "reference.out"));
    EXPECT_EQ(leftovers(), 0);
    // The runtime's own lines stay off standard output.
    EXPECT_NE(r.err.find("[boot] main returned 7"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("qvrun: recomp GQVE01: "), std::string::npos) << r.err;

    const fs::path build = tmp_ / "build";
    r = qvrun(titleArgs("jumptable") + " --stats --build-dir " + build.string());
    EXPECT_EQ(r.code, 0) << r.err;
    for (const char* f : {"module.so", "src/funcs.h", "src/funcs_031.cpp", "src/func_table.cpp", "src/module_rt.cpp",
                          "include/recomp/ctx.h", "include/recomp/module_abi.h", "obj/funcs_000.log", "link.log"})
        EXPECT_TRUE(fs::exists(build / f)) << f;
    // The kit's hand-written tables and entries reach the recompiler.
    EXPECT_NE(r.err.find("; 3 jump tables,"), std::string::npos) << r.err;
    r = qvrun(titleArgs("control") + " --stats");
    EXPECT_NE(r.err.find(", 2 address-taken interior entries"), std::string::npos) << r.err;
}

}  // namespace
