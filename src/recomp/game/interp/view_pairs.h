#pragma once
// View pairs and matrix blending: every matrix the game loads is its
// object's placement multiplied by a camera, so the replay takes each one
// out of its camera, blends the world placements and puts the result under
// a blended camera. A view pair is the two cameras of a record (A's view and
// B's view), their blend and the decision that the camera cut. Also the
// blend of the shadow caster's camera and its texture matrices, and the
// small helpers the instance pass uses.
//
// All of it runs on the main thread inside the blended replay; the view-pair
// cache and the shadow state belong to the current replay and are emptied
// by resetViewPairs at its start.

#include <optional>
#include <vector>

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/tape.h"

namespace recomp::interp {

struct ViewPair {
    u32 key = 0;  // A's view index << 16 | B's
    u8 valid = 0;
    u8 cut = 0;
    float viewA[12] = {}, viewB[12] = {}, blended[12] = {};
    float inverseA[12] = {}, inverseB[12] = {}, inverseBlended[12] = {};
};

// One candidate of the instance pass: a position record of B and its partner.
struct MemberEntry {
    u32 index = 0;    // record of B
    u32 partner = 0;  // record of A
    float worldA[12] = {}, worldB[12] = {};
    float distance = 0;   // of B's anchor from the eye
    Point position = {};  // B's anchor in the world (WB's translation without one)
};

// Empties the cache and the shadow state and takes B's view partners.
void resetViewPairs(const Tape& b);
// The pair of A's view `ia` and B's view `ib` at alpha, built once per replay;
// null when an index is out of range or the pair is neither valid nor cut.
const ViewPair* pairViews(const Tape& a, u32 ia, const Tape& b, u32 ib, float alpha);
// Set for the record being blended: blend its position or normal matrix
// entry by entry (its instance is blended linearly).
void setForcedLinear(bool on);
bool forcedLinear();
// Blends B's record (values vb) with its partner's values va drawn under A's
// view `viewA`; false when it cannot (no views, no pair, a kind it does not
// handle). A cut pair copies B's values.
bool blendMatrixRecord(const Tape& a, u16 viewA, const float* va, const Tape& b, const MatrixRecord& rb,
                       const float* vb, float alpha, float* out);
// B's values taken out of B's view and put under the pair's blended view
// (kinds 0, 1 and 4); false for other shapes or an invalid pair.
bool rebaseOnView(const ViewPair& pair, u32 count, u32 kind, const float* values, float* out);

void blendShadowCamera(const Tape& a, const Tape& b, float alpha);
bool shadowCameraValid();
// Fills tape's map (index 0 for A, 1 for B) of shadow texture placements.
void collectShadowTexMatrices(const Tape& t, int which);
bool blendShadowTexMatrix(u32 slotA, s32 drawA, const Tape& b, const MatrixRecord& rb, const float* vb, float alpha,
                          float* out);
// The stored shadow texture placement of B's record and the blended shadow
// matrix it goes under (snaps.h).
bool shadowTexPlacement(const Tape& b, const MatrixRecord& rb, const float* vb, float placement[12], float shadow[12]);

void concat34(const float* m, const float* n, float* out);
float eyeDistance(const float* viewSpace, const std::optional<Point>& anchor);
std::optional<Point> anchorPoint(const Tape& t, const MatrixRecord& r);
float memberDistance(const float* worldA, const float* worldB, const std::optional<Point>& anchor);

// The member list of the current replay.
std::vector<MemberEntry>& memberEntries();
void pushMemberEntry(const MemberEntry& e);

// The pair of B's main view with its partner at alpha (null: none, invalid
// or cut).
const ViewPair* mainViewPairOf(const Tape& a, const Tape& b, float alpha);
// The first pair of the current replay whose B view is B's main view (null none).
const ViewPair* mainViewPair(const Tape& b);

}  // namespace recomp::interp
