// The machine report, checked against what the system itself says.
#include "prism/platform/system_info.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>
#include <string>
#include <vector>

#include "prism/base/log_sink.h"

namespace {

// Captures the report's log lines and compares them with figures taken directly from uname and
// /proc/meminfo. The log callback is a plain function, so the lines gather in a global that is
// emptied before each test. Each test supplies its own adapter list, and teardown resets both the
// callback and that source.
std::vector<std::string> g_lines;
void capture(int level, const char* module, const char* message, size_t length) {
    g_lines.push_back(std::string(prism::log_level_name(level)) + " " + module + " " + std::string(message, length));
}

unsigned long long meminfo_total_kib() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    unsigned long long value = 0;
    while (in >> key >> value) {
        if (key == "MemTotal:") return value;
        // Drops the unit and the line end, so the next read starts at a key.
        in.ignore(256, '\n');
    }
    return 0;
}

class SystemInfo : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        prism::set_log_callback(capture);
    }
    void TearDown() override {
        prism::set_log_callback(nullptr);
        prism::platform::system_info::set_adapter_source(nullptr);
    }
};

TEST_F(SystemInfo, LinesInOrderWithTheSystemsOwnFigures) {
    prism::platform::system_info::set_adapter_source([] { return std::vector<std::string>{"llvmpipe", "Second GPU"}; });
    prism::platform::system_info::log_system_info();
    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    // Order matters here, as lines are compared by index. Memory is rounded down to whole MiB:
    // 2047 KiB >> 10 gives 1.
    const std::vector<std::string> expected = {
        "CPU model: ",
        "Memory: " + std::to_string(meminfo_total_kib() >> 10) + " MiB",
        "Architecture: x86_64",
        std::string("OS: ") + u.sysname + " " + u.release + " build " + u.version,
        "Detected GPU: llvmpipe",
        "Detected GPU: Second GPU",
    };
    // An assertion, because the loop below indexes both lists.
    ASSERT_EQ(g_lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Only the start is compared, since the CPU model differs between machines; the checks
        // after the loop cover its text.
        const std::string prefix = "info prism::system_info " + expected[i];
        EXPECT_EQ(g_lines[i].compare(0, prefix.size(), prefix), 0) << g_lines[i];
    }
    EXPECT_GT(g_lines[0].size(), std::string("info prism::system_info CPU model: ").size());
    EXPECT_EQ(g_lines[0].find("Unknown"), std::string::npos);
}

TEST_F(SystemInfo, NoAdaptersMeansNoAdapterLines) {
    prism::platform::system_info::set_adapter_source([] { return std::vector<std::string>{}; });
    prism::platform::system_info::log_system_info();
    // CPU, memory, architecture and OS remain.
    ASSERT_EQ(g_lines.size(), 4u);
    for (const auto& l : g_lines) EXPECT_EQ(l.find("Detected GPU"), std::string::npos);
}

}  // namespace
