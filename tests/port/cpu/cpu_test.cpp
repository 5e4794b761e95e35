// Thread placement: the cores found from a sysfs tree, the kinds the thread
// names give, prism's thread hooks, and the policy lines of each kind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "port/cpu/cpu.h"
#include "prism/thread/thread_options.h"
#include "tests/port/base/child.h"
#include "tests/port/base/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The sysfs tree is built in a temporary directory, so the cores of the machine running the test
// don't affect the result.
TEST(CpuPlacement, CoreDiscovery) {
    TempDir dir;
    // A range and a single number share one line: 0-7 gives eight cores and 16 a ninth, which is
    // the size expected below.
    writeFile(dir.path() / "cpu_core" / "cpus", "0-7,16\n");
    writeFile(dir.path() / "cpu_atom" / "cpus", "8-15\n");
    port::cpu::CoreMap hybrid = port::cpu::discoverCoresFrom(dir.path(), 17);
    EXPECT_TRUE(hybrid.hybrid);
    EXPECT_EQ(hybrid.performance.size(), 9u);
    EXPECT_EQ(hybrid.efficiency.size(), 8u);
    // The table is indexed by processor number: 1 marks a performance core, 2 an efficiency core,
    // and 0 a number in neither list, such as 17.
    EXPECT_EQ(hybrid.table[16], 1);
    EXPECT_EQ(hybrid.table[9], 2);
    EXPECT_EQ(hybrid.table[17], 0);

    // Without the efficiency list the machine counts as flat. The cpu_core file still names nine
    // processors, yet the result has four, the count passed in.
    fs::remove_all(dir.path() / "cpu_atom");
    port::cpu::CoreMap flat = port::cpu::discoverCoresFrom(dir.path(), 4);
    EXPECT_FALSE(flat.hybrid);
    EXPECT_EQ(flat.performance.size(), 4u);
    EXPECT_TRUE(flat.efficiency.empty());
    EXPECT_NE(port::cpu::cpuName(), "");
}

TEST(CpuPlacement, ThreadNamesGiveKinds) {
    int kinds[4] = {};
    const char* names[4] = {"Main thread", "Prism render worker", "Prism FIFO processor", "Prism texture worker 0"};
    // A fresh thread per name keeps one name's kind from showing up under the next. Joining inside
    // the loop also keeps the process-wide stdout captures from overlapping.
    for (int i = 0; i < 4; ++i)
        std::thread([&, i] {
            testing::internal::CaptureStdout();
            port::cpu::onThreadNamed(names[i]);
            testing::internal::GetCapturedStdout();
            kinds[i] = port::cpu::threadKind();
        }).join();
    EXPECT_EQ(kinds[0], 0);
    EXPECT_EQ(kinds[1], 1);
    EXPECT_EQ(kinds[2], 2);
    // A texture worker's name gives no kind, reported as -1.
    EXPECT_EQ(kinds[3], -1);
}

// prism's threads reach the policy through the hooks initialize installs.
TEST(CpuPlacement, InitializeInstallsPrismThreadHooks) {
    // Clearing the hooks first means the pointer checks at the end can pass only if initialize
    // installed them.
    prism::thread::set_thread_hooks(nullptr, nullptr);
    testing::internal::CaptureStdout();
    port::cpu::initialize();
    // No expectation uses -2, so a thread body that never stored its kind would fail the test.
    int fifo = -2, texture = -2;
    std::thread([&] {
        prism::thread::ThreadOptions{"Prism FIFO processor", 1, false}.apply();
        fifo = port::cpu::threadKind();
        prism::thread::run_work_item_hook();
    }).join();
    std::thread([&] {
        prism::thread::ThreadOptions{"Prism texture worker 0", 0, false}.apply();
        texture = port::cpu::threadKind();
    }).join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(prism::thread::detail::name_hook(), &port::cpu::onThreadNamed);
    EXPECT_EQ(prism::thread::detail::work_item_hook(), &port::cpu::sampleCore);
    EXPECT_EQ(fifo, 2);
    EXPECT_EQ(texture, -1);
}

TEST(CpuPlacement, PolicyLinesOncePerKindAndFocusChanges) {
    auto capture = [](auto fn) {
        testing::internal::CaptureStdout();
        fn();
        return testing::internal::GetCapturedStdout();
    };
    // The variable changes before initialize, which is called again inside the capture.
    setenv("QV_CPU_QOS", "0", 1);
    std::string off = capture([] {
        port::cpu::initialize();
        std::thread([] { port::cpu::applyThreadPolicy(port::cpu::ThreadKind::Audio); }).join();
    });
    EXPECT_NE(off.find("[cpu] thread policy off (QV_CPU_QOS=0)"), std::string::npos) << off;
    EXPECT_EQ(off.find("audio thread"), std::string::npos) << off;

    unsetenv("QV_CPU_QOS");
    std::string on = capture([] {
        port::cpu::initialize();
        // Two guest threads run one after the other, so the second has the chance to repeat the
        // policy line.
        for (int i = 0; i < 2; ++i)
            std::thread([] {
                port::cpu::applyThreadPolicy(port::cpu::ThreadKind::Guest);
                EXPECT_EQ(port::cpu::threadKind(), 3);
            }).join();
    });
    EXPECT_NE(on.find("[cpu] power throttling (EcoQoS) for the process: unchanged (not supported)"), std::string::npos);
    std::size_t first = on.find("[cpu] guest thread: priority above normal");
    EXPECT_NE(first, std::string::npos) << on;
    // Searching from one past the first match finds a second line if there is one.
    EXPECT_EQ(on.find("[cpu] guest thread:", first + 1), std::string::npos) << on;

    std::string focus = capture([] {
        // Reports of 1, 1, 0, 1 give two lines: the opening 1s match the state already held and
        // print nothing.
        port::cpu::reportFocus(1);
        port::cpu::reportFocus(1);
        port::cpu::reportFocus(0);
        port::cpu::reportFocus(1);
    });
    EXPECT_EQ(focus, "[cpu] window lost the focus\n[cpu] window has the focus\n");
}

}  // namespace
