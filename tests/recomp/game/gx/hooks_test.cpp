// The widescreen hooks' bodies around stand-ins for the game's own: the 14
// names in the registry, the camera's culling planes, the picture and box
// extension's edge cases, and everything a hook raises lowered again when
// the game's body throws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/gx/widescreen.h"
#include "src/recomp/game/gx/widescreen_hooks.h"
#include "src/recomp/game/interp/tags.h"
#include "tests/recomp/console/sched/guest_harness.h"
#include "tests/recomp/game/gx/coop_for_test.h"

namespace {

using namespace recomp;
namespace ws = recomp::widescreen;

const ws::HookDef& hook(const char* name) {
    std::size_t n = 0;
    const ws::HookDef* table = ws::hookTable(n);
    for (std::size_t i = 0; i < n; ++i)
        if (std::strcmp(table[i].name, name) == 0) return table[i];
    throw std::logic_error(std::string("no hook ") + name);
}

// The game's body as the hook sees it: keeps the context it was called with.
Ctx g_seen;
void keep(Ctx& c, const char*) { g_seen = c; }

class Hooks : public ::testing::Test {
protected:
    void SetUp() override {
        th::freshMemory();
        ws::detail::resetForTest();
        ws::detail::resetHooksForTest();
        ver::current().release = ver::Release::Usa;
        c = Ctx{};
        c.r[1] = 0x80F00000;
    }
    void TearDown() override {
        ws::detail::resetForTest();
        ver::current().release = ver::Release::Usa;
        coop::setForTest();
    }
    void run(const char* name, void (*original)(Ctx&, const char*) = &keep) {
        hook(name).body(c, ws::Original{name, original});
    }
    Ctx c;
};

TEST_F(Hooks, AllFourteenAreRegisteredByTheGamesNames) {
    const std::set<std::string> want = {
        "fn_80008D58",
        "fn_8003D634",
        "fn_8003BE9C",
        "fn_800115F8",
        "fn_80114E18",
        "fn_801142C4",
        "fn_8000C598",
        "fn_80045BDC",
        "fn_80050524",
        "fn_80059C54",
        "draw__9J2DScreenFiiPC14J2DGrafContext",
        "drawTexCoord__10J2DPictureFiiiiffffffffPA3_A4_f",
        "J2DFillBox__FiiiiQ28JUtility6TColor",
        "fn_800417F8",
    };
    std::size_t n = 0;
    const ws::HookDef* table = ws::hookTable(n);
    std::set<std::string> got;
    for (std::size_t i = 0; i < n; ++i) {
        got.insert(table[i].name);
        EXPECT_NE(hleLookup(table[i].name), nullptr) << table[i].name;
    }
    EXPECT_EQ(got, want);
}

TEST_F(Hooks, TheCamerasCullingPlanesWidenWithTheView) {
    // Planes f1, f2 (vertical) and f3, f4 (horizontal) are tangents of the
    // view's half angles: a field of view s times as high makes the
    // vertical ones tan(s h) / tan(h) times as far out, and the horizontal
    // ones that and the display's width over 4:3 (1 / F) more.
    const double pi = 3.14159265358979323846;
    struct Case {
        const char* what;
        float factor, fov;
        u32 x, width;
        bool twoPlayer, shadow, europe;
        float degrees;
        bool scaled;
    };
    const Case cases[] = {
        {"16:9", 0.75f, 1, 0, 640, false, false, false, 60, true},
        {"21:9 with a wider field of view", 4.0f / 7, 1.25f, 0, 640, false, false, false, 60, true},
        {"a narrower field of view in 4:3", 1.0f, 0.8f, 0, 640, false, false, false, 45, true},
        {"4:3 as the game made it", 1.0f, 1, 0, 640, false, false, false, 60, false},
        {"a split-screen quarter", 0.75f, 1, 0, 320, false, false, false, 60, false},
        {"a co-op half", 0.75f, 1, 320, 320, true, false, false, 60, true},
        {"a shadow map's light view", 0.75f, 1, 0, 640, false, true, false, 60, false},
        {"no angle: widened, not scaled", 0.75f, 1.5f, 0, 640, false, false, false, 0, true},
        {"the European camera record", 0.75f, 1, 0, 640, false, false, true, 60, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ws::detail::setFactorForTest(k.factor, k.fov, true);
        ws::setShadowProjection(k.shadow);
        coop::setForTest(k.twoPlayer, true);
        ver::current().release = k.europe ? ver::Release::Europe : ver::Release::Usa;
        const u32 camera = 0x80100000;
        for (u32 i = 0; i < 0x200; i += 4) wr32(camera + i, 0);
        wrf32(camera + 144, k.degrees);
        // The other release's fields hold what would be a partial view.
        wr32(camera + (k.europe ? 504 : 492), k.x);
        wr32(camera + (k.europe ? 512 : 500), k.width);
        wr32(camera + (k.europe ? 500 : 512), 100);
        c.r[3] = camera;
        const float planes[4] = {0.5f, -0.5f, 0.7f, -0.7f};
        for (int n = 0; n < 4; ++n) c.f[n + 1] = c.ps1[n + 1] = planes[n];
        run("fn_80008D58");
        const double h = k.degrees * pi / 360;
        const double v = !k.scaled || k.degrees == 0 ? 1 : std::tan(k.fov * h) / std::tan(h);
        const double wider = k.scaled ? 1 / double(k.factor) : 1;
        for (int n = 0; n < 4; ++n) {
            const double want = planes[n] * v * (n >= 2 ? wider : 1);
            EXPECT_NEAR(g_seen.f[n + 1], want, 1e-5) << n;
            EXPECT_EQ(g_seen.ps1[n + 1], g_seen.f[n + 1]) << "both halves of the paired single";
            EXPECT_EQ(g_seen.f[n + 1], double(float(g_seen.f[n + 1]))) << "single precision";
        }
    }
}

TEST_F(Hooks, PicturesAndBoxesOutsideTheRulesStayAsTheGameDrewThem) {
    ws::detail::setFactorForTest(0.75f, 1, true);
    const u32 pane = 0x80100000, matrix = 0x80100200;
    auto picture = [&](float scale, float shear, s32 x, s32 width) {
        for (u32 i = 0; i < 0x100; i += 4) wr32(pane + i, 0);
        const float m[12] = {scale, shear, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        const float p[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        for (int i = 0; i < 12; ++i) {
            wrf32(matrix + 4 * i, m[i]);
            wrf32(pane + 132 + 4 * i, p[i]);
        }
        c.r[3] = pane;
        c.r[4] = u32(x);
        c.r[6] = u32(s16(width));
        c.r[8] = matrix;
        for (int n = 1; n <= 8; ++n) c.f[n] = n % 2 ? 0 : 1;
        run("drawTexCoord__10J2DPictureFiiiiffffffffPA3_A4_f");
        return std::make_pair(s32(g_seen.r[4]), s32(g_seen.r[6]));
    };
    ws::enterPictureStretch();
    EXPECT_EQ(picture(1, 0, 0, 640), std::make_pair(-109, 858));
    // Half the scale: twice the steps to reach the same edge.
    EXPECT_EQ(picture(0.5f, 0, 0, 1280), std::make_pair(-218, 1716));
    EXPECT_EQ(picture(1, 0.01f, 0, 640), std::make_pair(0, 640)) << "sheared";
    EXPECT_EQ(picture(0.0005f, 0, 0, 640), std::make_pair(0, 640)) << "too small a scale to step";
    EXPECT_EQ(picture(1, 0, 0, 0), std::make_pair(0, 0)) << "empty";
    EXPECT_EQ(picture(1, 0, 0, -5), std::make_pair(0, -5)) << "negative";
    // A picture whose widened width would not fit the 16 bits it travels in.
    EXPECT_EQ(picture(0.002f, 0, 0, 30000), std::make_pair(0, 30000));
    ws::leavePictureStretch();
    EXPECT_EQ(picture(1, 0, 0, 640), std::make_pair(0, 640)) << "not in a stretched screen";

    // Boxes move only in a stretch region of a wide view.
    c.r[3] = 0;
    c.r[5] = 640;
    run("J2DFillBox__FiiiiQ28JUtility6TColor");
    EXPECT_EQ(s32(g_seen.r[3]), 0);
    ws::enterStretchRegion();
    ws::detail::setFactorForTest(1.0f);
    run("J2DFillBox__FiiiiQ28JUtility6TColor");
    EXPECT_EQ(s32(g_seen.r[5]), 640) << "4:3 has no edges to reach";
    ws::detail::setFactorForTest(0.75f);
    run("J2DFillBox__FiiiiQ28JUtility6TColor");
    EXPECT_EQ(s32(g_seen.r[3]), -109);
    EXPECT_EQ(s32(g_seen.r[5]), 858);
}

[[noreturn]] void fail(Ctx&, const char*) { throw std::runtime_error("the game's body failed"); }

// One hook's body inside another's, from the wipe down to a body that throws.
void portraitThenFail(Ctx& c, const char*) { hook("fn_80114E18").body(c, ws::Original{"fn_80114E18", &fail}); }
void screenThenPortrait(Ctx& c, const char*) {
    hook("fn_800115F8").body(c, ws::Original{"fn_800115F8", &portraitThenFail});
}
void wipeThenScreen(Ctx& c, const char*) {
    c.lr = 0x8003E778;  // as the SCG screen calls it
    c.r[3] = rd32(0x803CFA50);
    hook("draw__9J2DScreenFiiPC14J2DGrafContext")
        .body(c, ws::Original{"draw__9J2DScreenFiiPC14J2DGrafContext", &screenThenPortrait});
}

TEST_F(Hooks, WhatAHookRaisesIsLoweredWhenTheGamesBodyThrows) {
    ws::detail::setFactorForTest(0.75f, 1, true);
    const s32 depth = interp::scopeDepth();
    wr32(0x803CFA50, 0x80200000);
    for (const char* name : {"fn_8003D634", "fn_8003BE9C", "fn_800115F8", "fn_80114E18", "fn_801142C4", "fn_8000C598",
                             "fn_80045BDC", "fn_80050524", "fn_800417F8", "draw__9J2DScreenFiiPC14J2DGrafContext"}) {
        c.r[3] = 0x80100000;  // a plain wipe: byte 1 is 0
        c.lr = 0x8003E778;
        EXPECT_THROW(run(name, &fail), std::runtime_error) << name;
        EXPECT_EQ(ws::hudAnchorDepth(), 0) << name;
        EXPECT_EQ(ws::hudOffsetDepth(), 0) << name;
        EXPECT_FALSE(ws::inViewSetup()) << name;
        EXPECT_FALSE(ws::inWipe()) << name;
        EXPECT_EQ(ws::stretchRegionDepth(), 0) << name;
        EXPECT_EQ(ws::pictureStretchDepth(), 0) << name;
        EXPECT_EQ(interp::scopeDepth(), depth) << name;
    }
    // Nested: a wipe, its screen drawn from the SCG screen, the frame
    // loop's view set-up and the portrait inside, the last one failing.
    c.r[3] = 0x80100000;
    EXPECT_THROW(run("fn_80050524", &wipeThenScreen), std::runtime_error);
    EXPECT_EQ(ws::hudAnchorDepth(), 0);
    EXPECT_EQ(ws::hudOffsetDepth(), 0);
    EXPECT_FALSE(ws::inWipe());
    EXPECT_EQ(ws::pictureStretchDepth(), 0);
    EXPECT_EQ(ws::stretchRegionDepth(), 0);
    EXPECT_EQ(interp::scopeDepth(), depth);
    // And a render-to-texture pass that failed does not keep the HUD from
    // placing viewports.
    EXPECT_THROW(run("fn_801142C4", &fail), std::runtime_error);
    ws::pushHudAnchor(ws::kAnchorLeft);
    EXPECT_TRUE(ws::hudPlacementActive());
    ws::popHudAnchor();
}

}  // namespace
