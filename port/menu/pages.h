#pragma once
// The menu's tab tree: top tabs, each one page or a tab bar of sub-tabs.
// A page draws its rows, edits the settings record in place and returns
// true when it changed a value (see port/menu/f1_menu.h on adding one).
#include <vector>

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

// Pages of this build; the tree names the others' notes.
bool drawVisualsGeneral(bool startScreen);
bool drawSound(bool startScreen);
bool drawControls(bool startScreen);
bool drawEnhancementsGeneral(bool startScreen);
// The developer tools' pages (port/menu/dev_page.h); they save at each change.
bool drawUnusedContent(bool startScreen);
bool drawDebug(bool startScreen);
bool drawGame(bool startScreen);
bool drawUpdates(bool startScreen);

// A 0..1 volume shown as 0 to 100 %.
bool volumeSlider(const char* label, float* value);

}  // namespace port::menu
