// Display lists and the SDK's built-in shapes. A list is recorded by the
// host writer straight into the guest's buffer; a called list is checked
// against guest memory first, since the host reads it in place.
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "prism/command_processor/command_processor.h"
#include "prism/gx/extension.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/calls.h"
#include "src/recomp/game/gx/guest_memory.h"
#include "src/recomp/game/gx/traces.h"
#include "src/recomp/game/gx/view.h"
#include "src/recomp/game/interp/gx_capture.h"

namespace recomp::gx {

namespace {

constexpr u32 kMaxListSize = 0x1000000;

bool g_recording = false;
bool g_recordingRefused = false;
u32 g_recordSize = 0;
u32 g_recordLr = 0;
u32 g_outsideWarnings = 0;
u32 g_overflowWarnings = 0;
u32 g_outsideBufferWarnings = 0;

}  // namespace

bool displayListRecording() { return g_recording; }

// True when [a, a + n) may hold a list being recorded (guest_memory.h).
bool listBufferInMemory(u32 a, u32 n) { return rangeInGuest(a, n); }

void body_GXBeginDisplayList(Ctx& c) {
    g_recording = true;
    g_recordSize = c.r[4];
    g_recordLr = c.lr;
    // A buffer outside guest memory records nothing: the commands up to the
    // end call are dropped, and the list comes back empty.
    g_recordingRefused = c.r[3] == 0 || !listBufferInMemory(c.r[3], c.r[4]);
    if (g_recordingRefused && c.r[3] != 0 && g_outsideBufferWarnings < 16) {
        ++g_outsideBufferWarnings;
        logf("[gx] GXBeginDisplayList: guest range %08X+%X lies outside guest memory; refused (lr %08X)", c.r[3],
             c.r[4], c.lr);
    }
    interp::suspendCapture();
    GXBeginDisplayList(g_recordingRefused ? nullptr : hostp(c.r[3]), g_recordingRefused ? 0 : c.r[4]);
}

void body_GXEndDisplayList(Ctx& c) {
    g_recording = false;
    const u32 size = GXEndDisplayList();
    if (g_recordingRefused) {
        g_recordingRefused = false;
        c.r[3] = 0;
        interp::resumeCapture();
        return;
    }
    c.r[3] = size;
    interp::resumeCapture();
    if (size == 0 && g_recordSize != 0 && g_overflowWarnings < 16) {
        ++g_overflowWarnings;
        logf("[gx] display list overflowed its %u-byte buffer (begun at %s); size 0", g_recordSize,
             describeAddress(g_recordLr).c_str());
    }
}

// True when [a, a + n) may be called: a list of at most kMaxListSize bytes
// inside guest memory (guest_memory.h).
bool displayListInGuest(u32 a, u32 n) { return (isLockedCache(a) || n <= kMaxListSize) && rangeInGuest(a, n); }

void body_GXCallDisplayList(Ctx& c) {
    const u32 a = c.r[3], n = c.r[4];
    if (!displayListInGuest(a, n)) {
        if (g_outsideWarnings < 8) {
            ++g_outsideWarnings;
            logf("[gx] GXCallDisplayList(%08X, %X) outside guest memory, skipped (lr %08X)", a, n, c.lr);
        }
        return;
    }
    if (std::FILE* f = dlTraceFile()) {
        std::fprintf(f, " %08X:%X@%08X", a, n, c.lr);
        u32 frame = c.r[1];
        for (int i = 0; i < 10 && isMainRam(frame); ++i) {
            const u32 back = rd32(frame);
            std::fprintf(f, "<%08X", rd32(back + 4));
            frame = back;
        }
    }
    if (drawSkipped()) return;
    adjustPipeDrawView("dlist");
    drawDiagnostics(c, "dlist");
    const u8* list = hostPointer(a);
    interp::snapshotDisplayListArrays(list, n);
    GXCallDisplayList(list, n);
    interp::queueRaceRanges();
    if (interp::drawsLogActive()) interp::logDrawCaller(callerChain(c).c_str());
    if (interp::capturing()) interp::parseDisplayList(a, list, n);
}

void body_GXDrawSphere1(Ctx& c) {
    if (drawSkipped()) return;
    adjustPipeDrawView("draw");
    GXDrawSphere1(static_cast<uint8_t>(c.r[3]));
}

void body_GXDrawCube(Ctx&) {
    if (drawSkipped()) return;
    adjustPipeDrawView("draw");
    GXDrawCube();
}

void body_GXDrawCylinder(Ctx& c) {
    if (drawSkipped()) return;
    adjustPipeDrawView("draw");
    GXDrawCylinder(static_cast<uint8_t>(c.r[3]));
}

std::string refusalText(u8 opcode, u16 subcommand, u32 list, u32 listSize, u32 offset, u64 position) {
    char line[192];
    if (listSize != 0) {
        std::snprintf(line, sizeof line,
                      "[gx] display list %08X (%u bytes): host-only command %02X %04X at offset %u refused; the list "
                      "is read as the console reads it",
                      list, listSize, opcode, subcommand, offset);
    } else {
        std::snprintf(line, sizeof line,
                      "[gx] host-only command %02X %04X written through the GX pipe refused (stream position %llu)",
                      opcode, subcommand, static_cast<unsigned long long>(position));
    }
    return line;
}

namespace {

// Refusals are said once per list (by its address and size) for the first
// 32 lists, and for the first 8 pipe commands: a list called every frame
// must not fill the log.
std::mutex g_refusalMutex;
std::set<std::pair<u32, u32>> g_refusedLists;
u32 g_pipeRefusals = 0;

// The guest address of a host pointer into guest memory: the window's MEM1
// view, or the locked cache behind it.
u32 guestAddressOf(const void* p) {
    const u64 off = static_cast<u64>(static_cast<const u8*>(p) - g_mem);
    if (off >= kLockedCacheOffset && off < kLockedCacheOffset + kLockedCacheSize)
        return 0xE0000000u + static_cast<u32>(off - kLockedCacheOffset);
    return kCachedBase + static_cast<u32>(off & kHostMemMask);
}

void onRefusal(const prism::command_processor::Refusal& r) {
    prism::gx::fifo::ListSpan span;
    const bool inList = prism::gx::fifo::list_at(r.stream_position, span);
    std::lock_guard<std::mutex> lock(g_refusalMutex);
    if (inList) {
        const u32 list = guestAddressOf(span.list);
        if (g_refusedLists.size() >= 32 || !g_refusedLists.insert({list, span.size}).second) return;
        logf("%s", refusalText(r.opcode, r.subcommand, list, span.size,
                               static_cast<u32>(r.stream_position - span.start), r.stream_position)
                       .c_str());
        return;
    }
    if (g_pipeRefusals >= 8) return;
    ++g_pipeRefusals;
    logf("%s", refusalText(r.opcode, r.subcommand, 0, 0, 0, r.stream_position).c_str());
}

}  // namespace

void installRefusalReporter() { prism::command_processor::set_refusal_reporter(&onRefusal); }

namespace detail {
void resetDisplayLists() {
    g_recording = g_recordingRefused = false;
    g_recordSize = g_recordLr = 0;
    g_outsideWarnings = g_overflowWarnings = g_outsideBufferWarnings = 0;
    std::lock_guard<std::mutex> lock(g_refusalMutex);
    g_refusedLists.clear();
    g_pipeRefusals = 0;
}
}  // namespace detail

}  // namespace recomp::gx
