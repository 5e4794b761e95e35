#pragma once
// Maps 7 and 8, early archives left on the disc, served converted so the
// retail game can load them: the effect's eyes model copied from map 5 and,
// for map 8, every JMP table brought to map 5's field layout. Always on;
// each map is converted once per run, on its first open.
#include <cstdint>

#include "port/archive/rarc.h"
#include "port/providers/virtual_file.h"
#include "src/recomp/game/jmp/jmp.h"

namespace recomp::unused2 {

inline constexpr const char* kEyesModelPath = "j3d_effect/k03-elem1_eyes/k03-elem1_eyes.bmd";

// The map's archive gets map 5's eyes model unless it has one; false when
// map 5 has none.
bool addEyesModel(port::archive::Archive& map, const port::archive::Archive& map5);
// Map 8's JMP tables in map 5's layouts (see early_maps.cpp); false on
// unexpected contents.
bool convertMap8Tables(port::archive::Archive& map8, const port::archive::Archive& map5);
// A table in the target's layout with n rows, each field taken from the
// source's field of the same name hash (converted between kinds) or given
// its empty value.
std::vector<std::uint8_t> convertJmpLayout(const Jmp& target, const Jmp* source, std::uint32_t rows);
// Rows of the archive's "jmp/<name>"; 0 when missing or malformed.
std::uint32_t jmpRowCount(const port::archive::Archive& archive, const char* name);

recomp::dvd::VirtualFileId openConvertedMap(const char* path);
bool isConvertedMapId(recomp::dvd::VirtualFileId id);
std::uint32_t convertedMapSize(recomp::dvd::VirtualFileId id);
std::int32_t readConvertedMap(recomp::dvd::VirtualFileId id, void* destination, std::uint32_t length,
                              std::uint32_t offset);

namespace testing {
// Forgets the conversions (each is tried again on its next open).
void resetConvertedMaps();
}  // namespace testing

}  // namespace recomp::unused2
