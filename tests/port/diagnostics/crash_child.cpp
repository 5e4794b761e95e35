// A program that starts the way tandry starts (crash handlers first, the run
// log, start-up recovery) and then dies the way it is told, or stalls for
// the hang watchdog: the crash tests look at what it leaves behind.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "port/app/crash_reports.h"
#include "port/app/runtime_hooks.h"
#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/base/recovery.h"
#include "port/base/run_log.h"
#include "port/base/settings.h"
#include "port/diagnostics/crash.h"
#include "port/diagnostics/crash_context.h"
#include "port/diagnostics/report_store.h"
#include "support/thread_services.h"

namespace {

volatile int* g_nowhere = nullptr;

// The faults must reach the handlers: in a sanitizer build these functions
// are left to fail for real.
#define REAL_FAULT __attribute__((noinline, no_sanitize("undefined", "address")))

REAL_FAULT void writeThroughNull() { *g_nowhere = 1; }

volatile int g_limit = 1 << 30;

REAL_FAULT int recurseForever(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    frame[511] = frame[0];
    return depth < g_limit ? recurseForever(depth + 1) + frame[511] : 0;
}

__attribute__((noinline)) void throwIt() { throw std::runtime_error("out of a noexcept function"); }
__attribute__((noinline)) void throwThrough() noexcept { throwIt(); }

volatile int g_zero = 0, g_dividend = 12345;

REAL_FAULT int divideByZero() { return g_dividend / g_zero; }

// Threads that wait, for the hang dumps to name.
std::mutex g_parkMutex;
std::condition_variable g_park;
__attribute__((noinline)) void parkedWorker(const char* name) {
    support::setThreadName(name);
    std::unique_lock lock(g_parkMutex);
    g_park.wait(lock, [] { return false; });
}

void hangContext(char* buffer, std::size_t length, bool noteStop) {
    if (!noteStop && buffer && length) std::snprintf(buffer, length, "game frames 42 (lockstep)");
}

// Stands in for the pipeline crash journal: what the crash end tells it.
void markJournal() {
    static const char kLine[] = "journal marked crashed\n";
    (void)!write(2, kLine, sizeof kLine - 1);
}

// A handler of someone else's, in place before the crash handlers: it takes
// faults on its own page (making it writable) and declines every other
// fault the way a chained handler with nothing behind it does.
char* g_ownPage = nullptr;

void earlierHandler(int sig, siginfo_t* info, void*) {
    const auto* at = static_cast<char*>(info->si_addr);
    if (g_ownPage && at >= g_ownPage && at < g_ownPage + 4096) {
        mprotect(g_ownPage, 4096, PROT_READ | PROT_WRITE);
        return;
    }
    static const char kLine[] = "the earlier handler declined\n";
    (void)!write(2, kLine, sizeof kLine - 1);
    signal(sig, SIG_DFL);
}

void installEarlierHandler() {
    g_ownPage = static_cast<char*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    struct sigaction action {};
    action.sa_sigaction = earlierHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    if (kind.starts_with("earlier-")) installEarlierHandler();
    port::crash::installHandlers();
    port::crash::setJournalCrashedMarker(markJournal);
    port::connectRuntime();
    port::connectCrashReports();
    port::crash::setHangContextProvider(hangContext);
    port::dataLocation();
    port::openRunLog();
    port::crash::setTraceFolder(port::utf8Text(port::longPath(port::configDir())));
    port::crash::setContextProvider(port::crash::contextText);
    port::loadSettings();
    port::recovery::checkAtStart(false);
    std::printf("started %s\n", port::crash::tracePath());
    std::fflush(stdout);

    if (kind == "segv") writeThroughNull();
    if (kind == "ill") __builtin_trap();
    if (kind == "overflow") return recurseForever(0);
    if (kind == "abort") std::abort();
    if (kind == "terminate") throwThrough();
    if (kind == "fpe") return divideByZero();
    if (kind == "thread-segv") {
        std::thread([] {
            support::setThreadName("Crashing worker");
            port::crash::prepareThread();
            writeThroughNull();
        }).join();
    }
    if (kind == "hang") {
        // A main loop that runs, stalls for 20 watchdog seconds, and runs again.
        port::crash::testing::setTimeScale(50);
        port::crash::startHangWatchdog();
        std::thread(parkedWorker, "Worker A").detach();
        std::thread(parkedWorker, "Worker B").detach();
        port::crash::setPhase("game loop");
        auto passes = [](std::uint64_t n) {
            const std::uint64_t until = port::crash::testing::watchdogPasses() + n;
            while (port::crash::testing::watchdogPasses() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        for (int i = 0; i < 3; ++i) {
            port::crash::noteMainLoopAlive();
            passes(1);
        }
        passes(20);
        port::crash::noteMainLoopAlive();
        passes(3);
        port::crash::setPhase(nullptr);
        port::recovery::markExited();
        std::fflush(nullptr);
        _exit(0);
    }
    if (kind == "earlier-handled") {
        // Its fault is the earlier handler's: no crash.
        *reinterpret_cast<volatile char*>(g_ownPage + 8) = 1;
        std::printf("the write went through\n");
        std::fflush(stdout);
        port::recovery::markExited();
        return 0;
    }
    if (kind == "earlier-declined") writeThroughNull();
    if (kind == "exit") {
        port::recovery::markExited();
        return 0;
    }
    return 2;
}
