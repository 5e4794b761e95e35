// OS replacements: boot-time work, low memory, exit and panics, text output,
// console state, cache operations and the debug/EXI/UART/PPC stubs; and the
// one registration table of the OS units.
#include "src/recomp/console/os/os.h"
#include "src/recomp/console/core/memory.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/console/os/movie_hooks.h"
#include "src/recomp/console/os/os_internal.h"
#include "src/recomp/console/sched/sched.h"

namespace recomp::os {
namespace {

// Answers the game's OS calls with host code that takes arguments from the guest registers and
// leaves results in r3. The static s_registrar enters kTable and the movie hooks into the
// dispatcher before main runs. hle_OSInit fills the low-memory words and sets the arena;
// checkLowMemory later compares some of those words and puts back what changed, so both must use
// the same values. Exit calls go through endGame, which leaves the actual shutdown to the host
// loop.
constexpr u32 kFstLengthUsa = 0x5179;
constexpr u32 kFstLengthEu = 0x5563;
constexpr u32 kCtorsUsa = 0x8020BAC0;
constexpr u32 kCtorsEu = 0x80210AA0;
constexpr u32 kBusClock = 162000000;
constexpr u32 kCpuClock = 486000000;
constexpr u32 kMaxUartBytes = 1u << 20;
constexpr u32 kLockedCacheBytes = 4096;

// The progressive and sound modes live in host variables only: the getters return the last value
// set in this run, or these starting values before that.
u32 s_progressiveMode = 0;
u32 s_soundMode = 1;
std::atomic<int> s_lowMemoryLogs{0};

bool european() { return ver::current().release == ver::Release::Europe; }
u32 fstLength() { return european() ? kFstLengthEu : kFstLengthUsa; }
// Rounded down to a 32-byte line, so the table never reaches past the end of RAM. With an end that
// is itself a multiple of 32, the USA length 0x5179 puts the start 0x5180 below it.
u32 fstAddress() { return (kMainRamEnd - fstLength()) & ~31u; }

void writeOut(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    // Flushed at once, so the text is out even if the process ends abruptly afterwards.
    std::fflush(stdout);
}

// Walks a list of guest function addresses in the game image and calls them in order; a zero word
// ends the list. The list's address differs per release, so a wrong release would call arbitrary
// words as code.
void runCtors(Ctx& c) {
    u32 p = european() ? kCtorsEu : kCtorsUsa;
    for (;;) {
        const u32 fn = rd32(p);
        if (!fn) break;
        callGuest(c, fn, 0, 0, 0, 0);
        p += 4;
    }
}

// ---- boot ----------------------------------------------------------------------

void hle_OSInit(Ctx& c) {
    const char* id = ver::gameId(ver::current().release);
    // Six bytes are read without a length check, so gameId must return at least six characters.
    for (u32 i = 0; i < 6; ++i) wr8(kCachedBase + i, static_cast<u8>(id[i]));
    wr8(0x80000006u, 0);
    wr8(0x80000007u, 0);
    wr32(0x8000001Cu, 0xC2339F3Du);
    wr32(0x80000020u, 0x0D15EA5Eu);
    wr32(0x80000024u, 1);
    wr32(0x80000028u, kMem1Size);
    wr32(0x8000002Cu, 3);
    wr32(0x800000CCu, european() ? 1u : 0u);
    wr32(0x800000F0u, kMem1Size);
    wr32(0x800000F8u, kBusClock);
    wr32(0x800000FCu, kCpuClock);
    // The same address serves as the file table's start and the arena's upper end, so the game's
    // heap stops right below the table. It must match the OSSetArenaHi call further down.
    wr32(0x80000034u, fstAddress());
    wr32(0x80000038u, fstAddress());
    wr32(0x8000003Cu, fstLength());
    const u32 top = initialStackTop();
    // Adding 8 and rounding up to 32 bytes leaves at least 8 bytes above the stack top: 0x80300018
    // gives 0x80300020, 0x80300019 gives 0x80300040.
    callGuest(c, guestSymbol("OSSetArenaLo"), (top + 39u) & ~31u);
    callGuest(c, guestSymbol("OSSetArenaHi"), fstAddress());
}

void hle___init_cpp(Ctx& c) { runCtors(c); }

// Both end the game in order (caches and run state are written by the
// shell's shutdown) instead of exiting from under the other threads.
void endGame() {
    // Comes first because the calling thread may end below and could no longer make the request.
    frame::requestExit();
    // The calling guest thread ends here; an interrupt handler just returns,
    // since its host thread is not a guest thread's.
    if (sched::currentThread() && !sched::inInterrupt()) sched::exitThread(0);
}

void hle__ExitProcess(Ctx&) {
    logf("[os] _ExitProcess");
    endGame();
}

void hle_OSResetSystem(Ctx& c) {
    logf("[os] OSResetSystem(%u, %08X, %u)", c.r[3], c.r[4], c.r[5]);
    endGame();
}

// ---- text output ---------------------------------------------------------------

void hle_OSPanic(Ctx& c) {
    // The message is the guest's format text as it stands; its % fields are not filled in. It is
    // passed to fatal as an argument, so those fields are not taken for host format fields either.
    const std::string file = guestString(c.r[3]);
    const std::string msg = guestString(c.r[5]);
    fatal("OSPanic %s:%u: %s", file.c_str(), c.r[4], msg.c_str());
}

// Prints the format text without expanding its arguments. writeOut treats it as plain bytes, so a
// % in it has no effect on the host.
void hle_OSReport(Ctx& c) { writeOut(guestString(c.r[3])); }
void hle_DBPrintf(Ctx& c) { writeOut(guestString(c.r[3])); }

void hle_WriteUARTN(Ctx& c) {
    // Capped at 1 MiB, so a damaged length cannot request a huge string. Bytes past the cap are
    // dropped and the call still returns 0.
    const u32 n = c.r[4] < kMaxUartBytes ? c.r[4] : kMaxUartBytes;
    std::string s(n, '\0');
    for (u32 i = 0; i < n; ++i) s[i] = static_cast<char>(rd8(c.r[3] + i));
    writeOut(s);
    c.r[3] = 0;
}

// ---- caches --------------------------------------------------------------------

void hle_nothing(Ctx&) {}
void hle_zero(Ctx& c) { c.r[3] = 0; }

// Flushes and stores are registered as no-ops, but an invalidate has to reach the host: it tells
// which guest range the game is about to read.
void hle_DCInvalidateRange(Ctx& c) { host::noteCpuRead(c.r[3], c.r[4]); }

void hle_DCZeroRange(Ctx& c) {
    // Whole 32-byte lines; the length is capped at the host window so a bad
    // argument cannot loop over the whole address space.
    const u32 start = c.r[3] & ~31u;
    // Widened to 64 bits before rounding, since 0xFFFFFFFF + 31 would wrap in 32 bits and round to
    // 0. A length of 33 becomes 64, which is two lines.
    u64 len = (static_cast<u64>(c.r[4]) + 31u) & ~u64(31);
    if (len > kHostMemSize) len = kHostMemSize;
    for (u64 off = 0; off < len; off += 32) c.dcbz(start + static_cast<u32>(off));
}

void hle_LCCopy(Ctx& c) {
    // The locked cache is a window of guest memory: both directions are one
    // overlap-safe copy, at most the 4 KiB the cache holds.
    u32 n = c.r[5] ? c.r[5] * 32u : kLockedCacheBytes;
    // Tests the block count and not n, because the product can wrap: 0x08000001 blocks times 32 is
    // 32 in a u32. A count of 0 means the full 128 blocks.
    if (c.r[5] > kLockedCacheBytes / 32u) n = kLockedCacheBytes;
    std::vector<u8> tmp(n);
    // Everything is read before anything is written; copying byte by byte in place would corrupt
    // overlapping ranges.
    for (u32 i = 0; i < n; ++i) tmp[i] = static_cast<u8>(rd8(c.r[4] + i));
    for (u32 i = 0; i < n; ++i) wr8(c.r[3] + i, tmp[i]);
}

// ---- console state -------------------------------------------------------------

void hle_OSGetProgressiveMode(Ctx& c) { c.r[3] = s_progressiveMode; }
void hle_OSSetProgressiveMode(Ctx& c) { s_progressiveMode = c.r[3]; }
void hle_OSGetSoundMode(Ctx& c) { c.r[3] = s_soundMode; }
void hle_OSSetSoundMode(Ctx& c) { s_soundMode = c.r[3]; }

void hle_OSGetLanguage(Ctx& c) {
    // Host languages 1 to 5 become guest values 0 to 4. Anything else falls back to 0: a host
    // value of 6 gives 5, which is out of range.
    const int v = host::palLanguage() - 1;
    c.r[3] = (v >= 0 && v <= 4) ? static_cast<u32>(v) : 0u;
}

void hle_EXIProbeEx(Ctx& c) { c.r[3] = 0xFFFFFFFFu; }
void hle_EXIUnlock(Ctx& c) { c.r[3] = 1; }

void hle_PPCMfmsr(Ctx& c) { c.r[3] = c.msr; }
void hle_PPCMtmsr(Ctx& c) { c.msr = c.r[3]; }
// 920 is the number of the HID2 special-purpose register; reading and writing must use the same
// one.
void hle_PPCMfhid2(Ctx& c) { c.r[3] = c.mfspr(920); }
void hle_PPCMthid2(Ctx& c) { c.mtspr(920, c.r[3]); }
void hle_PPCHalt(Ctx&) { fatal("PPCHalt"); }

struct Entry {
    const char* name;
    HleFn fn;
};

// One registration per name, in the SDK table's order.
const Entry kTable[] = {
    {"__init_cpp", hle___init_cpp},
    {"__init_user", hle___init_cpp},
    {"_ExitProcess", hle__ExitProcess},
    {"OSInit", hle_OSInit},
    {"OSCreateAlarm", hle_OSCreateAlarm},
    {"OSSetAlarm", hle_OSSetAlarm},
    {"OSSetPeriodicAlarm", hle_OSSetPeriodicAlarm},
    {"OSCancelAlarm", hle_OSCancelAlarm},
    {"OSDisableInterrupts", hle_OSDisableInterrupts},
    {"OSEnableInterrupts", hle_OSEnableInterrupts},
    {"OSRestoreInterrupts", hle_OSRestoreInterrupts},
    {"__OSSetInterruptHandler", hle_zero},
    {"__OSUnmaskInterrupts", hle_zero},
    {"__OSMaskInterrupts", hle_zero},
    {"OSCreateThread", hle_OSCreateThread},
    {"OSResumeThread", hle_OSResumeThread},
    {"OSSuspendThread", hle_OSSuspendThread},
    {"OSCancelThread", hle_OSCancelThread},
    {"OSExitThread", hle_OSExitThread},
    {"OSGetCurrentThread", hle_OSGetCurrentThread},
    {"OSGetThreadPriority", hle_OSGetThreadPriority},
    {"OSIsThreadTerminated", hle_OSIsThreadTerminated},
    {"OSDetachThread", hle_OSDetachThread},
    {"OSInitThreadQueue", hle_OSInitThreadQueue},
    {"OSSleepThread", hle_OSSleepThread},
    {"OSWakeupThread", hle_OSWakeupThread},
    {"OSYieldThread", hle_OSYieldThread},
    {"OSInitMessageQueue", hle_OSInitMessageQueue},
    {"OSSendMessage", hle_OSSendMessage},
    {"OSJamMessage", hle_OSJamMessage},
    {"OSReceiveMessage", hle_OSReceiveMessage},
    {"OSInitMutex", hle_OSInitMutex},
    {"OSLockMutex", hle_OSLockMutex},
    {"OSTryLockMutex", hle_OSTryLockMutex},
    {"OSUnlockMutex", hle_OSUnlockMutex},
    {"OSGetTime", hle_OSGetTime},
    {"OSGetTick", hle_OSGetTick},
    {"OSTicksToCalendarTime", hle_OSTicksToCalendarTime},
    {"DCFlushRange", hle_nothing},
    {"DCFlushRangeNoSync", hle_nothing},
    {"DCStoreRange", hle_nothing},
    {"DCStoreRangeNoSync", hle_nothing},
    {"ICInvalidateRange", hle_nothing},
    {"DCInvalidateRange", hle_DCInvalidateRange},
    {"DCZeroRange", hle_DCZeroRange},
    {"LCEnable", hle_nothing},
    {"LCDisable", hle_nothing},
    {"LCQueueWait", hle_nothing},
    {"LCLoadBlocks", hle_LCCopy},
    {"LCStoreBlocks", hle_LCCopy},
    {"OSClearContext", hle_nothing},
    {"OSSetCurrentContext", hle_nothing},
    {"OSFillFPUContext", hle_nothing},
    {"OSSetErrorHandler", hle_zero},
    {"OSPanic", hle_OSPanic},
    {"OSReport", hle_OSReport},
    {"OSResetSystem", hle_OSResetSystem},
    {"OSGetResetSwitchState", hle_zero},
    {"OSGetResetCode", hle_zero},
    {"OSGetProgressiveMode", hle_OSGetProgressiveMode},
    {"OSSetProgressiveMode", hle_OSSetProgressiveMode},
    {"OSGetSoundMode", hle_OSGetSoundMode},
    {"OSSetSoundMode", hle_OSSetSoundMode},
    {"OSGetLanguage", hle_OSGetLanguage},
    {"EXIProbe", hle_zero},
    {"EXISelect", hle_zero},
    {"EXIDeselect", hle_zero},
    {"EXIImmEx", hle_zero},
    {"EXILock", hle_zero},
    {"EXIProbeEx", hle_EXIProbeEx},
    {"EXIUnlock", hle_EXIUnlock},
    {"InitializeUART", hle_zero},
    {"ReadUARTN", hle_zero},
    {"WriteUARTN", hle_WriteUARTN},
    {"DBInit", hle_nothing},
    {"DBPrintf", hle_DBPrintf},
    {"PPCMfmsr", hle_PPCMfmsr},
    {"PPCMtmsr", hle_PPCMtmsr},
    {"PPCMfhid2", hle_PPCMfhid2},
    {"PPCMthid2", hle_PPCMthid2},
    {"PPCSync", hle_nothing},
    {"PPCHalt", hle_PPCHalt},
};

// Runs during static initialisation, so hleRegister has to work before main. kTable is defined
// above it in this file and is therefore ready.
struct Registrar {
    Registrar() {
        for (const Entry& e : kTable) hleRegister(e.name, e.fn);
        // movie_hooks.cpp has no registrar of its own, so without this call its hooks would not be
        // installed.
        registerMovieHooks();
    }
} s_registrar;

}  // namespace

// Stops at the NUL, which is not part of the result, or after max bytes, so an unterminated string
// still ends. A max of 0 gives an empty string.
std::string guestString(u32 addr, u32 max) {
    std::string s;
    for (u32 i = 0; i < max; ++i) {
        const u32 ch = rd8(addr + i);
        if (!ch) break;
        s.push_back(static_cast<char>(ch));
    }
    return s;
}

u32 initialStackTop() {
    const u32 a = guestSymbol("__init_registers");
    // Joins the 16-bit immediates of two consecutive instructions, high half first. For example
    // 0x3C208040 and 0x60211234 give 0x80401234. The halves are simply OR-ed, which fits a lis/ori
    // pair; a signed low half would need a carry correction.
    return ((rd32(a) & 0xFFFFu) << 16) | (rd32(a + 4) & 0xFFFFu);
}

void checkLowMemory() {
    struct Word {
        u32 addr, expected;
    };
    // Each value must equal what hle_OSInit writes to that address, otherwise every check would
    // report and overwrite a good word.
    const Word words[] = {
        {0x80000028u, kMem1Size},
        {0x800000F0u, kMem1Size},
        {0x800000F8u, kBusClock},
        {0x800000FCu, kCpuClock},
        {0x800000CCu, european() ? 1u : 0u},
    };
    for (const Word& w : words) {
        const u32 v = rd32(w.addr);
        if (v == w.expected) continue;
        // At most 20 messages are logged. The load stops the counter from growing once the limit
        // is reached, and the fetch_add decides who gets the last slots if threads race.
        if (s_lowMemoryLogs.load() < 20 && s_lowMemoryLogs.fetch_add(1) < 20)
            logf("[os] ERROR: low memory %08X overwritten (%08X, expected %08X); restored", w.addr, v, w.expected);
        // Outside the log limit: words are still restored after the messages stop.
        wr32(w.addr, w.expected);
    }
}

}  // namespace recomp::os
