#pragma once
// The menu's tab tree: top tabs, each one page or a tab bar of sub-tabs.
// A page draws its rows, edits the settings record in place and returns
// true when it changed a value (see port/menu/f1_menu.h on adding one).
#include <cstdint>
#include <string>
#include <vector>

#include "port/update/update.h"

namespace port::menu {

using PageFn = bool (*)(bool startScreen);

struct Page {
    const char* label;  // the sub-tab's label; null for a top tab's only page
    PageFn draw;
};

struct TopTab {
    const char* label;
    // The ImGui identity of the nested tab bar; null when the tab is one page.
    const char* barId;
    bool onStartScreen;
    std::vector<Page> pages;
    // Tabs the page draws itself (the controls window's), opened through the
    // controls-tab request; the ID sweep visits each.
    std::vector<const char*> ownTabs;
};

const std::vector<TopTab>& tabTree();
// The top tab QV_MENU_TAB opens for a sub-tab label.
std::string topTabForSubTab(const std::string& subTab);

// Pages of this build; the tree names the others' notes.
bool drawVisualsGeneral(bool startScreen);
bool drawRendering(bool startScreen);
bool drawEnhancedLighting(bool startScreen);
bool drawSound(bool startScreen);
bool drawControls(bool startScreen);
bool drawEnhancementsGeneral(bool startScreen);
bool drawGameplay(bool startScreen);
// The developer tools' pages (port/menu/dev_page.h); they save at each change.
bool drawUnusedContent(bool startScreen);
bool drawDebug(bool startScreen);
bool drawGame(bool startScreen);
bool drawUpdates(bool startScreen);

// The Game page's last section: where the user's files are, and moving them.
void drawDataFolder();
// A release's notes in a bordered region nine lines high.
void drawReleaseNotes(const update::ReleaseSummary& release);
// The progress bar's fraction: 0 while the total is not known.
float downloadFraction(std::uint64_t downloaded, std::uint64_t total);
// "Reset gameplay options": the gameplay section back to its neutral values.
void resetGameplayOptions();

// A 0..1 volume shown as 0 to 100 %.
bool volumeSlider(const char* label, float* value);

}  // namespace port::menu
