#include "prism/enhanced/scene_end.h"

#include "prism/base/log.h"
#include "prism/enhanced/beam.h"
#include "prism/enhanced/classify.h"
#include "prism/enhanced/config.h"
#include "support/environment.h"

namespace prism::gfx::enhanced {

namespace {
constexpr LogModule kLog{"prism::enhanced"};

bool enh_log() {
    static const bool on = [] {
        const char* v = support::envText("PRISM_ENH_LOG");
        return v && v[0] == '1';
    }();
    return on;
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
        if (!flashlight().valid) note_flashlight_missing();
    }
    reset_class_counters();
}

}  // namespace prism::gfx::enhanced
