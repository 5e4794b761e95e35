#include "prism/card/card_log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace prism::card {
namespace {
std::atomic<LogSink> s_sink{nullptr};
std::atomic<int> s_minimum{kLogInfo};
constexpr const char* kModule = "prism::card";
constexpr const char* kLevelNames[] = {"debug", "info", "warning", "error", "fatal"};
constexpr size_t kMaxLine = 2000;

// Length of the valid UTF-8 sequence at `at`, or 0.
size_t utf8_length(std::string_view t, size_t at) {
    const unsigned char b = static_cast<unsigned char>(t[at]);
    size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (n == 0 || at + n > t.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(t[at + i]) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

// Names in these lines come from card folders and images: control bytes and
// broken UTF-8 are shown as \xNN so they cannot drive the terminal, and a
// huge name is cut.
std::string printable_log_text(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size() && out.size() < kMaxLine;) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7F) {
            out += char(b);
            ++i;
        } else if (size_t n = b >= 0x80 ? utf8_length(text, i) : 0) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
            ++i;
        }
    }
    if (out.size() >= kMaxLine) out += "...";
    return out;
}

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
