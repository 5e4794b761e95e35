// Enhancements > General (interface, cutscenes, fixes, the Umbravale rules),
// Gameplay (the neutral-by-default options) and Unused content (switches for
// content the retail game left unused).
#include <imgui.h>

#include <cstdio>
#include <string>

#include "port/base/settings.h"
#include "port/menu/dev_page.h"
#include "port/menu/f1_menu.h"
#include "port/menu/harness.h"
#include "port/menu/pages.h"
#include "port/menu/restored_rows.h"
#include "port/menu/state.h"
#include "port/menu/widgets.h"
#include "src/recomp/console/core/version.h"

namespace port::menu {

namespace {

// Read from the style at each call, so the colour follows a change of theme.
ImVec4 grey() { return ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]; }

// Reads one of the menu's source functions, which may be unset; the fallback then stands in.
// Without umbravaleVariant, for example, the variant is 0 and the page shows the USA rules.
template <class T>
T valueOf(T (*source)(), T fallback) {
    return source ? source() : fallback;
}

// Has two forms. When the game itself offers the choice in the lab, the row is only text and the
// result is false; otherwise a combo sets the default, and picking an entry returns true.
bool drawUmbravale() {
    const Sources& src = sources();
    bool changed = false;
    separatorText("Umbravale");
    const bool inside = valueOf(src.umbravaleInside, false);
    // A requirement of 0 means that the entry can be picked; any other value disables it and is
    // turned into the reason shown beside it.
    const int usaReq = recomp::ver::usaDataRequirement();
    const int eurReq = recomp::ver::europeanDataRequirement();
    const int variant = valueOf(src.umbravaleVariant, 0);
    const bool playingUsa = !recomp::ver::isEuropean();
    // Which entry counts as "original" depends on the running version, but the order is fixed:
    // index 0 is USA and 1 European, the same numbers as the variant and the stored setting.
    const char* labels[2] = {playingUsa ? "USA (original)" : "USA (easier, not mirrored)",
                             playingUsa ? "European (harder, mirrored)" : "European (original)"};
    // Any variant other than 1 counts as 0, so the index stays within the two labels.
    const int inForce = variant == 1 ? 1 : 0;
    if (valueOf(src.umbravaleOffered, false)) {
        ImGui::TextUnformatted("Umbravale version: chosen in E. Vessin's lab");
        char tip[512];
        std::snprintf(tip, sizeof tip,
                      "Picking the Umbravale in E. Vessin's lab asks which one:\n\"(USA)\" is the %s release's, "
                      "\"(PAL)\" the %s release's\n(harder, mirrored, darker). The save file keeps the answer for "
                      "that visit.",
                      playingUsa ? "original USA" : "USA", playingUsa ? "European" : "original European");
        tooltip(tip);
        if (inside) ImGui::TextColored(grey(), "This visit: %s", labels[inForce]);
    } else {
        // Inside the Umbravale the combo is locked, so the rules can't be switched during a visit
        // from here.
        ImGui::BeginDisabled(inside);
        const bool open = ImGui::BeginCombo("Umbravale version", labels[inForce]);
        // The combo itself is the last item only while its list is closed.
        if (!open) {
            noteItem();
            noteWidgetRect("Umbravale version");
        }
        if (open) {
            const int reqs[2] = {usaReq, eurReq};
            for (int i = 0; i < 2; ++i) {
                ImGui::BeginDisabled(reqs[i] != 0);
                if (ImGui::Selectable(labels[i], inForce == i)) {
                    // The choice is written twice: as a flag in the settings and, when the hook is
                    // set, as an index to the game. Index 1 gives true and variant 1.
                    settings().enhancements.umbravale_pal = i == 1;
                    if (src.setDefaultUmbravaleVariant) src.setDefaultUmbravaleVariant(i);
                    changed = true;
                }
                // Both calls refer to the entry just drawn, so they come before the reason text,
                // which would otherwise be the last item.
                noteItem();
                noteWidgetRect(labels[i]);
                ImGui::EndDisabled();
                const char* why = recomp::ver::requirementText(reqs[i]);
                if (why && *why) {
                    ImGui::SameLine();
                    ImGui::TextColored(grey(), "(%s)", why);
                }
            }
            // EndCombo belongs to an open list only, whereas EndDisabled further down runs for a
            // closed one too.
            ImGui::EndCombo();
        }
        char tip[512];
        std::snprintf(tip, sizeof tip,
                      "Which release's Umbravale rules the game uses: the USA one, or the European one\n"
                      "(harder ghosts and bosses, mirrored, darker). Both need that release's disc.%s",
                      inside ? "\n\nLeave the Umbravale to change it." : "");
        // The flag shows the tooltip on a disabled widget as well; inside the Umbravale that is
        // when its last line, on leaving first, is needed.
        tooltip(tip, true);
        if (inside) note("leave the Umbravale to change");
        ImGui::EndDisabled();
    }
    // One reason at most is noted, the USA one first: 0 and 3 give the text for 3, 2 and 3 the
    // text for 2.
    const char* why = recomp::ver::requirementText(usaReq != 0 ? usaReq : eurReq);
    if (why && *why) note(why);
    return changed;
}

// A switch with a short note behind it.
bool noted(const char* label, bool* value, const char* noteText, const char* tip) {
    // The tooltip is attached before the note is drawn, since it goes with the widget drawn last.
    // A null noteText leaves the note out.
    const bool changed = checkbox(label, value);
    tooltip(tip);
    if (noteText) note(noteText);
    return changed;
}

}  // namespace

// Edits the settings in place and saves nothing itself; the result tells the caller that something
// changed. The unnamed parameter has no effect.
bool drawEnhancementsGeneral(bool) {
    auto& e = settings().enhancements;
    bool changed = false;
    separatorText("Interface");
    changed |= checkbox("Show FPS", &e.show_fps);
    tooltip("Frames per second shown in the top-left corner.");
    // Unlike the other boxes here, this one is passed on at once through applyDisplaySettings.
    if (checkbox("Pause when window loses focus", &e.pause_on_focus_loss)) {
        changed = true;
        applyDisplaySettings();
    }
    tooltip("The game pauses (and goes quiet) while another window is in front.");

    separatorText("Cutscenes");
    changed |= checkbox("Skippable cutscenes", &e.skip_cutscenes);
    tooltip(
        "START skips a cutscene: the rest plays at high speed behind a black screen, so\n"
        "everything it does still happens. Choices and the save screen still wait.");
    changed |= checkbox("Hold Tab to fast-forward", &e.fast_forward_key);
    tooltip("While Tab is held the game runs as fast as it can, muted.");

    separatorText("Fixes");
    changed |= checkbox("Fix rooms vanishing near doorways", &e.portal_clip_fix);
    tooltip(
        "With the camera very close to a doorway the game hides the room behind it;\n"
        "with this on the doorway is clipped properly instead.");

    changed |= drawUmbravale();
    return changed;
}

// Sets every option that drawGameplay edits itself, switches to off and factors to 1.0, which
// leaves the game's own values as they are. An option added to that page needs a line here, or the
// reset button will miss it.
void resetGameplayOptions() {
    auto& g = settings().gameplay;
    g.pal_darkness_everywhere = false;
    g.no_heart_drops = false;
    g.always_ride = false;
    g.mirror_world = false;
    g.ambient_scale = 1.0f;
    g.damage_scale = 1.0f;
    g.health_scale = 1.0f;
    g.ghost_health_scale = 1.0f;
    g.vacuum_strength = 1.0f;
}

bool drawGameplay(bool) {
    auto& g = settings().gameplay;
    bool changed = false;
    ImGui::TextColored(grey(), "Neutral by default: the original game is unchanged until you move something.");

    separatorText("Lighting");
    changed |= checkbox("Umbravale darkness everywhere", &g.pal_darkness_everywhere);
    tooltip("Room ambient light x0.2 everywhere, as in the European Umbravale.");
    // The lower end is above 0, so the slider can't turn the ambient light off completely.
    changed |= sliderFloat("Ambient light", &g.ambient_scale, 0.05f, 1.5f, "%.2fx");
    tooltip("The rooms' ambient light.");

    separatorText("Difficulty");
    // Damage is the one factor here that may reach 0. The health sliders stop at 0.25, so neither
    // Ollo nor a ghost can be given no health.
    changed |= sliderFloat("Damage taken", &g.damage_scale, 0.0f, 5.0f, "%.2fx");
    tooltip("Damage Ollo takes (0 = none).");
    changed |= sliderFloat("Ollo's health", &g.health_scale, 0.25f, 5.0f, "%.2fx");
    tooltip("Ollo's health; applies when the player is next created (a new game or a load).");
    changed |= sliderFloat("Ghost health", &g.ghost_health_scale, 0.25f, 5.0f, "%.2fx");
    tooltip("How much vacuuming a ghost takes.");
    changed |= sliderFloat("Hoovrix strength", &g.vacuum_strength, 0.25f, 4.0f, "%.2fx");
    tooltip("The Hoovrix's pull on ghosts.");
    changed |= checkbox("Disable recovery hearts", &g.no_heart_drops);
    tooltip("No hearts drop to heal Ollo.");

    separatorText("Movement");
    changed |= checkbox("Always ride the Hoovrix", &g.always_ride);
    tooltip("Gliding with momentum everywhere.");

    separatorText("World");
    changed |= checkbox("Mirrored Gloamhall", &g.mirror_world);
    tooltip("The whole game mirrored left to right, HUD and text excepted. Applies at once.");

    if (button("Reset gameplay options")) {
        // The sliders above were already drawn with the old values, so the reset ones appear in
        // the next frame.
        resetGameplayOptions();
        changed = true;
    }
    tooltip("Back to the neutral defaults. The unfinished player states below keep theirs.");
    // These rows report changes like the others, but resetGameplayOptions doesn't touch them.
    changed |= drawUnfinishedStatesRows();
    return changed;
}

bool drawUnusedContent(bool) {
    auto& e = settings().enhancements;
    bool changed = false;
    ImGui::TextColored(grey(), "Content left unused in the retail game. Everything here is off by default.");

    separatorText("Scryglass");
    changed |= noted("Scryglass camera", &e.scg_camera, "D-pad Up in game",
                     "The Scryglass's unused camera mode: D-pad Up toggles it in game.");
    changed |= noted("Scryglass E3 clock", &e.scg_clock, "D-pad Left in game",
                     "The clock screen of the show demo: D-pad Left toggles it in game.");
    changed |= noted("Scryglass ghost tracker", &e.scg_tracker, "D-pad Down: off / far / close",
                     "The unused ghost tracker: D-pad Down steps off, far and close.");
    changed |= noted("Scryglass map: full Ollo model", &e.beta_map_ollo, "next map load",
                     "The Scryglass map shows Ollo's full model instead of the marker.");

    separatorText("Ollo and the Hoovrix");
    changed |= noted("Early Ollo model", &e.early_ollo, "next map load", "Ollo's early model from the game's files.");
    // The number selects which rows are drawn: 0 here, 1 under the ghosts, 3 under 2-player and 2
    // under the screens.
    changed |= drawRestoredContentRows(0);
    changed |=
        noted("Air and water nozzles", &e.air_water_nozzles, nullptr, "The Hoovrix's unused air and water nozzles.");
    changed |= noted("Early Hoovrix 3000", &e.early_hoovrix, "next map load",
                     "The Hoovrix's early model from the game's files.");

    separatorText("Ghosts and characters");
    static const char* const kShading[] = {"Retail", "Beta"};
    // The setting is a bool while the combo works on an index, so it is converted both ways: 0 is
    // "Retail", 1 is "Beta". It is written back only on a change.
    int shading = e.early_ghost_lighting ? 1 : 0;
    if (combo("Ghost shading", &shading, kShading, 2)) {
        e.early_ghost_lighting = shading == 1;
        changed = true;
    }
    tooltip("Beta: the ghosts' early shading from the game's files.");
    changed |=
        noted("Early Sludgar model", &e.early_sludgar, "next map load", "Sludgar's early model from the game's files.");
    changed |= noted("Framulator: each ghost's own model", &e.unused_portrait_models, nullptr,
                     "The Framulator shows each caught ghost's own model instead of the shared one.");
    changed |= noted("Green Pilz (pilzo2)", &e.green_pilz, nullptr, "The unused green Pilz (pilzo2).");
    changed |= drawRestoredContentRows(1);

    separatorText("Gloamhall");
    changed |= noted("Beta skybox", &e.beta_skybox, "next map load", "The early sky outside the house.");
    changed |= noted("Heart door (Babblet's room)", &e.heart_door, "next map load",
                     "The unused heart door in Babblet's room.");
    changed |= noted("Star door (Twin ghosts' room)", &e.star_door, "next map load",
                     "The unused star door in the Twin ghosts' room.");

    separatorText("2-player");
    changed |= noted("2-player mode (unfinished)", &e.two_player, "next map load",
                     "The game's unfinished second player: a second controller plays along.");
    ImGui::Indent();
    // Everything down to EndDisabled depends on 2-player mode. The checkbox above has already
    // stored its new value, so the rows follow in the same frame, and their own settings are kept
    // while disabled.
    ImGui::BeginDisabled(!e.two_player);
    changed |= checkbox("Co-op improvements", &e.coop_improvements);
    tooltip("Fixes for the unfinished 2-player mode (camera, damage, the second player's Hoovrix).", true);
    changed |= drawRestoredContentRows(3);
    ImGui::EndDisabled();
    ImGui::Unindent();

    separatorText("Screens");
    changed |= drawRestoredContentRows(2);
    // Returns nothing, because its depth blur switch saves itself and its buttons only ask for
    // warps; `changed` covers just the rows above.
    recomp::dev::drawUnusedAreas();
    return changed;
}

}  // namespace port::menu
