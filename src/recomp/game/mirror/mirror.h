#pragma once
// The mirror world: the picture, the controls and the HUD flipped left to
// right, in the European Umbravale (unless QV_UB_MIRROR switches it off) and,
// on either release, when the player asks for the mirror world. On the
// European game the game's own mirroring code does the work (its Umbravale
// flag set for the functions that hold it); on the USA game, whose code has
// none, the hooks here do the equivalent.
//
// Everything runs on the game's guest thread.

#include "src/recomp/ctx.h"

namespace recomp::mirror {

// What the program tells the mirror; set once at start-up (the wiring).
// Unset entries: the setting off, no European rules, the original run plain.
struct Sources {
    bool (*setting)() = nullptr;              // gameplay.mirror_world
    bool (*europeanRulesActive)() = nullptr;  // the Umbravale rules in force
    // Runs the original with the game's Umbravale flag set to active().
    void (*runMirrored)(Ctx& c, const char* name) = nullptr;
};
void connect(const Sources& sources);

// QV_MIRROR (read once; on unless its first character is '0'), else the
// setting, and the game-play scene is current.
bool shown();
// shown(), or the European Umbravale unless QV_UB_MIRROR begins with '0'.
bool active();
bool activeOnUsaGame();

// Once per guest frame: logs each change and, on the European game, sets
// the game's stereo swap and map sign.
void update();

// 2-player views: with the mirror on, the game's screen copy of each view is
// held back and made once, mirrored, after the last view. Co-op's per-view
// HUD hook calls lateScreenCopy first (r3 the view). The source says whether
// 2-player views are drawn (2-player mode on, the Scryglass view not up);
// set once at start-up (unset: never).
void setCoopViewsSource(bool (*twoPlayerViews)());
bool coopViewsLateCopy();
void lateScreenCopy(Ctx& c, u32 view);
// Around the game's world-table draw (fn_80015BDC). Nothing yet: the
// Scryglass map is not mirrored.
void patchGuestTable(Ctx& c);
void clearPending();

// The screen copy's filter on the write-gather pipe: 0x8000 - v for a
// 2-byte value v <= 0x8000 right after a 4-byte one, all else unchanged.
u32 screenCopyFilter(u32 value, int size);

// Test support: read the switches again and forget the logged state.
void reloadForTests();

}  // namespace recomp::mirror
