#pragma once
// The online front ends, drawn with Dear ImGui on the main thread: the start
// screen's multiplayer page, the online settings page, the join overlay and
// the label over the partner's player.
//
// The settings page is the "Online" tab of the F1 menu's Controls page.

#include <string>
#include <vector>

namespace recomp::online {

// The multiplayer page inside the start screen's window: 0 stay, 1 start the
// game now, 2 back to the start screen's main menu.
int drawMultiplayerMenu(float scale);
// The page shows the lobby (the start screen leaves out its own footer).
bool lobbyPageShown();
// The "Online" page of settings; true when a setting changed.
bool drawSettingsPage();
// The direct-connection fields, with or without "Off"; true when changed.
bool drawOnlineFields(bool withOff);
// Covers the screen while the joining side waits for or loads the host's game.
void drawJoinOverlay();
void drawPartnerLabel();

// Test support: every menu button drawn is recorded while a list is set.
struct ButtonRecord {
    std::string label;
    bool enabled = true;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
void recordButtons(std::vector<ButtonRecord>* list);
// The page shown (0 main .. 6 lobby); tests may set it.
int multiplayerPage();
void setMultiplayerPage(int page);

}  // namespace recomp::online
