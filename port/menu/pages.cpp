// The tab tree and the pages of this build. A tab whose features are not
// built yet shows a page that says so.
#include "port/menu/pages.h"

#include <imgui.h>

#include "port/base/settings.h"
#include "port/menu/dev_page.h"
#include "port/menu/f1_menu.h"
#include "port/menu/harness.h"
#include "port/menu/jukebox_page.h"
#include "port/menu/restored_rows.h"
#include "port/menu/scale.h"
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
    return false;
}

}  // namespace

const std::vector<TopTab>& tabTree() {
    // A page not built yet is its note here until its feature comes.
    static const std::vector<TopTab> tree = {
        {"Visuals",
         "visuals",
         true,
         {{"General", drawVisualsGeneral},
          {"Rendering",
           [](bool) { return notBuilt("The switches of the hardware-accurate renderer are not in this build yet."); }},
          {"Enhanced lighting",
           [](bool) {
               return notBuilt(
                   "Enhanced lighting (shadows, glow, ambient occlusion, the flashlight beam) is not in this build "
                   "yet.");
           }}},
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
          {"Gameplay",
           [](bool) {
               return notBuilt(
                   "The gameplay options (difficulty, lighting, movement, the mirrored world) are not in this build "
                   "yet.");
           }},
          {"Silly", [](bool) { return notBuilt("The silly options are not in this build yet."); }},
          {"Unused content", drawUnusedContent},
          {"Debug", drawDebug}},
         {}},
        {"Game", nullptr, false, {{nullptr, drawGame}}, {}},
    };
    return tree;
}

bool drawUnusedContent(bool) {
    bool changed = false;
    for (int section : {0, 1, 2, 3}) changed |= drawRestoredContentRows(section);
    notBuilt("The other switches for restored content left unused in the retail game are not in this build yet.");
    recomp::dev::drawUnusedAreas();
    return changed;
}

bool drawDebug(bool) {
    recomp::dev::drawDebugPage();
    return false;
}

bool drawVisualsGeneral(bool) {
    bool changed = drawMenuSize();
    notBuilt("The frame rate, view, resolution and display rows are not in this build yet.");
    if (const auto crt = sources().drawCrtSettings) {
        separatorText("CRT filter");
        changed |= crt();
    }
    return changed;
}

bool volumeSlider(const char* label, float* value) {
    float shown = *value * 100.0f;
    if (!sliderFloat(label, &shown, 0.0f, 100.0f, "%.0f%%")) return false;
    *value = shown / 100.0f;
    return true;
}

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
    static const char* const kOutputs[] = {"Stereo", "Mono", "Surround (matrix-encoded stereo)",
                                           "Surround 5.1 (discrete)", "Surround 7.1 (discrete)"};
    int output = static_cast<int>(a.output);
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

    if (changed && sources().applyAudioSettings) sources().applyAudioSettings();
    if (!startScreen) jukebox::drawPage();
    return changed;
}

bool drawControls(bool) {
    const std::string request = state().controlsTabRequest;
    state().controlsTabRequest.clear();
    if (sources().drawControlsWindow) return sources().drawControlsWindow(request);
    return notBuilt(
        "The controls window (controllers, ports, bindings, analog sticks and DSU) is not in this build yet. "
        "Bindings are kept in settings.ini.");
}

bool drawEnhancementsGeneral(bool) {
    auto& e = settings().enhancements;
    bool changed = false;
    separatorText("Interface");
    changed |= checkbox("Show FPS", &e.show_fps);
    tooltip("Frames per second shown in the top-left corner.");
    if (checkbox("Pause when window loses focus", &e.pause_on_focus_loss)) {
        changed = true;
        applyDisplaySettings();
    }
    tooltip("The game pauses (and goes quiet) while another window is in front.");
    notBuilt("Skippable cutscenes, fast-forward, the fixes and the Umbravale choice are not in this build yet.");
    return changed;
}

bool drawGame(bool) {
    if (idCheckSelfTest()) {
        // Two items under one ID, for the checker to find.
        button("ID check self-test");
        ImGui::SameLine();
        button("ID check self-test");
    }
    return notBuilt(
        "The discs and the version to play, the European version's language and the data folder are not in "
        "this build yet.");
}

bool drawUpdates(bool) {
    separatorText("Updates");
    const update::UpdateStatus s = update::status();
    const std::string own = programVersion(), compared = runningVersion();
    if (compared != own) ImGui::Text("Tandry %s (QV_UPDATE_VERSION: checking as %s)", own.c_str(), compared.c_str());
    else ImGui::Text("Tandry %s", own.c_str());
    const ImVec4 grey = ImGui::GetStyle().Colors[ImGuiCol_TextDisabled];
    if (s.state == update::kChecking) ImGui::TextColored(grey, "checking...");
    else if (s.state == update::kUpToDate) ImGui::TextColored(grey, "%s", s.message.c_str());
    else if (s.state == update::kCheckFailed) ImGui::TextWrapped("%s", s.message.c_str());
    const bool offer = s.state == update::kAvailable ||
                       (s.state >= update::kDownloading && s.state <= update::kInstalling) ||
                       (s.state == update::kFailed && !s.release.version.empty());
    if (offer) {
        if (!s.fromMenu && s.release.tag == settings().updates.skip_version) {
            ImGui::TextColored(grey,
                               "Version %s is available; you chose to skip it ('Check for updates' shows it again).",
                               s.release.tag.c_str());
        } else if (s.state == update::kAvailable && update::laterChosen()) {
            ImGui::TextColored(grey, "Update available: %s (Later; 'Check for updates' shows it again).",
                               s.release.tag.c_str());
        } else {
            ImGui::TextColored(ImVec4(0.45f, 0.9f, 0.45f, 1.0f), "Update available: %s", s.release.tag.c_str());
            ImGui::SameLine();
            ImGui::TextColored(grey, "%s%s%s", s.release.title.c_str(), s.release.publishedAt.empty() ? "" : ", ",
                               s.release.publishedAt.c_str());
            if (!s.message.empty()) ImGui::TextWrapped("%s", s.message.c_str());
        }
    }
    return notBuilt("Checking from here, the release notes, downloading and installing are not in this build yet.");
}

}  // namespace port::menu
