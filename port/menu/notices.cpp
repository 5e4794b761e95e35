/*
 * Draws small overlay windows whose timers live in one record shared by the draw functions, so
 * each call advances a little state machine by one frame. The frame rate is measured on nowNs(),
 * while the notice and the hint run on ImGui's clock, where a negative time means "not started".
 * Each function also writes what it showed into a NoticeView, which lastNotices() hands out as a
 * copy.
 */
#include "port/menu/notices.h"

#include <imgui.h>

#include <cstdint>
#include <string>

#include "port/base/settings.h"
#include "port/menu/scale.h"
#include "port/menu/state.h"
#include "src/recomp/console/core/log.h"

namespace port::menu {

namespace {

constexpr ImGuiWindowFlags kOverlay =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
constexpr ImGuiWindowFlags kFixedOverlay = kOverlay | ImGuiWindowFlags_NoMove;

struct Notices {
    // Frame-rate counter.
    std::int64_t lastMeasure = -1;
    // Calls of drawFps() since lastMeasure, not a running total.
    long long count = 0;
    float shown = 0.0f;
    // Refresh notice (ImGui's clock, seconds).
    double problemSince = -1.0, shownAt = -1.0;
    // Copies frozen when the notice starts, so its text stays the same for its whole life even if
    // the target or the screen's rate changes meanwhile.
    float paced = 0, hz = 0;
    int target = 0;
    // Start hint.
    double hintAt = -1.0;
    // Once set, only resetNoticesForTest() clears it, so the hint has one chance per run.
    bool hintDone = false;
    NoticeView view;
};
Notices& n() {
    static Notices s;
    return s;
}

const ImVec4& grey() { return ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]; }

}  // namespace

// Counts its own calls and turns them into a rate about twice a second, which keeps the number
// readable. It shows 0 until the first half second has passed.
void drawFps() {
    Notices& s = n();
    const std::int64_t now = nowNs();
    if (s.lastMeasure < 0) s.lastMeasure = now;
    ++s.count;
    const double elapsed = double(now - s.lastMeasure) / 1e9;
    if (elapsed >= 0.5) {
        // Dividing by the time really elapsed, not by 0.5, keeps the rate right when a late frame
        // closes the window: 33 calls in 0.55 s still give 60.
        s.shown = float(double(s.count) / elapsed);
        s.count = 0;
        s.lastMeasure = now;
    }
    s.view.fps = s.shown;
    const float k = scale();
    ImGui::SetNextWindowPos(ImVec2(8.0f * k, 8.0f * k), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowBgAlpha(0.4f);
    if (ImGui::Begin("##fps", nullptr, kOverlay)) {
        ImGui::Text("%.0f fps", double(s.shown));
        const std::string status = sources().pacingStatus ? sources().pacingStatus() : std::string();
        if (!status.empty()) ImGui::TextColored(grey(), "%s", status.c_str());
    }
    // ImGui wants End() after every Begin(), even one that returned false, so it stays outside the
    // if.
    ImGui::End();
}

// Works in two phases. While shownAt is negative it looks for a pacing problem that lasts; after
// that only the age counts. shownAt is never set back here, so the notice comes at most once per
// run.
void drawRefreshNotice() {
    Notices& s = n();
    s.view.refreshShown = false;
    const Sources& src = sources();
    if (!src.underGamescope || !src.underGamescope()) return;
    const double now = ImGui::GetTime();
    const bool menuOpen = state().open;
    if (s.shownAt < 0) {
        const bool interpolating = src.interpolating && src.interpolating();
        if (settings().video.unlimited_fps || !interpolating) {
            s.problemSince = -1.0;
            return;
        }
        const int t = src.targetFps ? src.targetFps() : 0;
        const float hz = src.displayRefreshRate ? src.displayRefreshRate() : 0.0f;
        const float paced = src.pacedRate ? src.pacedRate(t) : 0.0f;
        // Example: a target of 60 on a 90 Hz screen paced at 45 is a problem, as 60 <= 90.5 and 45
        // < 59.5. A target of 120 there is not, being above the screen's rate. The half-frame
        // margins let 59.94 Hz pass as 60, and a paced rate of 0 counts as unknown.
        const bool problem = paced > 0 && !menuOpen && float(t) <= hz + 0.5f && paced < float(t) - 0.5f;
        if (!problem) {
            s.problemSince = -1.0;
            return;
        }
        if (s.problemSince < 0) s.problemSince = now;
        // The problem must hold for two seconds without a break; one good frame, or opening the
        // menu, starts the wait again.
        if (now - s.problemSince < 2.0) return;
        s.shownAt = now;
        s.paced = paced;
        s.hz = hz;
        s.target = t;
        recomp::logf("[pacing] notice shown: %d fps shown at %.0f fps on a %.0f Hz screen (Gamescope)", t,
                     double(paced), double(hz));
    }
    const double age = now - s.shownAt;
    // The age runs on behind an open menu: closed again at 10 s, the menu leaves the notice its
    // last 5 s.
    if (menuOpen || age >= 15.0) return;
    const float alpha = age > 14.0 ? float(15.0 - age) : 1.0f;
    const float k = scale();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot (0, 1) pins the window's lower left corner, so longer text grows upwards and stays
    // on the screen.
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + 16.0f * k, vp->WorkPos.y + vp->WorkSize.y - 16.0f * k),
                            ImGuiCond_Always, ImVec2(0, 1));
    ImGui::SetNextWindowBgAlpha(0.8f);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, alpha);
    if (ImGui::Begin("##refresh_toast", nullptr, kFixedOverlay)) {
        ImGui::Text("Running at %.0f fps: %d fps doesn't divide the screen's %.0f Hz evenly.", double(s.paced),
                    s.target, double(s.hz));
        ImGui::TextColored(grey(), "For %d fps, set Refresh rate to %d Hz in the Quick Access menu (Performance),",
                           s.target, s.target);
        ImGui::TextColored(grey(), "or pick %.0f fps / \"Match display refresh rate\" in F1 > Visuals.", double(s.hz));
    }
    ImGui::End();
    ImGui::PopStyleVar();
    s.view.refreshShown = true;
    s.view.refreshAlpha = alpha;
}

void drawStartHint() {
    Notices& s = n();
    s.view.hintShown = false;
    // Tested before the early returns, so opening the menu retires the hint even before the first
    // game frame.
    if (state().open) s.hintDone = true;
    const Sources& src = sources();
    if (s.hintDone || (src.onlineJoining && src.onlineJoining()) || !settings().ui.start_hint) return;
    if (!src.gameFramesDone || src.gameFramesDone() == 0) return;
    const double now = ImGui::GetTime();
    if (s.hintAt < 0) {
        s.hintAt = now;
        recomp::logf("[ui] \"Press F1\" hint shown");
    }
    const double age = now - s.hintAt;
    if (age > 8.0) {
        s.hintDone = true;
        return;
    }
    // Fades in over 0.3 s and out over the last second: 0.5 at an age of 0.15 s, and again at 7.5
    // s.
    const float alpha = age > 7.0 ? float(8.0 - age) : age < 0.3 ? float(age / 0.3) : 1.0f;
    const float k = scale();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + 16.0f * k, vp->WorkPos.y + 16.0f * k), ImGuiCond_Always,
                            ImVec2(0, 0));
    ImGui::SetNextWindowBgAlpha(0.7f);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, alpha);
    if (ImGui::Begin("##start_hint", nullptr, kFixedOverlay)) ImGui::TextUnformatted("Press F1 to open Settings");
    ImGui::End();
    ImGui::PopStyleVar();
    s.view.hintShown = true;
    s.view.hintAlpha = alpha;
}

NoticeView lastNotices() { return n().view; }

void resetNoticesForTest() { n() = Notices{}; }

}  // namespace port::menu
