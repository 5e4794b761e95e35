/*
 * Draws the start screen with ImGui and turns button presses into calls on the `StartScreen`
 * passed in. drawStartScreen covers the display with one window and drawPage fills it from the
 * screen's current state, so a state change made by a press shows on the next frame. What has to
 * last between frames, such as a pending delete question or the typed path, sits in file-level
 * variables. The file dialog works outside the frame: openDiscDialog records the screen in a
 * static target, the callback reads it under a mutex, and forgetDiscDialogs must clear it before
 * the screen is destroyed. readEvents supplies the other input, quit requests and dropped files.
 */
#include "port/start/start_ui.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "port/base/data_location.h"
#include "port/menu/f1_menu.h"
#include "port/menu/harness.h"
#include "port/mods/character_packs.h"
#include "port/mods/mod_browser.h"
#include "port/mods/mod_installer.h"
#include "port/mods/texture_packs.h"
#include "port/start/character_picker.h"
#include "port/start/file_dialog.h"
#include "port/start/pictures.h"
#include "prism/platform/window.h"
#include "src/recomp/game/online/config.h"
#include "src/recomp/game/online/ui/online_ui.h"

namespace setup {

namespace {

const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kGrey[4] = {0.75f, 0.75f, 0.8f, 1.0f};
const float kRed[4] = {1.0f, 0.45f, 0.4f, 1.0f};
const float kOrange[4] = {1.0f, 0.75f, 0.4f, 1.0f};

// Who a dialog's answer is for. A null screen means nobody is waiting any more and the answer is
// dropped.
struct DialogTarget {
    StartScreen* screen = nullptr;
    int slot = 0;
};
// The dialog answers on its own thread, possibly late.
std::mutex g_targetMutex;
// One target per slot, indexed by slot number. The array is static because its element addresses
// are handed to the dialog as userdata and may be used after the screen has gone.
DialogTarget g_targets[2];

// Typed path of the fallback when no dialog opens.
char g_typedPath[1024];

// The width is 30% of the window but at least 160: a window 1280 wide gives 384, and below about
// 533 the minimum takes over. A disabled button is still drawn, at half opacity, and its press is
// discarded here, so callers need no check of their own.
bool centeredButton(const char* label, bool enabled = true) {
    const float width = std::max(160.0f, ImGui::GetWindowWidth() * 0.3f);
    ImGui::SetCursorPosX((ImGui::GetWindowWidth() - width) * 0.5f);
    if (!enabled) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
    const bool pressed = ImGui::Button(label, ImVec2(width, 0)) && enabled;
    // The menu's click script (QV_MENU_CLICK) presses start-screen buttons too.
    port::menu::reportWidget(label);
    if (!enabled) ImGui::PopStyleVar();
    return pressed;
}

// The pack whose deletion waits for the player's yes, and the line a failed
// deletion leaves.
std::string g_deleteAsked;
// Shared by texture and character packs but drawn at the end of the texture section. A failed
// character deletion, handled later in the frame, therefore shows up there on the next frame, and
// a successful deletion of either kind clears the line.
std::string g_packProblem;

// One row a texture pack: its name and version, whether it is on, and its
// buttons (labels end in "###<action> <folder>" so scripts can name them).
void drawTexturePacks() {
    // Scanned again on every draw, so folders added while the page is open appear by themselves.
    // The loop below works on this one result, and a pack deleted during it leaves the list with
    // the next scan.
    const port::TexturePackList packs = port::texturePacks::scan();
    drawCenteredText("Texture packs", kWhite);
    if (packs.empty()) {
        const std::string where = "None installed. Put pack folders into " +
                                  port::utf8Text(port::texturePacks::packsDir()) + " and come back here.";
        drawCenteredText(where.c_str(), kGrey);
    }
    for (const port::TexturePackInfo& p : packs) {
        std::string line = p.name + (p.version.empty() ? "" : " " + p.version) + (p.enabled ? "  (on)" : "  (off)");
        if (p.textures > 0) line += ", " + std::to_string(p.textures) + " textures";
        drawCenteredText(line.c_str(), p.enabled ? kWhite : kGrey);
        // Matched by folder, and there is one string for the whole list, so asking about a second
        // pack withdraws the question about the first.
        if (g_deleteAsked == p.folder) {
            const std::string ask = "Delete " + p.name + " and every file in its folder?";
            drawCenteredText(ask.c_str(), kOrange);
            if (centeredButton(("Yes, delete###confirm delete " + p.folder).c_str())) {
                g_packProblem = port::texturePacks::deletePack(p.folder)
                                    ? std::string()
                                    : "The folder of " + p.name + " could not be removed completely.";
                g_deleteAsked.clear();
            }
            if (centeredButton(("Keep it###keep " + p.folder).c_str())) g_deleteAsked.clear();
            // While the question is open, it replaces the toggle and delete buttons of this pack.
            continue;
        }
        // ImGui takes a widget's identity from the text after "###". The folder in it keeps the
        // equal captions of different packs from sharing one identity.
        const std::string toggle = std::string(p.enabled ? "Disable###disable " : "Enable###enable ") + p.folder;
        if (centeredButton(toggle.c_str())) port::texturePacks::setPackEnabled(p.folder, !p.enabled);
        if (centeredButton(("Delete###delete " + p.folder).c_str())) g_deleteAsked = p.folder;
    }
    if (!g_packProblem.empty()) drawCenteredText(g_packProblem.c_str(), kRed);
    ImGui::Spacing();
}

// The character packs the player put in, each with its delete button
// (asked first); the built-in character and the QV_CHARACTER_DIR pack have
// none.
std::string g_characterDeleteAsked;
void drawCharacterPacks() {
    const std::vector<port::CharacterPackInfo> packs = port::characterPacks::scan();
    drawCenteredText("Character packs", kWhite);
    // The built-in character counts as an entry, so a list of one means nothing was added. With
    // the QV_CHARACTER_DIR pack present the size is 2 and the hint stays away, even though that
    // pack gets no delete button.
    if (packs.size() <= 1) {
        const std::string where = "None installed. Put character folders into " +
                                  port::utf8Text(port::characterPacks::charactersDir()) + " and come back here.";
        drawCenteredText(where.c_str(), kGrey);
    }
    for (const port::CharacterPackInfo& p : packs) {
        if (p.id == port::characterPacks::kBuiltIn) continue;
        drawCenteredText(p.displayName.c_str(), kWhite);
        if (p.id == port::characterPacks::kEnvironment) continue;
        // Same question and answer as for texture packs, but keyed by pack id and with its own
        // string, so one question of each kind can be open at once.
        if (g_characterDeleteAsked == p.id) {
            const std::string ask = "Delete " + p.displayName + " and every file in its folder?";
            drawCenteredText(ask.c_str(), kOrange);
            if (centeredButton(("Yes, delete###confirm delete character " + p.id).c_str())) {
                g_packProblem = port::characterPacks::deletePack(p.id)
                                    ? std::string()
                                    : "The folder of " + p.displayName + " could not be removed completely.";
                g_characterDeleteAsked.clear();
            }
            if (centeredButton(("Keep it###keep character " + p.id).c_str())) g_characterDeleteAsked.clear();
            continue;
        }
        if (centeredButton(("Delete###delete character " + p.id).c_str())) g_characterDeleteAsked = p.id;
    }
    ImGui::Spacing();
}

// The line of the install in progress or just finished.
void drawInstallStatus(const port::mods::InstallStatus& st) {
    using namespace port::mods;
    // States that `break` are still running and reach the Cancel button below the switch. Failed,
    // done and idle return early, since they leave nothing to cancel.
    switch (st.state) {
        case kInstallContacting:
            drawCenteredText("contacting GameBanana...", kGrey);
            break;
        case kInstallDownloading: {
            char line[96];
            // A total of 0 means the size isn't known, and the line then goes without numbers. The
            // shift by 20 divides by 1048576 and rounds down, so 5.5 of these units read as 5.
            if (st.total > 0)
                std::snprintf(line, sizeof line, "%s %llu / %llu MB", "downloading",
                              static_cast<unsigned long long>(st.downloaded >> 20),
                              static_cast<unsigned long long>(st.total >> 20));
            else std::snprintf(line, sizeof line, "downloading");
            drawCenteredText(line, kGrey);
            break;
        }
        case kInstallUnpacking:
            drawCenteredText("unpacking...", kGrey);
            break;
        case kInstallFailed:
            drawCenteredText(("Install failed: " + st.message).c_str(), kRed);
            return;
        case kInstallDone:
            drawCenteredText(st.message.c_str(), kWhite);
            return;
        default:
            return;
    }
    if (centeredButton("Cancel###cancel install")) cancelInstall();
}

// Returns a pointer to one of the constant colour arrays, so it stays valid after the call. Any
// other status, including an empty one, gets grey.
const float* compatColour(const std::string& status) {
    static const float kGreen[4] = {0.45f, 0.9f, 0.45f, 1.0f};
    if (status == "verified") return kGreen;
    if (status == "partial") return kOrange;
    if (status == "broken") return kRed;
    return kGrey;
}

// The mod site's list: each mod with its page and, for skins and textures,
// its install button.
void drawModList() {
    using namespace port::mods;
    drawCenteredText("Mods on GameBanana", kWhite);
    // The list and the install status are taken once per draw, so every row is compared with the
    // same install even if it moves on meanwhile.
    const ModBrowserState list = snapshot();
    const InstallStatus install = installStatus();
    if (list.busy) drawCenteredText("Loading the list from GameBanana...", kGrey);
    else if (!list.error.empty()) drawCenteredText(("Could not load the list: " + list.error).c_str(), kRed);
    // Set once the install's line has been drawn under its own mod. If that mod isn't among the
    // records, the line goes below the list instead, so progress and Cancel stay reachable.
    bool shown = false;
    for (const ModRecord& m : list.records) {
        std::string line = m.name;
        if (!m.submitter.empty()) line += " by " + m.submitter;
        if (!m.category.empty()) line += " (" + m.category + ")";
        line += ", " + std::to_string(m.likeCount) + " likes";
        drawCenteredText(line.c_str(), kWhite);
        // A status outside these three is shown as "untested" rather than as its raw text, in the
        // grey that compatColour falls back to.
        const bool known = m.compatStatus == "verified" || m.compatStatus == "partial" || m.compatStatus == "broken";
        drawCenteredText(known ? m.compatStatus.c_str() : "untested", compatColour(m.compatStatus));
        if (!m.compatNote.empty()) drawCenteredText(m.compatNote.c_str(), kGrey);
        const std::string id = std::to_string(m.id);
        if (!m.profileUrl.empty() && centeredButton(("Open page###open " + id).c_str())) openPage(m.profileUrl);
        if (install.state != kInstallIdle && install.modId == m.id) {
            drawInstallStatus(install);
            shown = true;
        }
        // The button call comes last in the condition on purpose: `&&` stops at the first false
        // part, so the button is drawn only for an installable mod that isn't installed yet, while
        // no other install runs. Moved forward, it would be drawn regardless.
        const bool installable = m.category == "Skins" || m.category == "Textures";
        if (installable && !installRunning() && !port::texturePacks::isModInstalled(m.id) &&
            centeredButton(("Install###install " + id).c_str()))
            startInstall(m.id, m.name);
    }
    if (!shown) drawInstallStatus(install);
    ImGui::Spacing();
}

// Shown until a disc is accepted. Both the typed path and Browse fill slot 0; slot 1 only
// contributes its message and can enable Continue.
void drawWaiting(StartScreen& screen) {
    drawCenteredText(screen.waitingMessage().c_str(), screen.slot(0).ok ? kWhite : kGrey);
    if (!screen.slot(1).message.empty()) drawCenteredText(screen.slot(1).message.c_str(), kGrey);
    // Non-empty once a dialog has failed to open, which is what brings up the text field. Without
    // it the field stays hidden and Browse is the way in.
    const std::string fallback = screen.fallbackMessage();
    if (!fallback.empty()) {
        drawCenteredText(fallback.c_str(), kOrange);
        const float width = ImGui::GetWindowWidth() * 0.6f;
        ImGui::SetCursorPosX((ImGui::GetWindowWidth() - width) * 0.5f);
        ImGui::PushItemWidth(width);
        // The "##" prefix hides the label but keeps it as the field's identity. ImGui edits the
        // buffer in place and counts the terminator in its size, so a path can have up to 1023
        // bytes.
        ImGui::InputText("##discpath", g_typedPath, sizeof g_typedPath);
        ImGui::PopItemWidth();
        if (centeredButton("Use this path", g_typedPath[0] != '\0')) screen.pickPath(0, g_typedPath);
    }
    const port::DataLocation& location = port::dataLocation();
    if (!location.portable && !location.note.empty()) drawCenteredText(location.note.c_str(), kOrange);
    ImGui::Spacing();
    if (centeredButton("Continue", screen.slot(0).ok || screen.slot(1).ok)) screen.pressContinue();
    if (centeredButton("Browse...")) openDiscDialog(screen, 0, screen.slot(0).path);
    if (centeredButton("Settings")) screen.pressSettings();
    if (centeredButton("Quit")) screen.pressQuit();
}

// The state is read once for the switch, so a press that changes it doesn't cut the page short:
// the remaining widgets of the old page are still drawn this frame.
void drawPage(StartScreen& screen) {
    switch (screen.state()) {
        case kWaitingForDisc:
            drawWaiting(screen);
            break;
        case kBuilding: {
            const StartScreen::JobView job = screen.job();
            drawCenteredText(job.text.c_str(), kWhite);
            const float width = ImGui::GetWindowWidth() * 0.6f;
            ImGui::SetCursorPosX((ImGui::GetWindowWidth() - width) * 0.5f);
            // Clamped so that a fraction outside 0 to 1 can't overfill the bar.
            ImGui::ProgressBar(std::clamp(job.fraction, 0.0f, 1.0f), ImVec2(width, 0));
            if (centeredButton("Cancel")) screen.pressCancel();
            break;
        }
        case kPreparingShaders: {
            char line[128];
            std::snprintf(line, sizeof line, "Compiling shaders for your graphics card... %u / %u",
                          screen.pipelinesBuilt(), screen.pipelinesKnown());
            drawCenteredText(line, kWhite);
            break;
        }
        case kBuildFailed:
            drawCenteredText(screen.job().error.c_str(), kRed);
            drawCenteredText("Drag & drop the disc again, or go back.", kGrey);
            if (centeredButton("Back")) screen.pressBack();
            break;
        case kStartMenu:
            // Refreshed ahead of the buttons, so an action pressed in this frame finds the current
            // count. It includes the built-in character.
            screen.setCharacterCount(int(port::characterPacks::scan().size()));
            if (centeredButton("Singleplayer")) screen.pressSingleplayer();
            if (centeredButton("Multiplayer")) screen.pressMultiplayer();
            if (centeredButton("Mods")) screen.pressMods();
            if (centeredButton("Settings")) screen.pressSettings();
            if (centeredButton("Quit")) screen.pressQuit();
            break;
        case kSingleplayerPage:
            drawCenteredText("SINGLEPLAYER", kWhite);
            drawCenteredText("Your character", kGrey);
            port::characterPacks::drawPicker(ImGui::GetIO().FontGlobalScale);
            if (centeredButton("Start")) screen.pressStart();
            if (centeredButton("Back")) screen.pressBack();
            break;
        case kMultiplayerPage: {
            if (!recomp::online::lobbyPageShown()) drawCenteredText("MULTIPLAYER", kWhite);
            // The menu reports through its result: 1 means the game starts online, 2 means back,
            // and anything else keeps the page. The saved mode is read only after a 1.
            const int r = recomp::online::drawMultiplayerMenu(ImGui::GetIO().FontGlobalScale);
            if (r == 1) screen.pressStartOnline(recomp::online::savedMode());
            else if (r == 2) screen.pressBack();
            break;
        }
        case kModsPage: {
            drawCenteredText("MODS", kWhite);
            // Placed before the lists, so its position doesn't depend on how many packs and mods
            // follow.
            if (centeredButton("Back")) screen.pressBack();
            drawTexturePacks();
            drawCharacterPacks();
            drawModList();
            break;
        }
        case kSettingsPage:
            port::menu::drawStartScreenSettings();
            if (centeredButton("Back")) screen.pressBack();
            break;
        case kUpdatesPage:
            port::menu::drawStartScreenUpdates();
            if (centeredButton("Back")) screen.pressBack();
            break;
        default:
            break;
    }
}

}  // namespace

// Text wider than 90% of the window wraps, and the block is centred by its widest line. In a
// window 1000 wide, a text of 300 starts at x = 350, while a long one wraps at 900 and starts at
// about 50. Null text draws nothing.
void drawCenteredText(const char* text, const float colour[4]) {
    if (!text) return;
    const float windowWidth = ImGui::GetWindowWidth();
    const float wrap = 0.9f * windowWidth;
    const ImVec2 size = ImGui::CalcTextSize(text, nullptr, false, wrap);
    const float x = std::max(0.0f, (windowWidth - size.x) * 0.5f);
    ImGui::SetCursorPosX(x);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(colour[0], colour[1], colour[2], colour[3]));
    // The wrap position counts from the window's left edge, not from the cursor, so x is added.
    // The text then wraps at the same width that CalcTextSize measured.
    ImGui::PushTextWrapPos(x + wrap);
    // Unformatted, because the text can hold pack and mod names, where a "%" must not be read as a
    // format.
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// The logo takes 55% of the available width unless that makes it taller than 40% of the window, in
// which case the height decides. For an 800 x 400 picture with 1000 available and a window 600
// high, the width would give a height of 275; the limit is 240, so it is drawn at 480 x 240.
void drawStartLogo() {
    const float available = ImGui::GetContentRegionAvail().x;
    std::uint32_t w = 0, h = 0;
    void* logo = startLogoTexture(&w, &h);
    if (logo && w > 0 && h > 0) {
        const float limit = 0.4f * ImGui::GetWindowHeight();
        const float atWidth = 0.55f * available * float(h) / float(w);
        ImVec2 size;
        if (limit < atWidth) size = ImVec2(float(w) * limit / float(h), limit);
        else size = ImVec2(0.55f * available, atWidth);
        ImGui::SetCursorPosX((ImGui::GetWindowWidth() - size.x) * 0.5f);
        ImGui::Image(static_cast<ImTextureID>(logo), size, ImVec2(0, 0), ImVec2(1, 1));
        return;
    }
    ImGui::SetWindowFontScale(3.0f);
    drawCenteredText("Tandry", kWhite);
    // The scale belongs to the window, so it must go back to 1 or the page below would be drawn at
    // triple size.
    ImGui::SetWindowFontScale(1.0f);
}

void drawStartScreen(StartScreen& screen) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    // Both pushes must precede Begin to affect this window, and both are popped after End whether
    // or not Begin returned true. End itself is also required in either case.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin("##setup", nullptr, flags)) {
        // The settings and updates pages run the script themselves.
        if (screen.state() != kSettingsPage && screen.state() != kUpdatesPage) port::menu::runClickScript();
        // The multiplayer and mods pages use the whole window.
        if (screen.state() != kMultiplayerPage && screen.state() != kModsPage) drawStartLogo();
        ImGui::Spacing();
        drawPage(screen);
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

void openDiscDialog(StartScreen& screen, int slot, const std::string& slotPath) {
    // Static, so the pointer passed on stays valid for as long as the dialog is open.
    static const DialogFilter kFilters[] = {
        {"GameCube disc images", "iso;gcm;rvz;gcz;ciso;wia;wbfs;nfs;tgc"},
        {"All files", "*"},
    };
    const int index = slot == 1 ? 1 : 0;
    {
        // The lock ends before the dialog is shown. The callback takes the same mutex, so holding
        // it here would deadlock if the answer came during the call.
        std::lock_guard lock(g_targetMutex);
        g_targets[index] = DialogTarget{&screen, index};
    }
    showOpenFileDialog(&onDiscDialogResult, &g_targets[index], kFilters, 2, dialogFolder(slotPath), false);
}

// The mutex is held through the calls on the screen, so forgetDiscDialogs waits for a running
// answer and the screen can't vanish halfway. A null list means the dialog failed; a list whose
// first entry is null means the player picked nothing, and that is ignored.
void onDiscDialogResult(void* userdata, const char* const* list, const char* error) {
    auto* target = static_cast<DialogTarget*>(userdata);
    std::lock_guard lock(g_targetMutex);
    if (!target || !target->screen) return;
    if (!list) {
        // Also for whoever started the program from a terminal.
        const std::string message = dialogFallbackMessage(error);
        std::fprintf(stderr, "[setup] %s\n", message.c_str());
        std::fflush(stderr);
        target->screen->setFallbackMessage(message);
        return;
    }
    if (list[0]) target->screen->pickPath(target->slot, list[0]);
}

void forgetDiscDialogs(StartScreen& screen) {
    std::lock_guard lock(g_targetMutex);
    // Clears only targets that still point to this screen, leaving another screen's dialog alone.
    for (DialogTarget& t : g_targets)
        if (t.screen == &screen) t.screen = nullptr;
}

// Walks the array up to its PRISM_EVENT_END entry; a null pointer gives an empty input. The
// dropped paths are copied into strings, so the result doesn't depend on the events' memory.
FrameInput readEvents(const PrismEvent* events) {
    FrameInput input;
    for (const PrismEvent* e = events; e && e->type != PRISM_EVENT_END; ++e) {
        if (e->type == PRISM_EVENT_EXIT) {
            input.quit = true;
        } else if (e->type == PRISM_EVENT_SDL) {
            prism::sdl::SDL_Event sdl;
            // Copied out instead of cast, so the payload needs no particular alignment.
            std::memcpy(&sdl, e->payload, sizeof sdl);
            if (sdl.type == prism::sdl::SDL_EVENT_QUIT) input.quit = true;
            else if (sdl.type == prism::sdl::SDL_EVENT_DROP_FILE && sdl.drop.data)
                input.droppedFiles.emplace_back(sdl.drop.data);
        }
    }
    return input;
}

}  // namespace setup
