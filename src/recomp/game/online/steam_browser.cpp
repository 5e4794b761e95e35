// Steam's lobby browser and persona names.
#include "src/recomp/game/online/steam_browser.h"

#include "src/recomp/game/online/steam_transport.h"

namespace recomp::online {
namespace {

// Holds the one lobby list of the process and fills it from a Steam search. refreshSteamLobbies
// sets the filters, sends the request and registers a handler; nothing arrives until
// steamLobbyList runs the callbacks, so the menu has to keep polling it. The token marks the
// search still awaited.
struct Browser {
    LobbyList list;
    std::uint64_t token = 0;
    steam::SteamApi* tokenApi = nullptr;  // the client the token belongs to

    void onLobbyMatchList(steam::SteamApi& api, const steam::CallResult& r, bool ioFailure) {
        // Set before the failure check, so a failed search also ends and leaves no old entries.
        list.busy = false;
        list.done = true;
        list.lobbies.clear();
        if (ioFailure) {
            list.error = "Steam did not answer";
            return;
        }
        for (std::uint32_t i = 0; i < r.matchList.count; ++i) {
            const steam::SteamId id = api.lobbyByIndex(static_cast<int>(i));
            LobbyEntry e;
            e.id = std::to_string(id);
            e.name = api.lobbyData(id, "name");
            e.build = api.lobbyData(id, "build");
            e.players = api.numLobbyMembers(id);
            e.max = 2;
            e.password = api.lobbyData(id, "pw") == "1";
            list.lobbies.push_back(std::move(e));
        }
    }
};

Browser& browser() {
    static Browser b;  // a function-local static is made once, thread-safely
    return b;
}

}  // namespace

void refreshSteamLobbies() {
    Browser& b = browser();
    std::string error;
    if (!ensureSteam(error)) {
        b.list.busy = false;
        b.list.done = true;
        // The list's error carries no prefix: "error: could not start Steam" becomes "could not
        // start Steam".
        b.list.error = error.rfind("error: ", 0) == 0 ? error.substr(7) : error;
        return;
    }
    steam::SteamApi& api = *steamClient();
    b.list.busy = true;
    b.list.error.clear();
    // Steam applies filters to the next list request only, so they must come before
    // requestLobbyList.
    api.addStringFilter("tandry", "1");
    api.addStringFilter("listed", "1");
    api.addDistanceFilter(steam::kDistanceWorldwide);
    api.addResultCountFilter(kSteamBrowseMax);
    const steam::ApiCall call = api.requestLobbyList();
    // The token means something only to the client that issued it, and a test reset may have
    // changed the current one.
    if (b.token && b.tokenApi) b.tokenApi->unregisterCallResult(b.token);
    b.tokenApi = &api;
    b.token = api.registerCallResult(call, [&b, &api](const steam::CallResult& r, bool io) {
        // This result is spent, so a later refresh must not unregister it.
        b.token = 0;
        b.onLobbyMatchList(api, r, io);
    });
}

LobbyList steamLobbyList() {
    if (steam::SteamApi* api = steamClient()) api->runCallbacks();
    return browser().list;
}

std::string steamPersonaName(std::uint64_t account) {
    steam::SteamApi* api = steamClient();
    if (!api) return {};
    if (account == 0 || account == api->ownId()) return api->personaName();
    return api->friendPersonaName(account);
}

void resetSteamBrowserForTests() { browser() = Browser{}; }

}  // namespace recomp::online
