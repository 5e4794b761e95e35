#pragma once
// The restored-content rows of the Unused content page: checkboxes bound to
// the [unused2] settings, each with its tooltip and, where a change waits
// for the game, a note saying when it takes effect. Main thread, inside an
// ImGui frame; true when a setting changed (the page saves it).

namespace port::menu {

// 0: playing as Brann; 1: the restored placements and colour variants;
// 2: the bordered view; 3: player 2 as Brann.
bool drawRestoredContentRows(int section);

}  // namespace port::menu
