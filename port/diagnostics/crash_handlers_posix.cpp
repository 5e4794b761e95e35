// The crash handlers' system part: the fatal signals, each on the thread's
// alternate stack where it has one, and other threads' stacks read by a
// signal each thread answers itself.
#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "port/diagnostics/crash.h"
#include "port/diagnostics/crash_internal.h"
#include "port/diagnostics/stack_capture.h"

namespace port::crash::detail {

namespace {

std::atomic<unsigned long> g_crashingThread{0};

int dumpSignal() { return SIGRTMIN + 5; }

// The Windows exception code a signal stands for: the crash reason keeps
// one form on every system.
std::uint32_t exceptionCode(int sig, const siginfo_t* info, const void* context) {
    switch (sig) {
        case SIGSEGV: {
            // A fault just below the stack pointer is the stack running out.
            const std::uint64_t addr = reinterpret_cast<std::uint64_t>(info->si_addr);
            const std::uint64_t sp = contextStack(context);
            if (info->si_code > 0 && addr <= sp + 256 && sp - addr < 65536) return 0xC00000FDu;
            return 0xC0000005u;
        }
        case SIGBUS:
            return 0xC0000006u;
        case SIGILL:
            return 0xC000001Du;
        case SIGFPE:
            switch (info->si_code) {
                case FPE_INTDIV:
                    return 0xC0000094u;
                case FPE_INTOVF:
                    return 0xC0000095u;
                case FPE_FLTDIV:
                    return 0xC000008Eu;
                case FPE_FLTOVF:
                    return 0xC0000091u;
                case FPE_FLTUND:
                    return 0xC0000093u;
                case FPE_FLTRES:
                    return 0xC000008Fu;
                default:
                    return 0xC0000090u;
            }
    }
    return 0xC0000005u;
}

void onFatalSignal(int sig, siginfo_t* info, void* context);

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
    }
    return "signal";
}

// The handlers that were in place before ours (a library's, installed
// before main). A fault goes to its handler first, so a fault that someone
// else handles never uses up the crash road. A handler declines the way a
// chained handler does when nothing is behind it: it gives the signal back
// to the default action; then the fault is the crash.
struct sigaction g_previous[NSIG];

// A sanitizer's own handler stands before ours and would end the process
// before the trace is written: there the earlier handler is not asked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

bool hasHandler(const struct sigaction& a) {
    return (a.sa_flags & SA_SIGINFO) ? a.sa_sigaction != nullptr : a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN;
}

// True when the earlier handler took the fault; false when there is none or
// it declined.
bool passedToEarlier(int sig, siginfo_t* info, void* context) {
    const struct sigaction& before = g_previous[sig];
    if (kSanitized || info->si_code <= 0 || !hasHandler(before)) return false;
    if (before.sa_flags & SA_SIGINFO) before.sa_sigaction(sig, info, context);
    else before.sa_handler(sig);
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == onFatalSignal;
}

void onFatalSignal(int sig, siginfo_t* info, void* context) {
    if (passedToEarlier(sig, info, context)) return;
    if (enterCrash()) {
        // A crash end that waits forever on a lock the dying thread holds is
        // cut off: the alarm's default action ends the process.
        alarm(10);
        const std::uint32_t code = exceptionCode(sig, info, context);
        const std::uint64_t pc = contextInstruction(context);
        std::uint64_t frames[kCrashFrames];
        const int n = captureFromContext(context, frames, kCrashFrames);
        char module[128];
        std::uint64_t offset = 0;
        moduleOffset(pc, module, sizeof module, offset);

        // The texts live outside the stack: only one thread is ever here, and
        // the stack may be a small alternate one (a sanitizer's).
        static BlockText head, trace, r;
        head.clear();
        trace.clear();
        r.clear();
        head.add("\n=== exception 0x").hex(code, 8).add(" at ").pointer(pc).add(" (").add(module).add("+0x");
        head.hex(offset & 0xFFFFFFFFu).add("), rsp ").pointer(contextStack(context)).add(" ===\n");
        head.add("  signal ").dec(static_cast<std::uint64_t>(sig)).add(" (").add(signalName(sig)).add("), address ");
        head.pointer(reinterpret_cast<std::uint64_t>(info->si_addr)).add("\n");
        writeAll(2, head.data(), head.size());
        appendTrace(head.data(), head.size());
        {
            for (int i = 0; i < n && i < kTraceFrames; ++i) {
                moduleOffset(frames[i], module, sizeof module, offset);
                trace.add("  #").dec(static_cast<std::uint64_t>(i), 2).add(" ").add(module).add("+0x");
                trace.hex(offset & 0xFFFFFFFFu).add("\n");
            }
            guestState(trace);
            appendTrace(trace.data(), trace.size());
        }
        char reason[32];
        r.add("exception 0x").hex(code, 8);
        std::size_t len = r.size() < sizeof reason - 1 ? r.size() : sizeof reason - 1;
        std::memcpy(reason, r.data(), len);
        reason[len] = 0;
        crashEnd(reason, frames, n, false);
    }
    // The signal ends the process as it would have without the handler: a
    // fault comes back at once when the handler returns, a sent signal is
    // sent again.
    signal(sig, SIG_DFL);
    if (info->si_code <= 0) raise(sig);
}

void onAbort(int, siginfo_t*, void* context) { abortFromSignal(context); }

// The thread-dump request: one thread at a time answers into the slot.
constexpr int kIdle = 0, kRequested = 1, kCapturing = 2, kDone = 3;
struct DumpSlot {
    std::atomic<int> state{kIdle};
    std::atomic<unsigned long> thread{0};
    std::uint64_t frames[kDumpFrames];
    int count = 0;
};
DumpSlot g_dump;

void onDumpRequest(int, siginfo_t*, void* context) {
    const int saved = errno;
    if (g_dump.thread.load(std::memory_order_acquire) == threadId()) {
        int expected = kRequested;
        if (g_dump.state.compare_exchange_strong(expected, kCapturing)) {
            g_dump.count = captureFromContext(context, g_dump.frames, kDumpFrames);
            g_dump.state.store(kDone, std::memory_order_release);
        }
    }
    errno = saved;
}

void install(int sig, void (*handler)(int, siginfo_t*, void*), int extra) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | extra;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, &g_previous[sig]);
}

void napFor(long nanoseconds) {
    timespec t{0, nanoseconds};
    nanosleep(&t, nullptr);
}

}  // namespace

bool enterCrash() {
    const unsigned long self = threadId();
    unsigned long expected = 0;
    if (g_crashingThread.compare_exchange_strong(expected, self)) return true;
    if (expected == self) return false;
    // Another thread's crash is being written: it ends the process.
    for (;;) napFor(100000000);
}

void installPlatform() {
    install(SIGABRT, onAbort, 0);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) install(sig, onFatalSignal, 0);
    install(dumpSignal(), onDumpRequest, SA_RESTART);
}

std::vector<ThreadStack> otherThreadStacks() {
    std::vector<ThreadStack> out;
    const unsigned long self = threadId();
    const pid_t pid = getpid();
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return out;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        const unsigned long tid = std::strtoul(e->d_name, &end, 10);
        if (end == e->d_name || *end || tid == self) continue;
        ThreadStack t;
        t.id = tid;
        std::ifstream comm("/proc/self/task/" + std::string(e->d_name) + "/comm");
        std::getline(comm, t.name);
        g_dump.thread.store(tid, std::memory_order_release);
        g_dump.state.store(kRequested, std::memory_order_release);
        if (syscall(SYS_tgkill, pid, static_cast<pid_t>(tid), dumpSignal()) == 0) {
            // A thread that does not answer within a tenth of a second is
            // passed over (it blocks the signal, or the system holds it).
            for (int waited = 0; waited < 100 && g_dump.state.load(std::memory_order_acquire) != kDone; ++waited) {
                int expected = kRequested;
                if (waited == 99 && g_dump.state.compare_exchange_strong(expected, kIdle)) break;
                napFor(1000000);
            }
            while (g_dump.state.load(std::memory_order_acquire) == kCapturing) napFor(100000);
            if (g_dump.state.load(std::memory_order_acquire) == kDone) {
                t.answered = true;
                t.frames.assign(g_dump.frames, g_dump.frames + g_dump.count);
            }
        }
        g_dump.state.store(kIdle, std::memory_order_release);
        g_dump.thread.store(0, std::memory_order_release);
        out.push_back(std::move(t));
    }
    closedir(dir);
    return out;
}

}  // namespace port::crash::detail
