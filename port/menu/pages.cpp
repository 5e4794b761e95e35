// The tab tree and the pages of this build. A tab whose features are not
// built yet shows a page that says so.
#include "port/menu/pages.h"

#include <imgui.h>

#include <string>

#include "port/base/settings.h"
#include "port/menu/dev_page.h"
#include "port/menu/f1_menu.h"
#include "port/menu/harness.h"
#include "port/menu/jukebox_page.h"
#include "port/menu/scale.h"
#include "port/menu/silly_page.h"
#include "port/menu/state.h"
#include "port/menu/widgets.h"
#include "port/update/update.h"
#include "src/recomp/console/audio/output/output.h"
#include "src/recomp/game/online/ui/online_ui.h"

namespace port::menu {

namespace {

// The menu's note on a page whose feature is not built yet; changes nothing.
bool notBuilt(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
    // False lets a page return the note directly as its own "nothing changed" result.
    return false;
}

}  // namespace

// The tree is built at the first call and the same object is returned from then on, so references
// to it stay valid. A tab without a barId has a single page with a null label.
const std::vector<TopTab>& tabTree() {
    // A page not built yet is its note here until its feature comes.
    static const std::vector<TopTab> tree = {
        {"Visuals",
         "visuals",
         true,
         {{"General", drawVisualsGeneral}, {"Rendering", drawRendering}, {"Enhanced lighting", drawEnhancedLighting}},
         {}},
        {"Sound", nullptr, true, {{nullptr, drawSound}}, {}},
        {"Controls",
         nullptr,
         true,
         {{nullptr, drawControls}},
         {"Controller", "Ports", "Bindings", "Analog", "DSU", "Online"}},
        {"Enhancements",
         "enhancements",
         false,
         {{"General", drawEnhancementsGeneral},
          {"Gameplay", drawGameplay},
          {"Silly", drawSilly},
          {"Unused content", drawUnusedContent},
          {"Debug", drawDebug}},
         {}},
        {"Game", nullptr, false, {{nullptr, drawGame}}, {}},
    };
    return tree;
}

// The top tab whose sub-tabs hold a QV_MENU_TAB label: "Enhancements" when
// its own do (so "General" stays its page), else the first other that does,
// so the Visuals pages are reached too; "Enhancements" for anything else.
std::string topTabForSubTab(const std::string& subTab) {
    const char* found = nullptr;
    for (const TopTab& top : tabTree()) {
        // Skipping single-page tabs also keeps their null labels out of the string comparison
        // below, which would be undefined behaviour.
        if (!top.barId) continue;
        for (const Page& page : top.pages) {
            if (subTab != page.label) continue;
            // "General" is in both Visuals and Enhancements. Visuals comes first and is only
            // remembered in found; the loop goes on and returns Enhancements. "Rendering" has no
            // such second match, so Visuals is returned at the end.
            if (std::string(top.label) == "Enhancements") return top.label;
            if (!found) found = top.label;
        }
    }
    return found ? found : "Enhancements";
}

bool drawDebug(bool) {
    recomp::dev::drawDebugPage();
    return false;
}

// Edits a copy in percent and writes back only on a change, so merely drawing the row never alters
// the stored value through rounding. A stored 0.35 shows as 35%, and moving to 40% stores 0.4.
bool volumeSlider(const char* label, float* value) {
    float shown = *value * 100.0f;
    if (!sliderFloat(label, &shown, 0.0f, 100.0f, "%.0f%%")) return false;
    *value = shown / 100.0f;
    return true;
}

// Each row is drawn on the right of |=, which does not short-circuit, so a change in one row never
// hides those after it. The result covers the rows of this page but not the jukebox.
bool drawSound(bool startScreen) {
    auto& a = settings().audio;
    bool changed = false;
    separatorText("Volume");
    changed |= volumeSlider("Master volume", &a.master_volume);
    tooltip("Everything the game plays.");
    changed |= volumeSlider("Music volume", &a.music_volume);
    tooltip("Background music: the game's music sequences and streamed music.");
    changed |= volumeSlider("Sound effects volume", &a.sfx_volume);
    tooltip("Everything else: sound effects, voices, ambience.");

    separatorText("Output");
    // The order must match the values of AudioOutput, since the combo's index is cast straight to
    // the enum and back. A new entry also needs the range check and the count of 5 changed.
    static const char* const kOutputs[] = {"Stereo", "Mono", "Surround (matrix-encoded stereo)",
                                           "Surround 5.1 (discrete)", "Surround 7.1 (discrete)"};
    int output = static_cast<int>(a.output);
    // An unknown stored value is displayed as Stereo but stays in the settings until the user
    // picks an entry.
    if (output < 0 || output > 4) output = 0;
    if (ImGui::Combo("Output", &output, kOutputs, 5)) {
        a.output = static_cast<AudioOutput>(output);
        changed = true;
    }
    noteItem();
    tooltip(
        "The game's own sound option: its options menu changes the same setting.\n"
        "Matrix-encoded surround is stereo for a Pro Logic decoder. 5.1 and 7.1 need\n"
        "a device with 6 and 8 channels; with fewer the output falls back to stereo.");
    // The start screen leaves out the device line here and the jukebox at the end.
    if (!startScreen) {
        const int channels = recomp::audio::deviceChannels();
        const std::string playing = recomp::audio::outputDescription();
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
        if (channels <= 0) ImGui::Text("Playing: %s", playing.c_str());
        else ImGui::Text("Device: %d channels. Playing: %s", channels, playing.c_str());
        ImGui::PopStyleColor();
    }
    changed |= checkbox("Swap left/right", &a.swap_channels);
    tooltip("Exchanges the left and right channels.");
    changed |= checkbox("High-quality resampler", &a.sinc_resampler);
    tooltip(
        "Converts the console's 32028 Hz output to the device rate with a 64-tap\n"
        "windowed-sinc filter (flat to 13.8 kHz, images above 16 kHz removed).\n"
        "Off: SDL's resampler, slightly cheaper.");

    separatorText("DSP accuracy");
    changed |= checkbox("Reverb / echo", &a.reverb);
    tooltip("The DSP's effect lines and chorus bus.");
    changed |= checkbox("Voice filters", &a.voice_filters);
    tooltip("The per-voice FIR, IIR and distortion stages.");

    // Applied once after all the rows, so the hook sees the complete new settings. Without a hook
    // the edits still stand in the record and are still reported.
    if (changed && sources().applyAudioSettings) sources().applyAudioSettings();
    if (!startScreen) jukebox::drawPage();
    return changed;
}

// Takes the pending tab request and clears it before drawing, so it is passed on for one frame
// only and does not force the tab again on the next. It is used up even when no controls window is
// set and the note is drawn instead.
bool drawControls(bool) {
    const std::string request = state().controlsTabRequest;
    state().controlsTabRequest.clear();
    if (sources().drawControlsWindow) return sources().drawControlsWindow(request);
    return notBuilt(
        "The controls window (controllers, ports, bindings, analog sticks and DSU) is not in this build yet. "
        "Bindings are kept in settings.ini.");
}

}  // namespace port::menu
