// Viewport and scissor scaling from logical EFB units to render-target
// pixels, and what gets recorded.
#include "prism/command_processor/viewport.h"

#include <gtest/gtest.h>

#include <cmath>

#include "stream_builder.h"

namespace prism::command_processor {
namespace {

// The tests set out.target and out.logical as inputs, and read out.viewports, out.scissors and
// out.keep_aspect as the record of what was emitted.
class Viewport : public ::testing::Test, public test::GxTest {};

// The factors are 1920 / 640 = 3 across and 1080 / 480 = 2.25 down; near and far are depths and
// pass through unscaled.
TEST_F(Viewport, ScalesByTargetOverLogicalSize) {
    out.target = {1920, 1080};
    const Rect4f v{10, 20, 320, 240, 0.25f, 0.75f};
    const Rect4f s = scale_viewport(v);
    EXPECT_FLOAT_EQ(s.left, 10 * 3.0f);
    EXPECT_FLOAT_EQ(s.width, 320 * 3.0f);
    EXPECT_FLOAT_EQ(s.top, 20 * 2.25f);
    EXPECT_FLOAT_EQ(s.height, 240 * 2.25f);
    EXPECT_EQ(s.near, 0.25f);
    EXPECT_EQ(s.far, 0.75f);
    // Mode 2 and empty sizes leave it unscaled.
    gx().viewport_mode = 2;
    EXPECT_EQ(scale_viewport(v), v);
    gx().viewport_mode = 0;
    // One zero side is enough to turn scaling off, for the target as well as for the logical size.
    out.target = {0, 1080};
    EXPECT_EQ(scale_viewport(v), v);
    out.target = {1920, 1080};
    out.logical = {0, 0};
    EXPECT_EQ(scale_viewport(v), v);
}

TEST_F(Viewport, ScissorEdgesFloorAndCeilWithinTheTarget) {
    out.target = {1000, 700};  // x 1.5625, y 1.458333...
    // Third row: left 937.5 floors to 937 and right 1093.75 is cut to 1000, so the width is 63.
    // Last row: left -31.25 is cut to 0 and right 15.625 rounds up to 16.
    const struct {
        RectI in, want;
    } cases[] = {
        // left 1 -> floor(1.5625) = 1; right 11 -> ceil(17.1875) = 18; top 3 -> floor(4.375) = 4; bottom 7 ->
        // ceil(10.2083) = 11.
        {{1, 3, 10, 4}, {1, 4, 17, 7}},
        {{0, 0, 640, 480}, {0, 0, 1000, 700}},
        {{600, 450, 100, 100}, {937, 656, 63, 44}},  // clamped to the target
        {{-20, -10, 30, 20}, {0, 0, 16, 15}},
    };
    for (const auto& c : cases) {
        const RectI got = scale_scissor(c.in);
        const double sx = 1000.0 / 640, sy = 700.0 / 480;
        const int l = int(std::clamp(std::floor(c.in.left * sx), 0.0, 1000.0));
        const int t = int(std::clamp(std::floor(c.in.top * sy), 0.0, 700.0));
        // The size comes from the two rounded edges, not from scaling the width: width 10 alone
        // would give 16, but edges 1 and 18 give 17.
        const int r = int(std::clamp(std::ceil((c.in.left + c.in.width) * sx), 0.0, 1000.0));
        const int b = int(std::clamp(std::ceil((c.in.top + c.in.height) * sy), 0.0, 700.0));
        ASSERT_EQ(c.want, (RectI{l, t, r - l, b - t}));  // the hand values agree with the rule
        EXPECT_EQ(got, c.want);
    }
    gx().viewport_mode = 2;
    EXPECT_EQ(scale_scissor({1, 3, 10, 4}), (RectI{1, 3, 10, 4}));
}

TEST_F(Viewport, ChangesAreRecordedOnceAndDirtyTheUniforms) {
    out.target = {1280, 960};
    // Cleared first, so that a bit seen later can only come from the calls below.
    gx().dirty = 0;
    set_viewport({0, 0, 640, 480, 0, 1});  // the power-on value: no change
    EXPECT_EQ(gx().dirty, 0);
    ASSERT_EQ(out.viewports.size(), 1u);  // but the first one is always recorded
    EXPECT_EQ(out.viewports[0], (Rect4f{0, 0, 1280, 960, 0, 1}));
    set_viewport({0, 0, 640, 480, 0, 1});
    EXPECT_EQ(out.viewports.size(), 1u);
    set_viewport({0, 0, 320, 480, 0, 1});
    EXPECT_EQ(gx().dirty, kDirtyUniforms);
    EXPECT_EQ(out.viewports.size(), 2u);
    EXPECT_EQ(gx().viewport_px.width, 640.0f);
    // A NaN viewport is recorded once, not again on every load.
    const float nan = std::nanf("");
    // NaN never equals itself, so a plain float comparison with the last viewport would see a
    // change on each call and the count would reach 4.
    set_viewport({0, 0, nan, 480, 0, 1});
    set_viewport({0, 0, nan, 480, 0, 1});
    EXPECT_EQ(out.viewports.size(), 3u);

    set_scissor({0, 0, 320, 240});
    set_scissor({0, 0, 320, 240});
    ASSERT_EQ(out.scissors.size(), 1u);
    EXPECT_EQ(out.scissors[0], (RectI{0, 0, 640, 480}));
    // After the reset the last recorded scissor no longer counts, so the same rectangle is
    // recorded again.
    reset_recorded_viewport();
    set_scissor({0, 0, 320, 240});
    EXPECT_EQ(out.scissors.size(), 2u);
}

TEST_F(Viewport, PendingAspectModeAppliesOnce) {
    apply_aspect_mode();
    EXPECT_TRUE(out.keep_aspect.empty());
    // Two requests before one apply leave one record and mode 0, the later of the two; the second
    // apply finds nothing pending.
    request_aspect_mode(1);
    request_aspect_mode(0);
    apply_aspect_mode();
    apply_aspect_mode();
    EXPECT_EQ(out.keep_aspect, std::vector<bool>{true});
    EXPECT_EQ(gx().viewport_mode, 0);
    request_aspect_mode(2);
    apply_aspect_mode();
    EXPECT_EQ(out.keep_aspect, (std::vector<bool>{true, false}));
    EXPECT_EQ(gx().viewport_mode, 2);
}

}  // namespace
}  // namespace prism::command_processor
