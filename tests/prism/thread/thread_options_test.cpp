// Thread options on real threads, and the cache-cluster choice on cache
// tables and on sysfs trees written by the test.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "prism/thread/thread_options.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using prism::thread::CacheRecord;
using prism::thread::CacheType;
using prism::thread::CpuEntry;
using prism::thread::GroupAffinity;

// The order given is kept and findCacheCluster's list is compared element by element, so expected
// numbers are written in ascending order. Numbers count within the group: processor 65 is group 1,
// number 1.
std::vector<CpuEntry> cpus(uint16_t group, std::vector<int> numbers) {
    std::vector<CpuEntry> v;
    for (int n : numbers) v.push_back(CpuEntry{group, uint8_t(n)});
    return v;
}

// Bit n stands for processor n, so {0, 5} gives 0x21. The 1 is widened before the shift because
// shifting an int by 32 or more is undefined; n must stay within 0-63.
uint64_t maskOf(std::vector<int> numbers) {
    uint64_t m = 0;
    for (int n : numbers) m |= uint64_t(1) << n;
    return m;
}

// Two groups; in group 0 an L1 and L2 per pair of cores and an L3 over 0-7,
// an instruction cache that would be the highest level if it counted.
std::vector<CacheRecord> machine() {
    std::vector<CacheRecord> v;
    for (int pair = 0; pair < 4; ++pair) {
        // Pair 2 gives 0x30: cores 4 and 5.
        const uint64_t m = maskOf({2 * pair, 2 * pair + 1});
        v.push_back({CacheType::Data, 1, 0, m});
        v.push_back({CacheType::Instruction, 1, 0, m});
        v.push_back({CacheType::Unified, 2, 0, m});
    }
    v.push_back({CacheType::Unified, 3, 0, maskOf({0, 1, 2, 3, 4, 5, 6, 7})});
    // The mask equals that of the L3 above, so a wrong pick would not show in the processor list;
    // the level check in the table catches it.
    v.push_back({CacheType::Instruction, 4, 0, maskOf({0, 1, 2, 3, 4, 5, 6, 7})});
    // The same bit numbers as in group 0, so the "second group" row fails if the lookup compares
    // masks without the group.
    v.push_back({CacheType::Unified, 3, 1, maskOf({0, 1, 2, 3})});
    return v;
}

TEST(CacheCluster, HighestSharedDataOrUnifiedCacheOfTheCurrentCore) {
    // An empty want means no cluster; level is then not compared, and the 0 in those rows is
    // filler.
    struct Row {
        const char* what;
        std::vector<CacheRecord> caches;
        CpuEntry current;
        std::optional<GroupAffinity> affinity;
        std::optional<std::vector<CpuEntry>> want;
        uint32_t level;
    };
    // Seen from core 1: the L2 mask 0x3 holds it, while the L1 belongs to core 0 alone.
    const std::vector<CacheRecord> pairsOnly = {{CacheType::Unified, 2, 0, maskOf({0, 1})},
                                                {CacheType::Data, 1, 0, maskOf({0})}};
    // Core 3 is alone in its L1 and L2, and the L3 mask 0x7 leaves it out, so there is nobody to
    // share with.
    const std::vector<CacheRecord> privateOnly = {{CacheType::Unified, 2, 0, maskOf({3})},
                                                  {CacheType::Data, 1, 0, maskOf({3})},
                                                  {CacheType::Unified, 3, 0, maskOf({0, 1, 2})}};
    // The affinity row intersects the L3 mask 0xFF with 0x270 and gets 0x70, cores 4 to 6; core 9
    // drops out because the cache does not cover it. An affinity for another group does not narrow
    // the result, and one that leaves a single core gives no cluster.
    for (const Row& r : std::vector<Row>{
             {"last-level cache", machine(), {0, 5}, std::nullopt, cpus(0, {0, 1, 2, 3, 4, 5, 6, 7}), 3},
             {"limited to the affinity",
              machine(),
              {0, 5},
              GroupAffinity{0, maskOf({4, 5, 6, 9})},
              cpus(0, {4, 5, 6}),
              3},
             {"affinity of another group",
              machine(),
              {0, 5},
              GroupAffinity{1, maskOf({0})},
              cpus(0, {0, 1, 2, 3, 4, 5, 6, 7}),
              3},
             {"second group", machine(), {1, 2}, std::nullopt, cpus(1, {0, 1, 2, 3}), 3},
             {"pair cache when nothing is larger", pairsOnly, {0, 1}, std::nullopt, cpus(0, {0, 1}), 2},
             {"core that shares no cache", privateOnly, {0, 3}, std::nullopt, std::nullopt, 0},
             {"affinity down to this core", machine(), {0, 5}, GroupAffinity{0, maskOf({5})}, std::nullopt, 0},
             {"no caches", {}, {0, 0}, std::nullopt, std::nullopt, 0},
             {"processor in no cache", machine(), {0, 12}, std::nullopt, std::nullopt, 0},
         }) {
        SCOPED_TRACE(r.what);
        const auto got = prism::thread::findCacheCluster(r.caches, r.current, r.affinity);
        // An ASSERT, since the checks below dereference both optionals.
        ASSERT_EQ(got.has_value(), r.want.has_value());
        if (!got) continue;
        EXPECT_EQ(got->cpus, *r.want);
        EXPECT_EQ(got->level, r.level);
    }
}

// An ofstream does not create folders, so the parents come first. The temporary stream is closed
// at the end of its statement, which puts the text in the file before the tree is read.
void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

using test_support::TempDir;

TEST(CacheCluster, SysfsTopology) {
    TempDir t;
    // Writes one cache folder in the sysfs layout, each value ending in a newline as the kernel
    // writes it.
    auto cache = [&](int cpu, int index, const char* type, int level, const char* shared) {
        const fs::path d = t.path() / ("cpu" + std::to_string(cpu)) / "cache" / ("index" + std::to_string(index));
        writeFile(d / "type", std::string(type) + "\n");
        writeFile(d / "level", std::to_string(level) + "\n");
        writeFile(d / "shared_cpu_list", std::string(shared) + "\n");
    };
    // As in real sysfs, a shared cache is repeated under each processor that uses it. The 16
    // folders written here must shrink to 12 records.
    for (int c = 0; c < 4; ++c) {
        cache(c, 0, "Data", 1, std::to_string(c).c_str());
        cache(c, 1, "Instruction", 1, std::to_string(c).c_str());
        cache(c, 2, "Unified", 2, c < 2 ? "0-1" : "2-3");
        cache(c, 3, "Unified", 3, "0-3,64-65");
    }
    // Processor 64 lists the same L3 again, which must add no record.
    cache(64, 3, "Unified", 3, "0-3,64-65");
    cache(5, 0, "Data", 1, "5-x");                                               // malformed: left out
    writeFile(t.path() / "cpufreq" / "cache" / "index0" / "type", "Unified\n");  // not a cpu folder
    writeFile(t.path() / "online", "0-3\n");

    const auto records = support::cacheRecordsFrom(t.path());
    // Per-core L1 data and instruction, two L2, and the L3 split into its two groups.
    EXPECT_EQ(records.size(), 4u + 4u + 2u + 2u);
    // The L3 also covers 64 and 65, but a cluster stays inside the group of the current processor.
    auto c = prism::thread::findCacheCluster(records, {0, 2}, std::nullopt);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->cpus, cpus(0, {0, 1, 2, 3}));
    EXPECT_EQ(c->level, 3u);
    // Group 1, number 1 is processor 65; the list's 64-65 becomes numbers 0 and 1 there.
    c = prism::thread::findCacheCluster(records, {1, 1}, std::nullopt);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->cpus, cpus(1, {0, 1}));
    EXPECT_TRUE(support::cacheRecordsFrom(t.path() / "missing").empty());
}

TEST(ThreadOptions, PriorityMapsToSdl) {
    // Of the inputs tried, 0 and 2 keep their value, and those outside 0-2 fall back to 1.
    for (auto [in, out] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 1}, {-1, 1}, {100, 1}})
        EXPECT_EQ(prism::thread::sdlPriority(in), out) << in;
}

// The string is not atomic: hooks write it on a worker thread and the test reads it after join,
// which orders the two.
std::atomic<int> g_named{0};
std::string g_lastName;
std::atomic<int> g_items{0};
// A null name is stored as text, because assigning a null pointer to a std::string is undefined
// and the result must differ from an empty name.
void nameHook(const char* name) {
    g_lastName = name ? name : "(null)";
    g_named++;
}
void itemHook() { g_items++; }

// Reads the name of the calling thread, so it has to be called inside the thread under test.
std::string osThreadName() {
    char buf[64] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return buf;
}

TEST(ThreadOptions, NameHooksAndWorkItems) {
    // The hooks are shared by all threads, so the test clears them first and again at its end.
    prism::thread::set_thread_hooks(nullptr, nullptr);
    // apply() changes the thread that calls it. Short-lived threads keep the runner's own name and
    // affinity as they were.
    std::thread([] {
        prism::thread::ThreadOptions{"Quiet", 1, false}.apply();  // no hooks: nothing called
        prism::thread::run_work_item_hook();
    }).join();
    EXPECT_EQ(g_named, 0);

    prism::thread::set_thread_hooks(&nameHook, &itemHook);
    EXPECT_EQ(prism::thread::detail::name_hook(), &nameHook);
    EXPECT_EQ(prism::thread::detail::work_item_hook(), &itemHook);
    std::string osName, multi;
    std::thread([&] {
        prism::thread::ThreadOptions{"Prism render worker", 1, false}.apply();
        osName = osThreadName();
        prism::thread::run_work_item_hook();
        prism::thread::run_work_item_hook();
        // A cut inside a multi-byte character drops the whole character.
        prism::thread::ThreadOptions{"Prism texture \xC3\xA9 1", 0, false}.apply();
        multi = osThreadName();
    }).join();
    // The system keeps 15 bytes; the hook gets the whole name.
    EXPECT_EQ(osName, "Prism render wo");
    // "Prism texture " is 14 bytes and the next character takes two, so a plain cut at 15 would
    // keep half of it.
    EXPECT_EQ(multi, "Prism texture ");
    EXPECT_EQ(g_lastName, "Prism texture \xC3\xA9 1");
    EXPECT_EQ(g_named, 2);
    EXPECT_EQ(g_items, 2);

    // An empty name leaves the system name alone, and the hook still runs.
    std::thread([&] {
        pthread_setname_np(pthread_self(), "before");
        prism::thread::ThreadOptions{"", 1, false}.apply();
        osName = osThreadName();
    }).join();
    EXPECT_EQ(osName, "before");
    EXPECT_EQ(g_lastName, "");
    prism::thread::set_thread_hooks(nullptr, nullptr);
}

// Lists the calling thread's processors in ascending order, as flat numbers without groups.
std::vector<int> affinityOfThisThread() {
    cpu_set_t set;
    CPU_ZERO(&set);
    pthread_getaffinity_np(pthread_self(), sizeof set, &set);
    std::vector<int> v;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set)) v.push_back(i);
    return v;
}

// Turns group and number back into the flat number: {1, 1} becomes 65.
std::vector<int> numbersOf(const std::vector<CpuEntry>& e) {
    std::vector<int> v;
    for (const CpuEntry& c : e) v.push_back(c.group * 64 + c.number);
    return v;
}

// On this machine: the first pinned thread decides the cluster, a later
// thread on another core gets that same cluster, unpinned threads keep
// their affinity.
TEST(ThreadOptions, PinningUsesTheFirstThreadsCluster) {
    // The cluster is stored for the whole process, so one left by an earlier pinned thread would
    // decide this test.
    prism::thread::detail::reset_cache_cluster();
    // On Linux a new thread inherits its creator's mask. This thread is not pinned, so the list is
    // also what an unpinned worker should show.
    const std::vector<int> all = affinityOfThisThread();
    if (all.size() < 2) GTEST_SKIP() << "one processor";

    std::vector<int> first, later, unpinned;
    std::thread([&] {
        prism::thread::ThreadOptions{"Prism FIFO processor", 1, true}.apply();
        first = affinityOfThisThread();
    }).join();
    // Tells a search that found nothing from one not yet made; the cluster is empty in both cases.
    bool computed = false;
    const auto cluster = prism::thread::detail::stored_cluster(&computed);
    EXPECT_TRUE(computed);
    if (!cluster) {
        // No shared cache here (or none the system reports): nothing pinned.
        EXPECT_EQ(first, all);
        GTEST_SKIP() << "no shared cache on this machine";
    }
    EXPECT_EQ(first, numbersOf(cluster->cpus));

    std::thread([&] {
        // Start on the last processor, then pin.
        cpu_set_t one;
        CPU_ZERO(&one);
        // Starting from a single processor, the thread can match the stored cluster only if
        // apply() widened its mask.
        CPU_SET(all.back(), &one);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
        prism::thread::ThreadOptions{"Prism render worker", 1, true}.apply();
        later = affinityOfThisThread();
    }).join();
    EXPECT_EQ(later, numbersOf(cluster->cpus));

    std::thread([&] {
        prism::thread::ThreadOptions{"Prism texture worker 0", 0, false}.apply();
        unpinned = affinityOfThisThread();
    }).join();
    EXPECT_EQ(unpinned, all);
    prism::thread::detail::reset_cache_cluster();
}

}  // namespace
