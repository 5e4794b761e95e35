// The movie-player hooks: the stream-sync check is held at "not ready" while
// a movie starts, and repeated pictures do not count as changes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/recomp/console/sched/guest_harness.h"

namespace {

using namespace th;

int g_init = 0, g_sync = 0, g_stop = 0;
u32 g_picture = 0;

void origInit(Ctx&) { ++g_init; }
void origGetPicture(Ctx& c) { c.r[3] = g_picture; }
void origForceStop(Ctx&) { ++g_stop; }
// Answers 1 on each call, so a 0 seen by the test can only come from the hook in front of it.
void origSyncReady(Ctx& c) {
    ++g_sync;
    c.r[3] = 1;
}

Module& module() {
    static Module m = [] {
        Module x({});
        x.addOriginal("Jac_HVQM_Init", 0x80013000, origInit);
        x.addOriginal("Jac_GetPicture", 0x80013010, origGetPicture);
        x.addOriginal("Jac_HVQM_ForceStop", 0x80013020, origForceStop);
        x.addOriginal("StreamSyncCheckReady", 0x80013030, origSyncReady);
        return x;
    }();
    return m;
}

TEST(MovieHooks, SyncCheckHeldUntilTheFirstPictureAndStatsCountChangesOnly) {
    setenv("QV_AUDIO_LOG", "1", 1);
    freshMemory();
    module().install();
    Ctx c;
    EXPECT_EQ(call(c, "StreamSyncCheckReady"), 1u);
    EXPECT_EQ(g_sync, 1);
    call(c, "Jac_HVQM_Init");
    EXPECT_EQ(g_init, 1);
    EXPECT_EQ(call(c, "StreamSyncCheckReady"), 0u);  // starting: the game's check is not reached
    EXPECT_EQ(g_sync, 1);
    testing::internal::CaptureStdout();
    u32 changes = 0;
    for (int i = 0; i < 900; ++i) {
        // Integer division pairs the fetches: i = 0 and 1 give 0x81000000, 2 and 3 give
        // 0x81000100, and 899 gives 0x8101C100, so 900 fetches hold 450 different pictures.
        g_picture = 0x81000000u + static_cast<u32>(i / 2) * 0x100;  // each picture fetched twice
        EXPECT_EQ(call(c, "Jac_GetPicture"), g_picture);
        if (i % 2 == 0) ++changes;
    }
    g_picture = 0;
    call(c, "Jac_GetPicture");  // no picture: ignored
    EXPECT_EQ(call(c, "StreamSyncCheckReady"), 1u);
    call(c, "Jac_HVQM_ForceStop");
    EXPECT_EQ(g_stop, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(changes, 450u);
    EXPECT_NE(out.find("[hvqm] 300 picture changes in "), std::string::npos) << out;
    // If repeats counted, 900 fetches would pass 600 and print this line.
    EXPECT_EQ(out.find("[hvqm] 600 picture changes"), std::string::npos);
    // The total appears when the movie is stopped. It is 450 and not 451, so the fetch that
    // returned 0 added nothing.
    EXPECT_NE(out.find("[hvqm] 450 picture changes in "), std::string::npos) << out;
    EXPECT_NE(out.find("/s), stopped\n"), std::string::npos) << out;
}

}  // namespace
