// The game-module build end to end: a PowerPC title built here with the cross
// compiler, put on a GameCube image, recompiled, compiled with the real clang
// on worker threads, linked with the real linker, installed with its key,
// loaded by the runtime and run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "port/setup/build.h"
#include "port/setup/disc_image.h"
#include "port/setup/embedded.h"
#include "port/setup/files.h"
#include "port/setup/plan.h"
#include "port/setup/testing.h"
#include "port/setup/toolchain.h"
#include "setup_test_util.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/loader.h"
#include "src/recomp/console/core/memory.h"
#include "tests/support/result.h"

using namespace setuptest;
using setup::testing::DiscImageAccess;

namespace {

// The title: integer work with loops and calls, plus the release marker the
// test's identity check looks for.
const char* kTitleSource = R"(
const char releaseTag[] = "USA!";
__attribute__((noinline)) unsigned mix(unsigned a, unsigned b) { return (a << 5) ^ (b >> 3) ^ (a * 2654435761u); }
__attribute__((noinline)) int collatz(int n) {
    int steps = 0;
    while (n != 1 && steps < 1000) { n = (n & 1) ? 3 * n + 1 : n / 2; ++steps; }
    return steps;
}
unsigned compute(unsigned n) {
    unsigned s = 7;
    for (unsigned i = 0; i < n; ++i) s = mix(s, i) + (unsigned)collatz((int)(i % 97) + 1);
    return s;
}
void _start(void) { compute(10); for (;;) {} }
)";

// The three host functions repeat the arithmetic of the title source, so a change to one side
// needs the same change on the other. Unsigned operands make the product wrap modulo 2^32, as it
// does in the guest.
unsigned hostMix(unsigned a, unsigned b) { return (a << 5) ^ (b >> 3) ^ (a * 2654435761u); }
// Counts the steps down to 1 and gives up at 1000. n = 1 takes 0 steps; n = 6 goes 3, 10, 5, 16,
// 8, 4, 2, 1 and takes 8.
int hostCollatz(int n) {
    int steps = 0;
    while (n != 1 && steps < 1000) {
        n = (n & 1) ? 3 * n + 1 : n / 2;
        ++steps;
    }
    return steps;
}
// Gives the value the recompiled code must return. n = 0 skips the loop and yields 7. n = 1 yields
// (7 << 5) ^ 0 ^ 0x538453D7 = 0x53845337, plus 0 steps for hostCollatz(1). The remainder plus one
// keeps the argument within 1 to 97.
unsigned hostCompute(unsigned n) {
    unsigned s = 7;
    for (unsigned i = 0; i < n; ++i) s = hostMix(s, i) + unsigned(hostCollatz(int(i % 97) + 1));
    return s;
}

// Accepts any executable of at least 256 bytes that carries the marker. Inside this unnamed
// namespace it hides the setuptest function of the same name, which also knows a European marker.
int markerIdentify(const void* bytes, std::size_t n) {
    std::string_view s(static_cast<const char*>(bytes), n);
    return n >= 256 && s.find("USA!") != std::string_view::npos ? 1 : 0;
}

// Title files made once per test process.
struct Title {
    TempDir dir;
    std::string dol, symbols, splits, hooks, error;
    bool ok = false;

    // Compiles, converts, reads the results back and wraps the DOL in a disc image. A failing step
    // stores its log in error and returns with ok still false, which the fixture turns into a
    // skip.
    Title() {
        writeBytes(dir / "title.c", kTitleSource);
        // The link address matches where a DOL's text section is expected, 0x80003100. -lgcc
        // follows the source because the linker resolves archives in command-line order. Both
        // output streams go to cc.log for the error text.
        std::string cc =
            "powerpc-linux-gnu-gcc -mcpu=750 -O2 -msdata=none -fno-pic -ffreestanding -nostdlib "
            "-static -fno-jump-tables -fno-asynchronous-unwind-tables -Wl,--build-id=none "
            "-Wl,-Ttext=0x80003100 -o '" +
            (dir / "title.elf").string() + "' '" + (dir / "title.c").string() + "' -lgcc > '" +
            (dir / "cc.log").string() + "' 2>&1";
        if (std::system(cc.c_str()) != 0) {
            error = "cross compile failed: " + readBytes(dir / "cc.log");
            return;
        }
        // TANDRY_SOURCE_DIR has to be a string literal, since it is joined to its neighbours by
        // literal concatenation.
        std::string conv = "python3 '" TANDRY_SOURCE_DIR "/tools/elf2dol.py' '" + (dir / "title.elf").string() + "' '" +
                           (dir / "out").string() + "' > '" + (dir / "conv.log").string() + "' 2>&1";
        if (std::system(conv.c_str()) != 0) {
            error = "elf2dol failed: " + readBytes(dir / "conv.log");
            return;
        }
        dol = readBytes(dir / "out" / "main.dol");
        symbols = readBytes(dir / "out" / "symbols.txt");
        splits = readBytes(dir / "out" / "splits.txt");
        hooks = readBytes(dir / "out" / "hooks.txt");
        writeBytes(dir / "disc.iso", makeGcm(dol, {{"files/readme.txt", "title data"}}, {"GQVE01"}));
        ok = true;
    }
};

// The first call runs the compiler and later calls share the result, including a failed one. The
// static object also keeps the temporary folder, and with it disc.iso, in place until the process
// ends.
Title& title() {
    static Title t;
    return t;
}

std::string g_hooks;  // the hooks text the current inputs use

// Ignores its argument and starts from the embedded USA inputs, replacing those that describe the
// title. The hooks text is read on every call, so a test that edits g_hooks changes the module key
// without installing the services again.
setup::BuildInputs titleInputs(setup::Release) {
    setup::BuildInputs in = setup::BuildInputs::embedded(setup::Release::Usa);
    in.symbols = title().symbols;
    in.splits = title().splits;
    in.versionMap = {};
    in.hooks = g_hooks;
    return in;
}

// The services are installed once for the suite, while each test opens the image anew. The
// installed module stays in the game folder between tests, so a test must either remove it or ask
// moduleCurrent what it starts with.
class Pipeline : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without a title the default services stay in place; SetUp then skips each test.
        if (!title().ok) return;
        g_hooks = title().hooks;
        setup::Services s = setup::defaultServices();
        s.identifyDol = markerIdentify;
        s.inputs = titleInputs;
        setup::testing::setServices(s);
    }
    static void TearDownTestSuite() { setup::testing::setServices(setup::defaultServices()); }

    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so a machine without the cross
        // compiler or LLVM reports skips instead of failures.
        if (!title().ok) GTEST_SKIP() << title().error;
        std::string clang, linker;
        if (const support::Result<> found = setup::findToolchain(clang, linker); !found) GTEST_SKIP() << found.error();
        // Undoes what an earlier test appended to the hooks.
        g_hooks = title().hooks;
        ASSERT_TRUE(test_support::ok(image.open((title().dir / "disc.iso").string())));
    }

    // Builds with the given context, from the current services' inputs.
    support::Result<> build(const setup::BuildContext& ctx) { return setup::buildGameModule(image, ctx); }

    setup::DiscImage image;
    const fs::path game = setup::gameFolder(setup::Release::Usa);
};

// A folder with the real tool of one kind and a failing script of the other.
fs::path toolsWithFailing(const TempDir& t, const char* failing, int code) {
    std::string clang, linker;
    (void)setup::findToolchain(clang, linker);  // the fixture skips without one
    fs::path dir = t / "llvm";
    fs::create_directories(dir);
    std::string lines;
    // The 400 lines come to 10 * 18 + 90 * 19 + 300 * 20 = 7890 bytes, well past the 2000 that an
    // error message quotes.
    for (int i = 0; i < 400; ++i) lines += "echo 'diagnostic line " + std::to_string(i) + "'\n";
    std::string script = lines + "exit " + std::to_string(code) + "\n";
    // The other tool stays real: a failing linker is only reached once the real compiler has
    // produced the objects.
    if (std::string(failing) == setup::kClangName) {
        writeScript(dir / setup::kClangName, script);
        fs::create_symlink(linker, dir / setup::kLinkerName);
    } else {
        fs::create_symlink(clang, dir / setup::kClangName);
        writeScript(dir / setup::kLinkerName, script);
    }
    return dir;
}

}  // namespace

TEST_F(Pipeline, DiscToRunningModuleThroughTheJob) {
    // With no module or key installed, the plan must include a USA build.
    fs::remove_all(game);
    setup::SetupScreen screen;
    screen.slots[0].path = (title().dir / "disc.iso").string();
    setup::checkSlot(screen.slots[0], setup::Release::Usa);
    ASSERT_TRUE(screen.slots[0].ok) << screen.slots[0].message;
    setup::runPlan(screen);
    // The job's thread writes these fields, so the flag is read under the job's mutex.
    auto finished = [&] {
        std::lock_guard lock(screen.job->mutex);
        return screen.job->finished;
    };
    // Waits for at least five minutes before giving up; the assertion below then reports a job
    // that is still running.
    for (int i = 0; i < 300000 && !finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::lock_guard lock(screen.job->mutex);
        ASSERT_TRUE(screen.job->finished);
        ASSERT_TRUE(screen.job->succeeded) << screen.job->error;
    }
    // The lock above ends with its block, because destroyJob joins a thread that may need the
    // mutex and then frees the job that owns it.
    setup::destroyJob(screen.job);
    EXPECT_TRUE(fs::exists(setup::modulePath(setup::Release::Usa)));
    EXPECT_EQ(readBytes(game / "module.key"), setup::moduleKey(image));
    // rfind with position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(readBytes(game / "recompiler.log").rfind("recomp GQVE01: ", 0), 0u);
    EXPECT_FALSE(fs::exists(game / "build"));
    EXPECT_TRUE(setup::moduleCurrent(image));

    // The runtime loads the module and runs the title's code.
    recomp::u8* mem = recomp::allocGuestMemory();
    ASSERT_NE(mem, nullptr);
    const std::vector<std::uint8_t>& dol = image.dol();
    auto be = [&](std::size_t at) {
        return std::uint32_t(dol[at]) << 24 | std::uint32_t(dol[at + 1]) << 16 | std::uint32_t(dol[at + 2]) << 8 |
               dol[at + 3];
    };
    // A DOL header has 18 section slots in three parallel tables: offsets at 0, addresses at 0x48
    // and sizes at 0x90. Unused slots have size 0 and are passed over. The copy comes before the
    // call so that guest loads find the title's data.
    for (int i = 0; i < 18; ++i) {
        std::uint32_t off = be(4 * i), addr = be(0x48 + 4 * i), size = be(0x90 + 4 * i);
        if (size) std::memcpy(recomp::hostp(addr), dol.data() + off, size);
    }
    ASSERT_TRUE(test_support::ok(recomp::loadGameModule(setup::modulePath(setup::Release::Usa))));
    recomp::Ctx c{};
    c.msr = 0x8000;
    // r1 is the stack pointer of the PowerPC ABI. The stack grows down from here, far above the
    // title at 0x80003100.
    c.r[1] = 0x80700000;
    std::uint32_t fn = recomp::guestSymbol("compute");
    ASSERT_NE(fn, 0u);
    // 0 never enters the loop, and 300 takes i % 97 past its wrap at 97, 194 and 291.
    for (unsigned n : {0u, 1u, 50u, 300u}) EXPECT_EQ(recomp::callGuest(c, fn, n), hostCompute(n)) << n;

    // A second run finds the module current: nothing to do.
    setup::runPlan(screen);
    // No thread was started, so the job's fields can be read without the lock.
    EXPECT_FALSE(screen.job->thread.joinable());
    EXPECT_TRUE(screen.job->succeeded);
}

TEST_F(Pipeline, ChangedKeyInputRebuildsAndKeepBuildLeavesTheFolder) {
    setup::BuildContext ctx;
    // Builds only when this test runs first or alone; otherwise the module of an earlier test
    // serves.
    if (!setup::moduleCurrent(image)) {
        ASSERT_TRUE(test_support::ok(build(ctx)));
    }
    const std::string oldKey = readBytes(game / "module.key");
    // The added line is a comment and changes no hook, but the key covers the text itself, so the
    // module still counts as out of date.
    g_hooks = title().hooks + "# one more comment\n";
    EXPECT_FALSE(setup::moduleCurrent(image));
    std::vector<std::pair<std::string, float>> reports;
    ctx.progress = [&](const std::string& s, float f) { reports.emplace_back(s, f); };
    {
        // An empty value is enough: being set is what keeps the build folder.
        ScopedEnv keep("QV_KEEP_BUILD", "");
        ::testing::internal::CaptureStdout();
        // The result is held until the capture has ended, because a failing ASSERT returns at once
        // and would leave stdout captured.
        const support::Result<> built = build(ctx);
        std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(test_support::ok(built));
        EXPECT_NE(out.find("[setup] building the GQVE01 game module with "), std::string::npos) << out;
        EXPECT_NE(out.find("[setup] game module built in "), std::string::npos) << out;
    }
    EXPECT_TRUE(setup::moduleCurrent(image));
    EXPECT_NE(readBytes(game / "module.key"), oldKey);
    for (const char* p :
         {"build/src/funcs.h", "build/src/funcs_031.cpp", "build/src/func_table.cpp", "build/src/module_rt.cpp",
          "build/include/recomp/ctx.h", "build/include/recomp/module_abi.h", "build/obj/func_table.obj",
          "build/obj/func_table.log", "build/obj/module_rt.obj", "build/recompiler.log", "build/link.log"})
        EXPECT_TRUE(fs::exists(game / p)) << p;
    // Stage reports in order, fractions rising to 1.
    ASSERT_GE(reports.size(), 5u);
    EXPECT_EQ(reports.front(), (std::pair<std::string, float>{"Translating the game code", 0.0f}));
    EXPECT_EQ(reports[1], (std::pair<std::string, float>{"Compiling the game", 0.02f}));
    EXPECT_EQ(reports[reports.size() - 2], (std::pair<std::string, float>{"Linking the game module", 0.96f}));
    EXPECT_EQ(reports.back(), (std::pair<std::string, float>{"Done", 1.0f}));
    // The four are the first two and the last two reports; each compiled source adds one between
    // them.
    EXPECT_EQ(reports.size(), 4u + 34u);  // 33 generated sources + module_rt.cpp
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].second, reports[i - 1].second);
}

TEST_F(Pipeline, CancelDuringCompileLeavesTheInstalledModule) {
    setup::BuildContext ctx;
    if (!setup::moduleCurrent(image)) {
        ASSERT_TRUE(test_support::ok(build(ctx)));
    }
    // The bytes from before the cancelled build, compared again at the end.
    const std::string module = readBytes(setup::modulePath(setup::Release::Usa)), key = readBytes(game / "module.key");
    g_hooks = title().hooks + "# cancelled\n";
    std::atomic<bool> cancel{false};
    int compiled = 0;
    ctx.cancel = &cancel;
    ctx.progress = [&](const std::string& s, float) {
        // The opening report has no parenthesis, so the cancel waits for the first per-source
        // report, when compiling is under way.
        if (s.rfind("Compiling the game (", 0) == 0) {
            ++compiled;
            cancel = true;
        }
    };
    EXPECT_EQ(test_support::failureOf(build(ctx)), "Cancelled.");
    EXPECT_LT(compiled, 34);  // running compiles finished, no new ones started
    EXPECT_EQ(readBytes(setup::modulePath(setup::Release::Usa)), module);
    EXPECT_EQ(readBytes(game / "module.key"), key);
}

TEST_F(Pipeline, FailingCompilerOrLinkerGivesTheLogExcerpt) {
    TempDir t;
    std::string error;
    setup::BuildContext ctx;
    {
        // The argument is evaluated before either variable changes, so findToolchain inside it
        // still sees the real environment. The path string lives to the end of this statement,
        // long enough for setenv to copy it.
        ScopedEnv dir("QV_LLVM_DIR", toolsWithFailing(t, setup::kClangName, 5).c_str());
        // Keeps the search from falling back to tools on PATH. The scripts still run, as they name
        // /bin/sh in full and use only shell built-ins.
        ScopedEnv path("PATH", "/nonexistent");
        error = test_support::failureOf(build(ctx));
        const std::string prefix = "Compiling ";
        ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
        std::size_t at = error.find(" failed (exit 5):\n");
        ASSERT_NE(at, std::string::npos) << error;
        // Sources compile on several threads, so which one fails first can vary. The name is taken
        // from the message and leads to its log: func_table.cpp gives func_table.log.
        std::string file = error.substr(prefix.size(), at - prefix.size());
        std::string log = readBytes(game / "build" / "obj" / (fs::path(file).stem().string() + ".log"));
        ASSERT_GT(log.size(), 2000u);
        // 18 is the length of the searched text, from its leading space to the line break.
        EXPECT_EQ(error.substr(at + 18), log.substr(0, 2000));
    }
    // The next call links the real compiler under a name the script now holds, and create_symlink
    // throws when the name exists.
    fs::remove_all(t / "llvm");
    {
        ScopedEnv dir("QV_LLVM_DIR", toolsWithFailing(t, setup::kLinkerName, 3).c_str());
        ScopedEnv path("PATH", "/nonexistent");
        error = test_support::failureOf(build(ctx));
        std::string log = readBytes(game / "build" / "link.log");
        ASSERT_GT(log.size(), 2000u);
        EXPECT_EQ(error, "Linking the game module failed (exit 3):\n" + log.substr(0, 2000));
    }
}

TEST_F(Pipeline, RecompilerFailureIsReported) {
    g_hooks = "no_such_function\n";
    setup::BuildContext ctx;
    EXPECT_EQ(test_support::failureOf(build(ctx)),
              "Recompiling main.dol failed: hooks.txt names functions the GQVE01 build does not have "
              "(no_such_function): re-run tools/recomp/gen_version_map.py");
}
