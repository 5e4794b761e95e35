// The ghost lights' event stamps: the game's ghost message function and
// the vacuum's drain report what happens to a ghost, and its record keeps
// the pass frame of each event for the ghost-light pass.
#include <vector>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/lights/game_data.h"
#include "src/recomp/game/lights/ghost_lights.h"

namespace recomp::lights {

namespace {

constexpr u8 kFire[3] = {255, 120, 30};
constexpr u8 kIce[3] = {120, 230, 255};
constexpr u8 kWater[3] = {40, 110, 255};
constexpr size_t kTracedTypes = 8;

// Actor types whose AI line has been printed. The list stops growing at kTracedTypes, which also
// ends the printing for further types.
std::vector<u32>& tracedTypes() {
    static std::vector<u32> t;
    return t;
}

bool traced(u32 type) {
    for (u32 t : tracedTypes())
        if (t == type) return true;
    return false;
}

// Keeps the pointer and not the colour, so the bytes must outlive the record; the callers pass the
// constant arrays above. The flare is only ever raised here: 0.2 becomes 0.6, while 1 stays 1.
void elementHit(GhostRecord& rec, const u8* colour) {
    rec.elementHitFrame = ghostFrame();
    rec.elementColour = colour;
    rec.flare = rec.flare > 0.6f ? rec.flare : 0.6f;
}

}  // namespace

// The thought address is stored for each message of a ghost, even of a type the switch ignores,
// because other code reaches the ghost's AI through the record. `type` is the message's type; the
// ghost's own type is read from the actor.
void traceGhostAi(u32 actor, u32 type, u32 thought, u32 message) {
    if (!ghostLightsActive() || !isGhostActor(actor)) return;
    GhostRecord& rec = ghostRecord(actor);
    rec.thought = thought;
    const s64 L = ghostLogPeriod();
    const u32 frame = ghostFrame();
    const u32 actorType = rd32(actor + 60);
    if (L != 0 && tracedTypes().size() < kTracedTypes && !traced(actorType) && isGuestPtr(thought)) {
        const u32 strategy = rd32(thought + 0x800);
        if (isGuestPtr(strategy)) {
            tracedTypes().push_back(actorType);
            const u32 inner = rd32(strategy + 20);
            logf("[ghostlight] AI of %s: thought vt %08X, strategy %08X vt %08X, inner %08X vt %08X",
                 ghostTypeName(actorType).c_str(), rd32(thought + 0x804), strategy, rd32(strategy), inner,
                 isGuestPtr(inner) ? rd32(inner) : 0);
        }
    }
    switch (type) {
        case 2:
            rec.beamFrame = frame;
            if (L != 0 && frame % 15 == 0 && isGuestPtr(message)) {
                u32 w[8];
                for (u32 k = 0; k < 8; ++k) w[k] = rd32(message + 4 * k);
                logf("[ghostlight] f%u in beam %08X %s ai %X ev %08X %08X %08X %08X %08X %08X %08X %08X", frame, actor,
                     ghostTypeName(actorType).c_str(), ghostAiState(thought), w[0], w[1], w[2], w[3], w[4], w[5], w[6],
                     w[7]);
            }
            // Returns before the common event line below; this message has its own line, limited
            // to each 15th frame.
            return;
        case 3:
            // Keeps the first capture frame; 0 means none has been noted yet.
            if (rec.captureFrame == 0) rec.captureFrame = frame;
            break;
        case 4:
            rec.hideFrame = frame;
            break;
        case 9:
            // Sets both stamps, while noteVacuumHold renews only vacuumFrame. The hunt accepts
            // either one as a sign that the ghost is hooked.
            rec.vacuumFrame = rec.latchFrame = frame;
            break;
        case 12:
            rec.flare = 1;
            break;
        case 13:
        case 16:
            elementHit(rec, kFire);
            break;
        case 14:
        case 17:
            elementHit(rec, kIce);
            break;
        case 15:
        case 18:
            elementHit(rec, kWater);
            break;
        // Other messages change nothing beyond the thought address and are not logged.
        default:
            return;
    }
    if (L != 0) logf("[ghostlight] f%u event %u -> %08X %s", frame, type, actor, ghostTypeName(actorType).c_str());
}

void noteVacuumHold(u32 actor) {
    if (!ghostLightsActive() || !isGhostActor(actor)) return;
    ghostRecord(actor).vacuumFrame = ghostFrame();
    // The health word is converted to signed 16 bits so that a value below zero prints as
    // negative.
    if (ghostLogPeriod() != 0 && ghostFrame() % 15 == 0)
        logf("[ghostlight] f%u vacuum holds %08X %s hp %d", ghostFrame(), actor,
             ghostTypeName(rd32(actor + 60)).c_str(), int(s16(rd16(actor + 252))));
}

namespace detail {
void resetGhostEventsForTest() { tracedTypes().clear(); }
}  // namespace detail

}  // namespace recomp::lights
