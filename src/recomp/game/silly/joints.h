#pragma once
// Ollo's joint modifiers: head and body size, the wobbly head and paper
// mode, applied to the joint matrices of the player's model (and of the
// vacuum he carries) in guest memory just before the game's routine builds
// the skinning matrices from them. The camera, collision and the game's
// logic never see them.
#include <array>
#include <vector>

#include "src/recomp/ctx.h"

namespace recomp::silly {

// A joint matrix: three rows of four floats, the last column the
// translation; an implicit last row 0 0 0 1.
using Mat34 = std::array<float, 12>;

struct ModelAnalysis {
    bool player = false;
    bool carried = false;
    u32 joints = 0;
    int neck = -1;
    int headRoot = -1;
    std::vector<u8> headMask;  // one byte a joint
};

// The analysis of a model data block, cached by its signature.
const ModelAnalysis& findNeckJoint(u32 modelData);
// Rewrites the joint matrices of a model instance by the settings now.
void transformJoints(u32 instance);
// The hook's work before the game's routine runs (r3: the instance).
void prepareModelDraw(Ctx& c, u32 instance);
// Registers the hook on the game's skinning-matrix routine.
void connectJoints();

// The spring of the wobbly head, one per drawn instance.
struct Wobble {
    u32 model = 0;
    s64 lastFrame = -1;
    bool initialised = false;
    float p1[3]{}, p2[3]{}, x[3]{}, v[3]{};
};
// One spring step at game frame g for the neck position n.
void stepWobble(Wobble& w, const float n[3], s64 g);
// The head's 3x3 change about the neck: stretch along the neck axis u, a
// tilt towards the spring's offset x, the head scale s.
void headMatrix(const float x[3], const float u[3], float strength, float scale, float out[9]);

namespace testing {
// A texture hash of the carried vacuum (test models have none of the game's).
void addCarriedHash(u64 hash);
// The analysis uncached, as for a model that is (or is not) the second
// character's.
ModelAnalysis analyse(u32 modelData, bool secondCharacter);
void resetJoints();
}  // namespace testing

}  // namespace recomp::silly
