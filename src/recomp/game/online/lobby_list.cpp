// The lobby list from the matchmaking server: the process-wide list, its
// request socket and the reading of the reply.
#include "src/recomp/game/online/lobby_list.h"

#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "src/recomp/game/online/config.h"
#include "src/recomp/game/online/signalling.h"
#include "support/clock.h"

namespace recomp::online {
namespace {

using nlohmann::json;

// Kept past exit: a closer thread or a late callback may still reach it.
struct ListState {
    // Guards the other members, and it is not recursive. Code holding it must therefore not call
    // now, finishRequest or finishLobbyList, which lock it themselves.
    std::mutex m;
    LobbyList list;
    std::shared_ptr<rtc::Socket> socket;
    // Raised by each refresh that starts and by the test reset. Callbacks capture their own
    // number, so one that arrives late from a replaced socket no longer matches and changes
    // nothing.
    std::uint64_t request = 0;  // which request the socket's callbacks belong to
    std::int64_t startedAt = 0;
    rtc::Backend* backend = nullptr;
    std::function<std::int64_t()> clock;
};
// The object is allocated once and never deleted, so no static destructor takes the mutex away
// from a thread still running at exit.
ListState& state() {
    static ListState* s = new ListState;
    return *s;
}

// Copies the clock under the mutex and calls it after the release, so a clock that itself touches
// the list cannot deadlock. An empty clock falls back to the steady clock.
std::int64_t now(ListState& s) {
    std::function<std::int64_t()> clock;
    {
        std::lock_guard lock(s.m);
        clock = s.clock;
    }
    return clock ? clock() : support::steadyNanos();
}

// Closes the socket away from the calling thread, because the caller may be inside one of this
// socket's own callbacks: a reply gets here through received, finishRequest and finishLobbyList.
// The lambda's shared_ptr keeps the socket alive until the close is through.
void closeSocketDetached(std::shared_ptr<rtc::Socket> socket) {
    auto close = [socket = std::move(socket)] {
        // An exception escaping a detached thread would terminate the program.
        try {
            socket->clearCallbacks();
            socket->close();
        } catch (...) {}
    };
    try {
        // The thread gets a copy of the lambda, so when no thread can be created the original
        // still holds the socket and the handler can close it in place.
        std::thread(close).detach();
    } catch (...) {
        close();
    }
}

// Ends request `request` unless a later one has started.
void finishRequest(std::uint64_t request, const std::string& error, std::vector<LobbyEntry> lobbies, bool success) {
    ListState& s = state();
    {
        std::lock_guard lock(s.m);
        // A request that has already ended counts as stale too: an error arriving after the reply
        // does not replace the result. The lock ends with this block because finishLobbyList takes
        // it again.
        if (request != s.request || !s.list.busy) return;
    }
    finishLobbyList(error, std::move(lobbies), success);
}

// One lobby, or false when a member has another type than the list's.
bool readEntry(const json& o, LobbyEntry& e) {
    // For both helpers an absent key is no error and leaves the entry's default; only a present
    // value of the wrong type fails.
    auto text = [&o](const char* key, std::string& out, std::size_t max) {
        if (!o.contains(key)) return true;
        if (!o[key].is_string()) return false;
        out = cleanText(o[key].get<std::string>(), max);
        return true;
    };
    auto number = [&o](const char* key, std::int32_t& out) {
        if (!o.contains(key)) return true;
        const json& v = o[key];
        if (!v.is_number_integer()) return false;
        // Unsigned values are capped before the cast. 18446744073709551615 would otherwise turn
        // into -1 and pass the range test below; capped, it stays far above the 32-bit maximum and
        // is refused.
        const std::int64_t n = v.is_number_unsigned()
                                   ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                         v.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()))
                                   : v.get<std::int64_t>();
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) return false;
        out = static_cast<std::int32_t>(n);
        return true;
    };
    // A missing id is accepted here with e.id left empty, and received then drops that one lobby.
    // An id of another type fails the entry and with it the reply.
    if (!o.contains("id") || o["id"].is_string()) {
        if (o.contains("id")) e.id = o["id"].get<std::string>();
    } else {
        return false;
    }
    if (o.contains("password")) {
        if (!o["password"].is_boolean()) return false;
        e.password = o["password"].get<bool>();
    }
    return text("name", e.name, kLobbyNameMax) && text("build", e.build, kLobbyBuildMax) &&
           number("players", e.players) && number("max", e.max);
}

void received(std::uint64_t request, const std::string& data, bool binary) {
    static ServerMessageReader reader("[lobby]");
    json msg;
    if (!reader.read(data, binary, msg)) return;
    // Any other message is ignored and leaves the request running until a list, an error, a close
    // or the timeout ends it.
    if (msg["t"].get<std::string>() != "lobbies" || !msg.contains("lobbies") || !msg["lobbies"].is_array()) return;
    std::vector<LobbyEntry> lobbies;
    for (const json& element : msg["lobbies"]) {
        // Once 200 lobbies are stored the remaining elements are skipped unread, so a malformed
        // one among them no longer abandons the reply.
        if (!element.is_object() || lobbies.size() >= kLobbyListMax) continue;
        LobbyEntry e;
        // A member of another type abandons the whole reply.
        if (!readEntry(element, e)) return;
        if (!e.id.empty()) lobbies.push_back(std::move(e));
    }
    finishRequest(request, "", std::move(lobbies), true);
}

}  // namespace

void refreshLobbies(const std::string& server) {
    initLoggerOnce();
    ListState& s = state();
    std::uint64_t request = 0;
    rtc::Backend* backend = nullptr;
    {
        std::lock_guard lock(s.m);
        // Test and set share one lock, so two calls cannot both start a request. The previous
        // lobbies and the done flag stay, which lets the menu go on showing the old list
        // meanwhile.
        if (s.list.busy) return;
        s.list.busy = true;
        s.list.error.clear();
        request = ++s.request;
        backend = s.backend;
    }
    // Read outside the lock because now takes it. The old startedAt is in force until the store
    // below, which lobbyList cannot observe as it runs on this same thread.
    const std::int64_t started = now(s);
    {
        std::lock_guard lock(s.m);
        s.startedAt = started;
    }
    if (!isSignallingUrl(server))
        return finishLobbyList("the matchmaking server address must start with ws:// or wss://", {}, false);
    rtc::Socket::Callbacks cb;
    // Its own socket, found under the list mutex: stored there before any
    // callback can get the mutex.
    cb.open = [request] {
        // The socket is copied out so that sendText runs without the mutex. If a later request has
        // replaced this one, the pointer stays null and nothing is sent on the newer socket.
        std::shared_ptr<rtc::Socket> socket;
        {
            ListState& st = state();
            std::lock_guard lock(st.m);
            if (request == st.request) socket = st.socket;
        }
        if (socket) socket->sendText("{\"t\":\"list\"}");
    };
    cb.message = [request](const std::string& data, bool binary) { received(request, data, binary); };
    cb.error = [request](const std::string& text) {
        finishRequest(request, "cannot reach the matchmaking server (" + text + ")", {}, false);
    };
    cb.closed = [request] {
        ListState& st = state();
        std::lock_guard lock(st.m);
        // A close that follows a finished request finds busy false, so it does not put an error
        // beside a good list.
        if (request != st.request || !st.list.busy) return;
        st.list.busy = false;
        st.list.error = "the matchmaking server closed the connection";
    };
    std::shared_ptr<rtc::Socket> earlier;
    support::Result<std::shared_ptr<rtc::Socket>> opened = support::fail("");
    {
        // Stored before its callbacks can run.
        std::lock_guard lock(s.m);
        opened = openSocket(backend ? *backend : rtc::defaultBackend(), server, std::move(cb));
        // The previous socket is taken out even when opening failed, so the state never keeps a
        // socket of an older request. Its close waits until the lock is released.
        earlier = std::move(s.socket);
        if (opened) s.socket = *opened;
    }
    if (earlier) closeSocketDetached(std::move(earlier));
    if (!opened) finishLobbyList("bad matchmaking server address (" + opened.error() + ")", {}, false);
}

LobbyList lobbyList() {
    ListState& s = state();
    const std::int64_t t = now(s);
    std::uint64_t request = 0;
    {
        std::lock_guard lock(s.m);
        // Exactly 10 s still counts as waiting; the request ends only beyond that.
        if (!s.list.busy || t - s.startedAt <= kLobbyListTimeout) return s.list;
        request = s.request;
    }
    // If the reply slips in after the unlock, finishRequest sees the request is no longer busy and
    // keeps it, and the copy below returns that list instead of a timeout.
    finishRequest(request, "the matchmaking server did not answer within 10 s", {}, false);
    std::lock_guard lock(s.m);
    return s.list;
}

// Ends the current request without comparing numbers, which is why callbacks go through
// finishRequest. A failure leaves the last lobbies in place; a success need not clear the error,
// since refreshLobbies did so at the start.
void finishLobbyList(const std::string& error, std::vector<LobbyEntry> lobbies, bool success) {
    ListState& s = state();
    std::shared_ptr<rtc::Socket> socket;
    {
        std::lock_guard lock(s.m);
        s.list.busy = false;
        if (success) {
            s.list.done = true;
            s.list.lobbies = std::move(lobbies);
        } else {
            s.list.error = error;
        }
        socket = std::move(s.socket);
        s.socket.reset();
    }
    if (socket) closeSocketDetached(std::move(socket));
}

// The back end is not owned and must outlive the requests that use it. It is picked up when a
// refresh starts, the clock at each reading.
void setLobbyListEnvironment(rtc::Backend* backend, std::function<std::int64_t()> clock) {
    ListState& s = state();
    std::lock_guard lock(s.m);
    s.backend = backend;
    s.clock = std::move(clock);
}

void resetLobbyListForTests() {
    ListState& s = state();
    std::shared_ptr<rtc::Socket> socket;
    {
        std::lock_guard lock(s.m);
        s.list = LobbyList{};
        socket = std::move(s.socket);
        s.socket.reset();
        // Callbacks of the dropped socket now carry an old number and cannot write into the fresh
        // list.
        ++s.request;
    }
    if (socket) closeSocketDetached(std::move(socket));
}

}  // namespace recomp::online
