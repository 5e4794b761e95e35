// The bridge's end of a game frame, the game-frame counter (display copies)
// and the report of a malformed command the FIFO decoder met.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "prism/command_processor/command_processor.h"
#include "prism/gx/api_state.h"
#include "prism/gx/gx.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/traces.h"
#include "src/recomp/game/gx/widescreen.h"
#include "src/recomp/game/interp/gx_capture.h"
#include "support/environment.h"

namespace recomp::gx {

namespace {

// Counts display copies and serves as the frame number in the call log and the corruption plan;
// g_frameEnds counts runs of endGameFrameBody, so the two can differ.
std::atomic<u32> g_copyDisps{0};
u32 g_frameEnds = 0;

struct CorruptItem {
    u32 frame;
    std::string kind;
};

// QV_FIFO_CORRUPT: "frame[:kind],..."; a frame that does not parse reads as 0.
std::vector<CorruptItem> parseCorruptPlan(const char* text) {
    std::vector<CorruptItem> plan;
    if (!text) return plan;
    std::string all = text;
    size_t at = 0;
    // "120:xf,300" gives {120, "xf"} and then {300, "byte"}, where at becomes 11, past the size of
    // 10, and ends the loop. After a trailing comma at equals the size, and the empty item is
    // skipped.
    while (at <= all.size()) {
        size_t end = all.find(',', at);
        if (end == std::string::npos) end = all.size();
        const std::string item = all.substr(at, end - at);
        if (!item.empty()) {
            CorruptItem c{0, "byte"};
            size_t i = 0;
            while (i < item.size() && item[i] >= '0' && item[i] <= '9') c.frame = c.frame * 10 + u32(item[i++] - '0');
            const size_t colon = item.find(':');
            if (colon != std::string::npos) c.kind = item.substr(colon + 1);
            plan.push_back(c);
        }
        at = end + 1;
    }
    return plan;
}

// Parsed on the first call and kept for the life of the process; resetFrameEnd does not clear it.
const std::vector<CorruptItem>& corruptPlan() {
    static const std::vector<CorruptItem> plan = parseCorruptPlan(support::envText("QV_FIFO_CORRUPT"));
    return plan;
}

void injectCorruption() {
    const u32 frame = copyDispCount();
    for (const CorruptItem& item : corruptPlan()) {
        // There is no break after a match, so several items for one frame are injected in plan
        // order. Frame 0 matches until the first display copy is counted.
        if (item.frame != frame) continue;
        logf("[fifo-test] frame %u: injecting malformed FIFO data (%s)%s", frame, item.kind.c_str(),
             interp::capturing() ? " into the frame's tape" : "");
        if (item.kind == "xf") {
            prism::gx::write_u8(0x10);
            prism::gx::write_u32(0x0FFF0000);
        } else if (item.kind == "draw") {
            prism::gx::write_u8(0x90);
            prism::gx::write_u16(0x7FFF);
        } else if (item.kind == "junk") {
            // Seeded from the frame number and a constant, so a given frame gets the same 96 bytes
            // in every run.
            u32 state = frame ^ 0x12345678u;
            for (int i = 0; i < 96; ++i) {
                state = state * 1664525u + 1013904223u;
                prism::gx::write_u8(static_cast<uint8_t>(state >> 24));
            }
        } else {
            // Takes "byte" and any kind not matched above, including the empty one left by a bare
            // colon.
            prism::gx::write_u8(0x1D);
        }
    }
}

void onDecoderError(const prism::command_processor::ErrorReport& r) {
    FifoError e;
    e.command = r.message;
    e.position = r.stream_position;
    e.resynchronized = r.resynchronized != 0;
    // The number printed after "error" in the report is the decoder's error_count, not a kind of
    // error.
    e.code = r.error_count;
    reportFifoError(e);
}

}  // namespace

u32 copyDispCount() { return g_copyDisps.load(std::memory_order_relaxed); }
void countCopyDisp() { g_copyDisps.fetch_add(1, std::memory_order_relaxed); }

// The order matters: the direct pipe and any open draw are closed first, so that injected bytes
// land between commands and not among a draw's vertices.
void endGameFrameBody() {
    closeDirectPipe();
    closeDraw();
    injectCorruption();
    interp::vtxSnapFrameEnd();
    host::frameDumpEndGuestFrame(copyDispCount());
    indTraceFrameEnd();
    // Gets the count before the increment, while setFrameEndCount gets it after: 0 and 1 at the
    // first frame end.
    dlTraceFrameEnd(g_frameEnds);
    ++g_frameEnds;
    setFrameEndCount(g_frameEnds);
    wsTraceFrameEnd(widescreen::factor());
}

namespace {
std::string callsBefore(const FifoError& error);
}

std::string fifoErrorText(const FifoError& error) {
    // While capturing, logGxCall hands calls to the capture and leaves the ring untouched, so the
    // capture is asked about the position first; an empty answer falls back to the ring.
    std::string context = interp::describeReplayPosition(error.position);
    if (context.empty()) context = callsBefore(error);
    char line[256];
    // A long command message is cut to fit the buffer; the context is appended outside it and
    // stays whole.
    std::snprintf(line, sizeof line, "[fifo] malformed GX command (%s), error %u, %s; ", error.command.c_str(),
                  error.code, error.resynchronized ? "resynchronized" : "rest of the block dropped");
    return line + context;
}

namespace {
std::string callsBefore(const FifoError& error) {
    struct Seen {
        u64 position;
        u32 lr;
        u32 frame;
    };
    std::vector<Seen> before;
    const CallLogEntry* log = callLog();
    for (u32 i = 0; i < kCallLogSize; ++i) {
        const u64 stored = log[i].position.load(std::memory_order_acquire);
        // Stored positions are one too high so that 0 can mean an unused slot. Guest threads may
        // have logged calls beyond the bytes decoded so far, and those are skipped. The acquire
        // load pairs with the release store in logGxCall, which writes the position last.
        if (stored == 0 || stored - 1 > error.position) continue;
        before.push_back(
            {stored - 1, log[i].lr.load(std::memory_order_relaxed), log[i].frame.load(std::memory_order_relaxed)});
    }
    // Slot order stops being call order once the ring wraps, so the nearest call is found by
    // stream position.
    std::sort(before.begin(), before.end(), [](const Seen& a, const Seen& b) { return a.position > b.position; });
    std::string context;
    if (before.empty()) {
        context = "no GX call recorded before it";
    } else {
        context = "GX calls before it (bytes before the bad one): ";
        // At most four calls are listed, nearest first: with the error at 5000, a call logged at
        // 4990 reads "-10 B". Only the nearest one carries its frame.
        for (size_t i = 0; i < before.size() && i < 4; ++i) {
            char head[64];
            std::snprintf(head, sizeof head, "%s-%llu B: ", i ? "; " : "",
                          static_cast<unsigned long long>(error.position - before[i].position));
            context += head;
            context += describeAddress(before[i].lr);
            if (i == 0) context += " (game frame " + std::to_string(before[i].frame) + ")";
        }
    }
    return context;
}
}  // namespace

// The text goes through "%s" because a percent sign in the decoder's message would otherwise be
// read as a format.
void reportFifoError(const FifoError& error) { logf("%s", fifoErrorText(error).c_str()); }

void installFifoErrorReporter() {
    prism::command_processor::set_error_reporter(&onDecoderError);
    installRefusalReporter();
}

namespace detail {
void resetFrameEnd() {
    g_copyDisps.store(0);
    g_frameEnds = 0;
}
}  // namespace detail

}  // namespace recomp::gx
