#pragma once
// Which of a light pass's lights are sent (at most 64) and which of them
// cast a shadow. The choice is kept steady over passes: scores are smoothed
// and held, last pass's lights get a bonus, a slot changes hands only for a
// clearly stronger rival after a while, a light out of view keeps its slot
// reserved for 20 passes, and shadows fade in and out. Lights carry over by
// their id; id 0 is ranked by its raw weight and never casts a shadow.
//
// Game thread only.
#include "prism/enhanced/records.h"
#include "src/recomp/ctx.h"

namespace recomp::lights {

// Ranks the `count` records in place: the first `kept` (returned, at most
// 64) are the chosen lights in rank order, ExtraLightShadow set only on
// those with a shadow this pass and bits 8..15 holding its weight.
u32 chooseShadowSlots(prism::enhanced::ExtraLight* records, u32 count);

// QV_LIGHT_SELECT_LOG's level (0 off).
int lightSelectLog();

namespace detail {
struct ScoreView {
    bool present = false;
    float smoothed = 0, peak = 0, fade = 0;
    bool selected = false, holdsSlot = false;
    u32 lastSeen = 0, slotStamp = 0;
};
ScoreView scoreOf(u32 id);
u32 passStamp();
size_t scoreEntries();
void resetRankingForTest();
}  // namespace detail

}  // namespace recomp::lights
