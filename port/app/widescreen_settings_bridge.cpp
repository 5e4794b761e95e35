/*
 * Gathers the video settings and the command line's aspect and background choices into one record
 * and hands that over whole.
 */
#include "port/app/widescreen_settings_bridge.h"

#include "port/app/command_line.h"
#include "port/base/settings.h"
#include "src/recomp/game/gx/widescreen.h"

namespace port {

void applyWidescreenSettings() {
    namespace ws = recomp::widescreen;
    const auto& v = settings().video;
    ws::Settings s;
    s.aspect = v.aspect;
    s.commandLineAspect = commandLine().aspect;
    s.fovScale = v.fov_scale;
    s.hudKeep4x3 = v.hud_keep_4x3;
    // The cast checks no range: backgroundMode must already hold a Background value.
    s.background = static_cast<ws::Background>(commandLine().backgroundMode);
    ws::setSettings(s);
}

}  // namespace port
