// What the shell publishes for the watchdog and the crash road: the phase,
// the heartbeat and the trace file's path.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "port/diagnostics/crash.h"
#include "port/diagnostics/stack_capture.h"

namespace port::crash {

namespace {
std::atomic<const char*> g_phase{nullptr};
std::atomic<std::uint64_t> g_heartbeat{0};
// Written once when the run log opens, read on the crash road.
char g_tracePath[600] = "";
}  // namespace

void setPhase(const char* text) { g_phase.store(text, std::memory_order_release); }
const char* phase() { return g_phase.load(std::memory_order_acquire); }
void noteMainLoopAlive() { g_heartbeat.fetch_add(1, std::memory_order_relaxed); }
std::uint64_t heartbeat() { return g_heartbeat.load(std::memory_order_relaxed); }

void setTraceFolder(const std::string& folder) {
    const std::string path = folder + "/crash_trace_" + std::to_string(static_cast<unsigned long>(getpid())) + ".txt";
    // A path that does not fit leaves the one there was.
    if (path.size() >= sizeof g_tracePath) return;
    std::memcpy(g_tracePath, path.c_str(), path.size() + 1);
}

const char* tracePath() { return g_tracePath; }

void appendTrace(const char* bytes, std::size_t count) {
    if (!g_tracePath[0] || !bytes || count == 0) return;
    const int fd = open(g_tracePath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    writeAll(fd, bytes, count);
    close(fd);
}

}  // namespace port::crash
