// The menu's CPU cost per display frame on the CPU WebGPU device (Mesa's
// lavapipe): the main thread's share (ImGui's new frame with the menu-size
// step, the driver, the overlays and the open page, the snapshot of the draw
// lists) and the render worker's (the snapshot encoded into a render pass and
// submitted). The largest page is the Sound page with a jukebox of 200
// sequences. Run by hand, not by CTest.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "port/menu/jukebox_page.h"
#include "port/menu/menu.h"
#include "port/menu/scale.h"
#include "port/menu/state.h"
#include "port/shell/settings.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/render_worker.h"
#include "prism/imgui/integration.h"
#include "src/recomp/audio/jukebox.h"
#include "tests/recomp/audio/jai_archive.h"

namespace {

namespace gpu = prism::gpu;
namespace rw = prism::gfx::render_worker;

std::vector<std::uint8_t> bigArchive(const std::string& path) {
    if (path != "/AudioRes/JaiInit.aaf") return {};
    std::vector<jai_test::Entry> entries;
    for (std::uint32_t i = 0; i < 201; ++i)
        entries.push_back({"bgm_" + std::to_string(i), 0x1000 * i, i % 17 == 3 ? 0x20u : 0x900u});
    return jai_test::archive(entries);
}

struct Rig {
    bool device = false;
    WGPUTexture target = nullptr;
    WGPUTextureView view = nullptr;
    prism::WindowSize size;
    std::filesystem::path dir;

    bool start(bool withDevice) {
        dir = std::filesystem::temp_directory_path() / ("menu_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        if (withDevice) {
            setenv("EGL_PLATFORM", "surfaceless", 0);
            gpu::Options options;
            options.offscreen_width = 1280;
            options.offscreen_height = 720;
            gpu::set_options(options);
            gpu::set_window_link({});
            if (!gpu::initialize(gpu::kBackendVulkan, true)) return false;
            rw::start();
            device = true;
        }
        if (!prism::imgui::initialize(dir.c_str())) return false;
        if (device && !prism::imgui::initialize_backends()) return false;
        if (device) {
            WGPUTextureDescriptor td{};
            td.usage = WGPUTextureUsage_RenderAttachment;
            td.dimension = WGPUTextureDimension_2D;
            td.size = {1280, 720, 1};
            td.format = WGPUTextureFormat_BGRA8Unorm;
            td.mipLevelCount = 1;
            td.sampleCount = 1;
            target = wgpuDeviceCreateTexture(gpu::device(), &td);
            view = wgpuTextureCreateView(target, nullptr);
        }
        size.width = size.fb_width = size.native_width = 1280;
        size.height = size.fb_height = size.native_height = 720;
        size.scale = 1.0f;
        port::menu::installScaleHandler(false);
        recomp::jukebox::setDiscReader(bigArchive);
        port::menu::state().open = true;
        port::menu::state().topTabRequest = "Sound";
        port::settings().enhancements.show_fps = true;
        return true;
    }

    prism::imgui::DrawData mainThreadFrame() {
        prism::imgui::new_frame(size);
        port::menu::drawFrame();
        return prism::imgui::snapshot_draw_data();
    }

    void encode(const prism::imgui::DrawData& snap) {
        rw::post_task([this, snap] {
            WGPUCommandEncoder enc = wgpuDeviceCreateCommandEncoder(gpu::device(), nullptr);
            WGPURenderPassColorAttachment ca{};
            ca.view = view;
            ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
            ca.loadOp = WGPULoadOp_Clear;
            ca.storeOp = WGPUStoreOp_Store;
            WGPURenderPassDescriptor rp{};
            rp.colorAttachmentCount = 1;
            rp.colorAttachments = &ca;
            WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(enc, &rp);
            prism::imgui::render(pass, snap);
            wgpuRenderPassEncoderEnd(pass);
            wgpuRenderPassEncoderRelease(pass);
            WGPUCommandBuffer cb = wgpuCommandEncoderFinish(enc, nullptr);
            wgpuQueueSubmit(gpu::queue(), 1, &cb);
            wgpuCommandBufferRelease(cb);
            wgpuCommandEncoderRelease(enc);
        });
        rw::wait_idle();
    }

    void stop() {
        prism::imgui::shutdown();
        if (view) wgpuTextureViewRelease(view);
        if (target) wgpuTextureRelease(target);
        if (device) {
            rw::wait_idle();
            rw::stop();
            gpu::shutdown();
        }
        std::filesystem::remove_all(dir);
    }
};

// The main thread's share with the Sound page open (the menu closed: the
// overlays only).
void BM_MenuMainThread(benchmark::State& state) {
    Rig rig;
    if (!rig.start(true)) {
        state.SkipWithError("no CPU device");
        return;
    }
    port::menu::state().open = state.range(0) != 0;
    for (int i = 0; i < 10; ++i) rig.mainThreadFrame();
    for (auto _ : state) benchmark::DoNotOptimize(rig.mainThreadFrame());
    rig.stop();
}
BENCHMARK(BM_MenuMainThread)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The render worker's share: that frame's draw lists encoded and submitted
// on the CPU device.
void BM_MenuRenderWorker(benchmark::State& state) {
    Rig rig;
    if (!rig.start(true)) {
        state.SkipWithError("no CPU device");
        return;
    }
    prism::imgui::DrawData snap;
    for (int i = 0; i < 10; ++i) snap = rig.mainThreadFrame();
    for (auto _ : state) rig.encode(snap);
    rig.stop();
}
BENCHMARK(BM_MenuRenderWorker)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
