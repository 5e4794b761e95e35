#pragma once
// Models the disc still holds but the game never uses: the early Hoovrix
// (QV_EARLY_HOOVRIX or [enhancements] early_hoovrix) and the early Sludgar
// with its own animation keys, lifted to stand on the floor
// (QV_EARLY_SLUDGAR or [enhancements] early_sludgar; QV_EARLY_SLUDGAR_LIFT,
// default 140). Each is loaded once into guest memory and swapped into its
// model-registry entry whenever the game sets that entry up.
#include <string>
#include <vector>

#include "src/recomp/ctx.h"

namespace recomp::unused2 {

struct KeyRename {
    const char* retail;
    const char* early;
};

struct UnusedModel {
    const char* name;
    u32 registryIndex;
    const char* retailKeyArchive;
    const char* subArchive;  // or null
    const char* earlyArchive;
    const char* modelFile;
    const KeyRename* renames;  // null: the retail names
    size_t renameCount;
    bool (*enabled)();
    float (*lift)();  // null: no lift
    u32 liftedJoint;
    // Loaded once per run:
    bool tried = false;
    u32 model = 0;
    std::vector<u32> keys;  // one per retail key file; 0 keeps the retail key
};
std::vector<UnusedModel>& unusedModels();

// Raises joint j's Y translation (channel 7) by h in a key file; the file
// grows by the channel's new floats. False, and the file unchanged, when
// its layout does not hold them.
bool liftKeyJoint(std::vector<u8>& key, u32 joint, float h);

// Loads the model and its keys once; true when it is in guest memory.
bool loadUnusedModel(Ctx& c, UnusedModel& model);
// After the game set a registry entry up.
void applyUnusedModels(Ctx& c, u32 entry);

namespace detail {
void resetUnusedModelsForTest();
}

}  // namespace recomp::unused2
