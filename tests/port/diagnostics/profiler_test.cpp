// The sampling profiler: its switch, the profile's text from given samples,
// and a real profile of a PowerPC title that spends its time in one guest
// function and one host function.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "port/app/runtime_hooks.h"
#include "port/diagnostics/profiler.h"
#include "src/recomp/console/core/dispatch.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"
#include "tests/support/temp_dir.h"

namespace pp = port::profile;

namespace {

TEST(ProfilerSpec, KindsDelaySecondsAndFile) {
    struct Row {
        const char* text;
        bool on;
        unsigned mask;
        double delay, seconds;
        const char* path;
    } rows[] = {
        {"guest+render,5,10", true, 0x0A, 5, 10, "qv_profile.txt"},
        {"host,0.5,2,/tmp/p.txt", true, 0x01, 0.5, 2, "/tmp/p.txt"},
        {"fifo,1,2,", true, 0x04, 1, 2, "qv_profile.txt"},
        {"renderer+timers+audio+nonsense,0,1", true, 0x32, 0, 1, "qv_profile.txt"},
        {"guest,1,2,a file, with commas", true, 0x08, 1, 2, "a file, with commas"},
        {"guest,5", false, 0, 0, 0, ""},
        {"guest", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
        {",1,2", false, 0, 0, 0, ""},
    };
    for (const Row& r : rows) {
        pp::Spec s;
        EXPECT_EQ(pp::parseSpec(r.text, s), r.on) << r.text;
        if (!r.on) continue;
        EXPECT_EQ(s.kindMask, r.mask) << r.text;
        EXPECT_EQ(s.delay, r.delay) << r.text;
        EXPECT_EQ(s.seconds, r.seconds) << r.text;
        EXPECT_EQ(s.path, r.path) << r.text;
    }
    pp::Spec s;
    EXPECT_FALSE(pp::parseSpec(nullptr, s));
}

// Names by address: 1..9 are functions, 50 the scheduler's turn wait.
std::string fakeName(std::uint64_t address, bool) {
    if (address == 50) return "recomp::sched::(anonymous namespace)::waitTurn(recomp::GuestThread*)";
    return "f" + std::to_string(address);
}

pp::ProfileSample sample(std::uint32_t kind, std::vector<std::uint64_t> frames) {
    pp::ProfileSample s;
    s.kind = kind;
    s.count = static_cast<std::uint32_t>(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) s.frames[i] = frames[i];
    return s;
}

TEST(ProfileText, SelfAndInclusiveShares) {
    const std::vector<pp::ProfileSample> samples = {
        sample(3, {1, 2, 3}), sample(3, {1, 2, 3}), sample(3, {2, 3}), sample(3, {4, 4, 4, 3}),
        sample(3, {50, 9}),   sample(4, {50, 9}),   sample(1, {7}),
    };
    EXPECT_EQ(pp::profileText(samples, fakeName),
              "== render: 1 samples\n-- self\n100.00% f7\n-- inclusive\n100.00% f7\n"
              "== guest: 4 samples\n-- self\n 50.00% f1\n 25.00% f4\n 25.00% f2\n"
              "-- inclusive\n100.00% f3\n 75.00% f2\n 50.00% f1\n 25.00% f4\n");
    // A kind whose samples all wait for the turn has no section.
}

// A PowerPC title alternating a guest loop and a host spin: both are the
// functions where its guest thread spends its time.
std::atomic<int> g_spins{0};
__attribute__((noinline)) void hostSpinForProfile(recomp::Ctx&) {
    ++g_spins;
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
    volatile unsigned x = 0;
    while (std::chrono::steady_clock::now() < end)
        for (int i = 0; i < 4096; ++i) x = x * 3 + 1;
}

TEST(ProfilerTitle, TheHotGuestAndHostFunctionsTopTheProfile) {
    port::connectRuntime();
    recomp::hleRegister("QVHostSpin", hostSpinForProfile);
    test_support::TempDir dir;
    pp::Spec spec;
    spec.kindMask = 1u << 3;  // guest
    spec.delay = 0.3;
    spec.seconds = 1.5;
    spec.path = (dir / "qv_profile.txt").string();
    std::string dol;
    ASSERT_NO_FATAL_FAILURE(
        ppcguest::buildAndLoadModule(PPC_GUEST_DIR, std::max(1u, std::thread::hardware_concurrency()), dol));
    ASSERT_NO_FATAL_FAILURE(ppcguest::loadProgram(dol));
    // Started once the module is built: on a busy machine the build alone
    // can outlast the sampling window.
    pp::testing::start(spec, -1);
    const std::string ran = ppcguest::bootAndRun();
    EXPECT_EQ(g_spins.load(), 3000);
    EXPECT_NE(ran.find("done\n"), std::string::npos) << ran;
    for (int i = 0; i < 3000 && !pp::testing::finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(pp::testing::finished());
    const std::string text = ppcguest::readFile(spec.path);
    ASSERT_EQ(text.rfind("== guest: ", 0), 0u) << text << ran;
    EXPECT_EQ(text.find("== host"), std::string::npos);
    const std::size_t self = text.find("-- self\n") + 8;
    const std::size_t second = text.find('\n', self) + 1;
    const std::string top = text.substr(self, text.find('\n', second) - self);
    EXPECT_NE(top.find("module!hot_guest_work"), std::string::npos) << text;
    EXPECT_NE(top.find("hostSpinForProfile"), std::string::npos) << text;
    // Each is on the stack of its share of the samples, no more than all.
    EXPECT_EQ(text.find("100.01%"), std::string::npos);
}

}  // namespace
