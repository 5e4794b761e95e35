// The WebRTC transport: its Core (the signalling conversation, the peer
// connection and its two channels, the receive queue, the status) and the
// transport around it.
#include "src/recomp/game/online/rtc_transport.h"

#include <deque>
#include <mutex>
#include <thread>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/online/signalling.h"
#include "support/clock.h"

namespace recomp::online {
namespace {

using nlohmann::json;

// Joins two players over WebRTC. Core::start opens a WebSocket to the matchmaking server, whose
// messages make Core build a peer and pass descriptions and candidates across. Once both data
// channels are open the link is ready: send writes to a channel, and arriving messages wait in a
// bounded queue for receive. Network callbacks and the game's thread share this state under m_,
// which is not recursive, so a method that locks it must not be called with it held. Dropped
// peers, and the Core of a destroyed RtcTransport, are closed through detached.
constexpr const char* kControlPrefix = "tandry-ctl-";
constexpr const char* kStatePrefix = "tandry-st-";
// A token of another length in "joined" or "peer-joined" is ignored, so no peer is started for it.
constexpr std::size_t kTokenLength = 32;
// Stands in for an empty ICE text; splitIceList cuts it at the ";" into two entries.
constexpr const char* kDefaultIce = "stun:stun.l.google.com:19302;stun:stun.cloudflare.com:3478";

// Runs f on a detached thread; inline when no thread can be started (the
// closing then waits, but nothing is left open).
void detached(std::function<void()> f) {
    try {
        // std::thread takes a copy of f, so the original is still whole for the inline call if the
        // constructor throws.
        std::thread(f).detach();
    } catch (...) {
        // The transport's destructor comes through here, and an exception that left a destructor
        // would end the program.
        try {
            f();
        } catch (...) {}
    }
}

// Detaches and closes what a dropped peer leaves; every error swallowed.
void closePeerDetached(std::shared_ptr<rtc::Peer> peer, std::shared_ptr<rtc::Channel> control,
                       std::shared_ptr<rtc::Channel> state) {
    if (!peer && !control && !state) return;
    detached([peer = std::move(peer), control = std::move(control), state = std::move(state)] {
        // An exception that escaped a detached thread would call std::terminate.
        try {
            // Callbacks are cleared before the close, so that closing does not start new ones into
            // Core.
            if (peer) peer->clearCallbacks();
            if (control) control->clearCallbacks();
            if (state) state->clearCallbacks();
            if (peer) peer->close();
        } catch (...) {}
    });
}

// The state behind one transport. It must be owned by a shared_ptr, because its callbacks are
// built from weak_from_this. Network threads and the game's thread may be inside it at the same
// time.
class Core : public std::enable_shared_from_this<Core> {
public:
    Core(const TransportOptions& o, rtc::Backend& backend, std::function<std::int64_t()> clock)
        : options(o), backend_(backend), clock_(std::move(clock)) {}

    // Constant after construction, so any thread reads it without taking m_.
    const TransportOptions options;

    void start();
    void shutdown();

    // Best effort: without a channel, with a length outside 1 to kRtcMessageMax, or while the
    // channel is not open, the message is dropped and the caller is not told.
    void send(const u8* data, std::size_t length, bool reliable) {
        std::shared_ptr<rtc::Channel> ch;
        {
            std::lock_guard lock(m_);
            // Only the pointer is copied under the lock. The copy keeps the channel alive if
            // dropPeer runs meanwhile, and the back end is called without m_ held.
            ch = reliable ? control_ : state_;
        }
        if (!ch || length < 1 || length > kRtcMessageMax) return;
        try {
            if (ch->isOpen()) ch->send(data, length);
        } catch (...) {}
    }

    // Hands over the oldest queued message. 0 means either that the queue was empty or that the
    // message did not fit; one that does not fit has already left the queue and is lost.
    std::size_t receive(u64& peer, u8* buffer, std::size_t capacity) {
        std::lock_guard lock(m_);
        if (queue_.empty()) return 0;
        std::vector<u8> msg = std::move(queue_.front());
        queue_.pop_front();
        // The link has a single remote side, numbered 1 here as in hostPeer.
        peer = 1;
        if (msg.empty() || msg.size() > capacity) return 0;
        std::copy(msg.begin(), msg.end(), buffer);
        return msg.size();
    }

    TransportStatus status() {
        std::lock_guard lock(m_);
        // No timer watches the negotiation: the deadline is only noticed when somebody asks for
        // the status. A clock exactly at deadline_ is still in time.
        if (negotiating_ && !status_.ready && !status_.failed && clock_() > deadline_) {
            status_.failed = true;
            status_.text = "error: timed out negotiating the connection (blocked by a firewall or NAT?)";
        }
        return status_;
    }

private:
    void sendToServer(const json& value);
    // Takes m_ itself, so callers must not hold it.
    void setStatus(const std::string& text) {
        std::lock_guard lock(m_);
        status_.text = text;
    }
    void fail(const std::string& text);
    void beginPeer(const std::string& token, bool offerer);
    void attach(const std::shared_ptr<rtc::Channel>& channel);
    void checkLinkOpen();
    void handleSignal(const json& data);
    void dropPeer();

    void onServerOpen();
    void onServerMessage(const std::string& data, bool binary);
    void handleServerMessage(const json& msg);
    void onServerError(const std::string& text) { fail("error: cannot reach the matchmaking server (" + text + ")"); }
    void onServerClosed();
    // Wraps the description in the same "signal" shape that handleSignal reads on the other side.
    void onLocalDescription(const std::string& type, const std::string& sdp) {
        sendToServer({{"t", "signal"}, {"data", {{"type", "description"}, {"sdpType", type}, {"sdp", sdp}}}});
    }
    void onLocalCandidate(const std::string& candidate, const std::string& mid) {
        // An empty mid is sent as "0", so the other side gets a non-empty one.
        sendToServer({{"t", "signal"},
                      {"data", {{"type", "candidate"}, {"candidate", candidate}, {"mid", mid.empty() ? "0" : mid}}}});
    }
    void onPeerState(rtc::PeerState state);
    void onDataChannel(const std::shared_ptr<rtc::Channel>& channel, const std::string& token);
    void onChannelClosed(const rtc::Channel* channel);
    void onChannelMessage(const rtc::Channel* channel, const u8* data, std::size_t length, bool binary);

    // A callback that holds only a weak reference and does nothing once the
    // Core is gone.
    template <typename F>
    auto weakly(F f) {
        // The locked pointer keeps Core alive until the call returns, even if the transport lets
        // go of it meanwhile. A strong reference here would let the socket or peer keep Core
        // alive, and Core them.
        return [w = weak_from_this(), f](auto&&... args) {
            if (std::shared_ptr<Core> self = w.lock()) (self.get()->*f)(std::forward<decltype(args)>(args)...);
        };
    }

    rtc::Backend& backend_;
    // Gives nanoseconds, the unit of kNegotiationLimit; a test can supply its own.
    std::function<std::int64_t()> clock_;
    ServerMessageReader reader_{"[online]"};

    std::mutex m_;  // guards everything below
    TransportStatus status_;
    // Messages from both channels in order of arrival, at most kRtcQueueMax of them.
    std::deque<std::vector<u8>> queue_;
    std::shared_ptr<rtc::Socket> socket_;
    std::shared_ptr<rtc::Peer> peer_;
    std::shared_ptr<rtc::Channel> control_, state_;
    // Token of the current peer, empty when there is none; onDataChannel uses it to tell a late
    // channel of an earlier peer from a current one.
    std::string token_;
    // True from beginPeer until the link opens or the peer is dropped; deadline_ counts only while
    // it is set.
    bool negotiating_ = false;
    std::int64_t deadline_ = 0;
};

// Failures are not returned but put in the status, where the transport's user finds them.
void Core::start() {
    if (!isSignallingUrl(options.server))
        return fail("error: the matchmaking server address must start with ws:// or wss://");
    if (!options.host && options.code.empty() && options.lobbyId.empty())
        return fail("error: enter an invite code or pick a lobby");
    setStatus("contacting the matchmaking server...");
    rtc::Socket::Callbacks cb;
    cb.open = weakly(&Core::onServerOpen);
    cb.message = weakly(&Core::onServerMessage);
    cb.error = weakly(&Core::onServerError);
    cb.closed = weakly(&Core::onServerClosed);
    // Stored before anything can arrive (a back end's open never calls back
    // before it returns): the open callback sends through it.
    support::Result<std::shared_ptr<rtc::Socket>> opened = support::fail("");
    {
        // Held across openSocket: an open callback on another thread waits for m_ in sendToServer
        // until socket_ is set, so the first message is not lost.
        std::lock_guard lock(m_);
        opened = openSocket(backend_, options.server, std::move(cb));
        if (opened) socket_ = *opened;
    }
    // Outside the block above, since fail locks m_ again.
    if (!opened) fail("error: bad matchmaking server address (" + opened.error() + ")");
}

void Core::shutdown() {
    std::shared_ptr<rtc::Socket> socket;
    {
        std::lock_guard lock(m_);
        socket = std::move(socket_);
        socket_.reset();
        // Being failed also keeps a late callback from changing the outcome: checkLinkOpen, fail
        // and onServerClosed return early on it.
        status_.failed = true;
        status_.ready = false;
    }
    if (socket) {
        try {
            // Cleared first, so the close that follows does not come back as a lost server.
            socket->clearCallbacks();
            socket->close();
        } catch (...) {}
    }
    dropPeer();
}

void Core::sendToServer(const json& value) {
    std::shared_ptr<rtc::Socket> socket;
    {
        std::lock_guard lock(m_);
        socket = socket_;
    }
    std::string text;
    // A value that compactJson refuses is dropped, like one that comes when there is no socket.
    if (!socket || !compactJson(value, text)) return;
    try {
        if (socket->isOpen()) socket->sendText(text);
    } catch (...) {}
}

void Core::fail(const std::string& text) {
    {
        std::lock_guard lock(m_);
        // The first failure wins. Later ones, often results of the first, neither replace its text
        // nor reach the log.
        if (status_.failed) return;
        status_.failed = true;
        status_.ready = false;
        status_.text = text;
    }
    logf("[online] %s", text.c_str());
}

// Introduces this side to the server: a host registers a lobby, a guest asks to join one. The
// server's reply then drives handleServerMessage.
void Core::onServerOpen() {
    json msg;
    if (options.host) {
        msg = {{"t", "host"},
               {"proto", 1},
               {"game", "GQVE01"},
               {"name", options.lobbyName},
               {"build", options.build},
               {"public", options.isPublic},
               {"password", options.hasPassword}};
    } else {
        msg = {{"t", "join"}, {"proto", 1}, {"game", "GQVE01"}, {"build", options.build}};
        // An invite code takes precedence over a picked lobby; start has made sure that a guest
        // has at least one of them.
        if (!options.code.empty()) msg["code"] = options.code;
        else msg["id"] = options.lobbyId;
    }
    sendToServer(msg);
    setStatus(options.host ? "registering the lobby..." : "joining the lobby...");
}

void Core::onServerMessage(const std::string& data, bool binary) {
    json msg;
    if (!reader_.read(data, binary, msg)) return;
    try {
        handleServerMessage(msg);
    } catch (...) {
        // A missing member, one of another type or a library error ends the
        // handling of this message only.
    }
}

// Acts on one server message by its "t" member; unknown kinds are ignored. at() and get() throw on
// missing or mistyped members, which onServerMessage catches.
void Core::handleServerMessage(const json& msg) {
    const std::string t = msg.at("t").get<std::string>();
    if (t == "hosted") {
        const std::string code = msg.at("code").get<std::string>();
        std::lock_guard lock(m_);
        status_.code = code;
        status_.text = "lobby " + code + ": waiting for a player";
    } else if (t == "joined" || t == "peer-joined") {
        const std::string token = msg.at("token").get<std::string>();
        // The side told "joined" makes the offer and the one told "peer-joined" answers, so the
        // two never both offer.
        if (token.size() == kTokenLength) beginPeer(token, t == "joined");
    } else if (t == "peer-left") {
        // Must come before the lock, because dropPeer takes m_ too. The lobby code in the status
        // survives it for the text below.
        dropPeer();
        std::lock_guard lock(m_);
        status_.text = "lobby " + status_.code + ": waiting for a player";
    } else if (t == "signal") {
        const json& data = msg.at("data");
        if (data.is_object()) handleSignal(data);
    } else if (t == "error") {
        // msg is const, and operator[] on a const json must not be given a missing key, so
        // contains is asked first.
        const std::string code = msg.contains("error") ? msg["error"].get<std::string>() : "?";
        std::string expected = "?";
        if (code == "build-mismatch" && msg.contains("expected")) expected = msg["expected"].get<std::string>();
        fail(serverErrorText(code, expected));
    } else if (t == "closed") {
        const std::string reason = msg.contains("reason") ? msg["reason"].get<std::string>() : "";
        if (!options.host) {
            std::lock_guard lock(m_);
            // Once the direct link is up, the lobby's end no longer matters to the guest.
            if (!status_.ready) {
                status_.failed = true;
                status_.text = "error: the host closed the lobby";
            }
        } else if (reason == "expired") {
            fail("error: the lobby expired");
        }
    }
}

void Core::onServerClosed() {
    std::lock_guard lock(m_);
    // The server is needed only until the peers are linked, so losing it afterwards changes
    // nothing. An earlier error also keeps its text.
    if (status_.ready || status_.failed) return;
    status_.failed = true;
    status_.text = "error: lost the matchmaking server";
}

// Replaces any current peer with a new one for this token. The offerer creates both channels
// itself; the other side leaves them null until onDataChannel delivers them.
void Core::beginPeer(const std::string& token, bool offerer) {
    dropPeer();
    rtc::PeerConfig config;
    for (const std::string& entry : iceEntries(options.ice)) {
        // A bad entry is skipped and logged, and the others are still used.
        if (backend_.acceptsIceServer(entry)) config.iceServers.push_back(entry);
        else logf("[online] ignoring bad ICE server '%s'", entry.c_str());
    }
    std::shared_ptr<rtc::Peer> peer = backend_.makePeer(config);
    if (!peer) return fail("error: this build cannot make WebRTC connections");
    rtc::Peer::Callbacks cb;
    cb.localDescription = weakly(&Core::onLocalDescription);
    cb.localCandidate = weakly(&Core::onLocalCandidate);
    cb.state = weakly(&Core::onPeerState);
    if (!offerer) {
        cb.dataChannel = [w = weak_from_this(), token](std::shared_ptr<rtc::Channel> ch) {
            if (std::shared_ptr<Core> self = w.lock()) self->onDataChannel(ch, token);
        };
    }
    // Before createChannel, which starts the negotiation: the local offer would otherwise find no
    // callback.
    peer->setCallbacks(std::move(cb));
    std::shared_ptr<rtc::Channel> control, state;
    if (offerer) {
        // Ordered and reliable (-1), for what must arrive.
        control = peer->createChannel(kControlPrefix + token, {true, -1});
        // Unordered with 0 retransmissions: a lost packet is not sent again and does not hold up
        // newer ones.
        state = peer->createChannel(kStatePrefix + token, {false, 0});
        if (control) attach(control);
        if (state) attach(state);
    }
    {
        std::lock_guard lock(m_);
        peer_ = peer;
        control_ = control;
        state_ = state;
        token_ = token;
        negotiating_ = true;
        // With the clock at 5 s the deadline is 35 s, in nanoseconds.
        deadline_ = clock_() + kNegotiationLimit;
        status_.text = "negotiating a peer-to-peer connection...";
    }
    // A channel that opened before it was stored is seen here.
    checkLinkOpen();
}

void Core::attach(const std::shared_ptr<rtc::Channel>& channel) {
    // Serves only as an identity to compare, never to reach the channel. Capturing the shared_ptr
    // would make the channel own itself through its callback.
    const rtc::Channel* raw = channel.get();
    rtc::Channel::Callbacks cb;
    cb.open = weakly(&Core::checkLinkOpen);
    cb.closed = [w = weak_from_this(), raw] {
        if (std::shared_ptr<Core> self = w.lock()) self->onChannelClosed(raw);
    };
    cb.message = [w = weak_from_this(), raw](const u8* data, std::size_t length, bool binary) {
        if (std::shared_ptr<Core> self = w.lock()) self->onChannelMessage(raw, data, length, binary);
    };
    channel->setCallbacks(std::move(cb));
}

// Called from each place where the last condition may come true: a channel opening, a new peer
// being stored, a remote channel arriving. Only the call that finds both channels open for the
// first time marks the link ready and logs it.
void Core::checkLinkOpen() {
    {
        std::lock_guard lock(m_);
        if (!control_ || !state_ || status_.ready || status_.failed) return;
        if (!control_->isOpen() || !state_->isOpen()) return;
        status_.ready = true;
        negotiating_ = false;
        status_.text = "connected (encrypted peer-to-peer link)";
    }
    logf("[online] peer link open");
}

void Core::onChannelClosed(const rtc::Channel* channel) {
    std::lock_guard lock(m_);
    // A channel of a dropped peer says nothing about the current link.
    if (channel != control_.get() && channel != state_.get()) return;
    // The link counts as down as soon as either channel closes, but this alone is not a failure.
    status_.ready = false;
}

void Core::onChannelMessage(const rtc::Channel* channel, const u8* data, std::size_t length, bool binary) {
    // Text messages and sizes outside 1 to kRtcMessageMax are dropped before the lock is taken.
    if (!binary || length < 1 || length > kRtcMessageMax) return;
    std::lock_guard lock(m_);
    // Keeps a dropped peer's late messages out of the queue that now belongs to its successor.
    if (channel != control_.get() && channel != state_.get()) return;
    // A full queue gives up its oldest message for the new one: at 512 it goes to 511 and back to
    // 512.
    if (queue_.size() >= kRtcQueueMax) queue_.pop_front();
    queue_.emplace_back(data, data + length);
}

// The answering side's way to its channels: the label, prefix plus token, tells which of the two
// this is. A channel with another label is closed.
void Core::onDataChannel(const std::shared_ptr<rtc::Channel>& channel, const std::string& token) {
    const std::string label = channel->label();
    const bool control = label == kControlPrefix + token;
    const bool state = label == kStatePrefix + token;
    if (!control && !state) {
        try {
            channel->close();
        } catch (...) {}
        return;
    }
    std::shared_ptr<rtc::Channel> replaced;
    {
        std::lock_guard lock(m_);
        // Only for the peer this token belongs to.
        if (token != token_) return;
        // Set if the other side opened a second channel with the same label; the newer one takes
        // its place.
        replaced = control ? control_ : state_;
        (control ? control_ : state_) = channel;
    }
    // After the channel is stored, because onChannelMessage drops messages from a channel that is
    // neither control_ nor state_.
    attach(channel);
    if (replaced && replaced != channel) closePeerDetached(nullptr, replaced, nullptr);
    // The channel may have been open before its callbacks were set, and then no open callback
    // would tell.
    checkLinkOpen();
}

void Core::handleSignal(const json& data) {
    std::shared_ptr<rtc::Peer> peer;
    {
        std::lock_guard lock(m_);
        // Copied out so that the back end is called without m_, which its callbacks also need.
        peer = peer_;
    }
    // A signal that comes before a peer is made, or after it is dropped, is ignored.
    if (!peer) return;
    const std::string type = data.contains("type") ? data["type"].get<std::string>() : "";
    if (type == "candidate") {
        const std::string candidate = data.at("candidate").get<std::string>();
        const std::string mid = data.contains("mid") ? data["mid"].get<std::string>() : "";
        peer->addRemoteCandidate(candidate, mid);
    } else if (type == "description") {
        const std::string sdp = data.at("sdp").get<std::string>();
        const std::string sdpType = data.at("sdpType").get<std::string>();
        peer->setRemoteDescription(sdpType, sdp);
    }
}

void Core::onPeerState(rtc::PeerState state) {
    switch (state) {
        case rtc::PeerState::Disconnected:
        case rtc::PeerState::Closed: {
            std::lock_guard lock(m_);
            // Not marked as failed: the peer stays in place, and only Failed ends the attempt with
            // an error.
            status_.ready = false;
            break;
        }
        case rtc::PeerState::Failed: {
            const std::string& ice = options.ice;
            // Both spellings are searched for, since "turns:" does not contain "turn:". The result
            // only chooses the error text.
            const bool turn = (ice.size() >= 5 && ice.find("turn:") != std::string::npos) ||
                              (ice.size() >= 6 && ice.find("turns:") != std::string::npos);
            fail(turn ? "error: no connection path even through the TURN relay"
                      : "error: could not connect directly (NAT/firewall); ask the host to try Direct Connect or "
                        "configure a TURN relay");
            break;
        }
        default:
            break;
    }
}

// Takes the peer and channels out of Core and resets all that belonged to them; harmless when
// there is no peer. The failed flag and the status text are left to the caller.
void Core::dropPeer() {
    std::shared_ptr<rtc::Peer> peer;
    std::shared_ptr<rtc::Channel> control, state;
    {
        std::lock_guard lock(m_);
        peer = std::move(peer_);
        control = std::move(control_);
        state = std::move(state_);
        peer_.reset();
        control_.reset();
        state_.reset();
        status_.ready = false;
        negotiating_ = false;
        token_.clear();
        // Unread messages go too, so the next peer's messages are not mixed with them.
        queue_.clear();
    }
    // After the lock is released; the closing itself may wait for the back end's threads.
    closePeerDetached(std::move(peer), std::move(control), std::move(state));
}

// A thin shell over Core, so that the game can destroy it at once while Core is still closing
// down.
class RtcTransport final : public Transport {
public:
    explicit RtcTransport(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    ~RtcTransport() override {
        // The lambda takes over the transport's reference, so Core lives until shutdown is through
        // and the caller does not wait.
        detached([core = std::move(core_)]() mutable {
            core->shutdown();
            core.reset();
        });
    }
    void send(u64, const u8* data, std::size_t length, bool reliable) override { core_->send(data, length, reliable); }
    std::size_t receive(u64& peer, u8* buffer, std::size_t capacity) override {
        return core_->receive(peer, buffer, capacity);
    }
    TransportStatus status() const override { return core_->status(); }
    std::string peerDescription(u64) const override { return "internet peer (DTLS)"; }
    // 0 when this side is the host, else 1, the number receive reports for the remote side.
    u64 hostPeer() const override { return core_->options.host ? 0 : 1; }

private:
    std::shared_ptr<Core> core_;
};

}  // namespace

std::vector<std::string> splitIceList(const std::string& text) {
    std::vector<std::string> out;
    std::string entry;
    // The added ";" flushes the last entry: "a; b" is read as "a; b;" and gives "a" and "b", with
    // the empty piece between ";" and the space dropped.
    for (char ch : text + ";") {
        if (ch == '\n' || ch == ' ' || ch == ';') {
            if (!entry.empty()) out.push_back(entry);
            entry.clear();
        } else {
            entry += ch;
        }
    }
    return out;
}

std::vector<std::string> iceEntries(const std::string& ice) {
    if (ice == "-") return {};
    return splitIceList(ice.empty() ? kDefaultIce : ice);
}

std::string serverErrorText(const std::string& code, const std::string& expected) {
    if (code == "lobby-full") return "error: the lobby is full";
    if (code == "server-full") return "error: the matchmaking server is full, try again later";
    if (code == "build-mismatch") return "error: the host runs a different Tandry version (" + expected + ")";
    if (code == "lobby-not-found") return "error: no lobby with that code (or it is private)";
    if (code == "unsupported-game") return "error: the server does not support this game version";
    if (code == "protocol-mismatch") return "error: this Tandry version cannot talk to that matchmaking server";
    // Codes not listed above are shown as they came.
    return "error: matchmaking server said " + code;
}

std::unique_ptr<Transport> makeRtcTransport(const TransportOptions& o, const RtcEnvironment& env) {
    initLoggerOnce();
    rtc::Backend& backend = env.backend ? *env.backend : rtc::defaultBackend();
    // Made by make_shared before start runs, because start already needs weak_from_this.
    auto core = std::make_shared<Core>(o, backend, env.clock ? env.clock : support::steadyNanos);
    // A failed start still yields a transport, whose status carries the error.
    core->start();
    return std::make_unique<RtcTransport>(std::move(core));
}

}  // namespace recomp::online
