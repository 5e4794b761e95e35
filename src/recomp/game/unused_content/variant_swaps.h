#pragma once
// The colour variants nothing in the retail game selects: pink mice (ghost
// type 104) and blue Hoodlings (types 25 and 26) get other texture sets and
// parameter files. The type table is set at game start, the live actors'
// models every game frame, the parameter paths by the archive resource hook.
#include <array>

#include "src/recomp/ctx.h"

namespace recomp::unused2 {

struct VariantSwap {
    u32 type;
    u32 retailSet, restoredSet;
    const char* retailParams;
    const char* restoredParams;
    bool (*enabled)();
};
extern const std::array<VariantSwap, 3> kVariantSwaps;

// QV_PINK_MICE / QV_BLUE_HOODLINGS when set, else the settings the program
// hands over (connectSettings); read on every call.
bool pinkMiceEnabled();
bool blueHoodlingsEnabled();
struct VariantSettings {
    bool (*pinkMice)() = nullptr;
    bool (*blueHoodlings)() = nullptr;
};
void connectSettings(const VariantSettings& settings);

// The guest address of the restored parameter path (copied once into the
// extra guest memory), or 0 when the path is not swapped.
u32 swapParamFiles(const char* discPath);
// The type table's texture-set indexes to the switches' sets (game start).
void applyTextureSetSwaps();
// Once per game frame, in this order: the QV_ACTOR_DUMP line, then the live
// actors' texture-set words to the switches' sets.
void dumpActors();
void syncLiveTextureSets();

}  // namespace recomp::unused2
