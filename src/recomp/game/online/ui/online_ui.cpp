// The multiplayer page, the online settings page, the join overlay and the
// partner label.
#include "src/recomp/game/online/ui/online_ui.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "src/recomp/game/online/config.h"
#include "src/recomp/game/online/host_links.h"
#include "src/recomp/game/online/lobby.h"
#include "src/recomp/game/online/lobby_list.h"
#include "src/recomp/game/online/online.h"
#include "src/recomp/game/online/session.h"
#include "src/recomp/game/online/steam_browser.h"
#include "src/recomp/game/online/steam_transport.h"

namespace recomp::online {
namespace {

// Draws the multiplayer menu, the settings page, the join overlay and the partner label with Dear
// ImGui, which runs this code again for each frame. drawMultiplayerMenu shows the page held in
// g_page; a page works on a local copy of the saved Config, writes edits back, and moves on
// through setPage. Opening an online lobby stores the settings first, then switches to the lobby
// page, which polls until the game starts. The menu returns 0 to stay, 1 when the game begins and
// 2 for Back. The page state is plain globals without a lock.
enum Page { kMain = 0, kHostOnline = 1, kBrowse = 2, kJoinByCode = 3, kDirect = 4, kSettingsPage = 5, kLobbyPage = 6 };

int g_page = kMain;
bool g_firstFrameDone = false;  // cleared whenever the page changes
// Borrowed from the caller of recordButtons and only ever appended to here. The list must outlive
// its use; passing null stops the recording.
std::vector<ButtonRecord>* g_recorder = nullptr;

// Field widths are stated for a font 13 units high and scaled to the real font in textField: 260
// is 20 font heights.
constexpr float kFieldWidth = 260.0f;
constexpr float kWideField = 520.0f;

// Setting the page that is already shown leaves g_firstFrameDone alone, so work meant for a page's
// first frame does not run again.
void setPage(int page) {
    if (page != g_page) g_firstFrameDone = false;
    g_page = page;
}

// Buttons go through this wrapper so that each one is reported to the host link and, while
// recording, stored with its rectangle, whether enabled or not.
bool button(const char* label, bool enabled = true, float width = 0.0f) {
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(label, ImVec2(width, 0));
    if (hostLinks().reportWidget) hostLinks().reportWidget(label);
    if (g_recorder) {
        // ImGui answers for the last item submitted, so the rectangle has to be read before
        // another widget is drawn.
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        g_recorder->push_back({label, enabled, a.x, a.y, b.x, b.y});
    }
    if (!enabled) ImGui::EndDisabled();
    return pressed && enabled;
}

// The text is drawn unformatted, so a percent sign in a status or name stays as it is.
void disabledText(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

// The fixed "%s" keeps the text itself from being read as a format string.
void wrapped(const char* text) { ImGui::TextWrapped("%s", text); }

// A text field over a value: shows it, stores every edit; true when edited.
bool textField(const char* label, std::string& value, std::size_t max, float width = kFieldWidth, bool masked = false) {
    // Holds 256 characters and a terminator, which is why max is capped at 256. The zero fill ends
    // the string after the copy. A longer value is shown cut, but the stored one is replaced only
    // once the player edits it.
    char buf[257] = {};
    max = std::min<std::size_t>(max, 256);
    std::memcpy(buf, value.data(), std::min(value.size(), max));
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * (width / 13.0f));
    const ImGuiInputTextFlags flags = masked ? ImGuiInputTextFlags_Password : 0;
    if (!ImGui::InputText(label, buf, max + 1, flags)) return false;
    value = buf;
    return true;
}

bool nameField(Config& c) { return textField("Your name", c.name, kNameMax); }

// Returns true when an online lobby cannot be opened for want of a server; Steam mode needs none.
// It reads the saved settings rather than the page's working copy, so a change counts only after
// it has been stored.
bool serverWarning() {
    const Config c = savedConfig();
    if (!c.server.empty() || c.steam) return false;
    ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.3f, 1.0f), "%s",
                       "No matchmaking server set. Open Settings and enter one (docs/ONLINE_SERVER.md).");
    // The page number changes at once, but the rest of the current page is still drawn in this
    // frame.
    if (button("Open Settings")) setPage(kSettingsPage);
    return true;
}

// The player's Steam avatar when there is one, else a square in the slot's
// colour; beside it the name and the card's label.
void playerCard(const char* label, const std::string& name, bool filled, void* avatar, float scale) {
    const float side = 64.0f * scale;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 end(at.x + side, at.y + side);
    if (filled && avatar) {
        ImGui::GetWindowDrawList()->AddImage(avatar, at, end);
    } else {
        const ImU32 colour = filled ? IM_COL32(0x3C, 0x5A, 0x96, 0xFF) : IM_COL32(0x23, 0x28, 0x37, 0xFF);
        ImGui::GetWindowDrawList()->AddRectFilled(at, end, colour);
    }
    // Drawing through the draw list does not move the layout cursor, so an empty item of the same
    // size reserves the square's space.
    ImGui::Dummy(ImVec2(side, side));
    ImGui::SameLine();
    ImGui::BeginGroup();
    if (filled && !name.empty()) ImGui::TextUnformatted(name.c_str());
    else disabledText("Player slot available");
    disabledText(label);
    ImGui::EndGroup();
}

// Takes its own copy of the settings, so the caller's c keeps the old mode and net. A caller must
// clear its changed flag afterwards, or drawPage would store that older copy over the one saved
// here.
void openWith(Config c, int mode, bool net) {
    c.mode = mode;
    c.net = net;
    storeSavedConfig(c);
    openLobby(c);
    setPage(kLobbyPage);
}

int lobbyPage(float scale) {
    // One snapshot serves the whole frame; a button pressed below shows its effect in a later
    // poll.
    const LobbyView v = pollLobby();
    ImGui::SetWindowFontScale(1.4f * scale);
    ImGui::TextUnformatted("LOBBY");
    ImGui::SetWindowFontScale(scale);
    disabledText(v.status);
    if (v.host && !v.code.empty()) {
        ImGui::Text("Invite code: %s", v.code.c_str());
        ImGui::SameLine();
        if (button("Copy")) ImGui::SetClipboardText(v.code.c_str());
    }
    // After a failure only the status, a host's invite code and the way out remain; the cards and
    // the start button are left out.
    if (!v.failed) {
        const bool hostHere = v.host;
        // The cards are fixed by role, not by who is looking: the host's data comes first on both
        // PCs, so a joining player's own name appears on the second card.
        playerCard("Ollo (host)", hostHere ? v.ownName : v.partnerName, hostHere ? v.ownPresent : v.partnerPresent,
                   hostHere ? v.ownAvatar : v.partnerAvatar, scale);
        playerCard("Brann", hostHere ? v.partnerName : v.ownName, hostHere ? v.partnerPresent : v.ownPresent,
                   hostHere ? v.partnerAvatar : v.ownAvatar, scale);
        const HostLinks& links = hostLinks();
        // The link may be unset, and a choice is offered only when there is more than one pack.
        if (links.characterPackCount && links.characterPackCount() > 1) {
            disabledText("Your character");
            if (links.drawCharacterPicker) links.drawCharacterPicker(scale);
        }
        if (v.host) {
            if (button("Start the game", !v.started)) startLobbyGame();
        } else {
            disabledText("Waiting for the host to start the game...");
        }
    }
    // Checked for host and joiner alike, so both leave the lobby page by this path. It comes
    // before the Leave button, which is therefore not drawn in the frame the game begins.
    if (v.started) {
        beginLobbyGame();
        return 1;
    }
    if (button("Leave lobby")) {
        closeLobby();
        setPage(kMain);
    }
    return 0;
}

// Edits gather in c over the frame, and changed decides whether they are stored once at the end.
int drawPage(float scale) {
    Config c = savedConfig();
    bool changed = false;
    int result = 0;
    const float column = ImGui::GetFontSize() * 22.0f;
    switch (g_page) {
        case kMain: {
            const float w = column;
            if (button("Host Online", true, w)) setPage(kHostOnline);
            if (button("Browse Lobbies", true, w)) setPage(kBrowse);
            if (button("Join by Code", true, w)) setPage(kJoinByCode);
            if (button("Direct Connect", true, w)) setPage(kDirect);
            ImGui::Spacing();
            if (button("Settings")) setPage(kSettingsPage);
            ImGui::SameLine();
            if (button("Back")) result = 2;
            break;
        }
        case kHostOnline: {
            wrapped(
                "Host a game over the internet. You play as Ollo and choose the save; your friend joins as Brann. "
                "This game supports exactly two players.");
            const bool noServer = serverWarning();
            // The |= matters: it always calls the field function, whereas a short-circuiting ||
            // would stop drawing the later fields once one had changed.
            changed |= nameField(c);
            changed |= textField("Lobby name", c.lobbyName, kLobbyNameMax);
            changed |= ImGui::Checkbox("Public (listed in Browse Lobbies)", &c.isPublic);
            changed |= textField("Password (optional)", c.password, 40, kFieldWidth, true);
            disabledText("Private lobbies are joined with the invite code shown in the lobby.");
            // Tests the working copy, so a name typed in this frame already counts.
            if (button("Create lobby", !noServer && !c.lobbyName.empty())) {
                openWith(c, 1, true);
                changed = false;
            }
            if (button("Back")) setPage(kMain);
            break;
        }
        case kBrowse: {
            wrapped(
                "Public lobbies on your matchmaking server. 'Open' means the lobby has a free slot and the same "
                "Tandry version; whether a connection can be made is only known once you join.");
            serverWarning();
            changed |= nameField(c);
            changed |= textField("Password (if needed)", c.password, 40, kFieldWidth, true);
            // Taken by value, so the entries used in the loop stay valid even if a button below
            // starts a refresh or opens a lobby.
            const LobbyList list = c.steam ? steamLobbyList() : lobbyList();
            // Stays disabled while a list is loading, so presses cannot stack up requests; without
            // Steam it also needs a server address.
            if (button("Refresh", (c.steam || !c.server.empty()) && !list.busy)) {
                if (c.steam) refreshSteamLobbies();
                else refreshLobbies(c.server);
            }
            ImGui::SameLine();
            if (list.busy) disabledText("loading the list...");
            else if (!list.error.empty()) ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "%s", list.error.c_str());
            else if (!list.done) disabledText("not loaded yet");
            else if (list.lobbies.empty()) disabledText("no public lobbies right now");
            const std::string build = programVersion();
            for (std::size_t i = 0; i < list.lobbies.size(); ++i) {
                const LobbyEntry& e = list.lobbies[i];
                // Both conditions must hold: 1 of 2 players with the same build can be joined,
                // while 2 of 2 or a different build string greys the button out.
                const bool open = e.players < e.max && e.build == build;
                // Each row has a button labelled "Join"; the row index gives each its own ImGui
                // ID, without which they would clash.
                ImGui::PushID(static_cast<int>(i));
                if (button("Join", open)) {
                    c.lobbyId = e.id;
                    // A join names its lobby either by ID or by code, so the other one is cleared
                    // here, as Join by Code does the other way round.
                    c.code.clear();
                    openWith(c, 2, true);
                    changed = false;
                }
                ImGui::SameLine();
                ImGui::Text("%s  %d/%d%s%s", e.name.c_str(), e.players, e.max, e.password ? "  (password)" : "",
                            e.build == build ? "" : "  (another Tandry version)");
                ImGui::PopID();
            }
            if (button("Back")) setPage(kMain);
            break;
        }
        case kJoinByCode: {
            wrapped("Enter the invite code your friend shows in their lobby.");
            const bool noServer = serverWarning();
            changed |= nameField(c);
            // The field edits a copy, so c.code only ever receives the cleaned form from this
            // page.
            std::string code = c.code;
            if (textField("Invite code", code, 8)) {
                std::string clean;
                // Drops anything but letters and digits and raises the case: "ab-12c" becomes
                // "AB12C", which at 5 characters is still too short for Join. The field's limit of
                // 8 counts the dropped characters too.
                for (char ch : code)
                    if (std::isalnum(static_cast<unsigned char>(ch)))
                        clean += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                c.code = clean;
                changed = true;
            }
            changed |= textField("Password (if needed)", c.password, 40, kFieldWidth, true);
            if (button("Join", !noServer && c.code.size() >= 6)) {
                c.lobbyId.clear();
                openWith(c, 2, true);
                changed = false;
            }
            if (button("Back")) setPage(kMain);
            break;
        }
        case kDirect: {
            // Runs once on entering the page: saved settings left in online mode are switched to
            // direct mode before the fields below load their own copy.
            if (!g_firstFrameDone && c.net) {
                c.net = false;
                storeSavedConfig(c);
            }
            wrapped(
                "Connect straight to the host's address, on a LAN or over a VPN such as Radmin VPN. The host "
                "chooses the save and plays as Ollo; the joining player waits on the loading screen, then "
                "enters the host's game as Brann.");
            // The fields load and store the settings themselves, so c is out of date after an edit
            // and is read again.
            if (drawOnlineFields(false)) c = savedConfig();
            if (button("Open lobby", canOpenDirect())) {
                // Starts from what is stored, not from c, so the lobby opens with the fields as
                // last saved.
                Config d = savedConfig();
                d.net = false;
                openLobby(d);
                setPage(kLobbyPage);
            }
            if (button("Back")) setPage(kMain);
            break;
        }
        case kSettingsPage: {
            changed |= nameField(c);
            if (steamBuilt()) {
                changed |= ImGui::Checkbox("Use Steam instead of a matchmaking server", &c.steam);
                disabledText(
                    "Steam must be running. Lobbies and the relay come from Steam; nobody has to host a server.");
            } else {
                disabledText("Steam: this build has no Steam (it was built without the Steamworks SDK).");
            }
            changed |= textField("Matchmaking server", c.server, kServerMax, kWideField);
            disabledText(
                "ws://host:8787 for a test server, wss://your.domain for a real one. Nobody hosts one for "
                "you: docs/ONLINE_SERVER.md.");
            changed |= textField("STUN / TURN servers", c.ice, kIceMax, kWideField);
            disabledText(
                "Separate entries with \";\". Empty: public STUN servers only (stun.l.google.com:19302, "
                "stun.cloudflare.com:3478).");
            disabledText("A TURN relay is only needed when a direct connection fails: turn:user:password@host:3478");
            wrapped(
                "Privacy: the lobby list never shows addresses. A peer-to-peer connection reveals each player's "
                "public IP address to the other player, and STUN servers see yours while the connection is set "
                "up. A TURN relay hides the address from the other player but sees the (encrypted) traffic.");
            if (button("Back")) setPage(kMain);
            break;
        }
        case kLobbyPage:
            result = lobbyPage(scale);
            break;
        // setMultiplayerPage accepts any number; an unknown one draws nothing for this frame and
        // falls back to the main page.
        default:
            setPage(kMain);
            break;
    }
    if (changed) storeSavedConfig(c);
    return result;
}

}  // namespace

void recordButtons(std::vector<ButtonRecord>* list) { g_recorder = list; }
int multiplayerPage() { return g_page; }
void setMultiplayerPage(int page) { setPage(page); }
bool lobbyPageShown() { return g_page == kLobbyPage; }

int drawMultiplayerMenu(float scale) {
    // May bring up the lobby page without a button press, so it runs before the page to draw is
    // chosen.
    if (lobbyAutoStep()) setPage(kLobbyPage);
    int result = 0;
    if (ImGui::BeginChild("##multiplayer", ImVec2(0, 0), false)) {
        // Remembered because drawing may change g_page. The first-frame mark is set only if the
        // page stayed the same; otherwise the new page would lose its first frame.
        const int shown = g_page;
        if (g_page != kMain) {
            const float column = ImGui::GetFontSize() * 30.0f;
            // Centres the column and never lets it start left of the window: with a font of 20 and
            // a window 1000 wide, the column is 600 and starts at 200.
            const float x = std::max(0.0f, (ImGui::GetWindowWidth() - column) * 0.5f);
            ImGui::SetCursorPosX(x);
            ImGui::BeginGroup();
            ImGui::PushTextWrapPos(x + column);
            result = drawPage(scale);
            ImGui::PopTextWrapPos();
            ImGui::EndGroup();
        } else {
            result = drawPage(scale);
        }
        if (g_page == shown) g_firstFrameDone = true;
    }
    // EndChild must be called even when BeginChild returned false.
    ImGui::EndChild();
    // Leaving by either way resets the page, so the menu opens at its main page next time.
    if (result == 1 || result == 2) setPage(kMain);
    return result;
}

// Shared by Direct Connect and the settings page; only the latter offers "Off". An edit is stored
// at once, and the result tells the caller that its own copy is out of date.
bool drawOnlineFields(bool withOff) {
    Config c = savedConfig();
    bool changed = false;
    if (withOff) {
        changed |= ImGui::RadioButton("Off", &c.mode, 0);
        ImGui::SameLine();
    }
    changed |= ImGui::RadioButton("Host (play as Ollo)", &c.mode, 1);
    ImGui::SameLine();
    changed |= ImGui::RadioButton("Join (play as Brann)", &c.mode, 2);
    changed |= nameField(c);
    // The same setting serves both roles: the host's own address to listen on, or the address a
    // joining player sends to.
    changed |= textField(c.mode == 2 ? "Host's address" : "This PC's address", c.address, 63);
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 8.0f);
    // The field itself sets no range; the UDP transport refuses a port outside 1 to 65535 when it
    // opens.
    changed |= ImGui::InputInt("Port", &c.port, 1, 100);
    changed |= textField("Password", c.password, 63, kFieldWidth, true);
    if (changed) storeSavedConfig(c);
    return changed;
}

bool drawSettingsPage() {
    wrapped(
        "Play the 2-player mode with a friend on another PC. Hosting makes you Ollo, joining makes you Brann; "
        "both PCs need their own copy of the USA game. Multiplayer > Host Online or Join by Code on the start "
        "menu plays over the internet without a VPN; the address fields below (Direct Connect) serve a LAN or a "
        "VPN such as Radmin VPN. The host chooses a save; joining loads that game directly and the joiner's own "
        "saves stay read-only. Both PCs need the same current build. Hosting enables two players at the next map "
        "load.");
    ImGui::Spacing();
    bool changed = false;
    // An online lobby does not use the address fields, so they are hidden while the saved settings
    // have net set.
    if (!savedConfig().net) changed = drawOnlineFields(true);
    ImGui::Text("Status: %s", statusText().c_str());
    // The lines below describe this configuration, not the saved one that the fields above edit.
    const Config cur = buildConfig();
    if (cur.mode != 0) {
        ImGui::Separator();
        ImGui::TextUnformatted(cur.net ? "Online lobby" : "Direct connection");
        const bool host = cur.mode == 1;
        if (cur.net && host) {
            const std::string code = inviteCode();
            if (!code.empty()) {
                ImGui::Text("Invite code: %s", code.c_str());
                ImGui::SameLine();
                if (button("Copy")) ImGui::SetClipboardText(code.c_str());
                ImGui::Text("Your friend picks Join by Code and types it. %s lobby.",
                            cur.isPublic ? "Public" : "Private");
            } else {
                ImGui::TextUnformatted("Invite code: (registering with the matchmaking server...)");
            }
        }
        const bool isLinked = linked();
        const std::string partner = partnerName();
        if (host) ImGui::Text("Host: %s (you)", cur.name.c_str());
        else ImGui::Text("Host: %s", isLinked ? (partner.empty() ? "partner" : partner.c_str()) : "(connecting)");
        // This player always counts, so the number is 1 until the partner is linked and 2 after.
        ImGui::Text("Players (%d/2):", 1 + (isLinked ? 1 : 0));
        ImGui::BulletText("%s (you, %s)", cur.name.c_str(), host ? "Ollo" : "Brann");
        if (isLinked)
            ImGui::BulletText("%s (%s)", partner.empty() ? "partner" : partner.c_str(), host ? "Brann" : "Ollo");
        // Unlike the button on the lobby page, this one leaves by restarting the program, and does
        // nothing if no restart link is set.
        if (button("Leave lobby") && hostLinks().restartProgram) hostLinks().restartProgram();
    }
    return changed;
}

void drawJoinOverlay() {
    if (!joining()) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 1));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin("Joining player 1##online-loading", nullptr, flags)) {
        const float w = vp->Size.x, h = vp->Size.y;
        // Starting at zero lets the size check below skip the logo, and the division by its size,
        // if the link reports none.
        u32 lw = 0, lh = 0;
        void* logo = hostLinks().logoTexture ? hostLinks().logoTexture(&lw, &lh) : nullptr;
        if (logo && lw > 0 && lh > 0) {
            // The smaller ratio fits the whole logo above a strip of 56 pixels kept for the text.
            // At 1280 by 720 a logo of 640 by 480 gets min(2, 664/480), about 1.38, so the height
            // decides.
            const float k = std::min(w / float(lw), std::max(h - 56.0f, 1.0f) / float(lh));
            const ImVec2 size(float(lw) * k, float(lh) * k);
            ImGui::SetCursorPos(ImVec2((w - size.x) * 0.5f, (h - 56.0f - size.y) * 0.5f));
            ImGui::Image(static_cast<ImTextureID>(logo), size);
        }
        const int phase = joinPhase();
        // The lower bounds of 12 keep the text and the button on screen when the window is very
        // small.
        ImGui::SetCursorPos(ImVec2(12.0f, std::max(h - 54.0f, 12.0f)));
        // A phase other than loading or asking is shown as still connecting.
        ImGui::TextUnformatted(phase == kPhaseLoading  ? "Loading player 1's game..."
                               : phase == kPhaseAsking ? "Waiting for player 1 to enter the game..."
                                                       : "Connecting to player 1...");
        ImGui::SetCursorPosX(12.0f);
        disabledText(statusText());
        ImGui::SetCursorPos(ImVec2(std::max(w - 140.0f, 12.0f), std::max(h - 46.0f, 12.0f)));
        if (button("Back to start") && hostLinks().restartProgram) hostLinks().restartProgram();
    }
    // End and the colour pop sit outside the if because both are needed even when Begin returns
    // false.
    ImGui::End();
    ImGui::PopStyleColor();
}

void drawPartnerLabel() {
    Session& s = session();
    // The label's state is packed into one word: the top bit means shown, the next 15 bits are y
    // and the low 16 are x. 0x80F00140 gives x 320 and y 240. A hidden label returns without
    // taking the lock.
    const u32 word = s.labelWord.load();
    if (!(word & 0x80000000u)) return;
    std::string text;
    {
        // The lock covers only the copy of the text, so whoever sets the label does not wait for
        // the drawing.
        std::lock_guard lock(s.labelMutex);
        text = s.labelText;
    }
    if (text.empty()) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float w = vp->Size.x, h = vp->Size.y;
    // Scales a 640 by 480 picture to fit the window, using the width when the window is taller
    // than 4:3. 1920 by 1080 gives 1080/480 = 2.25; 1280 by 1024 gives 1280/640 = 2.
    const float e = 4.0f * h > 3.0f * w ? w / 640.0f : h / 480.0f;
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize() * 1.8f;
    const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
    // The signed cast allows a point left of the picture: 0xFFF0 becomes -16.
    const float x = static_cast<float>(static_cast<s16>(word & 0xFFFF));
    const float y = static_cast<float>((word >> 16) & 0x7FFF);
    // Measured from the window's centre, where the point (320, 240) falls. The text is centred
    // across the point and ends above it: at 1920 by 1080 an x of 420 puts its middle at 960 + 100
    // * 2.25 = 1185, plus the viewport's own offset.
    const float X = vp->Pos.x + w / 2 + (x - 320.0f) * e - ts.x / 2;
    const float Y = vp->Pos.y + h / 2 + (y - 240.0f) * e - ts.y;
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    // Drawn from back to front: the translucent box, a black copy one pixel off as a shadow, then
    // the white text.
    dl->AddRectFilled(ImVec2(X - 6, Y - 2), ImVec2(X + ts.x + 6, Y + ts.y + 2), IM_COL32(0, 0, 0, 0x78), 4.0f);
    dl->AddText(font, size, ImVec2(X + 1, Y + 1), IM_COL32(0, 0, 0, 0xFF), text.c_str());
    dl->AddText(font, size, ImVec2(X, Y), IM_COL32(0xFF, 0xFF, 0xFF, 0xFF), text.c_str());
}

}  // namespace recomp::online
