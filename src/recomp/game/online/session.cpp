// The session driver: once per game frame it applies the online settings,
// connects or replaces the transport, drains and dispatches packets, keeps
// the link alive, sends the local player state every second frame, and on
// the joining side asks for and enters the host's game.
#include "src/recomp/game/online/session.h"
#include "src/recomp/console/core/game_addresses.h"

#include <algorithm>
#include <cstring>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/online/event_sync.h"
#include "src/recomp/game/online/host_links.h"
#include "src/recomp/game/online/join.h"
#include "src/recomp/game/online/online.h"
#include "src/recomp/game/online/packet.h"
#include "support/clock.h"
#include "support/digest.h"

namespace recomp::online {
namespace {

// Times in this driver are nanoseconds, as the default clock returns them.
constexpr s64 kSecond = 1000000000;
constexpr s64 kHalfSecond = kSecond / 2;
constexpr s64 kLinkTimeout = 5 * kSecond;
// How long a lost partner's slot stays its own.
constexpr s64 kSlotHeld = 30 * kSecond;
// Bounds the packets acted on in one frame; what is left waits in the transport for the next
// frame.
constexpr u32 kHandledPerFrame = 64;
// Datagrams dropped unread (malformed, foreign) per frame: a flood costs a
// bounded time and the partner's packets still get through.
constexpr u32 kDroppedPerFrame = 1024;
// Sent in the first two bytes of a hello. A host with another number refuses the join, so it must
// change whenever the packet layouts do.
constexpr u16 kProtocolVersion = 4;
// Mixed into the password digest; both PCs use the same one.
constexpr char kPasswordPrefix[9] = "TandryQV";

// Canonical words of the scene manager (online play runs on the USA game).
using addr::kCurSceneId;
using addr::kManagerScene;
using addr::kManagerState;
constexpr u32 kSceneWord = 0x804D80A8;

Session g_program;
std::atomic<Session*> g_current{&g_program};

// False when the shell has not supplied the link, just as when the link itself reports no
// identity.
bool shellIdentity(u8 out[20]) { return hostLinks().gameIdentity && hostLinks().gameIdentity(out); }

// Printable text for the user from a peer's bytes.
std::string printable(const u8* p, u32 n) {
    std::string out;
    for (u32 i = 0; i < n; ++i) out += (p[i] >= 32 && p[i] <= 126) ? static_cast<char>(p[i]) : '?';
    return out;
}

// The scene manager is at rest: its state is 2, no word is waiting in kSceneWord, and the current
// scene is the one the manager names. Entering the host's game writes scene 0 as current, which
// makes this false until the load has gone through.
bool settled() { return rd32(kManagerState) == 2 && rd32(kSceneWord) == 0 && rd32(kCurSceneId) == rd32(kManagerScene); }

void receiveState(Session& s, const PacketView& v) {
    // The signed difference keeps the order right when the counter wraps: 5 after 0xFFFFFFFE gives
    // 7 and is newer, while 3 after 5 gives -2 and is dropped. With no valid record, any sequence
    // number is taken.
    if (!s.partnerValid || static_cast<s32>(v.sequence - s.partnerSequence) > 0) {
        PlayerState rec;
        if (readPlayerState(v.payload, v.length, rec)) {
            s.partnerRecord = rec;
            s.partnerValid = true;
            // frame adds one to this before it dispatches packets, so it holds the number of
            // frames since the last accepted state.
            s.pollCount.store(0);
            s.partnerSequence = v.sequence;
        }
    }
    if (!s.partnerValid) return;
    // The name field need not end in a zero, so at most 15 characters are read.
    const std::string name(s.partnerRecord.name, strnlen(s.partnerRecord.name, 15));
    if (name != s.lastPartnerName) {
        s.lastPartnerName = name;
        {
            std::lock_guard lock(s.statusMutex);
            s.partnerNameShown = name;
        }
        logf("[online] partner: %s", name.c_str());
    }
}

void receiveHostGame(Session& s, const PacketView& v) {
    HostGame g;
    if (!readHostGame(v.payload, v.length, g)) return;
    // A repeated answer for the world already entered must not start a second load. The next test
    // drops an answer that names another world than the partner's latest state does, unless that
    // state has no world yet.
    if (g.world == s.enteredWorld) return;
    if (s.partnerValid && s.partnerRecord.world != 0 && g.world != s.partnerRecord.world) return;
    if (!s.received) logf("[online] received host game: world %u map %u room %u", g.world, g.map, g.room);
    s.receivedGame = g;
    s.received = true;
}

// Answers a hello that dispatchPackets let through: rate gate, then checks, then link. The known
// partner skips the gate, but its version, game and password are checked again like anyone's. A
// refusal leaves the current link state untouched.
void hostHello(Session& s, u64 from, const PacketView& v, s64 now) {
    const bool fromPartner = s.peerKnown && from == s.partner;
    const u64 sender = s.transport->senderOf(from);
    if (!fromPartner && !s.gate.admit(sender, now)) {
        if (s.gate.dropped % 1000 == 1) logf("[online] hellos arriving too fast, dropped: %u", s.gate.dropped);
        return;
    }
    const std::string reason = checkHello(s, v.payload, v.length);
    if (!reason.empty()) {
        s.gate.refused(sender, now);
        sendPacket(s, kRefused, reinterpret_cast<const u8*>(reason.data()), static_cast<u32>(reason.size()), from);
        ++s.refusals;
        // Logs the first five refusals and then one in a thousand, so repeated attempts cannot
        // fill the log.
        if (s.refusals < 6 || s.refusals % 1000 == 0)
            logf("[online] refused a join (%u): %s", s.refusals, reason.c_str());
        return;
    }
    // A hello from the known partner means it started again: its sequence
    // numbers start again too, so its old record no longer holds.
    s.partnerValid = false;
    s.partner = from;
    s.peerKnown = true;
    s.lastPacket = now;
    s.linked.store(true);
    s.heldUntil = 0;
    s.gate.accepted(sender);
    // From now on only the partner's datagrams reach the socket: a flood
    // from others cannot crowd them out.
    s.transport->onlyFrom(from);
    sendPacket(s, kAccept, nullptr, 0, from);
}

}  // namespace

// ---- the session object ---------------------------------------------------------

Session::Session() : configSource(buildConfig), clock(support::steadyNanos), identity(shellIdentity) {}
Session::~Session() = default;

void Session::setStatus(const std::string& text) {
    {
        std::lock_guard lock(statusMutex);
        // frame sets the status again on each linked frame; returning here when the text is the
        // same keeps the log to real changes. The log call comes after the lock is released.
        if (text == status) return;
        status = text;
    }
    logf("[online] %s", text.c_str());
}

std::string Session::statusCopy() const {
    std::lock_guard lock(statusMutex);
    return status;
}

Session& session() { return *g_current.load(std::memory_order_acquire); }
// Null brings back the program's own session. The release store pairs with the acquire load in
// session(), so a thread that sees the new pointer also sees the object it points to as built.
void setSession(Session* s) { g_current.store(s ? s : &g_program, std::memory_order_release); }

// ---- packets ---------------------------------------------------------------------

void sendPacket(Session& s, u8 type, const u8* payload, u32 length, u64 peer) {
    // An oversized payload or a missing transport drops the packet without using a sequence
    // number. The counter is shared by all packet types, so player states arrive with gaps in
    // their numbers.
    if (length > kMaxPayload || !s.transport) return;
    u8 buf[kMaxPacket];
    const u32 n = buildPacket(buf, type, s.sendSequence++, payload, length);
    s.transport->send(peer, buf, n, type != kPlayerState);
}

void sendPacket(u8 type, const u8* payload, u32 length, u64 peer) {
    sendPacket(session(), type, payload, length, peer);
}

// SHA-1 fills the first 20 bytes; the other 12 stay zero, which both PCs must do for the 32-byte
// comparison to match.
void passwordDigest(const std::string& password, u8 out[32]) {
    std::string text(kPasswordPrefix, 8);
    text += password;
    std::memset(out, 0, 32);
    support::sha1(out, text.data(), text.size());
}

bool gameIdentity(u8 out[20]) { return session().identity(out); }

// Layout: version in bytes 0 to 1, game identity in 2 to 21, password digest in 22 to 53, so 2 +
// 20 + 32 = 54. helloReason reads the same offsets, and the two must change together.
void helloPayload(u8 p[54], const std::function<bool(u8[20])>& identity, const std::string& password) {
    std::memset(p, 0, 54);
    putU16(p, kProtocolVersion);
    if (identity) identity(p + 2);  // zeros when none
    passwordDigest(password, p + 22);
}

void sendHello(Session& s) {
    u8 p[54];
    helloPayload(p, s.identity, s.inForce.password);
    sendPacket(s, kHello, p, sizeof p, s.partner);
}

// The first mismatch decides the text, which travels back to the joining player as the reason. The
// length test must come first, as the later ones read fixed offsets. A host that has no identity
// of its own refuses every hello.
std::string helloReason(const u8* payload, u32 length, const std::function<bool(u8[20])>& identity,
                        const std::string& password) {
    if (length != 54) return "bad hello";
    if (getU16(payload) != kProtocolVersion) return "version";
    u8 mine[20];
    if (!identity || !identity(mine) || std::memcmp(mine, payload + 2, 20) != 0)
        return "game (both need the USA disc, GQVE01)";
    u8 digest[32];
    passwordDigest(password, digest);
    if (std::memcmp(digest, payload + 22, 32) != 0) return "password";
    return {};
}

std::string checkHello(Session& s, const u8* payload, u32 length) {
    return helloReason(payload, length, s.identity, s.inForce.password);
}

void dispatchPackets(Session& s) {
    u8 buf[kReceiveBuffer];
    u32 handled = 0, dropped = 0;
    // Role 0 alone is the host; the branches below treat any other role as the joining side.
    const bool host = s.role.load() == 0;
    while (handled < kHandledPerFrame && dropped < kDroppedPerFrame) {
        u64 from = 0;
        const std::size_t n = s.transport->receive(from, buf, sizeof buf);
        if (n == 0) break;
        PacketView v;
        if (!parsePacket(buf, n, v)) {
            ++dropped;
            continue;
        }
        const bool fromPartner = s.peerKnown && from == s.partner;
        if (host) {
            // While linked, and while a lost partner's slot is held, a hello
            // from anyone else gets no answer.
            const bool held = !s.peerKnown && s.heldUntil != 0 && from != s.partner;
            // With a partner linked, hellos from others are dropped. With none, a hello from
            // anyone passes unless the slot is held, and then just the old partner's does. Every
            // other type needs the known partner, so before a link nothing but a hello gets
            // through.
            if (v.type == kHello ? ((s.peerKnown && !fromPartner) || held) : !fromPartner) {
                ++dropped;
                continue;
            }
        } else {
            if (from != s.partner || s.partner == 0) {
                ++dropped;
                continue;
            }
            if (v.type == kRefused) {
                s.refused = true;
                // The reason is the peer's text: it is cut to 64 bytes and unprintable ones become
                // '?' before it is shown.
                s.setStatus("rejected: " + printable(v.payload, std::min<u32>(v.length, 64)));
                return;
            }
        }
        ++handled;
        const s64 now = s.now();
        // Handled apart because hostHello sets lastPacket itself, after its checks: a refused
        // hello must not keep the link alive.
        if (host && v.type == kHello) {
            hostHello(s, from, v, now);
            continue;
        }
        s.lastPacket = now;
        switch (v.type) {
            // Just the joining side gets here with a hello, as the host's were taken above. Either
            // type from the host's address completes the link.
            case kHello:
            case kAccept:
                s.linked.store(true);
                break;
            case kPlayerState:
                if (s.linked.load()) receiveState(s, v);
                break;
            case kGameRequest:
                if (host && s.linked.load() && v.length == 0) s.gameRequested = true;
                break;
            case kHostGame:
                if (!host && s.linked.load() && !s.entering) receiveHostGame(s, v);
                break;
            case kEvent:
                if (!host && s.linked.load()) {
                    EventPacket e;
                    if (readEventPacket(v.payload, v.length, e)) eventReceived(s, e);
                }
                break;
            default:
                break;
        }
    }
}

// ---- connecting and ending ----------------------------------------------------------

bool connectTransport(Session& s) {
    {
        std::lock_guard lock(s.pendingMutex);
        // A transport handed over in the pending slot is used once, in place of building one from
        // the settings. It is moved under the lock because the slot is shared between threads.
        if (s.pending) s.transport = std::move(s.pending);
    }
    if (!s.transport) s.transport = makeTransport(s.inForce);
    TransportStatus st = s.transport->status();
    if (st.failed) {
        s.setStatus(st.text);
        s.transport.reset();
        return false;
    }
    if (s.role.load() == 1) {
        s.partner = s.transport->hostPeer();
        s.peerKnown = s.partner != 0;
    }
    const s64 now = s.now();
    // Set one second back so that the half-second test in frame sends the first hello at once.
    s.lastHello = s.lastPacket = now - kSecond;
    st = s.transport->status();
    s.lastTransportText = st.text;
    s.setStatus(st.text);
    return true;
}

// Clears what belongs to one connection, so that nothing from the old partner carries over when
// the settings change. inForce, role and phase are left for frame, which sets them straight
// afterwards.
void endSession(Session& s) {
    s.transport.reset();
    s.lastTransportText.clear();
    {
        std::lock_guard lock(s.statusMutex);
        s.inviteCode.clear();
        s.partnerNameShown.clear();
    }
    s.lastPartnerName.clear();
    s.refused = false;
    s.partnerValid = false;
    s.peerKnown = false;
    s.entering = false;
    s.gameRequested = false;
    s.received = false;
    s.localValid = false;
    s.appearIndex = -1;
    s.enteredWorld = 0;
    s.local = resetRecord();
    eventReset(s);
    s.linked.store(false);
    s.heldUntil = 0;
    s.gate.clear();
}

// ---- the frame step ------------------------------------------------------------------

void frame(Ctx& c) {
    Session& s = session();
    const Config cur = s.configSource();
    u8 id[20];
    if (cur.mode != 0 && !s.identity(id)) {
        s.setStatus("error: online co-op needs the USA game (GQVE01)");
        return;
    }
    bool poll = false;
    // With unchanged settings a live transport is polled. After a refusal, or a status beginning
    // with "error", the driver stays idle until the settings change. Any other loss of the
    // transport falls through and connects again.
    if (s.haveConfig && cur == s.inForce) {
        if (cur.mode == 0) {
            if (!s.transport) return;
            poll = true;
        } else if (s.transport) {
            poll = true;
        } else if (s.refused) {
            return;
        } else if (s.statusCopy().rfind("error", 0) == 0) {
            return;
        }
    }
    if (!poll) {
        // A reconnect under the same settings skips this, so state such as enteredWorld survives
        // it.
        if (!s.haveConfig || !(cur == s.inForce)) endSession(s);
        s.inForce = cur;
        s.haveConfig = true;
        // Mode 1 hosts and becomes role 0, mode 2 joins and becomes role 1, and other modes give
        // -1. The role must be set before connectTransport, which reads it to find the host's
        // peer.
        s.role.store(cur.mode == 1 ? 0 : cur.mode == 2 ? 1 : -1);
        s.phase.store(cur.mode == 2 ? kPhaseNotLinked : kPhaseOff);
        if (cur.mode == 0) {
            s.setStatus("off");
            return;
        }
        if (!connectTransport(s) || !s.transport) return;
    }

    // Poll.
    if (s.refused) return;
    const TransportStatus st = s.transport->status();
    // Once linked, a failed status does not end the session here; the packet timeout below decides
    // instead.
    if (st.failed && !s.linked.load()) {
        s.setStatus(st.text);
        s.transport.reset();
        return;
    }
    if (!s.linked.load() && st.text != s.lastTransportText) {
        s.setStatus(st.text);
        s.lastTransportText = st.text;
    }
    {
        std::lock_guard lock(s.statusMutex);
        s.inviteCode = st.code;
    }
    s.pollCount.fetch_add(1);
    dispatchPackets(s);
    if (s.refused) return;

    const s64 now = s.now();
    const bool host = s.role.load() == 0;
    // The hold ran out without the partner returning, so the filter set on accepting it is lifted
    // and others can reach the socket again.
    if (host && s.heldUntil != 0 && !s.linked.load() && now >= s.heldUntil) {
        s.heldUntil = 0;
        s.transport->onlyFrom(0);
    }
    // Must follow dispatchPackets, so that packets waiting in this frame count before the link is
    // called lost. The joining side keeps its partner and sends hellos again from the next frame;
    // the host gives up its peer and starts the 30-second hold.
    if (s.linked.load() && now - s.lastPacket > kLinkTimeout) {
        s.linked.store(false);
        s.partnerValid = false;
        s.received = false;
        eventReset(s);
        if (host) {
            // Another player may join, once the slot is no longer held.
            s.peerKnown = false;
            s.heldUntil = now + kSlotHeld;
        }
        {
            std::lock_guard lock(s.statusMutex);
            s.partnerNameShown.clear();
        }
        s.lastPartnerName.clear();
        s.setStatus("disconnected (no packets for 5 s)");
        return;
    }
    if (s.linked.load()) s.setStatus("connected to " + s.transport->peerDescription(s.partner));

    eventStep(s, c);
    // Copied after eventStep so that the record sent below carries this frame's event state.
    s.local.event = s.events.state;
    s.local.scene = static_cast<u8>(rd32(kCurSceneId) & 0xFF);
    s.local.pendingScene = s.pendingScene ? 1 : 0;
    const u32 sceneId = rd32(kCurSceneId);
    const bool isSettled = settled();
    // Scenes 4 to 7 count as the start of a game, scene 4 just when the start flag is 2. Scene 2
    // is ordinary play and is tested separately as inGame.
    const bool startScene = isSettled && sceneId >= 4 && sceneId <= 7 && (sceneId != 4 || rd32(addr::kStartFlag) == 2);
    if (startScene) {
        s.localValid = true;
        s.local.world = localWorld(s);
        s.local.map = 2;
    }
    if (s.role.load() == 1 && !s.linked.load() && now - s.lastHello > kHalfSecond) {
        sendHello(s);
        s.lastHello = now;
    }
    if (s.linked.load()) {
        const u32 before = s.stateSends++;
        // The counter's odd values send: 0 skips, 1 sends, 2 skips, 3 sends.
        if (before & 1u) {
            u8 wire[kPlayerStateWireSize];
            const u32 n = writePlayerState(s.local, wire, sizeof wire);
            sendPacket(s, kPlayerState, wire, n, s.partner);
        }
    }
    const bool inGame = isSettled && sceneId == 2;
    if (!startScene && !inGame) {
        s.localValid = false;
        s.local.world = 0;
    }

    if (host) {
        // The request stays set through the early returns below and is cleared after sending, so a
        // host that is busy now answers in a later frame without being asked again.
        if (!s.gameRequested || !s.linked.load()) return;
        const bool event = inGame && eventInProgress(s);
        const bool quiet = inGame && rd32(addr::kScriptProgress) == 0;
        if (!(startScene || event || quiet)) return;
        if (rd32(addr::kCameraMode) != 0 || now - s.lastHostGameSent <= kHalfSecond) return;
        HostGame g;
        // During an event the stored block is sent, so the guest gets the game the event belongs
        // to and not a new snapshot.
        if (event) g = s.events.record.block;
        else if (!buildHostGame(s, c, g)) return;
        u8 wire[kHostGameWireSize];
        writeHostGame(g, wire);
        sendPacket(s, kHostGame, wire, sizeof wire, s.partner);
        s.gameRequested = false;
        s.lastHostGameSent = now;
        logf("[online] sent host game: world %u map %u room %u", g.world, g.map, g.room);
        return;
    }

    if (!s.linked.load()) {
        s.phase.store(kPhaseNotLinked);
        s.enteredWorld = 0;
        return;
    }
    // An event recorded for another world than the one about to be loaded no longer applies, and
    // is dropped before it can hold up the load.
    if (s.received && !s.entering && s.events.state.serial != 0 && s.events.record.block.world != s.receivedGame.world)
        eventReset(s);
    // The load waits for a settled scene, and for an event hold in this same world to end. Until
    // then the received game is kept.
    if (s.received && !s.entering && !(s.events.hold.load() && eventWorld(s) == s.receivedGame.world) && isSettled &&
        sceneId != 0) {
        s.enteringGame = s.receivedGame;
        s.received = false;
        s.entering = true;
        s.enteredWorld = 0;
        s.phase.store(kPhaseLoading);
        wr32(0x804D872C, 0);
        wr32(0x804D80A4, s.enteringGame.map);
        wr32(kManagerScene, s.enteringGame.scene);
        // With the target already in kManagerScene, current scene 0 leaves the two unequal, so
        // settled() stays false and nothing below mistakes the old scene for the new one.
        wr32(kCurSceneId, 0);
        logf("[online] loading host game: world %u map %u room %u (no file select)", s.enteringGame.world,
             s.enteringGame.map, s.enteringGame.room);
        return;
    }
    if (s.entering) {
        const HostGame& g = s.enteringGame;
        // Arrival means the start scene the host named, or, for scene 2, both players present.
        // Until then no new request goes out and further host games are ignored.
        const bool up = (startScene && sceneId == g.scene) ||
                        (g.scene == 2 && inGame && coop::getPlayer(c, 0) != 0 && coop::getPlayer(c, 1) != 0);
        if (up) {
            s.enteredWorld = g.world;
            s.entering = false;
            s.phase.store(kPhaseIn);
            logf("[online] entered player 1's game: world %u map %u room %u", g.world, g.map, g.room);
            if (g.scene == 4) logf("[online] guest watching the opening cutscene");
        }
        return;
    }
    // Comparing with the world in the partner's latest state notices when the host has moved to
    // another game: the test then fails and the requests below begin again, at most one per half
    // second.
    if (s.enteredWorld != 0 && s.partnerValid && s.enteredWorld == s.partnerRecord.world && (startScene || inGame)) {
        s.phase.store(kPhaseIn);
        return;
    }
    s.phase.store(kPhaseAsking);
    if (now - s.lastRequest > kHalfSecond) {
        sendPacket(s, kGameRequest, nullptr, 0, s.partner);
        s.lastRequest = now;
    }
}

// ---- queries ----------------------------------------------------------------------------

bool enabled() {
    const int m = session().configSource().mode;
    return m == 1 || m == 2;
}
int localPlayerIndex() { return session().role.load(); }
bool linked() { return session().linked.load(); }
bool isGuest() { return session().role.load() == 1; }
// True from waiting for the link until the host's game is loaded, except while a linked event
// holds the players.
bool joining() {
    const Session& s = session();
    const int p = s.phase.load();
    if (p < kPhaseNotLinked || p > kPhaseLoading) return false;
    return !(s.linked.load() && s.events.hold.load());
}
bool enteringHostGame() { return session().role.load() == 1 && session().entering.load(); }
// The guest reports the world it entered, 0 until it is in, and the host its own. This value goes
// out in the player state at a start scene.
u32 localWorld(const Session& s) { return s.role.load() == 1 ? s.enteredWorld : s.hostWorld; }
u32 localWorld() { return localWorld(session()); }
int joinPhase() { return session().phase.load(); }
std::string statusText() { return session().statusCopy(); }
std::string inviteCode() {
    const Session& s = session();
    std::lock_guard lock(s.statusMutex);
    return s.inviteCode;
}

void setStartMode(int mode) {
    setStartScreenMode(mode);
    Session& s = session();
    s.phase.store(mode == 2 ? kPhaseNotLinked : kPhaseOff);
    // The role at once, so that the joining side's card writes are refused
    // before the first driver frame.
    s.role.store(mode == 1 ? 0 : mode == 2 ? 1 : -1);
}
int startMode() { return startScreenMode(); }
bool joinChosen() { return startMode() == 2; }

// ---- what co-op reads --------------------------------------------------------------------

namespace {

// The constructor runs during static initialisation, so co-op has its callbacks before main
// starts; they look up the session when called and not here.
struct LinkInstaller {
    LinkInstaller() {
        coop::OnlineLink l;
        l.enabled = enabled;
        l.localPlayerIndex = localPlayerIndex;
        l.publishLocalState = publishLocalState;
        l.partnerState = partnerState;
        l.pollCount = pollCount;
        l.eventHoldsPlayers = eventHoldsPlayers;
        l.setPartnerLabel = setPartnerLabel;
        coop::setOnlineLink(l);
    }
} s_links;

}  // namespace

}  // namespace recomp::online
