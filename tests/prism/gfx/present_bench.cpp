// Cost of an empty frame with presentation (begin, hand-off, submit,
// present) in a real window on the CPU device, through the platform's entry
// points: what the main thread pays, and the full round trip through the
// render worker. Needs a display: run it under `xvfb-run -a`.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "prism/gfx/frame.h"
#include "prism/gfx/render_worker.h"
#include "prism/prism.h"

namespace {

uint64_t g_skipped = 0;

void empty_frame() {
    prism_update();
    if (!prism_begin_frame()) {
        ++g_skipped;
        return;
    }
    prism_end_frame();
}

void BM_PresentedFrameMainThreadSide(benchmark::State& state) {
    for (auto _ : state) empty_frame();
    prism::gfx::render_worker::wait_idle();
    state.counters["skipped"] = static_cast<double>(g_skipped);
}
BENCHMARK(BM_PresentedFrameMainThreadSide)->Unit(benchmark::kMicrosecond);

void BM_PresentedFrameThroughTheWorker(benchmark::State& state) {
    for (auto _ : state) {
        empty_frame();
        prism::gfx::render_worker::wait_idle();
    }
    state.counters["skipped"] = static_cast<double>(g_skipped);
}
BENCHMARK(BM_PresentedFrameThroughTheWorker)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no display: run under xvfb-run -a\n");
        return 1;
    }
    setenv("QV_ALLOW_CPU_GPU", "1", 0);
    const std::string dir = (std::filesystem::temp_directory_path() / "prism_present_bench").string();
    std::filesystem::create_directories(dir);
    PrismConfig cfg{};
    cfg.app_name = "Prism present benchmark";
    cfg.config_dir = dir.c_str();
    cfg.cache_dir = dir.c_str();
    cfg.backend = 4;  // Vulkan: the render worker is used there
    cfg.allow_cpu_adapter = 1;
    cfg.vsync = 0;
    cfg.window_width = 640;
    cfg.window_height = 480;
    prism::gfx::debug_set_buffer_size_shift(3);
    const PrismInfo info = prism_initialize(0, nullptr, &cfg);
    if (!info.window) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    prism_shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
