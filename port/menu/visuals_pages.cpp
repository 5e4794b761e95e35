// Visuals > General (menu, frame rate and view, resolution and display, the
// CRT filter) and Visuals > Rendering (the accurate renderer's switches).
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "port/base/settings.h"
#include "port/menu/f1_menu.h"
#include "port/menu/pages.h"
#include "port/menu/scale.h"
#include "port/menu/state.h"
#include "port/menu/visuals_pages.h"
#include "port/menu/widgets.h"
#include "src/recomp/console/core/version.h"

namespace port::menu {

namespace {

// Used for the remark that frames are shown below the chosen rate; the other remarks on these
// pages are grey.
const ImVec4 kOrange(1.0f, 0.75f, 0.4f, 1.0f);

// Read from the current style at each call, since GetStyle needs an ImGui context and a constant
// like kOrange is set before one exists.
ImVec4 grey() { return ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]; }

// Reads one of the optional function pointers in Sources; a null one gives the fallback, so a page
// still draws without it. T is deduced from both arguments, so their types have to match exactly:
// hence 0.0f and 0u at the calls.
template <class T>
T valueOf(T (*source)(), T fallback) {
    return source ? source() : fallback;
}

}  // namespace

// The width follows the window's shape at 480 lines per step. For scale 2 in a 1920x1080 window
// the aspect is 1.778, 1.778 * 960 rounds to 1707, and the text is "2x  (1707 x 960)". A square
// window counts as 4:3, so 1x gives 640 x 480.
std::string renderResolutionText(int scale, std::uint32_t windowWidth, std::uint32_t windowHeight) {
    if (scale <= 0) return "Match window";
    // A height of 0 (window size not known) would divide by zero, so it is taken as 4:3.
    const double aspect = windowHeight ? std::max(4.0 / 3.0, double(windowWidth) / double(windowHeight)) : 4.0 / 3.0;
    char text[64];
    std::snprintf(text, sizeof text, "%dx  (%d x %d)", scale, int(std::lround(aspect * 480.0 * scale)), 480 * scale);
    return text;
}

// `supported` is a mask in which the bit of value n stands for n samples, so a count is tested
// with a plain AND. With setting 8, supported 5 and active 4, 8 & 5 is 0 and the note reads "8x
// not supported by this graphics device; 4x in use". A setting of 1 needs no support bit.
std::string sampleCountsNote(int setting, std::uint32_t supported, std::uint32_t active) {
    const bool offered = setting == 1 || ((setting == 2 || setting == 4 || setting == 8) && (supported & setting));
    if (offered) return "next launch";
    // An active count of 0 or 1 both mean no multisampling.
    const char* inUse = active < 2 ? "off" : active < 4 ? "2x" : active < 8 ? "4x" : "8x";
    char text[128];
    std::snprintf(text, sizeof text, "%dx not supported by this graphics device; %s in use", setting, inUse);
    return text;
}

// Sets the two flags independently of the text: the text has room for one remark, while
// drawFrameRate's tooltip reads the flags. The display rate under "match" comes first, then the
// VSync limit, then uneven pacing.
FrameRateNote frameRateNote(const FrameRateInputs& in) {
    FrameRateNote out;
    // Without pacing there is no delivered rate to compare, and 0 keeps `uneven` false below.
    const float paced = in.unlimited ? 0.0f : in.paced;
    // The half frame of slack lets a 59.94 Hz screen pass for 60 Hz. A target of 50 paced at 30 on
    // 60 Hz is uneven (50 <= 60.5 and 30 < 49.5); a target of 60 paced at 59.94 is not. A target
    // above the refresh rate is left to vsyncCapped, so the two flags are never both set.
    const bool uneven = paced > 0.0f && float(in.target) <= in.hz + 0.5f && paced < float(in.target) - 0.5f;
    // A target of 120 on a 60 Hz display is capped, as 60.5 < 120. An unknown refresh rate (0)
    // caps nothing.
    out.vsyncCapped = in.vsync && in.hz > 0.0f && in.hz + 0.5f < float(in.target);
    out.uneven = uneven;
    char text[128] = "";
    if (in.hz > 0.0f && in.match) {
        std::snprintf(text, sizeof text, "(%.0f Hz)", in.hz);
    } else if (out.vsyncCapped) {
        std::snprintf(text, sizeof text, "(VSync limits this to %.0f fps)", in.hz);
    } else if (uneven) {
        std::snprintf(text, sizeof text, "(shown at %.0f fps on this %.0f Hz screen)", paced, in.hz);
        out.orange = true;
    }
    out.text = text;
    return out;
}

// Draws the rows first and works out the remark from the settings afterwards. Returns true when
// one of the settings was changed in this frame.
bool drawFrameRate() {
    auto& v = settings().video;
    const Sources& src = sources();
    bool changed = false;
    const float hz = valueOf(src.displayRefreshRate, 0.0f);
    // The rate really aimed at can differ from the stored one, as when it follows the display; the
    // stored value stands in when there is no source.
    const int target = src.targetFps ? src.targetFps() : v.target_fps;

    // This is the slider's printf format, not its finished text. "%%d fps" leaves "%d fps" for
    // ImGui to fill with the slider's value; the other three have no conversion left, so ImGui
    // shows them as they are, whatever the slider holds.
    char format[48];
    if (v.unlimited_fps) std::snprintf(format, sizeof format, "Unlimited");
    else if (v.match_display_refresh) std::snprintf(format, sizeof format, "%d fps (display)", target);
    else if (v.target_fps > 30) std::snprintf(format, sizeof format, "%%d fps");
    else std::snprintf(format, sizeof format, "Original");
    // The slider has no effect while one of the two boxes below decides the rate. It is greyed,
    // and its stored value is kept for when they are cleared.
    ImGui::BeginDisabled(v.unlimited_fps || v.match_display_refresh);
    changed |= sliderInt("Frame rate", &v.target_fps, 30, 320, format);
    // ImGui reports a disabled item as not hovered unless asked with this flag, and the greyed
    // rows need the explanation most. Hovering either row opens the one tooltip drawn further
    // down.
    bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::EndDisabled();
    ImGui::BeginDisabled(v.unlimited_fps);
    changed |= checkbox("Match display refresh rate", &v.match_display_refresh);
    hovered |= ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::EndDisabled();
    changed |= checkbox("Unlimited frame rate", &v.unlimited_fps);
    tooltip(
        "Interpolated frames as fast as the PC can draw them, without pacing. VSync still\n"
        "limits the rate. Uneven frame times can look less smooth than a paced rate.");

    FrameRateInputs in;
    in.target = target;
    in.hz = hz;
    in.paced = src.pacedRate ? src.pacedRate(target) : 0.0f;
    // Read after the checkboxes, so a click on them counts in this frame's remark; the target was
    // fetched before them.
    in.unlimited = v.unlimited_fps;
    in.match = v.match_display_refresh;
    in.vsync = valueOf(src.vsyncEffective, false);
    const FrameRateNote note = frameRateNote(in);
    if (!note.text.empty()) {
        ImGui::SameLine();
        ImGui::TextColored(note.orange ? kOrange : grey(), "%s", note.text.c_str());
    }
    if (hovered) {
        const float paced = v.unlimited_fps ? 0.0f : in.paced;
        // At most one of the three paragraphs is written. It goes into the tooltip as a "%s"
        // argument, so its text is not taken for a format.
        char suffix[512] = "";
        if (note.vsyncCapped) {
            std::snprintf(suffix, sizeof suffix,
                          "\n\nVSync is on: frames are limited to the display's %.0f Hz, so %d fps\n"
                          "is not reached. Turn VSync off (next launch) to go above it (with tearing).",
                          hz, target);
        } else if (note.uneven && valueOf(src.underGamescope, false)) {
            std::snprintf(suffix, sizeof suffix,
                          "\n\nThe screen refreshes at %.0f Hz and %d fps does not divide it evenly, so frames are\n"
                          "shown at %.0f fps (an uneven rate would stutter). For %d fps, set the screen's refresh\n"
                          "rate to %d Hz in the Steam Quick Access menu (Performance > Refresh rate), or use\n"
                          "\"Match display refresh rate\".",
                          hz, target, paced, target, target);
        } else if (note.uneven) {
            std::snprintf(suffix, sizeof suffix,
                          "\n\nVSync is on and %d fps does not divide the display's %.0f Hz evenly, so frames\n"
                          "are shown at %.0f fps (an uneven rate would stutter). Choose a rate that divides\n"
                          "the refresh rate, \"Match display refresh rate\", or turn VSync off (next launch).",
                          target, hz, paced);
        }
        ImGui::SetTooltip(
            "30 fps is the game's own rate, drawn exactly as the console does.\n"
            "Above 30, frames in between are interpolated (the game still runs at 30):\n"
            "movement, the camera, lights and effects are blended between game frames,\n"
            "shown one game frame (33 ms) behind. Cuts and teleports are not blended.\n"
            "Match display refresh rate: the refresh rate of the monitor the window is on\n"
            "(currently %.0f Hz).%s",
            hz, suffix);
    }

    static const char* const kVrr[] = {"Auto (detect)", "On", "Off"};
    // The position in kVrr is the stored value, so reordering the names would change what saved
    // settings mean.
    changed |= combo("Variable refresh rate", &v.vrr, kVrr, 3);
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip(
            "For G-SYNC / FreeSync displays. Frames keep an even schedule either way; with\n"
            "variable refresh any rate up to a little below the refresh rate is shown evenly,\n"
            "with a fixed refresh only even fractions of it (120, 60, 40 fps at 120 Hz).\n"
            "Auto: variable refresh is detected from the display's refresh timing%s.",
            valueOf(src.vrrActive, false) ? " (detected)" : " (not detected so far)");
    }
    // An empty status draws nothing; otherwise it stands on the combo's row.
    if (src.pacingStatus) {
        const std::string status = src.pacingStatus();
        if (!status.empty()) {
            ImGui::SameLine();
            ImGui::TextColored(grey(), "now %s", status.c_str());
        }
    }
    return changed;
}

bool drawVisualsGeneral(bool) {
    auto& v = settings().video;
    const Sources& src = sources();
    bool changed = false;

    separatorText("Menu");
    changed |= drawMenuSize();
    changed |= checkbox("Show \"Press F1\" hint at start", &settings().ui.start_hint);
    tooltip(
        "A notice in the top-left corner for the first seconds of play. Once the menu\n"
        "was opened it is not shown again in this run.");

    separatorText("Frame rate and view");
    changed |= drawFrameRate();
    static const char* const kAspects[] = {"Original 4:3", "Match window", "16:9", "16:10", "21:9", "32:9"};
    // The index is cast to and from AspectMode, so kAspects has to keep the order of that enum.
    int aspect = static_cast<int>(v.aspect);
    // Kept apart from `changed`: the aspect ratio and the HUD box need applyWidescreenSettings,
    // which the other rows do not. It joins `changed` after that call.
    bool view = combo("Aspect ratio", &aspect, kAspects, 6);
    if (view) v.aspect = static_cast<AspectMode>(aspect);
    tooltip(
        "The shape of the 3D view: the console's 4:3 with bars, filling the window,\n"
        "or a fixed ratio with bars.");
    view |= checkbox("Keep HUD at 4:3", &v.hud_keep_4x3);
    tooltip("Off: in widescreen the HUD's health counter and the Scryglass move to the screen edges.");
    if (!v.hud_keep_4x3) note("in-game HUD moves to the screen edges");
    changed |= sliderFloat("Field of view", &v.fov_scale, 0.75f, 1.5f, "%.2fx");
    tooltip("Widens or narrows the game's camera (1.00x = the console's).");
    if (view && src.applyWidescreenSettings) src.applyWidescreenSettings();
    changed |= view;

    separatorText("Resolution and display");
    // Stays 0 x 0 without a source, which renderResolutionText shows as 4:3.
    std::uint32_t ww = 0, wh = 0;
    if (src.windowSize) src.windowSize(ww, wh);
    const std::string resolution = renderResolutionText(v.resolution_scale, ww, wh);
    // The text has no printf conversion, so ImGui shows it instead of the number. It was built
    // before the slider ran, so a move shows in the text one frame later.
    if (sliderInt("Render resolution", &v.resolution_scale, 0, 8, resolution.c_str())) {
        changed = true;
        // Takes effect while the game runs; 0 is passed on as it is and stands for "Match window".
        if (src.setRenderScale) src.setRenderScale(float(v.resolution_scale));
    }
    tooltip(
        "A multiple of the console's 480 lines: 1x = 640x480 (wider in widescreen).\n"
        "\"Match window\" draws at the window's own resolution.");
    if (checkbox("Fullscreen", &v.fullscreen)) {
        changed = true;
        // Fullscreen is applied at once, unlike VSync below, which is merely stored until the next
        // launch.
        applyDisplaySettings();
    }
    tooltip("The game fills the screen.");
    changed |= checkbox("VSync", &v.vsync);
    {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Frames wait for the display's refresh: no tearing, but the frame rate is limited to\n"
                      "the refresh rate. Applies on the next launch.%s",
                      valueOf(src.underGamescope, false)
                          ? "\n\nUnder Gamescope (Steam Deck game mode) VSync is always on: Gamescope composites\n"
                            "every frame, so there is no tearing to avoid."
                          : "");
        tooltip(text);
    }
    note("next launch");

    // Anti-aliasing: "Off", then the counts the device supports.
    const std::uint32_t supported = valueOf(src.supportedSampleCounts, 0u);
    // Two parallel arrays filled from the front, with "Off" stored as one sample. With supported 5
    // the loop adds just 4, giving values {1, 4}, labels {"Off", "4x"} and a count of 2.
    int values[4] = {1, 0, 0, 0};
    const char* labels[4] = {"Off", nullptr, nullptr, nullptr};
    int count = 1;
    for (int n : {2, 4, 8}) {
        if (!(supported & std::uint32_t(n))) continue;
        values[count] = n;
        labels[count] = n == 2 ? "2x" : n == 4 ? "4x" : "8x";
        ++count;
    }
    // The values rise, so the last one not above the setting wins: a stored 8 with {1, 4} shows
    // "4x". The stored 8 stays until another entry is picked, and the note below tells the
    // difference.
    int selected = 0;
    for (int i = 0; i < count; ++i)
        if (values[i] <= v.msaa) selected = i;
    if (combo("Anti-aliasing", &selected, labels, count)) {
        v.msaa = values[selected];
        changed = true;
    }
    tooltip(
        "Multisample anti-aliasing: smoother edges. Applies on the next launch. Only the\n"
        "levels this graphics device supports are offered (Vulkan: 4x; Direct3D 12: 2x, 4x, 8x).");
    note(sampleCountsNote(v.msaa, supported, valueOf(src.activeSampleCount, 1u)).c_str());

    const int pal = recomp::ver::europeanVersionRequirement();
    // requirementNote below closes this block. An EndDisabled here as well would leave ImGui's
    // disabled stack unbalanced.
    ImGui::BeginDisabled(pal == 2 || pal == 3 || pal == 4);
    static const char* const kPal[] = {"50 Hz (original PAL)", "60 Hz (PAL60)"};
    int pal60 = v.pal60 ? 1 : 0;
    if (combo("PAL refresh rate", &pal60, kPal, 2)) {
        v.pal60 = pal60 == 1;
        changed = true;
    }
    tooltip(
        "European version only: the original 50 Hz PAL picture, or 60 Hz (PAL60).\n"
        "The game's speed is the same either way.",
        true);
    requirementNote(pal);

    // The heading belongs to the optional part, so neither is drawn without it.
    if (src.drawCrtSettings) {
        separatorText("CRT filter");
        changed |= src.drawCrtSettings();
    }
    return changed;
}

bool drawRendering(bool) {
    auto& r = settings().rendering;
    const Sources& src = sources();
    bool changed = false;
    const ImVec4 g = grey();
    ImGui::TextColored(g, "Hardware-accurate rendering. Everything is on by default for the best quality;");
    ImGui::TextColored(g, "turn features off only if your PC needs the speed.");
    const bool el = valueOf(src.enhancedLighting, false);
    const char* elNote = el ? "\n\nOff while Enhanced lighting is on (it draws in full colour); the stored value\n"
                              "stays and applies again when Enhanced lighting is turned off."
                            : "";

    // A box that enhanced lighting holds off: shown unchecked, a click not stored.
    auto heldOff = [&](const char* label, bool* value) {
        // While held off, the box gets a fresh false in each frame, so a click is lost with it,
        // and the false result keeps the page from reporting a change.
        if (!el) return checkbox(label, value);
        bool shown = false;
        checkbox(label, &shown);
        return false;
    };
    // Shared by the tooltips below: each snprintf overwrites the last text, so a tooltip has to be
    // issued before the next one is formatted.
    char text[768];

    separatorText("Color and depth");
    changed |= checkbox("Integer-accurate TEV", &r.integer_tev);
    tooltip(
        "The colour combiner's math as on the console: 8-bit inputs, signed 11-bit\n"
        "registers and rounding after each stage.");
    // The disabled blocks nest, and an inner false does not enable what an outer block greyed.
    // "Smooth color banding" can therefore be clicked only with enhanced lighting off, the 6-bit
    // framebuffer on and the option not forced.
    ImGui::BeginDisabled(el);
    changed |= heldOff("EFB color depth (6-bit + dither)", &r.efb_color_depth);
    std::snprintf(text, sizeof text,
                  "The console's 6-bit framebuffer with its ordered dither; screen copies keep the\n"
                  "precision of their format.%s",
                  elNote);
    tooltip(text, true);
    ImGui::Indent();
    // Reads the value after its box was drawn, so the two rows below grey or wake in the same
    // frame as the click. Their own values are kept.
    ImGui::BeginDisabled(!r.efb_color_depth);
    changed |= heldOff("6-bit blending", &r.efb_blend_6bit);
    std::snprintf(text, sizeof text, "Translucent draws are blended in the 6-bit framebuffer.%s", elNote);
    tooltip(text, true);
    ImGui::BeginDisabled(valueOf(src.smoothBandingForced, false));
    changed |= heldOff("Smooth color banding", &r.smooth_banding);
    std::snprintf(text, sizeof text, "Each 6-bit colour band is drawn as the smooth average of its steps.%s",
                  el ? "\n\nNot used while Enhanced lighting is on: the 6-bit framebuffer is off then and\n"
                       "the picture is plain 8-bit, with nothing left to smooth."
                     : "");
    tooltip(text, true);
    // The three ends close, in turn, the forced option, the dependence on color depth and enhanced
    // lighting. Each Begin needs its End even when its condition was false.
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    ImGui::Unindent();
    ImGui::EndDisabled();
    changed |= checkbox("Early depth for cut-out textures", &r.early_z_alpha_depth);
    tooltip(
        "Depth is written before texturing, as on the console: one extra depth-only\n"
        "draw for each such draw.");

    separatorText("Screen copies");
    changed |= checkbox("Display copy filter", &r.display_copy_filter);
    tooltip("The console's vertical filter and gamma on the copy to the TV picture.");
    changed |= checkbox("Texture copy filter", &r.texture_copy_filter);
    tooltip("The same filter on the game's screen copies to textures.");
    changed |= checkbox("EFB copies to RAM (accurate)", &r.efb_copy_to_ram);
    tooltip("Screen copies are also written to console memory in its format (about 0.6 ms CPU a frame).");

    separatorText("Timing");
    changed |= checkbox("Snapshot vertex data at draw time", &r.vertex_snapshot);
    tooltip("Vertex data is copied when the draw is issued. Always on above 30 fps.");
    // A missing source counts as not available, which greys the box below.
    const bool timing = valueOf(src.presentTimingEnabled, false);
    ImGui::BeginDisabled(!timing);
    if (timing) {
        changed |= checkbox("Keep GPU clocks up in menus", &r.gpu_keep_warm);
    } else {
        // Shows an unchecked box without touching the stored setting, so the settings keep its
        // value where the feature cannot run.
        bool shown = false;
        checkbox("Keep GPU clocks up in menus", &shown);
    }
    std::snprintf(text, sizeof text,
                  "Filler GPU work in light frames after heavy ones (more than 3 ms of GPU time),\n"
                  "so the clocks do not drop and the next heavy frame is not late.%s",
                  timing ? "" : "\n\nNot available on Linux: with NVIDIA's driver it made the game freeze.");
    // Allowed on a disabled row, since that is where the reason for the greying is needed.
    tooltip(text, true);
    ImGui::EndDisabled();

    separatorText("Shadows (flashlight and lightning)");
    changed |= checkbox("Shadow map at render resolution", &r.shadow_render_resolution);
    tooltip("The game's shadow depth map at the render resolution instead of 640x480.");
    changed |= checkbox("Widescreen shadows", &r.shadow_widescreen);
    tooltip("The shadow light's view is widened with the screen.");
    changed |= checkbox("Shadows at any distance", &r.shadow_any_distance);
    tooltip("The shadow light's range covers everything in view.");
    return changed;
}

}  // namespace port::menu
