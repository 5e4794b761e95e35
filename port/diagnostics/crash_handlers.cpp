// The crash ends, the crash block and the hang reports; the system's part
// (signals, other threads' stacks) is in crash_handlers_<system>.cpp.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "port/base/recovery.h"
#include "port/base/run_log.h"
#include "port/diagnostics/crash.h"
#include "port/diagnostics/crash_internal.h"
#include "port/diagnostics/stack_capture.h"
#include "port/diagnostics/symbols.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/sched/sched.h"
#include "src/recomp/module_abi.h"
#include "support/environment.h"
#include "support/thread_services.h"

namespace port::crash {

namespace {

// Atomic because the crash road reads it without a lock; null means no marker is called.
std::atomic<void (*)()> g_journalMarker{nullptr};
std::atomic<HangContextProvider> g_provider{nullptr};
// Counts only the reports that asked for stacks.
std::atomic<int> g_stackReports{0};
std::atomic<double> g_timeScale{1.0};
std::atomic<std::uint64_t> g_passes{0};
// Keeps two all-thread dumps from running at once.
std::mutex g_dumpMutex;

// ---- guest state, read without the heap or locks -------------------------------

// Main memory through the cached mirror or the uncached one.
bool inRam(recomp::u32 a) { return recomp::isMainRam(a) || recomp::isMainRam(a - 0x40000000u); }

// Masking maps both mirrors to one offset: 0x80003100 and 0xC0003100 both give 0x3100. The bytes
// are joined high byte first, as the guest stores them. The caller must have checked inRam and
// g_mem.
recomp::u32 readGuest(recomp::u32 a) {
    const recomp::u8* p = recomp::g_mem + (a & 0x01FFFFFFu);
    return recomp::u32(p[0]) << 24 | recomp::u32(p[1]) << 16 | recomp::u32(p[2]) << 8 | p[3];
}

// The nearest symbol at or below a guest address, within 64 KiB.
const char* guestSymbol(recomp::u32 a, recomp::u32& offset) {
    const recomp::GameModule* m = recomp::gameModule();
    if (!m || !m->syms) return nullptr;
    const recomp::SymEntry* best = nullptr;
    // Looks at every entry, so the table need not be sorted. Entries without a name are passed
    // over.
    for (recomp::u32 i = 0; i < m->symCount; ++i) {
        const recomp::SymEntry& s = m->syms[i];
        if (s.name && s.addr <= a && (!best || s.addr > best->addr)) best = &s;
    }
    // A symbol too far below says nothing about the address, so beyond 0x10000 bytes no name is
    // given.
    if (!best || a - best->addr > 0x10000u) return nullptr;
    offset = a - best->addr;
    return best->name;
}

void guestAddress(detail::BlockText& out, recomp::u32 a) {
    out.hex(a, 8);
    recomp::u32 offset = 0;
    if (const char* name = guestSymbol(a, offset)) out.add(" ").add(name).add("+0x").hex(offset);
}

void frameLine(detail::BlockText& out, int index, std::uint64_t pc) {
    char module[128];
    std::uint64_t offset = 0;
    moduleOffset(pc, module, sizeof module, offset);
    out.add("  #").dec(static_cast<std::uint64_t>(index), 2).add(" ").add(module).add("+0x").lowerHex(offset).add("\n");
}

void writeOut(int fd, const detail::BlockText& text) { writeAll(fd, text.data(), text.size()); }

}  // namespace

namespace detail {

void guestState(BlockText& out) {
    const bool irq = recomp::sched::inInterrupt();
    recomp::GuestThread* thread = recomp::sched::currentThread();
    // A thread that runs no guest code has nothing to add, and the block ends without a guest
    // part.
    if (!thread && !irq) return;
    // An interrupt has its own registers, so it goes before the thread it may have stopped.
    const recomp::Ctx& c = irq ? recomp::sched::interruptCtx() : thread->ctx;
    out.add("  guest ");
    if (irq) out.add("interrupt handler");
    else out.add("thread ").hex(thread->guestAddr, 8);
    out.add(", registers as last written back:\n");
    for (int row = 0; row < 4; ++row) {
        out.add("    r").dec(static_cast<std::uint64_t>(row * 8)).add(row == 0 ? "  " : row == 1 ? "  " : " ");
        for (int i = 0; i < 8; ++i) out.add(" ").hex(c.r[row * 8 + i], 8);
        out.add("\n");
    }
    recomp::u32 cr = 0;
    // Field 0 ends in the top four bits: cr[0] = 8 with the others zero prints 80000000.
    for (int i = 0; i < 8; ++i) cr = cr << 4 | (c.cr[i] & 15u);
    out.add("    lr ").hex(c.lr, 8).add("  ctr ").hex(c.ctr, 8).add("  cr ").hex(cr, 8).add("  msr ").hex(c.msr, 8);
    out.add("\n  guest call chain:\n    #00 ");
    // The chain starts from the link register, as the stack walk below yields only the callers'
    // return addresses.
    guestAddress(out, c.lr);
    out.add("\n");
    if (!recomp::g_mem) return;
    // The back chain: each frame's first word points to its caller's, whose
    // second word holds the return address into the caller's caller.
    recomp::u32 sp = c.r[1];
    // The stack may be damaged, so each pointer is checked for range and alignment before it is
    // followed, and the walk ends after 31 callers at most.
    for (int i = 1; i < 32 && inRam(sp) && (sp & 3) == 0; ++i) {
        const recomp::u32 next = readGuest(sp);
        // A caller's frame lies higher, as the stack grows down. Demanding a rising address also
        // rules out a loop: from 0x80400000 a next frame of 0x80400020 is followed, one of
        // 0x803FFFF0 ends the walk.
        if (!inRam(next) || next <= sp || (next & 3) != 0) break;
        const recomp::u32 ret = readGuest(next + 4);
        if (ret == 0) break;
        out.add("    #").dec(static_cast<std::uint64_t>(i), 2).add(" ");
        guestAddress(out, ret);
        out.add("\n");
        sp = next;
    }
}

// Used both by the crash road and by reportCrash, so it only adds to the given text; who writes
// it, and where, is the caller's part.
void crashBlock(BlockText& out, const char* reason, const std::uint64_t* frames, int count) {
    out.add("\n=== crash: ").add(reason).add(" ===\n");
    out.add("  thread ").dec(threadId()).add(", raw frames:\n");
    for (int i = 0; i < count && i < kCrashFrames; ++i) frameLine(out, i, frames[i]);
    const char* fatal = recovery::crashText();
    if (fatal && *fatal) out.add("  fatal error: ").add(fatal).add("\n");
    guestState(out);
}

void crashEnd(const char* reason, const std::uint64_t* frames, int count, bool toTrace) {
    // The journal hears of the crash before anything is formatted or written.
    if (void (*mark)() = g_journalMarker.load()) mark();
    {
        // Outside the stack, which may be a small alternate one; only the
        // crashing thread gets here.
        static BlockText block;
        // The block is static, so it is emptied before use.
        block.clear();
        crashBlock(block, reason, frames, count);
        // The evidence first: the run state below may have to wait for a lock.
        if (toTrace) appendTrace(block.data(), block.size());
        writeOut(2, block);
        // A negative descriptor means there is no run log to write to.
        const int log = runLogDescriptor();
        if (log >= 0) writeOut(log, block);
    }
    recovery::markCrashed(reason);
}

}  // namespace detail

void setJournalCrashedMarker(void (*mark)()) { g_journalMarker.store(mark); }

// Only reports: it writes no trace file, marks no crash and returns, so the run can go on. Its
// block is a local one, apart from the static block of crashEnd.
void reportCrash(const char* reason) {
    std::uint64_t frames[detail::kCrashFrames];
    const int n = captureHere(frames, detail::kCrashFrames, 1);
    detail::BlockText block;
    detail::crashBlock(block, reason, frames, n);
    writeOut(2, block);
    const int log = runLogDescriptor();
    if (log >= 0) writeOut(log, block);
}

namespace {

// The frames: from the signal's context when a signal brought us here (they
// begin where the thread was), else from here, without the crash road's own.
[[noreturn]] __attribute__((noinline)) void endWithCrash(const char* reason, const void* signalContext) {
    // If enterCrash refuses, the process ends at once without a block. The function is kept from
    // being inlined because the capture below skips a fixed number of frames.
    if (!detail::enterCrash()) _exit(3);
    std::uint64_t frames[detail::kCrashFrames];
    const int n = signalContext ? captureFromContext(signalContext, frames, detail::kCrashFrames)
                                : captureHere(frames, detail::kCrashFrames, 2);
    detail::crashEnd(reason, frames, n, true);
    // _exit runs no exit handlers or static destructors, which could touch state the crash left
    // broken.
    _exit(3);
}

}  // namespace

// There is no signal context here, so the frames are captured from this call.
void onAbortSignal(int) { endWithCrash("abort()", nullptr); }
void onTerminate() { endWithCrash("std::terminate", nullptr); }

namespace detail {
// The same end and the same reason text, but with the frames taken from where the signal struck.
void abortFromSignal(const void* signalContext) { endWithCrash("abort()", signalContext); }
}  // namespace detail

void installHandlers() {
    static std::once_flag once;
    // Later calls do nothing. The warm-up and the alternate stack come before the handlers, so
    // both are done when the first handler can run.
    std::call_once(once, [] {
        warmUp();
        prepareThread();
        std::set_terminate(onTerminate);
        detail::installPlatform();
    });
}

// ---- hang reports --------------------------------------------------------------

void setHangContextProvider(HangContextProvider provider) { g_provider.store(provider); }

// Goes through stdio, so it belongs to hang reports and not to the crash road.
void writeHangText(const char* text) {
    if (!text) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
    runLogWrite(text, std::strlen(text));
}

void reportHang(const char* message, bool dumpStacks) {
    char context[512] = {};
    // Without a provider the context stays empty, and the "; " before it is left out as well.
    if (HangContextProvider p = g_provider.load()) p(context, sizeof context, false);
    char line[1024];
    std::snprintf(line, sizeof line, "[hang] %s%s%s\n", message ? message : "", context[0] ? "; " : "", context);
    writeHangText(line);
    // The counter moves only when stacks were asked for, so plain reports do not use up the two
    // dumps. From the third such report on, only the line is written.
    if (dumpStacks && g_stackReports.fetch_add(1) < 2) dumpAllThreadStacks(message ? message : "");
}

namespace {

std::string frameName(std::uint64_t pc, bool exact) {
    // A return address names the call; the byte before it lies in the call.
    const std::uint64_t at = exact ? pc : pc - 1;
    std::string name, file;
    std::uint64_t start = 0;
    unsigned line = 0;
    char text[64];
    // The names are tried from the most exact to the least: a host function, a guest function,
    // then the module with an offset, which needs no symbols.
    if (symbols::functionAt(at, name, start)) {
        // The offset is counted from pc, not from the address looked up: with start 0x1000 and pc
        // 0x1040 it prints +0x40, though 0x103F was searched.
        std::snprintf(text, sizeof text, "+0x%llx", static_cast<unsigned long long>(pc - start));
        name += text;
    } else if (symbols::guestFunctionAt(at, name)) {
        name = "guest " + name;
    } else {
        char module[128];
        std::uint64_t offset = 0;
        moduleOffset(pc, module, sizeof module, offset);
        std::snprintf(text, sizeof text, "+0x%llx", static_cast<unsigned long long>(offset));
        name = std::string(module) + text;
    }
    if (symbols::sourceLineAt(at, file, line))
        name += " (" + std::string(symbols::baseName(file)) + ":" + std::to_string(line) + ")";
    return name;
}

}  // namespace

void dumpAllThreadStacks(const char* label) {
    std::lock_guard lock(g_dumpMutex);
    std::string text = "\n=== " + std::string(label ? label : "") + ": all thread stacks ===\n";
    for (const detail::ThreadStack& t : detail::otherThreadStacks()) {
        text += "--- thread " + std::to_string(t.id) + " (" + t.name + ") ---\n";
        // A thread that gave no answer still gets its heading, so that its absence is not misread.
        if (!t.answered) {
            text += "  (its stack could not be read)\n";
            continue;
        }
        for (std::size_t i = 0; i < t.frames.size(); ++i) {
            char index[32];
            std::snprintf(index, sizeof index, "  #%02zu ", i);
            // Only frame 0 is the exact place where the thread stood; the others are return
            // addresses.
            text += index + frameName(t.frames[i], i == 0) + "\n";
        }
    }
    text += "=== end of thread stacks ===\n";
    // The text is built whole and written in one call, which keeps it together among other
    // threads' output.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    // In the run log too, so that a report after the hang carries them.
    runLogWrite(text.data(), text.size());
}

// ---- the watchdog ---------------------------------------------------------------

WatchdogActions HangWatch::tick(std::uint64_t beat, const char* phaseNow) {
    WatchdogActions a;
    // A moved heartbeat ends the stall, and so does a missing phase, since no stall is counted
    // without one.
    if (beat != last_ || !phaseNow) {
        // The end is announced only for a stall that was reported; a shorter one passes in
        // silence.
        if (count_ >= 15 && reported_) {
            a.continued = true;
            a.seconds = count_;
            a.phase = reported_;
        }
        last_ = beat;
        count_ = 0;
        reported_ = nullptr;
        return a;
    }
    // count_ holds the quiet seconds before this tick, so next includes this one.
    const int next = count_ + 1;
    if (count_ == 0) {
        a.noteStop = true;
    } else if (count_ == 14 || (count_ >= 15 && count_ % 30 == 14)) {
        // Reached at count_ 14, 44, 74 and so on, which are the 15th, 45th and 75th quiet seconds.
        a.report = true;
        a.seconds = next;
        a.phase = phaseNow;
        reported_ = phaseNow;
    }
    // With dumpAfter_ 20 this holds for next = 20, 21 and 22. A heartbeat still at 0 means the
    // main loop has not made its first pass, and then nothing is dumped.
    if (dumpAfter_ > 0 && last_ != 0 && next >= dumpAfter_ && count_ < dumpAfter_ + 2) {
        a.dump = true;
        a.seconds = next;
        a.phase = phaseNow;
    }
    count_ = next;
    return a;
}

namespace {

void hangWatchdog(int dumpAfter, std::chrono::steady_clock::time_point start) {
    support::setThreadName("Hang watchdog");
    HangWatch watch(heartbeat(), dumpAfter);
    for (;;) {
        // Read again on each pass, so a changed scale takes effect after the current sleep. At
        // scale 10 a watchdog second lasts 0.1 s.
        const double scale = g_timeScale.load();
        std::this_thread::sleep_for(std::chrono::duration<double>(1.0 / (scale > 0 ? scale : 1.0)));
        const WatchdogActions a = watch.tick(heartbeat(), phase());
        g_passes.fetch_add(1);
        if (!a.noteStop && !a.report && !a.dump && !a.continued) continue;
        // Multiplied by the scale so that it counts in the same seconds as the stall: 6 real
        // seconds at scale 10 print as 60.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * scale;
        HangContextProvider provider = g_provider.load();
        if (a.noteStop && provider) {
            // The provider is only to remember the place, so its text goes into a buffer nobody
            // reads.
            char unused[8] = {};
            provider(unused, sizeof unused, true);
        }
        if (a.continued) {
            char line[512];
            std::snprintf(line, sizeof line, "[hang] %.0f s after start: main thread continued after %d s (%s)\n",
                          seconds, a.seconds, a.phase);
            writeHangText(line);
            // The null reason goes with the end of the stall, after the report's markHang had
            // given one.
            recovery::markHang(nullptr);
        }
        if (a.report) {
            char context[512] = {};
            if (provider) provider(context, sizeof context, false);
            char line[1024];
            std::snprintf(line, sizeof line,
                          "[hang] %.0f s after start: main thread has not returned to its loop for %d s (%s)%s%s\n",
                          seconds, a.seconds, a.phase, context[0] ? "; " : "", context);
            writeHangText(line);
            char reason[160];
            std::snprintf(reason, sizeof reason, "no progress for %d s during %s", a.seconds, a.phase);
            recovery::markHang(reason);
        }
        if (a.dump) {
            char label[96];
            // The label names the configured limit, so all three dumps of a stall carry the same
            // number.
            std::snprintf(label, sizeof label, "main loop stalled for %d s (QV_HANG_DUMP)", dumpAfter);
            dumpAllThreadStacks(label);
        }
    }
}

}  // namespace

void startHangWatchdog() {
    // Unset gives 0, which tick takes as no dumps.
    const int dumpAfter = static_cast<int>(support::envInteger("QV_HANG_DUMP").value_or(0));
    // A test's long waits in a short time: the watchdog's seconds shorten.
    if (const std::optional<double> speed = support::envNumber("QV_HANG_TEST_SPEED"); speed && *speed > 0)
        testing::setTimeScale(*speed);
    const auto start = std::chrono::steady_clock::now();
    // The loop has no exit and nobody joins the thread; it lives until the process ends.
    std::thread(hangWatchdog, dumpAfter, start).detach();
}

namespace testing {
// A factor of zero or less falls back to 1, since the sleep divides by it.
void setTimeScale(double factor) { g_timeScale.store(factor > 0 ? factor : 1.0); }
void resetHangReports() { g_stackReports.store(0); }
std::uint64_t watchdogPasses() { return g_passes.load(); }
}  // namespace testing

}  // namespace port::crash
