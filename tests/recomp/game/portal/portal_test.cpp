// The doorway's rectangle with near-plane clipping, worked by hand. The
// projection keeps x and y, puts the near plane at z = -1 (z_c = z, w = 1),
// and maps onto a 640 x 480 viewport: x = (x + 1) * 320, y = (1 - y) * 240.
// A crossing edge is cut where z = -1: for a front corner at z = 0 and a
// back corner at z = -3, a third of the way along.
#include <gtest/gtest.h>

#include <optional>

#include "src/recomp/game/portal/portal.h"

using namespace recomp::portalFix;

namespace {

const Matrix kProjection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
const Rect kViewport = {0, 0, 640, 480};
const Rect kFull = {0, 0, 640, 480};
const Rect kHuge = {-32000, -32000, 32000, 32000};

TEST(PortalRect, CornersBehindTheNearPlaneAreClippedAndTheResultCutToTheParent) {
    struct Case {
        const char* name;
        std::array<Corner, 4> corners;
        Rect clip;
        std::optional<Rect> want;
    };
    const Case kCases[] = {
        // None or all behind: the game's own rectangle stands.
        {"none behind", {{{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, 0}, {-0.5, 0.5, 0}}}, kFull, std::nullopt},
        {"all behind", {{{-0.5, -0.5, -2}, {0.5, -0.5, -2}, {0.5, 0.5, -3}, {-0.5, 0.5, -3}}}, kFull, std::nullopt},
        // One behind: the three front corners (160..480, 120..360) and the
        // cuts at (160, 280), (373.3, 280), (373.3, 120); one pixel out.
        {"one behind",
         {{{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, 0}, {-0.5, 0.5, -3}}},
         kFull,
         Rect{159, 119, 481, 361}},
        // Two behind: the front edge at y 360 and the cuts, the diagonals
        // included, at y 280.
        {"two behind",
         {{{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, -3}, {-0.5, 0.5, -3}}},
         kFull,
         Rect{159, 279, 481, 361}},
        {"two behind, inside the parent",
         {{{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, -3}, {-0.5, 0.5, -3}}},
         Rect{200, 0, 400, 300},
         Rect{200, 279, 400, 300}},
        {"two behind, outside the parent",
         {{{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, -3}, {-0.5, 0.5, -3}}},
         Rect{500, 0, 640, 100},
         Rect{0, 0, 0, 0}},
        // Three behind: the front corner (160, 360) and its three cuts.
        {"three behind",
         {{{-0.5, -0.5, 0}, {0.5, -0.5, -3}, {0.5, 0.5, -3}, {-0.5, 0.5, -3}}},
         kFull,
         Rect{159, 279, 267, 361}},
        // A corner far to the right: its x (320320) is held at 30000.
        {"clamped",
         {{{-0.5, -0.5, 0}, {1000, -0.5, 0}, {0.5, 0.5, 0}, {-0.5, 0.5, -3}}},
         kHuge,
         Rect{159, 119, 30000, 361}},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        const std::optional<Rect> got = clippedRect(kProjection, k.corners, kViewport, k.clip);
        ASSERT_EQ(got.has_value(), k.want.has_value());
        if (got) {
            EXPECT_EQ(*got, *k.want);
        }
    }
}

}  // namespace
