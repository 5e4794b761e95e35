// ImGui's settings file on a real context: read when the context is made
// (before any frame, which ImGui itself would not do), written when ImGui's
// save timer runs out and at shutdown, through the platform's file functions.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "prism/imgui/integration.h"
#include "prism/imgui/settings_file.h"
#include "tests/support/hostile_files.h"

namespace fs = std::filesystem;
namespace imgui = prism::imgui;

namespace {

class ImGuiSettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("prism_imgui_ini_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        imgui::shutdown();
        fs::remove_all(dir_);
    }
    fs::path ini() const { return dir_ / "imgui.ini"; }
    std::string read() const {
        std::ifstream in(ini(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static prism::platform::WindowSize size() {
        prism::platform::WindowSize s;
        s.width = s.fb_width = s.native_width = 640;
        s.height = s.fb_height = s.native_height = 480;
        s.scale = 1.0f;
        return s;
    }
    fs::path dir_;
};

// A named pipe or a link to /dev/zero where imgui.ini is read: the start
// goes on at once with no window settings (a blocked open there also kept
// the program from ending on SIGTERM).
TEST_F(ImGuiSettingsFile, APipeOrADeviceInPlaceOfTheFileIsNotRead) {
    for (int k = 0; k < 2; ++k) {
        fs::remove(ini());
        ASSERT_TRUE(k == 0 ? test_support::makeFifo(ini()) : test_support::linkTo(ini(), "/dev/zero"));
        const test_support::Bounded end = test_support::boundedRun([this] {
            std::string text;
            if (imgui::read_settings_text(ini().string(), text)) std::_Exit(3);
            if (!imgui::initialize(dir_.string().c_str())) std::_Exit(4);
            imgui::shutdown();
        });
        EXPECT_EQ(end, test_support::Bounded::kReturned) << k << ": " << test_support::boundedText(end);
    }
}

TEST_F(ImGuiSettingsFile, ReadAtStartAndWrittenBackAtShutdown) {
    std::ofstream(ini()) << "[Window][Probe]\nPos=123,45\nSize=200,100\nCollapsed=0\n\n";
    ASSERT_TRUE(imgui::initialize(dir_.string().c_str()));
    // Before the first frame: only a load at start can have put it there.
    EXPECT_NE(std::string(ImGui::SaveIniSettingsToMemory()).find("Pos=123,45"), std::string::npos);
    imgui::new_frame(size());
    ImGui::Begin("Probe");
    const ImVec2 pos = ImGui::GetWindowPos();
    ImGui::End();
    ImGui::EndFrame();
    EXPECT_EQ(pos.x, 123.0f);
    EXPECT_EQ(pos.y, 45.0f);
    fs::remove(ini());
    imgui::shutdown();
    const std::string text = read();
    EXPECT_NE(text.find("[Window][Probe]\nPos=123,45\nSize=200,100"), std::string::npos) << text;
}

// An empty imgui.ini (a cut write, a fresh file) loads as no settings: ImGui
// would take a size of 0 as a NUL-terminated text and read past the buffer.
TEST_F(ImGuiSettingsFile, AnEmptyFileLoadsAsNoSettings) {
    std::ofstream(ini()).flush();
    ASSERT_TRUE(fs::exists(ini()));
    ASSERT_TRUE(imgui::initialize(dir_.string().c_str()));
    EXPECT_EQ(std::string(ImGui::SaveIniSettingsToMemory()).find("[Window]"), std::string::npos);
}

TEST_F(ImGuiSettingsFile, WrittenWhenTheSaveTimerRunsOut) {
    ASSERT_TRUE(imgui::initialize(dir_.string().c_str()));
    ImGui::GetIO().IniSavingRate = 0.05f;
    ImGui::GetIO().DeltaTime = 0.02f;
    imgui::new_frame(size());
    ImGui::SetNextWindowPos(ImVec2(77, 66));
    ImGui::Begin("Moved");
    ImGui::End();
    ImGui::EndFrame();
    ImGui::MarkIniSettingsDirty();
    bool written = false;
    for (int frame = 0; frame < 10 && !written; ++frame) {
        imgui::new_frame(size());
        ImGui::EndFrame();
        written = fs::exists(ini());
    }
    ASSERT_TRUE(written);
    EXPECT_NE(read().find("[Window][Moved]\nPos=77,66"), std::string::npos) << read();
}

// A folder that cannot hold the file: no crash, the frame goes on.
TEST_F(ImGuiSettingsFile, AnUnwritableFolderIsNoCrash) {
    const fs::path missing = dir_ / "missing";
    ASSERT_TRUE(imgui::initialize(missing.string().c_str()));
    imgui::new_frame(size());
    ImGui::EndFrame();
    imgui::shutdown();
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
