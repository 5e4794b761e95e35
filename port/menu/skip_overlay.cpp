/*
 * Follows the Tab key through SDL events, hands its state to the skip code on each draw, and shows
 * what that code reports: a black screen with a text while skipping, or a corner label while Tab
 * fast-forwards. noteSkipKey writes s_tabDown and drawSkipOverlay reads it. Without an ImGui
 * context the sample is sent as all false, and nothing is drawn.
 */
#include "port/menu/skip_overlay.h"

#include <imgui.h>

#include "port/menu/f1_menu.h"
#include "src/recomp/game/options/skip.h"

namespace port::menu {
namespace {

constexpr prism::sdl::Uint32 kScancodeTab = 43;
bool s_tabDown = false;  // main thread

}  // namespace

void noteSkipKey(const prism::sdl::SDL_Event& event) {
    if (event.type != prism::sdl::SDL_EVENT_KEY_DOWN && event.type != prism::sdl::SDL_EVENT_KEY_UP) return;
    if (event.key.scancode == kScancodeTab) s_tabDown = event.type == prism::sdl::SDL_EVENT_KEY_DOWN;
}

void drawSkipOverlay() {
    if (!ImGui::GetCurrentContext()) {
        recomp::skip::sampleTab(false, false, false, false);
        return;
    }
    const ImGuiIO& io = ImGui::GetIO();
    recomp::skip::sampleTab(true, s_tabDown, blocksGameInput(), io.WantCaptureKeyboard);
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const ImVec2 size = io.DisplaySize;
    // Text sizes and margins are given for a display 720 high: at 1080, s is 1.5 and the 22 pixel
    // text becomes 33.
    const float s = size.y / 720.0f;
    ImFont* font = ImGui::GetFont();
    if (recomp::skip::overlayShown()) {
        list->AddRectFilled(ImVec2(0, 0), size, 0xFF000000);
        const char* text = "Skipping...";
        const float px = 22 * s;
        const ImVec2 t = font->CalcTextSizeA(px, 1e9f, 0, text);
        const ImVec2 at(size.x - 24 * s - t.x, size.y - 20 * s - t.y);
        list->AddText(font, px, ImVec2(at.x + 2, at.y + 2), 0xFF000000, text);
        list->AddText(font, px, at, 0xFFDCDCDC, text);
    } else if (recomp::skip::tabHeld()) {
        const char* text = ">> Fast-forward";
        const float px = 20 * s;
        const ImVec2 t = font->CalcTextSizeA(px, 1e9f, 0, text);
        const ImVec2 at(size.x - 16 * s - t.x, 12 * s);
        list->AddText(font, px, ImVec2(at.x + 2, at.y + 2), 0xE6000000, text);
        list->AddText(font, px, at, 0xE6FFFFFF, text);
    }
}

}  // namespace port::menu
