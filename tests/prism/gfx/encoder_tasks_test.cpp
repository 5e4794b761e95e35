// Pass snapshots on the real device: the textures a snapshot hands out,
// the pool each frame slot reuses, depth on devices without depth
// snapshots, snapshots of offscreen passes and the scene-normal request.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/render_worker.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/gfx/log_capture.h"

namespace prism::gfx {
namespace {

// Gives each test its own Vulkan device with a 320 x 240 target, the size that EFB snapshots are
// checked against.
class Snapshots : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::bring_up(gfx::gpu::kBackendVulkan, 320, 240)); }
    void TearDown() override {
        // Both switches are shared by the whole program and some tests change them, so they are
        // put back before the next test starts.
        set_depth_snapshots_supported(true);
        set_enhanced_normals(false);
        test::tear_down();
    }
    // Ends the frame without extra submit work and waits for the worker. Packet pointers taken
    // during the frame should be read before this call, since the packet is handed over here.
    static void end() {
        finish();
        end_frame({});
        render_worker::wait_idle();
    }
};

TEST_F(Snapshots, ASnapshotClosesThePassWithItsTargetsAndTheEfbGoesOnLoading) {
    ASSERT_TRUE(begin_frame());
    detail::FramePacket* packet = current_packet();
    PassSnapshot snap;
    // The three flags ask for colour, depth and scene normals in that order. The call succeeds
    // even when the normals cannot be given.
    ASSERT_TRUE(resolve_pass({1, 1, 1}, snap));
    EXPECT_EQ(snap.width, 320u);
    EXPECT_EQ(snap.height, 240u);
    ASSERT_TRUE(snap.color_texture);
    EXPECT_TRUE(snap.color_view);
    EXPECT_EQ(snap.color_format, static_cast<uint32_t>(gfx::gpu::color_target().format));
    EXPECT_EQ(wgpuTextureGetWidth(snap.color_texture.get()), 320u);
    EXPECT_EQ(wgpuTextureGetHeight(snap.color_texture.get()), 240u);
    ASSERT_TRUE(snap.depth_texture);
    // Depth is handed out as an ordinary float colour format and not as a depth format.
    EXPECT_EQ(wgpuTextureGetFormat(snap.depth_texture.get()), WGPUTextureFormat_R32Float);
    EXPECT_FALSE(snap.normal_texture) << "the EFB has no scene-normal target";

    ASSERT_EQ(packet->passes.size(), 2u);
    const RenderPass& closed = packet->passes[0];
    EXPECT_TRUE(closed.sealed);
    EXPECT_FALSE(closed.skip) << "a pass with a snapshot is encoded";
    EXPECT_EQ(closed.snapshot_color.get(), snap.color_texture.get());
    // The pass keeps the texture for colour but the view for depth, so the two checks compare
    // different kinds of handle.
    EXPECT_EQ(closed.snapshot_depth.get(), snap.depth_view.get());
    const RenderPass& next = packet->passes[1];
    // No clear on the pass that follows: it loads what the EFB held, so drawing goes on as if the
    // snapshot had not split it.
    EXPECT_EQ(next.colors[0].clear, 0);
    EXPECT_EQ(next.depth_clear, 0);
    EXPECT_EQ(current_pass(), &packet->passes[1]);
    end();
}

TEST_F(Snapshots, EachFrameSlotReusesItsPoolFromTheStartAndGrowsItByHalf) {
    // Slots given by hand: frames 0 and 2 record into slot 0, frame 1 into slot 1.
    const uint32_t slots[3] = {0, 1, 0};
    // Plain handles without a reference. They can be compared later because the pool keeps the
    // textures alive after snap is overwritten.
    std::vector<WGPUTexture> made[3];
    for (int frame = 0; frame < 3; ++frame) {
        detail::FramePacket packet;
        // Recording is opened directly and not through begin_frame, so the test picks the slot.
        // end_recording has to run before the local packet goes out of scope.
        begin_recording(&packet, slots[frame]);
        PassSnapshot snap;
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(resolve_pass({1, 0, 0}, snap));
            made[frame].push_back(snap.color_texture.get());
        }
        finish();
        end_recording(nullptr);
    }
    // Five snapshots: the pool grew 1, 2, 3, 4, 6.
    EXPECT_EQ(snapshot_pool_size(0), 6u);
    EXPECT_EQ(snapshot_pool_size(1), 6u);
    // Snapshots within one frame must not share a texture, or a later one would overwrite an
    // earlier one before it was used.
    EXPECT_EQ(std::set<WGPUTexture>(made[0].begin(), made[0].end()).size(), 5u);
    EXPECT_EQ(made[2], made[0]) << "the same slot again";
    // Two frames can be under way at once, so a texture shared between slots could be written by
    // one while the other still reads it.
    for (WGPUTexture t : made[1])
        EXPECT_EQ(std::count(made[0].begin(), made[0].end(), t), 0) << "the other slot has its own";
    reset_recording();
    EXPECT_EQ(snapshot_pool_size(0), 0u);
}

TEST_F(Snapshots, DepthIsLeftOutOnDevicesWithoutDepthSnapshots) {
    test::clear_log();
    set_depth_snapshots_supported(false);
    ASSERT_TRUE(begin_frame());
    PassSnapshot snap;
    // Unsupported depth is not a failure: the call returns true with an empty depth texture, so
    // callers must test the texture and not just the result.
    EXPECT_TRUE(resolve_pass({0, 1, 0}, snap));
    EXPECT_FALSE(snap.depth_texture);
    EXPECT_FALSE(current_packet()->passes[0].snapshot_depth);
    EXPECT_TRUE(test::log_contains("resolve_pass: depth snapshots are unsupported on this device"));
    end();
    // Outside a pass: refused, and what the record held is released.
    PassSnapshot held;
    // A marker value that shows whether the refused call clears the record or leaves old contents
    // in it.
    held.width = 7;
    EXPECT_FALSE(resolve_pass({1, 0, 0}, held));
    EXPECT_EQ(held.width, 0u);
    EXPECT_TRUE(test::log_contains("resolve_pass: called outside an active render pass"));
}

TEST_F(Snapshots, AnOffscreenSnapshotHasTheOffscreenSizeAndEndsTheOffscreenPass) {
    ASSERT_TRUE(begin_frame());
    begin_offscreen(64, 32);
    PassSnapshot snap;
    ASSERT_TRUE(resolve_pass({1, 0, 0}, snap));
    EXPECT_EQ(snap.width, 64u);
    EXPECT_EQ(snap.height, 32u);
    EXPECT_EQ(wgpuTextureGetWidth(snap.color_texture.get()), 64u);
    EXPECT_FALSE(offscreen_active());
    const detail::FramePacket* packet = current_packet();
    // begin_frame had already opened an EFB pass, yet nothing was drawn in it and it leaves no
    // entry of its own: the offscreen pass comes first, then the EFB pass that the snapshot
    // reopened.
    ASSERT_EQ(packet->passes.size(), 2u);
    EXPECT_EQ(packet->passes[0].name, "Offscreen");
    EXPECT_FALSE(packet->passes[0].skip);
    EXPECT_EQ(packet->passes[1].name, "EFB");
    end();
}

TEST_F(Snapshots, ANormalSnapshotWithTheSettingOnGivesTheNextFrameTheTarget) {
    set_enhanced_normals(true);
    ASSERT_TRUE(begin_frame());
    PassSnapshot snap;
    // The first request finds no target to copy from. It succeeds without a texture and notes the
    // wish, and the next begin_frame makes the target.
    ASSERT_TRUE(resolve_pass({0, 0, 1}, snap));
    EXPECT_FALSE(snap.normal_texture);
    EXPECT_FALSE(gfx::gpu::scene_normals_target().texture);
    end();
    ASSERT_TRUE(begin_frame());
    ASSERT_TRUE(gfx::gpu::scene_normals_target().texture);
    ASSERT_TRUE(resolve_pass({0, 0, 1}, snap));
    ASSERT_TRUE(snap.normal_texture);
    EXPECT_EQ(wgpuTextureGetFormat(snap.normal_texture.get()), WGPUTextureFormat_RGB10A2Unorm);
    EXPECT_EQ(current_packet()->passes[0].snapshot_normal.get(), snap.normal_texture.get());
    end();
}

}  // namespace
}  // namespace prism::gfx
