// The viewer's steps at the top of its window's drawing, without a window:
// nothing while the viewer is closed; the start-up map once the disc listing
// has started (ahead of the catalogue's end), the start-up model once the
// catalogue is complete, with its texture pattern and colour animation
// chosen by their switches and handed over with it in one request; each
// request taken once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "port/viewer/catalogue.h"
#include "port/viewer/maps.h"
#include "port/viewer/selection.h"
#include "port/viewer/viewer_frame.h"
#include "prism/dvd/dvd.h"
#include "src/recomp/console/core/memory.h"
#include "tests/port/viewer/map_disc_suite.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace recomp::viewer;

using WindowSteps = viewertest::MapDiscSuite;

TEST_F(WindowSteps, StartUpSelectionsAreTakenOnceWhileOpen) {
    setenv("QV_DEV_VIEWER_TXP", "wait", 1);
    setenv("QV_DEV_VIEWER_CLK", "-", 1);
    forgetRoomList();
    withState([](ViewerState& s) {
        s.modelRequestText = "/Sel/joint.arc#hero|run";
        s.mapRequestText = "3";
    });
    testing::internal::CaptureStdout();
    setOpen(false);
    windowSteps();
    ViewerRequest r;
    EXPECT_FALSE(takeRequest(r)) << "nothing while the viewer is closed";
    EXPECT_FALSE(discCatalogue().listed);

    setOpen(true);
    windowSteps();
    ASSERT_FALSE(discCatalogue().complete) << "the fixture tree takes more than one 12 ms step";
    ASSERT_TRUE(takeRequest(r)) << "the map, once the listing has started";
    EXPECT_EQ(r.label, "map 3 all rooms");
    withState([](ViewerState& s) {
        EXPECT_TRUE(s.mapsTabWanted);
        EXPECT_EQ(s.selectedMap, 3);
        EXPECT_EQ(s.selectedRoom, -1);
        EXPECT_FALSE(s.mapRequestText);
        EXPECT_TRUE(s.modelRequestText) << "the model waits for the whole catalogue";
    });

    const auto handOvers = [] { return withState([](ViewerState& s) { return s.handOvers; }); };
    const std::uint32_t before = handOvers();
    for (int i = 0; i < 1000 && !discCatalogue().complete; ++i) windowSteps();
    ASSERT_TRUE(discCatalogue().complete);
    EXPECT_EQ(handOvers(), before + 1) << "the model with its txp and clk choices, in one request";
    ASSERT_TRUE(takeRequest(r));
    ASSERT_EQ(r.entries.size(), 1u);
    // run.key; the last txp whose name holds "wait" (not the default
    // usual_face.txp) and no clk (not the default hero.clk).
    EXPECT_EQ(r.entries[0].name, "/Sel/joint.arc:a.arc/hero.mdl");
    ASSERT_EQ(r.entries[0].anims.size(), 1u);
    EXPECT_EQ(r.entries[0].anims[0].name, "a.arc/xwait.txp");
    const ArchiveChoice& a = modelPicker().choice();
    EXPECT_EQ(a.colourAnimChoice, -1);
    ASSERT_GE(a.jointAnimChoice, 0);
    EXPECT_EQ(a.entries[std::size_t(a.jointAnims[std::size_t(a.jointAnimChoice)])].name, "a.arc/run.key");

    windowSteps();
    EXPECT_FALSE(takeRequest(r)) << "each start-up selection once";
    testing::internal::GetCapturedStdout();
    unsetenv("QV_DEV_VIEWER_TXP");
    unsetenv("QV_DEV_VIEWER_CLK");
    setOpen(false);
}

}  // namespace
