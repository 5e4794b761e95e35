// The thread services on real threads of this machine, and the sysfs lists
// they read.
#include "support/thread_services.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// The cases share one file name and are told apart by their text, which is also the message
// printed on a mismatch.
TEST(Thread, CpuLists) {
    test_support::TempDir t;
    struct Case {
        const char* text;
        std::vector<std::uint32_t> want;
    } cases[] = {
        {"0-3,8,10-11\n", {0, 1, 2, 3, 8, 10, 11}},
        {"5", {5}},
        {"0-1,,4 \n", {0, 1, 4}},
        {"", {}},
        {"3-1", {}},    // backwards
        {"0-x", {}},    // malformed: nothing rather than a part
        {"1,2-", {}},   // open range
        {"0-5000", {}}  // no machine has so many
    };
    for (const Case& c : cases) {
        // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
        // the file closed before readCpuList opens it.
        std::ofstream(t.path() / "cpus") << c.text;
        EXPECT_EQ(support::readCpuList(t.path() / "cpus"), c.want) << c.text;
    }
    EXPECT_TRUE(support::readCpuList(t.path() / "missing").empty());
}

// The processors the calling thread may run on, in ascending order, so front() is the lowest and
// back() the highest.
std::vector<std::uint32_t> affinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    pthread_getaffinity_np(pthread_self(), sizeof set, &set);
    std::vector<std::uint32_t> v;
    for (std::uint32_t i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set)) v.push_back(i);
    return v;
}

// Placement of the calling thread only: the thread that asked, and no other.
TEST(Thread, ProcessorsNameAndCurrentProcessorOfTheCallingThread) {
    const std::vector<std::uint32_t> all = affinity();
    ASSERT_FALSE(all.empty());
    // Not an equality: a process confined to 2 of 8 processors has a shorter list than the
    // machine.
    EXPECT_GE(support::logicalProcessors(), all.size());
    std::vector<std::uint32_t> pinned;
    std::optional<support::CpuEntry> at;
    std::string name;
    bool refusedEmpty = true;
    // Pinning and naming happen on a thread of their own, so the test runner's thread keeps its
    // placement. join() makes the captured locals readable without a lock.
    std::thread([&] {
        refusedEmpty = !support::setThreadProcessors({}) && !support::setThreadName("");
        // A failed ASSERT here leaves only the lambda; `at` then stays empty and the
        // ASSERT_TRUE(at) after the join stops the test.
        ASSERT_TRUE(support::setThreadProcessors({all.back()}));
        pinned = affinity();
        at = support::currentProcessor();
        ASSERT_TRUE(support::setThreadName("support thread test"));
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
    }).join();
    EXPECT_TRUE(refusedEmpty);
    EXPECT_EQ(pinned, std::vector<std::uint32_t>{all.back()});
    ASSERT_TRUE(at);
    // Groups hold 64 processors each: processor 70 is group 1, number 6, and 1 * 64 + 6 = 70.
    EXPECT_EQ(at->group * 64u + at->number, all.back());
    // Linux keeps 15 characters of a thread name, so the 19 given are cut after the second space.
    EXPECT_EQ(name, "support thread ");
    EXPECT_EQ(affinity(), all);
    const std::optional<support::GroupAffinity> mine = support::threadAffinity(0);
    ASSERT_TRUE(mine);
    // The mask has 64 bits, so a first processor of 64 or above has no bit to test, and shifting
    // that far would be undefined.
    if (all.front() < 64) {
        EXPECT_NE(mine->mask & (std::uint64_t(1) << all.front()), 0u);
    }
}

}  // namespace
