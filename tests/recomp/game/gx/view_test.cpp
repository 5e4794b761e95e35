// The view adjustment for draws, read back from the host FIFO: 2D kept at
// 4:3 at its anchor, 3D widened with the height kept, zoomed pictures,
// scissors and viewports placed with the HUD, and projections sent again
// only when something they depend on changed.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/records.h"
#include "src/recomp/game/interp/switches.h"
#include "tests/recomp/game/gx/wide_fixture.h"

namespace {

using namespace wide_test;

// Where an x of the 640-unit frame lands on a display F times as wide as
// 4:3 (in the same units stretched over the display): at the left edge it
// keeps its distance to the left edge, at the right edge to the right
// edge, in the centre to the centre.
float placed(float x, s32 anchor, float f) {
    if (anchor < 0) return x * f;
    if (anchor > 0) return 640 - (640 - x) * f;
    return 320 + (x - 320) * f;
}

TEST_F(Wide, A2DDrawKeepsItsShapeAtItsAnchor) {
    wide(0.75f);
    ortho();
    const struct {
        s32 anchor;
        float left, right;  // clip x of the frame's left and right edge
    } cases[] = {{ws::kAnchorLeft, -1, 0.5f}, {ws::kAnchorRight, -0.5f, 1}, {ws::kAnchorCentre, -0.75f, 0.75f}};
    for (const auto& k : cases) {
        ws::pushHudAnchor(k.anchor);
        quad(10, 10, 50, 50);
        next();
        ws::popHudAnchor();
        const gx_loads::Loads l = loads();
        ASSERT_EQ(l.error, "");
        ASSERT_EQ(l.order, "PD") << k.anchor;
        EXPECT_FLOAT_EQ(l.projections[0].clipX(0), k.left) << k.anchor;
        EXPECT_FLOAT_EQ(l.projections[0].clipX(640), k.right) << k.anchor;
        EXPECT_FLOAT_EQ(l.projections[0].clipY(0), 1) << "the height stays";
        EXPECT_FLOAT_EQ(l.projections[0].clipY(480), -1);
        EXPECT_EQ(l.projections[0].type, 1u);
    }
}

TEST_F(Wide, MappedXKeepsAnchoredEdgesOnTheScreensEdges) {
    for (float f : {1.0f, 0.75f, 4.0f / 7, 0.375f}) {
        wide(f);
        EXPECT_FLOAT_EQ(gx::mapScreenX(0, -1, 0), 0) << f;
        EXPECT_FLOAT_EQ(gx::mapScreenX(640, 1, 0), 640) << f;
        EXPECT_FLOAT_EQ(gx::mapScreenX(320, 0, 0), 320) << f;
        for (float x : {0.0f, 100.0f, 501.0f, 640.0f})
            for (s32 a : {-1, 0, 1}) {
                EXPECT_NEAR(gx::mapScreenX(x, a, 0), placed(x, a, f), 1e-3) << f << " " << x << " " << a;
                // An offset moves the frame before it is placed.
                EXPECT_NEAR(gx::mapScreenX(x, a, -320), placed(x - 320, a, f), 1e-3) << f << " " << x << " " << a;
            }
    }
}

TEST_F(Wide, AnUnchangedViewSendsItsProjectionOnce) {
    wide(0.75f);
    ortho();
    const u32 before = gx::viewSends().projections;
    ws::pushHudAnchor(ws::kAnchorLeft);
    quad(10, 10, 50, 50);
    quad(60, 10, 90, 50);
    quad(100, 10, 150, 50);
    next();
    EXPECT_EQ(loads().order, "PDDD");
    EXPECT_EQ(gx::viewSends().projections, before + 1);
    // Another anchor, then another offset: one each.
    ws::pushHudAnchor(ws::kAnchorRight);
    quad(10, 10, 50, 50);
    quad(60, 10, 90, 50);
    ws::pushHudOffset(-320);
    quad(10, 10, 50, 50);
    quad(60, 10, 90, 50);
    next();
    EXPECT_EQ(loads().order, "PDDPDD");
    // The guest's own projection again: sent before the next draw.
    ortho();
    quad(10, 10, 50, 50);
    next();
    EXPECT_EQ(loads().order, "PD");
    EXPECT_EQ(gx::viewSends().projections, before + 4);

    // 3D: sent widened at its first draw, then left as it is.
    perspective();
    quad(-1, -1, 1, 1, 0xFFFFFFFF, -10);
    next();
    quad(-1, -1, 1, 1, 0xFFFFFFFF, -10);
    next();
    EXPECT_EQ(loads().order, "PDD");

    // A 4:3 view: the guest's projection at once, and nothing more per draw.
    wide(1.0f);
    ortho();
    for (int i = 0; i < 3; ++i) {
        quad(10, 10, 50, 50);
        next();
    }
    perspective();
    quad(-1, -1, 1, 1, 0xFFFFFFFF, -10);
    next();
    EXPECT_EQ(loads().order, "PDDDPD");
}

TEST_F(Wide, ThreeDViewsShowMoreAtTheSidesAndKeepTheirHeight) {
    // A display 16:9 and 21:9 wide, and the 21:9 one with a field of view
    // 1.25 times as high: the vertical half angle is scaled, and the
    // horizontal one follows from the display's shape (square pixels).
    const double pi = 3.14159265358979323846;
    struct Case {
        float f, fov;
        double aspect;
    };
    for (const Case& k : {Case{0.75f, 1, 16.0 / 9}, Case{4.0f / 7, 1, 7.0 / 3}, Case{4.0f / 7, 1.25f, 7.0 / 3}}) {
        wide(k.f, true, k.fov);
        perspective();
        quad(-1, -1, 1, 1, 0xFFFFFFFF, -10);
        next();
        const gx_loads::Loads l = loads();
        ASSERT_EQ(l.order, "PD");
        const double halfHeight = std::atan(1.0 / kCot30) * k.fov;
        EXPECT_NEAR(l.projections[0].p[2], 1 / std::tan(halfHeight), 1e-5) << k.aspect;
        EXPECT_NEAR(l.projections[0].p[0], 1 / std::tan(halfHeight) / k.aspect, 1e-5) << k.aspect;
        EXPECT_EQ(l.projections[0].type, 0u);
        EXPECT_NEAR(halfHeight, k.fov * pi / 6, 1e-6);
    }
}

TEST_F(Wide, AZoomedPictureFillsTheWidthAndIsCutAtTopAndBottom) {
    wide(0.75f);
    background(ws::Background::Zoom);
    ortho();
    // A picture: a texture on stage 0.
    for (u32 i = 0; i < 32; ++i) wr8(0x80100000 + i, u8(i * 7));
    call("GXInitTexObj", {0x80020000, 0x80100000, 4, 4, 4, 0, 0, 0});
    call("GXLoadTexObj", {0x80020000, 0});
    call("GXSetTevOrder", {0, 0, 0, 0xFF});
    prism::gx::fifo::clear_buffer();
    quad(0, 0, 640, 480);
    next();
    const gx_loads::Loads l = loads();
    ASSERT_EQ(l.order, "PD");
    EXPECT_FLOAT_EQ(l.projections[0].clipX(0), -1) << "the whole width";
    EXPECT_FLOAT_EQ(l.projections[0].clipX(640), 1);
    EXPECT_FLOAT_EQ(l.projections[0].clipY(0), 1 / 0.75f) << "as much taller as the display is wider";
    EXPECT_FLOAT_EQ(l.projections[0].clipY(480), -1 / 0.75f);
}

TEST_F(Wide, ScissorsArePlacedWithTheHudAndRoundedOutward) {
    wide(0.75f);
    ortho();
    struct Case {
        s32 anchor, offset;
        u32 x, width;
    };
    const Case cases[] = {
        {ws::kAnchorRight, 0, 501, 97}, {ws::kAnchorLeft, 0, 3, 10},     {ws::kAnchorCentre, 0, 0, 100},
        {ws::kAnchorRight, 0, 630, 10}, {ws::kAnchorLeft, -320, 10, 40}, {ws::kAnchorRight, 0, 0, 639},
    };
    for (const Case& k : cases) {
        ws::pushHudAnchor(k.anchor);
        if (k.offset) ws::pushHudOffset(k.offset);
        call("GXSetScissor", {k.x, 60, k.width, 30});
        quad(10, 60, 630, 90);  // not full-screen: held and placed
        next();
        if (k.offset) ws::popHudOffset();
        ws::popHudAnchor();
        const gx_loads::Loads l = loads();
        ASSERT_EQ(l.error, "");
        ASSERT_FALSE(l.scissors.empty()) << l.order;
        const prism::gx::cmd::Scissor s = l.scissors.back();
        const s32 anchor = k.offset ? 0 : k.anchor;  // an offset in force places at the centre
        const double left = std::max(0.0, std::floor(double(placed(float(k.x) + float(k.offset), anchor, 0.75f))));
        const double right =
            std::min(640.0, std::ceil(double(placed(float(k.x + k.width) + float(k.offset), anchor, 0.75f))));
        EXPECT_EQ(s.left, s32(left)) << k.x << "+" << k.width << " at " << k.anchor;
        // Placed wholly off the frame, nothing is left.
        EXPECT_EQ(s.width, s32(std::max(0.0, right - left))) << k.x << "+" << k.width << " at " << k.anchor;
        EXPECT_EQ(s.top, 60);
        EXPECT_EQ(s.height, 30);
    }
    // The scissor at 501 + 97 at the right edge: 535.75 .. 608.5 becomes 535 .. 609.
    ws::pushHudAnchor(ws::kAnchorRight);
    call("GXSetScissor", {501, 60, 97, 30});
    quad(10, 60, 630, 90);
    next();
    const prism::gx::cmd::Scissor right = loads().scissors.back();
    EXPECT_EQ(right.left, 535);
    EXPECT_EQ(right.width, 74);
    // The guest's full-width scissor is never moved; its own value goes back.
    call("GXSetScissor", {0, 0, 640, 480});
    quad(0, 60, 320, 90);
    next();
    ws::popHudAnchor();
    const gx_loads::Loads l = loads();
    ASSERT_FALSE(l.scissors.empty());
    EXPECT_EQ(l.scissors.back().left, 0);
    EXPECT_EQ(l.scissors.back().width, 640);
    EXPECT_FALSE(gx::scissorAdjusted());
}

TEST_F(Wide, ViewportsFollowTheHudAndTheRememberedViewSetUp) {
    wide(0.75f);
    auto viewport = [&](float x, float y, float w, float h) {
        call("GXSetViewport", {}, {x, y, w, h, 0, 1});
        const gx_loads::Loads l = loads();
        EXPECT_EQ(l.viewports.size(), 1u);
        return l.viewports.empty() ? prism::gx::cmd::Viewport{} : l.viewports[0];
    };
    ws::pushHudAnchor(ws::kAnchorRight);
    prism::gx::cmd::Viewport v = viewport(400, 300, 160, 80);
    EXPECT_NEAR(v.left, placed(400, 1, 0.75f), 1e-3);
    EXPECT_NEAR(v.width, 120, 1e-3);
    EXPECT_NEAR(v.top, 300, 1e-3);
    EXPECT_NEAR(v.height, 80, 1e-3);
    // Full width (x up to 1, right edge from 639) is never moved.
    v = viewport(1, 0, 638, 480);
    EXPECT_NEAR(v.left, 1, 1e-3);
    EXPECT_NEAR(v.width, 638, 1e-3);
    v = viewport(1.5f, 0, 638, 480);
    EXPECT_NEAR(v.left, placed(1.5f, 1, 0.75f), 1e-3);
    ws::popHudAnchor();
    // Without a HUD element the viewport stays.
    v = viewport(400, 300, 160, 80);
    EXPECT_NEAR(v.left, 400, 1e-3);

    // The frame loop's view set-up viewport is remembered with its anchor
    // and followed again when the same viewport comes outside it.
    ws::setViewSetup(true);
    ws::pushHudAnchor(ws::kAnchorLeft);
    v = viewport(100, 40, 320, 240);
    EXPECT_NEAR(v.left, 75, 1e-3);
    ws::popHudAnchor();
    ws::setViewSetup(false);
    v = viewport(100, 40, 320, 240);
    EXPECT_NEAR(v.left, 75, 1e-3) << "the remembered anchor";
    EXPECT_NEAR(v.width, 240, 1e-3);
    v = viewport(100, 40, 320, 240.5f);
    EXPECT_NEAR(v.left, 100, 1e-3) << "another height: not the same viewport";
    wide(1.0f);
    v = viewport(100, 40, 320, 240);
    EXPECT_NEAR(v.left, 100, 1e-3) << "a 4:3 view";
}

TEST_F(Wide, TheGamesOwnSwitchKeepsEveryViewPlain) {
    wide(0.75f);
    perspective();
    EXPECT_EQ(gx::pipeDrawClass(), gx::ViewClass::Scaled);
    wr32(0x804D8080, 1);
    EXPECT_EQ(gx::pipeDrawClass(), gx::ViewClass::Plain);
    quad(-1, -1, 1, 1, 0xFFFFFFFF, -10);
    next();
    const gx_loads::Loads l = loads();
    ASSERT_EQ(l.order, "PD");
    EXPECT_FLOAT_EQ(l.projections[0].p[0], kCot30 * 0.75f) << "the guest's own";
    wr32(0x804D8080, 0);
    // A viewport narrower than the frame is plain for 2D, and for 3D unless
    // it is a co-op half.
    call("GXSetViewport", {}, {0, 0, 320, 480, 0, 1});
    EXPECT_EQ(gx::pipeDrawClass(), gx::ViewClass::Plain);
    coop::setForTest(true, true);
    EXPECT_EQ(gx::pipeDrawClass(), gx::ViewClass::Scaled);
    ortho();
    EXPECT_EQ(gx::pipeDrawClass(), gx::ViewClass::Plain);
}

}  // namespace

namespace {

using namespace wide_test;
namespace ip = recomp::interp;

// A 4:3 frame whose draws have nothing to send skips their view checks;
// whatever a check reads turning on mid-run (no GX call in between) makes
// the next draw checked and adjusted again.
struct MidRunCase {
    const char* name;
    std::function<void()> turnOn;
    const char* order;  // the loads of the draw after it
};

TEST_F(Wide, ASettledPlainViewChecksDrawsAgainOnceAnythingTurnsOn) {
    const MidRunCase cases[] = {
        {"a wide picture", [] { ws::detail::setFactorForTest(0.75f); }, "PD"},
        {"a HUD offset", [] { ws::pushHudOffset(-320); }, "PD"},
        {"the fov scale", [] { ws::detail::setFactorForTest(1.0f, 1.25f); }, "PD"},
    };
    for (const MidRunCase& k : cases) {
        SCOPED_TRACE(k.name);
        ws::detail::resetForTest();
        // 2D and 3D: the guest's projection at once, then nothing per draw.
        ortho();
        quad(10, 10, 50, 50);
        next();
        quad(60, 10, 90, 50);
        next();
        EXPECT_TRUE(gx::plainViewSettled());
        EXPECT_EQ(loads().order, "PDD");
        const bool threeD = std::string(k.name) == "the fov scale";
        if (threeD) {
            perspective();
            quad(-1, -1, 1, 1, 0xFFFFFFFF, -10);
            next();
            EXPECT_TRUE(gx::plainViewSettled());
            EXPECT_EQ(loads().order, "PD");
        }
        k.turnOn();
        EXPECT_FALSE(gx::plainViewSettled());
        if (threeD) quad(-1, -1, 1, 1, 0xFFFFFFFF, -10);
        else quad(10, 10, 50, 50);
        next();
        EXPECT_EQ(loads().order, k.order);
    }
}

TEST_F(Wide, ACaptureStartedInASettledViewSeesEachDraw) {
    ortho();
    quad(10, 10, 50, 50);
    next();
    ASSERT_TRUE(gx::plainViewSettled());
    ip::detail::resetCaptureForTest();
    ip::detail::setSwitchesForTest(ip::Switches{});
    ip::beginTape();
    quad(60, 10, 90, 50);
    next();
    quad(100, 10, 150, 50);
    next();
    gx::endGameFrameBody();
    ip::endTape(1);
    const ip::TapeRef t = ip::detail::lastTape();
    ASSERT_TRUE(t);
    std::vector<float> xs;
    for (const ip::MatrixRecord& r : t->records)
        if (r.kind == ip::kKindDraw && r.count == 4) xs.push_back(gx_loads::f32(&t->bytes[r.dataOffset]));
    EXPECT_EQ(xs, (std::vector<float>{60, 100}));
    ip::detail::resetCaptureForTest();
}

}  // namespace
