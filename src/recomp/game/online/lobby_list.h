#pragma once
// The list of public lobbies the multiplayer menu offers: one short
// conversation with the matchmaking server apart from any transport
// (connect, {"t":"list"}, one "lobbies" reply, close). The menu starts a
// request with refreshLobbies and reads the result every frame with
// lobbyList; picking an entry puts its id into the online settings as the
// lobby to join. The records also carry Steam's lobbies.
//
// Threads: refreshLobbies and lobbyList run on the main thread; the socket's
// callbacks on the network threads; all meet under the list mutex.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "src/recomp/game/online/rtc_link.h"

namespace recomp::online {

struct LobbyEntry {
    std::string id;  // never empty in a list
    std::string name;
    std::string build;
    std::int32_t players = 0;
    std::int32_t max = 2;
    bool password = false;
};

struct LobbyList {
    bool busy = false;                // a request is running
    bool done = false;                // a request has ended with a list at least once
    std::string error;                // why the last request failed; empty while one runs and after a success
    std::vector<LobbyEntry> lobbies;  // the last list received, in the server's order
};

inline constexpr std::size_t kLobbyListMax = 200;
inline constexpr std::size_t kLobbyBuildMax = 40;
// A request the server has not answered by then ends with an error.
inline constexpr std::int64_t kLobbyListTimeout = 10'000'000'000;  // nanoseconds

// Starts a request and returns at once; nothing while one runs.
void refreshLobbies(const std::string& server);
// A copy of the list (ending a request the server left unanswered too long).
LobbyList lobbyList();
// Ends the running request with a list (success) or an error text.
void finishLobbyList(const std::string& error, std::vector<LobbyEntry> lobbies, bool success);

// Tests: the back end and clock the next requests use (null / empty: the
// program's), and a fresh list.
void setLobbyListEnvironment(rtc::Backend* backend, std::function<std::int64_t()> clock);
void resetLobbyListForTests();

}  // namespace recomp::online
