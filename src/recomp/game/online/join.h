#pragma once
// Joining the host's game inside the online unit: the host's block, the
// local world, and the hooks on the start scenes and the join hold.

#include "src/recomp/ctx.h"
#include "src/recomp/game/online/session.h"

namespace recomp::online {

// The host's block of its world now; false when none can be built.
bool buildHostGame(Session& s, Ctx& c, HostGame& out);
// The entered world on the joining side, the host's world counter on the host.
u32 localWorld(const Session& s);
// Both players to a block's position (player 2 70 units to the side) and
// its 32 scratch bytes back into guest memory.
void placePlayers(Ctx& c, const HostGame& g);
void writeScratch(const HostGame& g);
// The session's 944-byte guest buffer the progress passes through.
u32 progressBuffer(Session& s);

}  // namespace recomp::online
