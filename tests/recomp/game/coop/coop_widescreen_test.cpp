// Widescreen placement sees co-op's own state through the queries co-op
// installs when it is linked.
#include <gtest/gtest.h>

#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/gx/widescreen.h"

namespace {

using namespace recomp;
namespace ws = recomp::widescreen;

TEST(CoopWidescreen, PlacementReadsTheTwoPlayerStateTheScanViewAndTheSecondHudPass) {
    coop::State s;
    // The state is installed by pointer, so a field set on s below shows in the next query without
    // another setState call.
    coop::setState(&s);
    EXPECT_FALSE(ws::coopTwoPlayer());
    EXPECT_FALSE(ws::isCoopHalfViewport(320, 320));
    s.twoPlayer = true;
    EXPECT_TRUE(ws::coopTwoPlayer());
    EXPECT_FALSE(ws::isCoopHalfViewport(320, 320)) << "halves only with the improvements";
    s.improvements = true;
    EXPECT_TRUE(ws::coopImprovements());
    EXPECT_TRUE(ws::isCoopHalfViewport(320, 320));
    EXPECT_FALSE(ws::coopScanView());
    s.scanViewUp = true;
    EXPECT_TRUE(ws::coopScanView());
    EXPECT_EQ(ws::coopViewXOffset(), 0);
    s.hudPass = true;
    EXPECT_EQ(ws::coopViewXOffset(), -320);
    // s is a local, so its pointer must be withdrawn before the test returns; with null installed
    // the two-player query answers false again, although s.twoPlayer is still true.
    coop::setState(nullptr);
    EXPECT_FALSE(ws::coopTwoPlayer());
}

}  // namespace
