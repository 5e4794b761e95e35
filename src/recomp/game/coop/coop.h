#pragma once
// Two players on one PC: the game's own unused 2-player mode switched on (a
// second pad object on port 2, the 2-player flag byte, eight instruction
// patch switches), and with the "improvements" the host-side hooks that make
// the game's views, camera, HUD, suction and events work for player 2.
//
// Threads: everything that writes runs on the guest thread that runs the
// game, inside guest calls. Other threads (the PAD read, the overlay pass)
// only read the flags, which are atomics.
//
// Guest addresses here are canonical (USA); each is mapped to the running
// release once, on first use. Guest data is big-endian.

#include <atomic>
#include <initializer_list>
#include <vector>

#include "src/recomp/ctx.h"
#include "src/recomp/game/coop/player_record.h"

namespace recomp::coop {

// The co-op state of one run (one PC). Written on the game thread.
struct State {
    std::atomic<bool> twoPlayer{false};
    std::atomic<bool> improvements{false};
    // The two actors found by the latest per-frame step.
    std::atomic<u32> players[2] = {0, 0};
    std::atomic<bool> setAside{false};
    bool freshSetup = false;
    // Camera 1 shows the Scryglass view, held up for a countdown of frames.
    std::atomic<bool> scanViewUp{false};
    u32 scanHold = 0;
    u32 lastScanMode = ~0u, lastScanFramed = ~0u;
    u32 savedCamera172 = 0;
    bool viewPass = false;             // the view-layout pass runs
    std::atomic<bool> hudPass{false};  // the second HUD pass is drawn
    u32 flashlightOwner = 0;
    s32 suctionDepth = 0;
    s32 previousRoom = -1;
    std::vector<u32> ghosts, objects;
    struct Pulled {
        u32 object;
        u32 frame;
    };
    std::vector<Pulled> pulled;  // oldest first, at most kMaxPulled
    u32 pulledLogged = 0;
    // Which of the parking bits player 2 had before it was set aside.
    u32 parkedBefore = 0;
    bool heldHiddenBefore[3] = {false, false, false};
    // Player 2's nozzle record (guest) and the partner label's scratch.
    u32 nozzleRecord = 0;
    bool nozzleCopied = false;
    u32 labelScratch = 0;
    // Online exchange: the local actor and its position one step ago, and
    // the partner parked while in another map.
    u32 lastLocalActor = 0;
    float lastLocalPos[3] = {0, 0, 0};
    bool partnerParked = false;
    u32 partnerParkedBefore = 0;
    bool meterLogged = false;
    u32 dealingLogged = 0, hookLogged = 0;
    u32 flashlightHits[2] = {0, 0};
    u32 messagesLogged[64] = {};
    // The actor whose view the other player's camera shows (mouse look reads it).
    std::atomic<u32> remoteActor{0};
    std::atomic<s16> remoteYaw{0};
    std::atomic<float> remotePitch{0.5f};
    // Diagnostic counters (whole run).
    u32 steps = 0;
    std::vector<u32> diffCopy;
};

inline constexpr u32 kMaxPulled = 64;
inline constexpr u32 kMaxTracked = 512;

// The state of this PC. A test that runs two PCs in one process points it at
// each one's own state in turn (null: the process-wide one).
State& state();
void setState(State* s);

// The [enhancements] keys the shell hands over when settings load or change.
struct Settings {
    bool twoPlayer = false;
    bool improvements = false;
};
void setSettings(const Settings& s);

// What co-op needs of online play, installed by the online unit (co-op sits
// below it). Unset: no online session.
struct OnlineLink {
    bool (*enabled)() = nullptr;
    int (*localPlayerIndex)() = nullptr;  // 0 host, 1 joined, -1 off
    void (*publishLocalState)(const PlayerState& record) = nullptr;
    bool (*partnerState)(PlayerState& out) = nullptr;
    u32 (*pollCount)() = nullptr;
    bool (*eventHoldsPlayers)() = nullptr;
    void (*setPartnerLabel)(bool shown, s16 x, s16 y) = nullptr;
};
void setOnlineLink(const OnlineLink& link);
const OnlineLink& onlineLink();

// ---- switches and queries -------------------------------------------------

bool requested();
bool improvementsRequested();
bool twoPlayerOn();
bool improvementsOn();
// -1 unless the improvements are on; else 0 host or 1 joined when online,
// else QV_COOP_LOCAL_VIEW - 1.
int localViewPlayer();
bool player2SetAside();
bool scanViewUp();
u32 patchMask();
// A bit of QV_COOP_BISECT turns one part of the improvements off.
bool bisect(u32 bit);
// -320 while the second HUD pass is drawn, else 0.
int viewXOffset();

// The game's actor of player n (0 or 1): 0 for player 2 in 1-player mode,
// else the game's player lookup, when it answers a guest pointer.
u32 getPlayer(Ctx& c, int n);
// The actor of the latest per-frame step, while two-player mode is on and
// the main game scene is current; else 0.
u32 playerActor(int n);

// Calls a guest function on a copy of the context: integer words to r3
// upward, doubles to f1 upward (both paired-single halves). Returns r3; the
// caller's context is left unchanged.
u32 callGuest(Ctx& c, u32 addr, std::initializer_list<u32> ints = {}, std::initializer_list<double> doubles = {});

// ---- the game-side entries ------------------------------------------------

// At each game start (from the game-start hook).
void setup(Ctx& c);
// From the health hook, before the new health (r4) of actor r3 is applied.
void reviveDowned(Ctx& c);
// From the ghost message hook: r3 the ghost, r4 the message.
void trackGhostOwnership(Ctx& c);
// Player 2's health meter: split after the second HUD pass of a two-view
// frame, shared after view 0's HUD with one view.
void drawPlayer2Meter(Ctx& c, bool split);

// The view the other player's camera shows: actor 0 clears it.
struct RemoteView {
    u32 actor = 0;
    s16 yaw = 0;
    float pitch = 0.5f;
};
RemoteView remoteView();
// Where each new remote view goes besides the state (the mouse-look camera,
// which forces that actor's facing and pitch); installed at start-up.
void setRemoteViewSink(void (*sink)(u32 actor, s16 yaw, float pitch));

// Test support: read the QV_COOP* switches again.
void reloadSwitchesForTests();

}  // namespace recomp::coop
