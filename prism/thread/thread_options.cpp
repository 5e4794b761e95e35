/*
 * Prepares prism's threads and holds the application's two hooks. A started thread applies its
 * options to itself, since naming, priority and pinning act on the calling thread, and then runs
 * its body. Pinning searches the cache records for the largest group of processors sharing a cache
 * with the current one. The result is kept in one mutex-guarded state, so later threads reuse the
 * first thread's answer. Hooks are stored with release and loaded with acquire, and may be null.
 */
#include "prism/thread/thread_options.h"

#include <atomic>
#include <mutex>

#ifdef PRISM_THREAD_HAVE_SDL
#include "prism/sdl/sdl3.h"
#endif

namespace prism::thread {

namespace {

// Set before the threads start; atomics so a late install is still no race.
std::atomic<ThreadNameHook> g_name_hook{nullptr};
std::atomic<WorkItemHook> g_work_hook{nullptr};

// `computed` is separate from `cluster` so that a search that found nothing is remembered too.
struct ClusterState {
    std::mutex mutex;
    bool computed = false;
    std::optional<CacheCluster> cluster;
};

// A function-local static is built on first use, safely even when several threads arrive together.
ClusterState& cluster_state() {
    static ClusterState s;
    return s;
}

}  // namespace

void set_thread_hooks(ThreadNameHook name_hook, WorkItemHook work_item_hook) {
    g_name_hook.store(name_hook, std::memory_order_release);
    g_work_hook.store(work_item_hook, std::memory_order_release);
}

void run_work_item_hook() {
    if (WorkItemHook hook = g_work_hook.load(std::memory_order_acquire)) hook();
}

int sdlPriority(int32_t priority) { return priority == 0 ? 0 : priority == 2 ? 2 : 1; }

std::optional<CacheCluster> findCacheCluster(const std::vector<CacheRecord>& caches, CpuEntry current,
                                             const std::optional<GroupAffinity>& affinity) {
    // The masks have 64 bits, and a shift by 64 or more would be undefined.
    if (current.number >= 64) return std::nullopt;
    const uint64_t bit = uint64_t(1) << current.number;
    std::optional<CacheCluster> best;
    for (const CacheRecord& c : caches) {
        // Instruction caches say nothing about shared data, so they are passed over.
        if (c.type != CacheType::Unified && c.type != CacheType::Data) continue;
        // Only a strictly higher level replaces the best so far; among equal levels the first
        // match wins.
        if (best && c.level <= best->level) continue;
        if (c.group != current.group || !(c.mask & bit)) continue;
        uint64_t mask = c.mask;
        if (affinity && affinity->group == c.group) mask &= affinity->mask;
        CacheCluster cluster;
        cluster.level = c.level;
        for (unsigned n = 0; n < 64; ++n)
            if (mask & (uint64_t(1) << n)) cluster.cpus.push_back(CpuEntry{c.group, uint8_t(n)});
        // A cache whose processors are all excluded by the affinity does not displace a
        // lower-level one found earlier.
        if (!cluster.cpus.empty()) best = std::move(cluster);
    }
    // The size is tested after the affinity cut: a cache shared by 8 processors of which the
    // thread may use only one gives no cluster.
    if (best && best->cpus.size() < 2) return std::nullopt;
    return best;
}

std::optional<CacheCluster> findCacheCluster() {
    const std::optional<CpuEntry> current = support::currentProcessor();
    if (!current) return std::nullopt;
    const std::vector<CacheRecord> caches = support::cacheRecords();
    if (caches.empty()) return std::nullopt;
    return findCacheCluster(caches, *current, support::threadAffinity(current->group));
}

bool applyCpuList(const std::vector<CpuEntry>& cpus) {
    if (cpus.empty()) return false;
    const uint16_t group = cpus.front().group;
    std::vector<uint32_t> processors;
    // Groups hold 64 processors, so group 1, number 3 becomes processor 67. Entries of other
    // groups are dropped.
    for (const CpuEntry& e : cpus)
        if (e.group == group && e.number < 64) processors.push_back(uint32_t(group) * 64 + e.number);
    return support::setThreadProcessors(processors);
}

void pinToCacheCluster() {
    ClusterState& s = cluster_state();
    // Held during the search as well, so threads arriving meanwhile wait for the answer instead of
    // searching themselves.
    std::lock_guard lock(s.mutex);
    if (!s.computed) {
        // Set before the search, so even a failed one is not repeated until reset_cache_cluster.
        s.computed = true;
        s.cluster = findCacheCluster();
        // A cluster the system refuses once is not tried on later threads.
        if (s.cluster && !applyCpuList(s.cluster->cpus)) s.cluster.reset();
        return;
    }
    if (s.cluster) applyCpuList(s.cluster->cpus);
}

void ThreadOptions::apply() const {
    support::setThreadName(name);
#ifdef PRISM_THREAD_HAVE_SDL
    sdl::SDL_SetCurrentThreadPriority(static_cast<sdl::SDL_ThreadPriority>(sdlPriority(priority)));
#endif
    if (pin_to_cache_cluster) pinToCacheCluster();
    // The hook runs on the new thread, and the pointer it gets belongs to this object's name; a
    // hook that keeps the name must copy it.
    if (ThreadNameHook hook = g_name_hook.load(std::memory_order_acquire)) hook(name.c_str());
}

std::jthread start_named_thread(ThreadOptions options, std::function<void(std::stop_token)> body) {
    // Options and body are moved into the thread's own closure, so neither depends on the caller's
    // objects after the start.
    return std::jthread([options = std::move(options), body = std::move(body)](std::stop_token token) {
        options.apply();
        body(token);
    });
}

namespace detail {

ThreadNameHook name_hook() { return g_name_hook.load(std::memory_order_acquire); }
WorkItemHook work_item_hook() { return g_work_hook.load(std::memory_order_acquire); }

// Returns a copy taken under the lock, so the caller can read it while other threads pin
// themselves.
std::optional<CacheCluster> stored_cluster(bool* computed) {
    ClusterState& s = cluster_state();
    std::lock_guard lock(s.mutex);
    if (computed) *computed = s.computed;
    return s.cluster;
}

// Forgets the answer only; threads already pinned keep their affinity.
void reset_cache_cluster() {
    ClusterState& s = cluster_state();
    std::lock_guard lock(s.mutex);
    s.computed = false;
    s.cluster.reset();
}

}  // namespace detail

}  // namespace prism::thread
