#pragma once
// What the crash handlers' shared part and their system part hand each other.
#include <cstdint>
#include <string>
#include <vector>

#include "port/diagnostics/crash_text.h"

namespace port::crash::detail {

inline constexpr int kCrashFrames = 64;
inline constexpr int kTraceFrames = 48;
inline constexpr int kDumpFrames = 40;
using BlockText = CrashText<16384>;

// The system's handlers: fatal signals and the thread-dump signal.
void installPlatform();
// The abort end, its frames read from the signal's context.
[[noreturn]] void abortFromSignal(const void* signalContext);

// Lets only the first crash of the run through; a second thread that
// crashes meanwhile waits for the first to end the process, and a crash
// inside the crash road itself answers false.
bool enterCrash();

// The crash end shared by every fatal handler: the journal, the crash block
// (to the trace file when toTrace, standard error and the run log) and the
// run state. The caller ends the process afterwards.
void crashEnd(const char* reason, const std::uint64_t* frames, int count, bool toTrace);

// "\n=== crash: <reason> ===", the thread and its frames, the fatal message
// and, on a guest thread, the guest's registers and call chain.
void crashBlock(BlockText& out, const char* reason, const std::uint64_t* frames, int count);
// The guest's registers and call chain when the calling thread is a guest
// thread (nothing otherwise).
void guestState(BlockText& out);

struct ThreadStack {
    unsigned long id = 0;
    std::string name;
    std::vector<std::uint64_t> frames;  // innermost first
    bool answered = false;
};
// Every thread of the process but the calling one, with its stack.
std::vector<ThreadStack> otherThreadStacks();

}  // namespace port::crash::detail
