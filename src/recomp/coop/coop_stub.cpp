// One player until co-op is built; the state is settable for tests.
#include "src/recomp/coop/coop.h"

namespace recomp::coop {

namespace {
detail::State g_state;
}

bool twoPlayerOn() { return g_state.twoPlayer; }
bool improvementsOn() { return g_state.twoPlayer && g_state.improvements; }
bool scanViewUp() { return g_state.scanView; }
s32 viewXOffset() { return g_state.viewXOffset; }

namespace detail {
void setStateForTest(const State& state) { g_state = state; }
}  // namespace detail

}  // namespace recomp::coop
