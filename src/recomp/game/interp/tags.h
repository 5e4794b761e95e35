#pragma once
// The tagging interface: while a game frame is captured (capture.h), every
// GX call that loads a matrix, projection, light, colour, viewport or
// scissor, and every draw, leaves a tag record (records.h) that says where
// in the tape the values lie, what they are, and which game object they
// belong to, as a 64-bit key that is the same for the same object in the
// next frame.
//
// Keys come from tag scopes. The draw hooks push a scope around each draw
// routine (object address, type word, category); scopes nest up to 64 deep
// and each scope's key chains its parent's. GX calls from code no hook
// brackets are keyed by caller-range rules on the guest return address.
// The n-th scope of the same kind on the same object in a frame gets a key
// of its own, and the same n-th scope gets the same key in the next frame;
// an object address freed and reused becomes a new object once its
// generation is bumped.
//
// Callers: the graphics bridge (right after the host GX call wrote its
// command; `offset` is the tape offset taken before the call), the vertex
// and display-list code, the lighting code and the draw hooks. Every
// operation that writes a record does nothing unless capturing() and
// records nothing for a command that does not lie wholly in the tape
// written so far. All of it runs on guest threads, one at a time: nothing
// is locked.

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/records.h"

namespace recomp::interp {

// ---- from the graphics bridge ----------------------------------------------------------

// kind 0 position (12 values), 1 normal (9), 2 texture (8 or 12), 3
// projection (6, source 0, slot 0), 4 light (6 values after skipping 10;
// source the light object, slot the light index).
void recordMatrixLoad(s64 offset, u32 kind, u32 source, u32 slot, u32 count, u32 skip = 0);
// Before each matrix load: whether the current projection is orthographic.
void setProjectionFlag(u8 orthographic);
// After colour setters (light object 0) and after a light load (the light).
void recordColorLoads(s64 offset, u32 lightObject = 0);
// After viewport and scissor loads, with the widescreen layout's scale and
// x offset (1 and 0 when none).
void recordGroupViewport(s64 offset, float scale, float xShift);
void recordGroupScissor(s64 offset, float scale, float xShift);
// GXSetCurrentMtx's matrix index.
void setCurrentPosMatrix(u32 index);
// At the start of every GX call, before its own work: the caller-range rules.
void peekCallerTag(const Ctx& c);
// The frame dump's copy target of GXCopyDisp (kept for the tape).
void markCopyDisp(s64 offset, u64 destination, u32 frame);
// Around a display-list build: the list must not land in the tape.
void suspendCapture();
void resumeCapture();
// A write-gather-pipe draw ended.
void closePipeDraw();

// ---- from the vertex and display-list code -----------------------------------------------

// At GXBegin, after beginDraw.
void noteDrawTag(bool twoD);
// When a GXBegin draw's vertex bytes are complete.
void recordDrawVertices(s64 offset, u32 count, u32 stride, u32 posOffset, u64 primitiveKey, u32 colorOffset,
                        u32 colorSize, u32 posSize, u32 posFormat, u32 texOffset, u32 texSize, s32 projRecord);
s32 lastProjectionRecord();
void openDrawRange(s64 start);
void setDrawRange(s64 start, s64 end);
void setDrawPoint(float x, float y, float z);
void recordListDraw(const float points[10][3], u16 slotMask);
// A colour load inside a listed display list: type kColorTev, kColorFog or
// kColorTransform.
void recordListColor(s64 offset, u32 reg, u16 type);
// The colour registers a load writes: XF channel and light colours; BP TEV
// colour registers (kColorTev) and the fog colour (kColorFog), 0 for none.
inline bool xfColorRegister(u32 address) {
    return (address >= 0x100A && address <= 0x100D) || (address & 0x7FFFFF8F) == 0x603;
}
inline u16 bpColorType(u32 reg) { return reg >= 0xE0 && reg <= 0xE7 ? kColorTev : reg == 0xF2 ? kColorFog : 0; }
// Position-matrix memory written by a display list (judder log only).
void forgetSlotsInRange(u32 firstWord, u32 count);
// The key of a vertex-array load while capturing, else 0.
u64 arrayTagKey();

// ---- from the lighting code ------------------------------------------------------------

void recordBeamEntries(s64 offset, u32 count);
void setShadowPass(u32 word);
void setShadowView(const float blocks[3][12]);
void enterSnapScope();
s32 leaveSnapScope();
void enterShadowKindScope();
void leaveShadowKindScope();
void enterShadowPolicyScope();
s32 leaveShadowPolicyScope();

// ---- from the draw hooks -------------------------------------------------------------------

void pushTagScope(u8 kind, u32 object, u32 type, u32 extra);
void popTagScope();
void setScopeObjectKey(u32 address);
void setScopeObjectKeyOnce(u32 address);
void markScopeStream();
void markScopeStreamOld();
void markScopePoint();
void recordScopePoint(float x, float y, float z);
void enterUntaggedScope();
s32 leaveUntaggedScope();
void beginTextGroup(s32 key, u8 flag);
void resumeTextGroup(s32 key);
void endTextGroup();
void enterGroupOwner(s32 key);
void leaveGroupOwner();
void beginSkyMark();
void endSkyMark();
bool tagLogActive();
void tagLogMark(const char* text);
void bumpObjectGeneration(u32 address);
void bumpGenerationsInRange(u32 address, u32 size);
void addCallerTagRule(const CallerTagRule& rule);

// ---- for the replay ----------------------------------------------------------------------

// Blends one colour word of tapes A and B (4 big-endian bytes each) of
// colour type `type` into out; false when they are too far apart to blend.
// Equal words give true with out untouched (B's word stands).
bool blendColor(u32 type, const u8* a, const u8* b, float alpha, u8* out);

// ---- keys --------------------------------------------------------------------------------

u64 rootKey();
u64 scopeKey(u64 parent, u32 kind, u32 object, u32 type, u32 extra);
// The key of a record of `kind` at the current scope, 0 when the record
// does not get one; `category` receives the scope's category.
u64 recordKey(u32 kind, u32 source, u32 slot, u8& category);
// The peek record while active, else the innermost stored scope (depth 1
// to 64), else null.
const TagScope* currentScope();
u32 objectGeneration(u32 address);
// Counter 1 (scope and peek keys) or 2 (record, view and draw keys):
// returns the old count and adds one; 0 without counting while capture is off.
u32 countOccurrence(int counter, u64 key);
s32 scopeDepth();

namespace detail {
// Tests: depths, scopes, rules, generations and the projection and shadow
// words back to their start.
void resetTagsForTest();
}  // namespace detail

}  // namespace recomp::interp
