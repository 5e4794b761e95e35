// Game modules built here with clang and ld.lld from the shipped module texts
// plus a small hand-written function table, loaded through the loader and
// run against the runtime.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/loader.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/module_library.h"
#include "support/host_cpu.h"
#include "support/module_flags.h"
#include "tests/recomp/test_support.h"
#include "tests/support/result.h"

using namespace recomp;
using rtest::literal;

namespace {

// Builds shared-object game modules with clang and ld.lld, binds them with loadGameModule and
// calls their functions by guest address, comparing registers, guest memory and error texts. The
// suite setup compiles one good module and several variants that each differ in one respect, and
// the tests share those files. They also share the process-wide state: the bound module, guest
// memory, hooks and patch switches. A test therefore loads the good module itself before calling
// into it, and work that would upset the rest of the process runs in a child. The Windows test
// stands apart: it only links a DLL and inspects it.
const std::string kTextDir = RTEST_MODULE_TEXT_DIR;

// Flags for the no-export library and the Windows build; the Linux game
// modules use setup's own compiler and linker arguments.
const char* kCommonFlags =
    " -std=c++20 -O2 -ffreestanding -nostdinc -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-math-errno"
    " -fno-stack-protector -funwind-tables -fwrapv -Wno-unused-label -Wno-unused-variable";

// The functions of the test module, as the recompiler would emit them.
const char* kGoodTable = R"(
#include "recomp/module_abi.h"
namespace recomp {
void f_80003100(Ctx& c);
void f_80003200(Ctx& c);
void f_80003100(Ctx& c) { c.enter(0x80003100u); c.r[3] = c.r[3] + c.r[4]; f_80003200(c); }
void f_80003200(Ctx& c) { c.enter(0x80003200u); c.r[3] = c.r[3] * 2u; }
void f_80003300(Ctx& c) {
    c.enter(0x80003300u);
    const GuestMem mem = guestMem();  // as generated functions reach memory
    c.r[3] = rd32(mem, c.r[3]);
    wr32(mem, c.r[4], 0xCAFEBABEu);
    wr16n(mem, nearp(mem, c.r[4]), c.r[4], 2, 0xBABEu);  // a store by a host pointer: the watch sees it too
    c.r[5] = rd32(mem, 0xCC00202Cu);
    c.lr = 0x80003340u;
    c.call(c.ctr);
}
void f_80003400(Ctx& c) {
    static HleFn h = hleLookup("TestThrow");
    if (h) h(c); else hleMissing("TestThrow", 0x80003400u, c);
    c.r[3] = 0xBADu;
}
void f_80003500(Ctx& c) { fatal("module says 100% done"); }
void f_80003600(Ctx& c) { c.lr = 0x80003610u; c.call(0x80003604u); }
void f_80003700(Ctx& c) { c.unimplemented(0x80003704u, 0xFC00000Eu); }
void f_80003800(Ctx& c) {
    c.f[1] = sqrt_(c.f[2]);
    c.f[3] = fma_(c.f[4], c.f[5], c.f[6]);
    c.f[7] = c.fctiw(c.f[8], 0);
    c.f[9] = c.fctiw(c.f[8], 1);
    c.mtspr(912u, 0x55u);
    c.r[4] = c.mfspr(912u);
    c.r[5] = c.mftb(269u);
    if (g_patches[3]) { c.r[6] = 1u; } else { c.r[6] = 2u; }
    c.poll();
    c.r[7] = c.divw(c.r[8], c.r[9]);
    c.r[10] = u32(s32(c.r[8]) * s32(c.r[9]));
    c.psqLoad(10u, c.r[11], 0u, 2u);
}
void f_80003900(Ctx& c) {
    static HleFn h = hleLookup("NeverRegistered");
    c.lr = 0x80003920u;
    if (h) h(c); else hleMissing("NeverRegistered", 0x80003900u, c);
}
// Copies of run-time length become calls of the module's own memory routines.
void f_80003A00(Ctx& c) {
    u8* p = hostp(c.r[3]);
    const u32 n = c.r[5];
    __builtin_memmove(p + c.r[4], p, n);            // overlap, destination above
    __builtin_memmove(p + 64, p + 64 + c.r[4], n);  // overlap, destination below
    c.r[6] = u32(__builtin_memcmp(p + 128, p + 192, n));
    c.r[7] = u32(__builtin_memcmp(p + 192, p + 128, n));
    c.r[8] = u32(__builtin_memcmp(p + 128, p + 128, n));
    __builtin_memset(p + 256, int(c.r[9]), n);
    __builtin_memcpy(p + 320, p + 256, n);
}
static const FuncEntry kFuncs[] = {
    {0x80003100u, f_80003100}, {0x80003200u, f_80003200}, {0x80003300u, f_80003300},
    {0x80003400u, f_80003400}, {0x80003500u, f_80003500}, {0x80003600u, f_80003600},
    {0x80003700u, f_80003700}, {0x80003800u, f_80003800}, {0x80003900u, f_80003900},
    {0x80003A00u, f_80003A00},
};
static const SymEntry kSyms[] = {{"main", 0x80003100u}, {"helper", 0x80003200u}, {"memtest", 0x80003300u}};
static const FuncEntry kOrig[] = {{0x80003200u, f_80003200}};
extern const GameModule kGameModule = {ABI_VERSION, "GQVE01", kFuncs, 10, kSyms, 3, kOrig, 1};
}
)";

// Single quotes make the shell take spaces and dollar signs in the path literally. The path itself
// must hold no single quote, which would end the quoting early.
std::string sh(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Puts a space before each argument, so the result can follow a program name directly. An argument
// is dropped only when the whole string equals leave: {"-shared", "--eh-frame-hdr"} with leave
// "--eh-frame-hdr" gives " -shared". Nothing is quoted, so arguments must not need it.
std::string joined(const std::vector<std::string>& args, const std::string& leave = {}) {
    std::string out;
    for (const std::string& a : args)
        if (a != leave) out += " " + a;
    return out;
}

// The modules are compiled once for the whole suite, so everything here is static and tests must
// treat the built files as read-only. A null dir_ doubles as the sign that the tools are missing.
class Modules : public ::testing::Test {
protected:
    // The good module loaded, then opened again by hand for its init
    // function: the checks of which runtime tables a module takes.
    static void openGoodInit(void*& handle, ModuleInitFn& init) {
        // The ASSERT macros need a function returning void, which is why the handle and init
        // function come back through references. The caller owns the handle and closes it.
        ASSERT_TRUE(loadGood());
        int errorNumber = 0;
        std::string errorText;
        handle = module_library::open(good_, errorNumber, errorText);
        ASSERT_NE(handle, nullptr) << errorText;
        init = reinterpret_cast<ModuleInitFn>(module_library::symbol(handle, QV_MODULE_INIT_SYMBOL));
        ASSERT_NE(init, nullptr);
    }
    static void SetUpTestSuite() {
        // Returning here leaves dir_ null, which SetUp turns into a skip of each test instead of a
        // failure.
        if (std::string(RTEST_CLANG).empty() || std::string(RTEST_LD_LLD).empty()) return;
        dir_ = new rtest::TempDir;
        good_ = buildLinux("good", goodTable(kModuleAbiVersion), kTextDir);
        // Only the version number in the module's own table differs; the runtime text compiled
        // with it is the current one.
        abi2_ = buildLinux("abi2", goodTable(2), kTextDir);
        // Without this linker argument the object has no .eh_frame_hdr, the index through which
        // the unwinder finds a frame's unwind data. The code itself is the same as in the good
        // module.
        noEhHeader_ = buildLinux("noehhdr", goodTable(kModuleAbiVersion), kTextDir, "--eh-frame-hdr");
        // A module built against a table with one more service.
        const auto otherText = dir_->path() / "other-texts";
        // The sources are copied beside the edited header, and this directory is also the include
        // path, so the whole module is compiled against the changed table and none of it against
        // the shipped one.
        std::filesystem::create_directories(otherText / "recomp");
        for (const char* name : {"ctx.h", "module_rt.cpp"})
            std::filesystem::copy_file(kTextDir + "/recomp/" + name, otherText / "recomp" / name);
        std::string abi = rtest::readFile(kTextDir + "/recomp/module_abi.h");
        // regex_replace returns the text unchanged when nothing matches. If the member is renamed
        // in the header, this edit silently does nothing and the variant is no longer different,
        // so the pattern has to follow the header.
        abi = std::regex_replace(abi, std::regex("PipeDirect\\* pipeDirect;"),
                                 "PipeDirect* pipeDirect;\n    void* extra;");
        // One more pointer is 8 bytes on x86-64, 184 + 8 = 192. The size check in the header has
        // to move along with the new member or the variant would not compile.
        abi = std::regex_replace(abi, std::regex("sizeof\\(RuntimeApi\\) == 184"), "sizeof(RuntimeApi) == 192");
        rtest::writeFile(otherText / "recomp" / "module_abi.h", abi);
        otherSize_ = buildLinux("othersize", goodTable(kModuleAbiVersion), otherText.string());
        // A shared object without the export.
        rtest::writeFile(dir_->path() / "plain.cpp",
                         "extern \"C\" __attribute__((visibility(\"default\"))) int plain() { return 1; }\n");
        std::string log;
        const auto plainObj = dir_->path() / "plain.o";
        // The path is set before the build and cleared if compiling or linking fails. No failure
        // is reported here; the test that uses the file asserts that the path is not empty.
        noExport_ = dir_->path() / "plain.so";
        if (rtest::runCommand(std::string(RTEST_CLANG) + " --target=x86_64-pc-linux-gnu" + kCommonFlags + " -fPIC -c " +
                                  sh(dir_->path() / "plain.cpp") + " -o " + sh(plainObj),
                              &log) != 0 ||
            rtest::runCommand(std::string(RTEST_LD_LLD) + " -shared -o " + sh(noExport_) + " " + sh(plainObj), &log) !=
                0)
            noExport_.clear();
        // Loading a module is refused until guest memory exists, so it is set up once here for all
        // tests of the suite.
        ASSERT_NE(allocGuestMemory(), nullptr);
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also holds when setup returned early.
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "clang or ld.lld not found";
        ASSERT_FALSE(good_.empty()) << "the test module did not build";
    }

    // Turns the placeholder into an unsigned literal: abi 2 makes the module's table begin {2u,
    // "GQVE01", ...}.
    static std::string goodTable(u32 abi) {
        return std::regex_replace(kGoodTable, std::regex("ABI_VERSION"), std::to_string(abi) + "u");
    }

    // Compiles module_rt.cpp and a function table into module.so the way
    // setup builds the game module; dropLinkArg leaves one linker argument out.
    static std::filesystem::path buildLinux(const std::string& name, const std::string& table,
                                            const std::string& textDir, const std::string& dropLinkArg = {}) {
        // Each variant gets its own directory, since the object and source names inside are the
        // same for all of them.
        const auto d = dir_->path() / name;
        std::filesystem::create_directories(d);
        rtest::writeFile(d / "func_table.cpp", table);
        // textDir supplies both the include path and module_rt.cpp, so passing another directory
        // swaps the ABI header for the two sources together.
        const std::string cc =
            std::string(RTEST_CLANG) + joined(support::moduleCompilerArgs()) + " -O2" + " -I" + sh(textDir) + " -c ";
        std::string log;
        if (rtest::runCommand(cc + sh(textDir + "/recomp/module_rt.cpp") + " -o " + sh(d / "module_rt.o"), &log) != 0 ||
            rtest::runCommand(cc + sh(d / "func_table.cpp") + " -o " + sh(d / "func_table.o"), &log) != 0 ||
            rtest::runCommand(std::string(RTEST_LD_LLD) + joined(support::moduleLinkerArgs(), dropLinkArg) + " -o " +
                                  sh(d / "module.so") + " " + sh(d / "module_rt.o") + " " + sh(d / "func_table.o"),
                              &log) != 0) {
            // An ASSERT cannot be used in a function that returns a value. The failure is recorded
            // with the tool's output, and the empty path tells later code that there is no module.
            ADD_FAILURE() << name << ": " << log;
            return {};
        }
        return d / "module.so";
    }

    // Called by each test that needs the good module, so that a test also works when run alone or
    // after another load. The loader's error text is reported here; the bool lets the caller stop.
    static bool loadGood() {
        const support::Result<> loaded = loadGameModule(good_);
        EXPECT_TRUE(test_support::ok(loaded));
        return loaded.ok();
    }

    static rtest::TempDir* dir_;
    static std::filesystem::path good_, abi2_, otherSize_, noExport_, noEhHeader_;
};

rtest::TempDir* Modules::dir_ = nullptr;
std::filesystem::path Modules::good_, Modules::abi2_, Modules::otherSize_, Modules::noExport_, Modules::noEhHeader_;
using ModulesDeath = Modules;

// A type of its own, so a catch of it cannot be satisfied by some other exception.
struct TestExit {};
void throwExit(Ctx&) { throw TestExit{}; }

// The answer depends on the access size: a 4-byte read gives 0x10000, others 1. A test that sees
// 0x10000 knows that the module's read arrived as one 32-bit access.
u32 viRead(u32, int size) { return size == 4 ? 0x10000u : 1u; }

int g_serviced = 0;
void countService(Ctx& c) {
    ++g_serviced;
    // The flag is process-wide and raised by the test; clearing it here keeps it from staying up
    // for later tests.
    __atomic_store_n(g_irqPending, false, __ATOMIC_RELAXED);
    (void)c;
}

}  // namespace

TEST_F(Modules, LoaderErrorsComeFromRealBadModules) {
    // Comparing with the earlier pointer works whether or not a previous test has already bound a
    // module.
    const GameModule* before = gameModule();
    using test_support::failureOf;
    EXPECT_EQ(failureOf(loadGameModule(abi2_)),
              abi2_.string() + " was built for a different version of the game executable");
    // The version number is right in this one and only the table size differs, 192 against 184;
    // the loader reports both cases with the same words.
    EXPECT_EQ(failureOf(loadGameModule(otherSize_)),
              otherSize_.string() + " was built for a different version of the game executable");
    ASSERT_FALSE(noExport_.empty());
    EXPECT_EQ(failureOf(loadGameModule(noExport_)), noExport_.string() + " is not a game module");
    const auto missing = dir_->path() / "missing.so";
    // The error number comes from the system, so any digits are accepted while the rest of the
    // text must match exactly.
    const std::string error = failureOf(loadGameModule(missing));
    EXPECT_TRUE(
        std::regex_match(error, std::regex(literal("could not load " + missing.string()) + " \\(error [0-9]+\\)")))
        << error;
    EXPECT_EQ(gameModule(), before) << "a failed load binds nothing";
}

// The module's own check, called with the runtime's table as the loader
// fills it: a module built for FMA3 (its arguments hold -mfma) takes a table
// only from a runtime whose processor has it; other modules take either.
TEST_F(Modules, AModuleBuiltForFma3NeedsTheRuntimeToReportIt) {
    void* handle = nullptr;
    ModuleInitFn init = nullptr;
    // An ASSERT that fails inside the helper returns only from the helper. This wrapper stops the
    // test as well, before a null init is called.
    ASSERT_NO_FATAL_FAILURE(openGoodInit(handle, init));
    // A copy, so changing its fields leaves the runtime's own table alone.
    RuntimeApi api = runtimeApi();
    ASSERT_EQ(api.hostFma, support::hostHasFma());
    api.hostFma = false;
    const auto& args = support::moduleCompilerArgs();
    const bool builtForFma = std::find(args.begin(), args.end(), "-mfma") != args.end();
    // Compares two truths: with -mfma among the arguments init must return null, without it a
    // table must be accepted.
    EXPECT_EQ(init(&api) == nullptr, builtForFma);
    api.hostFma = true;
    EXPECT_NE(init(&api), nullptr);
    // Ends on the runtime's own table, so the last one handed to the module is not the local copy.
    EXPECT_NE(init(&runtimeApi()), nullptr);
    module_library::close(handle);
}

// The same for the x86-64 level the module was built for (-march=x86-64-vN
// where the processor reaches level 2 or more): a runtime reporting a lower
// level is refused, the same or a higher one taken.
TEST_F(Modules, AModuleBuiltForAnX86LevelNeedsTheRuntimeToReachIt) {
    void* handle = nullptr;
    ModuleInitFn init = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGoodInit(handle, init));
    int built = 0;
    // The prefix is 15 characters long, so "-march=x86-64-v3" leaves "3" and built becomes 3. With
    // no such argument built stays 0, and each level in the loop below must be accepted.
    for (const std::string& a : support::moduleCompilerArgs())
        if (a.rfind("-march=x86-64-v", 0) == 0) built = std::stoi(a.substr(15));
    ASSERT_EQ(runtimeApi().hostLevel, support::hostX86Level());
    EXPECT_EQ(built, support::hostX86Level() >= 2 ? support::hostX86Level() : 0);
    for (int level = 0; level <= 4; ++level) {
        // A fresh copy each round, so the level is the only field that differs. Built for 3,
        // levels 0 to 2 are refused and 3 and 4 taken.
        RuntimeApi api = runtimeApi();
        api.hostLevel = static_cast<u8>(level);
        EXPECT_EQ(init(&api) != nullptr, level >= built) << "runtime at level " << level << ", built for " << built;
    }
    EXPECT_NE(init(&runtimeApi()), nullptr);
    module_library::close(handle);
}

TEST_F(Modules, LoadingNeedsGuestMemoryFirst) {
    // Runs in a child because clearing g_mem would take guest memory away from the tests that
    // follow.
    auto r = rtest::runChild([&] {
        // Refused before the file is opened: nothing of it gets mapped
        // (an earlier test of this process may have loaded it already).
        const auto mapped = [] { return rtest::readFile("/proc/self/maps").find(good_.string()) != std::string::npos; };
        const bool before = mapped();
        g_mem = nullptr;  // as before boot set the memory up
        const support::Result<> loaded = loadGameModule(good_);
        // The outcome travels back as text. If the refused load had newly mapped the file, "
        // (mapped)" would follow the error and the exact comparison below would fail.
        std::printf("%d %s%s\n", loaded ? 1 : 0, loaded.error().c_str(), mapped() && !before ? " (mapped)" : "");
    });
    ASSERT_TRUE(r.exited && r.code == 0) << r.err;
    EXPECT_EQ(r.out, "0 guest memory must be set up before loading the game module\n");
}

TEST_F(Modules, ModuleFunctionsRunByGuestAddress) {
    ASSERT_TRUE(loadGood());
    const GameModule* m = gameModule();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->gameId, "GQVE01");
    EXPECT_EQ(m->funcCount, 10u);
    // The same 184 appears in the header edit of the suite setup; a change to the table's size has
    // to be made in both places.
    EXPECT_EQ(runtimeApi().size, 184u);

    Ctx c;
    c.lr = 0x80001000;
    // 80003100 adds, then calls 80003200, which doubles: (3 + 4) * 2 = 14.
    EXPECT_EQ(callGuest(c, 0x80003100, 3, 4), 14u);  // direct call inside the module
    EXPECT_EQ(c.lr, 0x80001000u);
    EXPECT_EQ(guestSymbol("memtest"), 0x80003300u);
    // The address lies inside a function, 8 bytes past the start of helper at 80003200, and is
    // described relative to it.
    EXPECT_EQ(describeAddress(0x80003208), "helper+0x8 (80003208)");
    c.r[3] = 5;
    // helper is the one function in the module's list of originals; it doubles r3, 5 to 10.
    callOriginal(c, "helper");
    EXPECT_EQ(c.r[3], 10u);

    // Both sides see the same guest memory; I/O goes back to the runtime;
    // the module's own indirect call finds its function.
    setViRegisterRead(viRead);
    wr32(0x80004000, 0x01020304);
    // ctr has to be set before the call, as the function ends by calling through it. The loaded
    // word 01020304 is then doubled by 80003200, which is why r3 is checked against twice the
    // value.
    c.ctr = 0x80003200;
    // The store goes through the uncached mirror C0004010 and is read back at 80004010, the same
    // memory. The halfword BABE stored afterwards at offset 2 repeats the low half of CAFEBABE, so
    // the word stays the same.
    callGuest(c, 0x80003300, 0x80004000, 0xC0004010);
    setViRegisterRead(nullptr);
    EXPECT_EQ(c.r[3], 0x01020304u * 2);
    EXPECT_EQ(rd32(0x80004010), 0xCAFEBABEu);
    EXPECT_EQ(c.r[5], 0x10000u);
}

TEST_F(Modules, ServicesAndSwitchesReachTheModule) {
    ASSERT_TRUE(loadGood());
    SchedHooks hooks;
    hooks.serviceIrq = countService;
    setSchedHooks(hooks);
    g_serviced = 0;
    // Raised before the call, so the poll inside the module function finds a request waiting.
    __atomic_store_n(g_irqPending, true, __ATOMIC_RELAXED);
    setPatch(3, 1);
    initTimeBase();
    wr32(0x80005000, 0x00040000);  // two s16 values, 4 and 0
    Ctx c;
    c.f[2] = -1.0;
    c.f[4] = 2.0;
    c.f[5] = 3.0;
    c.f[6] = 0.5;
    c.f[8] = 2.5;
    c.r[8] = static_cast<u32>(-7);
    c.r[9] = 2;
    c.r[11] = 0x80005000;
    c.gqr[2] = 0x01070000;  // s16, scale 2^-1
    c.call(0x80003800);
    // Hooks and patches outlive the test, so both are put back before the checks.
    setSchedHooks(SchedHooks{});
    setPatch(3, 0);
    EXPECT_TRUE(std::isnan(c.f[1]));
    // 2 * 3 + 0.5 = 6.5.
    EXPECT_EQ(c.f[3], 6.5);
    EXPECT_EQ(static_cast<u32>(bits64(c.f[7])), 2u);  // nearest, ties to even
    EXPECT_EQ(static_cast<u32>(bits64(c.f[9])), 2u);
    EXPECT_EQ(c.r[4], 0x55u);
    // Register 269 is the upper half of the time base. It changes once in 2^32 ticks, so the time
    // between the module's read and this one hardly ever shows.
    EXPECT_EQ(c.r[5], static_cast<u32>(timeBase() >> 32));
    EXPECT_EQ(c.r[6], 1u);
    EXPECT_EQ(g_serviced, 1);
    // Division truncates toward zero: -7 / 2 is -3, where rounding down would give -4.
    EXPECT_EQ(c.r[7], static_cast<u32>(-3));
    EXPECT_EQ(c.r[10], static_cast<u32>(-14));
    // The first s16 is 4, scaled by 2^-1 to 2.0; the second is 0 and lands in the paired half.
    EXPECT_EQ(c.f[10], 2.0);
    EXPECT_EQ(c.ps1[10], 0.0);
}

TEST_F(Modules, ModuleMemoryRoutinesCopyCompareAndFill) {
    ASSERT_TRUE(loadGood());
    const u32 base = 0x80006000;
    const u32 n = 40, shift = 8;
    u8* p = hostp(base);
    // Six areas of 64 bytes, one for each operation or compare operand. The longest reach is shift
    // + n = 48 bytes, so no area runs into the next, and the untouched bytes between them reveal a
    // write past the end.
    std::vector<u8> ref(384);
    for (u32 i = 0; i < ref.size(); ++i) ref[i] = static_cast<u8>(i * 7 + 1);
    for (u32 i = 0; i < n; ++i) ref[192 + i] = ref[128 + i];
    // The pair also tells unsigned from signed compares: as a signed byte F0 is -16 and the order
    // would flip.
    ref[128 + 17] = 0x10;  // the compares differ first at byte 17
    ref[192 + 17] = 0xF0;
    ref[192 + 30] = 0x00;  // and the other way round later
    // Guest memory gets its copy before the reference is changed, so the host's routines and the
    // module's start from the same bytes.
    std::memcpy(p, ref.data(), ref.size());
    std::memmove(ref.data() + shift, ref.data(), n);
    std::memmove(ref.data() + 64, ref.data() + 64 + shift, n);
    std::memset(ref.data() + 256, 0xA5, n);
    std::memcpy(ref.data() + 320, ref.data() + 256, n);
    Ctx c;
    c.r[3] = base;
    c.r[4] = shift;
    c.r[5] = n;
    c.r[9] = 0x1A5;  // memset takes the low byte
    c.call(0x80003A00);
    EXPECT_EQ(std::vector<u8>(p, p + ref.size()), ref);
    // The C standard promises only the sign of a memcmp result; exactly -1 and 1 are what the
    // module's own routine returns.
    EXPECT_EQ(c.r[6], static_cast<u32>(-1));
    EXPECT_EQ(c.r[7], 1u);
    EXPECT_EQ(c.r[8], 0u);
}

TEST_F(Modules, ExceptionsFromHostCodeCrossModuleFrames) {
    ASSERT_TRUE(loadGood());
    // Must come before the first call: the module function keeps its lookup in a static, so a null
    // found then would stay for as long as the module is loaded.
    hleRegister("TestThrow", throwExit);
    Ctx c;
    c.r[3] = 1;
    bool caught = false;
    try {
        callGuest(c, 0x80003400);
    } catch (const TestExit&) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    // The function writes BAD only after the host call returns, so any other value shows that the
    // rest of it was skipped.
    EXPECT_NE(c.r[3], 0xBADu);
}

// The same throw through a module linked without the unwind index ends in
// std::terminate: the test above really unwinds through module frames.
TEST_F(ModulesDeath, WithoutTheUnwindIndexTheThrowTerminates) {
    ASSERT_FALSE(noEhHeader_.empty());
    // The body runs in a child process. Codes 3, 4 and 5 stand for a failed load, a caught
    // exception and a normal return, and each fails the test; only the abort raised by
    // std::terminate passes.
    EXPECT_EXIT(
        {
            if (!loadGameModule(noEhHeader_)) std::_Exit(3);
            hleRegister("TestThrow", throwExit);
            Ctx c;
            try {
                callGuest(c, 0x80003400);
            } catch (const TestExit&) {
                std::_Exit(4);  // caught: the header made no difference
            }
            std::_Exit(5);
        },
        testing::KilledBySignal(SIGABRT), "");
}

TEST_F(ModulesDeath, FatalPathsFromModuleCode) {
    ASSERT_TRUE(loadGood());
    Ctx c;
    // The percent sign checks that the message is printed as it is and not taken as a format
    // string.
    EXPECT_DEATH(c.call(0x80003500), literal("[recomp FATAL] module says 100% done"));
    // 80003604 lies within the function at 80003600, but a call needs the exact start address of a
    // function.
    EXPECT_DEATH(c.call(0x80003600),
                 literal("[recomp FATAL] call to 80003604: no function starts there (lr=80003610)"));
    EXPECT_DEATH(c.call(0x80003700), literal("[recomp FATAL] unimplemented instruction FC00000E at 80003704"));
    EXPECT_DEATH(
        c.call(0x80003900),
        literal("[recomp FATAL] SDK function NeverRegistered (80003900) has no HLE implementation (lr=80003920)"));
}

TEST_F(Modules, TraceAndWatchSwitchesAreCopiedAtLoad) {
    auto r = rtest::runChild([&] {
        // The order counts: the environment is set first, then read by the two init calls, and the
        // module is loaded last so that it receives the switches. The child keeps the settings out
        // of the other tests.
        setenv("QV_TRACE", "ring", 1);
        setenv("QV_WATCH", "80004010", 1);
        initDiagnostics();
        initWatch();
        if (const support::Result<> loaded = loadGameModule(good_); !loaded)
            std::printf("%s\n", loaded.error().c_str());
        Ctx c;
        callGuest(c, 0x80003100, 1, 2);
        // Two functions are entered, 80003100 and then 80003200, so the ring position is 2 and the
        // second is the last one recorded.
        std::printf("last %08X pos %u\n", c.lastFn, c.ringPos);
        c.ctr = 0x80003200;
        callGuest(c, 0x80003300, 0x80004000, 0x80004010);
    });
    ASSERT_TRUE(r.exited && r.code == 0) << r.err;
    EXPECT_EQ(r.out,
              "last 80003200 pos 2\n"
              "[watch] store32 80004010 = CAFEBABE in 80003300 (thread 00000000)\n"
              "[watch] store16 80004012 = 0000BABE in 80003300 (thread 00000000)\n");
}

TEST_F(Modules, OnlyTheInitFunctionIsExportedAndNothingImported) {
    std::string out;
    ASSERT_EQ(rtest::runCommand(std::string(RTEST_LLVM_NM) + " -D --defined-only " + sh(good_), &out), 0) << out;
    // regex_match has to cover the whole output, so a second exported symbol fails the test as
    // well.
    EXPECT_TRUE(std::regex_match(out, std::regex("[0-9a-f]+ T qv_module_init\n"))) << out;
    ASSERT_EQ(rtest::runCommand(std::string(RTEST_LLVM_NM) + " -D --undefined-only " + sh(good_), &out), 0) << out;
    // An empty list means the module needs no symbol from the host or a C library; it reaches the
    // runtime through the table passed to init.
    EXPECT_EQ(out, "");
}

// Uses no fixture, since the DLL is only built and inspected, never loaded.
TEST(WindowsModule, DllHasTheSingleExportAndNoImports) {
    if (std::string(RTEST_CLANG).empty() || std::string(RTEST_LLD_LINK).empty() ||
        std::string(RTEST_LLVM_READOBJ).empty())
        GTEST_SKIP() << "clang, lld-link or llvm-readobj not found";
    rtest::TempDir dir;
    // A frame above a page makes the compiler call the stack probe.
    std::string table = std::regex_replace(kGoodTable, std::regex("ABI_VERSION"), "kModuleAbiVersion");
    // 20000 bytes is well above a 4096-byte page. The array is volatile and indexed from
    // registers, so the optimiser cannot drop it. With /nodefaultlib the link succeeds only if the
    // module's own objects supply the probe.
    table = std::regex_replace(
        table, std::regex("void f_80003500\\(Ctx& c\\) \\{"),
        "void f_80003500(Ctx& c) { volatile u8 big[20000]; big[c.r[3] % 20000u] = 1; c.r[4] = big[c.r[5] % 20000u];");
    rtest::writeFile(dir / "func_table.cpp", table);
    const std::string cc =
        std::string(RTEST_CLANG) + " --target=x86_64-pc-windows-msvc" + kCommonFlags + " -I" + sh(kTextDir) + " -c ";
    std::string log;
    ASSERT_EQ(rtest::runCommand(cc + sh(kTextDir + "/recomp/module_rt.cpp") + " -o " + sh(dir / "module_rt.obj"), &log),
              0)
        << log;
    ASSERT_EQ(rtest::runCommand(cc + sh(dir / "func_table.cpp") + " -o " + sh(dir / "func_table.obj"), &log), 0) << log;
    ASSERT_EQ(
        rtest::runCommand(
            std::string(RTEST_LLD_LINK) + " /dll /noentry /nodefaultlib /machine:x64 /opt:ref /incremental:no /out:" +
                sh(dir / "module.dll") + " " + sh(dir / "module_rt.obj") + " " + sh(dir / "func_table.obj"),
            &log),
        0)
        << log;
    ASSERT_EQ(rtest::runCommand(
                  std::string(RTEST_LLVM_READOBJ) + " --coff-exports --coff-imports " + sh(dir / "module.dll"), &log),
              0)
        << log;
    std::smatch m;
    std::string rest = log;
    std::vector<std::string> exports;
    // [^}]* cannot cross a closing brace, so each name is taken from its own Export block.
    const std::regex exportName("Export \\{[^}]*Name: ([A-Za-z_0-9]+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), exportName); it != std::sregex_iterator(); ++it)
        exports.push_back((*it)[1]);
    EXPECT_EQ(exports, std::vector<std::string>{"qv_module_init"}) << log;
    EXPECT_EQ(log.find("Import {"), std::string::npos) << log;
    // The entry-point form links too.
    ASSERT_EQ(rtest::runCommand(
                  std::string(RTEST_LLD_LINK) + " /dll /entry:qv_module_entry /nodefaultlib /machine:x64 /out:" +
                      sh(dir / "module2.dll") + " " + sh(dir / "module_rt.obj") + " " + sh(dir / "func_table.obj"),
                  &log),
              0)
        << log;
}
