// The light pass's cost on the game thread: 512 candidate lights ranked
// (scores, shadow slots, fades), the 61 strongest sent with the three beam
// markers as one light command; the lights drift a little each pass so that
// the scores keep moving. Run by hand, not by CTest.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "prism/enhanced/config.h"
#include "prism/gx/extension.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/lights/frame_config.h"
#include "src/recomp/game/lights/install.h"
#include "src/recomp/game/lights/light_list.h"
#include "src/recomp/game/lights/ranking.h"
#include "src/recomp/game/lights/scene_tags.h"

namespace {

using namespace recomp;
using prism::enhanced::ExtraLight;

lights::LightingSettings enabledSettings() {
    lights::LightingSettings s;
    s.enabled = true;
    s.extra_shadow_lights = 5;  // 16 shadowed lights
    return s;
}

void LightPass(benchmark::State& state) {
    u8* mem = allocGuestMemory();
    std::memset(mem, 0, kMem1Size);
    lights::install({&enabledSettings, nullptr});
    lights::publishFrameConfig();
    // The camera: eye (0, 100, 500) looking at (0, 100, 0).
    const float cam[6] = {0, 100, 500, 0, 100, 0};
    for (u32 k = 0; k < 6; ++k) wrf32(0x803A3820 + 4 * k, cam[k]);
    std::vector<ExtraLight> candidates(512);
    for (u32 i = 0; i < 512; ++i) {
        ExtraLight& l = candidates[i];
        l.position[0] = float(int(i % 32) - 16) * 60;
        l.position[1] = float(i % 7) * 20;
        l.position[2] = -200.0f - float(i / 32) * 80;
        l.color[0] = l.color[1] = l.color[2] = 1;
        l.radius = 150 + float(i % 5) * 40;
        l.intensity = 0.5f + float(i % 9) * 0.2f;
        l.flags = i % 4 == 0 ? prism::enhanced::kExtraLightShadow : 0;
        l.id = 0x1000 + i;
    }
    std::vector<uint8_t> fifo(1 << 20);
    u32 pass = 0, sent = 0;
    for (auto _ : state) {
        ++pass;
        for (ExtraLight& l : candidates) l.intensity *= (pass & 1) ? 1.01f : 0.99f;
        prism_fifo_begin_recording(fifo.data(), uint32_t(fifo.size()));
        lights::addLights(candidates.data(), u32(candidates.size()));
        lights::sendLights();
        lights::endScene();
        sent = prism_fifo_end_recording();
    }
    state.counters["fifo_bytes"] = double(sent);
    state.counters["score_entries"] = double(lights::detail::scoreEntries());
}
BENCHMARK(LightPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
