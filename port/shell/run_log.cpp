/*
 * Owns the run log's file handle; one mutex guards opening, closing and writing, so lines from
 * several threads do not mix and the file cannot close during a write.
 */
#include "port/shell/run_log.h"

#include <mutex>

namespace port {
namespace {
std::mutex g_logMutex;
std::FILE* g_log = nullptr;
bool g_suppressed = false;
}  // namespace

std::FILE* runLogFile() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log;
}

bool runLogSuppressed() { return g_suppressed; }

void runLogWrite(const char* text, std::size_t length) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (!g_log || g_suppressed || !text) return;
    std::fwrite(text, 1, length, g_log);
    if (length == 0 || text[length - 1] != '\n') std::fputc('\n', g_log);
    std::fflush(g_log);
}

bool openRunLog(const char* path) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    // Opening again replaces the earlier log, and mode "w" empties the file.
    if (g_log) std::fclose(g_log);
    g_log = std::fopen(path, "w");
    return g_log != nullptr;
}

void closeRunLog() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_log) std::fclose(g_log);
    g_log = nullptr;
}

}  // namespace port
