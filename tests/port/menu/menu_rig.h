#pragma once
// The menu headless: the platform's ImGui context (with its imgui.ini in a
// folder of the test) and frames through the platform's own new-frame and
// snapshot calls, without a window or a device; settings.ini in the data
// folder the test names; the menu's clocks and sources the test's own; and
// what the menu logs, captured.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "port/base/data_location.h"
#include "port/base/settings.h"
#include "port/menu/f1_menu.h"
#include "port/menu/harness.h"
#include "port/menu/notices.h"
#include "port/menu/scale.h"
#include "port/menu/state.h"
#include "prism/imgui/integration.h"
#include "src/recomp/console/audio/jukebox.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace menu_test {

namespace fs = std::filesystem;

// The clocks the tests move: the game's frame number, display copies, game
// frames finished, nanoseconds.
struct Clocks {
    std::uint32_t frame = 0, copies = 0, framesDone = 0;
    std::int64_t ns = 0;
};
inline Clocks& clocks() {
    static Clocks c;
    return c;
}

// The process's data folder is decided once: a folder of its own under the
// temporary folder, named before any test asks for it, removed when the
// test program ends.
inline const fs::path& dataHome() {
    static const test_support::TempDir dir("menu_test");
    static const fs::path home = [] {
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        return dir.path();
    }();
    return home;
}

// Counts the writes of settings.ini: each replaces the file (a rename onto
// it) or writes it in place.
class WriteCounter {
public:
    bool start(const fs::path& folder) {
        fd_ = inotify_init1(IN_NONBLOCK);
        return fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
    }
    ~WriteCounter() {
        if (fd_ >= 0) close(fd_);
    }
    int take() {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len && std::string(e->name) == "settings.ini") ++count_;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        const int c = count_;
        count_ = 0;
        return c;
    }

private:
    int fd_ = -1;
    int count_ = 0;
};

class MenuRig : public ::testing::Test {
protected:
    void SetUp() override {
        dataHome();
        config = port::configDir();
        ASSERT_EQ(config.parent_path(), dataHome()) << config;
        fs::remove(config / "settings.ini");
        fs::remove(config / "imgui.ini");
        imguiDir =
            dataHome() / ("imgui_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(imguiDir);
        fs::create_directories(imguiDir);
        port::settings() = port::Settings{};
        resetMenu();
    }
    void TearDown() override {
        port::menu::setClickScript("");
        port::menu::setSettingsAt("");
        port::menu::setIdCheck(nullptr);
        if (prism::imgui::has_context()) prism::imgui::shutdown();
        fs::remove_all(imguiDir);
    }

    static void resetMenu() {
        port::menu::state() = port::menu::MenuState{};
        port::menu::sources() = port::menu::Sources{};
        clocks() = Clocks{};
        port::menu::Sources& s = port::menu::sources();
        s.gameFrame = [] { return clocks().frame; };
        s.displayCopies = [] { return clocks().copies; };
        s.gameFramesDone = [] { return clocks().framesDone; };
        s.nowNs = [] { return clocks().ns; };
        port::menu::resetScaleForTest();
        port::menu::resetNoticesForTest();
        port::menu::setClickScript("");
        port::menu::setSettingsAt("");
        port::menu::setIdCheck(nullptr);
        port::menu::setFpsLog(false);
        port::menu::setFrameTag(false);
        port::menu::setSizeTest(false);
    }

    // The context and the menu's start-up, with an imgui.ini text when given.
    void startImGui(const std::string& ini = "", bool startScreen = false) {
        if (!ini.empty()) test_support::writeText(imguiDir / "imgui.ini", ini);
        ASSERT_TRUE(prism::imgui::initialize(imguiDir.c_str()));
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        port::menu::installScaleHandler(startScreen);
    }

    // One display frame: the platform's new frame (the scale callback
    // included), the body, the snapshot.
    void frame(const std::function<void()>& body = port::menu::drawFrame) {
        prism::imgui::new_frame(window);
        body();
        prism::imgui::snapshot_draw_data();
    }
    // n frames, the game's clocks moving one game frame each.
    void frames(int n, const std::function<void()>& body = port::menu::drawFrame) {
        for (int i = 0; i < n; ++i) {
            frame(body);
            ++clocks().frame;
        }
    }

    static prism::sdl::SDL_Event key(prism::sdl::Uint32 keycode, bool down = true, bool repeat = false) {
        prism::sdl::SDL_Event e{};
        e.type = down ? prism::sdl::SDL_EVENT_KEY_DOWN : prism::sdl::SDL_EVENT_KEY_UP;
        e.key.key = keycode;
        e.key.down = down;
        e.key.repeat = repeat;
        return e;
    }

    // What the menu printed while `run` ran.
    static std::string logOf(const std::function<void()>& run) {
        testing::internal::CaptureStdout();
        run();
        return testing::internal::GetCapturedStdout();
    }

    static std::vector<std::string> linesWith(const std::string& text, const std::string& tag) {
        std::vector<std::string> out;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            if (line.find(tag) != std::string::npos) out.push_back(line);
            at = end + 1;
        }
        return out;
    }

    static prism::platform::WindowSize windowOf(std::uint32_t w, std::uint32_t h, float scale = 1.0f) {
        prism::platform::WindowSize s;
        s.width = s.fb_width = s.native_width = w;
        s.height = s.fb_height = s.native_height = h;
        s.scale = scale;
        return s;
    }

    fs::path config;
    fs::path imguiDir;
    prism::platform::WindowSize window = windowOf(1280, 720);
};

// The tab bar that holds a tab of that label (null when none was drawn).
inline ImGuiTabBar* barWithTab(const char* label) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.TabBars.GetMapSize(); ++i) {
        ImGuiTabBar* bar = g.TabBars.TryGetMapData(i);
        if (!bar) continue;
        for (const ImGuiTabItem& t : bar->Tabs)
            if (std::string(bar->GetTabName(&t)) == label) return bar;
    }
    return nullptr;
}
inline std::vector<std::string> tabsOf(ImGuiTabBar* bar) {
    std::vector<std::string> out;
    if (bar)
        for (const ImGuiTabItem& t : bar->Tabs) out.push_back(bar->GetTabName(&t));
    return out;
}
inline std::string selectedTab(ImGuiTabBar* bar) {
    if (!bar) return "";
    const ImGuiTabItem* t = ImGui::TabBarFindTabByID(bar, bar->SelectedTabId);
    return t ? bar->GetTabName(t) : "";
}

inline constexpr prism::sdl::Uint32 kF1 = 0x4000003A;
inline constexpr prism::sdl::Uint32 kEscape = 0x1B;
inline constexpr prism::sdl::Uint32 kKeyA = 'a';

}  // namespace menu_test

namespace menu_test {

// The text a page draws, inside a window of its own (ImGui's log ends with
// the window it began in).
inline std::string textOf(const std::function<void()>& draw) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(680, 400));
    ImGui::Begin("page");
    ImGui::LogToBuffer();
    draw();
    std::string text = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    return text;
}

}  // namespace menu_test
