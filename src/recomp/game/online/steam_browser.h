#pragma once
// With Steam chosen, the multiplayer menu's lobby list comes from Steam's
// lobby search instead of the matchmaking server, and the lobby shows the
// players' Steam names.
//
// Threads: main thread only (menu and lobby); the search result arrives
// inside steamLobbyList.

#include <cstdint>
#include <string>

#include "src/recomp/game/online/lobby_list.h"

namespace recomp::online {

inline constexpr int kSteamBrowseMax = 50;

// Starts a search for listed lobbies of this program and returns at once; a
// search already running is replaced.
void refreshSteamLobbies();
// Runs Steam's pending callbacks (which may end the search), then a copy of the list.
LobbyList steamLobbyList();
// The account's persona name (0: this account); empty without Steam.
std::string steamPersonaName(std::uint64_t account);

// Tests: a fresh list.
void resetSteamBrowserForTests();

}  // namespace recomp::online
