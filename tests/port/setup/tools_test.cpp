// Toolchain lookup, the tool-path guard, the process runner and the compile
// workers, on real folders and real processes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "port/base/data_location.h"
#include "port/setup/compile.h"
#include "port/setup/files.h"
#include "port/setup/run_process.h"
#include "port/setup/toolchain.h"
#include "setup_test_util.h"
#include "support/module_flags.h"
#include "tests/support/result.h"

using namespace setuptest;

namespace {

// Each flag leaves out one tool, so a test can make a folder with only half of the toolchain.
void fakeTools(const fs::path& dir, bool clang = true, bool linker = true) {
    if (clang) writeScript(dir / setup::kClangName, "exit 0\n");
    if (linker) writeScript(dir / setup::kLinkerName, "exit 0\n");
}

// A folder path of exactly `length` characters under base.
fs::path pathOfLength(const fs::path& base, std::size_t length) {
    // Each round adds a slash and at most 60 letters, which keeps every folder name below the
    // usual 255 byte limit. From a base of 20 characters to a length of 100, the first round gives
    // 20 + 61 = 81 and the second adds a slash and 18 letters.
    std::string p = base.string();
    while (p.size() + 1 < length) {
        std::size_t n = std::min<std::size_t>(60, length - p.size() - 1);
        p += "/" + std::string(n, 'd');
    }
    return p;
}

}  // namespace

TEST(Toolchain, CandidatesFollowTheSearchOrder) {
    ScopedEnv llvm("QV_LLVM_DIR", "/opt/llvm-env");
    // The empty entry between the two colons must be dropped. A shell would read it as the current
    // folder, but the wanted list goes straight from /first to /third.
    ScopedEnv path("PATH", "/first::/third");
    std::vector<std::string> want = {setup::programFolder() + "/llvm/bin", "/opt/llvm-env", setup::kDefaultLlvmDir,
                                     "/first", "/third"};
    EXPECT_EQ(setup::toolchainCandidates(), want);
}

TEST(Toolchain, FirstFolderWithBothToolsWins) {
    TempDir t;
    // The two halves are listed before the complete folder, so a search that took clang from one
    // folder and the linker from another would give the wrong paths. The last folder is complete
    // too and shows that the search stops at the first match.
    fakeTools(t / "clang-only", true, false);
    fakeTools(t / "linker-only", false, true);
    fakeTools(t / "both");
    fakeTools(t / "later");
    std::string clang, linker;
    // A folder that does not exist and an empty name are passed over without ending the search.
    ASSERT_TRUE(test_support::ok(
        setup::findToolchainIn({(t / "missing").string(), "", (t / "clang-only").string(), (t / "linker-only").string(),
                                (t / "both").string(), (t / "later").string()},
                               clang, linker)));
    EXPECT_EQ(clang, (t / "both" / setup::kClangName).string());
    EXPECT_EQ(linker, (t / "both" / setup::kLinkerName).string());

    // A folder named like a tool is no tool.
    fs::create_directories(t / "dirs" / setup::kClangName);
    fs::create_directories(t / "dirs" / setup::kLinkerName);
    // The first folder has both names but only as directories and the second has a real clang
    // alone, so no entry counts and the result is the missing toolchain error.
    EXPECT_EQ(test_support::failureOf(
                  setup::findToolchainIn({(t / "dirs").string(), (t / "clang-only").string()}, clang, linker)),
              setup::kToolchainMissing);
}

TEST(Toolchain, EnvironmentFolderBeforeTheDefault) {
    TempDir t;
    fakeTools(t / "env");
    // With PATH empty, tools installed on the machine cannot answer in place of the folders under
    // test.
    ScopedEnv path("PATH", "");
    std::string clang, linker;
    {
        // The program's own llvm/bin is searched before this variable, so the test counts on there
        // being no tools beside the test program.
        ScopedEnv llvm("QV_LLVM_DIR", (t / "env").c_str());
        ASSERT_TRUE(test_support::ok(setup::findToolchain(clang, linker)));
        EXPECT_EQ(clang, (t / "env" / setup::kClangName).string());
    }
    // QV_LLVM_DIR with clang alone: the search goes on to the default folder.
    fakeTools(t / "half", true, false);
    // The fallback can only be checked on a machine that has both tools in the default folder;
    // elsewhere this part is left out.
    if (fs::exists(fs::path(setup::kDefaultLlvmDir) / setup::kClangName) &&
        fs::exists(fs::path(setup::kDefaultLlvmDir) / setup::kLinkerName)) {
        ScopedEnv llvm("QV_LLVM_DIR", (t / "half").c_str());
        ASSERT_TRUE(test_support::ok(setup::findToolchain(clang, linker)));
        EXPECT_EQ(fs::path(clang).parent_path(), fs::path(setup::kDefaultLlvmDir));
    }
}

// Runs in a copy of this program whose folder has llvm/bin.
TEST(ToolchainChild, DISABLED_ProgramFolderFirst) {
    // The DISABLED_ prefix keeps this out of ordinary runs. ToolsNextToTheProgramComeFirst starts
    // it and sets SETUP_TEST_PROGRAM_DIR, which the comparison below needs.
    std::string clang, linker;
    ASSERT_TRUE(test_support::ok(setup::findToolchain(clang, linker)));
    EXPECT_EQ(setup::programFolder(), std::getenv("SETUP_TEST_PROGRAM_DIR"));
    EXPECT_EQ(clang, setup::programFolder() + "/llvm/bin/" + setup::kClangName);
    EXPECT_EQ(linker, setup::programFolder() + "/llvm/bin/" + setup::kLinkerName);
}

TEST(Toolchain, ToolsNextToTheProgramComeFirst) {
    // A copy of the test program, so no other test sees the tools beside it.
    TempDir t;
    fs::create_directories(t / "bin");
    // /proc/self/exe leads to the running test program, so the copy holds the same tests but finds
    // its program folder in the temporary one.
    fs::copy_file("/proc/self/exe", t / "bin" / "setup_tests");
    fs::permissions(t / "bin" / "setup_tests", fs::perms::owner_all);
    fakeTools(t / "bin" / "llvm" / "bin");
    // The environment folder is complete as well, so the child passes only if the program folder
    // wins over a usable rival.
    fakeTools(t / "env");
    ScopedEnv llvm("QV_LLVM_DIR", (t / "env").c_str());
    ScopedEnv dir("SETUP_TEST_PROGRAM_DIR", (t / "bin").c_str());
    std::string log = (t / "child.log").string();
    int code = setup::runProcess((t / "bin" / "setup_tests").string(),
                                 {"--gtest_also_run_disabled_tests", "--gtest_filter=ToolchainChild.*"}, log);
    EXPECT_EQ(code, 0) << readBytes(log);
    // A filter that matches no test can also end with exit code 0, so the log must show that one
    // test really ran.
    EXPECT_NE(readBytes(log).find("[  PASSED  ] 1 test"), std::string::npos) << readBytes(log);
}

TEST(ToolPathGuard, ShortPathStaysAndLongPathIsLinkedOnce) {
    TempDir t;
    // Exactly at the limit: unchanged.
    fs::path at = pathOfLength(t.path(), setup::kToolPathLimit - std::strlen(setup::kClangName) - 1);
    fakeTools(at);
    std::string tool = (at / setup::kClangName).string();
    ASSERT_EQ(tool.size(), setup::kToolPathLimit);
    // shortenToolPath rewrites its argument in place, so it gets a copy and the original stays at
    // hand for the comparison.
    std::string p = tool;
    EXPECT_TRUE(test_support::ok(setup::shortenToolPath(p)));
    EXPECT_EQ(p, tool);

    // One more: the short copy in the data folder, announced once.
    fs::path over = pathOfLength(t.path(), setup::kToolPathLimit - std::strlen(setup::kClangName));
    fakeTools(over);
    tool = (over / setup::kClangName).string();
    ASSERT_EQ(tool.size(), setup::kToolPathLimit + 1);
    p = tool;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(test_support::ok(setup::shortenToolPath(p)));
    std::string out = ::testing::internal::GetCapturedStdout();
    fs::path shortPath = port::dataDir() / "llvm" / setup::kClangName;
    EXPECT_EQ(p, shortPath.string());
    // The 251 is kToolPathLimit + 1 written out, so a change of the limit must be made here too.
    EXPECT_EQ(out, "[setup] " + tool + " is 251 characters long (deeper than the compiler accepts); linked to " +
                       shortPath.string() + "\n");
    // Equivalent means the same file on disk, not equal bytes. That needs the temporary folder and
    // the data folder on one file system; the test after this one covers the other case.
    EXPECT_TRUE(fs::equivalent(shortPath, tool));

    // Unchanged tool: the copy is current, nothing printed.
    p = tool;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(test_support::ok(setup::shortenToolPath(p)));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(p, shortPath.string());

    // A changed tool (new size) is linked again.
    fs::remove(tool);  // replaced like an upgrade does, not written in place
    // Writing through the old name could change a hard-linked short copy along with it, and the
    // test could not tell whether the link was renewed.
    writeScript(tool, "echo changed\nexit 0\n");
    p = tool;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(test_support::ok(setup::shortenToolPath(p)));
    EXPECT_NE(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(readBytes(shortPath), readBytes(tool));
    // The data folder is shared with the other tests, so the short copy is removed to let them
    // start without one.
    fs::remove_all(shortPath.parent_path());
}

TEST(ToolPathGuard, CopiesAcrossFileSystemsWithTheToolsTime) {
    struct stat a, b;
    fs::path data = port::dataDir();
    fs::create_directories(data);
    // A hard link cannot cross file systems, so two different device numbers are what forces the
    // copy.
    if (stat("/dev/shm", &a) != 0 || stat(data.c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system for a copy";
    // The process id keeps test programs running at the same time out of each other's folders.
    fs::path base = "/dev/shm/tandry-setup-guard-" + std::to_string(getpid());
    fs::path deep = pathOfLength(base, 300);
    fakeTools(deep);
    std::string tool = (deep / setup::kLinkerName).string(), p = tool;
    ::testing::internal::CaptureStdout();
    // The result is kept and checked only after the capture has ended, because a failing ASSERT
    // returns at once and would leave stdout captured.
    const support::Result<> shortened = setup::shortenToolPath(p);
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(test_support::ok(shortened));
    EXPECT_NE(out.find("; copied to "), std::string::npos) << out;
    // A link shares the tool's time by itself, but a copy gets a new one unless it is set.
    EXPECT_EQ(fs::last_write_time(p), fs::last_write_time(tool));
    EXPECT_EQ(readBytes(p), readBytes(tool));
    fs::remove_all(base);
    // The call has replaced p with the short path, so its parent is the folder that holds the
    // copy, not the deep one.
    fs::remove_all(fs::path(p).parent_path());
}

// Runs in a child whose data folder is itself too deep for a short copy.
TEST(ToolPathGuardChild, DISABLED_DeepDataFolder) {
    std::string tool = std::getenv("SETUP_TEST_TOOL");
    std::string p = tool;
    EXPECT_EQ(test_support::failureOf(setup::shortenToolPath(p)),
              "The game's folders are too deep for the bundled compiler: " + tool + " is " +
                  std::to_string(tool.size()) +
                  " characters long (at most 250). Move the game to a shorter folder (e.g. "
                  "C:\\Games\\Quellhaven Recompiled) and start it from there.");
    // On failure the path is left as the caller gave it.
    EXPECT_EQ(p, tool);
}

TEST(ToolPathGuard, DataFolderTooDeepNamesTheTool) {
    TempDir t;
    // At 260 characters the data folder alone is past the limit of 250, so no path below it can be
    // short enough.
    fs::path deepData = pathOfLength(t.path(), 260);
    fs::create_directories(deepData);
    fs::path toolDir = pathOfLength(t / "tool", 270);
    fakeTools(toolDir);
    std::string log = (t / "child.log").string();
    std::string tool = (toolDir / setup::kClangName).string();
    // The child inherits the environment, which is how the tool path and the deep data folder
    // reach it.
    setenv("SETUP_TEST_TOOL", tool.c_str(), 1);
    setenv("SETUP_TEST_DATA_HOME", deepData.c_str(), 1);
    int code = setup::runProcess("/proc/self/exe",
                                 {"--gtest_also_run_disabled_tests", "--gtest_filter=ToolPathGuardChild.*"}, log);
    // Cleared before the checks, so children started by later tests do not get the deep data
    // folder.
    unsetenv("SETUP_TEST_DATA_HOME");
    EXPECT_EQ(code, 0) << readBytes(log);
    EXPECT_NE(readBytes(log).find("[  PASSED  ] 1 test"), std::string::npos) << readBytes(log);
}

TEST(Process, ExitCodesAndStartFailures) {
    TempDir t;
    struct Case {
        std::string body;
        int code;
    };
    // A child ended by a signal is reported as 128 plus the signal number, as shells do: 128 + 9 =
    // 137. The 255 case shows that a real exit code is not mixed up with the -1 for a failed
    // start.
    for (const Case& c :
         std::vector<Case>{{"exit 0\n", 0}, {"exit 3\n", 3}, {"exit 255\n", 255}, {"kill -9 $$\n", 128 + 9}}) {
        writeScript(t / "tool", c.body);
        EXPECT_EQ(setup::runProcess((t / "tool").string(), {}, (t / "log").string()), c.code) << c.body;
    }
    EXPECT_EQ(setup::runProcess((t / "absent").string(), {}, (t / "log").string()), -1);
    writeBytes(t / "plain", "not a program");
    EXPECT_EQ(setup::runProcess((t / "plain").string(), {}, (t / "log").string()), -1);
    // A log that cannot be opened does not stop the start.
    writeScript(t / "tool", "exit 4\n");
    EXPECT_EQ(setup::runProcess((t / "tool").string(), {}, (t / "no" / "dir" / "log").string()), 4);
}

TEST(Process, LogTakesBothStreamsAndArgumentsArriveWhole) {
    TempDir t;
    // The brackets make an empty argument visible and show where one with a space begins and ends.
    writeScript(t / "tool", "for a in \"$@\"; do echo \"arg[$a]\"; done\necho err >&2\n");
    // The old content is far longer than the new output, so bytes left over from it would show in
    // the comparison.
    writeBytes(t / "log", std::string(10000, 'x'));  // truncated, not appended to
    EXPECT_EQ(setup::runProcess((t / "tool").string(), {"a b", "", "-o", "ü/ß"}, (t / "log").string()), 0);
    EXPECT_EQ(readBytes(t / "log"), "arg[a b]\narg[]\narg[-o]\narg[ü/ß]\nerr\n");
}

TEST(Process, RunsAtLowerPriority) {
    TempDir t;
    int mine = getpriority(PRIO_PROCESS, 0);
    writeScript(t / "tool", "exec nice\n");
    ASSERT_EQ(setup::runProcess((t / "tool").string(), {}, (t / "log").string()), 0);
    // The child adds 10 to the caller's nice value, capped at 19: from 0 it gets 10, from 15 it
    // gets 19.
    EXPECT_EQ(std::stoi(readBytes(t / "log")), std::min(19, mine + 10));
    // Only the child runs lower: the caller keeps its own priority.
    errno = 0;
    // getpriority may return -1 as a valid priority, so only errno, cleared before the call, tells
    // an error from a value.
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), mine);
    EXPECT_EQ(errno, 0);
}

TEST(Process, WidenUtf8) {
    EXPECT_EQ(setup::widenUtf8(""), u"");
    EXPECT_EQ(setup::widenUtf8("C:/Spiele/ä"), u"C:/Spiele/ä");
    // A character above U+FFFF becomes two UTF-16 units, here D83C and DFAE.
    EXPECT_EQ(setup::widenUtf8("\xF0\x9F\x8E\xAE"), u"\U0001F3AE");
    // One invalid byte becomes one replacement character and its neighbours survive. In the next
    // line, a sequence of three bytes cut after two also gives just one.
    EXPECT_EQ(setup::widenUtf8("a\xFFz"), u"a\uFFFDz");
    EXPECT_EQ(setup::widenUtf8("\xE2\x82"), u"\uFFFD");
    // The 7 bytes count as 1 unit for the letter, 2 for the surrogate pair and 1 for the umlaut.
    EXPECT_EQ(setup::utf16Length("a\xF0\x9F\x8E\xAE\xC3\xA4"), 4u);
}

namespace {

// A stand-in compiler: records its arguments, writes the object, fails for
// sources named "bad*" with a long log, sleeps for "slow*". A failure waits
// (bounded) until a slow file beside it has started, so that the slow one is
// surely running when the failure is seen.
const char* kFakeClang =
    "out=''; src=''; prev=''\n"
    "for a in \"$@\"; do\n"
    "  [ \"$prev\" = -o ] && out=\"$a\"\n"
    "  [ \"$prev\" = -c ] && src=\"$a\"\n"
    "  prev=\"$a\"\n"
    "done\n"
    "printf '%s\\n' \"$@\" > \"$out.args\"\n"
    "case \"$(basename \"$src\")\" in\n"
    "  bad*) i=0; while [ $i -lt 300 ]; do printf 'error line %04d\\n' $i; i=$((i+1)); done\n"
    "        w=0; while [ -n \"$(ls \"$(dirname \"$src\")\"/slow* 2>/dev/null)\" ] && [ ! -e \"$(dirname "
    "\"$out\")/slow.started\" ] && [ $w -lt 300 ]; do sleep 0.1; w=$((w+1)); done\n"
    "        exit 7;;\n"
    "  slow*) touch \"$(dirname \"$out\")/slow.started\"; sleep 1;;\n"
    "  short*) echo 'one line'; exit 2;;\n"
    "esac\n"
    "echo ok > \"$out\"\n";

// A small build folder with one source per name and a compile state that points to it. The state
// points to ctx, ctx points to cancel and the progress callback holds this, so the object must
// stay where it was built. A test may change st or cancel before run.
struct Workers {
    TempDir t;
    setup::CompileState st;
    setup::BuildContext ctx;
    std::vector<std::pair<std::string, float>> reports;
    std::atomic<bool> cancel{false};

    explicit Workers(std::vector<std::string> names) {
        writeScript(t / "clang", kFakeClang);
        fs::create_directories(t / "build" / "obj");
        for (const std::string& n : names) {
            writeBytes(t / "build" / "src" / n, "int x;\n");
            st.sources.push_back((t / "build" / "src" / n).string());
        }
        st.buildFolder = (t / "build").string();
        st.clangPath = (t / "clang").string();
        // The callback appends from the worker threads without a lock, so it relies on progress
        // calls not overlapping.
        ctx.progress = [this](const std::string& s, float f) { reports.emplace_back(s, f); };
        ctx.cancel = &cancel;
        st.context = &ctx;
    }
    void run(int workers) {
        std::vector<std::thread> threads;
        for (int i = 0; i < workers; ++i) threads.emplace_back([this] { setup::compileWorker(st); });
        // All workers are joined before run returns, so the tests can read the state and the
        // reports without locking.
        for (auto& th : threads) th.join();
    }
    // The fake compiler writes the object as its last step, so a source that made it exit early
    // has none.
    bool compiled(const std::string& stem) { return fs::exists(t / "build" / "obj" / (stem + ".obj")); }
};

}  // namespace

TEST(CompileWorkers, CompileEveryFileWithTheFixedArguments) {
    Workers w({"a.cpp", "b.cpp", "c.cpp", "d.cpp", "e.cpp"});
    w.run(3);
    EXPECT_TRUE(w.st.failure.empty());
    EXPECT_EQ(w.st.done, 5u);
    for (const char* s : {"a", "b", "c", "d", "e"}) EXPECT_TRUE(w.compiled(s)) << s;
    ASSERT_EQ(w.reports.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // Three workers may finish the files in any order, but the reported count must still rise
        // by one each time.
        EXPECT_EQ(w.reports[i].first, "Compiling the game (" + std::to_string(i + 1) + "/5)");
        // Compiling fills the bar from 0.02 to 0.95: the second of five files gives 2 * 0.93 / 5 +
        // 0.02 = 0.392.
        EXPECT_FLOAT_EQ(w.reports[i].second, float(i + 1) * 0.93f / 5.0f + 0.02f);
    }
    std::string want;
    for (const std::string& a : support::moduleCompilerArgs()) want += a + "\n";
    want += "-O2\n";  // a small source keeps the full level
    want += "-I" + (w.t / "build" / "include").string() + "\n-c\n" + w.st.sources[0] + "\n-o\n" +
            (w.t / "build" / "obj" / "a.obj").string() + "\n";
    // The fake compiler writes one argument per line beside its object, so this checks the order
    // as well as the content.
    EXPECT_EQ(readBytes(w.t / "build" / "obj" / "a.obj.args"), want);
}

TEST(CompileWorkers, FirstFailureStopsNewFilesAndQuotesTheLog) {
    Workers w({"bad_a.cpp", "slow_b.cpp", "c.cpp", "d.cpp"});
    w.run(2);
    // The slow file running beside the failure finishes and is counted.
    EXPECT_EQ(w.st.done, 2u);
    EXPECT_TRUE(w.compiled("slow_b"));
    EXPECT_FALSE(w.compiled("c"));
    EXPECT_FALSE(w.compiled("d"));
    std::string log = readBytes(w.t / "build" / "obj" / "bad_a.log");
    // The fake log has 300 lines of 16 bytes, 4800 in all, so the cut at 2000 really happens,
    // after 125 lines.
    ASSERT_GT(log.size(), 2000u);
    EXPECT_EQ(w.st.failure, "Compiling bad_a.cpp failed (exit 7):\n" + log.substr(0, 2000));
    EXPECT_EQ(w.reports.size(), 2u);
}

TEST(CompileWorkers, ShortLogWholeStartFailureAndCancel) {
    {
        Workers w({"short.cpp"});
        w.run(1);
        EXPECT_EQ(w.st.failure, "Compiling short.cpp failed (exit 2):\none line\n");
    }
    {
        Workers w({"a.cpp"});
        w.st.clangPath = (w.t / "no-clang").string();
        w.run(1);
        // A compiler that cannot be started gives the runner's -1 and an empty log, so nothing
        // follows the line break.
        EXPECT_EQ(w.st.failure, "Compiling a.cpp failed (exit -1):\n");
    }
    {
        Workers w({"a.cpp", "b.cpp"});
        // Set before the workers start, so none of them takes a file or reports progress.
        w.cancel = true;
        w.run(2);
        EXPECT_EQ(w.st.done, 0u);
        EXPECT_TRUE(w.reports.empty());
    }
}

TEST(Files, RemoveTreeOnlyInsideTheRoot) {
    TempDir t;
    fs::create_directories(t / "data" / "game" / "build" / "src");
    writeBytes(t / "data" / "game" / "build" / "src" / "f.cpp", "x");
    writeBytes(t / "outside" / "keep.txt", "keep");
    fs::create_directory_symlink(t / "outside", t / "data" / "game" / "escape");

    EXPECT_FALSE(setup::removeTreeInside(t / "data", t / "data"));
    // The empty last part adds a trailing slash, which must not make the root look like a folder
    // inside itself.
    EXPECT_FALSE(setup::removeTreeInside(t / "data" / "", t / "data"));
    // The two steps up from game end above the root, so the path has to be resolved before it is
    // compared.
    EXPECT_FALSE(setup::removeTreeInside(t / "data" / "game" / ".." / "..", t / "data"));
    EXPECT_FALSE(setup::removeTreeInside(t / "outside", t / "data"));
    // The name begins with the same letters as the root, so comparing plain text prefixes would
    // wrongly accept it.
    EXPECT_FALSE(setup::removeTreeInside(t / "database", t / "data"));
    EXPECT_FALSE(setup::removeTreeInside("", t / "data"));
    EXPECT_TRUE(fs::exists(t / "outside" / "keep.txt"));
    EXPECT_TRUE(fs::exists(t / "data" / "game"));

    // A link inside goes as a link; what it leads to stays.
    EXPECT_TRUE(setup::removeTreeInside(t / "data" / "game" / "escape", t / "data"));
    // symlink_status looks at the link itself, where a plain exists would follow it to the outside
    // folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "data" / "game" / "escape")));
    EXPECT_TRUE(fs::exists(t / "outside" / "keep.txt"));
    // A link above the folder is followed before the check.
    fs::create_directory_symlink(t / "outside", t / "data" / "up");
    // The path reads as if it lay inside the root, but up leads to the outside folder, so keep.txt
    // must be refused.
    EXPECT_FALSE(setup::removeTreeInside(t / "data" / "up" / "keep.txt", t / "data"));
    EXPECT_TRUE(fs::exists(t / "outside" / "keep.txt"));

    EXPECT_TRUE(setup::removeTreeInside(t / "data" / "game" / "build", t / "data"));
    EXPECT_FALSE(fs::exists(t / "data" / "game" / "build"));
    EXPECT_TRUE(setup::removeTreeInside(t / "data" / "game" / "build", t / "data"));  // already gone
}
