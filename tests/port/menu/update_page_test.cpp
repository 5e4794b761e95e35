// One real update from the start screen's Updates page: the start-up check
// against a fake release feed on loopback TLS, then the page's buttons
// pressed by the click script ("Download and install", "Install and restart"
// and its confirmation), which download and verify a real package, install it
// and restart into the new (marker) program. The child process that restarts
// is this test program run on its disabled child test.
#include "port/menu/f1_menu.h"
#include "port/menu/harness.h"
#include "port/menu/state.h"
#include "prism/imgui/integration.h"
#include "tests/port/base/child.h"
#include "tests/port/update/updater_fixture.h"

namespace updater_test {
namespace {

const char* const kMarker = "MENU_UPDATE_MARKER";

fs::path self() { return fs::read_symlink("/proc/self/exe"); }

class MenuUpdate : public UpdaterTest {};

// Frames of the start screen's Updates page until `done` holds (bounded).
bool pageUntil(const std::function<bool()>& done, int frames = 600) {
    prism::platform::WindowSize window;
    window.width = window.fb_width = window.native_width = 1280;
    window.height = window.fb_height = window.native_height = 720;
    window.scale = 1.0f;
    for (int i = 0; i < frames; ++i) {
        prism::imgui::new_frame(window);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 720));
        ImGui::Begin("start");
        port::menu::drawStartScreenUpdates();
        ImGui::End();
        prism::imgui::snapshot_draw_data();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(MenuUpdate, DISABLED_Child) {
    const char* marker = std::getenv(kMarker);
    ASSERT_NE(marker, nullptr);
    // The running program: 1.7.4 in a release folder; its next start writes the marker.
    writeTree(install_, programFiles("1.7.4", marker));
    Release release;
    const std::string bytes = makePackage(root_ / "packages", release.assetName, programFiles("1.8.0", marker));
    release.digest = "sha256:" + sha256Of(bytes);
    site_->feed(release.json(bytes.size()));
    site_->package(release, bytes);

    up::startupCheck();
    ASSERT_TRUE(up::testing::waitIdle(30000));
    ASSERT_EQ(up::status().state, up::kAvailable) << up::status().message;
    ASSERT_TRUE(prism::imgui::initialize((root_ / "imgui").c_str()));
    port::menu::setClickScript("0:Download and install");
    ASSERT_TRUE(pageUntil([] { return up::status().state == up::kReadyToInstall; }, 3000)) << up::status().message;
    port::menu::setClickScript("0:Install and restart;0:Install and restart##confirm");
    pageUntil([] { return false; }, 60);
    FAIL() << "still running: " << up::status().state << " " << up::status().message;
}

TEST_F(MenuUpdate, TheUpdatesPageInstallsARealReleaseAndRestartsIntoIt) {
    const fs::path marker = root_ / "marker.txt";
    // The child ends in the restart, past its own clean-up: its folders go
    // inside this test's.
    Child c = Child::start(self(), {"--gtest_filter=MenuUpdate.DISABLED_Child", "--gtest_also_run_disabled_tests"},
                           {{kMarker, marker.string()}, {"TMPDIR", root_.path().string()}}, {}, root_ / "child.log");
    const int code = c.wait(120000);
    const std::string out = c.output();
    // The restart replaced the child with the new program, which ran and ended.
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(test_support::readText(marker),
              "1.8.0 --gtest_filter=MenuUpdate.DISABLED_Child --gtest_also_run_disabled_tests\n")
        << out;
    // The confirmation's own line would come after the click: the restart comes first.
    for (const char* line : {"[menu-click] Download and install", "[menu-click] Install and restart frame",
                             "[update] installed 4 files; restarting"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

}  // namespace
}  // namespace updater_test
