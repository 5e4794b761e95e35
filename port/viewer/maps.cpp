// The room table's layout as the viewer reads it (not checked against
// retail data): one word per map pointing at the map's record; the record's
// byte +0 is its room count and its word +4 points at an array of pointers
// to the rooms' zero-terminated disc paths.
#include "port/viewer/maps.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "port/viewer/archive_entries.h"
#include "port/viewer/disc_files.h"
#include "port/viewer/furniture.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/ctx.h"
#include "src/recomp/game/viewer/bounds.h"
#include "src/recomp/game/viewer/model_files.h"

namespace recomp::viewer {
namespace {

constexpr u32 kRoomTable = 0x802ff218;
constexpr u32 kLongestName = 256;

struct RoomCache {
    int map = INT_MIN;
    std::vector<RoomRow> rows;
};
RoomCache& roomCache() {
    static RoomCache c;
    return c;
}

std::vector<RoomRow> readRooms(int map) {
    std::vector<RoomRow> rows;
    // A negative map has to stop here, because the cast to u32 further down would turn it into an
    // offset before the table.
    if (!g_mem || map < 0) return rows;
    const u32 table = ver::translateUsAddress(kRoomTable);
    if (table == 0) return rows;
    const u32 record = rd32(table + 4 * u32(map));
    if (!isMainRam(record)) return rows;
    const u32 names = rd32(record + 4);
    if (!isMainRam(names)) return rows;
    const u32 count = rd8(record);
    for (u32 i = 0; i < count; ++i) {
        const u32 name = rd32(names + 4 * i);
        // A room whose name pointer is outside main memory is left out, but the others keep their
        // own index: with three rooms and a bad second pointer the rows are numbered 0 and 2.
        // Furniture and room requests are matched by that number, not by position in the list.
        if (isMainRam(name)) rows.push_back({int(i), mainRamText(name, kLongestName)});
    }
    return rows;
}

// Each of the box's values that is a sane coordinate widens the scene box.
void mergeBox(Box& into, const Box& b) {
    if (b.empty()) return;
    for (std::size_t k = 0; k < 3; ++k)
        for (const float v : {b.min[k], b.max[k]}) {
            // The test is per value, so one bad corner does not discard the box. With a scene from
            // 0 to 10 and a box of -5 to infinity on that axis, the result is -5 to 10.
            if (!std::isfinite(v) || std::fabs(v) >= 1e7f) continue;
            into.min[k] = std::min(into.min[k], v);
            into.max[k] = std::max(into.max[k], v);
        }
}

// The room's own model and the furniture its rows put there.
void addRoom(ViewerRequest& r, const RoomRow& room, const std::vector<FurnitureRow>& furniture, bool anims,
             int& notFound) {
    const std::vector<ArchiveEntry> entries = archiveEntries(readDiscFile(room.name));
    auto nameOf = [&](const ArchiveEntry& e) -> const std::string& { return e.name.empty() ? room.name : e.name; };
    const ArchiveEntry* model = nullptr;
    // No break here, so the last unnamed or room.bin entry wins. The search by kind runs only when
    // there is none, and takes the first.
    for (const ArchiveEntry& e : entries)
        if (e.name.empty() || e.name == "room.bin") model = &e;
    if (!model)
        for (const ArchiveEntry& e : entries)
            if (modelKind(nameOf(e), e.bytes) == kBin) {
                model = &e;
                break;
            }
    // A room.bin that is not of kind kBin gives no room model and does not fall back to another
    // entry; the furniture is still added.
    if (model && modelKind(nameOf(*model), model->bytes) == kBin) {
        LoadEntry load;
        load.kind = kBin;
        load.modelFile = model->bytes;
        load.placement = identityPlacement();
        load.name = model->name.empty() ? room.name : room.name + ":" + model->name;
        r.entries.push_back(std::move(load));
        // Only room models widen the box, so furniture has no effect on the camera.
        mergeBox(r.box, binBox(model->bytes));
    }
    for (const FurnitureRow& row : furniture) {
        if (int(row.room) != room.number) continue;
        const std::string file = row.modelName + ".bin";
        const ArchiveEntry* e = lastEntryNamed(entries, file);
        if (!e || modelKind(file, e->bytes) != kBin) {
            // Counted per row, so a missing model placed three times adds three to the number in
            // the label.
            ++notFound;
            continue;
        }
        LoadEntry load;
        load.kind = kBin;
        load.modelFile = e->bytes;
        load.placement = furniturePlacement(row.position, row.rotation, row.scale);
        load.hasPlacement = 1;
        load.name = room.name + ":" + file;
        if (anims) {
            const std::string anim = "anm/" + row.modelName + "_1.anm";
            for (const ArchiveEntry& a : entries)
                if (a.name == anim && a.bytes.size() >= 24) load.anims.push_back({kAnm, a.name, a.bytes});
        }
        r.entries.push_back(std::move(load));
    }
}

}  // namespace

// The reference points into the shared cache, so a call for another map or forgetRoomList changes
// what it shows. An empty result is cached as well and stays until one of those happens.
const std::vector<RoomRow>& buildRoomList(int map) {
    RoomCache& c = roomCache();
    if (c.map != map) {
        c.rows = readRooms(map);
        c.map = map;
    }
    return c.rows;
}

void forgetRoomList() { roomCache() = RoomCache{}; }

void loadMap(int map, int room) {
    const std::vector<RoomRow> rooms = buildRoomList(map);
    bool furniture = true, anims = false;
    withState([&](ViewerState& s) { furniture = s.furniture, anims = s.furnitureAnims; });

    ViewerRequest r;
    r.isScene = true;
    const std::vector<FurnitureRow> rows = furniture ? readFurniture(map) : std::vector<FurnitureRow>{};
    int notFound = 0;
    std::size_t chosen = 0;
    for (const RoomRow& each : rooms)
        if (room == -1 || each.number == room) {
            addRoom(r, each, rows, anims, notFound);
            ++chosen;
        }

    char label[96];
    const std::string where = room == -1 ? std::string("all rooms") : "room " + std::to_string(room);
    const std::string note = notFound ? " (" + std::to_string(notFound) + " furniture models not found)" : "";
    std::snprintf(label, sizeof label, "map %d %s%s", map, where.c_str(), note.c_str());
    r.label = label;

    // A fly camera 0.45 radian above the horizon, looking at the box's centre.
    const Box box = r.box;
    const bool camera = !box.empty();
    std::array<float, 3> eye{};
    float speed = 0;
    if (camera) {
        const float hx = std::max(0.0f, (box.max[0] - box.min[0]) / 2), hy = (box.max[1] - box.min[1]) / 2,
                    hz = (box.max[2] - box.min[2]) / 2;
        // A box 2000 wide, 400 high and 1000 deep has a radius of 1000, so d is 2600, the eye sits
        // about 1131 above the centre and 2341 from it along +z, and the speed is about 16.7.
        const float radius = std::max({hx, hy, hz});
        const float d = 2.4f * radius + 200.0f;
        // The two factors are the sine and cosine of 0.45, the angle set as pitch below; change
        // one without the others and the view misses the centre.
        eye = {(box.min[0] + box.max[0]) / 2, (box.min[1] + box.max[1]) / 2 + 0.43496552f * d,
               (box.min[2] + box.max[2]) / 2 + 0.90044713f * d};
        speed = std::clamp(radius / 60.0f, 5.0f, 300.0f);
    }
    const std::size_t pieces = r.entries.size();
    submitRequest(std::move(r), [&](ViewerState& s) {
        s.isGhost = false;
        s.summaryText.clear();
        // Without a box the ghost flag and summary are still reset, but the camera stays as it
        // was.
        if (!camera) return;
        s.flyPos = eye;
        s.yaw = 0.0f, s.pitch = -0.45f;
        s.flySpeed = speed;
        s.cameraMode = CameraMode::Fly;
        s.spin = false;
    });
    char cameraText[96] = "camera unchanged";
    if (camera)
        std::snprintf(cameraText, sizeof cameraText, "fly camera at %.1f %.1f %.1f speed %.2f", double(eye[0]),
                      double(eye[1]), double(eye[2]), double(speed));
    logf("[viewer] map request %s: %zu of %zu rooms, %zu models, %s", label, chosen, rooms.size(), pieces, cameraText);
}

std::pair<int, int> parseMapRequest(const std::string& text) {
    // sscanf leaves what it can't read untouched and stops at the first failure: 5 gives map 5 and
    // all rooms, 5:3 gives room 3 of it, and x:3 gives map 2 and all rooms.
    int map = 2, room = -1;
    std::sscanf(text.c_str(), "%d:%d", &map, &room);
    return {map, room};
}

}  // namespace recomp::viewer
