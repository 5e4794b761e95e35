#pragma once
// The menu on the CPU WebGPU device for the benchmarks: a data folder of its
// own, ImGui with its renderer, a 1280x720 window, and one display frame
// (ImGui's new frame, the menu, the snapshot the render worker draws).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "port/menu/f1_menu.h"
#include "port/menu/scale.h"
#include "prism/gfx/gpu.h"
#include "prism/imgui/integration.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/support/temp_dir.h"

namespace menu_test {

struct DeviceRig {
    prism::platform::WindowSize size;
    std::unique_ptr<test_support::TempDir> tmp;  // removed with the rig, also when a run stops early
    std::filesystem::path dir;

    // False without a CPU device.
    bool start(const std::string& name) {
        tmp = std::make_unique<test_support::TempDir>(name.c_str());
        dir = tmp->path();
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        if (!prism::test::bring_up(prism::gfx::gpu::kBackendVulkan, 1280, 720)) return false;
        if (!prism::imgui::initialize(dir.c_str()) || !prism::imgui::initialize_backends()) return false;
        size.width = size.fb_width = size.native_width = 1280;
        size.height = size.fb_height = size.native_height = 720;
        size.scale = 1.0f;
        port::menu::installScaleHandler(false);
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

}  // namespace menu_test
