// The shader-preparation screen in a real window on a private Xvfb, over the
// real pipeline cache: known configurations are built on the device by the
// pipeline workers while the game is held; the screen shows their progress
// (the picture is kept for a look: PREPARATION_PNG names the file); the game
// starts once they are built. A second start with the same cache folder
// loads the driver's compiled shaders from the blob cache instead.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "port/precache/precache.h"
#include "prism/gfx/gpu.h"
#include "prism/gx_startup/gx_startup.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/platform/folders.h"
#include "tests/prism/imgui/window_rig.h"
#include "tests/prism/shader/config_corpus.h"
#include "tests/support/temp_dir.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace {

TEST(PreparationWindow, TheGameIsHeldWhileKnownPipelinesBuildAndTheScreenShowsIt) {
    test_support::TempDir caches("preparation-window");
    prism::platform::set_cache_dir(caches.path().string());
    prism::test::WindowRig rig;
    std::string why;
    if (!rig.start(prism::gfx::gpu::kBackendVulkan, why)) GTEST_SKIP() << "no window: " << why;
    // One pipeline worker, so the hold outlasts the 0.3 s before the screen
    // shows however fast this machine builds them.
    prism::pipeline::set_pipeline_threads(1);
    prism::gx_startup::start_gx_graphics();
    ASSERT_TRUE(prism::gx_startup::gx_graphics_started());

    // What an earlier run (or the precache list) made known.
    const std::vector<prism::command_processor::PipelineConfig> corpus = prism::test::valid_corpus(300, 77);
    for (size_t i = 0; i < corpus.size(); ++i)
        prism::pipeline::note_config_used(prism::pipeline::gx_pipeline_key(corpus[i]), static_cast<uint32_t>(i), false);

    int held = 0;
    bool shot_taken = false;
    prism::test::Screen shot;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        prism::pipeline::pipeline_cache_begin_frame();
        if (!port::precache::holdOrContinue()) break;
        ++held;
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(rig.frame([] {
            port::precache::drawProgress();
            port::precache::reportFrame();
        }));
        port::precache::paceHeldFrame(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        prism::pipeline::PipelineCacheStatus st;
        prism::pipeline::get_pipeline_cache_status(&st);
        // The window shows from 0.3 s into the hold: the picture, while
        // pipelines are still being built.
        if (!shot_taken && held >= 10 && st.queued_or_building > 0) {
            ASSERT_TRUE(rig.screen(shot));
            shot_taken = true;
            if (const char* keep = std::getenv("PREPARATION_PNG")) shot.write_png(keep);
        }
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(5));
    }
    prism::pipeline::PipelineCacheStatus st;
    prism::pipeline::get_pipeline_cache_status(&st);
    // With enhanced lighting off every known configuration is built as its
    // plain variant, and the enhanced renderer's own derived ones (depth
    // pre-pass, shadow caster) not at all.
    std::unordered_set<uint64_t> plain;
    for (prism::command_processor::PipelineConfig c : corpus) {
        if ((c.shader.flags0 & prism::command_processor::kFlags0Spare) ||
            (c.shader.flags2 & prism::command_processor::kFlags2Spare))
            continue;
        c.shader.flags3 &= static_cast<uint8_t>(~prism::command_processor::kFlags3EnhancedMask);
        c.canonicalize();
        plain.insert(prism::pipeline::config_hash(c));
    }
    ASSERT_GT(plain.size(), corpus.size() / 2);
    EXPECT_GE(st.background_queued, plain.size());
    EXPECT_EQ(st.background_done, st.background_queued) << "the game started once every known pipeline was built";
    EXPECT_EQ(st.queued_or_building, 0u);
    EXPECT_GT(held, 3) << "built " << st.background_done << " of " << st.background_queued;
    EXPECT_EQ(port::precache::progress(), (uint64_t(st.background_queued) << 32) | st.background_done);
    ASSERT_TRUE(shot_taken) << "the pipelines were built in " << held << " held frames";
    // The progress bar (ImGui's yellow) and the white text over the window.
    EXPECT_GT(shot.count(230, 179, 0, 30), 500u);
    EXPECT_GT(shot.count(255, 255, 255, 10), 200u);
    // While the game runs nothing is drawn over it any more.
    ASSERT_TRUE(rig.frame([] { port::precache::reportFrame(); }));
    prism::gx_startup::stop_gx_graphics();
    rig.stop();
}

}  // namespace
