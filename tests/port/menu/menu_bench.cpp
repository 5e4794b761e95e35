// The menu's CPU cost per display frame on the CPU WebGPU device (Mesa's
// lavapipe), with ImGui's renderer on it: ImGui's new frame with the
// menu-size step, the driver, the overlays and the open page, and the
// snapshot of the draw lists that the render worker draws. The largest pages
// are the Sound page with a jukebox of 200 sequences and the enhanced
// lighting page. Run by hand, not by
// CTest.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstring>
#include <string>

#include "port/base/settings.h"
#include "port/menu/harness.h"
#include "port/menu/jukebox_page.h"
#include "port/menu/state.h"
#include "src/recomp/console/audio/jukebox.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/dev/dev.h"
#include "src/recomp/game/dev/report_texts.h"
#include "tests/port/menu/device_rig.h"
#include "tests/recomp/console/audio/jai_archive.h"

namespace {

std::vector<std::uint8_t> bigArchive(const std::string& path) {
    if (path != "/AudioRes/JaiInit.aaf") return {};
    std::vector<jai_test::Entry> entries;
    for (std::uint32_t i = 0; i < 201; ++i)
        entries.push_back({"bgm_" + std::to_string(i), 0x1000 * i, i % 17 == 3 ? 0x20u : 0x900u});
    return jai_test::archive(entries);
}

struct Rig : menu_test::DeviceRig {
    bool start() {
        if (!DeviceRig::start("menu_bench")) return false;
        recomp::audio::jukebox::setDiscReader(bigArchive);
        port::menu::state().topTabRequest = "Sound";
        port::settings().enhancements.show_fps = true;
        return true;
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

// The longest settings page: Visuals > Enhanced lighting with every row in
// use (compare BM_MenuFrame/1, the Sound page with its jukebox).
void BM_LightingPage(benchmark::State& state) {
    Rig rig;
    if (!rig.start()) {
        state.SkipWithError("no CPU device");
        return;
    }
    port::settings().enhanced_lighting.enabled = true;
    port::settings().enhanced_lighting.preset = port::EnhancedPreset::Custom;
    port::menu::state().topTabRequest = "Visuals";
    port::menu::state().subTabRequest = "Enhanced lighting";
    port::menu::state().open = true;
    for (int i = 0; i < 10; ++i) rig.frame();
    if (port::menu::widgetDisabled("Candles") != false) {
        state.SkipWithError("the page is not drawn");
        rig.stop();
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(rig.frame());
    port::settings().enhanced_lighting = port::Settings{}.enhanced_lighting;
    rig.stop();
}
BENCHMARK(BM_LightingPage)->Unit(benchmark::kMillisecond);

// The menu closed with the developer overlays on: the info window and 20 of
// the game's report texts a frame (compare BM_MenuFrame/0).
void BM_DevOverlays(benchmark::State& state) {
    Rig rig;
    if (!rig.start() || !recomp::allocGuestMemory()) {
        state.SkipWithError("no CPU device");
        return;
    }
    port::menu::state().open = false;
    recomp::dev::setInfoOverlay(true);
    constexpr recomp::u32 kText = 0x80710000;
    std::memcpy(recomp::hostp(kText), "emitter 12 / particle 340 / child 8", 36);
    for (int i = 0; i < 20; ++i) recomp::dev::captureReport(16, 16 + 22 * i, kText, 36);
    recomp::dev::exchangeReports();
    for (int i = 0; i < 10; ++i) rig.frame();
    for (auto _ : state) benchmark::DoNotOptimize(rig.frame());
    recomp::dev::setInfoOverlay(false);
    rig.stop();
}
BENCHMARK(BM_DevOverlays)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
