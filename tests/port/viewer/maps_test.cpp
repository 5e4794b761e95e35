// Maps in the viewer: the furniture table's rows (tables written here field
// by field), the pieces' placements against points turned by hand, the
// game's room table in guest memory, and the requests of maps and rooms
// built from the map tree (viewer_fixtures.py) on a disc image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "port/viewer/furniture.h"
#include "port/viewer/maps.h"
#include "prism/dvd/dvd.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/ctx.h"
#include "src/recomp/game/viewer/model_files.h"
#include "tests/port/viewer/map_disc_suite.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace recomp::viewer;
using recomp::u32;

// ---- the furniture table --------------------------------------------------------

struct Field {
    // Names reach the table as their jmpHash value alone; the text itself is not stored there.
    const char* name;
    // Byte offset inside a row, which descriptors keep in 16 bits.
    std::uint16_t offset;
    std::uint8_t type;  // 0 integer, 1 text, 2 float
};

// Stores big-endian, the byte order of the tables: 0x12345678 becomes 12 34 56 78. The four bytes
// must already exist in `b`, since nothing here grows it.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}
// The float's bit pattern goes through memcpy into an integer, so it gets the same byte order as
// the other fields: 1.0 is stored as 3F 80 00 00.
void putFloat(Bytes& b, std::size_t at, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, at, v);
}

// A table: header, descriptors, then the rows; `count` is the stated row count.
Bytes table(const std::vector<Field>& fields, std::uint32_t rowSize, const std::vector<Bytes>& rows, int count = -1) {
    // Rows start right after a 16-byte header and 12 bytes per descriptor; the 11 fields of kAll
    // put them at 16 + 132 = 148.
    const std::size_t data = 16 + 12 * fields.size();
    Bytes b(data);
    // A negative `count` means the true number of rows; a test passes its own to make the header
    // disagree with the data.
    put32(b, 0, count < 0 ? std::uint32_t(rows.size()) : std::uint32_t(count));
    put32(b, 4, std::uint32_t(fields.size()));
    put32(b, 8, std::uint32_t(data));
    put32(b, 12, rowSize);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Within a descriptor: hash at +0, mask at +4, 16-bit offset at +8, type at +11. The byte
        // at +10 is left zero.
        put32(b, 16 + 12 * i, jmpHash(fields[i].name));
        put32(b, 20 + 12 * i, fields[i].type == 0 ? 0xFFFFFFFFu : 0);
        b[24 + 12 * i] = std::uint8_t(fields[i].offset >> 8);
        b[25 + 12 * i] = std::uint8_t(fields[i].offset);
        b[27 + 12 * i] = fields[i].type;
    }
    // Rows are appended as given. Their length is not checked against `rowSize`, so the caller has
    // to keep the two equal.
    for (const Bytes& r : rows) b.insert(b.end(), r.begin(), r.end());
    return b;
}

// The whole furniture layout: a 40-byte name field (so that names longer
// than 32 bytes can stand in it), the room, then nine floats.
const std::vector<Field> kAll = {{"dmd_name", 0, 1}, {"room_no", 40, 0}, {"pos_x", 44, 2},  {"pos_y", 48, 2},
                                 {"pos_z", 52, 2},   {"dir_x", 56, 2},   {"dir_y", 60, 2},  {"dir_z", 64, 2},
                                 {"scale_x", 68, 2}, {"scale_y", 72, 2}, {"scale_z", 76, 2}};
// The last field, scale_z, starts at 76 and takes 4 bytes; this must change together with the
// offsets in kAll.
constexpr std::uint32_t kRowSize = 80;

// The nine numbers are position, angles in degrees and scale, in the order of kAll, at offsets 44
// to 76. Unused name bytes stay zero, and a name of 40 bytes or more would fill its field with no
// terminator and lose the rest.
Bytes row(const std::string& name, std::uint32_t room, std::array<float, 9> numbers = {1, 2, 3, 0, 90, 0, 2, 3, 4}) {
    Bytes r(kRowSize, 0);
    std::memcpy(r.data(), name.data(), std::min<std::size_t>(name.size(), 40));
    put32(r, 40, room);
    for (std::size_t k = 0; k < 9; ++k) putFloat(r, 44 + 4 * k, numbers[k]);
    return r;
}

// Drops the descriptors whose name begins with `prefix`. The others keep their offsets, so rows
// from row() still match; the dropped fields' bytes remain in each row, but nothing names them.
std::vector<Field> without(const std::vector<Field>& fields, const std::string& prefix) {
    std::vector<Field> out;
    for (const Field& f : fields)
        if (std::string(f.name).rfind(prefix, 0) != 0) out.push_back(f);
    return out;
}

// One line of text for a whole list, so a single comparison covers the number of rows, their order
// and each value. No rows give an empty string, and %g prints whole floats without decimals.
std::string describe(const std::vector<FurnitureRow>& rows) {
    std::string s;
    char buf[160];
    for (const FurnitureRow& r : rows) {
        std::snprintf(buf, sizeof buf, "%s%s@%u p%g,%g,%g d%g,%g,%g s%g,%g,%g", s.empty() ? "" : " | ",
                      r.modelName.c_str(), r.room, r.position[0], r.position[1], r.position[2], r.rotation[0],
                      r.rotation[1], r.rotation[2], r.scale[0], r.scale[1], r.scale[2]);
        s += buf;
    }
    return s;
}

// The three scale names differ in their last letter by one, and so do their hashes; the empty name
// hashes to 0.
TEST(FurnitureTable, NameHashes) {
    const std::pair<const char*, std::uint32_t> vectors[] = {
        {"scale_x", 14972175}, {"scale_y", 14972176}, {"scale_z", 14972177}, {"", 0}, {"a", 97}};
    for (const auto& [name, hash] : vectors) EXPECT_EQ(jmpHash(name), hash) << name;
}

TEST(FurnitureTable, RowsAsTheTableGivesThem) {
    // Both names fit the 40-byte field made here, so when the 33rd character goes missing it is
    // the reader that cut it, not row().
    const std::string n32(32, 'm'), n33 = std::string(32, 'l') + "x";
    const std::vector<Bytes> rows = {row("chair", 1), row("(null)", 1), row("", 2), row(n32, 3), row(n33, 4)};
    const Bytes full = table(kAll, kRowSize, rows);
    Bytes tiny(15, 0);
    Bytes cut = table(kAll, kRowSize, {row("a", 0), row("b", 1), row("c", 2)});
    // The table is 148 + 3 * 80 = 388 bytes and becomes 378; the third row starts at 308 and would
    // need all 388, so two rows are left.
    cut.resize(cut.size() - 10);  // the last row runs past the end
    // The header states 1000 rows while the bytes hold one, so reading has to stop at the end of
    // the data.
    Bytes overstated = table(kAll, kRowSize, {row("a", 0)}, 1000);
    Bytes descriptors = table(kAll, kRowSize, {});
    // Forty descriptors would need 16 + 480 = 496 bytes, and this table has 148.
    put32(descriptors, 4, 40);  // descriptors that the table cannot hold
    // The position and angles that row() writes by default, in the form describe() prints.
    const std::string turned = "p1,2,3 d0,90,0";
    const struct {
        const char* what;
        Bytes bytes;
        std::string rows;
    } cases[] = {
        {"every field; \"(null)\" and empty names left out; 32 bytes whole, more cut", full,
         "chair@1 " + turned + " s2,3,4 | " + n32 + "@3 " + turned + " s2,3,4 | " + std::string(32, 'l') + "@4 " +
             turned + " s2,3,4"},
        {"no scale fields: 1.0", table(without(kAll, "scale"), kRowSize, {row("desk", 5)}),
         "desk@5 " + turned + " s1,1,1"},
        {"no positions or angles: 0.0", table(without(without(kAll, "pos"), "dir"), kRowSize, {row("desk", 5)}),
         "desk@5 p0,0,0 d0,0,0 s2,3,4"},
        {"no dmd_name", table(without(kAll, "dmd"), kRowSize, {row("desk", 5)}), ""},
        {"no room_no", table(without(kAll, "room"), kRowSize, {row("desk", 5)}), ""},
        {"shorter than a header", tiny, ""},
        {"rows cut short: those that fit", cut, "a@0 " + turned + " s2,3,4 | b@1 " + turned + " s2,3,4"},
        {"a row count far beyond the table", overstated, "a@0 " + turned + " s2,3,4"},
        {"descriptors that do not fit", descriptors, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(furnitureRows(c.bytes)), c.rows) << c.what;
}

// ---- placements ----------------------------------------------------------------------

std::array<float, 3> placed(const Affine& m, const std::array<float, 3>& p) {
    // Applies a 3x4 matrix stored row by row: elements 3, 7 and 11 are the translation, added
    // after the 3x3 part has acted on the point.
    std::array<float, 3> out{};
    for (int i = 0; i < 3; ++i)
        out[std::size_t(i)] = m[std::size_t(4 * i)] * p[0] + m[std::size_t(4 * i + 1)] * p[1] +
                              m[std::size_t(4 * i + 2)] * p[2] + m[std::size_t(4 * i + 3)];
    return out;
}

TEST(FurniturePlacement, PointsScaledThenTurnedAboutXYZThenMoved) {
    const struct {
        const char* what;
        std::array<float, 3> position, rotation, scale, point, expected;
    } cases[] = {
        {"identity", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 2, 3}, {1, 2, 3}},
        {"moved only", {10, -5, 7}, {0, 0, 0}, {1, 1, 1}, {1, 2, 3}, {11, -3, 10}},
        {"dir_y 90 maps +X to -Z", {0, 0, 0}, {0, 90, 0}, {1, 1, 1}, {1, 0, 0}, {0, 0, -1}},
        {"dir_x 90 maps +Y to +Z", {0, 0, 0}, {90, 0, 0}, {1, 1, 1}, {0, 1, 0}, {0, 0, 1}},
        {"dir_z 90 maps +X to +Y", {0, 0, 0}, {0, 0, 90}, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}},
        // Scaled before it is turned: +Z scaled by 3, then onto +X.
        {"scale first", {0, 0, 0}, {0, 90, 0}, {1, 1, 3}, {0, 0, 1}, {3, 0, 0}},
        // About X first, then Y: +Y goes to +Z, then to +X.
        {"X before Y", {0, 0, 0}, {90, 90, 0}, {1, 1, 1}, {0, 1, 0}, {1, 0, 0}},
        // Y before Z: +X goes to -Z, which Z leaves alone; then moved.
        {"Y before Z, then moved", {1, 2, 3}, {0, 90, 90}, {1, 1, 1}, {1, 0, 0}, {1, 2, 2}},
    };
    for (const auto& c : cases) {
        // Compared within a tolerance because the sine and cosine of a 90 degree angle held in
        // radians do not come out as exact 0 and 1.
        const std::array<float, 3> got = placed(furniturePlacement(c.position, c.rotation, c.scale), c.point);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[std::size_t(k)], c.expected[std::size_t(k)], 1e-5f) << c.what;
    }
}

TEST(FurniturePlacement, AffineProductAddsTheFirstTranslation) {
    // A turns +X to +Y and moves by (1,2,3); B moves by (4,5,6): A x B moves
    // by A's turn of (4,5,6) plus (1,2,3).
    const Affine a{0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3};
    const Affine b{1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6};
    // The order of the factors matters: A's turn takes (4,5,6) to (-5,4,6), and adding (1,2,3)
    // gives (-4,6,9), the last column expected below.
    const Affine ab = mulAffine(a, b);
    const Affine expected{0, -1, 0, -4, 1, 0, 0, 6, 0, 0, 1, 9};
    for (std::size_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(ab[i], expected[i]) << i;
}

// A room of -1 stands for all rooms, and a missing room number gives the same. Text without a map
// number falls back to map 2.
TEST(MapRequestText, MapAndRoom) {
    const std::pair<const char*, std::pair<int, int>> cases[] = {{"2", {2, -1}},   {"7", {7, -1}}, {"3:1", {3, 1}},
                                                                 {"x", {2, -1}},   {"", {2, -1}},  {"4:", {4, -1}},
                                                                 {"5:-1", {5, -1}}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseMapRequest(text), expected) << text;
}

// ---- the room table and map loads ------------------------------------------------

constexpr u32 kRoomTable = 0x802FF218, kText = 0x80400000;

// Writes the string with its terminator and moves `at` past it, so calls in a row pack strings end
// to end. The result is the guest address of the first character, ready to be stored as a pointer.
u32 writeText(u32& at, const char* s) {
    const u32 start = at;
    for (;; ++s) {
        recomp::wr8(at++, recomp::u8(*s));
        if (!*s) break;
    }
    return start;
}

// The disc and guest memory are made once for the suite, while the room table and viewer state are
// written anew before each test, so a test may change either.
class Maps : public viewertest::MapDiscSuite {
protected:
    void SetUp() override {
        using recomp::wr32;
        // Clears the first 16 record pointers, so a map not filled in below, such as map 0, has no
        // record.
        std::memset(recomp::hostp(kRoomTable), 0, 64);
        u32 at = kText;
        // Map 2: the hall, the study and a name pointer that is none; map 3:
        // the cellar; map 4: a list pointer that is none; map 5: a record
        // outside main memory.
        const u32 names2 = at;
        // Reserves the pointer list before any text is written, or the first name would land on
        // top of it. Three pointers use 12 of the 16 bytes.
        at += 16;
        wr32(names2, writeText(at, "/Map/map2/hall.arc"));
        wr32(names2 + 4, writeText(at, "/Map/map2/study.arc"));
        wr32(names2 + 8, 0x01000000);
        // Strings end at any byte, so the address is rounded up to a multiple of 4 before words
        // are stored: the names of map 2 end at 0x80400037 and this list starts at 0x80400038.
        const u32 names3 = at = (at + 3) & ~3u;
        at += 4;
        wr32(names3, writeText(at, "/Map/map3/cellar.arc"));
        const u32 records = (at + 3) & ~3u;
        const u32 lists[] = {names2, names3, 0x00001000};
        const u32 counts[] = {3, 1, 1};
        for (u32 i = 0; i < 3; ++i) {
            // The room count is the record's first byte, hence the shift into the top byte of a
            // big-endian word; the pointer to the name list follows at +4.
            wr32(records + 8 * i, counts[i] << 24);
            wr32(records + 8 * i + 4, lists[i]);
            wr32(kRoomTable + 4 * (2 + i), records + 8 * i);
        }
        wr32(kRoomTable + 4 * 5, 0x90000000);
        // The room list is kept between calls, so one read by an earlier test would hide the table
        // just written.
        forgetRoomList();
        ViewerRequest drop;
        // Takes away a request an earlier test may have left, so that load() sees its own.
        takeRequest(drop);
        // Start values that a map load is expected to replace, or to leave alone when there is no
        // room model to aim the camera at; the odd ones, such as -1 and "old", make either outcome
        // visible.
        withState([](ViewerState& s) {
            s.cameraMode = CameraMode::Orbit;
            s.flyPos = {-1, -1, -1};
            s.yaw = 0.6f, s.pitch = 0.25f, s.flySpeed = 30, s.spin = true;
            s.furniture = true, s.furnitureAnims = false;
            s.isGhost = true, s.summaryText = "old";
        });
    }

    // Builds the request and takes it at once, with the load's printed lines captured and dropped
    // to keep the test output short.
    static ViewerRequest load(int map, int room) {
        testing::internal::CaptureStdout();
        loadMap(map, room);
        testing::internal::GetCapturedStdout();
        ViewerRequest r;
        EXPECT_TRUE(takeRequest(r));
        return r;
    }
    // Entries in load order: "*" marks one with a placement, and "+" precedes the name of its
    // first animation, if it has one.
    static std::string names(const ViewerRequest& r) {
        std::string s;
        for (const LoadEntry& e : r.entries)
            s += (s.empty() ? "" : " ") + e.name + (e.hasPlacement ? "*" : "") +
                 (e.anims.empty() ? "" : "+" + e.anims[0].name);
        return s;
    }
};

std::string roomsText(const std::vector<RoomRow>& rows) {
    std::string s;
    for (const RoomRow& r : rows) s += (s.empty() ? "" : " ") + std::to_string(r.number) + "=" + r.name;
    return s;
}

TEST_F(Maps, RoomListsFromTheGamesTable) {
    EXPECT_EQ(roomsText(buildRoomList(2)), "0=/Map/map2/hall.arc 1=/Map/map2/study.arc");
    EXPECT_EQ(roomsText(buildRoomList(3)), "0=/Map/map3/cellar.arc");
    EXPECT_EQ(roomsText(buildRoomList(4)), "") << "a list pointer outside main memory";
    EXPECT_EQ(roomsText(buildRoomList(5)), "") << "a record outside main memory";
    EXPECT_EQ(roomsText(buildRoomList(0)), "") << "no record";
    // Kept for the map it was read for; read again for another map.
    EXPECT_EQ(roomsText(buildRoomList(2)), "0=/Map/map2/hall.arc 1=/Map/map2/study.arc");
    // Follows the table's entry for map 2 (4 * 2 = 8 bytes in) to its record and changes the count
    // there, leaving the name list as it was.
    recomp::wr32(recomp::rd32(kRoomTable + 8), 1u << 24);  // map 2 now has one room
    EXPECT_EQ(roomsText(buildRoomList(2)), "0=/Map/map2/hall.arc 1=/Map/map2/study.arc") << "cached";
    // Only one map's list is kept, so asking for map 3 pushes out map 2's and the next call reads
    // the changed count.
    buildRoomList(3);
    EXPECT_EQ(roomsText(buildRoomList(2)), "0=/Map/map2/hall.arc");
}

TEST_F(Maps, RequestsOfMapsAndRooms) {
    const struct {
        const char* what;
        int map, room;
        bool furniture, anims;
        std::string label, entries;
        bool camera;
    } cases[] = {
        {"every room", 2, -1, true, false, "map 2 all rooms (1 furniture models not found)",
         "/Map/map2/hall.arc:room.bin /Map/map2/hall.arc:chair.bin* /Map/map2/study.arc:room.bin "
         "/Map/map2/study.arc:desk.bin*",
         true},
        {"one room", 2, 0, true, false, "map 2 room 0", "/Map/map2/hall.arc:room.bin /Map/map2/hall.arc:chair.bin*",
         true},
        {"with the action animations", 2, 0, true, true, "map 2 room 0",
         "/Map/map2/hall.arc:room.bin /Map/map2/hall.arc:chair.bin*+anm/chair_1.anm", true},
        {"Furniture off: no note", 2, -1, false, false, "map 2 all rooms",
         "/Map/map2/hall.arc:room.bin /Map/map2/study.arc:room.bin", true},
        {"a room nobody has", 2, 9, true, false, "map 2 room 9", "", false},
        {"no room model: furniture only", 3, -1, true, false, "map 3 all rooms", "/Map/map3/cellar.arc:crate.bin*",
         false},
        {"a map without rooms", 0, -1, true, false, "map 0 all rooms", "", false},
    };
    for (const auto& c : cases) {
        // gtest runs SetUp once per test, not per case, so it is repeated here; otherwise the
        // camera and cleared texts of one case would carry over to the next.
        SetUp();
        withState([&](ViewerState& s) { s.furniture = c.furniture, s.furnitureAnims = c.anims; });
        const ViewerRequest r = load(c.map, c.room);
        EXPECT_TRUE(r.isScene) << c.what;
        EXPECT_EQ(r.label, c.label) << c.what;
        EXPECT_EQ(names(r), c.entries) << c.what;
        // The box comes from room models alone, so it stays empty for map 3, which has just a
        // crate, and for requests with no entries.
        EXPECT_EQ(!r.box.empty(), c.camera) << c.what;
        withState([&](ViewerState& s) {
            // The ghost flag and the old summary are cleared even when the request ends up with
            // nothing to load.
            EXPECT_FALSE(s.isGhost) << c.what;
            EXPECT_EQ(s.summaryText, "") << c.what;
            EXPECT_EQ(s.cameraMode, c.camera ? CameraMode::Fly : CameraMode::Orbit) << c.what;
            if (!c.camera) {
                EXPECT_EQ(s.flyPos, (std::array<float, 3>{-1, -1, -1})) << c.what;
            }
        });
    }
}

// The whole map: the box of both room models (x -100..300, y 0..50, z
// -50..80; furniture boxes are not merged), R 200 and d 680; the chair's
// placement from its row (dir_y 90 at 10 0 5); the cellar's crate at scale
// 1.0 from a table without scales.
TEST_F(Maps, TheBoxTheCameraAndThePlacements) {
    const ViewerRequest r = load(2, -1);
    EXPECT_EQ(r.box.min, (std::array<float, 3>{-100, 0, -50}));
    EXPECT_EQ(r.box.max, (std::array<float, 3>{300, 50, 80}));
    withState([](ViewerState& s) {
        EXPECT_NEAR(s.flyPos[0], 100, 1e-3);
        // The factors are the sine and cosine of 0.45, the downward pitch checked below: from the
        // centre (100, 25, 15) the camera goes 680 back along its view, to about y 320.8 and z
        // 627.3.
        EXPECT_NEAR(s.flyPos[1], 25 + 0.43496552 * 680, 1e-2);
        EXPECT_NEAR(s.flyPos[2], 15 + 0.90044713 * 680, 1e-2);
        EXPECT_EQ(s.yaw, 0.0f);
        EXPECT_EQ(s.pitch, -0.45f);
        EXPECT_EQ(s.flySpeed, 5.0f) << "200 / 60 clamped to 5";
        EXPECT_FALSE(s.spin);
    });
    ASSERT_EQ(r.entries.size(), 4u);
    // A room model keeps the identity matrix as well as a cleared flag.
    EXPECT_EQ(r.entries[0].hasPlacement, 0);
    EXPECT_EQ(r.entries[0].placement, identityPlacement());
    const Affine chair = r.entries[1].placement;
    // The quarter turn about Y takes +X to -Z, and the row's position is added: (0, 0, -1) + (10,
    // 0, 5) = (10, 0, 4).
    const std::array<float, 3> x = placed(chair, {1, 0, 0});
    EXPECT_NEAR(x[0], 10, 1e-5);
    EXPECT_NEAR(x[1], 0, 1e-5);
    EXPECT_NEAR(x[2], 4, 1e-5);
    const ViewerRequest cellar = load(3, -1);
    // An ASSERT, because the next line indexes the entry and must not run on an empty list.
    ASSERT_EQ(cellar.entries.size(), 1u);
    EXPECT_EQ(cellar.entries[0].placement, (Affine{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3}));
}

}  // namespace
