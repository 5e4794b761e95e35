// The model viewer's window headless: shown only while the viewer is open,
// closed by its close button, the animation section by frame count, Play at
// the last frame without loop, the Fly radio button keeping the view, and
// drags over the picture versus over the window, and the Maps tab.
#include <imgui.h>

#include <cmath>

#include "port/menu/harness.h"
#include "port/menu/model_viewer_window.h"
#include "prism/imgui/compat.h"
#include "src/recomp/game/viewer/viewer.h"
#include "src/recomp/game/viewer/window_camera.h"
#include "tests/port/menu/menu_rig.h"

namespace {

using namespace menu_test;
namespace vw = recomp::viewer;

constexpr const char* kTitle = "Model viewer (F4)";

class ModelViewerWindow : public MenuRig {
protected:
    void SetUp() override {
        MenuRig::SetUp();
        vw::withState([](vw::ViewerState& s) { s = vw::ViewerState{}; });
        vw::setOpen(true);
        startImGui();
    }
    void TearDown() override {
        prism::imgui::compat::set_scripted_mouse(false, ImVec2(-1, -1), 0);
        vw::setOpen(false);
        vw::withState([](vw::ViewerState& s) { s = vw::ViewerState{}; });
        MenuRig::TearDown();
    }
    void draw(int n = 1) {
        frames(n, [] { vw::drawWindow(); });
    }
    // Mouse at a point with the left button as given, one frame each.
    void mouse(const ImVec2& at, int down) {
        prism::imgui::compat::set_scripted_mouse(true, at, down);
        draw();
    }
    void clickWidget(const char* label) {
        ImVec2 lo, hi;
        ASSERT_TRUE(port::menu::widgetRect(label, lo, hi)) << label;
        const ImVec2 at((lo.x + hi.x) / 2, (lo.y + hi.y) / 2);
        for (int down : {0, 1, 0}) mouse(at, down);
    }
    static bool windowShown() {
        ImGuiWindow* w = ImGui::FindWindowByName(kTitle);
        return w && w->WasActive;
    }
    static vw::ViewerState state() {
        return vw::withState([](vw::ViewerState& s) { return s; });
    }
};

TEST_F(ModelViewerWindow, ShownWhileOpenAndTheCloseButtonClosesTheViewer) {
    draw(2);
    ASSERT_TRUE(windowShown());
    ImGuiWindow* w = ImGui::FindWindowByName(kTitle);
    EXPECT_FLOAT_EQ(w->Pos.x, 8.0f);
    EXPECT_FLOAT_EQ(w->Pos.y, 8.0f);
    // The close button sits at the title bar's right end.
    const ImVec2 close(w->Pos.x + w->Size.x - ImGui::GetFrameHeight() / 2, w->Pos.y + ImGui::GetFrameHeight() / 2);
    for (int down : {0, 1, 0}) mouse(close, down);
    EXPECT_FALSE(vw::isOpen());
    draw(2);
    EXPECT_FALSE(windowShown());
}

TEST_F(ModelViewerWindow, TheAnimationSectionNeedsMoreThanOneFrame) {
    for (const std::uint32_t count : {0u, 1u, 2u}) {
        vw::withState([&](vw::ViewerState& s) { s.frameCount = count; });
        draw(2);
        ImVec2 lo, hi;
        EXPECT_EQ(port::menu::widgetRect("Pause", lo, hi), count > 1) << count;
    }
}

TEST_F(ModelViewerWindow, PlayAtTheLastFrameWithoutLoopStartsAgain) {
    struct Case {
        bool loop;
        float frame, after;
    };
    for (const Case c : {Case{false, 9.0f, 0.0f}, Case{true, 9.0f, 9.0f}, Case{false, 4.0f, 4.0f}}) {
        vw::withState([&](vw::ViewerState& s) {
            s.frameCount = 10;
            s.playing = false;
            s.loop = c.loop;
            s.frame = c.frame;
        });
        draw(2);
        clickWidget("Play");
        const vw::ViewerState s = state();
        EXPECT_TRUE(s.playing) << c.loop << " " << c.frame;
        EXPECT_FLOAT_EQ(s.frame, c.after) << c.loop << " " << c.frame;
        vw::withState([](vw::ViewerState& st) { st.playing = false; });
    }
}

TEST_F(ModelViewerWindow, TheFlyButtonKeepsTheEye) {
    vw::withState([](vw::ViewerState& s) {
        s.centre = {10, 20, 30};
        s.radius = 40;
    });
    draw(2);
    const std::array<float, 3> eye = vw::orbitEye(state());
    clickWidget("Fly");
    const vw::ViewerState s = state();
    ASSERT_EQ(s.cameraMode, vw::CameraMode::Fly);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.flyPos[i], eye[i], 1e-3f) << i;
    EXPECT_FLOAT_EQ(s.flySpeed, 1.0f);
}

TEST_F(ModelViewerWindow, DragsOrbitOverThePictureOnly) {
    draw(2);
    ImGuiWindow* w = ImGui::FindWindowByName(kTitle);
    ASSERT_NE(w, nullptr);
    const ImVec2 overWindow(w->Pos.x + w->Size.x / 2, w->Pos.y + w->Size.y - 20);
    const ImVec2 overPicture(1000, 400);
    struct Case {
        ImVec2 at;
        bool moves;
    };
    for (const Case c : {Case{overWindow, false}, Case{overPicture, true}}) {
        vw::withState([](vw::ViewerState& s) {
            s.yaw = 0.5f;
            s.pitch = 0.2f;
            s.spin = true;
        });
        mouse(c.at, 0);
        mouse(c.at, 1);
        mouse(ImVec2(c.at.x + 20, c.at.y + 10), 1);
        mouse(ImVec2(c.at.x + 20, c.at.y + 10), 0);
        const vw::ViewerState s = state();
        if (c.moves) {
            EXPECT_NEAR(s.yaw, 0.5f - 0.2f, 1e-4f);
            EXPECT_NEAR(s.pitch, 0.2f + 0.1f, 1e-4f);
            EXPECT_FALSE(s.spin);
        } else {
            EXPECT_FLOAT_EQ(s.yaw, 0.5f);
            EXPECT_FLOAT_EQ(s.pitch, 0.2f);
            EXPECT_TRUE(s.spin);
        }
    }
}

}  // namespace

// The Maps tab on request (as the start-up map asks for it): chosen on the
// next frame and the request cleared; its rooms list's "(whole map)" row and
// the Furniture box act on the selection. No map is loaded by either.
TEST_F(ModelViewerWindow, TheMapsTabOnRequest) {
    draw(2);
    ImVec2 lo, hi;
    EXPECT_FALSE(port::menu::widgetRect("(whole map)", lo, hi)) << "the Models tab comes first";
    vw::withState([](vw::ViewerState& s) {
        s.mapsTabWanted = true;
        s.selectedMap = 99;  // outside the map table: no rooms
        s.selectedRoom = 3;
    });
    draw(2);
    EXPECT_FALSE(state().mapsTabWanted);
    clickWidget("(whole map)");
    clickWidget("Furniture");
    const vw::ViewerState s = state();
    EXPECT_EQ(s.selectedRoom, -1);
    EXPECT_FALSE(s.furniture);
    EXPECT_FALSE(s.request.loadRequested);
}
