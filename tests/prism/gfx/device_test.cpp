// The real device without a window: frames through slots, staging buffers
// and the render worker, read back pixel by pixel; device choices and the
// failure paths of device creation.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/gfx/caches.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/present.h"
#include "prism/gfx/render_worker.h"
#include "prism/webgpu/names.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/gfx/log_capture.h"

// Leaks inside libraries we do not build. (The drivers are not pinned here:
// kept loaded, Mesa's GL driver does not come up again for the GLES device
// in the same process.)
extern "C" const char* __lsan_default_suppressions() {
    // The leak checker looks this function up by its C name and reads one pattern per line, so
    // each entry needs its "leak:" prefix and its line end. A pattern matches anywhere in a
    // module, file or function name on the allocation stack.
    return "leak:libdbus-1.so\nleak:libwebgpu_wrapper.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\nleak:"
           "libEGL_mesa.so\n";
}

using namespace prism;
using namespace std::chrono_literals;

namespace {

// Two steps of 255 are allowed per channel because back ends may round differently: a clear value
// of 0.1 is 25.5, and both 25 and 26 pass against 26. The bytes are promoted to int before the
// subtraction, so a pixel darker than expected does not wrap around.
bool near(const uint8_t* px, int r, int g, int b) {
    return std::abs(px[0] - r) <= 2 && std::abs(px[1] - g) <= 2 && std::abs(px[2] - b) <= 2;
}

// Runs its tests once per back end, with a new device for each test. The log is emptied before the
// device comes up, so a test may check start-up messages as well as later ones. TearDown also runs
// when SetUp has failed.
class DeviceFrames : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        test::clear_log();
        ASSERT_TRUE(test::bring_up(GetParam())) << "no device on " << test::backend_label(GetParam());
    }
    void TearDown() override { test::tear_down(); }
};

}  // namespace

TEST_P(DeviceFrames, FramesAreEncodedOnTheWorkerAndReadBackPixelByPixel) {
    EXPECT_EQ(gfx::gpu::backend_type(), GetParam() == gfx::gpu::kBackendVulkan   ? WGPUBackendType_Vulkan
                                        : GetParam() == gfx::gpu::kBackendOpenGL ? WGPUBackendType_OpenGL
                                                                                 : WGPUBackendType_OpenGLES);
    EXPECT_TRUE(test::log_contains("Creating WebGPU instance"));
    EXPECT_TRUE(test::log_contains("Graphics adapter information"));
    EXPECT_FALSE(test::log_contains("Creating the render targets failed"));
    const float colors[3][4] = {{0.1f, 0.2f, 0.3f, 1}, {0.0f, 1.0f, 0.0f, 1}, {0.2f, 0.4f, 0.6f, 1}};
    // Switched on before the first draw, since the test expects a record for all three frames.
    gfx::set_present_timing(true);
    for (int i = 0; i < 3; ++i) {
        // Only the last of the three frames is captured, so the file must show the third clear
        // colour: 0.2, 0.4, 0.6 becomes 51, 102, 153. A file holding an earlier frame would fail
        // the corner checks below.
        const std::string shot = i == 2 ? test::temp_path("frame.ppm") : std::string();
        ASSERT_TRUE(test::draw_frame(colors[i], shot));
    }
    // bring_up restarts the numbering and the first draw is frame 1, so the third draw is frame 3.
    EXPECT_TRUE(gfx::wait_frame_completed(3, 10'000'000'000ull));
    gfx::render_worker::wait_idle();
    EXPECT_FALSE(gfx::screenshot_pending());
    EXPECT_EQ(gfx::current_frame(), 3u);

    test::Ppm ppm;
    ASSERT_TRUE(test::read_ppm(test::temp_path("frame.ppm"), ppm));
    EXPECT_EQ(ppm.width, 320u);
    EXPECT_EQ(ppm.height, 240u);
    // The header is 3 + 8 + 4 = 15 bytes. read_ppm parses loosely and would accept other spacing,
    // so the exact layout is pinned here.
    EXPECT_EQ(ppm.header_bytes, std::string("P6\n320 240\n255\n").size());
    // The middle of the image lies inside the triangle, whose shader colour 1.0, 0.5, 0.0 reads
    // back as 255, 128, 0.
    EXPECT_TRUE(near(ppm.at(160, 120), 255, 128, 0)) << int(ppm.at(160, 120)[0]) << "," << int(ppm.at(160, 120)[1]);
    EXPECT_TRUE(near(ppm.at(0, 0), 51, 102, 153)) << int(ppm.at(0, 0)[0]) << "," << int(ppm.at(0, 0)[1]);
    EXPECT_TRUE(near(ppm.at(319, 239), 51, 102, 153));
    // Top corners lie outside the triangle, the apex row inside it.
    EXPECT_TRUE(near(ppm.at(160, 60), 255, 128, 0));
    // Row 60 is just below the apex at row 48, where the triangle is only about 17 pixels wide
    // around column 160. Column 20 must still show the clear colour. An image turned upside down
    // would have no triangle at column 160 only if the shape were missing there, so both points
    // are read.
    EXPECT_TRUE(near(ppm.at(20, 60), 51, 102, 153));

    // Room for more records than frames drawn, so a surplus record would show up in the count.
    gfx::PresentTiming records[8];
    const size_t n = gfx::pop_present_timings(records, 8);
    ASSERT_EQ(n, 3u);
    for (size_t i = 0; i < n; ++i) {
        // Records come out oldest first: index 0 holds frame 1.
        EXPECT_EQ(records[i].frame, i + 1);
        EXPECT_EQ(records[i].present_ns, 0u);  // no window
        EXPECT_GE(records[i].completion_ns, records[i].submit_ns);
    }
    EXPECT_EQ(gfx::frames_unreported(), 0u);
}

// The null device (no GPU at all) holds less memory than the full ring asks:
// its buffers are smaller, but made, mapped and written like the others.
TEST(DeviceStaging, TheNullDeviceStartsWithSmallerBuffers) {
    // The last argument asks for full buffers, so bring_up applies no size reduction of its own.
    // The eighth measured below therefore comes from how the device start handles the null back
    // end.
    ASSERT_TRUE(test::bring_up(gfx::gpu::kBackendNull, 320, 240, 1, true));
    bool all = false;
    for (int spin = 0; spin < 2000 && !all; ++spin) {
        // Starts at true again in each round, so a single buffer that is not yet in state 2 keeps
        // the loop going. The map callbacks need process_events to be delivered, hence the pumping
        // between the checks.
        all = true;
        for (size_t i = 0; i < gfx::kStagingBuffers; ++i) all = all && gfx::staging_state(i) == 2;
        gfx::gpu::process_events();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(all) << "staging buffers not mapped";
    ASSERT_TRUE(gfx::begin_frame());
    gfx::detail::FramePacket* packet = gfx::current_packet();
    ASSERT_NE(packet, nullptr);
    for (uint32_t r = 0; r < 5; ++r) {
        ASSERT_NE(packet->writers[r].data, nullptr);
        // A shift by 3 leaves one eighth of each range.
        EXPECT_EQ(packet->writers[r].size, gfx::kStagingRanges[r].size >> 3);
    }
    // Touches the last byte of the range, which shows that the reported size is really backed by
    // memory and not just a number.
    packet->writers[gfx::kRangeTexture].data[packet->writers[gfx::kRangeTexture].size - 1] = 0x5a;
    gfx::finish();
    gfx::end_frame({});
    test::tear_down();
}

// Follows buffer 0 through a whole round: mapped at start, written by a frame, handed to the GPU,
// mapped again and taken by the next frame.
TEST(DeviceStaging, StagingBuffersOfFullSizeAreMappedWhileFramesRecord) {
    ASSERT_TRUE(test::bring_up(gfx::gpu::kBackendVulkan, 320, 240, 1, true));
    // Up to 2000 rounds of about 1 ms. Running out is not reported here; the null checks on the
    // writers below would catch it.
    for (int spin = 0; spin < 2000; ++spin) {
        bool all = true;
        for (size_t i = 0; i < gfx::kStagingBuffers; ++i) all = all && gfx::staging_state(i) == 2;
        if (all) break;
        gfx::gpu::process_events();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(gfx::begin_frame());
    gfx::detail::FramePacket* packet = gfx::current_packet();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->staging_index, 0u);
    for (uint32_t r = 0; r < 5; ++r) {
        ASSERT_NE(packet->writers[r].data, nullptr);
        EXPECT_EQ(packet->writers[r].size, gfx::kStagingRanges[r].size);
    }
    // Exactly 152 MiB. A change to any range that alters the total has to be made here as well.
    EXPECT_EQ(gfx::kStagingBufferSize, 159383552u);
    // The writers are real mapped memory.
    packet->writers[gfx::kRangeTexture].data[gfx::kStagingRanges[4].size - 1] = 0x5a;
    packet->writers[gfx::kRangeVertex].data[0] = 0xa5;
    gfx::finish();
    gfx::end_frame({});
    // The worker must have dealt with the frame before state 0 is polled; otherwise the loop could
    // see the old mapped state and end before the buffer was ever used.
    gfx::render_worker::wait_idle();
    // Mapped again once its frame is done, and given back: the next frame
    // takes it again.
    for (int spin = 0; spin < 2000 && gfx::staging_state(0) != 2; ++spin) {
        gfx::gpu::process_events();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(gfx::staging_state(0), 2);
    ASSERT_TRUE(gfx::begin_frame());
    // Index 0 again shows that the buffer was returned to the front of the choice and not lost
    // after one use.
    EXPECT_EQ(gfx::current_packet()->staging_index, 0u);
    gfx::finish();
    gfx::end_frame({});
    test::tear_down();
}

// Holds the render worker on a locked mutex, so two frames pile up behind it and a third begin has
// to wait. The third draw runs on its own thread, which leaves this one free to look at the wait
// and then end it.
TEST_P(DeviceFrames, ThirdBeginWaitsForAFrameSlot) {
    // Run inline, the posted task would lock the mutex on the very thread that already holds it.
    if (!gfx::render_worker::started()) GTEST_SKIP() << "render work runs inline on this back end";
    std::mutex gate;
    std::unique_lock<std::mutex> hold(gate);
    // Posted before the draws, so their work queues behind it. The task refers to the local mutex,
    // which is why the worker must be idle before the test returns.
    gfx::render_worker::post_task([&] { std::lock_guard<std::mutex> wait(gate); });
    const float c[4] = {0, 0, 0, 1};
    // The first two draws take both slots without waiting. They also build the shared pipeline on
    // this thread, so the third draw finds it ready.
    ASSERT_TRUE(test::draw_frame(c));
    ASSERT_TRUE(test::draw_frame(c));
    std::atomic<bool> third{false};
    std::thread t([&] { third = test::draw_frame(c); });
    std::this_thread::sleep_for(200ms);
    // False can mean still waiting or a failed draw. The check after the join tells the two apart,
    // since a failed draw would leave it false there too.
    EXPECT_FALSE(third.load());
    char report[512];
    // Taken while the third begin is still blocked, as the report names the wait that is going on
    // at that moment.
    prism_stall_report(report, sizeof report, 100);
    EXPECT_NE(std::string(report).find("host: waiting for a frame slot (the render worker still has two frames)"),
              std::string::npos)
        << report;
    // Must come before the join: the thread can finish only after the worker gets past the mutex
    // and frees a slot.
    hold.unlock();
    t.join();
    EXPECT_TRUE(third.load());
    gfx::render_worker::wait_idle();
}

TEST_P(DeviceFrames, ACancelledMapMakesOneBeginFailCleanly) {
    const float c[4] = {0, 0, 0, 1};
    // Pumps device events until buffer 0 reaches the wanted state or about 3 s have passed, then
    // reads the state once more for the answer. In this test 2 is mapped and 0 is unmapped.
    auto settle = [](int state) {
        for (int spin = 0; spin < 3000 && gfx::staging_state(0) != state; ++spin) {
            gfx::gpu::process_events();
            std::this_thread::sleep_for(1ms);
        }
        return gfx::staging_state(0) == state;
    };
    // The start-up map has to be finished before the failure is armed, or it would use up the one
    // failure meant for the map after frame A.
    ASSERT_TRUE(settle(2));
    // The map after frame A is cancelled: buffer 0 comes back unmapped.
    gfx::debug_fail_next_maps(1);
    ASSERT_TRUE(test::draw_frame(c));
    gfx::render_worker::wait_idle();
    // Waits for the callback's own message first, so the state read next is the one the
    // cancellation left behind.
    for (int spin = 0; spin < 3000 && test::log_count("Buffer mapping CallbackCancelled") == 0; ++spin) {
        gfx::gpu::process_events();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(settle(0));
    EXPECT_TRUE(test::log_contains("Buffer mapping CallbackCancelled", kLogWarning));
    // Frame B maps it again and that fails too: the frame is skipped cleanly.
    gfx::debug_fail_next_maps(1);
    EXPECT_FALSE(gfx::begin_frame());
    // A failed begin leaves no packet to record into, so a caller must not go on to finish and
    // end_frame.
    EXPECT_EQ(gfx::current_packet(), nullptr);
    // The buffer and the slot went back: frames go on.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(test::draw_frame(c)) << i;
    gfx::render_worker::wait_idle();
}

// Replaces the completion check with one that never succeeds and counts the warnings: frame 1 and
// frame 100 are logged, the 98 between them are only counted.
TEST_P(DeviceFrames, ANeverSignallingGpuWarnsAtTheFirstAndEveryHundredthFrame) {
    gfx::set_present_timing(true);
    // With the 5 s named in the message, a hundred unfinished frames would take 500 s. The much
    // shorter limit given here lets them all run out within the wait below.
    gfx::debug_set_completion_poll([](uint64_t) { return false; }, 100'000ull);
    const float c[4] = {0, 0, 0, 1};
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(test::draw_frame(c));
    // Succeeds although the GPU never signalled: a frame that was given up on counts as completed
    // for this wait, so waiters do not hang.
    ASSERT_TRUE(gfx::wait_frame_completed(100, 30'000'000'000ull));
    EXPECT_EQ(gfx::frames_unreported(), 100u);
    EXPECT_EQ(test::log_count("not reported finished by the GPU within 5 s"), 2u);
    EXPECT_TRUE(
        test::log_contains("Present timing: frame 100 not reported finished by the GPU within 5 s (100 such frames)"));
    gfx::PresentTiming r[4];
    ASSERT_EQ(gfx::pop_present_timings(r, 4), 4u);
    // Zero marks a frame whose completion was not seen, so readers must test for it before
    // subtracting times.
    EXPECT_EQ(r[0].completion_ns, 0u);
}

TEST_P(DeviceFrames, KeepWarmRunsAndIsCapped) {
    gfx::set_gpu_keep_warm(1000);
    // A request for 1000 is cut to 400 when it is set, before any frame has been drawn.
    EXPECT_EQ(gfx::keep_warm_iterations_used(), 400u);
    gfx::set_gpu_keep_warm(2);
    const float c[4] = {0, 0, 0, 1};
    ASSERT_TRUE(test::draw_frame(c));
    gfx::render_worker::wait_idle();
    EXPECT_EQ(gfx::keep_warm_iterations_used(), 2u);
    gfx::set_gpu_keep_warm(0);
    // Zero takes effect at once, without another frame.
    EXPECT_EQ(gfx::keep_warm_iterations_used(), 0u);
}

TEST_P(DeviceFrames, BindGroupsAndSamplersAreCachedAndAged) {
    WGPUSamplerDescriptor sd{};
    sd.label = webgpu::sv("first");
    sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_Repeat;
    sd.magFilter = sd.minFilter = WGPUFilterMode_Linear;
    sd.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    sd.lodMaxClamp = 32;
    sd.maxAnisotropy = 1;
    const auto a = gfx::cached_sampler(sd);
    // Only the label differs from the first request, so the same sampler must come back and the
    // count must stay at 1.
    sd.label = webgpu::sv("another label");
    const auto b = gfx::cached_sampler(sd);
    EXPECT_EQ(a, b);
    EXPECT_EQ(gfx::sampler_count(), 1u);
    // A filter does change how the sampler works, so it belongs to the key and gives a second
    // entry.
    sd.magFilter = WGPUFilterMode_Nearest;
    const auto c = gfx::cached_sampler(sd);
    EXPECT_NE(c, a);
    EXPECT_EQ(gfx::sampler_count(), 2u);

    WGPUBindGroupEntry entries[2]{};
    // The sampler goes to binding 0 and the view to binding 1, in line with the layout used below.
    entries[0].binding = 0;
    entries[0].sampler = a;
    entries[1].binding = 1;
    entries[1].textureView = gfx::gpu::color_target().view;
    WGPUBindGroupDescriptor bd{};
    bd.layout = gfx::gpu::xfb_copy_layout();
    bd.entryCount = 2;
    bd.entries = entries;
    // Sets the frame of last use to a known number, from which the ages in the steps below are
    // counted.
    gfx::debug_set_current_frame(100);
    const uint64_t k1 = gfx::cached_bind_group(bd);
    bd.label = webgpu::sv("labels are not part of the key");
    const uint64_t k2 = gfx::cached_bind_group(bd);
    EXPECT_EQ(k1, k2);
    EXPECT_EQ(gfx::bind_group_count(), 1u);
    WGPUBindGroup group = gfx::find_bind_group(k1);
    ASSERT_NE(group, nullptr);
    // find_bind_group hands its caller a reference, which has to be given back. The cache keeps
    // its own, so the group stays cached.
    wgpuBindGroupRelease(group);
    // One flipped bit gives a key that was never stored, and an unknown key must answer null.
    EXPECT_EQ(gfx::find_bind_group(k1 ^ 1), nullptr);

    struct Step {
        uint32_t frame;
        uint64_t cached;
    };
    // The group was last used in frame 100: at 128 and 130 its age is 28 and 30 and it stays, at
    // 144 its age is 44 and it is gone. The order must ascend, since an evicted group does not
    // come back.
    for (const Step s : {Step{128, 1}, Step{130, 1}, Step{144, 0}}) {
        gfx::debug_set_current_frame(s.frame);
        gfx::evict_bind_groups();
        EXPECT_EQ(gfx::bind_group_count(), s.cached) << s.frame;
    }
    gfx::MemoryStats stats;
    gfx::collect_stats(stats);
    // Samplers do not age: both outlive the eviction that emptied the bind groups, and go with
    // clear_caches.
    EXPECT_EQ(stats.samplers, 2u);
    EXPECT_EQ(stats.bind_groups, 0u);
    gfx::clear_caches();
    EXPECT_EQ(gfx::sampler_count(), 0u);
}

// Keys are taken over handles: a cached group keeps its view alive, so a
// view the caller has released cannot come back at the same address and be
// answered with the old group (which would draw the old texture).
TEST_P(DeviceFrames, AReleasedViewsHandleIsNotReusedWhileItsGroupIsCached) {
    WGPUSamplerDescriptor sd{};
    sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_ClampToEdge;
    sd.magFilter = sd.minFilter = WGPUFilterMode_Nearest;
    sd.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    sd.lodMaxClamp = 32;
    sd.maxAnisotropy = 1;
    const auto sampler = gfx::cached_sampler(sd);
    // Makes a new 4 x 4 texture and a view of it. The caller owns both and must release both; the
    // texture comes back through the reference parameter.
    auto make_view = [](WGPUTexture& tex) {
        WGPUTextureDescriptor td{};
        td.usage = WGPUTextureUsage_TextureBinding;
        td.dimension = WGPUTextureDimension_2D;
        td.size = {4, 4, 1};
        td.format = gfx::gpu::color_target().format;
        td.mipLevelCount = 1;
        td.sampleCount = 1;
        tex = wgpuDeviceCreateTexture(gfx::gpu::device(), &td);
        return wgpuTextureCreateView(tex, nullptr);
    };
    // Layout and sampler are the same in each call, so the view's handle is the one thing that can
    // make two keys differ.
    auto key_for = [&](WGPUTextureView view) {
        WGPUBindGroupEntry entries[2]{};
        entries[0].binding = 0;
        entries[0].sampler = sampler;
        entries[1].binding = 1;
        entries[1].textureView = view;
        WGPUBindGroupDescriptor bd{};
        bd.layout = gfx::gpu::xfb_copy_layout();
        bd.entryCount = 2;
        bd.entries = entries;
        return gfx::cached_bind_group(bd);
    };
    WGPUTexture first_tex = nullptr;
    WGPUTextureView first = make_view(first_tex);
    ASSERT_NE(first, nullptr);
    const uint64_t first_key = key_for(first);
    // From here on the cached group is what keeps the view alive. The variable first is afterwards
    // compared as an address and not used as a view.
    wgpuTextureViewRelease(first);
    wgpuTextureRelease(first_tex);
    // Repeated because an allocator may hand out a freed address at once or some allocations
    // later. Each round releases its own view too, leaving it held by its group.
    for (int i = 0; i < 32; ++i) {
        WGPUTexture tex = nullptr;
        WGPUTextureView view = make_view(tex);
        ASSERT_NE(view, nullptr);
        EXPECT_NE(view, first) << i;
        EXPECT_NE(key_for(view), first_key) << i;
        wgpuTextureViewRelease(view);
        wgpuTextureRelease(tex);
    }
    // One group for the first view and 32 from the loop; no eviction runs in between.
    EXPECT_EQ(gfx::bind_group_count(), 33u);
    gfx::clear_caches();
    EXPECT_EQ(gfx::bind_group_count(), 0u);
}

// The label becomes the end of the test name, as in
// Backends/DeviceFrames.KeepWarmRunsAndIsCapped/vulkan, so labels must be distinct and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Backends, DeviceFrames,
                         ::testing::Values(gfx::gpu::kBackendVulkan, gfx::gpu::kBackendOpenGL,
                                           gfx::gpu::kBackendOpenGLES),
                         [](const auto& info) { return std::string(test::backend_label(info.param)); });

// Calls the device layer directly because bring_up takes the permission from the environment. The
// test relies on the Vulkan adapter being a software one, as a hardware adapter would not be
// refused.
TEST(DeviceCreation, ACpuAdapterIsRefusedUnlessAllowed) {
    test::clear_log();
    gfx::gpu::set_window_link({});
    EXPECT_FALSE(gfx::gpu::initialize(gfx::gpu::kBackendVulkan, false));
    EXPECT_TRUE(test::log_contains("Ignoring CPU adapter: ", kLogWarning));
    EXPECT_EQ(gfx::gpu::device(), nullptr);
    EXPECT_EQ(gfx::gpu::adapter(), nullptr) << "a refused adapter is released";
    // The instance stays for the next attempt, which may allow it.
    EXPECT_NE(gfx::gpu::instance(), nullptr);
    EXPECT_TRUE(gfx::gpu::initialize(gfx::gpu::kBackendVulkan, true));
    // gfx::initialize was not run here, so the device layer is all there is to shut down.
    gfx::gpu::shutdown();
}

TEST(DeviceCreation, FailedMsaaTargetsFallBackAndThenReport) {
    test::clear_log();
    // Larger than the device allows: both the 4x attempt and the plain one fail.
    ASSERT_TRUE(test::bring_up(gfx::gpu::kBackendVulkan, 40000, 100, 4));
    EXPECT_TRUE(test::log_contains("Creating the 4x MSAA render targets failed (", kLogError));
    EXPECT_TRUE(test::log_contains("continuing without MSAA"));
    EXPECT_TRUE(test::log_contains("Creating the render targets failed: ", kLogError));
    // The setting must follow the fallback, because pipelines take their sample count from it.
    EXPECT_EQ(gfx::gpu::graphics_config().msaa_samples, 1u);
    EXPECT_EQ(gfx::gpu::supported_sample_counts(), 1u);
    EXPECT_TRUE(gfx::gpu::initialized());
    test::tear_down();
}

TEST(DeviceCreation, MsaaRequestOnVulkanCoreGivesFour) {
    test::clear_log();
    ASSERT_TRUE(test::bring_up(gfx::gpu::kBackendVulkan, 320, 240, 8));
    EXPECT_TRUE(gfx::gpu::features().core);
    // A request of 8 is lowered to 4 and not to 1: the nearest supported count below it is used
    // and a warning is logged.
    EXPECT_EQ(gfx::gpu::graphics_config().msaa_samples, 4u);
    EXPECT_TRUE(test::log_contains("MSAA 8x is not supported on this device (Vulkan); using 4x", kLogWarning));
    const float c[4] = {0.1f, 0.2f, 0.3f, 1};
    ASSERT_TRUE(test::draw_frame(c, test::temp_path("msaa.ppm")));
    gfx::render_worker::wait_idle();
    test::Ppm ppm;
    ASSERT_TRUE(test::read_ppm(test::temp_path("msaa.ppm"), ppm));
    // Both pixels lie away from the triangle's edges, so all their samples agree and the resolve
    // gives the plain colour. The clear values 0.1, 0.2, 0.3 become 25.5, 51 and 76.5, within the
    // tolerance of 26, 51, 77.
    EXPECT_TRUE(near(ppm.at(160, 120), 255, 128, 0));
    EXPECT_TRUE(near(ppm.at(2, 2), 26, 51, 77))
        << int(ppm.at(2, 2)[0]) << "," << int(ppm.at(2, 2)[1]) << "," << int(ppm.at(2, 2)[2]);
    test::tear_down();
}

TEST(DeviceCreation, GlRunsInCompatibilityModeWithoutMsaa) {
    test::clear_log();
    ASSERT_TRUE(test::bring_up(gfx::gpu::kBackendOpenGLES, 320, 240, 4));
    // Without the core feature set the request for 4 samples ends at 1, and the device still
    // starts.
    EXPECT_FALSE(gfx::gpu::features().core);
    EXPECT_EQ(gfx::gpu::graphics_config().msaa_samples, 1u);
    EXPECT_TRUE(test::log_contains(", compatibility mode); using no MSAA"));
    test::tear_down();
}

TEST(DeviceDeathTest, AnUncapturedErrorAfterStartIsFatal) {
    // The threadsafe style runs the test program anew for the child instead of carrying on from a
    // bare fork, which suits code with threads. The child therefore brings up its own device
    // inside the statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            test::bring_up(gfx::gpu::kBackendVulkan);
            WGPUBufferDescriptor d{};
            d.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_MapWrite;  // not allowed together
            d.size = 16;
            wgpuDeviceCreateBuffer(gfx::gpu::device(), &d);
            for (int i = 0; i < 100; ++i) {
                // The error arrives through the event pump, so the child keeps pumping for about 1
                // s. If it survives that, the statement ends normally and the death test fails.
                gfx::gpu::process_events();
                std::this_thread::sleep_for(10ms);
            }
        },
        "WebGPU error 2: ");
}

TEST(DeviceDeathTest, LosingTheDeviceAfterStartIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            test::bring_up(gfx::gpu::kBackendVulkan);
            wgpuDeviceDestroy(gfx::gpu::device());
            for (int i = 0; i < 100; ++i) {
                // Destroying the device stands for a real loss; its callback also needs the pump
                // before the process can end with the message.
                gfx::gpu::process_events();
                std::this_thread::sleep_for(10ms);
            }
        },
        "Device lost: ");
}
