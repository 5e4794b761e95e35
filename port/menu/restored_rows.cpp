/*
 * Draws the menu rows for the unused2 section of the settings. Plain switches come from tables and
 * are picked by section number, while the switches with sliders of their own are written out by
 * hand. Both ways edit the record in place and return whether a value changed; saving or applying
 * it is left to the caller.
 */
#include "port/menu/restored_rows.h"

#include <imgui.h>

#include "port/base/settings.h"
#include "port/menu/widgets.h"

namespace port::menu {

namespace {

// One checkbox as data. The pointer to member names a bool without tying the row to a particular
// record, so the tables can be constant and the live settings are looked up at each draw. A new
// switch needs a bool in unused2_t and a row here.
struct Row {
    const char* label;
    bool Settings::unused2_t::*field;
    const char* note;  // when the change takes effect, or null
    const char* tip;
};

const Row kBrann[] = {
    {"Play as Brann", &Settings::unused2_t::play_as_brann, "next map load",
     "Plays as Brann with the unused bbrann model. It has Ollo's skeleton, so his animations and equipment work; it "
     "has no eye animations and keeps Ollo's voice. The cutscene copies of Ollo use it too."},
};
const Row kPlacements[] = {
    {"Unused ghost placements", &Settings::unused2_t::ghost_placements,
     "from the next load of the main map or the training room",
     "Ghosts, generators and rooms left out of the retail maps: placements in the main map and the training room that "
     "the game's files still describe."},
    {"Pink mice", &Settings::unused2_t::pink_mice, nullptr,
     "The mice use the unused rat2 colour set (pink) and its parameter file rat2.prm."},
    {"Blue Hoodlings", &Settings::unused2_t::blue_hoodlings, nullptr,
     "The Hoodlings use the unused hoodl9 and hoodl10 colour sets and parameter files (blue and cyan glow)."},
    {"Extra Zipwraiths 16-20 (not original)", &Settings::unused2_t::extra_zipwraiths,
     "from the next load of the main map",
     "These five Zipwraith types were never placed and have no rewards in the game. The five rooms and the rewards are "
     "chosen by this program after the retail ones; they appear like the others when the room's lights are off."},
};
const Row kView[] = {
    {"Bordered view", &Settings::unused2_t::bordered_view, nullptr,
     "The view setup's unused fixed view: a 560x400 picture from 40,30 to 560,430 with a black border, while the HUD "
     "stays where it is."},
};
const Row kPlayer2[] = {
    {"Brann as player 2", &Settings::unused2_t::brann_p2, nullptr,
     "Shows player 2 as Brann. Needs 2-player mode (unfinished); online play always shows Brann."},
};

// N is deduced from the table, so rows can be added without keeping a count.
template <size_t N>
bool drawRows(const Row (&rows)[N]) {
    bool changed = false;
    for (const Row& r : rows) {
        // The parentheses are needed, because & binds tighter than .* and would otherwise take the
        // address of the whole section. Using |= draws every row even after one has changed.
        changed |= checkbox(r.label, &(settings().unused2.*r.field));
        tooltip(r.tip);
        if (r.note) note(r.note);
    }
    return changed;
}

}  // namespace

// The numbers are a contract with the callers: reordering the cases would put different rows under
// their headings. An unknown section draws nothing and reports no change.
bool drawRestoredContentRows(int section) {
    switch (section) {
        case 0:
            return drawRows(kBrann);
        case 1:
            return drawRows(kPlacements);
        case 2:
            return drawRows(kView);
        case 3:
            return drawRows(kPlayer2);
        default:
            return false;
    }
}

bool drawUnfinishedStatesRows() {
    auto& u = settings().unused2;
    bool changed = false;
    separatorText("Unfinished Ollo states");
    ImGui::TextUnformatted("Restored from code left in the game. All off by default.");

    changed |= checkbox("Poison mushrooms poison Ollo", &u.poison_state);
    tooltip("A poison mushroom poisons Ollo instead of shrinking him: he stands still and loses health slowly.");
    // The checkbox above has already written the flag, so ticking it enables the sliders in the
    // same frame. While it is off they are drawn greyed and keep their values. BeginDisabled() is
    // called with a condition instead of being skipped, so EndDisabled() always has its partner.
    ImGui::BeginDisabled(!u.poison_state);
    changed |= sliderFloat("Poison damage", &u.poison_damage, 1.0f, 100.0f, "%.0f HP");
    tooltip("The health one poisoning takes in all.");
    changed |= sliderFloat("Poison duration", &u.poison_seconds, 1.0f, 20.0f, "%.1f s");
    tooltip("How long a poisoning lasts; Ollo cannot move meanwhile.");
    ImGui::EndDisabled();

    changed |= checkbox("Crawling fear", &u.crawl_fear);
    tooltip("A ghost that startles Ollo from behind throws him into the game's panic mode.");

    changed |= checkbox("Vacuum overheat", &u.overheat);
    tooltip("Vacuuming without a break overheats the Hoovrix, which sets Ollo on fire.");
    ImGui::BeginDisabled(!u.overheat);
    changed |= sliderFloat("Time to overheat", &u.overheat_fill_seconds, 5.0f, 120.0f, "%.0f s of vacuuming");
    tooltip("Seconds of vacuuming from cold until the Hoovrix overheats.");
    changed |= sliderFloat("Cool-down time", &u.overheat_cool_seconds, 5.0f, 120.0f, "%.0f s (full to empty)");
    tooltip("Seconds the Hoovrix takes to cool from full heat while it is not vacuuming.");
    // This works on the cool-down time above: going by the two tips, 30 s at 3.0x means about 10 s
    // from full to empty while blowing.
    changed |= sliderFloat("Cooling while blowing (L)", &u.overheat_blow_cool, 1.0f, 10.0f, "%.1fx faster");
    tooltip("How much faster the Hoovrix cools while blowing with L.");
    // The one slider here that goes down to 0, which allows an overheat without this health loss;
    // the durations and factors all start at 1 or more.
    changed |= sliderInt("Burn damage", &u.overheat_damage, 0, 50, "%d HP");
    tooltip("The health Ollo loses when the Hoovrix overheats.");
    ImGui::EndDisabled();
    return changed;
}

}  // namespace port::menu
