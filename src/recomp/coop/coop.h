#pragma once
// Two-player co-op as the rest of the runtime sees it. Co-op itself is not
// built yet: one player, no co-op views. Tests set the state they need.

#include "src/recomp/ctx.h"

namespace recomp::coop {

// The game's two-player mode is on.
bool twoPlayerOn();
// Two-player mode with the co-op improvements.
bool improvementsOn();
// The scan view (the second player's look-around) is raised.
bool scanViewUp();
// x offset of the co-op view being drawn: -320 during the second view's
// pass, else 0.
s32 viewXOffset();

namespace detail {
struct State {
    bool twoPlayer = false;
    bool improvements = false;
    bool scanView = false;
    s32 viewXOffset = 0;
};
void setStateForTest(const State& state);
}  // namespace detail

}  // namespace recomp::coop
