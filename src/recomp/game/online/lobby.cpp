// The lobby's poll, its packets and the hand-over of its transport.
#include "src/recomp/game/online/lobby.h"
#include "src/recomp/game/online/steam_browser.h"

#include <cstring>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/online/host_links.h"
#include "src/recomp/game/online/packet.h"
#include "src/recomp/game/online/session.h"
#include "support/clock.h"
#include "support/environment.h"

namespace recomp::online {
namespace {

constexpr s64 kSecond = 1000000000;
constexpr s64 kPartnerSilence = 4 * kSecond;
// Limits for one poll, so that a burst of packets cannot keep the frame inside the receive loop.
constexpr u32 kHandledPerFrame = 64;
constexpr u32 kDroppedPerFrame = 1024;

bool shellIdentity(u8 out[20]) { return hostLinks().gameIdentity && hostLinks().gameIdentity(out); }

}  // namespace

bool readLobbyPayload(const u8* p, u32 length, std::string& name, bool& start) {
    // The length must be exact and the start byte 0 or 1; name and start are untouched on failure.
    if (length != kLobbyPayload || p[16] >= 2) return false;
    char text[16] = {};
    // Unprintable bytes become '?', while a zero stays and ends the name: 'A', 7, 'l', 0 reads as
    // "A?l". The 16th character is never filled, so the text is always terminated.
    for (int i = 0; i < 15; ++i) text[i] = (p[i] == 0 || (p[i] >= 32 && p[i] <= 126)) ? static_cast<char>(p[i]) : '?';
    name.assign(text, strnlen(text, 15));
    start = p[16] == 1;
    return true;
}

void adoptTransport(std::unique_ptr<Transport> t, Session* target) {
    Session& s = target ? *target : session();
    // Declared outside the locked block so that a replaced transport is destroyed after the mutex
    // is released, and its shutdown does not hold up others waiting for the lock.
    std::unique_ptr<Transport> old;
    {
        std::lock_guard lock(s.pendingMutex);
        old = std::move(s.pending);
        s.pending = std::move(t);
    }
}

Lobby::Lobby() : clock(support::steadyNanos), factory(makeTransport), identity(shellIdentity) {}
Lobby::~Lobby() = default;

void Lobby::open(const Config& c) {
    close();
    config_ = c;
    view_.open = true;
    view_.host = c.mode == 1;
    view_.status = "opening the lobby...";
    transport_ = factory(c);
    // A joining player starts with the transport's host peer as partner; a host learns its partner
    // from the first lobby packet it takes.
    partner_ = transport_ ? transport_->hostPeer() : 0;
    partnerKnown_ = false;
    proven_ = 0;
    receivedName_.clear();
    lastReceived_ = lastSent_ = clock();
}

void Lobby::close() {
    transport_.reset();
    view_ = LobbyView{};
    partner_ = 0;
    partnerKnown_ = false;
    proven_ = 0;
}

// Needs an open transport. The payload starts as zeros and takes at most 15 name bytes, so the
// name stays terminated and byte 16 is left for the start flag. The hello reuses the counter
// already raised for the lobby packet.
void Lobby::send(bool start) {
    u8 payload[kLobbyPayload] = {};
    std::memcpy(payload, config_.name.data(), std::min<std::size_t>(config_.name.size(), 15));
    payload[16] = start ? 1 : 0;
    u8 buf[kHeaderSize + kLobbyPayload];
    const u32 n = buildPacket(buf, kLobby, ++counter_, payload, sizeof payload);
    if (!view_.host) {
        // First the password, proved as in the game, so that the host takes
        // this player rather than a stranger from the lobby packet on.
        u8 hello[54];
        helloPayload(hello, identity, config_.password);
        u8 packet[kHeaderSize + sizeof hello];
        transport_->send(partner_, packet, buildPacket(packet, kHello, counter_, hello, sizeof hello), true);
    }
    transport_->send(partner_, buf, n, true);
}

LobbyView Lobby::poll() {
    if (!transport_) return view_;
    // One clock reading serves the whole poll, so every packet handled in it gets the same time.
    const s64 now = clock();
    const TransportStatus st = transport_->status();
    if (st.text != view_.status) logf("[lobby] %s", st.text.c_str());
    view_.status = st.text;
    view_.code = st.code;
    view_.failed = st.failed;
    const u64 host = transport_->hostPeer();
    u8 buf[kMaxPacket];
    u32 handled = 0, dropped = 0;
    while (handled < kHandledPerFrame && dropped < kDroppedPerFrame) {
        u64 from = 0;
        const std::size_t n = transport_->receive(from, buf, sizeof buf);
        if (n == 0) break;
        PacketView v;
        std::string name;
        bool start = false;
        if (view_.host && parsePacket(buf, n, v) && v.type == kHello) {
            // No answer either way: a guesser learns nothing here.
            if (helloReason(v.payload, v.length, identity, config_.password).empty()) proven_ = from;
            ++dropped;
            continue;
        }
        if (!parsePacket(buf, n, v) || v.type != kLobby || !readLobbyPayload(v.payload, v.length, name, start)) {
            ++dropped;
            continue;
        }
        if (view_.host) {
            // A partner heard within the last 4 s keeps its place unless the proven sender is
            // someone else. If A was last heard at 10 s, a lobby packet from an unproven B is
            // dropped at 12 s, while at 14 s the place is open again.
            const bool partnerSpeaks = partnerKnown_ && now - lastReceived_ < kPartnerSilence;
            const bool displaces = proven_ != 0 && from == proven_ && partner_ != proven_;
            if (partnerSpeaks && from != partner_ && !displaces) {
                ++dropped;
                continue;
            }
        } else if (host != 0 && from != host) {
            ++dropped;
            continue;
        }
        ++handled;
        partner_ = from;
        lastReceived_ = now;
        partnerKnown_ = true;
        receivedName_ = name;
        // Set once and never taken back by a later packet without the flag, as packets may arrive
        // out of order.
        if (!view_.host && start) view_.started = true;
    }
    // A packet every half second against the 4 s silence limit means that about eight in a row
    // must be lost before the partner counts as gone. The host repeats its start flag in each,
    // which makes up for a lost one.
    if (st.ready && !st.failed && now - lastSent_ >= kSecond / 2) {
        send(view_.host && view_.started);
        lastSent_ = now;
    }
    view_.partnerPresent = partnerKnown_ && now - lastReceived_ < kPartnerSilence;
    view_.ownPresent = !view_.failed;
    view_.ownName = config_.name;
    view_.ownAvatar = nullptr;
    view_.partnerAvatar = nullptr;
    view_.partnerName = view_.partnerPresent ? receivedName_ : std::string();
    // Over Steam the players are shown by their Steam names and avatars.
    if (config_.net && config_.steam && transport_) {
        void* (*avatar)(u64) = hostLinks().steamAvatar;
        // An empty Steam name leaves the configured one in place.
        if (std::string own = steamPersonaName(0); !own.empty()) view_.ownName = own;
        if (avatar) view_.ownAvatar = avatar(0);
        const u64 peer = transport_->peerSteamId();
        if (view_.partnerPresent && peer != 0) {
            view_.partnerName = steamPersonaName(peer);
            if (avatar) view_.partnerAvatar = avatar(peer);
        }
    }
    return view_;
}

void Lobby::start() {
    if (!view_.host || !transport_) return;
    view_.started = true;
    // Sent eight times at once because one copy is enough for the joining side and some may be
    // lost; repeats do no harm there.
    for (int i = 0; i < 8; ++i) send(true);
    logf("[lobby] host started the game");
}

void Lobby::begin(Session* target) {
    if (!transport_) return;
    logf("[lobby] game starting (%s)", view_.host ? "host" : "guest");
    // The transport is moved out before close, which then resets an empty pointer and clears the
    // view while the connection lives on in the session.
    adoptTransport(std::move(transport_), target);
    close();
}

// Drives the lobby from the environment: "host" opens it as host, any other text as the joining
// side. True is returned only by the call that opens it.
bool Lobby::autoStep() {
    const char* mode = support::envText("QV_LOBBY_AUTO");
    if (!mode) return false;
    if (!autoOpened_) {
        autoOpened_ = true;
        Config c = buildConfig();
        c.mode = std::string(mode) == "host" ? 1 : 2;
        storeSavedConfig(c);
        open(c);
        logf("[lobby] auto %s", mode);
        return true;
    }
    if (view_.host && view_.partnerPresent && !support::envFlag("QV_LOBBY_NOSTART")) {
        const s64 now = clock();
        // Counts from the first call that sees a partner, and the host starts once more than 3 s
        // have passed.
        if (autoSince_ == 0) autoSince_ = now;
        if (now - autoSince_ > 3 * kSecond && !view_.started) start();
    }
    return false;
}

Lobby& lobby() {
    static Lobby l;
    return l;
}
void openLobby(const Config& c) { lobby().open(c); }
void closeLobby() { lobby().close(); }
LobbyView pollLobby() { return lobby().poll(); }
void startLobbyGame() { lobby().start(); }
void beginLobbyGame() { lobby().begin(); }
bool lobbyAutoStep() { return lobby().autoStep(); }

}  // namespace recomp::online
