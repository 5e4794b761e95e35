// Which player deals with each ghost: the aim of a player's Hoovrix, the
// ghost message hook and the per-step hand-over; objects pulled by player 2.
#include <algorithm>
#include <cmath>

#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/coop/guest.h"
#include "src/recomp/game/coop/internal.h"
#include "src/recomp/game/coop/switches.h"

namespace recomp::coop {
namespace {

using namespace actor;

// Scales (x, z) to length 1, so (3, 4) becomes (0.6, 0.8). The negated test also rejects a NaN
// length. On false both values are left as they were and the caller must not use them as a
// direction.
bool normalise(float& x, float& z) {
    const float n = std::sqrt(x * x + z * z);
    if (!(n > 1e-6f) || !std::isfinite(n)) return false;
    x /= n;
    z /= n;
    return true;
}

// A full list (kMaxTracked entries) drops new actors without a word; dealStep then does not see
// them until an entry leaves or setup clears the lists.
void addUnique(std::vector<u32>& list, u32 a) {
    if (std::find(list.begin(), list.end(), a) != list.end()) return;
    if (list.size() < kMaxTracked) list.push_back(a);
}

// The zero test is needed because an empty player slot also holds 0, and actor 0 would otherwise
// match it.
int playerIndex(const State& s, u32 actor) {
    if (actor != 0 && actor == s.players[0].load()) return 0;
    if (actor != 0 && actor == s.players[1].load()) return 1;
    return -1;
}

// The better aim of the two players above `floor`, or -1.
int betterAim(const State& s, u32 b, float range, float floor) {
    const float a0 = aim(s.players[0].load(), b, range), a1 = aim(s.players[1].load(), b, range);
    // The floor itself does not count: with 0.7, aims of 0.70 and 0.65 give -1. A tie above it
    // goes to player 1.
    if (a0 <= floor && a1 <= floor) return -1;
    return a1 > a0 ? 1 : 0;
}

}  // namespace

// The result is a cosine in the x-z plane, height ignored: 1 is straight at the body, 0 is
// side-on. The facing and the nozzle direction are both tried and the better one counts. -1 also
// stands for no answer, such as no Hoovrix, a bad pointer or a body out of range.
float aim(u32 player, u32 b, float range) {
    if (!player || !isMainRam(rd32(player + kHoovrix)) || !isMainRam(b)) return -1.0f;
    const Vec3 p = position(player);
    float dx = rdf(b + body::kX) - p.x, dz = rdf(b + body::kZ) - p.z;
    const float dist = std::sqrt(dx * dx + dz * dz);
    // A NaN distance would pass the range comparison, so it needs its own test.
    if (!std::isfinite(dist) || dist > range) return -1.0f;
    // This close the direction means little and the division could be by zero, so it counts as a
    // perfect aim.
    if (dist < 1.0f) return 1.0f;
    dx /= dist;
    dz /= dist;
    float best = -1.0f;
    float fx = rdf(player + kFacingX), fz = rdf(player + kFacingZ);
    if (normalise(fx, fz)) best = std::max(best, dx * fx + dz * fz);
    const u32 nozzle = rd32(player + kNozzle);
    if (isMainRam(nozzle)) {
        float nx = rdf(nozzle), nz = rdf(nozzle + 8);
        if (normalise(nx, nz)) best = std::max(best, dx * nx + dz * nz);
    }
    return best;
}

// The type picks a 28-byte record and bit 0x0800 of the halfword at offset 8 decides; type 3 reads
// table + 92. The bound comes first so that a garbage type never forms an address.
bool ghostCounts(u32 b) {
    const u32 type = rd32(b + body::kType);
    if (type >= 1024) return false;
    return (rd16(at<addr::kRecordTable>() + 28 * type + 8) & 0x0800u) != 0;
}

// Sorts the actor of each message into the two lists that dealStep walks on later steps. The
// message itself is only read; the one guest write is the dealing player, on kind 9.
void trackGhostOwnership(Ctx& c) {
    if (!improvementsOn() || bisect(0x80)) return;
    const u32 ghost = c.r[3], msg = c.r[4];
    if (!isMainRam(ghost) || !isMainRam(msg)) return;
    State& s = state();
    const u32 kind = rd32(msg);
    const u32 b = rd32(ghost + kBody);
    const bool bodyValid = isMainRam(b);
    const u32 type = bodyValid ? rd32(b + body::kType) : 0;
    if (kind == 9 && bodyValid) {
        const float a0 = aim(s.players[0].load(), b, 1500.0f), a1 = aim(s.players[1].load(), b, 1500.0f);
        // Any aim above -1 is enough here, with no 0.7 floor as in dealStep: 0.2 against 0.9 picks
        // player 2. With no aim from either player the owner stays, as does a value above 1, which
        // is no player index.
        if (a0 > -1.0f || a1 > -1.0f) {
            const u32 best = a1 > a0 ? 1u : 0u;
            const u32 was = rd32(ghost + kDealing);
            if (was <= 1 && was != best) {
                wr32(ghost + kDealing, best);
                logf("[coop] %08X (type %u) hooked by player %d's Hoovrix (was dealing with player %u)", ghost, type,
                     static_cast<int>(best) + 1, was + 1);
            }
        }
    }
    if (bodyValid) {
        if (ghostCounts(b)) addUnique(s.ghosts, ghost);
        else if (type > 10 && kind != 3 && kind != 4) addUnique(s.objects, ghost);
    }
    // Has to follow the adding above: a ghost whose first tracked message is kind 3 has just been
    // listed, and would stay listed if the removal ran first.
    if (kind == 3) {
        auto it = std::find(s.ghosts.begin(), s.ghosts.end(), ghost);
        if (it != s.ghosts.end()) {
            s.ghosts.erase(it);
            logf("[coop] ghost %08X captured (lr %08X)", ghost, c.lr);
        }
    }
    // From here on there is only logging. The kind < 64 test further down also keeps the index
    // inside messagesLogged.
    if (!switches().msgLog) return;
    if (kind == 2) {
        const int who = playerIndex(s, s.flashlightOwner);
        if (who >= 0 && ++s.flashlightHits[who] % 30 == 0)
            logf("[coop] flashlight of P%d lights %08X (x%u)", who + 1, ghost, s.flashlightHits[who]);
    } else if (kind < 64 && s.messagesLogged[kind] < 6) {
        ++s.messagesLogged[kind];
        logf("[coop] msg %u to %08X from lr %08X ev %08X %08X %08X %08X %08X %08X", kind, ghost, c.lr, rd32(msg + 4),
             rd32(msg + 8), rd32(msg + 12), rd32(msg + 16), rd32(msg + 20), rd32(msg + 24));
    }
}

// Hands an actor over only when its present player has lost the aim, so two players on the same
// target do not swap it every step. With 0.75 for the owner and 0.95 for the other nothing
// changes; with 0.6 and 0.8 it moves. The owner is tested through p1 and p2 but the new player
// through s.players, so both must name the same actors.
void dealStep(State& s, u32 p1, u32 p2) {
    const u32 players[2] = {p1, p2};
    for (const std::vector<u32>* list : {&s.objects, &s.ghosts}) {
        for (u32 g : *list) {
            const u32 d = rd32(g + kDealing);
            if (d > 1) continue;
            const u32 b = rd32(g + kBody);
            if (!isMainRam(b)) continue;
            if (aim(players[d], b, 800.0f) > 0.7f) continue;
            const int best = betterAim(s, b, 800.0f, 0.7f);
            if (best < 0 || static_cast<u32>(best) == d) continue;
            wr32(g + kDealing, static_cast<u32>(best));
            if (s.dealingLogged++ < 200)
                logf("[coop] %08X (type %u) now deals with player %d, whose Hoovrix points at it", g,
                     rd32(b + body::kType), best + 1);
        }
    }
}

bool pulledRecently(const State& s, u32 object) {
    const u32 now = frame::gameFrames();
    // The unsigned difference stays right when the frame counter wraps. An object noted at frame
    // 100 still counts at 110 and no longer at 111.
    for (const State::Pulled& p : s.pulled)
        if (p.object == object && now - p.frame <= 10) return true;
    return false;
}

void notePulled(State& s, u32 object) {
    const u32 now = frame::gameFrames();
    // A repeat pull renews the frame in place, so there is one entry per object and the order
    // stays that of the first pulls.
    for (State::Pulled& p : s.pulled) {
        if (p.object == object) {
            p.frame = now;
            return;
        }
    }
    if (s.pulled.size() >= kMaxPulled) s.pulled.erase(s.pulled.begin());
    s.pulled.push_back({object, now});
    if (s.pulledLogged++ < 20) {
        const u32 b = rd32(object + kBody);
        logf("[coop] player 2's Hoovrix pulls %08X (type %u)", object, isMainRam(b) ? rd32(b + body::kType) : 0u);
    }
}

}  // namespace recomp::coop
