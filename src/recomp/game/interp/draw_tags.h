#pragma once
// What the draw-tag hooks on the game's draw routines offer other units: the
// caller-range rules (installed once), the scope of the game's model draw
// (the widescreen unit's hook on that routine is the one registered, so it
// opens this scope itself), and the player's pose for the track log.

#include "src/recomp/console/core/memory.h"
#include "src/recomp/ctx.h"

namespace recomp::interp {

// Installs the caller-range rules on the first call; later calls return at
// once. Hooks whose routines make GX calls from unbracketed code call it.
void ensureTagRules();

// The model draw's scope (r3 the model): rules, an object scope typed by the
// word at r3 + 4 and keyed by the model. Popped when it goes out of scope,
// also when the game's body throws.
class ModelDrawTag {
public:
    explicit ModelDrawTag(const Ctx& c);
    ~ModelDrawTag();
    ModelDrawTag(const ModelDrawTag&) = delete;
    ModelDrawTag& operator=(const ModelDrawTag&) = delete;
};

// The player actor's position and that of its two linked objects (NaN for a
// link that is not a guest object address). False when there is no player
// actor or its position is not finite.
bool readPlayerPose(float out[9]);

// Whether `bytes` (at least 1) read from `a` stay in main memory.
inline bool tagBytesReadable(u32 a, u32 bytes) { return a >= kCachedBase && a <= kMainRamEnd - bytes; }
inline bool tagWordReadable(u32 a) { return tagBytesReadable(a, 4); }
// The u32 at `a`; 0 when it does not lie in main memory.
inline u32 tagWord(u32 a) { return tagWordReadable(a) ? rd32(a) : 0; }

}  // namespace recomp::interp
