#include "prism/base/log_sink.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

namespace prism {

namespace {
std::atomic<PrismLogSinkCallback> g_callback{nullptr};
}

void set_log_callback(PrismLogSinkCallback callback) { g_callback.store(callback, std::memory_order_release); }
PrismLogSinkCallback log_callback() { return g_callback.load(std::memory_order_acquire); }

const char* log_level_name(int level) {
    switch (level) {
        case 0:
            return "debug";
        case 1:
            return "info";
        case 2:
            return "warning";
        case 3:
            return "error";
        case 4:
            return "fatal";
        default:
            return "unknown";
    }
}

namespace {
void write_line(int level, const char* module, const char* message, std::size_t length) {
    if (!message) length = 0;
    if (PrismLogSinkCallback cb = log_callback()) {
        cb(level, module, message ? message : "", length);
        return;
    }
    // One write per line, so lines of different threads do not interleave.
    std::string line;
    line.reserve(length + 32);
    line += '[';
    line += log_level_name(level);
    line += "] [";
    line += module;
    line += "] ";
    if (length) line.append(message, length);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
}  // namespace

// An exception while writing a log line ends the program here rather than
// unwinding through a caller that may hold locks.
void log_message(int level, const char* module, const char* message, std::size_t length) {
    if (!module) module = "";
    try {
        write_line(level, module, message, length);
    } catch (...) {
        std::terminate();
    }
}

}  // namespace prism
