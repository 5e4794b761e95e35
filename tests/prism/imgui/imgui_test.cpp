// The ImGui integration: input layer and frame rules without a device, and
// on the real device (CPU adapters) snapshots drawn by our renderer on the
// render worker, read back pixel by pixel, with textures uploaded through
// the worker.
#include <gtest/gtest.h>
#include <imgui.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../gfx/gpu_test_util.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/render_worker.h"
#include "prism/imgui/integration.h"
#include "tests/support/temp_dir.h"

// The CPU drivers keep small allocations after the device goes; they are
// kept loaded so the leak check can name (and skip) them.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its unmangled name. Each line of the string is one
    // rule, and a leak is skipped when the text after "leak:" matches a function, source file or
    // module in its allocation stack.
    return "leak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\nleak:libEGL_mesa.so\n";
}
namespace {
// Runs during static initialization, before any test loads a driver. RTLD_NODELETE keeps a library
// mapped even after its last dlclose, so its module name can still be matched at exit. The result
// of dlopen is ignored, so a machine without one of the drivers simply goes on.
const bool kDriversPinned = [] {
    for (const char* lib : {"libvulkan_lvp.so", "libEGL_mesa.so.0"}) dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    return true;
}();
}  // namespace

namespace imgui = prism::imgui;
namespace gpu = prism::gfx::gpu;
namespace rw = prism::gfx::render_worker;

namespace {

// The folder is created on the first call and shared by all tests of the process, so later calls
// return the same path and tests can compare against it.
std::string tempDir() {
    static const test_support::TempDir dir("prism_imgui_test");
    return dir.path().string();
}

// The native size copies the framebuffer size. The scale is passed on as given, not derived, so a
// case may combine a scale with sizes that do not match it.
prism::platform::WindowSize windowSize(uint32_t w, uint32_t h, uint32_t fbw, uint32_t fbh, float scale) {
    prism::platform::WindowSize s;
    s.width = w;
    s.height = h;
    s.fb_width = fbw;
    s.fb_height = fbh;
    s.native_width = fbw;
    s.native_height = fbh;
    s.scale = scale;
    return s;
}

// ---- without a device ----------------------------------------------------

class ImGuiNoDevice : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(imgui::initialize(tempDir().c_str())); }
    void TearDown() override { imgui::shutdown(); }
};

TEST_F(ImGuiNoDevice, ContextFilesLiveInTheConfigurationFolder) {
    // ImGui stores only the pointer to this name, so the integration has to keep the string alive
    // itself. Wrapping it in std::string compares the text rather than addresses.
    EXPECT_EQ(std::string(ImGui::GetIO().IniFilename), tempDir() + "/imgui.ini");
    EXPECT_EQ(std::string(ImGui::GetIO().LogFilename), tempDir() + "/imgui.log");
    EXPECT_FALSE(imgui::initialize_backends());  // no window, no device
}

// The expected scale is framebuffer size over window size for each axis, not the scale field: the
// second case passes scale 1 but expects 300 / 600 = 0.5 for y. A window of zero size has no such
// quotient and gets 1.
TEST_F(ImGuiNoDevice, FramebufferScaleFollowsTheWindowAndIsOneForAnEmptyWindow) {
    struct Case {
        prism::platform::WindowSize size;
        float sx, sy;
    } cases[] = {
        {windowSize(640, 480, 1280, 960, 2.0f), 2.0f, 2.0f},
        {windowSize(800, 600, 800, 300, 1.0f), 1.0f, 0.5f},
        {windowSize(0, 0, 1280, 960, 2.0f), 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        int calls = 0;
        prism::platform::WindowSize seen;
        // The callback captures this iteration's locals by reference, so it is set anew before
        // each new_frame.
        imgui::set_new_frame_callback([&](const prism::platform::WindowSize& s) {
            ++calls;
            seen = s;
        });
        imgui::new_frame(c.size);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(seen, c.size);
        EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.x, float(c.size.width));
        EXPECT_FLOAT_EQ(ImGui::GetIO().DisplayFramebufferScale.x, c.sx);
        EXPECT_FLOAT_EQ(ImGui::GetIO().DisplayFramebufferScale.y, c.sy);
        const imgui::DrawData snap = imgui::snapshot_draw_data();
        EXPECT_TRUE(snap.valid());
        EXPECT_FLOAT_EQ(snap.get()->FramebufferScale.y, c.sy);
    }
}

// All input is set up first, then each device is reset on its own, which shows that a keyboard
// reset leaves the mouse buttons alone. The handler returns false for a reset although it acts on
// it.
TEST_F(ImGuiNoDevice, InputLayerWantsWhatImGuiCapturesAndFocusResetClearsInput) {
    imgui::new_frame(windowSize(640, 480, 640, 480, 1.0f));
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[10] = true;
    io.KeyCtrl = true;
    io.AddInputCharacter('x');
    io.MouseDown[0] = true;
    io.MousePos = ImVec2(5, 5);
    const imgui::LayerEvent resetKeys{imgui::kDeviceKeyboard, imgui::kEventFocusReset, nullptr};
    EXPECT_FALSE(imgui::layer_handler(resetKeys));
    EXPECT_FALSE(io.KeysDown[10]);
    EXPECT_FALSE(io.KeyCtrl);
    EXPECT_EQ(io.InputQueueCharacters.Size, 0);
    EXPECT_TRUE(io.MouseDown[0]);
    const imgui::LayerEvent resetMouse{imgui::kDeviceMouse, imgui::kEventFocusReset, nullptr};
    EXPECT_FALSE(imgui::layer_handler(resetMouse));
    EXPECT_FALSE(io.MouseDown[0]);
    EXPECT_FALSE(ImGui::IsMousePosValid(&io.MousePos));
    // Other device kinds are never handled.
    EXPECT_FALSE(imgui::layer_handler({5, 0, nullptr}));

    // Wants mirror ImGui's capture flags after a frame with a hovered window.
    imgui::snapshot_draw_data();
    io.MousePos = ImVec2(20, 20);
    imgui::new_frame(windowSize(640, 480, 640, 480, 1.0f));
    // Position and size are fixed for the next Begin, so the mouse at (20, 20) is inside the
    // window whatever ImGui's default placement or saved settings say.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 200));
    ImGui::Begin("hover");
    ImGui::End();
    imgui::snapshot_draw_data();
    // ImGui picks the hovered window in NewFrame, from windows submitted earlier. The capture flag
    // for "hover" can therefore only be seen after this second frame starts.
    imgui::new_frame(windowSize(640, 480, 640, 480, 1.0f));
    EXPECT_EQ(imgui::layer_wants(imgui::kDeviceMouse), io.WantCaptureMouse);
    // Checked apart from the comparison above, which would also hold if both sides were false.
    EXPECT_TRUE(imgui::layer_wants(imgui::kDeviceMouse));
    EXPECT_FALSE(imgui::layer_wants(imgui::kDeviceKeyboard));
    imgui::snapshot_draw_data();
}

// The integration has to remember whether it set the flag itself. In the last part the flag is
// already on when true is requested, so the later false must leave it on for its other owner.
TEST_F(ImGuiNoDevice, CursorFlagIsClearedOnlyWhenWeSetIt) {
    ImGuiIO& io = ImGui::GetIO();
    imgui::set_no_cursor_change(true);
    EXPECT_TRUE(io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange);
    imgui::set_no_cursor_change(false);
    EXPECT_FALSE(io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange);
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;  // set by someone else
    imgui::set_no_cursor_change(true);
    imgui::set_no_cursor_change(false);
    EXPECT_TRUE(io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange);
}

// ImGui requires a frame to be ended before NewFrame is called again, so new_frame must close the
// open one first. The snapshot then belongs to the second frame.
TEST_F(ImGuiNoDevice, AFrameNeverSnapshottedIsClosedByTheNextOne) {
    imgui::new_frame(windowSize(320, 240, 320, 240, 1.0f));
    ImGui::Begin("left open");
    ImGui::End();
    imgui::new_frame(windowSize(320, 240, 320, 240, 1.0f));
    const imgui::DrawData snap = imgui::snapshot_draw_data();
    EXPECT_TRUE(snap.valid());
}

// No new_frame has run here, so there is nothing to snapshot. Both render calls pass a null
// encoder, which means invalid data has to be rejected before the pass is used. The counter is
// compared with its earlier value because other tests may have raised it.
TEST_F(ImGuiNoDevice, SnapshotOutsideAFrameIsInvalidAndRendersNothing) {
    const imgui::DrawData none = imgui::snapshot_draw_data();
    EXPECT_FALSE(none.valid());
    const uint64_t before = imgui::stats().draws_rendered;
    imgui::render(nullptr, none);
    imgui::render(nullptr, imgui::DrawData());
    EXPECT_EQ(imgui::stats().draws_rendered, before);
}

TEST(ImGuiUpload, RowPitchRoundsUpTo256) {
    // A row takes four bytes a pixel: 64 pixels fill 256 bytes exactly, 65 need 260 and go up to
    // 512, and 1774 need 7096 and go up to 7168.
    struct Case {
        uint32_t width, pitch;
    } cases[] = {{1, 256}, {10, 256}, {64, 256}, {65, 512}, {1774, 7168}};
    for (const Case& c : cases) EXPECT_EQ(imgui::upload_row_pitch(c.width), c.pitch) << c.width;
}

// ---- on the device -------------------------------------------------------

class ImGuiDevice : public ::testing::TestWithParam<uint32_t> {
protected:
    // The device and the render worker only: the frame core's run-long
    // buffers (about a gigabyte) are not needed here.
    void SetUp() override {
        // The last argument 0 keeps a value already set in the environment. It has to be set
        // before the device is created, so that EGL can work without a display.
        setenv("EGL_PLATFORM", "surfaceless", 0);
        gpu::Options options;
        options.offscreen_width = 320;
        options.offscreen_height = 240;
        gpu::set_options(options);
        gpu::set_window_link({});
        ASSERT_TRUE(prism::gfx::gpu::initialize(GetParam(), true)) << prism::test::backend_label(GetParam());
        // GL contexts belong to one thread: there the work stays on this one,
        // as the frame core does it.
        const WGPUBackendType type = gpu::backend_type();
        // Tests use post_task and wait_idle the same way whether or not the worker was started.
        if (type != WGPUBackendType_OpenGL && type != WGPUBackendType_OpenGLES) rw::start();
        ASSERT_TRUE(imgui::initialize(tempDir().c_str()));
        // Needs both the device and the ImGui context, so it comes last; without a device it
        // returns false.
        ASSERT_TRUE(imgui::initialize_backends());
    }
    void TearDown() override {
        // ImGui goes first, while the device its objects belong to still exists. Tests do not
        // remove their textures, so the count of zero shows that shutdown released them. The
        // worker is drained and stopped before the device is closed.
        imgui::shutdown();
        EXPECT_EQ(imgui::stats().live_textures, 0u);
        rw::wait_idle();
        rw::stop();
        gpu::shutdown();
    }

    // Draws the snapshot into a BGRA8 target on the render worker and reads
    // the pixels back (4 bytes a pixel, B G R A).
    std::vector<uint8_t> drawAndRead(const imgui::DrawData& snap, uint32_t w, uint32_t h) {
        WGPUDevice device = gpu::device();
        WGPUTextureDescriptor td{};
        td.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
        td.dimension = WGPUTextureDimension_2D;
        td.size = {w, h, 1};
        // WebGPU accepts a pipeline only in a pass with the same colour format, so this must stay
        // equal to the format the ImGui renderer draws to.
        td.format = WGPUTextureFormat_BGRA8Unorm;
        td.mipLevelCount = 1;
        td.sampleCount = 1;
        WGPUTexture target = wgpuDeviceCreateTexture(device, &td);
        WGPUTextureView view = wgpuTextureCreateView(target, nullptr);
        // WebGPU wants the rows of a texture-to-buffer copy aligned to 256 bytes. At w = 160 a row
        // of 640 bytes gets a pitch of 768; at w = 320 the 1280 bytes already fit.
        const uint32_t pitch = (w * 4 + 255) / 256 * 256;
        WGPUBufferDescriptor bd{};
        bd.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
        bd.size = uint64_t(pitch) * h;
        WGPUBuffer readback = wgpuDeviceCreateBuffer(device, &bd);
        // The task captures this function's locals by reference, so wait_idle below must come
        // before any of them is read, released or goes out of scope.
        rw::post_task([&] {
            WGPUCommandEncoder enc = wgpuDeviceCreateCommandEncoder(device, nullptr);
            WGPURenderPassColorAttachment ca{};
            ca.view = view;
            // A 2D view must have the undefined value here; the zero left by the initializer would
            // name a slice and fail validation.
            ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
            ca.loadOp = WGPULoadOp_Clear;
            ca.storeOp = WGPUStoreOp_Store;
            ca.clearValue = {0, 0, 0, 1};
            WGPURenderPassDescriptor rp{};
            rp.colorAttachmentCount = 1;
            rp.colorAttachments = &ca;
            WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(enc, &rp);
            imgui::render(pass, snap);
            // The pass has to end before the encoder can record the copy.
            wgpuRenderPassEncoderEnd(pass);
            wgpuRenderPassEncoderRelease(pass);
            WGPUTexelCopyTextureInfo src{target, 0, {0, 0, 0}, WGPUTextureAspect_All};
            WGPUTexelCopyBufferInfo dst{{0, pitch, h}, readback};
            WGPUExtent3D extent{w, h, 1};
            wgpuCommandEncoderCopyTextureToBuffer(enc, &src, &dst, &extent);
            WGPUCommandBuffer cb = wgpuCommandEncoderFinish(enc, nullptr);
            wgpuQueueSubmit(gpu::queue(), 1, &cb);
            wgpuCommandBufferRelease(cb);
            wgpuCommandEncoderRelease(enc);
        });
        rw::wait_idle();
        // Zero stands for "no answer yet", as the success status is not zero. It is atomic because
        // the callback writes it while the loop below polls it.
        std::atomic<int> status{0};
        WGPUBufferMapCallbackInfo info{};
        // In this mode the callback can run inside event processing, so the loop has to keep
        // calling process_events or the status may never change.
        info.mode = WGPUCallbackMode_AllowProcessEvents;
        info.callback = [](WGPUMapAsyncStatus s, WGPUStringView, void* u, void*) {
            static_cast<std::atomic<int>*>(u)->store(int(s));
        };
        info.userdata1 = &status;
        wgpuBufferMapAsync(readback, WGPUMapMode_Read, 0, size_t(bd.size), info);
        // At most 10000 rounds of 500 microseconds, about five seconds; after that the status
        // check fails the test instead of hanging it.
        for (int i = 0; i < 10000 && status == 0; ++i) {
            gpu::process_events();
            usleep(500);
        }
        // Starts as zeros at full size, so callers can index any pixel even when mapping failed.
        std::vector<uint8_t> out(size_t(w) * h * 4);
        EXPECT_EQ(status.load(), int(WGPUMapAsyncStatus_Success));
        if (status == int(WGPUMapAsyncStatus_Success)) {
            const auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(readback, 0, size_t(bd.size)));
            // Copies w * 4 bytes from each row and leaves out the padding, so the result is
            // tightly packed. This must happen before the unmap, which ends the validity of p.
            for (uint32_t y = 0; y < h; ++y)
                memcpy(out.data() + size_t(y) * w * 4, p + size_t(y) * pitch, size_t(w) * 4);
            wgpuBufferUnmap(readback);
        }
        wgpuBufferRelease(readback);
        wgpuTextureViewRelease(view);
        wgpuTextureRelease(target);
        return out;
    }
};

TEST_P(ImGuiDevice, SnapshotIsDrawnWithTexturesWhileTheNextFrameIsBuilt) {
    const uint32_t W = 160, H = 120;
    // A 2x2 texture: red, green / blue, white.
    const uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    void* tex = imgui::add_texture(2, 2, px);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(imgui::stats().live_textures, 1u);

    imgui::new_frame(windowSize(W, H, W, H, 1.0f));
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    // A solid rectangle through the font atlas's white texel, and the image.
    bg->AddRectFilled(ImVec2(0, 0), ImVec2(40, 40), IM_COL32(255, 128, 0, 255));
    bg->AddImage(tex, ImVec2(80, 0), ImVec2(160, 80));
    // The snapshot must own copies of the draw lists: the frame built next reuses ImGui's storage,
    // and this one is only drawn afterwards.
    const imgui::DrawData snap = imgui::snapshot_draw_data();
    ASSERT_TRUE(snap.valid());

    // The next frame is built (and its lists reused) before the snapshot is drawn.
    imgui::new_frame(windowSize(W, H, W, H, 1.0f));
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(160, 120), IM_COL32(0, 0, 255, 255));
    const imgui::DrawData next = imgui::snapshot_draw_data();

    const uint64_t draws = imgui::stats().draws_rendered;
    const std::vector<uint8_t> img = drawAndRead(snap, W, H);
    // The counter goes up by one for the whole snapshot, although the rectangle and the image use
    // different textures.
    EXPECT_EQ(imgui::stats().draws_rendered, draws + 1);
    auto at = [&](uint32_t x, uint32_t y) { return &img[(size_t(y) * W + x) * 4]; };  // B G R A
    auto expect = [&](uint32_t x, uint32_t y, int r, int g, int b) {
        const uint8_t* p = at(x, y);
        // Index 2 is red and index 0 is blue. The tolerance of 3 allows for rounding differences
        // between drivers.
        EXPECT_NEAR(p[2], r, 3) << x << "," << y;
        EXPECT_NEAR(p[1], g, 3) << x << "," << y;
        EXPECT_NEAR(p[0], b, 3) << x << "," << y;
    };
    expect(20, 20, 255, 128, 0);  // the rectangle
    expect(60, 100, 0, 0, 0);     // the clear colour, untouched
    // The image's corners (filtering blends the texels towards the middle).
    expect(82, 2, 255, 0, 0);
    expect(157, 2, 0, 255, 0);
    expect(82, 77, 0, 0, 255);
    expect(157, 77, 255, 255, 255);

    const std::vector<uint8_t> second = drawAndRead(next, W, H);
    EXPECT_NEAR(second[0], 255, 3);  // blue everywhere
    EXPECT_NEAR(second[2], 0, 3);
}

TEST_P(ImGuiDevice, AScaleChangeRecreatesTheRendererOnce) {
    imgui::new_frame(windowSize(160, 120, 160, 120, 1.0f));
    imgui::snapshot_draw_data();
    // The count is taken as a baseline instead of being expected to be 1, since the statistics may
    // include builds from earlier tests.
    const uint64_t first = imgui::stats().device_object_builds;
    EXPECT_GE(first, 1u);
    for (int i = 0; i < 3; ++i) {
        imgui::new_frame(windowSize(160, 120, 160, 120, 1.0f));
        imgui::snapshot_draw_data();
    }
    EXPECT_EQ(imgui::stats().device_object_builds, first);
    // Three frames at the new scale may add only one build: the first rebuilds, the others must
    // find the scale unchanged.
    for (int i = 0; i < 3; ++i) {
        imgui::new_frame(windowSize(160, 120, 320, 240, 2.0f));
        imgui::snapshot_draw_data();
    }
    EXPECT_EQ(imgui::stats().device_object_builds, first + 1);
    // Still draws after the rebuild (fonts included).
    imgui::new_frame(windowSize(160, 120, 320, 240, 2.0f));
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(160, 120), IM_COL32(0, 255, 0, 255));
    const std::vector<uint8_t> img = drawAndRead(imgui::snapshot_draw_data(), 320, 240);
    EXPECT_NEAR(img[1], 255, 3);
    // The last pixel, (319, 239), is green only if the 160 x 120 rectangle was scaled by 2 to fill
    // the target; unscaled it would end at (159, 119).
    EXPECT_NEAR(img[(239 * 320 + 319) * 4 + 1], 255, 3);
}

TEST_P(ImGuiDevice, AFramebufferLargerThanTheSurfaceStaysInsideIt) {
    // The surface (the offscreen 320 x 240 here) can lag behind a resize that
    // ImGui already sees; viewport and scissors must stay inside the target,
    // or the device refuses the pass.
    ASSERT_EQ(gpu::graphics_config().surface.width, 320u);
    imgui::new_frame(windowSize(640, 480, 640, 480, 1.0f));
    // The rectangle covers the whole 640 x 480 frame, so the first and last pixels of the smaller
    // target must both be red once the pass is accepted.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(640, 480), IM_COL32(255, 0, 0, 255));
    const std::vector<uint8_t> img = drawAndRead(imgui::snapshot_draw_data(), 320, 240);
    EXPECT_NEAR(img[2], 255, 3);
    EXPECT_NEAR(img[(239 * 320 + 319) * 4 + 2], 255, 3);
}

TEST_P(ImGuiDevice, UploadBufferRowsUseThePitch) {
    std::vector<uint8_t> px(10 * 3 * 4, 7);
    const auto b = imgui::create_upload_buffer(10, 3, px.data());
    ASSERT_NE(b, nullptr);
    // Ten pixels are 40 bytes, padded to 256, so three rows make 768 bytes.
    EXPECT_EQ(wgpuBufferGetSize(b), 3u * 256u);
    wgpuBufferUnmap(b);
    EXPECT_EQ(imgui::create_upload_buffer(0, 3, px.data()), nullptr);
    EXPECT_EQ(imgui::add_texture(10, 3, nullptr), nullptr);
    // Larger than the device allows: refused, nothing kept.
    const uint32_t limit = gpu::device_limits().maxTextureDimension2D;
    // px holds just 120 bytes, far fewer than this width needs, so the size has to be refused
    // before any pixel is read.
    EXPECT_EQ(imgui::add_texture(limit + 1, 1, px.data()), nullptr);
    EXPECT_EQ(imgui::stats().live_textures, 0u);
}

// Runs each ImGuiDevice test once per backend. The label becomes part of the test name, so it must
// be unique and made of characters GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(Backends, ImGuiDevice, ::testing::Values(gpu::kBackendVulkan, gpu::kBackendOpenGLES),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                             return std::string(prism::test::backend_label(i.param));
                         });

}  // namespace
