#pragma once
// Event synchronisation inside the online unit: the host captures its world
// as an event record when one of its triggers is about to fire and keeps
// sending it until the event is over; the joining side finds its own copy of
// the trigger, moves both players there and fires it in step; both hold back
// map changes until both have finished; the host's dialogue answers are
// passed on.

#include "src/recomp/ctx.h"
#include "src/recomp/game/online/session.h"

namespace recomp::online {

bool eventSyncEnabled(const Session& s);
bool eventInProgress(const Session& s);
u32 eventWorld(const Session& s);
void eventReset(Session& s);
void eventLocalReset(Session& s);
// Each polled frame, from the driver.
void eventStep(Session& s, Ctx& c);
// A valid type-8 payload on the joining side.
void eventReceived(Session& s, const EventPacket& e);
void sendEvent(Session& s);
// The trigger's index in the game's trigger array; -1 when none.
int triggerIndex(u32 trigger);
// How long the host waits for a partner that does not follow an event
// before it goes on alone.
inline constexpr s64 kPartnerEventWait = 10'000'000'000;

}  // namespace recomp::online
