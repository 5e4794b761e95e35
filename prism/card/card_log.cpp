#include "prism/card/card_log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "support/text_format.h"

namespace prism::card {
namespace {
std::atomic<LogSink> s_sink{nullptr};
std::atomic<int> s_minimum{kLogInfo};
constexpr const char* kModule = "prism::card";
constexpr const char* kLevelNames[] = {"debug", "info", "warning", "error", "fatal"};
constexpr size_t kMaxLine = 2000;

}  // namespace

// Names in these lines come from card folders and images.
std::string printable_log_text(std::string_view text) { return support::printableText(text, kMaxLine); }

void set_log_sink(LogSink sink) { s_sink.store(sink); }
void set_log_level(int minimum) { s_minimum.store(minimum); }
int log_level() { return s_minimum.load(); }

void log_text(int level, std::string_view text) {
    if (level < 0) level = 0;
    if (level > kLogFatal) level = kLogFatal;
    const std::string line = printable_log_text(text);
    if (LogSink sink = s_sink.load()) {
        sink(level, kModule, line.c_str(), line.size());
    } else {
        std::fprintf(stderr, "[%s] [%s] %s\n", kLevelNames[level], kModule, line.c_str());
        std::fflush(stderr);
    }
    if (level == kLogFatal) std::abort();
}

}  // namespace prism::card
