#pragma once
// Map archives rebuilt with the placements the retail maps leave out: ghosts
// on unused paths and five extra Zipwraiths (with observers and treasure
// rows) in map 2, three more ghost generators in the training room (map 3).
// The rebuilt archives are served by rebuilt_archives.h when their key says
// so; the tables are the program's own data.
#include <array>
#include <string_view>

#include "port/archive/rarc.h"
#include "src/recomp/game/jmp/jmp.h"

namespace recomp::unused2 {

struct GhostPlacement {
    const char* table;
    const char* templateName;
    const char* templatePath;  // null: the name alone picks the template
    const char* newName;
    const char* newPath;
    int room;
};
extern const std::array<GhostPlacement, 14> kGhostPlacements;

struct ExtraZipwraith {
    const char* name;
    int room;
    float x, y, z;
    int coin, bill, gold, sapphire, emerald, ruby;
};
extern const std::array<ExtraZipwraith, 5> kExtraZipwraiths;

// QV_GHOST_PLACEMENTS / QV_EXTRA_SPIRITS when set, else [unused2]
// ghost_placements / extra_zipwraiths; read on every call.
bool ghostPlacementsEnabled();
bool extraSpiritsEnabled();
// 0 means off: map 2's key is placements + 2 × Zipwraiths, map 3's placements.
int map2Key();
int map3Key();

// The table patches (the archive supplies the placement paths).
void addGhostPlacements(const port::archive::Archive& archive, Jmp& table, std::string_view tableName);
void addZipwraithEnemies(Jmp& table);
void addZipwraithObservers(Jmp& table);
void addZipwraithTreasures(Jmp& table);
void addGenerators(const port::archive::Archive& archive, Jmp& table);

// The disc's archive rebuilt and Yay0-compressed; empty when the disc's
// archive cannot be read.
port::archive::Bytes buildMapArchive2();
port::archive::Bytes buildMapArchive3();

}  // namespace recomp::unused2
