/*
 * Copies the debug section of the settings into the developer tools' record and hands it over in
 * one call. The ending-pictures setting comes from the unused2 section instead and goes to the
 * gallery separately.
 */
#include "port/app/dev_bridge.h"

#include "port/base/settings.h"
#include "src/recomp/game/dev/dev.h"
#include "src/recomp/game/unused_content/ending_pictures.h"

namespace port {

void applyDevSettings() {
    const auto& d = settings().debug;
    recomp::dev::Settings s;
    s.particleReport = d.particle_report;
    s.depthBlur = d.depth_blur;
    s.olloDebugFlags = d.ollo_debug_flags;
    s.infoDisplay = d.info_display;
    s.scanBoxes = d.scan_boxes;
    s.axes = d.axes;
    s.hudTest = d.hud_test;
    s.fontTest = d.font_test;
    s.fontTestLatin = d.font_test_latin;
    s.warpSkipEvents = d.warp_skip_events;
    recomp::dev::setSettings(s);
    recomp::gallery::setEndingPicturesSetting(settings().unused2.ending_pictures);
}

}  // namespace port
