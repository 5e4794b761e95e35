#pragma once
// The GX pipeline runtime: recording threads hand in a pipeline's key
// (pipeline_key.h) and have its 64-bit id at once, never waiting for a
// pipeline; unknown ones are queued to worker threads, and the render worker
// looks each id up when it executes the draw, waiting for it unless waiting
// is off. The stores that outlive a run (cache database, precache list,
// crash journal) plug in through PipelineStoreHooks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "prism/pipeline/pipeline_key.h"
#include "prism/webgpu/ref.h"
#include "prism/webgpu/webgpu.h"

namespace prism::gfx {
struct MemoryStats;
}

namespace prism::pipeline {

struct PipelineCacheStatus;

enum class PipelinePriority : uint8_t { kBackground = 0, kDemand = 1 };

// A main render pipeline and, for configurations that write alpha apart, an
// alpha pipeline. Each handle is shared: copies add a reference, the last
// one releases the WebGPU object. A null main handle is a failed build.
// The handles are shared_ptrs so that tests can hand in fake pipelines.
class CompiledPipeline {
public:
    using Handle = std::shared_ptr<WGPURenderPipelineImpl>;
    CompiledPipeline() = default;
    CompiledPipeline(Handle main, Handle alpha) : main_(std::move(main)), alpha_(std::move(alpha)) {}
    static CompiledPipeline adopt(webgpu::Ref<WGPURenderPipeline> main, webgpu::Ref<WGPURenderPipeline> alpha = {});

    WGPURenderPipeline main() const { return main_.get(); }
    WGPURenderPipeline alpha() const { return alpha_.get(); }
    bool ok() const { return main_ != nullptr; }
    uint32_t handle_count() const { return (main_ ? 1u : 0u) + (alpha_ ? 1u : 0u); }
    void reset() {
        main_.reset();
        alpha_.reset();
    }

private:
    Handle main_;
    Handle alpha_;
};

using PipelineBuilder = std::function<CompiledPipeline()>;

struct PipelineBuildRequest {
    gfx::PipelineId id = 0;
    PipelineBuilder builder;
    uint8_t background = 0;
    uint8_t rebuild = 0;
};

// A configuration the cache has seen: the key it first came with and the
// first gfx frame it was used in.
struct KnownConfig {
    PipelineKey key;
    uint32_t first_frame = 0;
};

// Where the stores that last across runs attach. Every member may be empty.
struct PipelineStoreHooks {
    // Start: the crash journal opens, the database loads its configurations.
    std::function<void()> on_start;
    // Shutdown, after the workers are joined.
    std::function<void()> on_shutdown;
    // A configuration is new, or used earlier than known: its database row.
    std::function<void(const KnownConfig&)> queue_db_request;
    // Wraps every build (bad-pipeline quarantine, journal slot); the default
    // runs `inner`. May run with the pipeline mutex held (inline builds), so
    // whatever lock it takes must never be held while taking the pipeline mutex.
    std::function<CompiledPipeline(ShaderType, uint64_t config_hash, const PipelineBuilder& inner)> wrap_build;
    // Each frame start, after the module trim (crash-journal phase check,
    // settings rebuild).
    std::function<void()> on_begin_frame;
    // Once, when the pending count first reaches 0 after arm_blob_cache_prune.
    std::function<void()> prune_blob_cache;
    // The stores' own figures of the status record.
    std::function<void(PipelineCacheStatus&)> fill_status;
};
void set_pipeline_store_hooks(PipelineStoreHooks hooks);
// Asks for one prune_blob_cache when the builds now pending have published.
void arm_blob_cache_prune();
// Runs an armed prune now when no build is pending (its builds were all
// published before it was asked, or there were none).
void prune_blob_cache_if_idle();

// What builds the pipelines of resolved configurations. GX ones build with
// build_gx_pipeline unless replaced (an empty factory restores it); clear
// pipelines need the EFB clear pipeline creation installed here.
using PipelineFactory = std::function<CompiledPipeline(const PipelineKey&)>;
void set_gx_pipeline_factory(PipelineFactory factory);
void set_clear_pipeline_factory(PipelineFactory factory);

// Start-up settings of the cache (read by initialize_pipeline_cache).
struct PipelineCacheSettings {
    bool workers = true;            // false: builds run on the calling threads
    uint32_t hardware_threads = 0;  // 0: std::thread::hardware_concurrency
    // Longest time a draw waits for its pipeline before it is skipped; a build
    // that hangs in the driver must not freeze the render worker for ever.
    uint64_t wait_limit_ns = 30'000'000'000ull;
    // Longest time shutdown waits for a worker stuck in a build before it
    // leaves it behind (the state it uses stays alive with it).
    uint64_t join_limit_ns = 10'000'000'000ull;
};
void set_pipeline_cache_settings(const PipelineCacheSettings& settings);

struct WorkerCounts {
    uint32_t configured;
    uint32_t started;
};
// Thread counts for `hardware` threads and a set count (0 automatic).
WorkerCounts pipeline_worker_counts(uint32_t hardware, uint32_t set_count);

// Lifecycle (graphics start and stop, frame begin and end).
void initialize_pipeline_cache();
void shutdown_pipeline_cache();
void pipeline_cache_begin_frame();
void pipeline_cache_end_frame();
void set_pipeline_threads(uint32_t count);
void set_pipeline_boost(bool all);
bool pipeline_cache_running();

// Recording side: never waits for a build.
// A draw's pipeline: the configuration noted as used this frame (its row
// queued when it is new or used earlier than known), then resolved on
// demand. `is_new` (when given) says whether the configuration was new.
// While the cache is not running a draw has no pipeline (id 0: the replay
// skips it).
gfx::PipelineId resolve_draw_pipeline(const PipelineKey& key, bool* is_new = nullptr);
// A pipeline wanted ahead of its draws, or on demand, without noting it.
gfx::PipelineId resolve_pipeline(const PipelineKey& key, PipelinePriority priority);
gfx::PipelineId resolve_pipeline_id(gfx::PipelineId id, PipelineBuilder builder, PipelinePriority priority);
// True when the configuration was new to the cache.
bool note_config_used(const PipelineKey& key, uint32_t frame, bool queue_write);
std::optional<KnownConfig> find_known_config(uint64_t config_hash);

// Marks the resolves of this thread as part of a settings rebuild while alive.
class RebuildScope {
public:
    RebuildScope();
    ~RebuildScope();
    RebuildScope(const RebuildScope&) = delete;
    RebuildScope& operator=(const RebuildScope&) = delete;

private:
    bool saved_;
};

// Draw side (render worker).
bool lookup_pipeline(gfx::PipelineId id, CompiledPipeline& out, const char* origin);
bool wait_for_pipeline(gfx::PipelineId id, CompiledPipeline& out);
std::optional<PipelineBuildRequest> take_queued_request(gfx::PipelineId id);
void note_skipped_draw(gfx::PipelineId id, const char* origin, const char* reason);
void report_skipped_draws();
void set_pipeline_wait(bool on);
bool pipeline_wait();
void set_pipeline_log(bool on);
bool pipeline_log();

// Dawn's blob cache as the status reports it.
struct BlobCacheFigures {
    uint32_t loaded = 0;
    uint32_t missed = 0;
    uint32_t stored = 0;
    uint8_t unusable = 0;  // the cache file could not be used this run
    uint32_t rows_at_open = 0;
    uint32_t session = 0;  // the cache file's launch count
    uint64_t load_ns = 0;
    uint64_t store_ns = 0;
};

struct PipelineCacheStatus {
    uint32_t background_queued = 0;
    uint32_t background_done = 0;
    uint32_t queued_or_building = 0;
    uint32_t demand_misses = 0;
    uint32_t waits = 0;
    uint64_t wait_total_ns = 0;
    uint64_t wait_longest_ns = 0;
    uint32_t active_workers = 0;
    uint32_t precache_count = 0;  // rows accepted from the precache list
    uint32_t skipped_draws = 0;
    uint32_t rebuild_pending = 0;
    BlobCacheFigures blob_cache;
    uint64_t wgsl_ns = 0;
    uint64_t module_ns = 0;
    uint64_t pipeline_ns = 0;
    uint32_t rebuilds = 0;  // raised by each settings rebuild: the batch number
    uint8_t prewarm_pending = 0;
    uint32_t module_reuses = 0;
    uint32_t previous_run = 0;    // 0 ended cleanly, 1 closed or killed, 2 crashed
    uint8_t caches_cleared = 0;   // deleted after repeated start-up crashes
    uint32_t known_configs = 0;   // entries of the known-configuration map
    uint32_t worker_threads = 0;  // threads started
};
void get_pipeline_cache_status(PipelineCacheStatus* out);
void get_pipeline_stats(gfx::MemoryStats& stats);

// Pipelines pending (queued, not yet published by a worker) and created.
uint32_t pipelines_pending();
uint32_t pipelines_created();
// The rebuild-pending count: background builds of a settings rebuild not yet
// done, plus the enhanced prewarm while it runs.
void add_rebuild_pending(int delta);
// Every known configuration (a copy, in no fixed order).
std::vector<KnownConfig> known_configs();

// Shared operations of the builders.
enum PipelineTimeSlot : int { kTimeWgsl = 0, kTimeModule = 1, kTimePipeline = 2 };
void add_pipeline_time(int slot, uint64_t ns);
void count_shader_module_reuse();
void push_validation_scope();
bool pop_validation_scope(const char* object_name);
// The answer of the innermost error scope, waited for up to 30 s (no answer
// in that time counts as an error).
struct ErrorScopeAnswer {
    bool answered = false;
    bool error = false;
    std::string message;
};
ErrorScopeAnswer pop_error_scope();

}  // namespace prism::pipeline
