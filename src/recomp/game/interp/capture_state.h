#pragma once
// Inside the capture: the state the tape capture (capture.cpp), the tagging
// interface (tags.cpp) and the draw opener (draw_opener.cpp) share while a
// game frame is recorded. Only those units include this; everyone else goes
// through capture.h and tags.h.
//
// One set for the program. It belongs to the guest thread that captures and
// to guest threads that joined the capture; only one of them runs guest code
// at a time, so nothing here is locked.

#include <map>
#include <string>
#include <vector>

#include "src/recomp/game/interp/key_table.h"
#include "src/recomp/game/interp/records.h"
#include "src/recomp/game/interp/tape.h"

namespace recomp::interp::detail {

struct PendingDrawTag {
    bool suppressed = false;
    u16 group = 0;
    s32 slotRecord = -1;
    u32 site = 0;
    u8 category = 0;
    u64 key = 0;
    s32 point = -1;
    u8 flag1 = 0;
    std::string chain;
};

struct Capture {
    // The tape buffer (allocated at the first beginTape, kept for the run).
    std::vector<u8> buffer;
    bool on = false;          // capture on
    bool suspended = false;   // a display list is being built
    bool open = false;        // tape open: other guest threads join
    bool overflowed = false;  // a chunk did not fit the buffer
    u32 base = 0;             // bytes recorded in earlier chunks of the frame

    // The tables endTape moves into the tape.
    std::vector<MatrixRecord> records;
    std::vector<u64> drawKeys, drawScopeKeys;
    std::vector<DrawRange> drawRanges;
    std::vector<u8> drawShadowPass;
    std::vector<Point> drawPoints;
    std::vector<ListDraw> listDraws;
    std::vector<SlotTable> drawSlots;
    std::vector<View> views;
    std::vector<u64> viewKeys;
    ShadowView shadowView;
    std::vector<BeamBlock> beamBlocks;
    std::vector<u64> beamKeys;
    std::vector<TextGroup> textGroups;
    std::vector<GroupClip> groupClips;
    std::vector<Point> points;
    GxCallLog gxCalls;

    u32 firstUnstamped = 0;
    s32 pendingDraw = -1;
    SlotTable slots{};
    SlotTable judderSlots{};
    s32 newestProjection = -1;

    // The display-copy mark of the frame dump.
    s64 copyMarkOffset = -1;
    u64 copyMarkValue = 0;
    u32 copyMarkFrame = 0;

    // The game frame the tag log covers, -1 none.
    s64 tagLogFrame = -1;

    // ---- tagging state (tags.cpp) ----
    // Depths, never below 0 and kept across tapes.
    s32 untaggedDepth = 0, snapDepth = 0, shadowKindDepth = 0, shadowPolicyDepth = 0, scopeDepth = 0,
        groupOwnerDepth = 0;
    s32 groupNesting = 0;  // per tape
    u16 currentGroup = 0;  // per tape
    s32 groupOwnerKey = 0;
    u32 currentPosMatrix = 0;
    u32 shadowPass = 0;
    u8 projectionFlag = 0;
    u32 site = 0;
    u64 lastPeekKey = 0;
    u64 peekKey = 0;
    bool peekActive = false;
    TagScope peek;
    TagScope scopes[kScopeStackSize];
    PendingDrawTag pending;
    KeyTable<u32> count1, count2;
    std::map<u32, u32> generations;
    u32 generationBase = 0;
    std::vector<CallerTagRule> rules;
    std::string chain;
    std::vector<u32> skyMarks;
};

Capture& capture();

// Appends a row to the per-draw tables: range unknown, point unset, the
// shadow-pass byte and, while the judder log is open, the slot copy.
void appendDrawRow(u64 key, u64 scopeKey);
// Per-tape reset of the tagging state, from beginTape.
void resetTagsForTape();
// Finishes the direct-vertex capture of the last draw, from endTape (and
// the draw opener's own triggers).
void finishDrawCapture();
// The bridge's display-copy count (0 without the bridge).
u32 copyDispCount();
// Game frame number (display copies + 1) of the frame being captured.
u32 currentGameFrame();
// The bridge's vertex-format mirrors: -1, none (0) and false without it.
int vtxAttrSize(u32 format, u32 attr);
u8 vtxDescType(u32 attr);
bool vtxAttrFmt(u32 format, u32 attr, u8& count, u8& type, u8& frac);
// Tapes built so far in the run (the last tape's sequence number).
u64 sequenceCounter();

// Where each attribute starts in a vertex of a format: start[a] for
// attributes 0..20, start[21] the vertex size; ok false for a format the
// bridge cannot size.
inline constexpr u32 kLastVertexAttr = 20;
struct VertexLayout {
    u32 start[kLastVertexAttr + 2] = {};
    bool ok = false;
    u32 size(u32 attr) const { return start[attr + 1] - start[attr]; }
};
VertexLayout vertexLayout(u32 format);

// ---- vertex-array copies of the tape (arrays.cpp) ----
// The frame's array copies, their byte total and the value records of the
// rewritten loads, as the tape takes them.
struct ArrayCapture {
    std::vector<std::vector<u8>> copies;
    std::vector<prism::gx::TrustedHostRange> trust;  // the copies a load points at
    u64 bytes = 0;
    std::vector<ArrayValueRecord> records;
};
// At beginTape: the array loads in force are issued again into the new tape.
void startArrayCapture();
// A GXBegin draw of `count` vertices of `size` bytes: its index bytes follow
// through the pipe.
void armArrayDraw(u32 format, u32 count, u32 size);
// Pipe bytes while capturing (most significant first).
void arrayPipeBytes(u32 value, int size);
// A called display list, walked for the indices its draws read and what
// the tagging takes of it; `tape` is where its bytes start in the tape
// (-1 unknown).
void scanListArrays(const void* list, u32 size, s64 tape);
// At endTape: rewrites the recorded array loads in bytes[0, length) to read
// the copies, and hands the copies over.
ArrayCapture finishArrayCapture(u8* bytes, u32 length);
void resetArraysForTest();
// ---- texture copies (textures.cpp) ----
// At endTape: the frame's texture copies and the bytes newly copied for it.
void finishTextureFrame(std::vector<std::pair<u64, std::shared_ptr<const TextureSnapshot>>>& out, u64& bytes);
// Entries in the two copy maps (by object and by content).
size_t textureSnapshotCount();
void resetTexturesForTest();
// The position array base the draw keys take.
void notePositionBase(u32 base);

}  // namespace recomp::interp::detail
