#pragma once
// Online play: the game's 2-player mode between two PCs. The host is player
// 1 and owns the game (its save, world and events); the joining PC plays
// player 2, loads the host's game instead of a save of its own and follows
// the host from world to world. Both exchange small peer packets (packet.h)
// over a transport (transport.h).
//
// Threads: the session driver, the hooks and the pad router run on the game
// thread; the queries below are callable from any thread; the lobby, the
// menus and the overlays run on the main thread.

#include <string>

#include "src/recomp/ctx.h"
#include "src/recomp/game/online/config.h"
#include "src/recomp/game/online/player_state.h"
#include "src/recomp/game/online/transport.h"

namespace prism::pad {
struct HostPadStatus;
}

namespace recomp::online {

// ---- the session driver (game thread) ----------------------------------------

// Once per game frame, from the scene manager's step hook.
void frame(Ctx& c);
// A packet with the next sequence number: nothing when the payload is 1192
// bytes or longer or no transport is in force.
void sendPacket(u8 type, const u8* payload, u32 length, u64 peer);

// ---- queries (any thread) ----------------------------------------------------

// A freshly built Config's mode is host or join.
bool enabled();
// The role: 0 hosting (player 1), 1 joining (player 2), -1 off.
int localPlayerIndex();
bool linked();
bool isGuest();
// Joining and not yet in the host's game (phase 1 to 3), while the event
// hold is not active.
bool joining();
bool enteringHostGame();
u32 localWorld();
int joinPhase();
std::string statusText();
std::string inviteCode();
// The 20-byte identity sent in the hello; false without the USA game.
bool gameIdentity(u8 out[20]);
// The hello's 32-byte password field from the password in force.
void passwordDigest(const std::string& password, u8 out[32]);

// The mode chosen on the start screen (0 single player, 1 host, 2 join):
// the Config's start-screen override, the role and the join phase.
void setStartMode(int mode);
int startMode();
// The start screen chose to join a host's game: this PC's memory cards stay
// as they are.
bool joinChosen();
// The joining player waits for or loads the host's game.
bool joining();

// ---- player states (game thread) ---------------------------------------------

void publishLocalState(const PlayerState& record);
// The partner's record while it describes the same world as ours.
bool partnerState(PlayerState& out);
// The linked partner's name (any thread); empty while not linked.
std::string partnerName();
u32 pollCount();
// The PAD read: the local pad to the local player's port, the partner's to
// the other (four host pad records, before they reach guest memory).
void routePads(prism::pad::HostPadStatus* status);
void setPartnerLabel(bool shown, s16 x, s16 y);
// Bit 31 shown, y in bits 16..30, x in bits 0..15; 0 hidden.
u32 partnerLabelWord();

// ---- events (game thread) ------------------------------------------------------

bool eventSyncEnabled();
// The local event record (serial, choices, phase); game thread.
EventState eventState();
bool eventInProgress();
bool eventHoldActive();
u32 eventWorld();
bool eventHoldsPlayers();
// From the trigger-condition hook after the game's own check.
bool eventTriggerCheck(Ctx& c, u32 trigger, bool gameAnswer);
void eventReset();
void eventLocalReset();
// The script text is tagged for synchronisation (pure, for the tables).
bool scriptTextTagged(const std::string& text);

// ---- joining the host's game (game thread) -------------------------------------

void applyHostProgress(Ctx& c);
// From the game-start hook, on every map start.
void placeAtHost(Ctx& c);
void noteAppearPoint(u32 toolData, s32 index);
void overrideAppearPosition(u32 toolData, s32 index, const char* key, u32 result);

// ---- the program's online pieces --------------------------------------------------

// Reads QV_ONLINE_NOEVENTS again (tests).
void reloadSwitchesForTests();

}  // namespace recomp::online
