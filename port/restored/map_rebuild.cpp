/*
 * Patches the placement tables of the map 2 and map 3 archives and packs the results again. Each
 * builder loads the disc's archive, hands its tables one by one to the add functions, then builds
 * and compresses the whole. The add functions share one method: find an existing row as a
 * template, copy it, overwrite the fields that differ and append the copy, so columns they do not
 * name keep the template's values. The keys tell the caller which patches are switched on, and the
 * builder for map 2 reads the same switches again.
 */
#include "port/restored/map_rebuild.h"

#include <cstdio>
#include <optional>
#include <string>

#include "port/archive/jmp_archive.h"
#include "port/archive/yay0_compress.h"
#include "port/base/settings.h"
#include "src/recomp/console/core/log.h"
#include "support/environment.h"

namespace recomp::unused2 {

// Each entry copies the row of templateName and puts the copy on newPath under newName. The
// template path matters where a name repeats: after the first hoodl3 copy is appended on
// hoodl_60_4, asking for hoodl_60_1 still picks the original row.
const std::array<GhostPlacement, 14> kGhostPlacements{{
    {"characterinfo", "hustler", nullptr, "hustler", "hustler_01", 1},
    {"enemyinfo", "skul", "skul_16_1", "skul", "skul_23_1", 23},
    {"enemyinfo", "skul", "skul_16_1", "skul", "skul_23_2", 23},
    {"enemyinfo", "topoo1", nullptr, "topoo1", "topoo_8_1", 8},
    {"enemyinfo", "yapoo1", nullptr, "yapoo1", "poo_60_1", 60},
    {"enemyinfo", "hoodl3", "hoodl_60_1", "hoodl3", "hoodl_60_4", 60},
    {"enemyinfo", "hoodl3", "hoodl_60_1", "hoodl4", "hoodl_60_5", 60},
    {"enemyinfo", "hoodl3", "hoodl_60_1", "hoodl5", "hoodl_60_6", 60},
    {"enemyinfo", "hoodl3", "hoodl_60_1", "hoodl6", "hoodl_60_7", 60},
    {"enemyinfo", "hoodl3", "hoodl_60_1", "hoodl7", "hoodl_60_8", 60},
    {"enemyinfo", "hoodl3", "hoodl_60_1", "hoodl8", "hoodl_60_9", 60},
    {"enemyinfo", "hoodl3", "hoodl_60_1", "hoodl3", "hoodl_60_10", 60},
    {"enemyinfo", "hoodl3", "hoodl_60_1", "hoodl4", "hoodl_60_11", 60},
    {"enemyinfo", "hoodl3", "hoodl_60_1", "hoodl5", "hoodl_60_12", 60},
}};

// One entry feeds three tables. The name links the enemy row to its treasure row, and room and
// position are shared by enemy and observer. The last six numbers are coins, bills, gold,
// sapphires, emeralds and rubies, so iyapoo16 in room 4 holds 20 coins, 10 bills and 2 gold.
const std::array<ExtraZipwraith, 5> kExtraZipwraiths{{
    {"iyapoo16", 4, 3060, 150, -460, 20, 10, 2, 0, 0, 0},
    {"iyapoo17", 10, 1940, 150, -2440, 20, 5, 0, 1, 0, 0},
    {"iyapoo18", 13, -180, 150, -3260, 20, 5, 0, 0, 1, 0},
    {"iyapoo19", 27, 1650, 920, -660, 20, 5, 0, 0, 0, 1},
    {"iyapoo20", 40, 2000, 700, -3630, 20, 30, 0, 0, 0, 0},
}};

namespace {

// On when either the environment switch or the setting is on; an unset switch counts as off here.
bool onOrSetting(const char* name, bool setting) { return support::envSwitch(name).value_or(false) || setting; }

// Room 13 gives "13_99". Sixteen bytes hold the longest int with its suffix and terminator.
std::string roomName(int room) {
    char s[16];
    std::snprintf(s, sizeof s, "%d_99", room);
    return s;
}

void setPosition(const Jmp& t, JmpRow& row, float x, float y, float z) {
    setNumber(t, row, "pos_x", x);
    setNumber(t, row, "pos_y", y);
    setNumber(t, row, "pos_z", z);
}

// The disc's archive, decompressed and parsed; none when it does not parse.
std::optional<port::archive::Archive> loadDiscArchive(const char* path) {
    port::archive::Archive archive;
    if (!port::archive::parse(archive, port::archive::decompress(port::archive::readDiscFile(path))))
        return std::nullopt;
    return archive;
}

}  // namespace

bool ghostPlacementsEnabled() { return onOrSetting("QV_GHOST_PLACEMENTS", port::settings().unused2.ghost_placements); }
bool extraSpiritsEnabled() { return onOrSetting("QV_EXTRA_SPIRITS", port::settings().unused2.extra_zipwraiths); }
// Each combination has its own value: 1 for placements, 2 for Zipwraiths, 3 for both. Changing
// either switch therefore changes the key, which is what makes openRebuiltFile() build again.
int map2Key() { return (ghostPlacementsEnabled() ? 1 : 0) + 2 * (extraSpiritsEnabled() ? 1 : 0); }
int map3Key() { return ghostPlacementsEnabled() ? 1 : 0; }

// Called once per table, and entries meant for another table are passed over. The start of the new
// path, read from the archive, becomes the ghost's position.
void addGhostPlacements(const port::archive::Archive& archive, Jmp& table, std::string_view tableName) {
    for (const GhostPlacement& p : kGhostPlacements) {
        if (tableName != p.table) continue;
        const JmpRow* tmpl = findRow(table, p.templateName,
                                     p.templatePath ? std::optional<std::string_view>(p.templatePath) : std::nullopt);
        const auto start = tmpl ? readPathStart(archive, p.newPath) : std::nullopt;
        // Only this entry is dropped; the remaining ones are still tried.
        if (!start) {
            logf("[placements] %s on %s: template or path missing", p.newName, p.newPath);
            continue;
        }
        // The copy has to come before the append: tmpl points into table.rows, and push_back may
        // move the rows.
        JmpRow row = *tmpl;
        setString(table, row, "name", p.newName);
        setString(table, row, "path_name", p.newPath);
        setString(table, row, "create_name", "----");
        setString(table, row, "access_name", "(null)");
        setPosition(table, row, (*start)[0], (*start)[1], (*start)[2]);
        setNumber(table, row, "room_no", float(p.room));
        setNumber(table, row, "appear_flag", 0);
        setNumber(table, row, "disappear_flag", 0);
        table.rows.push_back(std::move(row));
    }
}

void addZipwraithEnemies(Jmp& table) {
    const JmpRow* found = findRow(table, "iyapoo1");
    if (!found) return;
    // Copied out of the table because the appends below can reallocate the rows and leave the
    // found pointer dangling. Without an iyapoo1 row the table stays as it was.
    const JmpRow tmpl = *found;
    for (const ExtraZipwraith& z : kExtraZipwraiths) {
        JmpRow row = tmpl;
        const std::string room = roomName(z.room);
        setString(table, row, "name", z.name);
        // Both names get the room's string, "4_99" for iyapoo16, the same form the observer rows
        // carry in string_arg0.
        setString(table, row, "create_name", room);
        setString(table, row, "access_name", room);
        setPosition(table, row, z.x, z.y, z.z);
        setNumber(table, row, "room_no", float(z.room));
        table.rows.push_back(std::move(row));
    }
}

void addZipwraithObservers(Jmp& table) {
    std::optional<JmpRow> tmpl;
    // The search runs to the end, so the last row with "14_99" becomes the template. It is held by
    // value, which keeps it valid during the appends.
    for (const JmpRow& row : table.rows)
        if (getString(table, row, "string_arg0") == "14_99") tmpl = row;
    if (!tmpl) {
        logf("[placements] observerinfo: no Zipwraith observer to copy");
        return;
    }
    for (const ExtraZipwraith& z : kExtraZipwraiths) {
        JmpRow row = *tmpl;
        setString(table, row, "string_arg0", roomName(z.room));
        setPosition(table, row, z.x, z.y, z.z);
        setNumber(table, row, "room_no", float(z.room));
        table.rows.push_back(std::move(row));
    }
}

void addZipwraithTreasures(Jmp& table) {
    if (table.rows.empty()) return;
    // Any row would serve for the name and the six treasure columns set below; other columns
    // repeat the first row's values.
    const JmpRow tmpl = table.rows.front();
    for (const ExtraZipwraith& z : kExtraZipwraiths) {
        JmpRow row = tmpl;
        setString(table, row, "name", z.name);
        setNumber(table, row, "coin", float(z.coin));
        setNumber(table, row, "bill", float(z.bill));
        setNumber(table, row, "gold", float(z.gold));
        setNumber(table, row, "sapphire", float(z.sapphire));
        setNumber(table, row, "emerald", float(z.emerald));
        setNumber(table, row, "ruby", float(z.ruby));
        table.rows.push_back(std::move(row));
    }
}

// Needs three existing rows and the path's start; otherwise nothing is added.
void addGenerators(const port::archive::Archive& archive, Jmp& table) {
    if (table.rows.size() < 3) return;
    const auto start = readPathStart(archive, "mg_path");
    if (!start) return;
    for (int i = 0; i < 3; ++i) {
        JmpRow row = table.rows[std::size_t(i)];
        setString(table, row, "path_name", "mg_path");
        // The copies stand 60 units apart along x: a start at x = 100 gives 100, 160 and 220.
        setPosition(table, row, (*start)[0] + 60.0f * float(i), (*start)[1], (*start)[2]);
        table.rows.push_back(std::move(row));
    }
}

port::archive::Bytes buildMapArchive2() {
    std::optional<port::archive::Archive> archive = loadDiscArchive("/Map/map2.szp");
    if (!archive) return {};
    port::archive::Archive& a = *archive;
    // Ghosts are patched in first, so in enemyinfo their rows come before the Zipwraiths.
    if (ghostPlacementsEnabled())
        for (const char* name : {"characterinfo", "enemyinfo"})
            patchJmpTable(a, std::string("jmp/") + name, [&](Jmp& t) { addGhostPlacements(a, t, name); });
    if (extraSpiritsEnabled()) {
        patchJmpTable(a, "jmp/enemyinfo", addZipwraithEnemies);
        patchJmpTable(a, "jmp/observerinfo", addZipwraithObservers);
        patchJmpTable(a, "jmp/iyapootable", addZipwraithTreasures);
    }
    const port::archive::Bytes raw = port::archive::build(a);
    port::archive::Bytes packed = compressYay0(raw);
    logf("[placements] map2 rebuilt: %zu bytes raw, %zu compressed", raw.size(), packed.size());
    return packed;
}

// Does not look at the switch itself: map3Key() is 0 when placements are off, and then this
// builder is not called.
port::archive::Bytes buildMapArchive3() {
    std::optional<port::archive::Archive> archive = loadDiscArchive("/Map/map3.szp");
    if (!archive) return {};
    port::archive::Archive& a = *archive;
    patchJmpTable(a, "jmp/generatorinfo", [&](Jmp& t) { addGenerators(a, t); });
    return compressYay0(port::archive::build(a));
}

}  // namespace recomp::unused2
