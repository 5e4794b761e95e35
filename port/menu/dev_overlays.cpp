// The developer overlays over the game, every host frame: the game's report
// texts scaled from its 640 x 480 screen to the window, and the info window
// (map, room and position).
#include <imgui.h>

#include "port/menu/dev_page.h"
#include "port/menu/model_viewer_window.h"
#include "port/menu/scale.h"
#include "port/menu/viewer_windows.h"
#include "src/recomp/game/dev/dev.h"
#include "src/recomp/game/dev/report_texts.h"
#include "src/recomp/game/dev/warps.h"
#include "src/recomp/game/viewer/viewer.h"

namespace recomp::dev {
namespace {

// SDL key codes for keys that print no character are the scancode with bit 30 set, here 0x3C and
// 0x3D.
constexpr prism::sdl::Uint32 kKeyF3 = 0x4000003C;
constexpr prism::sdl::Uint32 kKeyF4 = 0x4000003D;

// Each axis is scaled by itself, so a window that isn't 4:3 spreads the positions without
// stretching the letters. The report's y marks the bottom of the line, hence the font size taken
// off: in a 1280 x 960 window at the origin, (100, 100) becomes x 200, y 200 less the font size.
void drawReport(const ReportText& r, void*) {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const ImGuiViewport* v = ImGui::GetMainViewport();
    const ImVec2 at(v->Pos.x + v->Size.x / 640.0f * float(r.x),
                    v->Pos.y + v->Size.y / 480.0f * float(r.y) - ImGui::GetFontSize());
    const char* text = r.text.c_str();
    // The black copy, one pixel right and down, goes first so that the white text lies over its
    // own shadow and stays readable on bright scenes.
    list->AddText(ImVec2(at.x + 1, at.y + 1), IM_COL32(0, 0, 0, 255), text);
    list->AddText(at, IM_COL32(255, 255, 255, 255), text);
}

void drawInfoWindow() {
    const ImGuiViewport* v = ImGui::GetMainViewport();
    const float s = port::menu::scale();
    // The pivot (1, 0) pins the window's top right corner, so it grows to the left and down as its
    // text changes and keeps its 8 scaled pixels from the edge.
    ImGui::SetNextWindowPos(ImVec2(v->Pos.x + v->Size.x - 8 * s, v->Pos.y + 8 * s), ImGuiCond_Always, ImVec2(1, 0));
    ImGui::SetNextWindowBgAlpha(0.5f);
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##devinfo", nullptr, flags)) {
        // One copy of the state serves all the lines, so map, room and position belong together.
        const GameState g = gameState();
        if (g.playing) {
            ImGui::Text("map %d  %s", g.map, mapName(g.map));
            ImGui::Text("room %d", g.room);
            ImGui::Text("ollo %.0f %.0f %.0f", g.position[0], g.position[1], g.position[2]);
        } else {
            ImGui::Text("scene %u: transition, event or menu (warps wait)", g.scene);
        }
    }
    // ImGui wants End after every Begin, also when Begin returned false.
    ImGui::End();
}

}  // namespace

void drawOverlays() {
    // A host that draws no ImGui frame (tests of the start-up order) has
    // nothing to draw on.
    if (!ImGui::GetCurrentContext()) return;
    forEachShownReport(drawReport, nullptr);
    if (infoOverlay()) drawInfoWindow();
    viewer::drawWindow();
    port::menu::drawRestoredViewerWindows();
}

// Repeats are turned down because a held key would otherwise flip the window on and off. The keys
// just change the open state; drawOverlays shows the result when it next runs.
bool onKey(const prism::sdl::SDL_Event& event) {
    if (event.type != prism::sdl::SDL_EVENT_KEY_DOWN || event.key.repeat) return false;
    if (event.key.key == kKeyF4) {
        viewer::setOpen(!viewer::isOpen());
        return true;
    }
    if (event.key.key == kKeyF3) {
        setInfoOverlay(!infoOverlay());
        return true;
    }
    return false;
}

}  // namespace recomp::dev
