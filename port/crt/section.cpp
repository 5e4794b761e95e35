// The CRT filter's rows of the menu's Visuals page.
#include <imgui.h>

#include "port/crt/crt.h"
#include "port/menu/widgets.h"

namespace port::crt {

namespace {

using menu::sliderFloat;
using menu::tooltip;

// The position of a label is the integer value stored in the setting. Custom is index 4, one past
// the last row that applyPreset can load.
constexpr const char* kPresets[] = {"Aperture grille (studio monitor)", "Slot mask", "Shadow mask", "Consumer TV",
                                    "Custom"};
constexpr const char* kScanlines[] = {"480 lines (progressive)", "240 lines (double strike)",
                                      "480i (interlaced fields)"};
// The order has to agree with CrtSignal and with the default rows that applySignalDefaults picks
// by the same index.
constexpr const char* kSignals[] = {"RGB (clean)", "S-Video", "Composite", "RF (antenna / coax)"};
constexpr const char* kSeparations[] = {"Notch filter (cheap TV)", "2-line comb filter", "3-line comb filter"};
constexpr const char* kMasks[] = {"Aperture grille", "Slot mask", "Shadow mask", "None"};

// A plain combo over an enumeration member; true when it changed.
template <class E, int N>
bool combo(const char* label, E& member, const char* const (&items)[N]) {
    // ImGui::Combo edits an int, so the member goes through a copy and is written back only on a
    // change. N is deduced from the label array, so the list length follows the array.
    int v = static_cast<int>(member);
    const bool changed = ImGui::Combo(label, &v, items, N);
    // Called straight after the widget, before another one becomes ImGui's last item. The other
    // direct ImGui widgets on this page keep the same order.
    menu::noteItem();
    if (changed) member = static_cast<E>(v);
    return changed;
}

// Edits two separate settings through one two-part slider, which needs its values side by side in
// an array.
bool offset(const char* label, float& x, float& y, const char* tip) {
    float v[2] = {x, y};
    // AlwaysClamp also holds values typed in with Ctrl+click to -2 .. 2; without it ImGui limits
    // only dragging.
    const bool changed = ImGui::SliderFloat2(label, v, -2.0f, 2.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
    menu::noteItem();
    tooltip(tip, true);
    if (changed) {
        x = v[0];
        y = v[1];
    }
    return changed;
}

// Returns true for a reset as well as for a slider. No separate flag is needed as in
// drawTubeAdvanced, because a signal has no Custom entry to switch to.
bool drawSignalAdvanced(Section& c) {
    bool changed = false;
    // Use |= here and not ||: a short-circuit would skip drawing the remaining rows in the frame
    // in which an earlier one changed, and the page would flicker.
    changed |= sliderFloat("Luma bandwidth", &c.luma_bandwidth, 1.5f, 6.0f, "%.1f MHz");
    tooltip("How much fine detail the signal carries (higher = sharper)", true);
    changed |= sliderFloat("Chroma bandwidth", &c.chroma_bandwidth, 0.3f, 2.0f, "%.2f MHz");
    tooltip("How sharp colour edges are (lower = colour smears to the right)", true);
    changed |= sliderFloat("Sharpening", &c.sharpening, 0.0f, 1.0f, "%.2f");
    tooltip("The TV's sharpness control (peaking): boosts edges, with a slight halo", true);
    changed |= sliderFloat("Color", &c.saturation, 0.0f, 1.5f, "%.2f");
    tooltip("The TV's colour (saturation) control. Composite and RF sets lose a little colour.", true);
    // Only these two signals offer a choice of separation. The rows are merely left out for
    // S-Video, and their settings keep their values.
    if (c.signal == CrtSignal::Composite || c.signal == CrtSignal::Rf) {
        changed |= combo("Y/C separation", c.separation, kSeparations);
        tooltip(
            "How the TV splits brightness from colour. A notch filter softens detail and gives\n"
            "strong dot crawl and rainbows; a comb filter subtracts lines of the same field:\n"
            "sharper, clean flat colour, but dots hang on horizontal colour edges.",
            true);
        changed |= sliderFloat("Artifact strength", &c.artifacts, 0.0f, 1.0f, "%.2f");
        tooltip("1 = the crosstalk the signal model gives (dot crawl, rainbows), 0 = bandwidth limits only", true);
    }
    // The disturbances are offered for RF alone. Choosing another signal resets them through
    // applySignalDefaults, so no RF noise or ghost stays behind unseen.
    if (c.signal == CrtSignal::Rf) {
        changed |= sliderFloat("Noise", &c.noise, 0.0f, 1.0f, "%.2f");
        tooltip("Snow from a weak signal (new grain every field)", true);
        changed |= sliderFloat("Ghost", &c.ghost, 0.0f, 0.5f, "%.2f");
        tooltip("Strength of a reflected copy of the signal (multipath echo), seen to the right", true);
        changed |= sliderFloat("Ghost delay", &c.ghost_delay, 0.2f, 4.0f, "%.2f us");
        tooltip("How much later the echo arrives (1 us is about 13 game pixels to the right)", true);
        changed |= sliderFloat("Jitter", &c.jitter, 0.0f, 2.0f, "%.2f px");
        tooltip("Horizontal instability: every line locks a little off (game pixels)", true);
        changed |= sliderFloat("Hum bar", &c.hum, 0.0f, 1.0f, "%.2f");
        tooltip("A soft dark band from mains hum rolling slowly up the picture (one turn every 17 seconds)", true);
        changed |= sliderFloat("Interference", &c.interference, 0.0f, 1.0f, "%.2f");
        tooltip("Beat with another carrier: fine moving diagonal bars", true);
    }
    if (menu::button("Reset signal")) {
        // Applies the defaults of the signal that is already chosen, so c.signal stays the same.
        // Separation, artifact strength and interference are reset too, even when their rows are
        // not drawn.
        applySignalDefaults(c, static_cast<int>(c.signal));
        changed = true;
    }
    tooltip("Puts the signal values back to the defaults of the chosen signal", true);
    return changed;
}

// True when a value other than through the reset button changed.
bool drawTubeAdvanced(Section& c, bool& reset) {
    // Gathers slider, combo and offset edits only. The caller turns the preset into Custom when
    // this comes back true, so a reset must not be counted here.
    bool changed = false;
    menu::separatorText("Beam");
    changed |= sliderFloat("Min beam width", &c.beam_min_sigma, 0.05f, 0.6f, "%.2f");
    tooltip("Scanline beam sigma for dark colors, as a fraction of the line spacing", true);
    changed |= sliderFloat("Max beam width", &c.beam_max_sigma, 0.05f, 0.8f, "%.2f");
    tooltip("Beam sigma for full brightness: bright lines bloom wider", true);
    changed |= sliderFloat("Beam width response", &c.beam_spot_power, 0.1f, 4.0f, "%.2f");
    tooltip("How quickly the beam widens with brightness (power curve)", true);
    changed |= sliderFloat("Min beam shape", &c.beam_min_shape, 2.0f, 8.0f, "%.2f");
    tooltip("Beam profile exponent for dark colors: 2 = gaussian, higher = flatter top, sharper edge", true);
    changed |= sliderFloat("Max beam shape", &c.beam_max_shape, 2.0f, 8.0f, "%.2f");
    tooltip("Beam profile exponent for full brightness", true);
    changed |= sliderFloat("Beam shape response", &c.beam_shape_power, 0.1f, 4.0f, "%.2f");
    tooltip("How quickly the beam profile changes with brightness (power curve)", true);
    changed |= sliderFloat("Horizontal softness", &c.horizontal_softness, 0.0f, 2.0f, "%.2f px");
    tooltip("Horizontal spot size (gaussian sigma) in game pixels", true);

    menu::separatorText("Phosphor mask");
    changed |= combo("Mask type", c.mask, kMasks);
    tooltip("Pattern of the red, green and blue phosphors", true);
    changed |= sliderFloat("Mask size", &c.mask_size, 1.0f, 12.0f, "%.1f px");
    tooltip("Width of one RGB triad in output pixels (3 = one pixel per phosphor)", true);
    changed |= sliderFloat("Mask strength", &c.mask_strength, 0.0f, 1.0f, "%.2f");
    tooltip("How visible the phosphor pattern is (0 = none)", true);

    menu::separatorText("Glow");
    changed |= sliderFloat("Halation", &c.halation, 0.0f, 0.5f, "%.3f");
    tooltip("Light scattered inside the tube glass (local glow, before the mask)", true);
    changed |= sliderFloat("Diffusion", &c.diffusion, 0.0f, 0.5f, "%.3f");
    tooltip("Wide haze from light diffused across the faceplate", true);
    changed |= sliderFloat("Bloom", &c.bloom, 0.0f, 1.0f, "%.2f");
    tooltip("Glow around bright parts of the picture", true);
    changed |= sliderFloat("Brightness boost", &c.brightness, 0.5f, 3.0f, "%.2fx");
    tooltip("Makes up for the light the scanlines and mask take away", true);

    menu::separatorText("Convergence (game pixels)");
    // Each call covers a horizontal and a vertical setting, and moving either half marks the tube
    // as edited. Among the presets only Consumer TV starts with offsets other than zero, at most
    // 0.35 in size.
    changed |=
        offset("Red offset", c.convergence_red_x, c.convergence_red_y, "Horizontal and vertical shift of the red beam");
    changed |= offset("Green offset", c.convergence_green_x, c.convergence_green_y,
                      "Horizontal and vertical shift of the green beam");
    changed |= offset("Blue offset", c.convergence_blue_x, c.convergence_blue_y,
                      "Horizontal and vertical shift of the blue beam");

    menu::separatorText("Gamma and geometry");
    changed |= sliderFloat("CRT gamma", &c.gamma_in, 1.8f, 3.0f, "%.2f");
    tooltip("Gamma of the emulated tube (decodes the game image to linear light)", true);
    changed |= sliderFloat("Display gamma", &c.gamma_out, 1.8f, 3.0f, "%.2f");
    tooltip("Gamma of your monitor (encodes the result for it)", true);
    changed |= sliderFloat("Curvature", &c.curvature, 0.0f, 0.3f, "%.3f");
    tooltip("Bulge of the screen glass (0 = flat)", true);
    changed |= sliderFloat("Corner radius", &c.corner_radius, 0.0f, 0.2f, "%.3f");
    tooltip("Rounding of the picture's corners (0 = square)", true);

    if (menu::button("Reset to preset")) {
        const int preset = static_cast<int>(c.preset);
        // Custom (4) has no table row, so it falls back to 0. applyPreset also stores the index,
        // so the preset combo then leaves Custom and shows Aperture grille.
        applyPreset(c, preset >= 0 && preset < 4 ? preset : 0);
        // Reported apart from the return value: if a reset counted as an edit, the caller would
        // relabel the freshly loaded preset as Custom at once.
        reset = true;
    }
    tooltip("Puts the advanced values back to the chosen preset (Aperture grille if Custom)", true);
    return changed;
}

}  // namespace

// Edits the live settings in place while drawing, and returns true in a frame in which any of them
// changed.
bool drawSettings() {
    Section& c = settings().crt;
    bool changed = false;
    changed |= menu::checkbox("CRT filter", &c.enabled);
    tooltip(
        "Makes the picture look like a CRT television: scanlines, a phosphor mask, glow and\n"
        "screen curvature. One post-processing pass chain on the finished image.");
    // Only a chain the update handed over can have failed: a filter switched
    // on in this frame, or on the start screen, has not been compiled yet.
    if (c.enabled && crtChainHandedOver() && !prism::gfx::postfx::is_active()) {
        // Puts the message on the checkbox's own line. It comes after that row's tooltip call, so
        // the tooltip still belongs to the checkbox.
        ImGui::SameLine();
        ImGui::TextDisabled("(shader failed to compile, see log)");
    }

    ImGui::Indent();
    // With the filter off the rows are still drawn, but greyed out and without input, so the
    // values can be read and are kept. This needs its EndDisabled below on every path, so don't
    // return in between.
    ImGui::BeginDisabled(!c.enabled);
    int preset = static_cast<int>(c.preset);
    if (ImGui::Combo("CRT preset", &preset, kPresets, 5)) {
        // The four real presets overwrite every tube value. Choosing Custom changes only the
        // label, so the values of the previous preset stay as a starting point for adjustments.
        if (preset >= 0 && preset < 4) applyPreset(c, preset);
        else c.preset = static_cast<CrtPreset>(preset);
        changed = true;
    }
    menu::noteItem();
    tooltip(
        "The kind of tube. Aperture grille: fine vertical stripes, sharp and bright. Slot mask:\n"
        "stripes broken into slots. Shadow mask: a triangle of dots, softer. Consumer TV: a\n"
        "softer, rounder set with its colours slightly misaligned. Custom keeps the advanced values.",
        true);
    // The scanline mode is not part of a preset: applyPreset does not touch it, and changing it
    // does not turn the preset into Custom.
    changed |= combo("Scanlines", c.scanlines, kScanlines);
    tooltip(
        "480 lines: the game's own progressive picture, fine scanlines.\n"
        "240 lines: a 240p signal drawn on every other line (thick, clearly visible scanlines).\n"
        "480i: two interlaced fields of 240 lines drawn in turn.",
        true);
    int signal = static_cast<int>(c.signal);
    if (ImGui::Combo("Signal", &signal, kSignals, 4)) {
        // Loads the full set of defaults for the new signal, so earlier adjustments in the signal
        // section are dropped, also when the user later switches back.
        applySignalDefaults(c, signal);
        changed = true;
    }
    menu::noteItem();
    tooltip(
        "The cable from the console to the TV.\n"
        "RGB: clean.\n"
        "S-Video: luma and chroma apart: slightly soft luma, softer colour edges, no dot crawl.\n"
        "Composite: colour on the 3.58 MHz subcarrier: dot crawl, rainbows, a softer picture and\n"
        "colour bleeding to the right.\n"
        "RF: through a modulator and the TV's tuner: softer still, a faint ghost, snow, line\n"
        "jitter and a weak rolling hum bar.\n"
        "Choosing a preset keeps the signal.",
        true);

    // c.signal was already updated by the combo above, so the section appears or goes away in the
    // same frame as the choice.
    if (c.signal != CrtSignal::Rgb) {
        menu::forceHeaderOpen();
        // The result is kept in a variable because noteItem has to run right after the node,
        // whether it is open or closed, and before the rows inside it are drawn.
        const bool open = ImGui::TreeNode("Signal advanced");
        menu::noteItem();
        if (open) {
            changed |= drawSignalAdvanced(c);
            // ImGui wants TreePop only after a TreeNode that returned true; popping for a closed
            // node would unbalance its ID stack.
            ImGui::TreePop();
        }
    }
    menu::forceHeaderOpen();
    const bool open = ImGui::TreeNode("CRT advanced");
    menu::noteItem();
    if (open) {
        bool reset = false;
        if (drawTubeAdvanced(c, reset)) {
            // A single edited value means the set no longer matches a table row. For example,
            // moving Halation under Slot mask switches the label to Custom and keeps the other
            // Slot mask values.
            c.preset = CrtPreset::Custom;
            changed = true;
        }
        // A reset is still a change for the caller, but it joins in only here, after the step that
        // would have set Custom.
        changed |= reset;
        ImGui::TreePop();
    }
    // Closes the disabled block and the indent in the reverse order of their opening.
    ImGui::EndDisabled();
    ImGui::Unindent();
    return changed;
}

}  // namespace port::crt
