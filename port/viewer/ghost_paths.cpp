// Two tables of the game (layouts as the viewer reads them, not checked
// against retail data): the path table (canonical 0x8034E46C), 52-byte
// entries whose first word points at a disc path; and the record table
// (canonical 0x8033B590), 28-byte entries: +0 an index into the path table,
// +8 flags whose bit 19 marks a ghost, +24 a pointer that every live entry has.
#include "port/viewer/ghost_paths.h"

#include <vector>

#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/ctx.h"

namespace recomp::viewer {
namespace {

using addr::kRecordTable;
constexpr u32 kPathTable = 0x8034E46C;
constexpr u32 kMaxEntries = 400;
constexpr u32 kGhostBit = 1u << 19;
constexpr u32 kLongestPath = 256;

// A path that begins with '/', read up to its end or the longest we take.
bool readPath(u32 at, std::string& out) {
    out = mainRamText(at, kLongestPath);
    return !out.empty() && out[0] == '/';
}

}  // namespace

void collectGhostPaths(std::set<std::string>& paths) {
    if (!g_mem) return;
    const u32 records = ver::mapped<kRecordTable>(), pathTable = ver::mapped<kPathTable>();
    if (records == 0 || pathTable == 0) return;
    std::vector<std::string> list;
    for (u32 i = 0; i < kMaxEntries; ++i) {
        const u32 pointer = rd32(pathTable + 52 * i);
        std::string path;
        if (!isMainRam(pointer) || !readPath(pointer, path)) break;
        list.push_back(std::move(path));
    }
    std::set<std::string> ghosts, others;
    for (u32 i = 0; i < kMaxEntries; ++i) {
        const u32 at = records + 28 * i;
        if (!isMainRam(rd32(at + 24))) break;
        const u32 index = rd32(at);
        if (index >= list.size()) continue;
        (rd32(at + 8) & kGhostBit ? ghosts : others).insert(list[index]);
    }
    for (const std::string& p : ghosts)
        if (!others.count(p)) paths.insert(p);
}

}  // namespace recomp::viewer
