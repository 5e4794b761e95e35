// Visuals > Enhanced lighting: the master switch, the quality preset and the
// lights, shadows, flashlight and effects it tunes. The preset's values are
// applied by the per-frame lighting configuration; here the rows it sets are
// greyed unless the preset is Custom.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "port/base/settings.h"
#include "port/menu/pages.h"
#include "port/menu/widgets.h"

namespace port::menu {

namespace {

// Appended to a row's tooltip while the preset is not Custom, so the player learns why it cannot
// be changed.
constexpr const char* kPresetSuffix = "\n\nSet by the quality preset: choose \"Custom\" to change it.";

// A combo the quality preset sets: greyed unless the preset is Custom.
bool presetCombo(const char* label, int* value, const char* const* items, int count, bool custom, bool enabled,
                 const char* gist) {
    // Both conditions must hold to edit: with soft shadows on and the preset at High the combo
    // stays greyed, and so it does with Custom while soft shadows are off. The stored value is
    // kept either way.
    ImGui::BeginDisabled(!enabled || !custom);
    const bool changed = combo(label, value, items, count);
    tooltip((std::string(gist) + (custom ? "" : kPresetSuffix)).c_str(), true);
    ImGui::EndDisabled();
    return changed;
}

// Draws one row that can be greyed. The tooltip belongs to the item drawn last, so it has to come
// straight after the slider. The result is what sliderFloat reports, for the caller to OR into its
// own.
bool slider(const char* label, float* value, float lo, float hi, const char* format, bool enabled, const char* gist) {
    ImGui::BeginDisabled(!enabled);
    const bool changed = sliderFloat(label, value, lo, hi, format);
    tooltip(gist, true);
    ImGui::EndDisabled();
    return changed;
}

// The gist is a std::string here, unlike in slider, so a caller can append the reason why the box
// is greyed.
bool box(const char* label, bool* value, bool enabled, const std::string& gist) {
    ImGui::BeginDisabled(!enabled);
    const bool changed = checkbox(label, value);
    tooltip(gist.c_str(), true);
    ImGui::EndDisabled();
    return changed;
}

// One row of the world-light list. The two settings are held as pointers to members, so the table
// stays constant and is applied to a settings object only when drawn, as wl.*k.on.
struct WorldKind {
    const char* label;
    bool Settings::world_lights_t::*on;
    float Settings::world_lights_t::*intensity;
    const char* tip;
};
using W = Settings::world_lights_t;
// A further kind needs a bool and a float in world_lights_t and a row here; the drawing loop takes
// its count from the array. A row's index serves as its ImGui ID, so reordering changes the IDs
// but not which setting a row edits.
const WorldKind kWorldKinds[] = {
    {"Candles", &W::candles, &W::candles_intensity,
     "Candles and candelabras: fiery orange (violet where the game's flame is violet), flickering."},
    {"Fireplaces and torches", &W::fires, &W::fires_intensity,
     "Hearth fires and torches: strong flickering orange light."},
    {"Lamps and chandeliers", &W::lamps, &W::lamps_intensity, "Lamps and chandeliers: steady warm light."},
    {"Element sprays", &W::sprays, &W::sprays_intensity,
     "The Hoovrix's fire spray lights the room orange; water and ice sprays a subtle blue/cyan."},
    {"Fire effects", &W::fire_effects, &W::fire_effects_intensity, "Fireballs, burning objects and characters."},
    {"Lightning", &W::lightning, &W::lightning_intensity,
     "A cool blue-white flash from the windows when lightning strikes."},
    {"Sparkles and glows", &W::sparkles, &W::sparkles_intensity,
     "Subtle glows of treasure, coins, keys and other sparkling pickups."},
};

}  // namespace

// Edits the live settings in place and returns true when a widget reported a change in this frame.
// Conditions that grey rows are worked out after the widget they depend on, except for the shadow
// method, so a click reaches the rows below it at once.
bool drawEnhancedLighting(bool) {
    Settings& s = settings();
    auto& e = s.enhanced_lighting;
    auto& gl = s.ghost_lights;
    auto& wl = s.world_lights;
    bool changed = false;
    const ImVec4 grey = ImGui::GetStyle().Colors[ImGuiCol_TextDisabled];
    ImGui::TextColored(grey, "Optional effects on top of the accurate rendering. Off by default: the original");
    ImGui::TextColored(grey, "look is one click away. Each part can be switched and tuned on its own.");
    ImGui::Separator();

    // The results are gathered with |= and not with ||, which would stop calling, and so drawing,
    // the later widgets once one had changed.
    changed |= checkbox("Enhanced lighting", &e.enabled);
    tooltip(
        "The master switch of the effects below. Turning it on builds the extra shader\n"
        "variants once (a short pause).");
    if (!e.enabled) note("turn on to use the options below");
    // This disabled block spans the rest of the page and is closed just before the return; a
    // return in between would leave it open. ImGui adds nested blocks up, so a row stays greyed
    // while the master is off even if its own condition holds.
    ImGui::BeginDisabled(!e.enabled);

    // The index is cast to and from EnhancedPreset, so the names must stand in the enum's numeric
    // order, and the count given to combo must match the array.
    static const char* const kPresets[] = {"Low", "Medium", "High", "Ultra", "Custom"};
    int preset = static_cast<int>(e.preset);
    if (combo("Quality preset", &preset, kPresets, 5)) {
        e.preset = static_cast<EnhancedPreset>(preset);
        changed = true;
    }
    tooltip(
        "Low suits weaker GPUs, Ultra high-end cards at high resolutions. Custom keeps the\n"
        "values chosen below.");
    // Read after the combo, so choosing Custom frees the preset's rows in the same frame.
    const bool custom = e.preset == EnhancedPreset::Custom;

    separatorText("Lights");
    changed |= box("Per-pixel lighting", &e.per_pixel_lighting, true,
                   "The game's lights computed for each pixel instead of each vertex.");
    changed |= box("Dynamic colored lights", &e.extra_lights, true,
                   "Coloured lights of ghosts, flames, lamps and effects added to the scene.");
    // Parent of the ghost, world and coloured-shadow rows below. Switching it off only greys them:
    // their own values stay and come back with it.
    const bool colored = e.extra_lights;
    ImGui::Indent();
    changed |= slider("Light intensity", &e.extra_light_intensity, 0.0f, 3.0f, "%.2fx", colored,
                      "Brightness of the coloured lights.");
    changed |= slider("Light color vibrance", &e.extra_light_saturation, 0.0f, 2.5f, "%.2f", colored,
                      "How saturated the coloured lights are.");
    ImGui::Unindent();
    changed |= box("Ghost lights", &gl.enabled, colored,
                   "Each ghost lights the room in its glow colour; invisible ghosts give no light.");
    const bool ghosts = colored && gl.enabled;
    ImGui::Indent();
    changed |=
        slider("Ghost light intensity", &gl.intensity, 0.0f, 4.0f, "%.2fx", ghosts, "Brightness of the ghost lights.");
    changed |= slider("Ghost light radius", &gl.radius_scale, 0.25f, 3.0f, "%.2fx", ghosts,
                      "How far each ghost's light reaches.");
    changed |= box("Dramatic ghost light effects", &gl.dramatic, ghosts,
                   "Flares and flickers when ghosts appear, attack, are caught or burst.");
    // The integer slider has no helper that greys it, so the block is opened and closed by hand
    // around it and its tooltip.
    ImGui::BeginDisabled(!ghosts);
    changed |= sliderInt("Max ghost lights", &gl.max_lights_64, 1, 64, "%d lights");
    tooltip("The strongest or nearest ghosts first. All coloured lights share a budget of 64.", true);
    ImGui::EndDisabled();
    changed |= box("Shadows from ghost lights", &gl.shadows, ghosts,
                   "The one or two strongest ghost lights cast shadows with \"Colored light shadows\".");
    ImGui::Unindent();
    changed |= box("World lights", &wl.enabled, colored,
                   "Lights of the house itself: candles, fires, lamps, sprays, lightning and sparkles.");
    const bool world = colored && wl.enabled;
    ImGui::Indent();
    changed |=
        slider("World light intensity", &wl.intensity, 0.0f, 3.0f, "%.2fx", world, "Brightness of all world lights.");
    for (int i = 0; i < int(std::size(kWorldKinds)); ++i) {
        const WorldKind& k = kWorldKinds[i];
        // Each row's slider has the same label, ##i, so the pushed index is what keeps their IDs
        // apart.
        ImGui::PushID(i);
        changed |= box(k.label, &(wl.*k.on), world, k.tip);
        // Position and size follow the window's width, so the sliders line up whatever the length
        // of the box label: at 680 wide they start at 285.6 and are 204 wide.
        const float width = ImGui::GetWindowWidth();
        ImGui::SameLine(width * 0.42f);
        ImGui::SetNextItemWidth(width * 0.30f);
        // Needs the row's own box ticked as well as the world lights; the box above has already
        // written its new state.
        changed |= slider("##i", &(wl.*k.intensity), 0.0f, 3.0f, "%.2fx", world && wl.*k.on,
                          "Brightness of these lights (1 = default).");
        ImGui::PopID();
    }
    changed |= box("Flame flicker", &wl.flicker, world, "Candles and fires flicker as flames do.");
    changed |= box("Merge nearby flames", &wl.merge_nearby, world,
                   "Flames close together give one light (cheaper, and the budget goes further).");
    ImGui::Unindent();

    separatorText("Shadows");
    changed |= box("Soft shadows", &e.soft_shadows, true, "Soft edges on the flashlight's and lightning's shadows.");
    ImGui::Indent();
    static const char* const kShadowQuality[] = {"Low (PCF 8)", "Medium (PCF 16)", "High (PCSS 16)", "Ultra (PCSS 32)"};
    changed |= presetCombo("Shadow quality", &e.soft_shadow_quality, kShadowQuality, 4, custom, e.soft_shadows,
                           "Samples per shadow edge; PCSS widens the edge with the distance to the caster.");
    changed |= slider("Shadow softness", &e.soft_shadow_radius, 0.25f, 6.0f, "%.2f texels", e.soft_shadows,
                      "The width of the soft edge.");
    changed |= slider("Contact hardening", &e.soft_shadow_penumbra, 0.0f, 20.0f, "%.1f", e.soft_shadows,
                      "Shadows are sharp where they touch their caster and softer further away.");
    ImGui::Unindent();
    // This row and the tint below do not hang on soft shadows, so only the master greys them.
    changed |= slider("Shadow darkness", &e.shadow_darkness, 0.0f, 1.5f, "%.2f", true, "How dark the shadows are.");
    changed |= slider("Colored shadow tint", &e.shadow_ambient_keep, 0.0f, 1.0f, "%.2f", true,
                      "How much of the room's coloured light stays inside shadows.");
    static const char* const kMapSize[] = {"Render resolution", "2048 x 1536", "4096 x 3072"};
    {
        // This switch belongs to the rendering settings and is only read here. The size is a plain
        // combo, so the preset does not grey it; this switch and the master do.
        const bool on = s.rendering.shadow_render_resolution;
        ImGui::BeginDisabled(!on);
        // The text after ## is not shown but is part of the ID, which keeps this combo apart from
        // the coloured lights' "Shadow map size" further down.
        changed |= combo("Shadow map size##flashlight", &e.shadow_map_size, kMapSize, 3);
        tooltip(on ? "The flashlight's shadow map size (with \"Shadow map at render resolution\")."
                   : "The flashlight's shadow map size (with \"Shadow map at render resolution\" (currently off)).",
                true);
        ImGui::EndDisabled();
    }
    changed |= box("Colored light shadows", &e.extra_light_shadows, colored,
                   std::string("Coloured lights cast shadows too.") +
                       (colored ? "" : "\n\nNeeds \"Dynamic colored lights\" (under Lights)."));
    const bool lightShadows = colored && e.extra_light_shadows;
    // Taken before the method combo is drawn, so picking shadow maps (index 1) ungreys the map
    // size and softness rows one frame later.
    const bool maps = e.extra_shadow_mode == 1;
    ImGui::Indent();
    static const char* const kMethods[] = {"Screen-space (fast)", "Shadow maps (detailed)"};
    ImGui::BeginDisabled(!lightShadows);
    changed |= combo("Light shadow method", &e.extra_shadow_mode, kMethods, 2);
    tooltip("Screen-space shadows are cheap; shadow maps are exact and cost more.", true);
    ImGui::EndDisabled();
    static const char* const kCasters[] = {"Off", "2 lights", "4 lights", "8 lights", "12 lights", "16 lights"};
    // The setting holds the index and not the number of lights: 3 stands for 8 lights, 0 for none.
    changed |= presetCombo("Shadow-casting lights", &e.extra_shadow_lights, kCasters, 6, custom, lightShadows,
                           "How many coloured lights cast shadows at once (the strongest).");
    static const char* const kLightQuality[] = {"Low", "Medium", "High"};
    changed |= presetCombo("Light shadow quality", &e.extra_shadow_quality, kLightQuality, 3, custom, lightShadows,
                           "Samples per light shadow.");
    static const char* const kColoredSize[] = {"256", "512", "1024", "2048"};
    // Open only with Custom, light shadows on and the shadow-map method. Like the casters it is
    // stored as an index: 2 stands for 1024.
    changed |= presetCombo("Shadow map size##colored", &e.extra_shadow_map_size, kColoredSize, 4, custom,
                           lightShadows && maps, "The size of each light's shadow map.");
    changed |= slider("Light shadow softness", &e.extra_shadow_softness, 0.0f, 60.0f, "%.0f units",
                      lightShadows && maps, "The width of the light shadows' soft edge.");
    ImGui::Unindent();

    separatorText("Flashlight");
    changed |= box("Flashlight quality", &e.flashlight_quality, true,
                   "The flashlight's cone lit per pixel with a soft edge and highlights.");
    ImGui::Indent();
    changed |= slider("Penumbra softness", &e.flashlight_softness, 0.0f, 1.0f, "%.2f", e.flashlight_quality,
                      "The softness of the cone's edge.");
    changed |= slider("Beam highlights", &e.flashlight_specular, 0.0f, 2.0f, "%.2f", e.flashlight_quality,
                      "Shine on surfaces the flashlight hits.");
    ImGui::Unindent();
    static const char* const kRealistic[] = {"Off", "Medium", "High", "Ultra"};
    changed |= combo("Realistic flashlight", &e.realistic_flashlight, kRealistic, 4);
    tooltip(
        "Light scattered in the air of the beam, with shadows and dust. GPU cost:\n"
        "Medium about 0.5 to 0.9 ms (half resolution up to 540 lines, 20 steps),\n"
        "High 0.6 to 1.4 ms (up to 720 lines, 32 steps), Ultra 2 to 3 ms (up to 1080 lines,\n"
        "48 steps, more dust). Off falls back to the volumetric beam.");
    // Index 0 is Off. Each other level replaces the simple beam, so this one value opens the two
    // rows below and greys the volumetric box and its rows.
    const bool realistic = e.realistic_flashlight != 0;
    ImGui::Indent();
    changed |= slider("Beam density", &e.beam_density, 0.0f, 3.0f, "%.2f", realistic, "How thick the air looks.");
    changed |= slider("Dust motes", &e.beam_dust, 0.0f, 2.0f, "%.2f", realistic, "Dust glinting in the beam.");
    ImGui::Unindent();
    changed |= box("Volumetric flashlight beam", &e.volumetric_beam, !realistic,
                   std::string("A simple visible cone for the flashlight.") +
                       (realistic ? "\n\nNot used while \"Realistic flashlight\" is on (it replaces this beam)." : ""));
    // The box keeps its tick while the realistic beam is on, so both tests are needed here; the
    // simple beam's rows come back as they were when "Realistic flashlight" returns to Off.
    const bool volumetric = !realistic && e.volumetric_beam;
    ImGui::Indent();
    changed |=
        slider("Beam intensity", &e.volumetric_intensity, 0.0f, 3.0f, "%.2f", volumetric, "Brightness of the cone.");
    static const char* const kBeamQuality[] = {"Low", "Medium", "High"};
    changed |= presetCombo("Beam quality", &e.volumetric_quality, kBeamQuality, 3, custom, volumetric,
                           "Steps through the cone.");
    ImGui::Unindent();

    separatorText("Effects");
    // The glow rows use slider, not presetCombo, so they stay open under each preset and follow
    // only this box and the master.
    changed |= box("Bloom / glow", &e.bloom, true, "Bright lights and surfaces glow.");
    ImGui::Indent();
    changed |= slider("Glow intensity", &e.bloom_intensity, 0.0f, 2.0f, "%.2f", e.bloom, "Strength of the glow.");
    changed |=
        slider("Light sources", &e.bloom_emissive, 0.0f, 2.0f, "%.2f", e.bloom, "Glow of flames, lamps and ghosts.");
    changed |= slider("Bright surfaces", &e.bloom_scene, 0.0f, 1.0f, "%.2f", e.bloom, "Glow of brightly lit surfaces.");
    changed |= slider("Glow threshold", &e.bloom_threshold, 0.0f, 1.0f, "%.2f", e.bloom,
                      "How bright a pixel must be to glow.");
    changed |= slider("Glow radius", &e.bloom_radius, 0.25f, 2.0f, "%.2fx", e.bloom, "How far the glow spreads.");
    changed |= slider("Flashlight-lit walls glow less", &e.bloom_flashlight_suppress, 0.0f, 1.0f, "%.2f", e.bloom,
                      "Walls close to the flashlight do not bloom out.");
    ImGui::Unindent();
    // Drawn with ImGui directly, so noteItem is called for it here, ahead of the tooltip.
    changed |= ImGui::Checkbox("Ambient occlusion", &e.ssao);
    noteItem();
    tooltip("Soft darkening in corners and creases.");
    ImGui::Indent();
    changed |=
        slider("Occlusion intensity", &e.ssao_intensity, 0.0f, 2.0f, "%.2f", e.ssao, "How dark the corners get.");
    changed |= slider("Occlusion radius", &e.ssao_radius, 10.0f, 200.0f, "%.0f units", e.ssao,
                      "How far around each point occlusion is looked for.");
    ImGui::Unindent();

    ImGui::EndDisabled();
    return changed;
}

}  // namespace port::menu
