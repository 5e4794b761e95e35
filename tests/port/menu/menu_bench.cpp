// The menu's CPU cost per display frame on the CPU WebGPU device (Mesa's
// lavapipe), with ImGui's renderer on it: ImGui's new frame with the
// menu-size step, the driver, the overlays and the open page, and the
// snapshot of the draw lists that the render worker draws. The largest page
// is the Sound page with a jukebox of 200 sequences. Run by hand, not by
// CTest.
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
#include "prism/imgui/integration.h"
#include "src/recomp/audio/jukebox.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/recomp/audio/jai_archive.h"

namespace {

std::vector<std::uint8_t> bigArchive(const std::string& path) {
    if (path != "/AudioRes/JaiInit.aaf") return {};
    std::vector<jai_test::Entry> entries;
    for (std::uint32_t i = 0; i < 201; ++i)
        entries.push_back({"bgm_" + std::to_string(i), 0x1000 * i, i % 17 == 3 ? 0x20u : 0x900u});
    return jai_test::archive(entries);
}

struct Rig {
    prism::WindowSize size;
    std::filesystem::path dir;

    bool start() {
        dir = std::filesystem::temp_directory_path() / ("menu_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        if (!prism::test::bring_up(prism::gpu::kBackendVulkan, 1280, 720)) return false;
        if (!prism::imgui::initialize(dir.c_str()) || !prism::imgui::initialize_backends()) return false;
        size.width = size.fb_width = size.native_width = 1280;
        size.height = size.fb_height = size.native_height = 720;
        size.scale = 1.0f;
        port::menu::installScaleHandler(false);
        recomp::jukebox::setDiscReader(bigArchive);
        port::menu::state().topTabRequest = "Sound";
        port::settings().enhancements.show_fps = true;
        return true;
    }

    prism::imgui::DrawData frame() {
        prism::imgui::new_frame(size);
        port::menu::drawFrame();
        return prism::imgui::snapshot_draw_data();
    }

    void stop() {
        prism::imgui::shutdown();
        prism::test::tear_down();
        std::filesystem::remove_all(dir);
    }
};

// With the Sound page open (1), and with the menu closed: the overlays only (0).
void BM_MenuFrame(benchmark::State& state) {
    Rig rig;
    if (!rig.start()) {
        state.SkipWithError("no CPU device");
        return;
    }
    port::menu::state().open = state.range(0) != 0;
    for (int i = 0; i < 10; ++i) rig.frame();
    for (auto _ : state) benchmark::DoNotOptimize(rig.frame());
    rig.stop();
}
BENCHMARK(BM_MenuFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
