#pragma once
// The restored-content rows of the Unused content page: checkboxes bound to
// the [unused2] settings, each with its tooltip and, where a change waits
// for the game, a note saying when it takes effect; and the rows of the
// unfinished player states on the Gameplay page. Main thread, inside an
// ImGui frame; true when a setting changed (the page saves it).

namespace port::menu {

// 0: playing as Brann; 1: the restored placements and colour variants;
// 2: the bordered view; 3: player 2 as Brann.
bool drawRestoredContentRows(int section);

// The unfinished player states at the end of the Gameplay page: poison,
// crawling fear and vacuum overheat, each state's sliders greyed while it
// is off.
bool drawUnfinishedStatesRows();

}  // namespace port::menu
