// The enhanced renderer on the command processor's road: host GX calls and
// the extension commands through the inline FIFO into the draw path, as the
// game side writes them. A published configuration reaches the draws, the
// draw tag picks the pipeline's variant, the light command fills the list
// and the lit draw's uniform block ends in the enhanced words; the
// classification keeps the draw for the depth pre-pass and the scene end is
// counted. With enhanced lighting off nothing of it happens.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "prism/command_processor/fifo_processor.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/uniform_layout.h"
#include "prism/draw/draw_path.h"
#include "prism/enhanced/classify.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/uniforms.h"
#include "prism/gfx/recording.h"
#include "prism/gx/extension.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "tests/prism/command_processor/fresh_processor.h"
#include "tests/prism/enhanced/enhanced_fixture.h"
#include "tests/prism/pipeline/inline_cache.h"

namespace prism::enhanced {
namespace {

constexpr uint32_t kPos = 9, kDirect = 1, kXyz = 1, kF32 = 4;

class EnhancedDrawRoad : public ::testing::Test {
protected:
    void SetUp() override {
        detail::reset_config_for_test();
        detail::reset_classify_for_test();
        detail::reset_uniforms_for_test();
        command_processor::fresh_inline_processor();
        draw::install_draw_path();
        draw::reset_draw_caches();
        prism_set_accuracy_flags(0);
        gfx::reset_recording();
        prism::test::start_inline_pipeline_cache();
        gfx::begin_recording(&packet, 0);
        packet.passes[0].colors[0].extent[0] = 640;
        packet.passes[0].colors[0].extent[1] = 480;
        gx::fifo::begin_frame();
        GXInit(nullptr, 0);
        GXClearVtxDesc();
        GXSetVtxDesc(kPos, kDirect);
        GXSetVtxAttrFmt(0, kPos, kXyz, kF32, 0);
        GXSetCullMode(0);
        // A lit channel and a texture map in the one stage.
        GXSetNumChans(1);
        GXSetChanCtrl(4, 1, 0, 0, 1, 2, 2);
        GXSetNumTexGens(1);
        GXSetNumTevStages(1);
        GXSetTevOrder(0, 0, 0, 4);
        GXSetZMode(1, 3, 1);
        flush();
    }
    void TearDown() override {
        gx::fifo::end_frame();
        command_processor::set_consumer(nullptr);
        command_processor::uninstall_command_processor();
        gx::fifo::shutdown();
        gfx::finish();
        gfx::end_recording(nullptr);
        prism::test::stop_inline_pipeline_cache();
        gfx::reset_recording();
        draw::uninstall_draw_path();
        detail::reset_config_for_test();
    }
    void flush() {
        GXFlush();
        gx::fifo::drain();
    }
    void triangle() {
        GXBegin(0x90, 0, 3);
        for (int i = 0; i < 3; ++i) GXWritePosition3F32(float(i), float(2 * i), -5);
        GXEnd();
        flush();
    }
    // The last recorded GX draw's enhanced words: the block's last member,
    // so they end where the unpadded members end.
    std::vector<uint32_t> enhanced_words(const command_processor::ShaderConfig& shader) {
        gfx::DrawParams d{};
        for (gfx::RenderPass& p : packet.passes)
            for (gfx::Command& c : p.commands)
                if (c.kind == gfx::CommandKind::Draw) std::memcpy(&d, c.draw().data, sizeof d);
        const uint8_t* block = packet.writers[gfx::kRangeUniform].data + d.uniform_range.offset;
        const size_t at =
            command_processor::build_uniform_layout(shader, 1).total_size - command_processor::kUniformEnhancedBytes;
        std::vector<uint32_t> words(20);
        std::memcpy(words.data(), block + at, 80);
        return words;
    }

    // The configuration the last recorded GX draw's pipeline was made from
    // (each known key keeps the id of its first draw).
    command_processor::PipelineConfig drawn_config() {
        gfx::DrawParams d{};
        for (gfx::RenderPass& p : packet.passes)
            for (gfx::Command& c : p.commands)
                if (c.kind == gfx::CommandKind::Draw) std::memcpy(&d, c.draw().data, sizeof d);
        return prism::test::config_of(d.pipeline);
    }

    gfx::detail::FramePacket packet;
};

TEST_F(EnhancedDrawRoad, TagsLightsAndUniformsReachALitDraw) {
    const EnhancedConfig c = test::defaults();
    set_config(&c);
    gx::set_enhanced_variant(kTagLit);
    ExtraLight lights[2] = {test::light(1, 2, -3, 300, 2, 11), test::marker(0, 0, 0, -1)};
    gx::set_enhanced_lights(lights, 2);
    triangle();
    const command_processor::PipelineConfig drawn = drawn_config();
    EXPECT_EQ(test::variant_of(drawn), kVariantLit);
    EXPECT_EQ(light_count(), 1u);
    EXPECT_FALSE(beam_markers_valid()) << "one marker of three";
    ASSERT_EQ(shadow_casters().size(), 1u) << "kept for the occlusion pre-pass";
    EXPECT_EQ(class_counters()[1], 1u);

    const std::vector<uint32_t> words = enhanced_words(drawn.shader);
    const EnhancedUniforms want = make_uniforms(drawn, command_processor::g_register_state);
    EXPECT_EQ(words, std::vector<uint32_t>(want.begin(), want.end()));
    EXPECT_EQ(words[0], 0x3Fu);
    EXPECT_EQ(words[2], 1u) << "one light";

    // A ghost tag makes another variant; the scene end counts the scene.
    gx::set_enhanced_variant(kTagGhost);
    triangle();
    EXPECT_EQ(test::variant_of(drawn_config()), kVariantGhost);
    gx::end_scene();
    flush();
    EXPECT_EQ(scene_count(), 1u);
    EXPECT_EQ(class_counters()[2], 0u) << "counted per scene";
}

TEST_F(EnhancedDrawRoad, SwitchedOffTheDrawsStayAsTheyWere) {
    EnhancedConfig c = test::defaults();
    c.enabled = 0;
    set_config(&c);
    gx::set_enhanced_variant(kTagLit);
    ExtraLight l = test::light(1, 2, -3, 300, 2, 11);
    gx::set_enhanced_lights(&l, 1);
    triangle();
    EXPECT_EQ(test::variant_of(drawn_config()), kVariantPlain);
    EXPECT_TRUE(shadow_casters().empty());
    EXPECT_EQ(class_counters()[1], 0u) << "not classified";

    // Switched on mid-frame: the next draw takes the lit variant.
    c.enabled = 1;
    set_config(&c);
    triangle();
    EXPECT_EQ(test::variant_of(drawn_config()), kVariantLit);
}

}  // namespace
}  // namespace prism::enhanced
