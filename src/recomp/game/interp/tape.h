#pragma once
// One recorded game frame: its GX FIFO bytes and the tag tables written
// while they were recorded (records.h), the results of pairing it with the
// frame before (pairing.h) and the per-record arrays the replay fills.
//
// Life of a tape: the game thread builds it completely in endTape
// (capture.h), pairs it with the tape before and publishes it. From then on
// it is shared (TapeRef) and read without a lock by every holder; the only
// fields that change after publication are `replayed` (exchanged atomically
// by each replay) and the arrays marked "replay state", which only the
// replay on the main thread writes. Everything else is immutable.

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "prism/gx/guest_window.h"
#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/records.h"

namespace recomp::interp {

// A GX entry point was called at this tape offset from this guest address.
struct GxCallMark {
    u32 offset = 0;
    u32 caller = 0;
};
using GxCallLog = std::vector<GxCallMark>;

// A vertex-array copy use written by the array snapshots (one per rewritten
// array load): the copy, where the 8-byte pointer was rewritten, and the
// layout of the array's elements.
struct ArrayValueRecord {
    u64 key = 0;
    s32 copy = -1;
    u32 pointerOffset = 0;
    u16 stride = 0;
    u8 componentCount = 0;
    u8 componentType = 0;  // 0..4
    u8 fraction = 0;
};

// Kept by the texture snapshots and the text replay; only their own code
// looks inside.
struct TextureSnapshot;
struct TextCache;

// Per record: texture-wrap analysis made at pairing (texwrap.h).
struct TexWrapTables {
    std::vector<std::array<float, 3>> delta;  // NaN until set
    std::vector<std::array<float, 3>> shift;  // whole units removed
    std::vector<u8> mode;                     // kWrap...
};
inline constexpr u8 kWrapPlain = 0;
inline constexpr u8 kWrapWrapped = 1;
inline constexpr u8 kWrapJump = 2;

struct PlayerPose {
    float values[9] = {};
    u8 valid = 0;
};

inline constexpr u32 kNoDumpCopy = 0xFFFFFFFF;

struct Tape {
    std::vector<u8> bytes;                     // the frame's GX bytes, exactly the recorded length
    std::vector<u32> hostCommands;             // offsets in bytes of the extension commands our writers framed
    std::shared_ptr<const GxCallLog> gxCalls;  // in offset order; shared with the replay ring
    std::vector<MatrixRecord> records;
    // Per draw (one entry each).
    std::vector<u64> drawKeys;
    std::vector<u64> drawScopeKeys;  // innermost keyed scope when the draw began, 0 none
    std::vector<DrawRange> drawRanges;
    std::vector<u8> drawShadowPass;
    std::vector<Point> drawPoints;  // {NaN, 0, 0} until set
    std::vector<ListDraw> listDraws;
    std::vector<SlotTable> drawSlots;  // only while the judder log is open
    std::vector<View> views;
    std::vector<u64> viewKeys;
    ShadowView shadowView;
    // Vertex-array and texture snapshots.
    std::vector<std::vector<u8>> arrays;
    // The copies the tape's loads point at, trusted by the renderer while
    // the tape lives (after `arrays`: removed before the copies are freed).
    std::vector<prism::gx::TrustedHostRange> arrayTrust;
    std::vector<ArrayValueRecord> arrayRecords;
    std::vector<s32> arrayPartners;  // per array record: the paired record of the previous tape, -1 none
    u64 arrayBytes = 0;
    std::vector<std::pair<u64, std::shared_ptr<const TextureSnapshot>>> textures;
    u64 textureBytes = 0;
    mutable std::atomic<u8> replayed{0};  // replay state: exchanged with 1 by every replay
    u32 retraces = 0;
    s64 captureTime = 0;  // steady-clock ns at publication
    const Tape* pairedWith = nullptr;
    u64 sequence = 0;
    // Pairing results (written once, before publication).
    std::vector<s32> partners;  // per record: the paired record of the previous tape, -1 none
    std::vector<u8> skinFlags;
    // Replay state, created by the pairing with their initial values.
    std::vector<float> recordStep;                                 // -1
    std::vector<float> recordTurn;                                 // -1
    std::vector<std::array<float, 3>> recordTurnAxis;              // 0
    std::vector<u8> recordTurnHold, recordJumpHold, recordPolicy;  // 0
    std::vector<std::array<float, 3>> recordMotion;                // NaN
    // The centre offset of a 2-D picture from the tape before (NaN until set;
    // the replay sizes it at the first replay of the tape).
    std::vector<std::array<float, 2>> record2dMotion;
    TexWrapTables texWrapTables;
    std::vector<s32> viewPartners;
    u16 mainView = kNoView;
    u8 cut = 0;
    float eyeMoved = 0.0f;
    float eyeTurned = 0.0f;
    u32 pairedCount = 0;
    u32 unpairedCount = 0;
    u32 untaggedCount = 0;
    std::vector<BeamBlock> beamBlocks;
    std::vector<u64> beamKeys;
    std::vector<TextGroup> textGroups;  // each end is at most the record count
    std::vector<GroupClip> groupClips;
    std::vector<Point> points;
    std::shared_ptr<TextCache> textCache;  // replay state of the text replay
    u32 dumpCopyOffset = kNoDumpCopy;      // tape offset of the 8-byte frame-dump copy target
    u32 dumpFrame = 0;
    u32 gameFrame = 0;
    PlayerPose playerPose;
    // Microseconds: the close in all, the end-of-frame parse, building the
    // tape, pairing, the jerk log, the main-view and cut test.
    u32 closeMicros = 0;
    u32 arraysMicros = 0;
    u32 copyMicros = 0;
    u32 pairingMicros = 0;
    u32 identityMicros = 0;
    u32 cutMicros = 0;
};

using TapeRef = std::shared_ptr<Tape>;

}  // namespace recomp::interp
