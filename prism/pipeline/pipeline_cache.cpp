/*
 * Maps pipeline ids to built pipelines and schedules the builds. Resolving an id queues a request,
 * or builds on the spot when there are no workers and the frame's budget allows; a draw then looks
 * the id up and may wait for it. Requests run on worker threads, in the end-of-frame loop or
 * inside the wait itself, and run_request publishes their results. One mutex guards the queues and
 * maps, while counters are atomics. Initialise before resolving draws; shutdown starts a new
 * generation, so late results from the old run are discarded.
 */
#include "prism/pipeline/pipeline_cache.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/gfx/caches.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/pipeline/gx_pipeline_build.h"

namespace prism::pipeline {
namespace {

const LogModule kLog{"prism::gfx::pipeline_cache"};

// Caps the notes kept for log messages; past this many ids, new misses are still built and counted
// but get no note.
constexpr size_t kMaxMissNotes = 4096;
constexpr size_t kMaxSkippedIds = 4096;
// A build may start while the amount spent is at most this, so the last one can overshoot.
// Two-handle pipelines bring the count to 2, 4 and 6, which makes three builds in a frame.
constexpr uint64_t kSyncFrameBudget = 4;
constexpr uint32_t kMaxConfiguredThreads = 32;
// The hang report's slot that names a draw waiting for its pipeline.
constexpr int kWaitActivitySlot = 2;

// Shared between the cache and the thread itself, so the flag remains valid for a worker that
// shutdown detaches.
struct Worker {
    std::thread thread;
    bool exited = false;  // guarded by the pipeline mutex
};

// Everything the pipeline mutex guards, plus the worker bookkeeping. Made
// once and never destroyed: a worker left behind in a hung driver at
// shutdown still finds valid state when its build returns.
struct Cache {
    std::mutex mu;
    std::condition_variable queue_cv;   // work arrived
    std::condition_variable built_cv;   // a result was published
    std::condition_variable active_cv;  // the active count changed
    std::condition_variable exit_cv;    // a worker ended

    // Keyed by config hash, unlike the maps below, which are keyed by pipeline id.
    std::unordered_map<uint64_t, KnownConfig> known;
    // Holds failed builds too, as entries whose ok() is false. A failure is therefore not tried
    // again until shutdown empties the map.
    std::unordered_map<gfx::PipelineId, CompiledPipeline> built;
    std::deque<PipelineBuildRequest> demand;
    std::deque<PipelineBuildRequest> background;
    // Ids waiting in either queue or being built by a worker. A worker's id leaves on publication,
    // not when its request is popped, so a second resolve during the build does not queue it
    // twice.
    std::unordered_set<gfx::PipelineId> queued;
    std::unordered_map<gfx::PipelineId, std::string> miss_notes;
    // Counts up: pipeline handles built this frame when there are no workers.
    uint64_t frame_budget = 0;

    // Replaced as a whole and never edited. Callers copy the pointer under the mutex and run the
    // hooks after releasing it, so a hook may call back into the cache.
    std::shared_ptr<const PipelineStoreHooks> hooks = std::make_shared<PipelineStoreHooks>();
    PipelineFactory gx_factory = build_gx_pipeline;
    PipelineFactory clear_factory;
    PipelineCacheSettings settings;

    // A run of the cache; a worker of an earlier run drops what it built.
    uint64_t generation = 0;
    std::atomic<bool> running{false};  // written under the mutex
    std::atomic<bool> workers{false};
    // Builds wait for the draw side or the frame step instead of running on
    // the recording thread (GL back ends: only the thread that draws may).
    std::atomic<bool> draw_side_builds{false};
    std::atomic<bool> stopping{false};
    // Workers with an index below this take requests and the others park. Boosting moves the
    // number without creating threads.
    std::atomic<uint32_t> active{0};
    uint32_t configured_threads = 0;  // set_pipeline_threads
    uint32_t worker_config = 0;       // the configured count of this run
    uint32_t started = 0;
    std::vector<std::shared_ptr<Worker>> threads;

    std::mutex skipped_mu;  // taken before the pipeline mutex, never while holding it
    std::unordered_set<gfx::PipelineId> skipped;
};

Cache& cache() {
    static Cache* c = new Cache;
    return *c;
}

std::atomic<bool> g_wait{true};
std::atomic<bool> g_log{false};

// Requests queued or running and not yet published. The step from 1 to 0 is what triggers an armed
// prune.
std::atomic<uint32_t> g_pending{0};
std::atomic<uint32_t> g_created{0};
std::atomic<uint32_t> g_background_queued{0};
std::atomic<uint32_t> g_background_done{0};
std::atomic<uint32_t> g_rebuild_pending{0};
std::atomic<uint32_t> g_demand_misses{0};
std::atomic<uint32_t> g_waits{0};
std::atomic<uint64_t> g_wait_total{0};
std::atomic<uint64_t> g_wait_longest{0};
std::atomic<uint32_t> g_skipped_total{0};
std::atomic<uint32_t> g_skipped_window{0};
std::atomic<uint32_t> g_skipped_shadow_window{0};
std::atomic<uint64_t> g_times[3]{};
std::atomic<uint32_t> g_module_reuses{0};
std::atomic<bool> g_prune_armed{false};

thread_local bool t_rebuild = false;

// The GX key being resolved on this thread, for the description text.
thread_local const PipelineKey* t_current = nullptr;

// Restores the previous key on exit, so scopes can nest. A key of another type leaves the outer
// key in place.
struct CurrentKeyScope {
    const PipelineKey* saved;
    explicit CurrentKeyScope(const PipelineKey& key) : saved(t_current) {
        if (key.type() == ShaderType::kGx) t_current = &key;
    }
    ~CurrentKeyScope() { t_current = saved; }
};

// Works only on the thread that is resolving a GX key; elsewhere it is empty. The leading space
// lets callers append it straight to a log line.
std::string description_text() {
    if (!t_current) return {};
    const auto& c = t_current->gx();
    const auto& l = t_current->layout;
    const auto& s = c.shader;
    return format(
        " config {:016x} layout {:016x} ({} color {} depth {} x{}) enh{} dO{} lD{} efb{} dith{} eb{} blend {} {}/{} op "
        "{} "
        "cUaUzU {}{}{} zc{} zf{} cull {} dA {}",
        t_current->config_hash, l.id, l.color_count, l.color_count ? l.color_formats[0] : 0u, l.depth_format,
        l.sample_count, (s.flags3 >> 6) & 3, (s.flags0 >> 6) & 1, (s.flags2 >> 7) & 1, (s.flags3 >> 4) & 3,
        (s.flags2 >> 4) & 1, (s.flags2 >> 5) & 1, c.blend_mode, c.blend_src, c.blend_dst, c.logic_op, c.color_update,
        c.alpha_update, c.depth_update, c.depth_test, c.depth_func, c.cull_mode, c.dst_alpha);
}

// The first skipped-draw summary covers the time since start-up.
const uint64_t g_clock_start = monotonic_ns();

// Runs one taken request and publishes its result (worker loop and the
// synchronous wait alike).
void run_request(Cache& c, PipelineBuildRequest& req, uint64_t generation) {
    const uint64_t start = monotonic_ns();
    // Runs without the pipeline mutex, so other threads can go on resolving and looking up during
    // a long build.
    CompiledPipeline result = req.builder();
    if (g_log.load(std::memory_order_relaxed)) {
        log_report(kLog, kLogInfo, "pipeline {:016x}: created in {:.2f} ms ({}) frame {}", req.id,
                   static_cast<double>(monotonic_ns() - start) / 1e6, req.background ? "precache" : "demand",
                   gfx::current_frame());
    }
    if (req.background) g_background_done.fetch_add(1);
    if (req.rebuild) g_rebuild_pending.fetch_sub(1);
    const uint32_t n = result.handle_count();
    // Declared outside the locked block so that surplus pipelines are released after the mutex is
    // free.
    CompiledPipeline dropped;
    bool prune = false;
    std::shared_ptr<const PipelineStoreHooks> hooks;
    {
        std::lock_guard lock(c.mu);
        // A stale result must not touch the queue, the budget or the pending count, because those
        // now belong to the next run.
        if (generation != c.generation) {
            dropped = std::move(result);  // the run it was built for has ended
        } else {
            // If another build of the same id got here first, its result stays and this one is
            // dropped.
            auto [it, inserted] = c.built.try_emplace(req.id, result);
            if (!inserted) dropped = std::move(result);
            c.queued.erase(req.id);
            // A failed build has no handles but still costs 1, so a series of failures cannot run
            // on without limit in one frame.
            if (!c.workers.load()) c.frame_budget += std::max<uint64_t>(n, 1);
            g_created.fetch_add(n);
            // fetch_sub returns the old value, so 1 means this was the last request. With 3
            // pending the test fails early and the prune stays armed.
            prune = g_pending.fetch_sub(1) == 1 && g_prune_armed.exchange(false);
            if (prune) hooks = c.hooks;
        }
    }
    if (prune && hooks->prune_blob_cache) hooks->prune_blob_cache();
    c.built_cv.notify_all();
}

// Call with the mutex held. Background work is taken only when no demand request is waiting. The
// id stays in `queued`, since its build is only starting.
bool pop_front_request(Cache& c, PipelineBuildRequest& out) {
    auto& q = !c.demand.empty() ? c.demand : c.background;
    if (q.empty()) return false;
    out = std::move(q.front());
    q.pop_front();
    return true;
}

void worker_main(std::shared_ptr<Worker> self, uint32_t index, uint64_t generation) {
    Cache& c = cache();
    for (;;) {
        std::unique_lock lock(c.mu);
        const auto ended = [&] { return c.stopping.load() || generation != c.generation; };
        // With 7 threads started and 4 active, indexes 4 to 6 wait here. Such a thread may have
        // received the wake-up meant for a new request, so it passes it on before parking.
        if (index >= c.active.load()) {
            c.queue_cv.notify_one();  // hand the wake-up on to a worker that may take it
            c.active_cv.wait(lock, [&] { return index < c.active.load() || ended(); });
        }
        // The index test is part of the condition so that lowering the active count also moves
        // idle workers from here to the parking wait.
        c.queue_cv.wait(
            lock, [&] { return !(c.demand.empty() && c.background.empty()) || ended() || index >= c.active.load(); });
        // Tested before taking work: at shutdown, queued requests are left for
        // shutdown_pipeline_cache to discard.
        if (ended()) break;
        if (index >= c.active.load()) continue;
        PipelineBuildRequest req;
        if (!pop_front_request(c, req)) continue;
        lock.unlock();
        run_request(c, req, generation);
    }
    {
        std::lock_guard lock(c.mu);
        // Set under the mutex because shutdown waits for this flag with a deadline before it
        // joins.
        self->exited = true;
    }
    c.exit_cv.notify_all();
}

// The synchronous form of the loop: builds queued requests until the frame's
// budget is spent or the queues are empty.
void run_sync_loop(Cache& c) {
    for (;;) {
        std::unique_lock lock(c.mu);
        // The budget is checked before popping, so a request that has to wait for the next frame
        // stays in its queue.
        if (c.frame_budget > kSyncFrameBudget) return;
        PipelineBuildRequest req;
        if (!pop_front_request(c, req)) return;
        const uint64_t generation = c.generation;
        lock.unlock();
        run_request(c, req, generation);
    }
}

// Call with the mutex held. An id may be in `queued` and still not be found here, because another
// thread has already taken its request. Whoever receives the request has to run it, as the id is
// no longer marked as queued.
std::optional<PipelineBuildRequest> take_queued_locked(Cache& c, gfx::PipelineId id) {
    for (auto* q : {&c.demand, &c.background}) {
        auto it = std::find_if(q->begin(), q->end(), [&](const PipelineBuildRequest& r) { return r.id == id; });
        if (it != q->end()) {
            PipelineBuildRequest req = std::move(*it);
            q->erase(it);
            c.queued.erase(id);
            return req;
        }
    }
    return std::nullopt;
}

// Resolution proper; `make_builder` runs (under the pipeline mutex) only
// when the id has to be queued or built.
template <typename MakeBuilder>
gfx::PipelineId resolve_id(gfx::PipelineId id, PipelinePriority priority, MakeBuilder&& make_builder) {
    Cache& c = cache();
    const bool demand = priority == PipelinePriority::kDemand;
    std::unique_lock lock(c.mu);
    // A failed build counts as present here; the draw finds out at its lookup.
    if (c.built.count(id)) return id;
    if (c.queued.count(id)) {
        if (demand) {
            if (c.miss_notes.size() < kMaxMissNotes && !c.miss_notes.count(id))
                c.miss_notes.emplace(id, description_text());
            // A draw now needs something queued as background work, so it moves to the demand
            // queue. Its background flag stays set, which keeps the background counters balanced
            // when it finishes. If a worker already has the request, there is nothing to move.
            auto it = std::find_if(c.background.begin(), c.background.end(),
                                   [&](const PipelineBuildRequest& r) { return r.id == id; });
            if (it != c.background.end()) {
                c.demand.push_back(std::move(*it));
                c.background.erase(it);
            }
            lock.unlock();
            c.queue_cv.notify_one();
        }
        return id;
    }
    PipelineBuilder builder = make_builder(c);
    if (!builder) log_fatal(kLog, "pipeline {:016x}: builder without a target", id);
    // Queue when somebody else will run the build, or when this frame's budget is spent. Otherwise
    // it is built below before returning.
    if (c.workers.load() || c.draw_side_builds.load() || c.frame_budget > kSyncFrameBudget) {
        // Only background requests made inside a RebuildScope count as rebuilds.
        PipelineBuildRequest req{id, std::move(builder), static_cast<uint8_t>(!demand),
                                 static_cast<uint8_t>(!demand && t_rebuild)};
        if (demand) {
            g_demand_misses.fetch_add(1);
            std::string text = description_text();
            if (g_log.load(std::memory_order_relaxed)) {
                log_report(kLog, kLogInfo, "pipeline {:016x}: MISS (not precached) frame {}{}", id,
                           gfx::current_frame(), text);
            }
            if (c.miss_notes.size() < kMaxMissNotes) c.miss_notes[id] = std::move(text);
            c.demand.push_back(std::move(req));
        } else {
            g_background_queued.fetch_add(1);
            if (req.rebuild) g_rebuild_pending.fetch_add(1);
            c.background.push_back(std::move(req));
        }
        // The id and the pending count are both entered before the mutex is released, so no worker
        // can publish the request before it has been counted.
        c.queued.insert(id);
        g_pending.fetch_add(1);
        lock.unlock();
        c.queue_cv.notify_one();
        return id;
    }
    // Synchronous mode within the frame's budget: build here, mutex held.
    if (demand) g_demand_misses.fetch_add(1);
    // The builder runs with the mutex held, so it must not call anything here that takes it, such
    // as resolving another pipeline: that would deadlock.
    CompiledPipeline result = builder();
    const uint32_t n = result.handle_count();
    CompiledPipeline dropped;
    auto [it, inserted] = c.built.try_emplace(id, result);
    if (!inserted) dropped = std::move(result);
    c.frame_budget += std::max<uint64_t>(n, 1);
    lock.unlock();
    g_created.fetch_add(n);
    c.built_cv.notify_all();
    return id;
}

PipelineBuilder make_builder(Cache& c, const PipelineKey& key) {
    const PipelineFactory& factory = key.type() == ShaderType::kGx ? c.gx_factory : c.clear_factory;
    // Key, factory and hooks are captured by value. A factory or hook set installed later affects
    // only builders made after it, not requests already queued.
    return [key, factory, hooks = c.hooks]() -> CompiledPipeline {
        // Captures by reference, so the wrap_build hook may call it only before it returns.
        PipelineBuilder inner = [&]() -> CompiledPipeline {
            if (!factory) {
                log_report(kLog, kLogError, "pipeline of config {:016x}: no pipeline builder installed",
                           key.config_hash);
                return {};
            }
            return factory(key);
        };
        if (hooks->wrap_build) return hooks->wrap_build(key.type(), key.config_hash, inner);
        return inner();
    };
}

// kNotQueued also covers a request that another thread is building while there are no workers.
enum class WaitResult { kBuilt, kFailed, kNotQueued, kTimedOut };

// Waits on the workers if there are any, and otherwise builds the request on the calling thread.
// `out` changes only when the result is kBuilt.
WaitResult wait_impl(gfx::PipelineId id, CompiledPipeline& out) {
    Cache& c = cache();
    const uint64_t start = monotonic_ns();
    ActivityScope activity(kWaitActivitySlot, "waiting for a pipeline to be created");
    std::unique_lock lock(c.mu);
    if (!c.queued.count(id)) {
        // Published between the caller's look and this one: no wait needed.
        auto it = c.built.find(id);
        if (it == c.built.end()) return WaitResult::kNotQueued;
        if (!it->second.ok()) return WaitResult::kFailed;
        CompiledPipeline found = it->second;
        lock.unlock();
        // The swap follows the unlock so that whatever `out` held before is released without the
        // mutex.
        std::swap(out, found);
        return WaitResult::kBuilt;
    }
    bool timed_out = false;
    if (c.workers.load()) {
        // Move the request to the front so that the next free worker takes it.
        for (auto* q : {&c.demand, &c.background}) {
            // If a worker has already taken the request, neither queue has it and the wait below
            // simply covers the rest of that build.
            auto it = std::find_if(q->begin(), q->end(), [&](const PipelineBuildRequest& r) { return r.id == id; });
            if (it == q->end()) continue;
            PipelineBuildRequest req = std::move(*it);
            q->erase(it);
            c.demand.push_front(std::move(req));
            break;
        }
        c.queue_cv.notify_one();
        const auto limit = std::chrono::nanoseconds(c.settings.wait_limit_ns);
        // Shutdown ends the wait as well. That is not a timeout, so an id without a result is then
        // reported as kFailed.
        timed_out = !c.built_cv.wait_for(lock, limit, [&] { return c.built.count(id) || c.stopping.load(); });
    } else {
        // This is where draw-side builds happen: the thread asking for the pipeline makes it,
        // whatever the frame's budget.
        auto req = take_queued_locked(c, id);
        if (!req) return WaitResult::kNotQueued;
        const uint64_t generation = c.generation;
        lock.unlock();
        run_request(c, *req, generation);
        // Frees the builder and what it captured before the mutex is taken again.
        req.reset();
        lock.lock();
    }
    WaitResult result = timed_out ? WaitResult::kTimedOut : WaitResult::kFailed;
    CompiledPipeline found;
    if (auto it = c.built.find(id); it != c.built.end() && it->second.ok()) {
        found = it->second;
        result = WaitResult::kBuilt;
    }
    lock.unlock();
    if (result == WaitResult::kBuilt) std::swap(out, found);
    const uint64_t elapsed = monotonic_ns() - start;
    g_waits.fetch_add(1);
    g_wait_total.fetch_add(elapsed);
    uint64_t longest = g_wait_longest.load();
    // Raises the maximum without a lock. A failed exchange reloads `longest`, so the loop ends
    // once this thread stores its value or another has stored a longer one.
    while (elapsed > longest && !g_wait_longest.compare_exchange_weak(longest, elapsed)) {}
    if (g_log.load(std::memory_order_relaxed)) {
        log_report(kLog, kLogInfo, "pipeline {:016x}: draw waited {:.2f} ms frame {}", id,
                   static_cast<double>(elapsed) / 1e6, gfx::current_frame());
    }
    return result;
}

}  // namespace

CompiledPipeline CompiledPipeline::adopt(webgpu::Ref<WGPURenderPipeline> main, webgpu::Ref<WGPURenderPipeline> alpha) {
    return CompiledPipeline(webgpu::to_shared(std::move(main)), webgpu::to_shared(std::move(alpha)));
}

void set_pipeline_store_hooks(PipelineStoreHooks hooks) {
    Cache& c = cache();
    std::lock_guard lock(c.mu);
    c.hooks = std::make_shared<const PipelineStoreHooks>(std::move(hooks));
}

// Arming does not prune by itself. The prune runs once, when the last pending request is published
// or when prune_blob_cache_if_idle finds nothing pending.
void arm_blob_cache_prune() { g_prune_armed = true; }

void prune_blob_cache_if_idle() {
    Cache& c = cache();
    std::shared_ptr<const PipelineStoreHooks> hooks;
    {
        std::lock_guard lock(c.mu);
        // Under the mutex: a worker publishing now either sees the arm or has
        // published already.
        if (g_pending.load() != 0 || !g_prune_armed.exchange(false)) return;
        hooks = c.hooks;
    }
    if (hooks->prune_blob_cache) hooks->prune_blob_cache();
}

// An empty factory restores build_gx_pipeline, whereas an empty clear factory makes clear builds
// log an error and fail.
void set_gx_pipeline_factory(PipelineFactory factory) {
    Cache& c = cache();
    std::lock_guard lock(c.mu);
    c.gx_factory = factory ? std::move(factory) : PipelineFactory(build_gx_pipeline);
}

void set_clear_pipeline_factory(PipelineFactory factory) {
    Cache& c = cache();
    std::lock_guard lock(c.mu);
    c.clear_factory = std::move(factory);
}

// Thread settings are read at the next initialisation, the wait limit at each wait and the join
// limit at shutdown.
void set_pipeline_cache_settings(const PipelineCacheSettings& settings) {
    Cache& c = cache();
    std::lock_guard lock(c.mu);
    c.settings = settings;
}

// Returns how many workers are active normally and how many threads exist for boosting. With no
// set count, 8 hardware threads give 4 and 7, and 24 give 8 and 16. An unknown count of 0 is
// treated as 2 and gives 1 and 1. A set count of 20 on 8 threads starts 20.
WorkerCounts pipeline_worker_counts(uint32_t hardware, uint32_t set_count) {
    const uint32_t hw = std::max<uint32_t>(hardware, 2);
    uint32_t configured = set_count;
    if (configured == 0) configured = hardware >= 18 ? 8 : hw / 2;
    const uint32_t started = std::max(configured, std::min<uint32_t>(16, hw - 1));
    return {configured, started};
}

void initialize_pipeline_cache() {
    Cache& c = cache();
    std::shared_ptr<const PipelineStoreHooks> hooks;
    {
        std::lock_guard lock(c.mu);
        if (c.running) return;
        hooks = c.hooks;
    }
    // Called without the mutex and before `running` is set, so draws resolved meanwhile still get
    // id 0.
    if (hooks->on_start) hooks->on_start();
    std::lock_guard lock(c.mu);
    c.running = true;
    c.stopping = false;
    c.frame_budget = 0;
    // Dawn's GL back ends keep their context on one thread: pipelines made on
    // a worker (or the recording thread) there draw nothing. Those builds run
    // where the draws are made: at the draw's lookup or the frame step.
    const WGPUBackendType backend = gfx::gpu::initialized() ? gfx::gpu::backend_type() : WGPUBackendType_Undefined;
    const bool gl = backend == WGPUBackendType_OpenGL || backend == WGPUBackendType_OpenGLES;
    // Turning workers off for a back end other than GL leaves draw_side_builds false, so resolves
    // there build at once within the frame's budget.
    c.workers = c.settings.workers && !gl && backend != WGPUBackendType_WebGPU;
    c.draw_side_builds = gl;
    if (!c.workers) {
        c.worker_config = 0;
        c.started = 0;
        c.active = 0;
        return;
    }
    const uint32_t hw = c.settings.hardware_threads ? c.settings.hardware_threads : std::thread::hardware_concurrency();
    const WorkerCounts counts = pipeline_worker_counts(hw, c.configured_threads);
    c.worker_config = counts.configured;
    c.started = counts.started;
    c.active = counts.configured;
    for (uint32_t i = 0; i < counts.started; ++i) {
        auto worker = std::make_shared<Worker>();
        // The new threads block on the mutex held here until set-up is complete. Each gets its own
        // reference to its Worker and the generation it belongs to.
        worker->thread = std::thread(worker_main, worker, i, c.generation);
        c.threads.push_back(std::move(worker));
    }
}

// Stops the workers, empties the cache and then releases the pipelines. The order matters: workers
// must have ended or been given up on before the generation changes and the maps are emptied.
void shutdown_pipeline_cache() {
    Cache& c = cache();
    std::vector<std::shared_ptr<Worker>> threads;
    uint64_t join_limit = 0;
    {
        std::lock_guard lock(c.mu);
        if (!c.running) return;
        c.stopping = true;
        threads.swap(c.threads);
        join_limit = c.settings.join_limit_ns;
    }
    c.queue_cv.notify_all();
    c.built_cv.notify_all();
    c.active_cv.notify_all();
    // One deadline serves all workers together. With a limit of 2 s, if the first takes 1.5 s, the
    // rest have 0.5 s between them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(join_limit);
    for (auto& worker : threads) {
        if (worker->thread.get_id() == std::this_thread::get_id()) {
            log_fatal(kLog, "a pipeline worker cannot shut the pipeline cache down");
        }
        std::unique_lock lock(c.mu);
        // std::thread has no timed join, so the wait is for the exit flag; the join that follows
        // is then brief.
        const bool exited = c.exit_cv.wait_until(lock, deadline, [&] { return worker->exited; });
        lock.unlock();
        if (exited) {
            worker->thread.join();
        } else {
            log_report(kLog, kLogError, "pipeline worker still in a build at shutdown; leaving it behind");
            worker->thread.detach();
        }
    }
    std::shared_ptr<const PipelineStoreHooks> hooks;
    std::unordered_map<gfx::PipelineId, CompiledPipeline> built;
    std::deque<PipelineBuildRequest> demand, background;
    {
        std::lock_guard lock(c.mu);
        ++c.generation;  // whatever a worker left behind still builds is dropped
        c.workers = false;
        c.running = false;
        c.frame_budget = 0;
        c.started = 0;
        c.active = 0;
        // Swapped into locals so that releasing pipelines and builders happens after the mutex is
        // free and after the on_shutdown hook has run.
        built.swap(c.built);
        demand.swap(c.demand);
        background.swap(c.background);
        c.known.clear();
        c.queued.clear();
        c.miss_notes.clear();
        hooks = c.hooks;
    }
    c.built_cv.notify_all();
    if (hooks->on_shutdown) hooks->on_shutdown();
    built.clear();
    demand.clear();
    background.clear();
    clear_shader_module_cache();
    // Only the counters tied to this run start again; waits, misses and build times carry over
    // into the next one. Discarded requests never reach run_request, so the pending count must be
    // cleared here.
    g_rebuild_pending = 0;
    g_prune_armed = false;
    g_pending = 0;
    g_created = 0;
}

bool pipeline_cache_running() {
    Cache& c = cache();
    std::lock_guard lock(c.mu);
    return c.running;
}

void pipeline_cache_begin_frame() {
    Cache& c = cache();
    report_skipped_draws();
    bool idle = false;
    std::shared_ptr<const PipelineStoreHooks> hooks;
    {
        std::lock_guard lock(c.mu);
        if (!c.workers.load()) c.frame_budget = 0;
        // `queued` includes builds in progress on workers, so modules are not dropped from the map
        // between related builds.
        idle = c.queued.empty() && c.demand.empty() && c.background.empty();
        hooks = c.hooks;
    }
    if (idle) trim_shader_module_cache();
    if (hooks->on_begin_frame) hooks->on_begin_frame();
}

// Without workers, this is where requests left over from resolving are built, as far as the budget
// allows.
void pipeline_cache_end_frame() {
    Cache& c = cache();
    if (!c.workers.load()) run_sync_loop(c);
}

// Takes effect at the next initialisation. 0 selects the automatic count, and 100 is cut to 32.
void set_pipeline_threads(uint32_t count) {
    Cache& c = cache();
    std::lock_guard lock(c.mu);
    c.configured_threads = std::min(count, kMaxConfiguredThreads);
}

void set_pipeline_boost(bool all) {
    Cache& c = cache();
    bool changed = false;
    {
        std::lock_guard lock(c.mu);
        if (!c.workers.load()) return;
        const uint32_t want = all ? c.started : c.worker_config;
        // exchange returns the old value, so threads are woken only when the number really
        // changes.
        changed = c.active.exchange(want) != want;
    }
    if (changed) {
        // Both groups need waking: parked workers may now be allowed to run, and idle ones may now
        // have to park.
        c.active_cv.notify_all();
        c.queue_cv.notify_all();
    }
}

gfx::PipelineId resolve_pipeline_id(gfx::PipelineId id, PipelineBuilder builder, PipelinePriority priority) {
    return resolve_id(id, priority, [&](Cache&) { return std::move(builder); });
}

// The scope makes the key available to description_text while the id is being resolved on this
// thread.
gfx::PipelineId resolve_pipeline(const PipelineKey& key, PipelinePriority priority) {
    CurrentKeyScope scope(key);
    return resolve_id(key.id, priority, [&](Cache& c) { return make_builder(c, key); });
}

gfx::PipelineId resolve_draw_pipeline(const PipelineKey& key, bool* is_new) {
    if (is_new) *is_new = false;
    // Returns id 0 while the cache is not running, without recording the configuration or queuing
    // anything.
    if (!cache().running.load(std::memory_order_relaxed)) return 0;
    const bool added = note_config_used(key, gfx::current_frame(), true);
    if (is_new) *is_new = added;
    return resolve_pipeline(key, PipelinePriority::kDemand);
}

// Returns true only for a configuration not seen before in this run. If a row says frame 120 and a
// use at frame 80 arrives, the row is lowered to 80 and written again, but the result is false.
bool note_config_used(const PipelineKey& key, uint32_t frame, bool queue_write) {
    Cache& c = cache();
    bool is_new = false;
    bool earlier = false;
    std::shared_ptr<const PipelineStoreHooks> hooks;
    KnownConfig row;
    {
        std::lock_guard lock(c.mu);
        auto [it, inserted] = c.known.try_emplace(key.config_hash);
        if (inserted) {
            it->second.key = key;
            it->second.first_frame = frame;
            is_new = true;
        } else if (frame < it->second.first_frame) {
            it->second.first_frame = frame;
            earlier = true;
        }
        if (queue_write && (is_new || earlier)) {
            hooks = c.hooks;
            // The row is copied under the mutex because another thread may change the entry before
            // the hook runs.
            row = it->second;
        }
    }
    if (hooks && hooks->queue_db_request) hooks->queue_db_request(row);
    return is_new;
}

std::optional<KnownConfig> find_known_config(uint64_t hash) {
    Cache& c = cache();
    std::lock_guard lock(c.mu);
    auto it = c.known.find(hash);
    if (it == c.known.end()) return std::nullopt;
    return it->second;
}

// The previous value is saved so that an inner scope ending does not switch off an outer one.
RebuildScope::RebuildScope() : saved_(t_rebuild) { t_rebuild = true; }
RebuildScope::~RebuildScope() { t_rebuild = saved_; }

// Returns true with `out` filled, or notes a skipped draw and returns false. A failed build is
// reported at once without waiting, and an unfinished one is waited for only while waiting is on.
bool lookup_pipeline(gfx::PipelineId id, CompiledPipeline& out, const char* origin) {
    Cache& c = cache();
    bool failed = false;
    {
        std::unique_lock lock(c.mu);
        if (auto it = c.built.find(id); it != c.built.end()) {
            if (it->second.ok()) {
                CompiledPipeline found = it->second;
                lock.unlock();
                std::swap(out, found);
                return true;
            }
            failed = true;
        }
    }
    if (failed) {
        note_skipped_draw(id, origin, "creation failed");
        return false;
    }
    if (!g_wait.load(std::memory_order_relaxed)) {
        note_skipped_draw(id, origin, "not built yet (waiting off)");
        return false;
    }
    switch (wait_impl(id, out)) {
        case WaitResult::kBuilt:
            return true;
        case WaitResult::kTimedOut:
            note_skipped_draw(id, origin, "not built within the wait limit");
            return false;
        default:
            note_skipped_draw(id, origin, "not built and not queued, or creation failed");
            return false;
    }
}

// Waits even when waiting is switched off, and records no skipped draw.
bool wait_for_pipeline(gfx::PipelineId id, CompiledPipeline& out) { return wait_impl(id, out) == WaitResult::kBuilt; }

std::optional<PipelineBuildRequest> take_queued_request(gfx::PipelineId id) {
    Cache& c = cache();
    std::lock_guard lock(c.mu);
    return take_queued_locked(c, id);
}

void note_skipped_draw(gfx::PipelineId id, const char* origin, const char* reason) {
    g_skipped_total.fetch_add(1);
    g_skipped_window.fetch_add(1);
    if (std::strcmp(origin, "shadow caster") == 0) g_skipped_shadow_window.fetch_add(1);
    Cache& c = cache();
    {
        std::lock_guard lock(c.skipped_mu);
        // The full-set test comes first, so beyond the cap no new id is logged. Below it, an id is
        // logged on its first skip only, while the counters above count each one.
        if (c.skipped.size() >= kMaxSkippedIds || !c.skipped.insert(id).second) return;
    }
    std::string note;
    bool queued = false;
    {
        std::lock_guard lock(c.mu);
        if (auto it = c.miss_notes.find(id); it != c.miss_notes.end()) note = it->second;
        queued = c.queued.count(id) != 0;
    }
    if (note.empty()) note = " config: precache list entry";
    log_report(kLog, kLogWarning, "{} skipped: pipeline {:016x} {} (frame {}, {}){}", origin, id, reason,
               gfx::current_frame(), queued ? "still queued" : "not queued", note);
}

void report_skipped_draws() {
    // Called at each frame start but reports at most once per second. Taking the window counts
    // with exchange means a skip arriving meanwhile falls into the next window instead of being
    // lost.
    static std::mutex mu;
    static uint64_t last = g_clock_start;
    std::lock_guard lock(mu);
    const uint64_t now = monotonic_ns();
    if (now - last < 1'000'000'000ull) return;
    const double seconds = static_cast<double>(now - last) / 1e9;
    last = now;
    const uint32_t count = g_skipped_window.exchange(0);
    const uint32_t shadow = g_skipped_shadow_window.exchange(0);
    if (count) {
        log_report(kLog, kLogWarning,
                   "{} draws skipped for a missing pipeline in the last {:.1f} s ({} shadow casters)", count, seconds,
                   shadow);
    }
}

void set_pipeline_wait(bool on) { g_wait = on; }
bool pipeline_wait() { return g_wait; }
void set_pipeline_log(bool on) { g_log = on; }
bool pipeline_log() { return g_log; }

// The counters are read one by one while workers may be changing them, so they need not agree with
// each other exactly.
void get_pipeline_cache_status(PipelineCacheStatus* out) {
    if (!out) return;
    *out = PipelineCacheStatus{};
    Cache& c = cache();
    std::shared_ptr<const PipelineStoreHooks> hooks;
    {
        std::lock_guard lock(c.mu);
        out->queued_or_building = static_cast<uint32_t>(c.queued.size());
        out->known_configs = static_cast<uint32_t>(c.known.size());
        out->worker_threads = c.started;
        hooks = c.hooks;
    }
    out->background_queued = g_background_queued;
    out->background_done = g_background_done;
    out->demand_misses = g_demand_misses;
    out->waits = g_waits;
    out->wait_total_ns = g_wait_total;
    out->wait_longest_ns = g_wait_longest;
    out->active_workers = c.active;
    out->skipped_draws = g_skipped_total;
    out->rebuild_pending = g_rebuild_pending;
    out->wgsl_ns = g_times[kTimeWgsl];
    out->module_ns = g_times[kTimeModule];
    out->pipeline_ns = g_times[kTimePipeline];
    out->module_reuses = g_module_reuses;
    // The hook runs last and without the mutex, so it can add to or replace what was filled in
    // above.
    if (hooks->fill_status) hooks->fill_status(*out);
}

void get_pipeline_stats(gfx::MemoryStats& stats) {
    Cache& c = cache();
    std::lock_guard lock(c.mu);
    // Includes entries for failed builds, so this can exceed the number of usable pipelines.
    stats.pipelines = c.built.size();
}

uint32_t pipelines_pending() { return g_pending; }
uint32_t pipelines_created() { return g_created; }
// A negative delta wraps when cast, and unsigned addition wraps back: 5 plus -1 gives 4.
void add_rebuild_pending(int delta) { g_rebuild_pending.fetch_add(static_cast<uint32_t>(delta)); }

// Returns copies in no particular order, which callers can use without the mutex.
std::vector<KnownConfig> known_configs() {
    Cache& c = cache();
    std::lock_guard lock(c.mu);
    std::vector<KnownConfig> out;
    out.reserve(c.known.size());
    for (const auto& [hash, entry] : c.known) out.push_back(entry);
    return out;
}

void add_pipeline_time(int slot, uint64_t ns) {
    // Times are added from several threads at once, so with parallel builds the totals can exceed
    // elapsed time. An unknown slot is ignored.
    if (slot >= 0 && slot < 3) g_times[slot].fetch_add(ns);
}
void count_shader_module_reuse() { g_module_reuses.fetch_add(1); }

}  // namespace prism::pipeline
