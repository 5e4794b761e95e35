// The write-gather pipe and immediate draws: GXBegin opens a draw on the
// host, the game's pipe stores become FIFO bytes, and the next GX call of the
// same guest thread (or the frame end) closes the draw.
#include <atomic>
#include <cstddef>
#include <cstdio>

#include "prism/gx/api_state.h"
#include "prism/gx/command_stream.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/calls.h"
#include "src/recomp/game/gx/held_draw.h"
#include "src/recomp/game/gx/traces.h"
#include "src/recomp/game/gx/view.h"
#include "src/recomp/game/interp/gx_capture.h"
#include "src/recomp/game/options/skip.h"

namespace recomp::gx {

namespace {

bool g_drawOpen = false;
u32 g_drawOwner = 0;
bool g_pipeView = false;
u32 g_foreignWarnings = 0;
// An open-ended draw (count 0xFFFF) in a frame's tape: where its byte size
// goes and where its vertices start; -1 none.
s64 g_tapeSizeAt = -1;
s64 g_tapeDrawStart = -1;

static_assert(sizeof(prism::gx::fifo::WriteCursor) == sizeof(PipeCursor) &&
                  offsetof(prism::gx::fifo::WriteCursor, size) == offsetof(PipeCursor, size) &&
                  offsetof(prism::gx::fifo::WriteCursor, capacity) == offsetof(PipeCursor, capacity) &&
                  sizeof(std::atomic<uint32_t>) == sizeof(u32),
              "the pipe's direct path appends through the FIFO's own cursor");

PipeCursor* fifoCursor() {
    prism::gx::fifo::WriteCursor& cursor = prism::gx::fifo::state();
    return reinterpret_cast<PipeCursor*>(&cursor);
}

}  // namespace

bool drawOpen() { return g_drawOpen; }

bool drawSkipped() { return skip::frameSkipFlag() && !displayListRecording(); }

void clearPipeView() { g_pipeView = false; }

void onGxCall(Ctx& c) {
    if (interp::capturing()) interp::joinCapture();
    if (g_drawOpen) {
        const u32 me = currentGuestThreadAddress();
        if (me == g_drawOwner) {
            closeDraw();
        } else if (g_foreignWarnings < 8) {
            ++g_foreignWarnings;
            logf("[gx] GX call (lr %08X) from guest thread %08X while thread %08X has a draw open; left open", c.lr, me,
                 g_drawOwner);
        }
    }
    logGxCall(c.lr);
    interp::peekCallerTag(c);
}

void closeDraw() {
    if (!g_drawOpen) return;
    g_drawOpen = false;
    if (heldDrawOpen()) releaseHeldDraw();
    interp::finishDrawSnapshot();
    if (g_tapeSizeAt >= 0) {
        const s64 end = interp::tapeOffset();
        if (end >= g_tapeDrawStart) interp::patchTape(g_tapeSizeAt, static_cast<u32>(end - g_tapeDrawStart));
        g_tapeSizeAt = g_tapeDrawStart = -1;
    }
    GXEnd();
    interp::queueRaceRanges();
    interp::closePipeDraw();
}

std::string callerChain(const Ctx& c) {
    char part[16];
    std::snprintf(part, sizeof part, "%08X", c.lr);
    std::string text = part;
    u32 frame = c.r[1];
    for (int i = 0; i < 12; ++i) {
        if (!isMainRam(frame)) break;
        const u32 back = rd32(frame);
        if (!isMainRam(back)) break;
        std::snprintf(part, sizeof part, "<%08X", rd32(back + 4));
        text += part;
        frame = back;
    }
    return text;
}

void body_GXBegin(Ctx& c) {
    if (drawSkipped()) return;
    drawDiagnostics(c, "begin");
    const u16 count = static_cast<u16>(c.r[5]);
    if (count == 0xFFFF && displayListRecording()) {
        adjustPipeDrawView("begin");
        // The host reads 0xFFFF as "count the vertices at GXEnd", which a
        // list cannot do; the console's meaning is 65535 vertices: its own
        // draw command, after the pending state.
        GXFlush();
        prism::gx::write_u8(static_cast<uint8_t>((c.r[3] & 0xF8) | (c.r[4] & 7)));
        prism::gx::write_u16(count);
        return;
    }
    g_drawOpen = true;
    g_drawOwner = currentGuestThreadAddress();
    if (interp::drawsLogActive()) interp::logDrawCaller(callerChain(c).c_str());
    if (interp::capturing()) interp::beginPrimitive(c.r[3], c.r[4], count, !projectionOrthographic());
    if (!plainViewSettled()) {
        // A 2D draw of a wide view waits for its vertices to be placed.
        if (holdsDraw()) {
            holdDraw(c);
            return;
        }
        adjustView(pipeDrawClass(), "begin");
    }
    interp::snapshotDrawArrays(c.r[4], count);
    beginHostDraw(c.r[3], c.r[4], count);
    // The draw's first vertex passes the checks a checked pipe write makes
    // (the draw is open, not held): it may append in place at once.
    openDirectPipeIfPlain();
}

void beginHostDraw(u32 primitive, u32 format, u16 count) {
    if (count == 0xFFFF && interp::capturing()) {
        // The host sizes an open-ended draw at GXEnd in its FIFO only, not in
        // a recording: the tape gets the sized draw, its size filled in when
        // the draw closes.
        GXFlush();
        prism::gx::write_u8(prism::gx::cmd::kPrismExtension);
        prism::gx::write_u16(prism::gx::cmd::GX_PRISM_DRAW_SIZED);
        prism::gx::write_u8(static_cast<uint8_t>((primitive & 0xF8) | (format & 7)));
        g_tapeSizeAt = interp::tapeOffset();
        prism::gx::write_u32(0);
        g_tapeDrawStart = interp::tapeOffset();
        return;
    }
    GXBegin(static_cast<uint8_t>(primitive), static_cast<uint8_t>(format), count);
}

void forwardPipeStore(u32 value, int size) {
    interp::pipeIndexBytes(value, size);
    if (size == 1) {
        prism::gx::write_u8(static_cast<uint8_t>(value));
    } else if (size == 2) {
        prism::gx::write_u16(static_cast<uint16_t>(value));
    } else {
        prism::gx::write_u32(value);
    }
    if (interp::capturing()) interp::pipeDrawBytes(value, size);
}

void pipeWriteBody(u32 value, int size) {
    frame::gxGate();
    if (interp::capturing()) interp::joinCapture();
    if (drawSkipped()) return;
    if (heldDrawOpen()) {
        // The capture reads the draw's bytes when they are replayed into the
        // tape (the tape offset then says where they lie).
        holdPipeStore(value, size);
        return;
    }
    if (!g_pipeView && !g_drawOpen) {
        g_pipeView = true;
        adjustPipeDrawView("fifo");
    }
    forwardPipeStore(value, size);
    // Every check above holds until the next GX call or frame end: the stores
    // after this one may append in place (closed again at both).
    openDirectPipeIfPlain();
}

// Not while a capture, a list or a filter wants each store, nor while a
// draw's index bytes are gathered.
void openDirectPipeIfPlain() {
    if (!displayListRecording() && !prism::gx::fifo::is_recording() && !pipeWriteFilter && !interp::capturing() &&
        !interp::pipeIndexArmed())
        openDirectPipe(fifoCursor());
}

namespace detail {
void resetHeldDraw();
void resetDraws() {
    closeDirectPipe();
    resetHeldDraw();
    g_drawOpen = false;
    g_drawOwner = 0;
    g_pipeView = false;
    g_foreignWarnings = 0;
    g_tapeSizeAt = g_tapeDrawStart = -1;
}
}  // namespace detail

}  // namespace recomp::gx
