// The silly options page: the player part and the world part. Sliders count as changed only when their edit
// ends, so a drag writes settings.ini once.
#include "port/menu/silly_page.h"

#include <imgui.h>

#include <cmath>
#include <cstdint>

#include "port/base/settings.h"
#include "port/menu/harness.h"
#include "port/menu/widgets.h"
#include "src/recomp/game/options/silly_outfit.h"

namespace port::menu {

namespace {

// The colour is packed as 0xRRGGBB, the same layout as the settings, so choosing a swatch is a
// plain copy.
struct Swatch {
    const char* name;
    std::uint32_t colour;
};
constexpr Swatch kClothes[] = {
    {"Ollo green", 0x3CA03C},    {"Brann red", 0xE01818}, {"Grubb yellow", 0xF0D020}, {"Drolm purple", 0x6A2C9A},
    {"Overalls blue", 0x2848C8}, {"White", 0xF4F4F4},     {"Black", 0x202020},        {"Pink", 0xF070B0},
    {"Orange", 0xF08020},        {"Brown", 0x6A3A1E},     {"Gold", 0xD4AF37},
};
constexpr Swatch kTank[] = {
    {"Gold", 0xD4AF37},   {"Chrome", 0xC8CCD4}, {"Ollo green", 0x3CA03C}, {"Blue", 0x2050D0},
    {"Purple", 0x7A3CC0}, {"Black", 0x303030},  {"Pink", 0xF070B0},       {"Brann red", 0xE01818},
};

// A radio button the menu's harness can find and press like its widgets.
bool radio(const char* label, bool active) {
    const bool pressed = ImGui::RadioButton(label, active);
    reportWidget(label);
    noteItem();
    return pressed;
}

ImVec4 disabledText() { return ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]; }

// A slider whose change counts when its edit ends (a step button's at once).
bool sizeSlider(const char* label, float* value, float minimum, float maximum, const char* format) {
    const bool moved = sliderFloat(label, value, minimum, maximum, format);
    // While dragging, the value moves but the item is active, so nothing is reported until
    // release. A step button moves the value with no active slider and is reported in the same
    // frame. The setting itself has already changed in both cases.
    return ImGui::IsItemDeactivatedAfterEdit() || (moved && !ImGui::IsItemActive());
}

// Both pointers lead into the live settings, so a write through them is the edit itself and needs
// no copying back.
struct PieceRefs {
    bool* on;
    std::uint32_t* colour;
};
// Pieces 0 to 3 are cap, shirt, overalls and shoes, and any other number is the Hoovrix. The first
// four numbers also index pieceOn and pieceColour in drawSillyPlayer, so the order must stay the
// same in both places.
PieceRefs pieceRefs(int piece) {
    auto& o = settings().silly_ollo;
    switch (piece) {
        case 0:
            return {&o.hat_color_on, &o.hat_color};
        case 1:
            return {&o.shirt_color_on, &o.shirt_color};
        case 2:
            return {&o.overalls_color_on, &o.overalls_color};
        case 3:
            return {&o.shoes_color_on, &o.shoes_color};
        default:
            return {&o.hoovrix_color_on, &o.hoovrix_color};
    }
}

// A piece's flag, colour button and swatch combo; the colour stays while
// the piece is off and returns with it.
template <size_t N>
bool drawPieceRow(const char* label, int piece, const Swatch (&swatches)[N], const char* help) {
    const PieceRefs p = pieceRefs(piece);
    bool changed = false;
    // The rows share the ids "##color", "picker" and "##preset". The row's label on the id stack
    // keeps them apart; without it one row's button could open another's popup.
    ImGui::PushID(label);
    const float start = ImGui::GetCursorPosX();
    changed |= checkbox(label, p.on);
    tooltip(help);
    const float font = ImGui::GetFontSize();
    // The offset is measured in font heights, so the colour column lines up across the rows and
    // moves with the menu size.
    ImGui::SameLine(start + 9 * font);
    ImGui::BeginDisabled(!*p.on);
    // Unpacks each byte to the 0 to 1 range ImGui uses: 0x3CA03C gives 60 / 255, 160 / 255 and 60
    // / 255, about 0.24, 0.63 and 0.24.
    float rgb[3] = {float(*p.colour >> 16 & 0xFF) / 255.0f, float(*p.colour >> 8 & 0xFF) / 255.0f,
                    float(*p.colour & 0xFF) / 255.0f};
    const ImVec4 shown(rgb[0], rgb[1], rgb[2], 1.0f);
    if (ImGui::ColorButton("##color", shown, ImGuiColorEditFlags_NoAlpha)) ImGui::OpenPopup("picker");
    noteItem();
    if (ImGui::BeginPopup("picker")) {
        ImGui::ColorPicker3("##picker", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoSidePreview);
        // Must directly follow the picker, as it asks about the last item.
        const bool ended = ImGui::IsItemDeactivatedAfterEdit();
        // Rounding to the nearest byte undoes the division above exactly (0.627 * 255 gives 160
        // again), so merely opening the picker leaves the colour alone. Truncating could lose one
        // step per frame.
        auto channel = [](float v) { return static_cast<std::uint32_t>(std::lround(255.0f * v)) & 0xFF; };
        const std::uint32_t picked = channel(rgb[0]) << 16 | channel(rgb[1]) << 8 | channel(rgb[2]);
        // Written on every frame of the drag so the game shows the colour live, while changed
        // waits for the end of the edit and the file is written once.
        if (picked != *p.colour) *p.colour = picked;
        changed |= ended;
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(9 * font);
    // The preview text is fixed, since the current colour may come from the picker and match no
    // swatch.
    if (ImGui::BeginCombo("##preset", "Preset")) {
        for (const Swatch& s : swatches)
            if (ImGui::Selectable(s.name)) {
                *p.colour = s.colour;
                changed = true;
            }
        ImGui::EndCombo();
    }
    noteItem();
    ImGui::EndDisabled();
    ImGui::PopID();
    return changed;
}

}  // namespace

bool drawSillyPlayer() {
    // The QV_ overrides reach the settings before the first draw.
    static const bool overridden = (recomp::silly::playerSettings(), true);
    (void)overridden;
    auto& o = settings().silly_ollo;
    // Rows are joined with |=, which always evaluates its right side. With || a change in one row
    // would keep the later rows from being drawn in that frame.
    bool changed = false;

    separatorText("Ollo");
    changed |= sizeSlider("Head size", &o.head_scale, 0.25f, 3.0f, "%.2fx");
    tooltip(
        "Scales Ollo's head (with cap, face and moustache) about the neck, in gameplay and cutscenes.\n"
        "Body, camera and game are unchanged. 1.00x is the game's size.");
    changed |= sizeSlider("Body size", &o.body_scale, 0.25f, 3.0f, "%.2fx");
    tooltip(
        "Scales the whole model and what he carries about his feet.\n"
        "Camera, collision and hit boxes keep their sizes.");
    changed |= checkbox("Wobbly head", &o.wobble);
    tooltip(
        "The head sits on a spring: it lags, tilts and bounces when he starts, stops, turns or is thrown,\n"
        "and settles when he stands still.");
    ImGui::Indent();
    // Greys the slider but leaves its value alone, so the strength is back when the wobble is
    // switched on again.
    ImGui::BeginDisabled(!o.wobble);
    changed |= sizeSlider("Wobble strength", &o.wobble_strength, 0.25f, 3.0f, "%.2f");
    tooltip("How far the head swings.", true);
    ImGui::EndDisabled();
    ImGui::Unindent();
    changed |= checkbox("Paper Ollo", &o.paper);
    tooltip(
        "Flattened to a sheet along the direction he faces:\n"
        "normal from the front or back, paper thin from the side.");
    // The button shows only while a size differs from 1. The exact comparison is enough, as the
    // button stores exactly 1.0f and so hides itself on the next frame.
    if (o.head_scale != 1.0f || o.body_scale != 1.0f) {
        if (smallButton("Original sizes")) {
            o.head_scale = o.body_scale = 1.0f;
            changed = true;
        }
    }

    separatorText("Ollo's clothes");
    ImGui::TextUnformatted("Outfit:");
    for (int preset = 0; preset < recomp::silly::kOutfitPresetCount; ++preset) {
        ImGui::SameLine();
        if (smallButton(recomp::silly::kOutfitPresetNames[preset])) {
            // A preset works on a PlayerSettings value, so the four pieces are copied in, changed
            // and copied back. Starting from the current values means that whatever the preset
            // leaves alone stays as set. The Hoovrix is piece 4, outside these loops, and keeps
            // its colour.
            recomp::silly::PlayerSettings s;
            for (int k = 0; k < 4; ++k) {
                const PieceRefs p = pieceRefs(k);
                s.pieceOn[size_t(k)] = *p.on;
                s.pieceColour[size_t(k)] = *p.colour;
            }
            recomp::silly::applyOutfitPreset(s, preset);
            for (int k = 0; k < 4; ++k) {
                const PieceRefs p = pieceRefs(k);
                *p.on = s.pieceOn[size_t(k)];
                *p.colour = s.pieceColour[size_t(k)];
            }
            changed = true;
        }
    }
    tooltip("Sets all four pieces at once (Classic = Ollo's own colours).");
    changed |= drawPieceRow("Cap", 0, kClothes,
                            "Recolours the green cap; the white emblem stays. The shading stays too: the picked\n"
                            "colour is the cap's average, lighter and darker where it was.");
    changed |= drawPieceRow("Shirt", 1, kClothes, "Recolours the green shirt and sleeves (shading kept).");
    changed |=
        drawPieceRow("Overalls", 2, kClothes, "Recolours the blue overalls (shading kept). The yellow buttons stay.");
    changed |= drawPieceRow("Shoes", 3, kClothes, "Recolours the brown shoes (shading kept).");

    separatorText("Hoovrix 3000");
    changed |= drawPieceRow("Hoovrix", 4, kTank, "Recolours the red tank; nozzle, hose and metal parts stay.");
    return changed;
}

// Works like the player part: edits go straight into the settings, and the result tells drawSilly
// to save.
bool drawSillyWorld() {
    auto& w = settings().silly_world;
    bool changed = false;

    separatorText("Ghosts");
    changed |= sizeSlider("Ghost size", &w.ghost_size, 0.5f, 3.0f, "%.2fx");
    tooltip(
        "Draws every ghost's whole model scaled about its position.\n"
        "Hit boxes, the vacuum fight and the camera keep the game's sizes. 1.00x is the game's size.");
    ImGui::Indent();
    // At size 1 the choice of ghosts makes no difference, so it is greyed; the stored choice is
    // kept.
    ImGui::BeginDisabled(w.ghost_size == 1.0f);
    for (int targets : {0, 1}) {
        if (targets) ImGui::SameLine();
        // The index doubles as the stored value: 0 for all ghosts, 1 for Shees only. ImGui hides
        // the text from ## on but uses it in the id.
        if (radio(targets ? "Shees only##swsize" : "All ghosts##swsize", w.ghost_size_targets == targets)) {
            w.ghost_size_targets = targets;
            changed = true;
        }
    }
    ImGui::EndDisabled();
    ImGui::Unindent();
    changed |= checkbox("Ghost colour shuffle", &w.ghost_color_shuffle);
    tooltip(
        "Every ghost glows in a random colour kept for that ghost; with enhanced lighting its light takes\n"
        "the same colour. Applies to every ghost the ghost layer draws. With disco on the ghosts cycle\n"
        "through the disco colours instead, each from its shuffled colour.");

    separatorText("Grelmont");
    changed |= checkbox("Disco grelmont", &w.disco);
    tooltip(
        "The room light slowly cycles through the rainbow; with enhanced lighting lamps and chandeliers\n"
        "join in. Dark rooms stay dark until their lights come on. The ghosts cycle too, each from its\n"
        "own colour, and their lights follow. Overrides the colour shuffle while on.");
    ImGui::Indent();
    ImGui::BeginDisabled(!w.disco);
    changed |= sizeSlider("Disco speed", &w.disco_speed, 0.1f, 5.0f, "%.1f");
    tooltip("Colour cycles per 10 seconds.", true);
    ImGui::EndDisabled();
    ImGui::Unindent();

    separatorText("Ollo's voice");
    changed |= sizeSlider("Voice pitch", &w.ollo_voice_pitch, 0.5f, 2.0f, "%.2fx");
    tooltip(
        "Higher (chipmunk) or lower (deep) voice clips only (calling Brann, yelps and other reactions),\n"
        "not music or other sounds. Applies to the next clip.");

    separatorText("Treasure");
    changed |= checkbox("Moon gravity", &w.moon_gravity);
    tooltip(
        "Coins, bills, gold bars and gems that spill out fall slowly, fly higher and bounce more,\n"
        "then settle and can be collected. They vanish after the usual time.");
    ImGui::Indent();
    // The gravity value survives switching Moon gravity off, like the other greyed sliders on this
    // page.
    ImGui::BeginDisabled(!w.moon_gravity);
    changed |= sizeSlider("Gravity", &w.moon_gravity_scale, 0.05f, 1.0f, "%.2fx");
    tooltip("Gravity on spilled treasure while Moon gravity is on (0.17x is the Moon's).", true);
    ImGui::EndDisabled();
    ImGui::Unindent();
    changed |= checkbox("Confetti coins", &w.confetti_coins);
    tooltip(
        "Every burst of coins or bills throws coloured sparks\n"
        "(the game's own pink, green, blue and yellow Shee-key sparkles).");
    return changed;
}

bool drawSilly(bool) {
    ImGui::PushStyleColor(ImGuiCol_Text, disabledText());
    ImGui::TextWrapped("Just for fun. Every option off = the original game.");
    ImGui::PopStyleColor();
    // Each part saves once at the end of its drawing; a failed write is left
    // to the menu's own save.
    bool unsaved = false;
    // The two parts are drawn and saved separately, so a change in one does not hide the other. If
    // the first save fails, unsaved stays true even when the second succeeds, and the menu then
    // writes the settings again.
    if (drawSillyPlayer()) unsaved |= !saveSettings();
    if (drawSillyWorld()) unsaved |= !saveSettings();
    return unsaved;
}

}  // namespace port::menu
