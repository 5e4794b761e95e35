// The controls window's CPU cost per display frame on the CPU WebGPU device
// (Mesa's lavapipe), with ImGui's renderer on it: ImGui's new frame, the
// menu with its Controls page open on one tab (the DSU client polled, the
// ports resolved), and the snapshot of the draw lists the render worker
// draws. Run by hand, not by CTest.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "port/controls/controls.h"
#include "port/controls/controls_window.h"
#include "port/controls/window_parts.h"
#include "port/menu/state.h"
#include "tests/port/menu/device_rig.h"

namespace {

const char* const kTabs[] = {"Controller", "Ports", "Bindings", "Analog", "DSU", "Online"};
const char* const kPad = "03000000de280000ff11000001000000";

struct Rig : menu_test::DeviceRig {
    bool start() {
        if (!DeviceRig::start("controls_bench")) return false;
        port::menu::sources().drawControlsWindow = [](const std::string& tab) {
            if (!tab.empty()) port::controls::setRequestedTab(tab.c_str());
            return port::controls::drawWindow();
        };
        // A controller model's profile for the Calibration tab.
        port::controls::settings().pads.emplace(kPad, port::controls::defaultPadProfile(5, "Bench Pad"));
        port::menu::state().open = true;
        return true;
    }
};

void BM_ControlsWindowFrame(benchmark::State& state) {
    Rig rig;
    if (!rig.start()) {
        state.SkipWithError("no CPU device");
        return;
    }
    const char* tab = kTabs[state.range(0)];
    state.SetLabel(tab);
    port::menu::state().topTabRequest = "Controls";
    port::menu::state().controlsTabRequest = tab;
    port::controls::window::chooseProfile(std::string(tab) == "Analog" ? kPad : "keyboard");
    for (int i = 0; i < 10; ++i) rig.frame();
    // The tab is open: its tab bar selects it.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    bool open = false;
    for (int i = 0; i < g.TabBars.GetMapSize(); ++i)
        if (ImGuiTabBar* bar = g.TabBars.TryGetMapData(i))
            if (const ImGuiTabItem* t = ImGui::TabBarFindTabByID(bar, bar->SelectedTabId))
                open |= std::string(bar->GetTabName(t)) == (std::string(tab) == "Analog" ? "Calibration" : tab);
    if (!open) {
        state.SkipWithError("the tab did not open");
        rig.stop();
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(rig.frame());
    rig.stop();
}
BENCHMARK(BM_ControlsWindowFrame)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
