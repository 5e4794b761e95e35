// The log sink: the application's callback or one line on standard error.
#include "prism/base/log_sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "prism/base/log.h"

namespace {

// Drives prism::log_message and prism::log_report down both output paths and compares the text
// exactly. On the callback path, capture copies each line into g_lines, which the fixture empties
// before a test; on the other path no callback is set and gtest holds what reaches standard error.
// The callback is state of the whole process, so the fixture clears it before and after its tests.
// The death test needs no fixture, because its callback is set only in the child process.
struct Captured {
    int level;
    std::string module;
    std::string message;
};
std::vector<Captured> g_lines;

// The message is copied by length because it may hold NUL bytes. g_lines has no lock, so only
// tests that log from one thread may use this callback.
void capture(int level, const char* module, const char* message, size_t length) {
    g_lines.push_back({level, module, std::string(message, length)});
}

class LogSink : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        prism::set_log_callback(nullptr);
    }
    void TearDown() override { prism::set_log_callback(nullptr); }
};

TEST_F(LogSink, StandardErrorLinesNameLevelAndModule) {
    // Levels 0 to 4 have names; 7 and -1 lie outside on either side and print as unknown. A null
    // module prints as empty brackets.
    struct Case {
        int level;
        const char* module;
        const char* expected;
    } cases[] = {
        {0, "prism::gfx", "[debug] [prism::gfx] text\n"},
        {1, "m", "[info] [m] text\n"},
        {2, "m", "[warning] [m] text\n"},
        {3, "m", "[error] [m] text\n"},
        {4, "m", "[fatal] [m] text\n"},
        {7, "m", "[unknown] [m] text\n"},
        {-1, nullptr, "[unknown] [] text\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // A length of 4 cuts the text to "text", and the sink adds the newline itself.
        prism::log_message(c.level, c.module, "text and more", 4);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << c.level;
    }
}

TEST_F(LogSink, BracesInTheMessageArePrintedAsTheyAre) {
    testing::internal::CaptureStderr();
    // The braces arrive in an argument, so a second formatting pass over the finished message
    // would show up here as changed or failed output.
    prism::log_report(prism::LogModule{"prism::card"}, prism::kLogWarning, "{}", std::string("bad {} and {0} {:x}"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[warning] [prism::card] bad {} and {0} {:x}\n");
}

// A module of outside text shows each whole line printable and cut; a
// module's floor drops its lower lines before the sink, as does the global
// minimum.
TEST_F(LogSink, OutsideTextModulesAndFloors) {
    prism::set_log_callback(capture);
    std::atomic<int> floor{prism::kLogInfo};
    // The module keeps a pointer to floor, so floor must outlive it, and the change to debug below
    // works on the next report.
    const prism::LogModule outside{"prism::dvd", true, &floor};
    prism::log_report(outside, prism::kLogWarning, "path {} and {}", "\x1b[2J", std::string(3000, 'p'));
    prism::log_report(outside, prism::kLogDebug, "below the floor");
    floor = prism::kLogDebug;
    prism::log_report(outside, prism::kLogDebug, "at the floor \x7f");
    prism::log_report(prism::LogModule{"prism::gx"}, prism::kLogInfo, "plain \x7f");
    prism::set_log_min_level(prism::kLogWarning);
    prism::log_report(outside, prism::kLogInfo, "below the minimum");
    // The fixture resets only the callback; without this line the raised minimum would swallow
    // lower lines in later tests.
    prism::set_log_min_level(prism::kLogDebug);
    ASSERT_EQ(g_lines.size(), 3u);
    // The escaped start, "path \x1B[2J and ", is 17 characters, so 1983 of the 3000 p's fit before
    // the cut at 2000, and the dots come on top.
    EXPECT_EQ(g_lines[0].message, "path \\x1B[2J and " + std::string(2000 - 17, 'p') + "...");
    EXPECT_EQ(g_lines[1].message, "at the floor \\x7F");
    EXPECT_EQ(g_lines[2].message, "plain \x7f");
}

TEST_F(LogSink, TheCallbackGetsTheLineAndNothingIsPrinted) {
    prism::set_log_callback(capture);
    testing::internal::CaptureStderr();
    const char text[] = {'a', '\0', 'b'};
    prism::log_message(3, nullptr, text, sizeof text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].level, 3);
    EXPECT_EQ(g_lines[0].module, "");
    EXPECT_EQ(g_lines[0].message, std::string(text, 3));  // the given length, not up to a NUL
}

TEST_F(LogSink, LinesOfManyThreadsNeverInterleave) {
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            const std::string text(200, static_cast<char>('a' + t));
            for (int i = 0; i < 300; ++i) prism::log_message(1, "prism::gx::fifo", text.data(), text.size());
        });
    }
    // Join before the capture ends, or late lines would miss it.
    for (auto& th : threads) th.join();
    const std::string out = testing::internal::GetCapturedStderr();
    size_t lines = 0, start = 0;
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1, ++lines) {
        const std::string line = out.substr(start, nl - start);
        const std::string head = "[info] [prism::gx::fifo] ";
        ASSERT_EQ(line.size(), head.size() + 200) << line;
        ASSERT_EQ(line.compare(0, head.size(), head), 0) << line;
        // Each thread writes its own letter, so a second letter after the head means two lines
        // were mixed.
        ASSERT_EQ(line.find_first_not_of(line[head.size()], head.size()), std::string::npos) << line;
    }
    EXPECT_EQ(lines, 8u * 300u);
    // start stands just past the last newline; equality shows that no unfinished piece follows.
    EXPECT_EQ(start, out.size());
}

void throwing(int, const char*, const char*, size_t) { throw std::runtime_error("sink broke"); }

TEST(LogSinkDeathTest, AnExceptionWhileWritingEndsTheProgram) {
    // This style runs the test binary afresh for the child instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            prism::set_log_callback(throwing);
            try {
                prism::log_message(1, "m", "x", 1);
            } catch (...) {
                // Reaching this would mean the exception escaped.
                std::fprintf(stderr, "escaped\n");
                // EXPECT_DEATH does not count an exit with status 0 as a death, so an escaped
                // exception fails the test.
                std::_Exit(0);
            }
        },
        "");
}

}  // namespace
