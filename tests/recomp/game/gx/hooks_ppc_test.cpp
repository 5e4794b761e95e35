// The widescreen hooks around the game functions of a PowerPC title that
// puts functions of the same shape at the game's canonical addresses
// (tests/titles/gx_hooks): the HUD state each function's body runs in, as
// host probes inside the bodies see it, and the arguments the hooks change,
// as the bodies print them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/widescreen.h"
#include "src/recomp/game/gx/widescreen_hooks.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"
#include "tests/support/test_files.h"

namespace {

using namespace recomp;
namespace ws = recomp::widescreen;

struct Probe {
    int label;
    s32 anchor;
    int anchors, offsets;
    bool viewSetup, placement, wipe;
    int stretch, picture;
    bool operator==(const Probe&) const = default;
};
std::vector<Probe> g_probes;

void probe(Ctx& c) {
    g_probes.push_back({int(c.r[3]), ws::currentAnchor(), ws::hudAnchorDepth(), ws::hudOffsetDepth(), ws::inViewSetup(),
                        ws::hudPlacementActive(), ws::inWipe(), ws::stretchRegionDepth(), ws::pictureStretchDepth()});
}

std::string describe(const Probe& p) {
    return "probe " + std::to_string(p.label) + ": anchor " + std::to_string(p.anchor) + ", anchors " +
           std::to_string(p.anchors) + ", offsets " + std::to_string(p.offsets) + ", view set-up " +
           std::to_string(p.viewSetup) + ", placement " + std::to_string(p.placement) + ", wipe " +
           std::to_string(p.wipe) + ", stretch " + std::to_string(p.stretch) + ", picture " + std::to_string(p.picture);
}

std::string hex(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    char t[16];
    std::snprintf(t, sizeof t, "%08x", b);
    return t;
}

TEST(WidescreenHooks, WrapTheGamesFunctionsAtTheirCanonicalAddresses) {
    setenv("QV_ACCT_EYEFRAME", "2.5", 1);
    std::string dol;
    ASSERT_NO_FATAL_FAILURE(ppcguest::buildAndLoadModule(PPC_GUEST_DIR, 4, dol, test_support::readText(GX_HOOKS_LIST)));
    ASSERT_NO_FATAL_FAILURE(ppcguest::loadProgram(dol));
    gx::detail::resetForTest();
    ws::detail::resetHooksForTest();
    ws::detail::setFactorForTest(0.75f, 1, true);
    hleRegister("HudProbe", probe);
    hleRegister("TestNextFrame", [](Ctx&) { gx::countCopyDisp(); });
    g_probes.clear();
    const std::string out = ppcguest::bootAndRun();
    ASSERT_NE(out.find("done\n"), std::string::npos) << out;

    const Probe none{0, 0, 0, 0, false, false, false, 0, 0};
    auto at = [](int label, s32 anchor, int anchors, int offsets = 0) {
        return Probe{label, anchor, anchors, offsets, false, anchors > 0 || offsets > 0, false, 0, 0};
    };
    std::vector<Probe> want = {
        none,
        // The frame loop's view set-up: the one-player main view at the
        // right edge; the other the remembered set-up view.
        at(101, ws::kAnchorRight, 1),
        [&] {
            Probe p = at(100, ws::kAnchorCentre, 1);
            p.viewSetup = true;
            return p;
        }(),
        Probe{1, 0, 0, 0, false, false, false, 0, 0},
        // The SCG screen's noise at the right edge with the co-op view's
        // offset (0); a render-to-texture pass inside places nothing.
        at(200, ws::kAnchorRight, 1, 1),
        [&] {
            Probe p = at(300, ws::kAnchorRight, 1, 1);
            p.placement = false;
            return p;
        }(),
        Probe{2, 0, 0, 0, false, false, false, 0, 0},
        // The portrait: right while the event shows it, kept for the rest
        // of that frame and the next, then centred.
        at(401, ws::kAnchorRight, 1),
        at(402, ws::kAnchorRight, 1),
        at(403, ws::kAnchorRight, 1),
        at(404, ws::kAnchorCentre, 1),
        Probe{3, 0, 0, 0, false, false, false, 0, 0},
    };
    // The wipes: a plain mask is a stretch region; the wipe's own screen
    // stretches its pictures.
    auto wipe = [](int label, int stretch) { return Probe{label, 0, 0, 0, false, false, true, stretch, 0}; };
    auto screen = [](int stretch, int picture) { return Probe{500, 0, 0, 0, false, false, true, stretch, picture}; };
    for (const Probe& p : {wipe(600, 1), screen(1, 1), wipe(610, 0), screen(0, 1), wipe(600, 1), screen(1, 0),
                           wipe(600, 1), screen(1, 1)})
        want.push_back(p);
    // Drawn from the SCG screen: at the right edge with the co-op offset.
    want.push_back(at(500, ws::kAnchorRight, 1, 1));
    want.push_back(Probe{4, 0, 0, 0, false, false, false, 0, 0});
    ASSERT_EQ(g_probes.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(describe(g_probes[i]), describe(want[i])) << i;

    // The pictures and boxes the game drew. A picture reaching both 4:3
    // edges is carried to the display's edges, 109 units beyond each (the
    // display is 640 / 0.75 = 853.3 units wide), its texture continuing at
    // the same rate: s = x / 640.
    const std::string widened = "picture -109 858 " + hex(-109.0f / 640) + " " + hex(0) + " " + hex(749.0f / 640) +
                                " " + hex(0) + " " + hex(-109.0f / 640) + " " + hex(1) + " " + hex(749.0f / 640) + " " +
                                hex(1) + "\n";
    const std::string plainPicture = "picture 0 640 " + hex(0) + " " + hex(0) + " " + hex(1) + " " + hex(0) + " " +
                                     hex(0) + " " + hex(1) + " " + hex(1) + " " + hex(1) + "\n";
    const std::string middle = "picture 100 440 " + hex(0) + " " + hex(0) + " " + hex(1) + " " + hex(0) + " " + hex(0) +
                               " " + hex(1) + " " + hex(1) + " " + hex(1) + "\n";
    const std::string widenedBox = "box -109 858\n", box = "box 0 640\n";
    const std::string pictures = widened + widenedBox +       // the wipe's screen in a plain mask
                                 widened + box +              // a mask that is not plain: pictures only
                                 plainPicture + widenedBox +  // another screen: boxes only
                                 middle + widenedBox +        // a picture that touches no edge
                                 plainPicture + box;          // from the SCG screen, outside a wipe
    EXPECT_NE(out.find(pictures), std::string::npos) << out;

    // The result screen's model: its eye frame and a blink once per model
    // and frame, only when drawn from the result screen and only for a model
    // with its blink word set.
    const std::string models = "eye 1 " + hex(2.5f) + "\nblink 1\ndraw 1\ndraw 1\nblink 1\ndraw 1\neye 2 " + hex(2.5f) +
                               "\nblink 2\ndraw 2\ndraw 1\ndraw 0\ndone\n";
    EXPECT_NE(out.find(models), std::string::npos) << out;
    ws::detail::resetForTest();
    unsetenv("QV_ACCT_EYEFRAME");
}

}  // namespace
