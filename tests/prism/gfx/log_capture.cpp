/*
 * Takes the place of the platform's log sink: each message goes to stderr and onto one shared
 * list, which the query functions search. One mutex guards the list, since lines can be logged off
 * the test's thread.
 */
#include "tests/prism/gfx/log_capture.h"

#include <cstdio>
#include <mutex>

#include "prism/base/log.h"

namespace {
std::mutex g_mutex;
std::vector<prism::test::LogLine> g_lines;
}  // namespace

namespace prism {
void log_message(int level, const char* module, const char* message, std::size_t length) {
    // The length bounds the message, so it needs no terminator; the copy supplies one for the
    // print.
    std::string text(message, length);
    std::fprintf(stderr, "[%d] [%s] %s\n", level, module ? module : "", text.c_str());
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back({level, module ? module : "", std::move(text)});
}
}  // namespace prism

namespace prism::test {
std::vector<LogLine> log_lines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Returns a copy, so the caller can walk it without the lock.
    return g_lines;
}
void clear_log() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}
bool log_contains(const std::string& needle, int level) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& l : g_lines)
        if (l.text.find(needle) != std::string::npos && (level < 0 || l.level == level)) return true;
    return false;
}
size_t log_count(const std::string& needle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    size_t n = 0;
    for (const auto& l : g_lines)
        if (l.text.find(needle) != std::string::npos) ++n;
    return n;
}
}  // namespace prism::test
