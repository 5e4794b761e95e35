#pragma once
// Three small windows the driver draws every frame, open menu or not: the
// frame-rate counter (top left), a one-time notice when the chosen frame
// rate cannot be shown evenly under Gamescope (bottom left), and the
// "Press F1" hint at the start of play (top left). They take no input and
// are sized by the menu scale. Main thread only.

namespace port::menu {

// While enhancements.show_fps is on.
void drawFps();
void drawRefreshNotice();
void drawStartHint();

// The style alpha the notice and the hint were last drawn with (1 when
// shown fully), and whether they were drawn in the last frame: for tests.
struct NoticeView {
    bool refreshShown = false;
    float refreshAlpha = 0.0f;
    bool hintShown = false;
    float hintAlpha = 0.0f;
    float fps = 0.0f;
};
NoticeView lastNotices();
void resetNoticesForTest();

}  // namespace port::menu
