#include "port/app/feature_hooks.h"

#include <mutex>

#include "port/base/settings.h"
#include "port/diagnostics/campaign.h"
#include "port/diagnostics/test_aids.h"
#include "src/recomp/game/dev/dev.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/interp/interp.h"
#include "src/recomp/game/options/skip.h"
#include "src/recomp/game/portal/portal.h"
#include "src/recomp/game/unused_content/variant_swaps.h"
#include "src/recomp/game/viewer/viewer.h"

namespace port {

void connectFeatures() {
    static std::once_flag once;
    std::call_once(once, [] {
        recomp::gx::connectConsole();
        recomp::interp::connectConsole();
        recomp::skip::connectConsole();
        recomp::viewer::connectConsole();
        recomp::dev::connectConsole();
        recomp::portalFix::setSettingSource([] { return settings().enhancements.portal_clip_fix; });
        recomp::portalFix::connectConsole();
        recomp::dev::ProgramSteps steps;
        steps.frameReport = port::campaign::writeFrameReport;
        steps.applyStatePreset = port::test::applyStatePreset;
        steps.afterScannerDisplay = port::test::playerHealthHook;
        recomp::dev::setProgramSteps(steps);
        recomp::unused2::VariantSettings variants;
        variants.pinkMice = [] { return settings().unused2.pink_mice; };
        variants.blueHoodlings = [] { return settings().unused2.blue_hoodlings; };
        recomp::unused2::connectSettings(variants);
    });
}

}  // namespace port
