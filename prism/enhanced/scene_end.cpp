#include "prism/enhanced/scene_end.h"

#include "prism/base/log.h"
#include "prism/enhanced/beam.h"
#include "prism/enhanced/classify.h"
#include "prism/enhanced/config.h"
#include "prism/gfx/recording.h"
#include "support/environment.h"

namespace prism::enhanced {

namespace {
constexpr LogModule kLog{"prism::enhanced"};

bool enh_log() {
    static const bool on = [] {
        const char* v = support::envText("PRISM_ENH_LOG");
        return v && v[0] == '1';
    }();
    return on;
}

SceneEndWork& work() {
    static SceneEndWork* w = new SceneEndWork;
    return *w;
}
}  // namespace

void scene_end() {
    advance_scene_count();
    const uint32_t* n = class_counters();
    if (enh_log())
        log_report(kLog, kLogInfo, "scene end {} after {}/{}/{} draws: {} glow draws, camera {}", scene_count(), n[0],
                   n[1], n[2], glow_draws().size(), camera_capture().valid ? 1 : 0);
    if (config().enabled && camera_capture().valid && beam_active()) {
        choose_flashlight(scene_count());
        if (flashlight().valid) {
            SceneEndWork& w = work();
            w = SceneEndWork{};
            w.scene = scene_count();
            w.plan.mask = kEffectRealisticFlashlight;
            const gfx::TargetExtent target = gfx::current_target_size();
            update_beam(w.fx, w.plan, target.width, target.height, w.beam_shadow_map);
        } else {
            note_flashlight_missing();
        }
    }
    reset_class_counters();
}

const SceneEndWork& last_scene_end() { return work(); }

namespace detail {
void reset_scene_end_for_test() { work() = SceneEndWork{}; }
}  // namespace detail

}  // namespace prism::enhanced
