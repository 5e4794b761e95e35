#pragma once
// The particle test and the character spawn: effects whose files are on the
// disc but that nothing starts, and actors the game can build but never
// places. The menu (main thread) only posts a row index; viewerFrame (the
// game thread, once per game frame) carries it out with the game's own
// effect and actor factories in front of the player. QV_PARTICLE and
// QV_SPAWN ("row@frame,..." and "type@frame,...", on the game's frame
// number) post the same requests.
#include <cstddef>
#include <string>

#include "src/recomp/ctx.h"

namespace recomp::unused2 {

struct ParticleEntry {
    const char* effect;
    const char* texture;
    int table;  // the game's effect table number; -1: none
    const char* description;
};
struct SpawnEntry {
    u32 type;
    const char* name;
    const char* description;
};

const ParticleEntry* particleTable(std::size_t* count);  // 13 rows
const SpawnEntry* spawnTable(std::size_t* count);        // 28 rows

// Main thread: a press of a row's button (out-of-range rows are ignored).
void requestParticle(int row);
void requestSpawn(int row);
// The status lines the game thread writes (copies, taken under a lock).
std::string particleStatus();
std::string spawnStatus();

// Game thread, from the restored content's frame step.
void viewerFrame(Ctx& c);
void startParticle(Ctx& c, const ParticleEntry& e);
bool ensureActorModel(Ctx& c, u32 type);
void spawnActor(Ctx& c, const SpawnEntry& e);

// A NUL-terminated copy of text in extra guest memory, made on first use and
// kept; 0 when the memory is full (nothing kept, a later call tries again).
u32 guestString(const char* text);

// The actor type table's rows: a type at or above this is refused.
inline constexpr u32 kActorTypes = 382;

void resetViewerFrameForTest();

}  // namespace recomp::unused2
