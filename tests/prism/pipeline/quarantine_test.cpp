// The bad-pipeline quarantine around builds, with the device's error scopes
// replaced by a stand-in that reports the errors a test asks for; and the
// stuck-build test switch in a child process.
#include "prism/pipeline/quarantine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "prism/base/log.h"
#include "prism/pipeline/crash_journal.h"
#include "tests/prism/gfx/log_capture.h"
#include "tests/prism/pipeline/store_process.h"
#include "tests/support/temp_dir.h"

namespace prism::pipeline {
namespace {

// Drives build_with_quarantine with pipelines that exist in name only and with error scopes that
// report whatever the running test has put in next_errors. The tests follow a configuration hash
// through its outcomes: built, failed but free to be tried again, refused for good, or suspected
// after a crash. The bad list and the captured log are shared by the whole process, so the fixture
// clears the list around each test and the log before it. The last test works on a real child
// process instead, since the switch it covers is read from the environment.
CompiledPipeline fake_pipeline() {
    // The address is made up and never dereferenced; it only has to be non-null to count as a
    // pipeline. The deleter does nothing because there is no object to release.
    return CompiledPipeline(CompiledPipeline::Handle(reinterpret_cast<WGPURenderPipeline>(0x10), [](auto) {}), nullptr);
}

class Quarantine : public ::testing::Test {
protected:
    void SetUp() override {
        test::clear_log();
        clear_bad_list();
        // The second callback hands out a copy of next_errors after each build. Nothing resets
        // that field between builds, so a test that wants a later build to succeed must clear it
        // itself.
        set_build_error_scopes({[] {}, [this] { return next_errors; }});
    }
    void TearDown() override {
        // The installed callback captures this fixture, so it has to go before the fixture is
        // destroyed.
        set_build_error_scopes({});
        clear_bad_list();
    }
    // Builds through the wrapper; counts the inner builds.
    CompiledPipeline build(uint64_t hash, bool ok = true) {
        return build_with_quarantine(ShaderType::kGx, hash, [&] {
            ++inner_builds;
            // A default-constructed CompiledPipeline is the failed result: its ok() is false.
            return ok ? fake_pipeline() : CompiledPipeline();
        });
    }
    BuildErrors next_errors;
    int inner_builds = 0;
};

TEST_F(Quarantine, AValidationErrorRecordsTheConfigurationAsBad) {
    next_errors.validation = true;
    next_errors.validation_message = "blend factor not allowed";
    // The inner build returned a usable pipeline here; the reported validation error alone makes
    // the wrapper withhold it.
    EXPECT_FALSE(build(0x11).ok());
    EXPECT_TRUE(test::log_contains(
        "pipeline config 0000000000000011 (type 1): creation failed, recorded as bad: blend factor not allowed",
        kLogError));
    EXPECT_TRUE(
        test::log_contains("pipeline config 0000000000000011 (type 1) recorded as bad: creation failed", kLogWarning));
    EXPECT_TRUE(is_quarantined(0x11));
    EXPECT_TRUE(recorded_as_bad(0x11));
    // With the errors gone, a second refusal can only come from the recorded entry, and
    // inner_builds staying at 1 shows that the builder was not called.
    next_errors = {};
    EXPECT_FALSE(build(0x11).ok());
    EXPECT_EQ(inner_builds, 1) << "never built again";
}

TEST_F(Quarantine, InternalAndOutOfMemoryErrorsAreNotRemembered) {
    // Round 0 reports an internal error and round 1 an out-of-memory error, both for the same
    // hash.
    for (int kind = 0; kind < 2; ++kind) {
        next_errors = {};
        (kind == 0 ? next_errors.internal : next_errors.out_of_memory) = true;
        (kind == 0 ? next_errors.internal_message : next_errors.out_of_memory_message) = "device busy";
        EXPECT_FALSE(build(0x22).ok());
        EXPECT_TRUE(
            test::log_contains("pipeline config 0000000000000022 (type 1): creation failed: device busy", kLogError));
        EXPECT_FALSE(is_quarantined(0x22));
    }
    next_errors = {};
    EXPECT_TRUE(build(0x22).ok());
    // Two failed rounds plus the successful one: every attempt reached the builder.
    EXPECT_EQ(inner_builds, 3);
}

TEST_F(Quarantine, ABuildThatGivesNothingWithoutAnErrorIsBad) {
    EXPECT_FALSE(build(0x33, false).ok());
    EXPECT_TRUE(test::log_contains("recorded as bad: shader compilation failed", kLogWarning));
    EXPECT_TRUE(is_quarantined(0x33));
}

TEST_F(Quarantine, ACrashSuspectIsBuiltAndLiftedOrQuarantinedAtTheSecondCrash) {
    record_bad_pipeline(ShaderType::kGx, 0x44, BadReason::kCrashSuspect,
                        "the previous run ended while it was being created");
    // One crash only raises suspicion, so the configuration still gets a build to prove itself.
    EXPECT_FALSE(is_quarantined(0x44));
    EXPECT_TRUE(build(0x44).ok());
    EXPECT_TRUE(
        test::log_contains("pipeline config 0000000000000044: built fine after a crash, quarantine lifted", kLogInfo));
    BadEntry e;
    // The successful build removed the entry altogether, rather than just marking it as allowed.
    EXPECT_FALSE(find_bad_entry(0x44, e));

    record_bad_pipeline(ShaderType::kGx, 0x55, BadReason::kCrashSuspect, "crashed");
    EXPECT_FALSE(test::log_contains("(repeatedly;"));
    // The second report for the same hash raises its crash count to 2, which turns the suspect
    // into a quarantined configuration.
    record_bad_pipeline(ShaderType::kGx, 0x55, BadReason::kCrashSuspect, "crashed");
    EXPECT_TRUE(
        test::log_contains("pipeline config 0000000000000055 (type 1) recorded as crash suspect: crashed (repeatedly; "
                           "it will not be built "
                           "any more)",
                           kLogWarning));
    ASSERT_TRUE(find_bad_entry(0x55, e));
    EXPECT_EQ(e.crashes, 2u);
    EXPECT_TRUE(is_quarantined(0x55));
    EXPECT_FALSE(build(0x55).ok());
    // The one inner build is that of 0x44; 0x55 was refused without calling the builder.
    EXPECT_EQ(inner_builds, 1);
}

TEST_F(Quarantine, ABadConfigurationStaysBadWhenItIsAlsoASuspect) {
    record_bad_pipeline(ShaderType::kClear, 0x66, BadReason::kBad, "creation failed");
    // Emptying the log here lets the check below show that the second report is silent.
    test::clear_log();
    record_bad_pipeline(ShaderType::kClear, 0x66, BadReason::kCrashSuspect, "crashed");
    EXPECT_TRUE(test::log_lines().empty());
    BadEntry e;
    ASSERT_TRUE(find_bad_entry(0x66, e));
    EXPECT_EQ(e.reason, 1u);
    // The suspect report is dropped entirely: neither the reason nor the crash count changes.
    EXPECT_EQ(e.crashes, 0u);
}

TEST_F(Quarantine, TheBuildIsInFlightWhileItRuns) {
    char text[128];
    const CompiledPipeline p = build_with_quarantine(ShaderType::kClear, 0x77, [&] {
        // With 0 as the first argument even a build that has only just begun is listed.
        EXPECT_EQ(list_stuck_builds(0, text, sizeof text), 1u);
        // Searching backwards from position 0 makes this a prefix test; the elapsed time after
        // "for " varies and is left unchecked.
        EXPECT_EQ(std::string(text).rfind("config 0000000000000077 (type 0) for ", 0), 0u) << text;
        return fake_pipeline();
    });
    EXPECT_TRUE(p.ok());
    EXPECT_EQ(list_stuck_builds(0, text, sizeof text), 0u);
}

// PRISM_TEST_STUCK_PIPELINE holds one build of the run: the N-th, S seconds
// (120 unless said).
TEST(StuckPipelineTest, TheNthBuildIsHeld) {
    test_support::TempDir dir("stuck-build");
    struct Case {
        const char* value;
        const char* line;
        bool wait;
    };
    // "3,1" holds the third build for one second and is waited out; "3" falls back to 120 seconds,
    // so that child is killed once its message is seen.
    const Case cases[] = {{"3,1", "held for 1 s", true}, {"3", "held for 120 s", false}};
    for (const Case& c : cases) {
        // The child inherits the environment when it is spawned, so the variable must be set
        // before start().
        setenv("PRISM_TEST_STUCK_PIPELINE", c.value, 1);
        store_test::Process p;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(p.start(STORE_CHILD, {dir.path().string(), "run", "--configs", "4"}, (dir / "err.txt").string()));
        unsetenv("PRISM_TEST_STUCK_PIPELINE");
        std::string line;
        // The first two builds each print a line, which shows that they were not held.
        for (int built = 0; built < 2; ++built) ASSERT_TRUE(p.read_line(line));
        // The third build waits; its line comes once it is let go.
        for (int i = 0; i < 200 && p.errors().find("PRISM_TEST_STUCK_PIPELINE") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_NE(p.errors().find(std::string("PRISM_TEST_STUCK_PIPELINE: pipeline config ")), std::string::npos);
        EXPECT_NE(p.errors().find(c.line), std::string::npos) << p.errors();
        if (c.wait) {
            // Reading to the end of the output before waiting keeps the child from blocking on a
            // full pipe.
            const std::string rest = p.read_all();
            EXPECT_EQ(p.wait(), 0);
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
            EXPECT_NE(rest.find("status"), std::string::npos) << rest;
        } else {
            p.kill_now();
            // Collects the killed child; its exit status is of no interest.
            p.wait();
        }
    }
}

}  // namespace
}  // namespace prism::pipeline
