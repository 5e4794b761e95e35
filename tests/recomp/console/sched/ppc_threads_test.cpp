// Real PowerPC guest code on real guest threads: a program built here with the
// cross compiler is recompiled, compiled into a game module, booted through
// the boot thread and the frame hand-off, and its event log compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/recomp/ppc_guest/ppc_guest.h"

// The program is built twice (plain and small-data); each build has its own
// suite name.
#ifndef PPC_THREADS_SUITE
#define PPC_THREADS_SUITE PpcThreads
#endif

namespace {

using namespace ppcguest;

TEST(PPC_THREADS_SUITE, GuestProgramRunsItsThreadsQueuesMutexesAlarmAndFrames) {
    std::string dol;
    ASSERT_NO_FATAL_FAILURE(buildAndLoadModule(PPC_GUEST_DIR, std::max(1u, std::thread::hardware_concurrency()), dol));
    ASSERT_NO_FATAL_FAILURE(loadProgram(dol));
    int steps = 0;
    const std::string got = bootAndRun(&steps);

    EXPECT_EQ(steps, 3);  // one host step per guest frame, then main returns
    const std::string want =
        "| p1 p2 p3 c1 p4 c2 p5 c3 c4 c5 state8 result77 done1 \n"
        "lock1 u1 u2 locked1 owner0 try1 \n"
        "wake woke2 woke1 main \n"
        "depth20000 \n"
        "alarm101 alarm102 alarm103 alarm104 handler1 \n"
        "frame0 frame1 frame2 \n"
        "arena1 \n";
    EXPECT_NE(got.find(want), std::string::npos) << got;
    EXPECT_NE(got.find("[boot] main returned 7\n"), std::string::npos) << got;
}

}  // namespace
