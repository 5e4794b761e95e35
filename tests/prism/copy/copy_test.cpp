// Copy execution's refusals, the copy-to-RAM records (their lifetime, the
// readback decision, the ranges they may touch) and the depth peek's
// sampling, without a device.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "prism/command_processor/register_state.h"
#include "prism/copy/copy_exec.h"
#include "prism/copy/depth_peek.h"
#include "prism/copy/efb_blend6.h"
#include "prism/copy/efb_blend6_timing.h"
#include "prism/copy/efb_ram.h"
#include "prism/copy/tex_copy_conv.h"
#include "prism/gx/guest_window.h"
#include "prism/gx/tex_format.h"
#include "prism/texture/texture.h"

namespace prism::copy {
namespace {

using gfx::AttachmentRole;
using gfx::RenderPass;

using namespace ::prism::gx;

TEST(CopyExecution, RefusesBadCopiesAndKeepsNothing) {
    struct Case {
        const char* what;
        bool dest;
        uint32_t format;
        uint32_t src[4];
        uint32_t dst[2];
    };
    const Case cases[] = {
        {"no destination", false, GX_TF_RGBA8, {0, 0, 64, 64}, {64, 64}},
        {"an unknown format", true, 0x17, {0, 0, 64, 64}, {64, 64}},
        {"a palette format", true, GX_TF_C8, {0, 0, 64, 64}, {64, 64}},
        {"a host format", true, GX_TF_RGBA8_PC, {0, 0, 64, 64}, {64, 64}},
        {"an empty rectangle", true, GX_TF_RGBA8, {0, 0, 0, 64}, {64, 64}},
        {"a rectangle past the right edge", true, GX_TF_RGBA8, {600, 0, 64, 64}, {64, 64}},
        {"a rectangle past the bottom", true, GX_TF_RGBA8, {0, 500, 64, 64}, {64, 64}},
        {"a huge rectangle", true, GX_TF_RGBA8, {0, 0, 0xFFFFFFFFu, 8}, {64, 64}},
        {"a zero destination size", true, GX_TF_I8, {0, 0, 64, 64}, {0, 64}},
        {"a huge destination size", true, GX_TF_I8, {0, 0, 64, 64}, {64, 4096}},
        {"a good copy with no frame recorded", true, GX_TF_I8, {0, 0, 64, 64}, {64, 64}},
    };
    std::vector<uint8_t> memory(64 * 64 * 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        command_processor::reset_register_state();
        command_processor::RegisterState& g = command_processor::g_register_state;
        g.copy_dst_format = c.format;
        for (int i = 0; i < 4; ++i) g.copy_src[i] = c.src[i];
        g.copy_dst_width = c.dst[0];
        g.copy_dst_height = c.dst[1];
        const uint64_t before = copy::stats().refused;
        copy::execute(c.dest ? memory.data() : nullptr, true);
        EXPECT_EQ(copy::stats().refused, before + 1);
        EXPECT_TRUE(g.copy_pool.empty());
        EXPECT_TRUE(g.efb_copies.empty());
    }
    command_processor::reset_register_state();
}

TEST(CopyExecution, CopyFormatsAreTheOnesTheCopyUnitWrites) {
    for (uint32_t f :
         {GX_TF_I4,  GX_TF_I8,    GX_TF_IA4,  GX_TF_IA8,  GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_Z8,
          GX_TF_Z16, GX_TF_Z24X8, GX_CTF_R4,  GX_CTF_RA4, GX_CTF_RA8,   GX_CTF_YUVA8, GX_CTF_A8,   GX_CTF_R8,
          GX_CTF_G8, GX_CTF_B8,   GX_CTF_RG8, GX_CTF_GB8, GX_CTF_Z4,    GX_CTF_Z8M,   GX_CTF_Z8L,  GX_CTF_Z16L})
        EXPECT_TRUE(copy::is_copy_format(f)) << copy::tex_copy_conv::format_name(f);
    for (uint32_t f : {uint32_t{GX_TF_C4}, uint32_t{GX_TF_C8}, uint32_t{GX_TF_C14X2}, uint32_t{GX_TF_CMPR},
                       uint32_t{GX_TF_R8_PC}, uint32_t{GX_TF_BC1_PC}, 0x7u, 0x17u, 0xFFu})
        EXPECT_FALSE(copy::is_copy_format(f)) << copy::tex_copy_conv::format_name(f);
    EXPECT_EQ(copy::tex_copy_conv::format_name(GX_CTF_GB8), "GX_CTF_GB8");
    EXPECT_EQ(copy::tex_copy_conv::format_name(9), "GXTexFmt(9)");
}

TEST(DepthPeek, SamplesTheEfbByTheViewportScalingMode) {
    // Mode 0 keeps the aspect: the smaller ratio on both axes, centred.
    copy::depth_peek::Params p = copy::depth_peek::make_params(640, 528, 1280, 720, 0);
    EXPECT_FLOAT_EQ(p.scale[0], 0.5f);
    EXPECT_FLOAT_EQ(p.scale[1], 0.5f);
    EXPECT_FLOAT_EQ(p.offset[0], 0);
    EXPECT_FLOAT_EQ(p.offset[1], 84);
    p = copy::depth_peek::make_params(640, 528, 1280, 720, 1);
    EXPECT_FLOAT_EQ(p.scale[0], 0.5f);
    EXPECT_FLOAT_EQ(p.scale[1], 528.0f / 720);
    EXPECT_FLOAT_EQ(p.offset[1], 0);
    p = copy::depth_peek::make_params(640, 528, 1280, 720, 2);
    EXPECT_FLOAT_EQ(p.scale[0], 1);
    EXPECT_EQ(p.dst_size[0], 1280u);
    EXPECT_EQ(p.src_size[1], 528u);
}

TEST(DepthPeek, ValuesComeFromTheLastResultOnly) {
    copy::depth_peek::set_result(2, 1, {0x12345678, 0xFF000001});
    EXPECT_EQ(copy::depth_peek::value_at(0, 0), 0x345678u);
    EXPECT_EQ(copy::depth_peek::value_at(1, 0), 1u);
    EXPECT_FALSE(copy::depth_peek::value_at(2, 0));
    EXPECT_FALSE(copy::depth_peek::value_at(0, 1));
    // A result of the wrong size is not taken.
    copy::depth_peek::set_result(3, 3, {1, 2});
    EXPECT_EQ(copy::depth_peek::value_at(1, 0), 1u);
    // Without a device nothing can be requested.
    copy::depth_peek::request();
    EXPECT_FALSE(copy::depth_peek::is_requested());
}

// A texture record of no GPU object: the records only hold it.
texture::TextureHandle fake_texture(uint32_t w, uint32_t h) {
    return std::make_shared<texture::TextureRef>(nullptr, nullptr, nullptr, WGPUExtent3D{w, h, 1},
                                                 WGPUTextureFormat_RGBA8Unorm, 1, GX_TF_RGBA8);
}

class CopyToRam : public ::testing::Test {
protected:
    void SetUp() override {
        memory_.assign(1 << 20, 0);
        set_guest_window(memory_.data(), memory_.size());
        copy::efb_ram::shutdown();
        copy::efb_ram::set_enabled(true);
        copy::efb_ram::set_readback_all(false);
    }
    void TearDown() override {
        copy::efb_ram::shutdown();
        copy::efb_ram::select_context_locked(0, false, false);
        copy::efb_ram::set_enabled(true);
        copy::efb_ram::set_readback_all(false);
        set_guest_window(nullptr, 0);
    }
    uint8_t* at(size_t offset) { return memory_.data() + offset; }
    copy::efb_ram::Operation copy(size_t offset, uint32_t w, uint32_t h) {
        return copy::efb_ram::on_copy(at(offset), GX_TF_RGBA8, w, h, fake_texture(w, h));
    }
    std::vector<uint8_t> memory_;
};

TEST_F(CopyToRam, CoveringCopiesReplaceOlderOnesAndTheLimitHolds) {
    EXPECT_FALSE(copy(0, 16, 16));  // recorded, nothing to run: nobody reads it
    copy(0, 8, 8);                  // inside the first: both stay
    EXPECT_EQ(copy::efb_ram::record_count(), 2u);
    copy(0, 32, 32);  // covers both
    EXPECT_EQ(copy::efb_ram::record_count(), 1u);
    for (int i = 0; i < 70; ++i) copy(0x10000 + size_t(i) * 0x1000, 4, 4);
    EXPECT_EQ(copy::efb_ram::record_count(), copy::efb_ram::kMaxRecords);
}

TEST_F(CopyToRam, RangesOutsideGuestMemoryAreRefused) {
    std::vector<uint8_t> elsewhere(4096);
    EXPECT_FALSE(copy::efb_ram::on_copy(elsewhere.data(), GX_TF_RGBA8, 4, 4, fake_texture(4, 4)));
    // A copy that starts inside but runs past the end.
    EXPECT_FALSE(copy(memory_.size() - 64, 16, 16));
    EXPECT_EQ(copy::efb_ram::record_count(), 0u);
    // Unsupported formats and sizes record nothing either.
    EXPECT_FALSE(copy::efb_ram::on_copy(at(0), 0x17, 4, 4, fake_texture(4, 4)));
    EXPECT_FALSE(copy::efb_ram::on_copy(at(0), GX_TF_RGBA8, 0, 4, fake_texture(4, 4)));
    EXPECT_FALSE(copy::efb_ram::on_copy(at(0), GX_TF_RGBA8, 4, 4, nullptr));
    EXPECT_EQ(copy::efb_ram::record_count(), 0u);
}

TEST_F(CopyToRam, TheReadbackDecision) {
    // Read back once the CPU has read the range.
    copy(0x100, 16, 16);
    EXPECT_FALSE(copy(0x100, 16, 16));
    copy::efb_ram::on_cpu_read(at(0x100), 64);
    EXPECT_TRUE(copy(0x100, 16, 16));
    // Elsewhere only with read-back-all, which the no-readback bit overrides.
    EXPECT_FALSE(copy(0x8000, 16, 16));
    copy::efb_ram::set_readback_all(true);
    EXPECT_TRUE(copy(0x8000, 16, 16));
    copy::efb_ram::select_context_locked(0, false, true);
    EXPECT_FALSE(copy(0x8000, 16, 16));
    EXPECT_FALSE(copy(0x100, 16, 16));
    // A forced range is read back even so, and even with copies to RAM off.
    std::vector<uint8_t> dump(16 * 16 * 4);
    copy::efb_ram::add_forced_range(dump.data(), uint32_t(dump.size()));
    EXPECT_TRUE(copy::efb_ram::on_copy(dump.data(), GX_TF_RGBA8, 16, 16, fake_texture(16, 16)));
    copy::efb_ram::set_enabled(false);
    EXPECT_TRUE(copy::efb_ram::on_copy(dump.data(), GX_TF_RGBA8, 16, 16, fake_texture(16, 16)));
    EXPECT_FALSE(copy(0x8000, 16, 16));
    // A copy larger than its forced range would write past it.
    EXPECT_FALSE(copy::efb_ram::on_copy(dump.data(), GX_TF_RGBA8, 32, 32, fake_texture(32, 32)));
}

TEST_F(CopyToRam, ContextSlotsKeepTheirOwnBytesAndRecords) {
    copy(0x200, 16, 16);
    copy::efb_ram::select_context_locked(1, false, false);
    copy(0x200, 16, 16);
    efb_ram::EfbRamStats m;
    efb_ram::get_memory_stats(m);
    EXPECT_EQ(m.efb_ram_buffers, 2u);  // one destination and size, two slots
    EXPECT_EQ(m.efb_ram_records, 1u);
    copy::efb_ram::save_context_locked(1);
    copy(0x4000, 16, 16);
    EXPECT_EQ(copy::efb_ram::record_count(), 2u);
    copy::efb_ram::restore_context_locked(1);
    EXPECT_EQ(copy::efb_ram::record_count(), 1u);
    copy::efb_ram::restore_context_locked(3);  // never saved: nothing changes
    EXPECT_EQ(copy::efb_ram::record_count(), 1u);
}

TEST_F(CopyToRam, CpuOverwritesDropRecordsAtFrameEnd) {
    copy(0x300, 16, 16);
    copy(0x9000, 16, 16);
    memory_[0x300] = 0x55;  // the game wrote the first copy's memory
    // Records are checked once a frame; this frame's are checked already.
    gfx::debug_set_current_frame(gfx::current_frame() + 1);
    std::vector<uint64_t> gone;
    copy::efb_ram::check_overwrites(gone);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0], reinterpret_cast<uint64_t>(at(0x300)));
    EXPECT_EQ(copy::efb_ram::record_count(), 1u);
    copy::efb_ram::FrameStats s;
    copy::efb_ram::get_frame_stats(s);
    EXPECT_GE(s.cpu_overwrites, 1u);
}

// What a marked 6-bit pass waits for: a copy of at most 64 pixels leaves it
// to the next pass on the target; a pass whose colour nothing reads right
// after it waits for the next op; a colour copy or work after the pass
// needs it at once.
TEST(Blend6, WhenAPassIsQuantised) {
    using efb_blend6::Decision;
    struct Case {
        const char* name;
        int32_t w, h;  // the copy's, none when 0
        uint32_t format;
        bool post_op;
        Decision decision;
    };
    const Case cases[] = {
        {"no copy", 0, 0, 0, false, Decision::defer},
        {"8x8 copy", 8, 8, GX_TF_RGBA8, false, Decision::merge},
        {"64x1 copy", 64, 1, GX_TF_RGBA8, false, Decision::merge},
        {"9x8 copy", 9, 8, GX_TF_RGBA8, false, Decision::now},
        {"depth copy", 320, 240, GX_TF_Z24X8, false, Decision::defer},
        {"work after the pass", 0, 0, 0, true, Decision::now},
    };
    for (const Case& c : cases) {
        RenderPass pass;
        if (c.w) {
            pass.copy_dest = fake_texture(c.w, c.h);
            pass.copy_format = c.format;
            pass.copy_rect[2] = c.w;
            pass.copy_rect[3] = c.h;
        }
        if (c.post_op) pass.post_ops.push_back([](WGPUCommandEncoder) {});
        EXPECT_EQ(efb_blend6::decide(pass), c.decision) << c.name;
    }
}

// A deferred pass is taken over only by an EFB pass that draws on over the
// same colour with nothing before it.
TEST(Blend6, TheNextPassTakesADeferredPassOver) {
    // Views of no GPU object: the next pass's are null, the deferred one's
    // differ when it names another.
    const auto other = reinterpret_cast<WGPUTextureView>(uintptr_t{0x1000});
    struct Case {
        const char* name;
        std::function<void(RenderPass&)> change;
        WGPUTextureView view;
        bool takes_over;
    };
    const Case cases[] = {
        {"loads the same colour", [](RenderPass&) {}, nullptr, true},
        {"another target", [](RenderPass&) {}, other, false},
        {"clears", [](RenderPass& p) { p.colors[0].clear = 1; }, nullptr, false},
        {"a scene texture", [](RenderPass& p) { p.colors[0].role = AttachmentRole::SceneTexture; }, nullptr, false},
        {"work before it", [](RenderPass& p) { p.pre_ops.push_back([](WGPUCommandEncoder) {}); }, nullptr, false},
        {"a palette conversion", [](RenderPass& p) { p.palette_conversions.emplace_back(); }, nullptr, false},
        {"no draws of its own", [](RenderPass& p) { p.skip = 1; }, nullptr, false},
    };
    for (const Case& c : cases) {
        RenderPass next;
        next.sealed = 1;
        next.color_count = 1;
        next.colors[0].role = AttachmentRole::Efb;
        next.colors[0].clear = 0;
        c.change(next);
        EXPECT_EQ(efb_blend6::continues(c.view, nullptr, next), c.takes_over) << c.name;
    }
}

// The timing report: resolves whose stamps were not written do not count;
// the 600th counted one gives the averages and starts a new stretch.
TEST(Blend6, TheTimingReportsEvery600Resolves) {
    efb_blend6_timing::Totals t;
    EXPECT_FALSE(t.add(0, 1000, true)) << "unwritten stamps";
    for (int i = 0; i < 599; ++i) ASSERT_FALSE(t.add(i % 2 ? 3'000'000 : 1'000'000, 2'000'000, i < 10)) << i;
    EXPECT_EQ(t.count(), 599u);
    // 300 resolves of 1 ms and 300 of 3 ms; 11 with mixed dither.
    const auto line = t.add(3'000'000, 500'000, true);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "[efb-blend6] 600 resolves: 2.0000 ms each (2.00 Mpx each, 11 with mixed dither)");
    EXPECT_EQ(t.count(), 0u);
    EXPECT_FALSE(t.add(1, 1, false));
}

}  // namespace
}  // namespace prism::copy
