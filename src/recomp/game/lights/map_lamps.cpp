/*
 * Collects the lamps and room colours of the current map from its tables, and answers from guest
 * memory whether a room is lit or shown. loadMapLamps refills the lamp list and the colours when
 * the map number changes, and mapLamps and roomColor then read that shared state. Lit answers have
 * a cache of their own that lasts until clearRoomLightCache. On a cache miss the game's own test
 * runs if setPassContext has supplied a context, otherwise a bit of the room record decides.
 */
#include "src/recomp/game/lights/map_lamps.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/lights/game_data.h"
#include "src/recomp/game/lights/light_list.h"
#include "src/recomp/game/lights/world_effects.h"

namespace recomp::lights {

namespace {

using unused2::Jmp;
using unused2::JmpField;

// The game's data (canonical addresses; unverified against a disc).
constexpr u32 kCurrentMap = 0x804D80C8;
constexpr u32 kRoomRecords = 0x804D8178;  // pointer to 332-byte room records
constexpr u32 kRoomRecordBytes = 332;
constexpr u32 kRoomDisplaySelector = 0x804D8158;  // signed byte
constexpr u32 kRoomDisplayTables = 0x803A4BB0;    // words, 4 bytes apart
constexpr u32 kRoomDisplayEntryBytes = 12;
constexpr u32 kMaxMap = 20;
constexpr size_t kMaxObjects = 4000, kMaxRooms = 200, kMaxDescriptors = 64;

struct State {
    std::vector<MapLamp> lamps;
    std::unordered_map<int, u32> colours;
    // Starts at -1 so that the first real map number counts as a change.
    int map = -1;
    std::unordered_map<int, bool> lit;
    // Borrowed, not owned: whoever sets it must set null before the context goes away.
    Ctx* pass = nullptr;
    u32 litFn = 0;
    bool litLooked = false;
};
State& st() {
    static State s;
    return s;
}
MapTablesReader g_reader = nullptr;

// A field among the first 64 descriptors.
const JmpField* field(const Jmp& t, const char* name) {
    const u32 h = unused2::jmpHash(name);
    for (size_t i = 0; i < t.fields.size() && i < kMaxDescriptors; ++i)
        if (t.fields[i].hash == h) return &t.fields[i];
    return nullptr;
}

// A position component: a float field's bits, an integer field's value, 0
// when the field is missing.
float number(const JmpField* f, const unused2::JmpRow& row) {
    if (!f || f->type == unused2::kJmpString) return 0;
    // A float is fetched through a substitute descriptor with a full mask at the same offset, so
    // its 32 bits arrive unaltered for the memcpy below.
    const u32 word = f->type == unused2::kJmpFloat ? unused2::getInt({f->hash, 0xFFFFFFFFu, f->offset, 0, 0}, row)
                                                   : unused2::getInt(*f, row);
    if (f->type != unused2::kJmpFloat) return float(word);
    float v;
    std::memcpy(&v, &word, 4);
    return v;
}

std::string text(const Jmp& t, const unused2::JmpRow& row, const char* name) {
    const JmpField* f = field(t, name);
    if (!f) return {};
    return unused2::getString(t, row, name);
}

void addLamp(const float p[3], bool chandelier, u32 id) {
    MapLamp l;
    std::memcpy(l.position, p, sizeof l.position);
    l.chandelier = chandelier;
    l.id = id;
    // Looked up at the adjusted light position, not the object's origin; -1 when no room box holds
    // it.
    l.room = roomAt(l.position);
    st().lamps.push_back(l);
}

void readTables(const MapTables& t) {
    if (t.objinfo && field(*t.objinfo, "name")) {
        const Jmp& j = *t.objinfo;
        const JmpField *x = field(j, "pos_x"), *y = field(j, "pos_y"), *z = field(j, "pos_z");
        for (size_t i = 0; i < j.rows.size() && i < kMaxObjects; ++i) {
            if (text(j, j.rows[i], "name") != "chandelier") continue;
            // The light sits 40 units below the object's position, so a chandelier at height 300
            // shines from 260.
            const float p[3] = {number(x, j.rows[i]), number(y, j.rows[i]) - 40, number(z, j.rows[i])};
            // The id uses the row number rather than a count of lamps found, so row 3 is
            // 0x57100003 whatever the rows before it hold. The row limit keeps the ids of the two
            // tables apart.
            addLamp(p, true, 0x57100000u + u32(i));
        }
    }
    if (t.furnitureinfo) {
        const Jmp& j = *t.furnitureinfo;
        const JmpField *x = field(j, "pos_x"), *y = field(j, "pos_y"), *z = field(j, "pos_z");
        for (size_t i = 0; i < j.rows.size() && i < kMaxObjects; ++i) {
            bool chandelier = false;
            if (!isLampFurniture(text(j, j.rows[i], "dmd_name").c_str(), chandelier)) continue;
            // A chandelier's light goes 60 units below its position, a standing lamp's 90 above.
            const float p[3] = {number(x, j.rows[i]), number(y, j.rows[i]) + (chandelier ? -60.0f : 90.0f),
                                number(z, j.rows[i])};
            addLamp(p, chandelier, 0x57200000u + u32(i));
        }
    }
    if (t.roominfo) {
        const Jmp& j = *t.roominfo;
        const JmpField *no = field(j, "RoomNo"), *r = field(j, "LightColorR"), *g = field(j, "LightColorG"),
                       *b = field(j, "LightColorB");
        auto channel = [](const JmpField* f, const unused2::JmpRow& row) {
            // A missing column counts as full brightness, so a table without colours gives white.
            return f ? unused2::getInt(*f, row) & 0xFF : 0xFFu;
        };
        for (size_t i = 0; i < j.rows.size() && i < kMaxRooms; ++i) {
            const int room = no ? int(unused2::getInt(*no, j.rows[i])) : -1;
            // Packed as 0xRRGGBB: 255, 128, 0 becomes 0xFF8000. A later row for the same room
            // replaces the earlier one.
            st().colours[room] = channel(r, j.rows[i]) << 16 | channel(g, j.rows[i]) << 8 | channel(b, j.rows[i]);
        }
    }
}

bool startsWith(const char* s, const char* p) { return std::strncmp(s, p, std::strlen(p)) == 0; }

}  // namespace

void setMapTablesReader(MapTablesReader reader) { g_reader = reader; }

void loadMapLamps() {
    State& s = st();
    const int m = int(rd32(ver::mapped<kCurrentMap>()));
    if (m == s.map) return;
    // Returns before the map is noted, so the next call tries again until the room table exists.
    if (rd32(ver::mapped<kRoomTablePointer>()) == 0) return;
    // Noted before reading, so a map whose tables cannot be read is left without lamps and not
    // read again until the number changes.
    s.map = m;
    s.lamps.clear();
    s.colours.clear();
    // The unsigned cast sends negative map numbers out of range too.
    if (u32(m) > kMaxMap) return;
    MapTables tables;
    if (!g_reader || !g_reader(m, tables)) return;
    readTables(tables);
    if (worldLightLog() != 0)
        logf("[worldlight] map %d lamps: %zu, %zu room colors", m, s.lamps.size(), s.colours.size());
}

const std::vector<MapLamp>& mapLamps() { return st().lamps; }

std::optional<u32> roomColor(int room) {
    auto it = st().colours.find(room);
    if (it == st().colours.end()) return std::nullopt;
    return it->second;
}

// Matches by prefix and case, chandeliers first: "o_syan2" is a chandelier, "lamp01" a plain lamp,
// and "Lamp01" neither.
bool isLampFurniture(const char* name, bool& chandelier) {
    chandelier = false;
    if (!name) return false;
    for (const char* p : {"syan", "o_syan", "osyan", "shan"})
        if (startsWith(name, p)) return chandelier = true;
    for (const char* p : {"a_lamp", "lamp", "a_ligh", "a_lump"})
        if (startsWith(name, p)) return true;
    return false;
}

bool roomLightsOn(int room) {
    if (room < 0 || room >= 128) return false;
    State& s = st();
    // Answers are kept whether true or false, including the false for a bad record pointer, so a
    // light switched in the game shows only after the cache is cleared.
    if (auto it = s.lit.find(room); it != s.lit.end()) return it->second;
    const u32 records = rd32(ver::mapped<kRoomRecords>());
    bool on = false;
    if (isGuestPtr(records)) {
        const u32 record = records + u32(room) * kRoomRecordBytes;
        if (!s.litLooked) {
            // Set whether or not the symbol is found, so a failed search is not repeated for each
            // room.
            s.litLooked = true;
            s.litFn = findGuestSymbol("fn_80018D78");
        }
        if (s.pass && s.litFn) {
            // The guest call runs on the live context and overwrites its registers; putting the
            // copy back lets the surrounding pass go on with its own values.
            const Ctx saved = *s.pass;
            on = callGuest(*s.pass, s.litFn, record) != 0;
            *s.pass = saved;
        } else {
            on = (rd8(record + 6) & 0x80) != 0;
        }
    }
    s.lit[room] = on;
    return on;
}

bool roomShown(int room) {
    if (room < 0) return false;
    const s8 selector = s8(rd8(ver::mapped<kRoomDisplaySelector>()));
    // The selector is signed and the address arithmetic wraps: -1 reads the word just before the
    // table base.
    const u32 table = rd32(ver::mapped<kRoomDisplayTables>() + u32(s32(selector) * 4));
    if (!isGuestPtr(table)) return false;
    // Bit 0 of the entry's first halfword; room 5 reads at byte 60.
    return (rd16(table + u32(room) * kRoomDisplayEntryBytes) & 1) != 0;
}

void clearRoomLightCache() { st().lit.clear(); }
void setPassContext(Ctx* c) { st().pass = c; }

namespace detail {
void resetMapLampsForTest() { st() = State{}; }
}  // namespace detail

}  // namespace recomp::lights
