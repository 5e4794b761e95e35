#pragma once
// Options every thread started by prism applies to itself before any work,
// and the application's hooks into prism's threads. The system calls behind
// them are support/thread_services.h's, as for every other thread of the program.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/thread_services.h"

namespace prism::thread {

struct ThreadOptions {
    std::string name;      // UTF-8
    int32_t priority = 1;  // 0 low, 1 normal, 2 high
    bool pin_to_cache_cluster = false;

    // Description, priority, pinning, then the thread-name hook.
    void apply() const;
};

// A thread that applies its options first, then runs the body with its stop
// token. The system keeps 15 bytes of a name: names that must stay apart
// differ within them.
std::jthread start_named_thread(ThreadOptions options, std::function<void(std::stop_token)> body);

using ThreadNameHook = void (*)(const char* name);
using WorkItemHook = void (*)();

// Installed once by the application before prism starts its threads.
void set_thread_hooks(ThreadNameHook name_hook, WorkItemHook work_item_hook);
// Called by the render worker and the FIFO processor after every job.
void run_work_item_hook();

// ---- building blocks of apply() ---------------------------------------------

using support::CacheRecord;
using support::CacheType;
using support::CpuEntry;
using support::GroupAffinity;

// The processors that share the highest-level cache with a core.
struct CacheCluster {
    std::vector<CpuEntry> cpus;
    uint32_t level = 0;
};

// The SDL thread priority of an option value (SDL_THREAD_PRIORITY_LOW = 0,
// NORMAL = 1, HIGH = 2): 0 low, 2 high, anything else normal.
int sdlPriority(int32_t priority);

// The cluster of the current processor among the given caches, limited to
// the thread's affinity when that is of the same group. A cache held by the
// current processor alone is no cluster: pinning to it would tie the thread
// to one core.
std::optional<CacheCluster> findCacheCluster(const std::vector<CacheRecord>& caches, CpuEntry current,
                                             const std::optional<GroupAffinity>& affinity);
// The same for the calling thread on this machine.
std::optional<CacheCluster> findCacheCluster();
// Restricts the calling thread to the entries of the first entry's group.
bool applyCpuList(const std::vector<CpuEntry>& cpus);
// Pins the calling thread to the cluster found by the first thread that
// asked; later threads get that same cluster.
void pinToCacheCluster();

namespace detail {
// For tests: the hooks in force, the stored cluster, and a fresh start.
ThreadNameHook name_hook();
WorkItemHook work_item_hook();
std::optional<CacheCluster> stored_cluster(bool* computed = nullptr);
void reset_cache_cluster();
}  // namespace detail

}  // namespace prism::thread
