// The pipeline runtime with stand-in builders: keys, resolution, the build
// queues, worker threads, draw-side waits and skipped-draw reports.
#include "prism/pipeline/pipeline_cache.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "prism/base/activity.h"
#include "prism/gfx/caches.h"
#include "prism/gfx/frame.h"
#include "tests/prism/gfx/log_capture.h"

namespace prism::pipeline {
namespace {

using namespace std::chrono_literals;

// Stand-in pipeline handles: each one counts as live until its last
// reference is released.
std::atomic<int> g_live{0};
std::atomic<uintptr_t> g_next_handle{0x1000};

CompiledPipeline::Handle fake_handle() {
    ++g_live;
    auto* p = reinterpret_cast<WGPURenderPipeline>(g_next_handle.fetch_add(16));
    return CompiledPipeline::Handle(p, [](WGPURenderPipeline) { --g_live; });
}
CompiledPipeline fake_pipeline(bool with_alpha = false) {
    return CompiledPipeline(fake_handle(), with_alpha ? fake_handle() : nullptr);
}

// A gate that builders wait on until the test opens it.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mu_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Records the order builds ran in; lets a test wait for a number of starts.
class BuildLog {
public:
    void started(gfx::PipelineId id) {
        {
            std::lock_guard lock(mu_);
            order_.push_back(id);
        }
        cv_.notify_all();
    }
    bool wait_started(size_t n, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return order_.size() >= n; });
    }
    std::vector<gfx::PipelineId> order() {
        std::lock_guard lock(mu_);
        return order_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<gfx::PipelineId> order_;
};

PipelineBuilder recording_builder(BuildLog& log, gfx::PipelineId id, Gate* gate = nullptr, bool ok = true) {
    return [&log, id, gate, ok] {
        log.started(id);
        if (gate) gate->wait();
        return ok ? fake_pipeline() : CompiledPipeline();
    };
}

gfx::RenderTargetLayout layout_with(uint32_t format) {
    gfx::RenderTargetLayout l;
    l.color_count = 1;
    l.color_formats[0] = format;
    l.depth_format = 39;
    gfx::rehash_layout(l);
    return l;
}

class PipelineCacheTest : public ::testing::Test {
protected:
    void start(bool workers, uint32_t hardware = 2, uint64_t wait_limit_ns = 30'000'000'000ull,
               uint64_t join_limit_ns = 10'000'000'000ull) {
        PipelineCacheSettings s;
        s.workers = workers;
        s.hardware_threads = hardware;
        s.wait_limit_ns = wait_limit_ns;
        s.join_limit_ns = join_limit_ns;
        set_pipeline_cache_settings(s);
        initialize_pipeline_cache();
    }
    void SetUp() override {
        test::clear_log();
        set_pipeline_threads(0);
        set_pipeline_wait(true);
        set_pipeline_log(false);
        set_pipeline_store_hooks({});
        set_gx_pipeline_factory([this](const PipelineKey&) {
            ++gx_builds;
            return fake_pipeline();
        });
    }
    void TearDown() override {
        shutdown_pipeline_cache();
        EXPECT_EQ(g_live.load(), 0) << "every pipeline handle released once";
    }
    std::atomic<int> gx_builds{0};
};

TEST_F(PipelineCacheTest, KeysFollowTheStoredHashes) {
    command_processor::PipelineConfig gx;
    gx.canonicalize();
    const gfx::RenderTargetLayout a = layout_with(22), b = layout_with(23);
    ASSERT_NE(a.id, b.id);
    EXPECT_EQ(XXH3_64bits("", 0), 0x2D06800538D394C2ull);
    const uint64_t gx_hash = XXH3_64bits_withSeed(&gx, 2772, 1);
    EXPECT_EQ(config_hash(gx), gx_hash);
    EXPECT_EQ(pipeline::pipeline_id(gx_hash, a), XXH3_64bits_withSeed(&a.id, 8, gx_hash));
    const uint8_t clear_bytes[8] = {5, 0, 0, 0, 1, 1, 0, 0};
    gfx::ClearPipelineConfig cl;
    cl.color = cl.alpha = 1;
    EXPECT_EQ(config_hash(cl), XXH3_64bits_withSeed(clear_bytes, 8, 0));
    EXPECT_NE(config_hash(cl), XXH3_64bits_withSeed(clear_bytes, 8, 1)) << "clear and GX seeds differ";
    // Layout id: its fields, each in 4 little-endian bytes but the colour
    // target's kind (1): count 1, kind 0, format 22, depth 39, 1 sample.
    const uint8_t fields[] = {1, 0, 0, 0, 0, 22, 0, 0, 0, 39, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(a.id, XXH3_64bits_withSeed(fields, sizeof fields, 0));

    start(true);
    const gfx::PipelineId ia = resolve_draw_pipeline(draw_pipeline_key(gx, a));
    const gfx::PipelineId ib = resolve_draw_pipeline(draw_pipeline_key(gx, b));
    EXPECT_EQ(ia, pipeline::pipeline_id(gx_hash, a));
    EXPECT_NE(ia, ib);
    auto known = find_known_config(gx_hash);
    ASSERT_TRUE(known.has_value()) << "one known config for both layouts";
    EXPECT_EQ(known->key.type(), ShaderType::kGx);
    CompiledPipeline p;
    EXPECT_TRUE(lookup_pipeline(ia, p, "draw"));
    EXPECT_TRUE(lookup_pipeline(ib, p, "draw"));
    EXPECT_EQ(gx_builds.load(), 2);
}

TEST(PipelineWorkerCounts, DefaultsAndSetCounts) {
    struct Case {
        uint32_t hw, set, configured, started;
    } cases[] = {{1, 0, 1, 1},   {2, 0, 1, 1},   {3, 0, 1, 2},    {8, 0, 4, 7},  {17, 0, 8, 16},
                 {18, 0, 8, 16}, {24, 0, 8, 16}, {8, 20, 20, 20}, {64, 2, 2, 16}};
    for (const Case& c : cases) {
        const WorkerCounts w = pipeline_worker_counts(c.hw, c.set);
        EXPECT_EQ(w.configured, c.configured) << "hw " << c.hw << " set " << c.set;
        EXPECT_EQ(w.started, c.started) << "hw " << c.hw << " set " << c.set;
    }
}

TEST_F(PipelineCacheTest, QueueingPromotionAndDemandFirst) {
    start(true, 2);  // one worker
    BuildLog log;
    Gate hold;
    pipeline::resolve_pipeline_id(1, recording_builder(log, 1, &hold), PipelinePriority::kDemand);
    ASSERT_TRUE(log.wait_started(1));  // the only worker is busy now
    resolve_pipeline_id(2, recording_builder(log, 2), PipelinePriority::kBackground);
    resolve_pipeline_id(3, recording_builder(log, 3), PipelinePriority::kBackground);
    resolve_pipeline_id(4, recording_builder(log, 4), PipelinePriority::kBackground);
    // A second resolve of a queued id neither queues nor builds it again.
    resolve_pipeline_id(2, recording_builder(log, 2), PipelinePriority::kBackground);
    // Demand moves 4 ahead of the background queue; background resolve of 3 changes nothing.
    resolve_pipeline_id(4, recording_builder(log, 4), PipelinePriority::kDemand);
    resolve_pipeline_id(3, recording_builder(log, 3), PipelinePriority::kBackground);
    PipelineCacheStatus st;
    get_pipeline_cache_status(&st);
    EXPECT_EQ(st.queued_or_building, 4u);
    EXPECT_EQ(pipelines_pending(), 4u);
    hold.open();
    ASSERT_TRUE(log.wait_started(4));
    CompiledPipeline p;
    ASSERT_TRUE(lookup_pipeline(3, p, "draw"));  // built last
    // A wait that comes after the publication still gets the pipeline.
    ASSERT_TRUE(wait_for_pipeline(2, p));
    EXPECT_EQ(log.order(), (std::vector<gfx::PipelineId>{1, 4, 2, 3}));
    EXPECT_EQ(pipelines_pending(), 0u);
    EXPECT_EQ(pipelines_created(), 4u);
    shutdown_pipeline_cache();
}

TEST_F(PipelineCacheTest, WaitMovesTheRequestToTheFront) {
    start(true, 2);
    BuildLog log;
    Gate hold;
    pipeline::resolve_pipeline_id(1, recording_builder(log, 1, &hold), PipelinePriority::kDemand);
    ASSERT_TRUE(log.wait_started(1));
    for (gfx::PipelineId id : {2, 3, 4}) resolve_pipeline_id(id, recording_builder(log, id), PipelinePriority::kDemand);
    std::string during;
    std::thread opener([&] {
        std::this_thread::sleep_for(20ms);
        const char* text = activity_text(2);  // what a hang report would name
        during = text ? text : "";
        hold.open();
    });
    CompiledPipeline p;
    EXPECT_TRUE(lookup_pipeline(4, p, "draw"));
    opener.join();
    EXPECT_EQ(during, "waiting for a pipeline to be created");
    EXPECT_EQ(activity_text(2), nullptr) << "restored after the wait";
    EXPECT_TRUE(p.ok());
    EXPECT_EQ(log.order()[1], 4u) << "the waited-for build is taken next";
    PipelineCacheStatus st;
    get_pipeline_cache_status(&st);
    EXPECT_GE(st.waits, 1u);
    EXPECT_GE(st.wait_longest_ns, st.wait_total_ns / std::max(st.waits, 1u));
    shutdown_pipeline_cache();  // before the gate and log go
}

TEST_F(PipelineCacheTest, SynchronousBudgetQueuesTheSixthObjectOfAFrame) {
    start(false);
    BuildLog log;
    for (gfx::PipelineId id = 1; id <= 6; ++id)
        pipeline::resolve_pipeline_id(id, recording_builder(log, id), PipelinePriority::kDemand);
    EXPECT_EQ(log.order().size(), 5u) << "five built inline";
    EXPECT_EQ(pipelines_pending(), 1u);
    pipeline_cache_begin_frame();
    pipeline_cache_end_frame();  // builds what is queued
    EXPECT_EQ(log.order().size(), 6u);
    EXPECT_EQ(pipelines_pending(), 0u);
    // A draw waiting in synchronous mode builds its queued pipeline itself.
    for (gfx::PipelineId id = 7; id <= 12; ++id)
        pipeline::resolve_pipeline_id(id, recording_builder(log, id), PipelinePriority::kDemand);
    EXPECT_EQ(log.order().size(), 10u) << "the frame had spent one of its five on the queued build";
    CompiledPipeline p;
    EXPECT_TRUE(lookup_pipeline(12, p, "draw"));
    EXPECT_EQ(log.order().size(), 11u);
    EXPECT_EQ(log.order().back(), 12u);
}

TEST_F(PipelineCacheTest, SkipReasonsAreReportedOncePerId) {
    start(true, 2);
    BuildLog log;
    Gate hold;
    pipeline::resolve_pipeline_id(1, recording_builder(log, 1, nullptr, false), PipelinePriority::kDemand);  // fails
    CompiledPipeline p;
    EXPECT_FALSE(wait_for_pipeline(1, p)) << "a wait for a failing build ends when it is published";
    resolve_pipeline_id(2, recording_builder(log, 2, &hold), PipelinePriority::kDemand);
    ASSERT_TRUE(log.wait_started(2));
    resolve_pipeline_id(3, recording_builder(log, 3), PipelinePriority::kDemand);

    PipelineCacheStatus before;
    get_pipeline_cache_status(&before);
    struct Case {
        gfx::PipelineId id;
        bool wait;
        const char* reason;
        const char* queued;
    } cases[] = {
        {1, true, "creation failed", "not queued"},
        {3, false, "not built yet (waiting off)", "still queued"},
        {99, true, "not built and not queued, or creation failed", "not queued"},
    };
    for (const Case& c : cases) {
        set_pipeline_wait(c.wait);
        EXPECT_FALSE(lookup_pipeline(c.id, p, "draw")) << c.reason;
        EXPECT_FALSE(lookup_pipeline(c.id, p, "draw")) << c.reason;
        char head[64];
        std::snprintf(head, sizeof head, "draw skipped: pipeline %016llx ", static_cast<unsigned long long>(c.id));
        EXPECT_EQ(test::log_count(std::string(head) + c.reason), 1u) << c.reason;
        EXPECT_TRUE(test::log_contains(c.queued)) << c.reason;
    }
    PipelineCacheStatus after;
    get_pipeline_cache_status(&after);
    EXPECT_EQ(after.skipped_draws - before.skipped_draws, 6u) << "totals count every skip";
    EXPECT_EQ(after.waits, before.waits) << "a failed build never waits";
    set_pipeline_wait(true);
    EXPECT_EQ(take_queued_request(3).has_value(), true) << "waiting off left the request queued";
    hold.open();
    // The summary counts both skips of each id.
    std::this_thread::sleep_for(1050ms);
    test::clear_log();
    report_skipped_draws();
    EXPECT_TRUE(test::log_contains(" draws skipped for a missing pipeline in the last "));
    EXPECT_TRUE(test::log_contains("(0 shadow casters)"));
    shutdown_pipeline_cache();
}

TEST_F(PipelineCacheTest, BoostWakesParkedWorkers) {
    start(true, 8);  // four active of seven started
    BuildLog log;
    Gate hold;
    for (gfx::PipelineId id = 1; id <= 4; ++id)
        pipeline::resolve_pipeline_id(id, recording_builder(log, id, &hold), PipelinePriority::kDemand);
    ASSERT_TRUE(log.wait_started(4));
    pipeline::resolve_pipeline_id(5, recording_builder(log, 5, &hold), PipelinePriority::kBackground);
    EXPECT_FALSE(log.wait_started(5, 100ms)) << "parked workers take nothing";
    set_pipeline_boost(true);
    EXPECT_TRUE(log.wait_started(5)) << "the boost lets a parked worker take it";
    PipelineCacheStatus st;
    get_pipeline_cache_status(&st);
    EXPECT_EQ(st.active_workers, 7u);
    set_pipeline_boost(false);
    hold.open();
    shutdown_pipeline_cache();
}

TEST_F(PipelineCacheTest, ShutdownWithBuildsInFlightAndQueued) {
    start(true, 2);
    BuildLog log;
    Gate hold;
    pipeline::resolve_pipeline_id(1, recording_builder(log, 1, &hold), PipelinePriority::kDemand);
    ASSERT_TRUE(log.wait_started(1));
    for (gfx::PipelineId id = 2; id <= 4; ++id)
        resolve_pipeline_id(id, recording_builder(log, id), PipelinePriority::kDemand);
    std::thread opener([&] {
        std::this_thread::sleep_for(30ms);
        hold.open();
    });
    shutdown_pipeline_cache();
    opener.join();
    EXPECT_EQ(log.order().size(), 1u) << "queued requests are dropped, not built";
    EXPECT_EQ(pipelines_pending(), 0u);
    PipelineCacheStatus st;
    get_pipeline_cache_status(&st);
    EXPECT_EQ(st.queued_or_building, 0u);
    CompiledPipeline p;
    EXPECT_FALSE(lookup_pipeline(1, p, "draw"));
}

TEST_F(PipelineCacheTest, AHungBuildNeitherFreezesTheDrawNorShutdown) {
    start(true, 2, 50'000'000ull, 50'000'000ull);
    BuildLog log;
    auto hold = std::make_shared<Gate>();
    auto made = std::make_shared<std::atomic<bool>>(false);
    pipeline::resolve_pipeline_id(
        7,
        [&log, hold, made] {
            log.started(7);
            hold->wait();
            CompiledPipeline late = fake_pipeline();
            *made = true;
            return late;
        },
        PipelinePriority::kDemand);
    ASSERT_TRUE(log.wait_started(1));
    CompiledPipeline p;
    EXPECT_FALSE(lookup_pipeline(7, p, "draw"));
    EXPECT_TRUE(test::log_contains("not built within the wait limit (frame"));
    shutdown_pipeline_cache();  // leaves the stuck worker behind
    EXPECT_TRUE(test::log_contains("still in a build at shutdown"));
    hold->open();  // the late result is dropped and released
    for (int i = 0; i < 2000 && !(*made && g_live.load() == 0); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(g_live.load(), 0);
    // A new run starts cleanly after it.
    start(true, 2);
    EXPECT_EQ(resolve_pipeline_id(8, recording_builder(log, 8), PipelinePriority::kDemand), 8u);
    EXPECT_TRUE(lookup_pipeline(8, p, "draw"));
}

TEST_F(PipelineCacheTest, NotedFramesAndDatabaseUpserts) {
    std::vector<KnownConfig> rows;
    std::mutex rows_mu;
    PipelineStoreHooks hooks;
    hooks.queue_db_request = [&](const KnownConfig& r) {
        std::lock_guard lock(rows_mu);
        rows.push_back(r);
    };
    set_pipeline_store_hooks(hooks);
    start(true);
    gfx::ClearPipelineConfig cl;
    cl.depth = 1;
    EXPECT_TRUE(note_config_used(clear_pipeline_key(cl), 50, true));
    EXPECT_FALSE(note_config_used(clear_pipeline_key(cl), 60, true)) << "a later frame changes nothing";
    EXPECT_FALSE(note_config_used(clear_pipeline_key(cl), 40, true));   // earlier: stamp lowered, row queued
    EXPECT_FALSE(note_config_used(clear_pipeline_key(cl), 30, false));  // earlier, but no write asked
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].first_frame, 50u);
    EXPECT_EQ(rows[1].first_frame, 40u);
    EXPECT_EQ(rows[1].key.config_hash, config_hash(cl));
    EXPECT_EQ(find_known_config(config_hash(cl))->first_frame, 30u);
    EXPECT_EQ(find_known_config(config_hash(cl))->key.type(), ShaderType::kClear);
}

TEST_F(PipelineCacheTest, BlobCachePruneRunsOnceWhenTheArmedBuildsDrain) {
    std::atomic<int> prunes{0}, frames{0};
    PipelineStoreHooks hooks;
    hooks.prune_blob_cache = [&] { ++prunes; };
    hooks.on_begin_frame = [&] { ++frames; };
    set_pipeline_store_hooks(hooks);
    start(true, 2);
    BuildLog log;
    CompiledPipeline p;
    pipeline::resolve_pipeline_id(1, recording_builder(log, 1), PipelinePriority::kBackground);
    ASSERT_TRUE(lookup_pipeline(1, p, "draw"));
    EXPECT_EQ(prunes.load(), 0) << "not armed yet";
    Gate hold;
    resolve_pipeline_id(2, recording_builder(log, 2, &hold), PipelinePriority::kBackground);
    resolve_pipeline_id(3, recording_builder(log, 3), PipelinePriority::kBackground);
    arm_blob_cache_prune();
    ASSERT_TRUE(log.wait_started(2));
    EXPECT_EQ(prunes.load(), 0);
    hold.open();
    ASSERT_TRUE(lookup_pipeline(3, p, "draw"));
    for (int i = 0; i < 2000 && prunes.load() == 0; ++i)
        std::this_thread::sleep_for(1ms);  // runs just after publishing
    EXPECT_EQ(prunes.load(), 1);
    resolve_pipeline_id(4, recording_builder(log, 4), PipelinePriority::kBackground);
    ASSERT_TRUE(lookup_pipeline(4, p, "draw"));
    shutdown_pipeline_cache();  // every publication finished
    EXPECT_EQ(prunes.load(), 1) << "once per arming";
    start(true, 2);
    pipeline_cache_begin_frame();
    EXPECT_EQ(frames.load(), 1);
    shutdown_pipeline_cache();
}

TEST_F(PipelineCacheTest, DemandMissDescribesTheConfiguration) {
    start(true, 2);
    set_pipeline_log(true);
    BuildLog log;
    Gate hold;
    pipeline::resolve_pipeline_id(1, recording_builder(log, 1, &hold), PipelinePriority::kDemand);
    ASSERT_TRUE(log.wait_started(1));
    command_processor::PipelineConfig gx;
    gx.blend_mode = 1;
    gx.dst_alpha = 128;
    gx.canonicalize();
    const gfx::RenderTargetLayout l = layout_with(22);
    set_pipeline_wait(false);
    const gfx::PipelineId id = resolve_draw_pipeline(draw_pipeline_key(gx, l));
    CompiledPipeline p;
    EXPECT_FALSE(lookup_pipeline(id, p, "shadow caster"));
    char expect[128];
    std::snprintf(expect, sizeof expect, " config %016llx layout %016llx (1 color 22 depth 39 x1) enh0",
                  static_cast<unsigned long long>(config_hash(gx)), static_cast<unsigned long long>(l.id));
    EXPECT_EQ(test::log_count(expect), 2u) << "in the miss line and in the skip report";
    EXPECT_TRUE(test::log_contains("MISS (not precached) frame"));
    EXPECT_TRUE(test::log_contains(" blend 1 "));
    EXPECT_TRUE(test::log_contains(" dA " + std::to_string(gx.dst_alpha)));
    hold.open();
    set_pipeline_wait(true);
    shutdown_pipeline_cache();
}

// Many threads at once: recording threads resolve, the render side looks up
// and reports skips, a wrapper takes its own lock inside builds (inline ones
// with the pipeline mutex held), and status is read all the while. Under
// ThreadSanitizer this checks the lock order as well as the data.
TEST_F(PipelineCacheTest, ConcurrentResolutionLookupAndSkips) {
    std::mutex bad_list_mu;  // stands for the quarantine's own lock
    std::atomic<int> wrapped{0};
    PipelineStoreHooks hooks;
    hooks.wrap_build = [&](ShaderType, uint64_t, const PipelineBuilder& inner) {
        {
            std::lock_guard lock(bad_list_mu);
            ++wrapped;
        }
        CompiledPipeline p = inner();
        std::lock_guard lock(bad_list_mu);
        return p;
    };
    set_pipeline_store_hooks(hooks);
    for (bool workers : {true, false}) {
        start(workers, 8);
        std::atomic<bool> done{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([t] {
                command_processor::PipelineConfig gx;
                for (uint32_t i = 0; i < 60; ++i) {
                    gx.blend_src = i % 8;
                    gx.depth_func = (i / 8) % 8;
                    gx.canonicalize();
                    pipeline::resolve_draw_pipeline(draw_pipeline_key(gx, layout_with(22 + (i + t) % 3)));
                    if (t == 0) pipeline_cache_end_frame();
                }
            });
        }
        threads.emplace_back([&] {
            CompiledPipeline p;
            command_processor::PipelineConfig gx;
            gx.canonicalize();
            for (uint32_t i = 0; i < 200 && !done; ++i) {
                lookup_pipeline(pipeline::pipeline_id(config_hash(gx), layout_with(22)), p, "draw");
                pipeline::note_skipped_draw(i, i % 2 ? "draw" : "shadow caster", "creation failed");
                PipelineCacheStatus st;
                get_pipeline_cache_status(&st);
                pipeline_cache_begin_frame();
            }
        });
        for (int i = 0; i < 3; ++i) threads[i].join();
        done = true;
        threads.back().join();
        pipeline_cache_end_frame();
        shutdown_pipeline_cache();
        EXPECT_EQ(g_live.load(), 0);
    }
    EXPECT_GT(wrapped.load(), 0);
}

}  // namespace
}  // namespace prism::pipeline
