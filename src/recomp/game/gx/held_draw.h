#pragma once
// Held 2D draws. In a view wider than 4:3 a 2D draw cannot be placed before
// its vertices are known, and they arrive after GXBegin through the pipe: so
// an orthographic full-width GXBegin is held, its pipe stores buffered, and
// when the draw closes it is classified from its own vertices (full-screen
// fill or copy: stretched; full-screen picture: as --ws-backgrounds says;
// anything else: kept at 4:3 at its anchor), the view adjusted for its class
// and the stores replayed to the host with their own widths, in order.
//
// One held draw for the process, owned by the guest thread that opened it;
// guest threads run one at a time, so nothing is locked.

#include <string>
#include <vector>

#include "src/recomp/ctx.h"
#include "src/recomp/game/gx/view.h"

namespace recomp::gx {

struct HeldDraw {
    bool holding = false;
    bool releasing = false;
    u32 primitive = 0, format = 0;
    u16 count = 0;
    // The pipe bytes in arrival order, each store most significant byte
    // first, and one word per store: bits 0-29 the offset of its first byte,
    // bits 30-31 its size minus one.
    std::vector<u8> bytes;
    std::vector<u32> words;
    s32 anchor = 0;  // -1 left, 0 centre, 1 right, 2 decided from the position
    s32 hudOffset = 0;
    bool rangeKnown = false;
    float minX = 0, maxX = 0;  // clip-space x of the vertices
    std::string caller;
};

inline constexpr u32 kHeldOffsetMask = 0x3FFFFFFFu;
inline u32 heldWord(u32 offset, int size) { return offset | u32(size - 1) << 30; }

const HeldDraw& heldDraw();
bool heldDrawOpen();
bool heldDrawReleasing();

// The hold test of GXBegin: a wide view, an orthographic projection and a
// full-width viewport.
bool holdsDraw();
// From GXBegin once the hold test passed.
void holdDraw(const Ctx& c);
// A pipe store while the draw is held.
void holdPipeStore(u32 value, int size);
// From closeDraw: classify, adjust the view, replay the stores.
void releaseHeldDraw();
// The view class of the held draw (sets its x range and may settle its
// automatic anchor).
ViewClass classifyHeldDraw();
// The stores of a held draw in order: (value, size) for each word.
void replayHeldStores(const HeldDraw& held, void (*forward)(u32 value, int size));
// Whether the held draw covers the frame's width (computes its x range).
bool heldDrawFullScreen();

// The HUD trace (QV_HUD_TRACE "first,last,step") covers this game frame.
bool hudTraceFrame();
bool hudTraceCovers(u32 frame);
// The window of game frames a QV_HUD_TRACE text names: last 0 and step 1
// when not given, a step of 0 counts as 1; no text (or none that starts
// with a number) covers no frame.
struct HudTraceWindow {
    u32 first = 0xFFFFFFFFu, last = 0, step = 1;
    bool covers(u32 frame) const { return frame >= first && frame <= last && (frame - first) % step == 0; }
};
HudTraceWindow parseHudTrace(const char* text);

namespace detail {
// Tests: the held draw as if GXBegin had held it.
HeldDraw& heldDrawForTest();
}  // namespace detail

}  // namespace recomp::gx
