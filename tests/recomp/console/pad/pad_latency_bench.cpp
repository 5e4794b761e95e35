// Input-to-PADStatus latency through the pad layer alone. Run by hand.
#include "prism/pad/gamepad.h"
#include "tests/prism/pad/pad_latency.h"

namespace {

void BM_EventToPadStatus(benchmark::State& state) {
    vpad::measureEventToPadStatus(state, vpad::latencyRig([](prism::sdl::SDL_JoystickID id, recomp::HleFn) {
                                      prism::pad::gamepad::set_player_index(id, 0);
                                  }));
}
BENCHMARK(BM_EventToPadStatus)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
