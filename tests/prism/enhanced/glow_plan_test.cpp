// The glow planning on the FIFO thread: each flush takes the glow list,
// an empty list plans nothing, the frame's first operation clears the
// buffer, and the debug switch keeps one draw per flush, cycling.
#include <gtest/gtest.h>

#include "prism/command_processor/register_state.h"
#include "prism/enhanced/classify.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/glow.h"
#include "prism/enhanced/uniforms.h"
#include "prism/gfx/recording.h"
#include "tests/prism/enhanced/enhanced_fixture.h"
#include "tests/prism/enhanced/planning_frame.h"
#include "tests/prism/gfx/log_capture.h"

namespace prism::enhanced {
namespace {

using namespace test;

class GlowPlan : public ::testing::Test {
protected:
    void SetUp() override {
        detail::reset_config_for_test();
        detail::reset_classify_for_test();
        detail::reset_glow_for_test();
        begin_planning_frame(packet);
        prism::test::clear_log();
        configure(defaults());
    }
    void TearDown() override {
        end_planning_frame();
        detail::set_glow_debug_for_test(-1);
        detail::reset_config_for_test();
        command_processor::reset_register_state();
    }
    void configure(const EnhancedConfig& c) {
        set_config(&c);
        sync_config();
    }
    // A lamp: a tagged additive draw of n vertices.
    static void lamp(uint32_t n) {
        command_processor::PipelineConfig c = additive(plain());
        c.color_update = 1;
        classify_draw(c, kTagLit, n, gfx::DrawParams{});
    }
    gfx::detail::FramePacket packet;
};

TEST_F(GlowPlan, EachFlushTakesTheListAndAnEmptyOneQueuesNothing) {
    for (uint32_t n : {3u, 6u, 9u}) lamp(n);
    ASSERT_EQ(glow_draws().size(), 3u);
    flush_glow();
    EXPECT_TRUE(glow_draws().empty()) << "the list is moved out";
    ASSERT_EQ(detail::glow_plans_made(), 1u);
    EXPECT_EQ(detail::last_glow_plan().draws.size(), 3u);
    EXPECT_TRUE(detail::last_glow_plan().clear) << "the frame's first operation clears the buffer";
    EXPECT_EQ(detail::last_glow_plan().draws[1].vertex_count, 6u);

    set_glow_started(true);
    flush_glow();
    EXPECT_EQ(detail::glow_plans_made(), 1u) << "an empty list: nothing";
    EXPECT_TRUE(glow_started()) << "and the started mark is left alone";
    lamp(3);
    flush_glow();
    ASSERT_EQ(detail::glow_plans_made(), 2u);
    EXPECT_FALSE(detail::last_glow_plan().clear) << "a later operation adds to the buffer";

    // A new frame forgets both.
    lamp(3);
    begin_frame();
    EXPECT_TRUE(glow_draws().empty());
    EXPECT_FALSE(glow_started());
    // No glow draws without the emissive term, nor untagged ones.
    EnhancedConfig c = defaults();
    c.bloom_emissive = 0;
    configure(c);
    lamp(3);
    EXPECT_TRUE(glow_draws().empty());
}

TEST_F(GlowPlan, TheDebugSwitchKeepsOneDrawPerFlushCycling) {
    detail::set_glow_debug_for_test(2);
    std::vector<uint32_t> kept;
    for (int flush = 0; flush < 4; ++flush) {
        for (uint32_t n : {10u, 11u, 12u}) lamp(n);
        flush_glow();
        ASSERT_EQ(detail::last_glow_plan().draws.size(), 1u);
        kept.push_back(detail::last_glow_plan().draws[0].vertex_count);
    }
    EXPECT_EQ(kept, (std::vector<uint32_t>{10, 11, 12, 10}));
    EXPECT_TRUE(prism::test::log_contains("glow dbg scene 0: draw 1 of 3 vtx 11 tev 1 lit 0 vp 0 0 640 480 z 0 1"));
}

}  // namespace
}  // namespace prism::enhanced
