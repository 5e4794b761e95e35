// Input-to-PADStatus latency with the controls in the road: the pump, the
// router, the profile bindings, port resolution and stick shaping. Run by hand.
#include "port/controls/controls_update.h"
#include "tests/prism/pad/pad_latency.h"

namespace {

void BM_EventToPadStatusWithControls(benchmark::State& state) {
    vpad::measureEventToPadStatus(state, vpad::latencyRig([](prism::sdl::SDL_JoystickID, recomp::HleFn read) {
                                      recomp::Ctx c;
                                      c.r[3] = vpad::kLatencyStatus;
                                      read(c);  // the first read puts the pad on port 1
                                  }));
}
BENCHMARK(BM_EventToPadStatusWithControls)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
