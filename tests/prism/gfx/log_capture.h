#pragma once
// Test stand-in for the platform's log sink: keeps every line for checks.
#include <string>
#include <vector>

namespace prism::test {
struct LogLine {
    int level;
    std::string module;
    std::string text;
};
std::vector<LogLine> log_lines();
void clear_log();
bool log_contains(const std::string& needle, int level = -1);
size_t log_count(const std::string& needle);
}  // namespace prism::test
