/*
 * Keeps one log file per run and rotates the last one to previous_run.log. setupConsole() has to
 * run before openRunLog(), because it finds out whether the process has anywhere to print; if not,
 * the log file takes over standard output. In that case stdout itself becomes g_log and direct
 * writes are suppressed. g_logMutex guards the stream, while its descriptor is published in an
 * atomic for readers that cannot lock.
 */
#include "port/base/run_log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/base/process.h"
#include "port/base/version.h"
#include "support/environment.h"

namespace fs = std::filesystem;

namespace port {
namespace {
std::mutex g_logMutex;
std::FILE* g_log = nullptr;
bool g_suppressed = false;
bool g_noConsole = false;
std::atomic<int> g_logFd{-1};

// Caller holds g_logMutex.
void publishDescriptor() { g_logFd.store(g_log && !g_suppressed ? fileno(g_log) : -1); }
}  // namespace

std::string timeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm = process::localTime(now);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

std::FILE* runLogFile() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log;
}

bool runLogSuppressed() { return g_suppressed; }
int runLogDescriptor() { return g_logFd.load(); }
bool noConsole() { return g_noConsole; }

void runLogWrite(const char* text, std::size_t length) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (!g_log || g_suppressed || !text) return;
    std::fwrite(text, 1, length, g_log);
    // The test for 0 comes first to keep text[length - 1] in range; an empty text becomes an empty
    // line.
    if (length == 0 || text[length - 1] != '\n') std::fputc('\n', g_log);
    std::fflush(g_log);
}

void setupConsole(int argc, char** argv) {
    bool forbidden = !support::envSwitch("QV_CONSOLE").value_or(true);
    (void)forbidden;
    // A terminal cannot be conjured up here; without one, the log file
    // takes standard output (see openRunLog).
    bool any = process::standardStreamValid(1) || process::standardStreamValid(2);
    process::reserveStandardStreams();
    if (!any) g_noConsole = true;
}

bool openRunLog(const char* path) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    // stdout is not the log's to close, as other code may still print through it.
    if (g_log && g_log != stdout) std::fclose(g_log);
    g_suppressed = false;
    g_log = std::fopen(path, "wb");
    publishDescriptor();
    return g_log != nullptr;
}

void openRunLog() {
    {
        // The lock is let go before the rotation, which can sleep 29 times 100 ms, so that writers
        // are not held up for 2.9 s.
        std::lock_guard<std::mutex> lock(g_logMutex);
        if (g_log) return;
    }
    fs::path dir = longPath(configDir());
    fs::path current = dir / "last_run.log", previous = dir / "previous_run.log";
    std::error_code ec;
    if (fs::exists(current, ec)) {
        bool moved = false;
        for (int attempt = 0; attempt < 30 && !moved; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::error_code rc;
            fs::rename(current, previous, rc);
            moved = !rc;
        }
        // The last chance to keep the old log, since opening with "wb" below empties it.
        if (!moved) fs::copy_file(current, previous, fs::copy_options::overwrite_existing, ec);
    }
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log = std::fopen(current.c_str(), "wb");
    if (!g_log) {
        // Not through the run log: it is the one that failed.
        std::fprintf(stderr, "[log] could not open %s: %s; this run is not logged to a file\n",
                     pathText(current).c_str(), std::strerror(errno));
        std::fflush(stderr);
        return;
    }
    std::string first = "Quellhaven Recompiled " + programVersion() + ", started " + timeStamp() + "\n";
    std::fwrite(first.data(), 1, first.size(), g_log);
    std::fflush(g_log);
    // The file is closed and then reopened for append, which keeps the first line just written.
    // With stdout as g_log, publishDescriptor() stores -1.
    if (g_noConsole) {
        std::fclose(g_log);
        g_log = nullptr;
        if (process::redirectOutputsTo(current)) {
            g_log = stdout;
            g_suppressed = true;
        } else {
            g_log = std::fopen(current.c_str(), "ab");
        }
    }
    publishDescriptor();
}

void closeRunLog() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    // Withdrawn before the file is closed, so a crash handler reading it from here on gets no
    // stale descriptor.
    g_logFd.store(-1);
    if (g_log && g_log != stdout) std::fclose(g_log);
    g_log = nullptr;
    g_suppressed = false;
}

void flushRunLog() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_log) std::fflush(g_log);
}

}  // namespace port
