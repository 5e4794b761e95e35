// GX call entry: the gate, the per-call hook, the call log and the
// registration of every GX name.
#include <atomic>

#include "prism/gx/extension.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/calls.h"
#include "src/recomp/game/gx/guest_memory.h"
#include "src/recomp/game/gx/widescreen.h"
#include "src/recomp/game/interp/gx_capture.h"

namespace recomp::gx {

namespace {

CallLogEntry g_callLog[kCallLogSize];
std::atomic<u32> g_callCount{0};
u32 g_rangeWarnings = 0;

template <void (*Body)(Ctx&), bool Hook>
void entry(Ctx& c) {
    // A call may change what the pipe's direct path was opened on (the open
    // draw, a list, the view): the next pipe write checks again.
    closeDirectPipe();
    frame::gxGate();
    if constexpr (Hook) onGxCall(c);
    Body(c);
}

const EntryInfo kEntries[] = {
#define GX_BRIDGE_ENTRY(name, hook) {#name, &entry<&body_##name, hook>, hook},
    GX_BRIDGE_CALLS(GX_BRIDGE_ENTRY)
#undef GX_BRIDGE_ENTRY
};

struct Registration {
    Registration() {
        for (const EntryInfo& e : kEntries) hleRegister(e.name, e.entry);
        interp::installBridgeFacts({&copyDispCount, &vtxAttrSize, &vtxDescType, &vtxAttrFmt});
        // Any program with the bridge says which host-only commands the game's
        // bytes held.
        installRefusalReporter();
    }
} g_registration;

}  // namespace

void connectConsole() {
    setPipeSink(&pipeWriteBody);
    frame::setGraphicsFrameEnd(&endGameFrameBody);
}

const EntryInfo* entryTable(std::size_t& count) {
    count = sizeof kEntries / sizeof kEntries[0];
    return kEntries;
}

// Calls that only pass the gate and the hook.
void body_GXSetDrawDone(Ctx&) {}
void body_GXWaitDrawDone(Ctx&) {}
void body_GXSetMisc(Ctx&) {}
void body_GXInvalidateTexAll(Ctx&) {}
void body_GXInitTexCacheRegion(Ctx&) {}

void logGxCall(u32 lr) {
    if (interp::capturing()) {
        interp::logGxCall(lr);
        return;
    }
    // Guest threads take GX calls one at a time: a plain load and store count
    // the call (the FIFO decoder only reads the count).
    const u32 n = g_callCount.load(std::memory_order_relaxed);
    g_callCount.store(n + 1, std::memory_order_relaxed);
    const u32 slot = n % kCallLogSize;
    CallLogEntry& e = g_callLog[slot];
    // Position last: a reader that sees it non-zero sees a written entry (a
    // torn one only changes the report's text).
    e.lr.store(lr, std::memory_order_relaxed);
    e.frame.store(copyDispCount(), std::memory_order_relaxed);
    e.position.store(prism_fifo_stream_position() + 1, std::memory_order_release);
}

CallLogEntry* callLog() { return g_callLog; }
u32 callLogCount() { return g_callCount.load(std::memory_order_relaxed); }

u8* checkedRange(const char* call, u32 a, u64 length, u32 lr) {
    if (a == 0) return nullptr;
    if (rangeInGuest(a, length)) return hostp(a);
    if (g_rangeWarnings < 16) {
        ++g_rangeWarnings;
        logf("[gx] %s: guest range %08X+%llX lies outside guest memory; refused (lr %08X)", call, a,
             static_cast<unsigned long long>(length), lr);
    }
    return nullptr;
}

namespace detail {
void resetDraws();
void resetFrameEnd();
void resetVertexMirrors();
void resetDisplayLists();
void resetTransformMirrors();
void resetObjectTables();
void resetTev();
void resetTraces();
void resetView();

void resetForTest() {
    widescreen::detail::resetForTest();
    resetView();
    resetDraws();
    resetFrameEnd();
    resetVertexMirrors();
    resetDisplayLists();
    resetTransformMirrors();
    resetObjectTables();
    resetTev();
    resetTraces();
    for (CallLogEntry& e : g_callLog) {
        e.position.store(0);
        e.lr.store(0);
        e.frame.store(0);
    }
    g_callCount.store(0);
    g_rangeWarnings = 0;
}
}  // namespace detail

}  // namespace recomp::gx
