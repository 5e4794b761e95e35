// The Updates page: the updater's state each frame (a copy), the check, the
// offered release with its notes, download, skip, later, install.
#include <imgui.h>

#include <cstdio>
#include <string>

#include "port/base/settings.h"
#include "port/menu/pages.h"
#include "port/menu/state.h"
#include "port/menu/widgets.h"
#include "port/update/update.h"

namespace port::menu {

namespace {

const ImVec4 kGreen(0.45f, 0.9f, 0.45f, 1.0f);
const ImVec4 kRed(1.0f, 0.55f, 0.45f, 1.0f);

// Looked up at each call, so the colour follows a change of the ImGui style.
ImVec4 grey() { return ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]; }

// The text goes through "%s" so that a percent sign in an updater message is not taken as a
// format.
void wrappedColored(const ImVec4& colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

}  // namespace

// A total of 0 means no fraction can be formed and gives an empty bar. The result is capped at 1:
// 25 of 100 gives 0.25, 120 of 100 gives 1. The division is done in double, as a float cannot hold
// large byte counts exactly.
float downloadFraction(std::uint64_t downloaded, std::uint64_t total) {
    if (total == 0) return 0.0f;
    return downloaded >= total ? 1.0f : float(double(downloaded) / double(total));
}

// Draws the notes in a bordered box nine text lines high that scrolls by itself, so long notes do
// not push the buttons below it down the page.
void drawReleaseNotes(const update::ReleaseSummary& release) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = 9.0f * ImGui::GetTextLineHeightWithSpacing();
    ImGui::BeginChild("##release_notes", ImVec2(0.0f, height), true);
    if (release.noteLines.empty()) ImGui::TextColored(grey(), "(no release notes)");
    for (const update::NoteLine& line : release.noteLines) {
        switch (line.kind) {
            case update::kNoteHeading:
                separatorText(line.text.c_str());
                break;
            case update::kNoteItem: {
                const float indent = float(line.indent) * style.IndentSpacing;
                // ImGui treats an indent of 0 as a request for the default spacing, so level 0
                // must skip the call. Unindent takes the same width to restore the position; with
                // a spacing of 21, level 2 moves by 42.
                if (indent > 0.0f) ImGui::Indent(indent);
                ImGui::Bullet();
                ImGui::TextWrapped("%s", line.text.c_str());
                if (indent > 0.0f) ImGui::Unindent(indent);
                break;
            }
            case update::kNoteBlank:
                ImGui::Spacing();
                break;
            default:
                ImGui::TextWrapped("%s", line.text.c_str());
                break;
        }
    }
    ImGui::EndChild();
}

// Returns true only when the startup checkbox was changed. The updater's buttons act through their
// own calls and do not count as a settings change here.
bool drawUpdates(bool) {
    bool changed = false;
    separatorText("Updates");
    // One copy serves the whole frame, so a button that changes the updater's state cannot mix two
    // states on the page; the next frame shows the result.
    const update::UpdateStatus s = update::status();
    const std::string own = programVersion(), compared = runningVersion();
    if (compared != own) ImGui::Text("Tandry %s (QV_UPDATE_VERSION: checking as %s)", own.c_str(), compared.c_str());
    else ImGui::Text("Tandry %s", own.c_str());

    changed |= checkbox("Check for updates at startup", &settings().updates.check_at_startup);
    tooltip(
        "On the start screen the release site is asked in the background and a short\n"
        "notice shown. Nothing is downloaded or installed without a click.");
    // A new check is blocked while a check, download or installation step runs. A release that is
    // ready to install does not block it.
    const bool busy = s.state == update::kChecking || s.state == update::kDownloading ||
                      s.state == update::kVerifying || s.state == update::kUnpacking || s.state == update::kInstalling;
    ImGui::BeginDisabled(busy);
    if (button("Check for updates")) update::checkNow();
    ImGui::EndDisabled();
    tooltip("Asks for the latest release now; this also shows a version you chose to skip.");
    if (s.state == update::kCheckFailed) {
        ImGui::TextWrapped("%s", s.message.c_str());
    } else if (s.state == update::kUpToDate) {
        ImGui::SameLine();
        ImGui::TextColored(grey(), "%s", s.message.c_str());
    } else if (s.state == update::kChecking) {
        ImGui::SameLine();
        ImGui::TextColored(grey(), "checking...");
    }

    // The range test rests on the order of the state enum: kReadyToInstall must lie between
    // kDownloading and kInstalling to reach its case below. A failure counts as an offer only when
    // a release is known, since there is nothing to retry otherwise.
    const bool offer = s.state == update::kAvailable ||
                       (s.state >= update::kDownloading && s.state <= update::kInstalling) ||
                       (s.state == update::kFailed && !s.release.version.empty());
    if (!offer) return changed;
    const char* tag = s.release.tag.c_str();
    // A skipped version is hidden unless the check came from the menu. The early returns still
    // pass on changed, so an edit of the checkbox is not lost.
    if (!s.fromMenu && s.release.tag == settings().updates.skip_version) {
        ImGui::TextColored(grey(),
                           "Version %s is available; you chose to skip it ('Check for updates' shows it again).", tag);
        return changed;
    }
    // Later hides only an offer that has not been started; a running download keeps its progress
    // and cancel button.
    if (s.state == update::kAvailable && update::laterChosen()) {
        ImGui::TextColored(grey(), "Update available: %s (Later; 'Check for updates' shows it again).", tag);
        return changed;
    }
    ImGui::TextColored(kGreen, "Update available: %s", tag);
    ImGui::SameLine();
    ImGui::TextColored(grey(), "%s%s%s", s.release.title.c_str(), s.release.publishedAt.empty() ? "" : ", ",
                       s.release.publishedAt.c_str());
    drawReleaseNotes(s.release);

    const Sources& src = sources();
    switch (s.state) {
        // A failed attempt shares the offer's controls, so the same button tries again; only the
        // colour of the message differs.
        case update::kAvailable:
        case update::kFailed: {
            if (!s.message.empty()) {
                if (s.state == update::kFailed) wrappedColored(kRed, s.message);
                else ImGui::TextWrapped("%s", s.message.c_str());
            }
            // An offer without a package name can be shown but not downloaded; the page button
            // further down then appears instead.
            const bool canDownload = s.releaseFolder && s.folderUsable && !s.release.assetName.empty();
            ImGui::BeginDisabled(!canDownload);
            if (button("Download and install")) update::beginDownload();
            ImGui::EndDisabled();
            char tip[512];
            // The size is in units of 1,048,576 bytes, so 52,428,800 bytes reads as 50 MB. A text
            // too long for the buffer is cut, not overrun.
            std::snprintf(tip, sizeof tip,
                          "Downloads %s (%.0f MB) from GitHub, checks its SHA-256 and unpacks it next to the game.\n"
                          "Nothing is replaced until you click 'Install and restart' afterwards.",
                          s.release.assetName.empty() ? "the package" : s.release.assetName.c_str(),
                          double(s.release.assetSize) / (1024.0 * 1024.0));
            tooltip(tip, true);
            ImGui::SameLine();
            if (button("Skip this version")) {
                update::skipVersion();
            }
            std::snprintf(tip, sizeof tip, "No notice for %s again (a newer release is still announced).", tag);
            tooltip(tip);
            ImGui::SameLine();
            if (button("Later")) update::remindLater();
            tooltip("Hides the notice until the next start.");
            if (!canDownload || s.state == update::kFailed) {
                // The button is tested first so that it is drawn even when openAddress is unset; a
                // click then does nothing.
                if (button("Open download page") && src.openAddress) src.openAddress(s.release.pageAddress.c_str());
                tooltip(s.release.pageAddress.c_str());
            }
            break;
        }
        case update::kDownloading: {
            const double mib = 1024.0 * 1024.0;
            char text[96];
            std::snprintf(text, sizeof text, "%.1f / %.1f MB", double(s.downloaded) / mib, double(s.total) / mib);
            // With an unknown total the bar stays empty while the downloaded amount in its text
            // still grows.
            ImGui::ProgressBar(downloadFraction(s.downloaded, s.total),
                               ImVec2(ImGui::GetContentRegionAvail().x * 0.6f, 0.0f), text);
            ImGui::SameLine();
            if (button("Cancel download")) update::cancelDownload();
            break;
        }
        case update::kVerifying:
        case update::kUnpacking:
            ImGui::TextUnformatted(s.message.c_str());
            ImGui::SameLine();
            if (button("Cancel download")) update::cancelDownload();
            break;
        case update::kReadyToInstall:
            ImGui::TextWrapped(
                "%s is downloaded and verified. Installing restarts Tandry. Settings, saves and the installed discs "
                "are "
                "kept.",
                tag);
            // OpenPopup only marks the popup as open. BeginPopupModal below must run on each frame
            // with the same name, at the same ID level, for it to show.
            if (button("Install and restart")) ImGui::OpenPopup("Install update?");
            ImGui::SameLine();
            if (button("Later")) update::remindLater();
            if (ImGui::BeginPopupModal("Install update?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                ImGui::Text("Install %s and restart now?", tag);
                // The part after "##" is not displayed; it sets this button's ID apart from the
                // one that opened the popup.
                if (button("Install and restart##confirm")) {
                    // Unsaved settings are written before the restart, which would otherwise lose
                    // them.
                    saveWhenDirty();
                    ImGui::CloseCurrentPopup();
                    update::installAndRestart();
                }
                ImGui::SameLine();
                if (button("Not now")) ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
            }
            break;
        // No cancel is offered at this stage.
        case update::kInstalling:
            ImGui::TextUnformatted("Installing...");
            break;
        default:
            break;
    }
    return changed;
}

}  // namespace port::menu
