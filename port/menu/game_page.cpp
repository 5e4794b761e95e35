// The Game page: the installed discs and the version to play, the European
// version's language, and the Data folder section (where the user's files
// are kept, and moving them between the system folders and a portable
// folder next to the program).
#include <imgui.h>

#include <algorithm>
#include <string>

#include "port/base/data_location.h"
#include "port/base/install_ini.h"
#include "port/base/settings.h"
#include "port/menu/harness.h"
#include "port/menu/pages.h"
#include "port/menu/state.h"
#include "port/menu/widgets.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"

namespace port::menu {

namespace {

const ImVec4 kRed(1.0f, 0.55f, 0.45f, 1.0f);
const ImVec4 kGreen(0.4f, 0.9f, 0.4f, 1.0f);
const ImVec4 kOrange(1.0f, 0.75f, 0.4f, 1.0f);

// A function and not a constant like the colours above, because the style can be read only once an
// ImGui context exists.
ImVec4 grey() { return ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]; }

void wrapped(const ImVec4& colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // The text goes through "%s" because messages and paths may contain percent signs.
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

// The last reason a data move was refused, for the whole run.
std::string& dataFolderError() {
    static std::string text;
    return text;
}

// Saves before calling the hook, because the new run loads its settings from the file in init.
// With setup true the program comes back in the setup screen.
void restart(bool setup) {
    saveSettings();
    state().dirty = false;
    if (sources().restartProgram) sources().restartProgram(setup);
}

void discRow(const char* name, const std::string& path) {
    ImGui::Text("%s:", name);
    ImGui::SameLine();
    if (path.empty()) ImGui::TextColored(grey(), "not installed");
    else ImGui::TextWrapped("%s", path.c_str());
}

// A move's button pressed: ask whether it can start, keep the answer, open
// the dialog only when nothing stands in the way.
void askMove(bool toPortable) {
    // An empty text means the move may start; anything else is the reason it may not. Each press
    // overwrites the previous answer, so an old refusal disappears when the next attempt is
    // allowed.
    dataFolderError() = portableMenuText(toPortable);
    const std::string& why = dataFolderError();
    recomp::logf(toPortable ? "[data] make portable: %s\n" : "[data] move back: %s\n",
                 why.empty() ? "confirm" : why.c_str());
    if (why.empty()) ImGui::OpenPopup(toPortable ? "Make portable?" : "Move data back?");
}

// Called every frame for both directions and returns at once while its popup is closed. The titles
// must match those askMove opens.
void moveDialog(bool toPortable) {
    if (!ImGui::BeginPopupModal(toPortable ? "Make portable?" : "Move data back?", nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::TextUnformatted(toPortable ? "Move the data into the portable folder and restart?"
                                      : "Move the data back to the system folder and restart?");
    ImGui::TextColored(grey(), "Save your game first: the game restarts and unsaved progress is lost.");
    ImGui::TextColored(grey(), "The data is copied and checked first; if anything fails, nothing is changed.");
    // The part after ## is not shown but counts towards the ID, which keeps the buttons of the two
    // directions apart.
    if (button(toPortable ? "Move and restart##portable" : "Move and restart##system")) {
        // The settings are written before the move so that the files being copied already hold the
        // latest edits.
        saveSettings();
        state().dirty = false;
        ImGui::CloseCurrentPopup();
        // The returned text takes the place of the earlier answer, and drawDataFolder shows it in
        // red when it is not empty.
        dataFolderError() = moveDataFolder(toPortable);
    }
    ImGui::SameLine();
    if (button(toPortable ? "Cancel##portable" : "Cancel##system")) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace

void drawDataFolder() {
    const DataLocation& loc = dataLocation();
    separatorText("Data folder");
    if (loc.portable) {
        ImGui::TextWrapped("Portable: settings, saves, the game module and caches are stored next to the program in");
        ImGui::TextWrapped("%s", utf8Text(loc.portableDir).c_str());
    } else {
        const std::vector<std::filesystem::path> folders = dataFolderCandidates();
        // The plural follows the number of folders: one gives "System folder", three give "System
        // folders".
        ImGui::TextWrapped("System folder%s (settings, saves, the game module, caches):",
                           folders.size() > 1 ? "s" : "");
        for (const std::filesystem::path& f : folders) ImGui::TextWrapped("%s", utf8Text(f).c_str());
    }
    if (!loc.moveResult.empty()) wrapped(loc.moveFailed ? kRed : kGreen, loc.moveResult);
    if (!loc.note.empty()) wrapped(kOrange, loc.note);
    if (loc.portable) {
        ImGui::BeginDisabled(loc.forcedByEnv);
        if (button("Move data back to the system folder...")) askMove(false);
        ImGui::EndDisabled();
        tooltip(loc.forcedByEnv ? "Portable mode is forced by the environment variable QV_PORTABLE=1."
                                : "Moves everything to the system folder (%APPDATA% on Windows; ~/.config,\n"
                                  "~/.local/share and ~/.cache on Linux), out of the game's folder.",
                true);
    } else {
        if (button("Make this installation portable...")) askMove(true);
        tooltip(
            "Moves everything into a folder 'portable' next to the program, so the whole game folder\n"
            "can be moved to another drive or PC, and deleting it removes everything.");
    }
    // These stand outside the button branches because a button is true only in the frame it is
    // pressed, while an open modal has to be submitted on every frame. They share the buttons' ID
    // level, so the popup names resolve.
    moveDialog(true);
    moveDialog(false);
    if (!dataFolderError().empty()) wrapped(kRed, dataFolderError());
}

// The return value reports only a language change, the one edit here that belongs to the settings
// record. The version choice goes straight to the install file through writeInstallIni and needs
// no dirty flag.
bool drawGame(bool) {
    bool changed = false;
    if (idCheckSelfTest()) {
        // Two items under one ID, for the checker to find.
        button("ID check self-test");
        ImGui::SameLine();
        button("ID check self-test");
    }

    InstallRecord& discs = installRecord();
    discRow("USA disc", discs.usDisc);
    discRow("Europe disc", discs.palDisc);
    // This is the version running now, while discs.base is the one recorded for the next start.
    // The two can differ until a restart.
    const bool playingEurope = recomp::ver::current().release == recomp::ver::Release::Europe;
    ImGui::Text("Playing: %s version", playingEurope ? "European" : "USA");
    if (!discs.usDisc.empty() && !discs.palDisc.empty()) {
        ImGui::TextUnformatted("Version to play:");
        int choice = discs.base == recomp::ver::Release::Europe ? 1 : 0;
        ImGui::SameLine();
        bool picked = ImGui::RadioButton("USA", &choice, 0);
        noteItem();
        ImGui::SameLine();
        // The |= on a bool always evaluates its right side, so the second radio button is drawn
        // even when the first was just clicked.
        picked |= ImGui::RadioButton("Europe", &choice, 1);
        noteItem();
        ImGui::SameLine();
        ImGui::TextColored(grey(), "(?)");
        tooltip("Which installed disc's game runs (both are installed). Takes a restart.");
        if (picked) {
            discs.base = choice == 1 ? recomp::ver::Release::Europe : recomp::ver::Release::Usa;
            writeInstallIni();
        }
        // Compares the choice with the running version and not with the last click, so the restart
        // offer stays up on later frames. While the USA version plays, picking Europe gives choice
        // 1 and shows it; picking USA again gives 0 and removes it.
        if ((choice == 1) != playingEurope) {
            note("restart to switch");
            if (button("Restart now")) restart(false);
        }
    }
    if (button("Add or change discs...")) restart(true);
    tooltip("Restarts into the setup screen, where disc images are added or replaced.");

    ImGui::Separator();
    const int code = recomp::ver::europeanVersionRequirement();
    ImGui::BeginDisabled(code == 2 || code == 3 || code == 4);
    static const char* const kLanguages[] = {"English", "Deutsch", "Francais", "Espanol", "Italiano"};
    auto& language = settings().enhancements.pal_language;
    // The setting counts from 1 to 5 and the combo from 0 to 4, so the order of kLanguages fixes
    // what each number means. A stored 3 shows index 2, "Francais". An out-of-range 9 is clamped
    // to 5 and shows "Italiano", but the stored value changes only when the user picks an entry.
    int shown = std::clamp(language, 1, 5) - 1;
    if (combo("Language (European version)", &shown, kLanguages, 5)) {
        language = shown + 1;
        changed = true;
    }
    tooltip("The language of the European version's text and voices.", true);
    requirementNote(code);
    if (code == 0)
        ImGui::TextColored(grey(), "Used for a new save; an existing save keeps its language (in-game Options).");

    drawDataFolder();
    return changed;
}

}  // namespace port::menu
