#pragma once
// The online session of one PC: the driver's state (link, roles, phases,
// times, counters), the two player-state records, the host-game transfer and
// the event synchronisation, all in one object. The program has one; a test
// that runs two PCs in one process makes two and points the free functions
// of online.h at each in turn (setSession).
//
// Threads: the game thread owns it. The status text and invite code are read
// by menus under the status mutex; role, phase, linked and the event hold are
// atomics; the pending transport slot and the partner label have their own
// locks.

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/recomp/game/online/config.h"
#include "src/recomp/game/online/hello_gate.h"
#include "src/recomp/game/online/host_game.h"
#include "src/recomp/game/online/player_state.h"
#include "src/recomp/game/online/transport.h"

namespace recomp::online {

enum Phase : int {
    kPhaseOff = 0,        // off or hosting
    kPhaseNotLinked = 1,  // joining, not linked
    kPhaseAsking = 2,     // linked, asking for the host's game
    kPhaseLoading = 3,    // loading the host's game
    kPhaseIn = 4,         // in the host's game
};

struct EventSync {
    EventPacket record;
    EventState state;
    u32 trigger = 0;  // the event's trigger (guest address); 0 while not found
    u32 scriptReady = 0;
    bool moved = false;
    std::atomic<bool> hold{false};
    bool mapChangeHeld = false;
    bool restoreBit = false;
    u32 serialCounter = 0;
    s64 lastSent = 0;
    u32 lastLoggedSerial = 0;
    s8 tagged[110];  // -1 not tested, 0 not tagged, 1 tagged
    // The host's wait for the partner, bounded (see eventStep).
    s64 waitSince = 0;
    bool waitGaveUp = false;

    EventSync() { std::fill(std::begin(tagged), std::end(tagged), static_cast<s8>(-1)); }
};

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Where this PC's Config, clock and game identity come from. Defaults:
    // buildConfig, the monotonic clock, the shell's identity of main.dol.
    std::function<Config()> configSource;
    std::function<s64()> clock;
    std::function<bool(u8 out[20])> identity;

    // ---- driver ----
    Config inForce;
    bool haveConfig = false;
    std::atomic<int> role{-1};  // 0 hosting, 1 joining, -1 off
    std::atomic<int> phase{kPhaseOff};
    std::atomic<bool> linked{false};
    bool refused = false;
    std::unique_ptr<Transport> transport;
    std::mutex pendingMutex;
    std::unique_ptr<Transport> pending;
    mutable std::mutex statusMutex;
    std::string status;
    std::string inviteCode;
    std::string lastTransportText;
    u64 partner = 0;
    bool peerKnown = false;
    s64 lastPacket = 0, lastHello = 0, lastRequest = 0, lastHostGameSent = 0;
    u32 stateSends = 0;
    u32 sendSequence = 0;
    u32 partnerSequence = 0;
    u32 refusals = 0;
    std::atomic<u32> hostWorld{0};
    std::atomic<u32> enteredWorld{0};
    std::atomic<bool> entering{false};
    bool received = false;
    HostGame receivedGame;
    HostGame enteringGame;
    bool gameRequested = false;
    std::string lastPartnerName;
    std::string partnerNameShown;  // under the status mutex, for the menus
    HelloGate gate;
    u32 droppedLogged = 0;
    // Host: after the link is lost, the slot stays the old partner's until
    // then (0: not held), so that a hello replayed from elsewhere cannot take
    // it while the partner may still come back.
    s64 heldUntil = 0;

    // ---- player states ----
    PlayerState local;
    PlayerState partnerRecord;
    bool localValid = false;
    bool partnerValid = false;
    std::atomic<u32> pollCount{0};

    // ---- partner label ----
    std::atomic<u32> labelWord{0};
    std::mutex labelMutex;
    std::string labelText;

    // ---- joining the host's game ----
    bool pendingScene = false;
    int pendingSceneId = 0;
    u32 appearToolData = 0;
    s32 appearIndex = -1;
    u32 progressBuffer = 0;  // 944 bytes of guest heap

    // ---- event synchronisation ----
    EventSync events;

    s64 now() const { return clock(); }
    void setStatus(const std::string& text);
    std::string statusCopy() const;
};

// The session the free functions of online.h act on (null: the program's).
Session& session();
void setSession(Session* s);

// The reset record: all zero except scene 2 and view pitch 128.
inline PlayerState resetRecord() { return PlayerState{}; }

// Inside the online unit.
void sendPacket(Session& s, u8 type, const u8* payload, u32 length, u64 peer);
void dispatchPackets(Session& s);
void endSession(Session& s);
bool connectTransport(Session& s);
std::string checkHello(Session& s, const u8* payload, u32 length);
// The refusal reason for a hello (empty: accepted) against this PC's game
// identity and password; shared by the driver and the lobby.
std::string helloReason(const u8* payload, u32 length, const std::function<bool(u8[20])>& identity,
                        const std::string& password);
// The 54-byte hello payload for this PC's game identity and password.
void helloPayload(u8 out[54], const std::function<bool(u8[20])>& identity, const std::string& password);
void sendHello(Session& s);

}  // namespace recomp::online
