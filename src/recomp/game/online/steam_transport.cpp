// The Steam transport, the one-time start of the Steam client and invite codes.
#include "src/recomp/game/online/steam_transport.h"

#include <cstring>
#include <mutex>
#include <random>

namespace recomp::online {
namespace steam {

// Starts the Steam client once and carries packets between two accounts that meet in a Steam
// lobby. The SteamTransport constructor creates a lobby, joins one by id or searches by code; each
// answer arrives as a call result, and only status() runs those, so it must be polled for anything
// to progress. A joiner takes the lobby's owner as partner in onLobbyEnter, while a host finds its
// partner in followMembers. Both then set ready, which send and receive require.
bool validSteamId(SteamId id) {
    // From the low end: 32 bits of account, 20 of instance, 4 of type and 8 of universe.
    // 0x0110000100000001 splits into account 1, instance 1, type 1, universe 1 and passes.
    const std::uint32_t account = static_cast<std::uint32_t>(id);
    const std::uint32_t instance = static_cast<std::uint32_t>(id >> 32) & 0xFFFFF;
    const std::uint32_t type = static_cast<std::uint32_t>(id >> 52) & 0xF;
    const std::uint32_t universe = static_cast<std::uint32_t>(id >> 56);
    // An id of 0 has type 0 and fails here, which lets the transport use 0 for "no lobby" and "no
    // partner".
    if (type < 1 || type > 10 || universe < 1 || universe > 4) return false;
    if (type == 1) return account != 0 && instance == 1;
    if (type == 7) return account != 0 && instance == 0;
    if (type == 3) return account != 0;
    return true;
}

}  // namespace steam

namespace {

// The start state lives behind a pointer so tests can begin again; the
// program itself never resets it.
struct SteamStart {
    std::once_flag once;
    steam::SteamApi* client = nullptr;  // the client to start
    bool started = false;
    std::string failure;
};

SteamStart& start() {
    static SteamStart* s = new SteamStart;
    return *s;
}
// The current start state is reached through this replaceable pointer; start() only supplies the
// first one.
SteamStart*& startSlot() {
    static SteamStart* s = &start();
    return s;
}

std::function<unsigned()>& codeSource() {
    static std::function<unsigned()> f;
    return f;
}

steam::SteamApi* builtClient() {
    return nullptr;  // the SDK binding is not part of this build
}

}  // namespace

bool steamBuilt() { return builtClient() != nullptr; }

bool ensureSteam(std::string& error) {
    SteamStart& s = *startSlot();
    // Callers that arrive during the start wait for it to end. Afterwards the fields are only
    // read, so the lines below need no lock.
    std::call_once(s.once, [&s] {
        if (!s.client) s.client = builtClient();
        if (!s.client) {
            s.failure = "error: this build has no Steam (it was built without the Steamworks SDK)";
            return;
        }
        std::string text;
        if (!s.client->init(text)) {
            if (text.size() > 1024) text.resize(1024);
            s.failure = "error: could not start Steam (" + text + "). Is Steam running and logged in?";
            return;
        }
        s.started = true;
    });
    if (!s.started) error = s.failure;
    return s.started;
}

steam::SteamApi* steamClient() {
    SteamStart& s = *startSlot();
    std::string unused;
    // Asking for the client also starts Steam if nothing has done so yet.
    return ensureSteam(unused) ? s.client : nullptr;
}

void resetSteamForTests(steam::SteamApi* client) {
    // A once_flag cannot be rearmed, so starting again takes a whole new state.
    auto* s = new SteamStart;  // the old one is kept: a transport may still point at its client
    s->client = client;
    startSlot() = s;
}

void setLobbyCodeSourceForTests(std::function<unsigned()> source) { codeSource() = std::move(source); }

std::string makeLobbyCode(const std::function<unsigned()>& source) {
    std::string code(6, ' ');
    // The alphabet has exactly 32 characters, so the low five bits always give a valid index, each
    // character equally often for an even source: 33 & 31 = 1 gives 'B'.
    for (char& ch : code) ch = kLobbyCodeAlphabet[source() & 31];
    return code;
}

std::string makeLobbyCode() {
    if (codeSource()) return makeLobbyCode(codeSource());
    std::random_device device;
    return makeLobbyCode([&device] { return static_cast<unsigned>(device()); });
}

std::unique_ptr<Transport> makeSteamTransport(const TransportOptions& o) { return std::make_unique<SteamTransport>(o); }

SteamTransport::SteamTransport(const TransportOptions& o) : options_(o) {
    std::string error;
    if (!ensureSteam(error)) {
        // api_ stays null here. The other methods test it, so the object remains usable and just
        // reports the failure.
        fail(error);
        return;
    }
    api_ = steamClient();
    ownId_ = api_->ownId();
    if (options_.host) {
        status_.text = "Steam: creating the lobby...";
        // A lobby that is not to be listed is invisible: searches by its
        // code still find it, friends and the browser do not see it.
        const int type = options_.isPublic ? steam::kLobbyTypePublic : steam::kLobbyTypeInvisible;
        // Two members: the host and one guest.
        listen(createdToken_, api_->createLobby(type, 2), &SteamTransport::onLobbyCreated);
    } else if (!options_.lobbyId.empty()) {
        status_.text = "Steam: joining the lobby...";
        steam::SteamId id = 0;
        // Reads digits up to the first other character: "123x" gives 123, and "x" gives 0, which
        // is refused below.
        for (char ch : options_.lobbyId) {
            if (ch < '0' || ch > '9') break;
            id = id * 10 + static_cast<steam::SteamId>(ch - '0');
        }
        if (id == 0) {
            fail("error: bad lobby id");
            return;
        }
        listen(enterToken_, api_->joinLobby(id), &SteamTransport::onLobbyEnter);
    } else {
        status_.text = "Steam: looking for the lobby...";
        // There is no "listed" filter here, so a code also finds lobbies the browser leaves out.
        api_->addStringFilter("tandry", "1");
        api_->addStringFilter("code", options_.code);
        api_->addDistanceFilter(steam::kDistanceWorldwide);
        listen(searchToken_, api_->requestLobbyList(), &SteamTransport::onLobbyMatchList);
    }
}

SteamTransport::~SteamTransport() {
    if (!api_) return;
    if (steam::validSteamId(partnerId_)) api_->closeSessionWithUser(partnerId_);
    if (steam::validSteamId(lobbyId_)) api_->leaveLobby(lobbyId_);
    // The handlers hold a pointer to this object, so none may stay registered once it is gone.
    for (std::uint64_t* t : {&createdToken_, &searchToken_, &enterToken_})
        if (*t) api_->unregisterCallResult(*t);
}

void SteamTransport::listen(std::uint64_t& token, steam::ApiCall call,
                            void (SteamTransport::*handler)(const steam::CallResult&, bool)) {
    // Each token slot holds one registration at a time; a new call replaces the old one.
    if (token) api_->unregisterCallResult(token);
    token = api_->registerCallResult(call,
                                     [this, handler](const steam::CallResult& r, bool io) { (this->*handler)(r, io); });
}

void SteamTransport::fail(const std::string& text) {
    status_.failed = true;
    // Keeps the rule that failure texts begin with "error": ensureSteam's texts pass unchanged,
    // while "the lobby is full" gets the prefix.
    status_.text = text.rfind("error", 0) == 0 ? text : "error: " + text;
}

void SteamTransport::onLobbyCreated(const steam::CallResult& r, bool ioFailure) {
    if (ioFailure || r.created.result != steam::kResultOk) {
        fail("Steam could not create the lobby");
        return;
    }
    lobbyId_ = r.created.lobby;
    status_.code = makeLobbyCode();
    // The other side reads these back: searches match "tandry", "code" and "listed", onLobbyEnter
    // compares "build", and the browser shows "name", "build" and "pw".
    api_->setLobbyData(lobbyId_, "tandry", "1");
    api_->setLobbyData(lobbyId_, "code", status_.code);
    api_->setLobbyData(lobbyId_, "build", options_.build);
    api_->setLobbyData(lobbyId_, "name", options_.lobbyName);
    api_->setLobbyData(lobbyId_, "listed", options_.isPublic ? "1" : "0");
    api_->setLobbyData(lobbyId_, "pw", options_.hasPassword ? "1" : "0");
    status_.text = "Steam lobby " + status_.code + ": waiting for a player";
}

void SteamTransport::onLobbyMatchList(const steam::CallResult& r, bool ioFailure) {
    if (ioFailure) {
        fail("Steam did not answer");
        return;
    }
    if (r.matchList.count == 0) {
        fail("no lobby with that code");
        return;
    }
    // Only the first match is used. From here a join by code follows the same path as a join by
    // id.
    listen(enterToken_, api_->joinLobby(api_->lobbyByIndex(0)), &SteamTransport::onLobbyEnter);
}

void SteamTransport::leaveWith(const std::string& text) {
    api_->leaveLobby(lobbyId_);
    // Cleared so that the destructor does not leave the lobby a second time.
    lobbyId_ = 0;
    fail(text);
}

void SteamTransport::onLobbyEnter(const steam::CallResult& r, bool ioFailure) {
    if (ioFailure || r.enter.response != steam::kEnterSuccess) {
        // After an I/O failure the response field is not consulted, so "full" is reported only
        // from a real answer.
        fail(!ioFailure && r.enter.response == steam::kEnterFull ? "the lobby is full"
                                                                 : "could not join the Steam lobby");
        return;
    }
    lobbyId_ = r.enter.lobby;
    // A join by id went through no search filter, so the lobby's origin is checked here.
    if (api_->lobbyData(lobbyId_, "tandry") != "1") return leaveWith("that is not an Tandry lobby");
    if (api_->lobbyData(lobbyId_, "build") != options_.build)
        return leaveWith("the host runs a different Tandry version");
    partnerId_ = api_->lobbyOwner(lobbyId_);
    if (partnerId_ == ownId_) return leaveWith("that lobby is yours: join with another Steam account");
    status_.ready = true;
    status_.text = "Steam: joined the lobby, connecting...";
}

void SteamTransport::followMembers() {
    steam::SteamId candidate = 0;
    const int n = api_->numLobbyMembers(lobbyId_);
    for (int i = 0; i < n; ++i) {
        const steam::SteamId m = api_->lobbyMemberByIndex(lobbyId_, i);
        // With two places in the lobby at most one member is not this account; candidate stays 0
        // when the host is alone.
        if (m != ownId_) candidate = m;
    }
    if (steam::validSteamId(candidate)) {
        // The usual case on each poll: the same guest is still there and the status stays as it
        // is.
        if (candidate == partnerId_) return;
        partnerId_ = candidate;
        // Steam delivers nothing from a new sender until the session with it is accepted.
        api_->acceptSessionWithUser(partnerId_);
        status_.ready = true;
        status_.text = "Steam lobby " + status_.code + ": a player joined";
    } else if (steam::validSteamId(partnerId_)) {
        // The guest has left. The lobby stays open, and the next one to enter becomes the partner.
        partnerId_ = 0;
        status_.ready = false;
        status_.text = "Steam lobby " + status_.code + ": waiting for a player";
    }
}

TransportStatus SteamTransport::status() const {
    // Running the callbacks and following the members change this transport;
    // the interface keeps status() const for its callers.
    auto* self = const_cast<SteamTransport*>(this);
    if (api_) {
        api_->runCallbacks();
        // Only a host follows members; a joiner keeps the owner it found on entering. A failed
        // transport stays failed.
        if (options_.host && steam::validSteamId(lobbyId_) && !status_.failed) self->followMembers();
    }
    return status_;
}

void SteamTransport::send(u64, const u8* data, std::size_t length, bool reliable) {
    // Packets are dropped silently until there is a partner.
    if (!api_ || !status_.ready || !steam::validSteamId(partnerId_)) return;
    if (length < 1 || length > kSteamMessageMax) return;
    api_->sendMessageToUser(partnerId_, data, length,
                            reliable ? steam::kSendReliableNoDelay : steam::kSendUnreliableNoDelay, 0);
}

std::size_t SteamTransport::receive(u64& peer, u8* buffer, std::size_t capacity) {
    if (!api_ || !status_.ready) return 0;
    // Steam is asked only when the queue is empty, for up to 16 messages, which later calls then
    // hand out one by one in order.
    if (queue_.empty()) {
        batch_.clear();
        api_->receiveMessagesOnChannel(0, batch_, kSteamRefillMax);
        for (steam::Message& m : batch_) {
            // The newest are dropped when the queue is full.
            if (m.sender != partnerId_ || m.data.empty() || m.data.size() > kSteamMessageMax) continue;
            if (queue_.size() >= kSteamQueueMax) continue;
            queue_.push_back(std::move(m.data));
        }
        batch_.clear();
    }
    if (queue_.empty()) return 0;
    std::vector<u8> m = std::move(queue_.front());
    queue_.pop_front();
    // The message is already off the queue, so one too large for the buffer is dropped whole,
    // never cut.
    if (m.size() > capacity) return 0;
    std::memcpy(buffer, m.data(), m.size());
    // The single partner always has handle 1, the value hostPeer gives on the joining side; 0
    // would mean no peer.
    peer = 1;
    return m.size();
}

std::string SteamTransport::peerDescription(u64) const { return "the other player over Steam"; }
u64 SteamTransport::hostPeer() const { return options_.host ? 0 : 1; }
u64 SteamTransport::peerSteamId() const { return steam::validSteamId(partnerId_) ? partnerId_ : 0; }

}  // namespace recomp::online
