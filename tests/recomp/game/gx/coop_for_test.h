#pragma once
// The co-op state widescreen placement reads, set directly (co-op itself is
// not linked here).
#include "src/recomp/game/gx/widescreen.h"

namespace recomp::coop {

struct TestState {
    bool twoPlayer = false, improvements = false, scanView = false;
    int viewXOffset = 0;
};

inline TestState& testState() {
    static TestState s;
    return s;
}

inline void setForTest(bool twoPlayer = false, bool improvements = false, bool scanView = false, int viewXOffset = 0) {
    testState() = {twoPlayer, improvements, scanView, viewXOffset};
    widescreen::setCoop({[] { return testState().twoPlayer; }, [] { return testState().improvements; },
                         [] { return testState().scanView; }, [] { return testState().viewXOffset; }});
}

}  // namespace recomp::coop
