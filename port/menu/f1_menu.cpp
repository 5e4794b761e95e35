/*
 * Runs the settings menu from start-up through each display frame to the write of the settings.
 * Pages edit the shared settings record in place and report a change, drawTabs turns that into the
 * dirty flag in state(), and saveWhenDirty clears it once the write succeeds. The path to the game
 * runs through the hooks in sources(); any of them may be empty, so the code here tests each one
 * before calling it. Call init before the first frame, with the hooks already filled in, because
 * it loads the settings and applies them through those hooks.
 */
#include "port/menu/f1_menu.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>

#include "port/base/settings.h"
#include "port/menu/dev_page.h"
#include "port/menu/harness.h"
#include "port/menu/menu_window.h"
#include "port/menu/notices.h"
#include "port/menu/pages.h"
#include "port/menu/scale.h"
#include "port/menu/state.h"
#include "port/menu/widgets.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "support/clock.h"
#include "support/environment.h"

namespace port::menu {

namespace {

constexpr prism::sdl::Uint32 kKeyEscape = 0x1B;
constexpr prism::sdl::Uint32 kKeyF1 = 0x4000003A;

// The switches the menu reads when the program starts.
const bool kSwitchesRead = [] {
    // Runs while globals are being constructed, before init. menuTab stays set and keeps its
    // sub-tab selected on later frames, while topTabRequest is used up by the first tab that
    // matches it.
    if (const char* tab = support::envText("QV_MENU_TAB")) {
        state().menuTab = tab;
        state().open = true;
        state().topTabRequest = topTabForSubTab(tab);
    }
    readHarnessSwitches();
    return true;
}();

// Must be called inside the menu window. OpenPopup and BeginPopupModal find each other by name at
// the same ID level, so the two spellings of each title have to stay equal.
void drawDialogs() {
    if (button("Restore all defaults")) ImGui::OpenPopup("Restore defaults?");
    tooltip(
        "Every setting in this menu (including controller bindings) goes back to its\n"
        "first-install default. Save files are not touched.");
    ImGui::SameLine();
    if (button("Quit game")) ImGui::OpenPopup("Quit?");
    tooltip("Closes the game (asks first). Settings are saved; unsaved game progress is lost.");

    if (ImGui::BeginPopupModal("Restore defaults?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("Restore every setting to its default? This cannot be undone.");
        ImGui::TextDisabled("A few options (marked in their tooltips) apply on the next launch.");
        if (button("Restore defaults")) {
            resetSettings();
            // The reset only changes the record and the file. The running game keeps its old
            // values until these calls push the defaults out to display, audio and dev settings.
            applyDisplaySettings();
            if (sources().applyAudioSettings) sources().applyAudioSettings();
            if (sources().applyDevSettings) sources().applyDevSettings();
            const Sources& s = sources();
            const bool inside = s.umbravaleInside && s.umbravaleInside();
            const bool offered = s.umbravaleOffered && s.umbravaleOffered();
            const bool pal = settings().enhancements.umbravale_pal;
            const int need = pal ? recomp::ver::europeanDataRequirement() : recomp::ver::usaDataRequirement();
            // The default variant is replaced only when the player is not inside, nothing is being
            // offered and the data requirement is 0. With umbravale_pal true and
            // europeanDataRequirement() returning 0, the hook receives 1; with it false,
            // usaDataRequirement() decides and the hook receives 0.
            if (!inside && !offered && need == 0 && s.setDefaultUmbravaleVariant)
                s.setDefaultUmbravaleVariant(pal ? 1 : 0);
            // resetSettings wrote the file.
            state().dirty = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (button("Cancel")) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (ImGui::BeginPopupModal("Quit?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("Quit Quellhaven? Unsaved progress will be lost.");
        if (button("Quit")) {
            // Saving comes before the request, so pending edits have had their write attempt by
            // the time quitRequested() first returns true.
            saveWhenDirty();
            state().quitRequested = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (button("Cancel")) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

bool backgroundInputWanted() {
    // The answer is worked out at the first call and kept for the whole run. init makes that call
    // through applyDisplaySettings, so a scriptedInput hook set later has no effect here.
    static const bool wanted = [] {
        if (sources().scriptedInput && sources().scriptedInput()) return true;
        return support::envFlag("QV_BACKGROUND");
    }();
    return wanted;
}

}  // namespace

MenuState& state() {
    // A local static is built at its first use, which matters because the initializer of
    // kSwitchesRead already writes to it before main starts.
    static MenuState s;
    return s;
}

Sources& sources() {
    static Sources s;
    return s;
}

std::uint32_t gameFrame() { return sources().gameFrame ? sources().gameFrame() : 0; }

std::int64_t nowNs() {
    // The hook, when set, replaces the steady clock entirely.
    if (sources().nowNs) return sources().nowNs();
    return support::steadyNanos();
}

// A failed write leaves dirty set, so every later call tries again. saveFailed limits the log to
// one line per run of failures; without it the start screen, which calls this every frame, would
// log every frame. A success clears both flags.
void saveWhenDirty() {
    MenuState& m = state();
    if (!m.dirty) return;
    if (saveSettings()) {
        m.dirty = false;
        m.saveFailed = false;
        return;
    }
    if (!m.saveFailed)
        recomp::logf("[menu] settings.ini was not written; the changes are kept and written at the next save");
    m.saveFailed = true;
}

void closeMenu() {
    state().open = false;
    saveWhenDirty();
}

void init() {
    (void)kSwitchesRead;
    loadSettings();
    if (sources().applyAudioSettings) sources().applyAudioSettings();
    installScaleHandler(false);
    applyDisplaySettings();
    MenuState& m = state();
    // This runs after the QV_MENU_TAB switch, so when both are given QV_MENU decides the top tab,
    // while menuTab still picks the sub-tab.
    if (const char* tab = support::envText("QV_MENU")) {
        m.open = true;
        m.topTabRequest = tab;
    }
    if (idCheckEnabled()) m.open = true;
}

void applyDisplaySettings() {
    const Sources& s = sources();
    const auto& v = settings().video;
    if (s.setRenderScale) s.setRenderScale(float(v.resolution_scale));
    if (s.applyWidescreenSettings) s.applyWidescreenSettings();
    // The window was made with the command line's and the setting's state:
    // from then on a change of the setting is applied, so --fullscreen is not
    // undone at start-up.
    static std::optional<bool> fullscreen;
    // The first call finds the optional empty and only records the setting. Started with
    // --fullscreen and the setting off, it stores false and leaves the window alone; ticking the
    // setting later compares false with true and calls the hook. Calls with an unchanged value do
    // nothing.
    if (fullscreen && *fullscreen != v.fullscreen && s.setFullscreen) s.setFullscreen(v.fullscreen);
    fullscreen = v.fullscreen;
    const bool background = backgroundInputWanted();
    // Background input overrides the player's choice here: a run that must go on without focus
    // cannot also pause when focus is lost.
    if (s.setPauseOnFocusLost) s.setPauseOnFocusLost(settings().enhancements.pause_on_focus_loss && !background);
    if (background && s.setBackgroundInput) s.setBackgroundInput(true);
}

void drawTabs(bool startScreen) {
    MenuState& m = state();
    bool changed = false;
    if (!ImGui::BeginTabBar("tabs")) return;
    for (const TopTab& top : tabTree()) {
        if (startScreen && !top.onStartScreen) continue;
        ImGuiTabItemFlags flags = 0;
        // A request is cleared by the tab that takes it, so it selects once and the user can then
        // click elsewhere. Tabs skipped on the start screen never reach this test, so a request
        // for one of them stays pending.
        if (m.topTabRequest == top.label) {
            flags = ImGuiTabItemFlags_SetSelected;
            m.topTabRequest.clear();
        }
        // ImGui returns true only for the tab being shown, so just that tab's page is drawn, and
        // EndTabItem may be called only in that case.
        if (!ImGui::BeginTabItem(top.label, nullptr, flags)) continue;
        // Without a barId the tab has no inner bar and draws its first page directly, so its page
        // list must not be empty.
        if (!top.barId) {
            changed |= top.pages.front().draw(startScreen);
        } else if (ImGui::BeginTabBar(top.barId)) {
            for (const Page& page : top.pages) {
                ImGuiTabItemFlags sub = 0;
                if (m.subTabRequest == page.label) {
                    sub = ImGuiTabItemFlags_SetSelected;
                    m.subTabRequest.clear();
                } else if (m.menuTab && *m.menuTab == page.label) {
                    sub = ImGuiTabItemFlags_SetSelected;
                }
                if (!ImGui::BeginTabItem(page.label, nullptr, sub)) continue;
                changed |= page.draw(startScreen);
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
    if (changed) m.dirty = true;
}

void drawFrame() {
    MenuState& m = state();
    const Sources& s = sources();
    // The scripted steps run ahead of the test of m.open, so a change they make to it counts in
    // this same frame. The overlays and notices after them are drawn with the menu closed too.
    runClickScript();
    applySettingsAt();
    if (s.drawSkipOverlay) s.drawSkipOverlay();
    if (s.applyAccuracy) s.applyAccuracy();
    if (s.publishLighting) s.publishLighting();
    if (s.postProcessUpdate) s.postProcessUpdate();
    if (settings().enhancements.show_fps) drawFps();
    fpsLogStep();
    recomp::dev::drawOverlays();
    drawFrameTag();
    drawRefreshNotice();
    drawStartHint();
    if (!m.open) return;

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The 0.5 pivot puts the window's middle on the viewport's centre. FirstUseEver leaves a
    // window alone once it has a remembered position.
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    prepareWindow(kMenuTitle, ImVec2(kMenuDefaultWidth, kMenuDefaultHeight),
                  ImVec2(kMenuMinimumWidth, kMenuMinimumHeight));
    idCheckPrepareWindow();
    applyScriptedMouse();
    bool keepOpen = true;
    if (ImGui::Begin(kMenuTitle, &keepOpen, ImGuiWindowFlags_NoCollapse)) {
        ImGui::PushItemWidth(ImGui::GetWindowWidth() * 0.45f);
        drawTabs(false);
        ImGui::PopItemWidth();
        ImGui::Separator();
        drawDialogs();
        idCheckWindowStep();
    }
    // ImGui needs End even when Begin returned false, so it stands outside the branch.
    ImGui::End();
    checkIds();
    if (!keepOpen) m.open = false;
    // Tests m.open and not keepOpen, so a menu closed by something drawn in this frame is saved as
    // well. The next frame returns before reaching this point.
    if (m.open) return;
    saveWhenDirty();
}

void onKeyEvent(const prism::sdl::SDL_Event& event) {
    MenuState& m = state();
    // Consumers are asked in order, and a true result ends the handling. A key taken by the
    // controls hook or the dev code therefore neither closes nor toggles the menu.
    if (sources().controlsKeyEvent && sources().controlsKeyEvent(event)) return;
    if (recomp::dev::onKey(event)) return;
    // Key repeats are dropped; otherwise holding F1 would flip the menu open and shut.
    if (event.type != prism::sdl::SDL_EVENT_KEY_DOWN || event.key.repeat) return;
    if (event.key.key == kKeyEscape && m.open) m.open = false;
    else if (event.key.key == kKeyF1) m.open = !m.open;
    // Reached by any fresh key press that leaves the menu closed. It costs nothing when no change
    // is pending, and otherwise retries an earlier failed write.
    if (m.open) return;
    saveWhenDirty();
}

bool blocksGameInput() {
    if (state().open) return true;
    return sources().viewerOpen && sources().viewerOpen();
}

bool isOpen() { return state().open; }
bool quitRequested() { return state().quitRequested; }
void saveIfDirty() { saveWhenDirty(); }

void drawStartScreenSettings() {
    runClickScript();
    ImGui::PushItemWidth(ImGui::GetWindowWidth() * 0.45f);
    drawTabs(true);
    ImGui::PopItemWidth();
    // This view has no closing step in this code that could trigger the save, so it is tried on
    // every frame.
    saveWhenDirty();
}

void drawStartScreenUpdates() {
    runClickScript();
    if (drawUpdates(true)) state().dirty = true;
    saveWhenDirty();
}

}  // namespace port::menu
