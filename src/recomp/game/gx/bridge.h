#pragma once
// The guest graphics bridge: host bodies of the game's GX calls under their
// SDK names, the write-gather pipe, display lists, the guest GX object
// tables and the frame end. Everything here runs on guest threads, one at a
// time under the guest scheduler, except the FIFO error report (the FIFO
// decoder's thread), which reads the call log through relaxed atomics.

#include <atomic>
#include <cstddef>
#include <string>

#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/ctx.h"

namespace recomp::gx {

// ---- registry ---------------------------------------------------------------

struct EntryInfo {
    const char* name;
    HleFn entry;
    bool hook;  // the per-call hook runs before the body
};
// The registered GX names, in registration order.
const EntryInfo* entryTable(std::size_t& count);
// Puts the pipe and the frame end in the console's hooks (memory's pipe sink,
// the frame hand-off's graphics end); once at start-up. Until then the pipe's
// bytes are dropped and a frame's end leaves the bridge alone.
void connectConsole();

// ---- call entry ---------------------------------------------------------------

// The per-call hook: closes the caller's own open draw, logs the call.
void onGxCall(Ctx& c);
void logGxCall(u32 lr);

inline constexpr u32 kCallLogSize = 1024;
struct CallLogEntry {
    std::atomic<u64> position{0};  // FIFO stream position + 1; 0: never written
    std::atomic<u32> lr{0};
    std::atomic<u32> frame{0};
};
CallLogEntry* callLog();
u32 callLogCount();

// ---- draws and the pipe ---------------------------------------------------------

bool drawOpen();
void closeDraw();
// Fast-forward drops this frame's drawing (never while a list is recorded).
bool drawSkipped();
// "%08X" of lr, then "<%08X" per saved return address of the back chain.
std::string callerChain(const Ctx& c);
void pipeWriteBody(u32 value, int size);
// Opens the pipe's direct path unless a list, a recording, a filter, a
// capture or a draw's index gathering wants each store.
void openDirectPipeIfPlain();
// A pipe store on its way to the host: the index-stream snapshot, the host
// writer of its width and, while capturing, the draw's vertex bytes.
void forwardPipeStore(u32 value, int size);
// The host's GXBegin of an opened draw (in a captured frame an open-ended
// draw becomes a sized one).
void beginHostDraw(u32 primitive, u32 format, u16 count);

// ---- display lists ------------------------------------------------------------------

bool displayListRecording();

// ---- frame end and the FIFO error report ------------------------------------------

u32 copyDispCount();
void countCopyDisp();
void endGameFrameBody();
struct FifoError {
    std::string command;
    u64 position = 0;
    bool resynchronized = false;
    u32 code = 0;
};
// The report line (also logged by reportFifoError).
std::string fifoErrorText(const FifoError& error);
void reportFifoError(const FifoError& error);
// Hands reportFifoError to the FIFO decoder, and refusalText's lines for the
// host-only commands it refuses in the game's bytes.
void installFifoErrorReporter();
// The line for a host-only command refused in the game's bytes: in the list
// at guest address `list` (`listSize` bytes, the command at `offset`), or,
// with listSize 0, written through the pipe.
std::string refusalText(u8 opcode, u16 subcommand, u32 list, u32 listSize, u32 offset, u64 position);
// Hands the refusal lines to the decoder alone (the bridge does so at start).
void installRefusalReporter();

// ---- vertex state mirrors -------------------------------------------------------------

int vtxAttrSize(u32 format, u32 attr);
u8 vtxDescType(u32 attr);
bool vtxAttrFmt(u32 format, u32 attr, u8& count, u8& type, u8& frac);
// Indirect-texturing mirrors GXInit resets.
void resetIndirectMirror();

// ---- TEV and indirect mirrors (the traces read them) -------------------------------

struct TevMirror {
    u8 numTevStages = 0;
    u8 tevMap[16] = {};  // 255: no map
    u8 tevCoord[16] = {};
    u32 tevIndirect[16] = {};  // packed like the indirect command register; 0: direct
    u8 numIndStages = 0;
    u8 indCoord[4] = {}, indMap[4] = {}, indScaleS[4] = {}, indScaleT[4] = {};
    float indMtx[3][2][3] = {};
    u8 indMtxExp[3] = {};
};
const TevMirror& tevMirror();
// The model viewer draws without textures: TEV inputs and modes that read
// them are rewritten.
void setTexturesOff(bool off);

// The game's actor draw sets a ghost's destination alpha (GXSetDstAlpha from
// its two call sites): the actor being drawn (r21) and the alpha. The
// lighting installs the observer.
using GhostDrawObserver = void (*)(u32 actor, u32 alpha);
void setGhostDrawObserver(GhostDrawObserver observer);

// ---- accuracy options ---------------------------------------------------------------

// The option bits of the settings (before the switches that override them).
u32 accuracyBits(const RenderingSettings& settings, const VideoPace& pace, bool enhancedLighting, int smoothBanding);
// Sends the bits to the host GX layer when they changed (the menu's frame
// update and pipeline pre-caching call it).
void applyAccuracy();
int smoothBandingSetting();
bool smoothBandingForced();
bool enhancedLightingSetting();

// ---- guest view mirror (what the view adjustment reads) -----------------------------

struct ViewMirror {
    float projection[4][4] = {};
    u32 projectionType = 0;  // 0 perspective, 1 orthographic
    bool projectionKnown = false;
    bool projectionChanged = false;  // set by GXSetProjection until the adjustment sends it
    float viewportX = 0, viewportWidth = 640;
    // A viewport that follows the HUD placement (mode 1): its anchor and offset.
    u8 followMode = 0;
    s32 followAnchor = 0, followOffset = 0;
    // The viewport of the frame loop's view set-up, followed again by equal
    // viewports set outside it.
    struct Remembered {
        u8 followMode = 0;
        float x = 0, y = 0, width = 0, height = 0;
        s32 anchor = 0, offset = 0;
    } remembered;
    u32 scissor[4] = {0, 0, 640, 480};  // x, y, width, height
    u32 numTexGens = 0;
    u32 texGenMtx[8] = {};
    float texMtx[10][2][4] = {};  // ids 30, 33, ... 57, from 2x4 loads
};
ViewMirror& viewMirror();
bool projectionOrthographic();
// Position matrix `id` (0, 3, ... 27) as GXLoadPosMtxImm last loaded it;
// false for another id or a slot never loaded.
bool positionMatrix(u32 id, float out[3][4]);
u32 currentMatrix();
// What GXSetArray last gave for positions.
void positionArray(u32& base, u32& stride);
// The destination (offset in the guest window) was one of the last 64
// texture copies.
bool isRecentCopy(u32 offset);

// ---- object tables -------------------------------------------------------------------------

inline constexpr u32 kTexTag = 0x50525458;    // "PRTX"
inline constexpr u32 kTlutTag = 0x5052544C;   // "PRTL"
inline constexpr u32 kCollectAfter = 0x3FFF;  // allocations before a collection may run

struct TableStats {
    u32 slots = 0;
    u32 freeSlots = 0;
    u32 collections = 0;
    u32 live = 0;
};
TableStats textureTableStats();
TableStats tlutTableStats();
void objectTableStats(u32& textures, u32& freeTextures, u32& tluts, u32& freeTluts);
// Image offset of the texture last loaded into map 0-7 (0: the empty one).
u32 mapImageOffset(u32 map);

// ---- copies ----------------------------------------------------------------------------------

struct DispCopyState {
    u8 samplePattern[12][2] = {};
    u8 verticalFilter[7] = {0, 0, 21, 22, 21, 0, 0};
    u8 gamma = 0;
    u8 clamp = 3;
    u16 sourceHeight = 480;
};
// A copy of the game's display-copy settings as last set; any thread (the
// menu reads them once a frame on the main thread).
DispCopyState dispCopyState();
// Lines of a display copy with the given vertical scale and source height.
u32 dispCopyLines(float scale, u32 sourceHeight);

namespace detail {
// Tests: the bridge's process-wide state back to its start.
void resetForTest();
}  // namespace detail

}  // namespace recomp::gx
