// A PowerPC title that faults in guest code (a call through a null function
// pointer): the runtime's fatal error ends the run through the abort
// handler, whose crash block shows the guest thread's registers and the
// guest call chain by the title's own symbols.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

#include "port/app/runtime_hooks.h"
#include "port/diagnostics/crash.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using namespace ppcguest;

TEST(GuestCrash, TheTraceShowsTheGuestsRegistersAndCallChain) {
    // First, as in the program: the guest memory's fault handler then hands
    // every fault that is not its own on to the crash handlers.
    port::crash::installHandlers();
    port::connectRuntime();
    std::string dol;
    ASSERT_NO_FATAL_FAILURE(buildAndLoadModule(PPC_GUEST_DIR, std::max(1u, std::thread::hardware_concurrency()), dol));
    ASSERT_NO_FATAL_FAILURE(loadProgram(dol));
    test_support::TempDir dir;
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            port::crash::setTraceFolder(dir.path().string());
            bootAndRun(nullptr, false);
        },
        ::testing::ExitedWithCode(3), "=== crash: abort\\(\\) ===");

    std::string trace;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("crash_trace_", 0) == 0) trace = readFile(e.path().string());
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.find("\n=== crash: abort() ===\n  thread "), 0u) << trace;
    EXPECT_NE(trace.find("  fatal error: call to null (lr="), std::string::npos) << trace;
    std::smatch m;
    // r3 holds the value passed to crash_in_guest when it called through the pointer.
    ASSERT_TRUE(std::regex_search(trace, m,
                                  std::regex("  guest thread [0-9A-F]{8}, registers as last written back:\n    r0  "
                                             " [0-9A-F]{8} [0-9A-F]{8} [0-9A-F]{8} 12345678 ")))
        << trace;
    EXPECT_TRUE(std::regex_search(trace, m, std::regex("\n    lr [0-9A-F]{8}  ctr 00000000  cr [0-9A-F]{8}  msr ")))
        << trace;
    // Innermost first: where the null call returns to, then its callers.
    EXPECT_TRUE(
        std::regex_search(trace, m,
                          std::regex("  guest call chain:\n    #00 [0-9A-F]{8} crash_in_guest\\+0x[0-9A-F]+\n    "
                                     "#01 [0-9A-F]{8} guest_caller\\+0x[0-9A-F]+\n    #02 [0-9A-F]{8} "
                                     "main\\+0x[0-9A-F]+\n")))
        << trace;
}

}  // namespace
