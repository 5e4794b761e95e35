// The leftover room models' files. Archives made by the shared tree writer
// get a member replaced, in place or appended, and are read back with the
// tree reader (not the entry lookup the replacement uses). The rooms slot
// serves a visit's rebuilt file from real files behind the disc-file calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "port/archive/rarc.h"
#include "port/rooms/room_files.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/options/rooms.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using port::rooms::Bytes;

Bytes filled(std::size_t n, std::uint8_t first) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// An archive of a "room.bin" of `roomSize` bytes and an "after.bin" behind it.
Bytes roomArchive(std::size_t roomSize) {
    port::archive::Archive a;
    a.directories.push_back({"room", {}});
    port::archive::Node room, after;
    room.name = "room.bin", room.data = filled(roomSize, 1);
    after.name = "after.bin", after.data = filled(40, 100);
    a.directories[0].nodes = {room, after};
    return port::archive::build(a);
}

Bytes memberOf(const Bytes& archive, const char* path) {
    port::archive::Archive a;
    if (!port::archive::parse(a, archive)) return {};
    const port::archive::Node* n = port::archive::find(a, path);
    return n ? n->data : Bytes{};
}

TEST(RoomFiles, AMemberReplacedInPlaceOrAppended) {
    struct Row {
        const char* what;
        std::size_t oldSize, newSize;
        bool inPlace;
    };
    for (const Row& r : {Row{"smaller: in place", 96, 40, true}, Row{"the same size: in place", 64, 64, true},
                         Row{"larger: appended", 40, 200, false}}) {
        SCOPED_TRACE(r.what);
        const Bytes archive = roomArchive(r.oldSize);
        const Bytes leftover = filled(r.newSize, 7);
        const Bytes out = port::rooms::replaceMember(archive, "room.bin", leftover);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(memberOf(out, "room.bin"), leftover);
        EXPECT_EQ(memberOf(out, "after.bin"), filled(40, 100)) << "the other member stays";
        Bytes viaLookup;
        ASSERT_TRUE(port::rooms::archiveMember(out, "room.bin", viaLookup));
        EXPECT_EQ(viaLookup, leftover);
        const std::uint32_t dataStart = be32(archive, 0x0C) + 32;
        if (r.inPlace) {
            EXPECT_EQ(out.size(), archive.size());
            EXPECT_EQ(be32(out, 0x04), be32(archive, 0x04));
            // The old member's space behind the new bytes is zeroed.
            const std::size_t at = std::search(out.begin(), out.end(), leftover.begin(), leftover.end()) - out.begin();
            for (std::size_t i = at + r.newSize; i < at + r.oldSize; ++i) ASSERT_EQ(out[i], 0) << i;
        } else {
            const std::size_t padded = (archive.size() + 31) & ~std::size_t(31);
            EXPECT_EQ(out.size(), (padded + r.newSize + 31) & ~std::size_t(31));
            EXPECT_EQ(std::memcmp(out.data() + padded, leftover.data(), r.newSize), 0) << "appended 32-aligned";
            EXPECT_EQ(be32(out, 0x04), out.size());
            EXPECT_EQ(be32(out, 0x10), out.size() - dataStart);
            EXPECT_EQ(be32(out, 0x14), out.size() - dataStart);
        }
    }
    Bytes none;
    EXPECT_TRUE(port::rooms::replaceMember(roomArchive(8), "missing.bin", filled(4, 0)).empty());
    EXPECT_FALSE(port::rooms::archiveMember(filled(200, 0), "room.bin", none)) << "not an archive";
    const Bytes whole = roomArchive(64);
    EXPECT_FALSE(port::rooms::archiveMember(Bytes(whole.begin(), whole.begin() + 60), "room.bin", none)) << "cut short";
}

// Disc files from a folder, through the same calls the DVD layer installs.
fs::path g_disc;
bool openFile(void*, const char* path, void** file, std::uint32_t* length) {
    const fs::path p = g_disc / (path + 1);
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    if (ec) return false;
    *file = new std::string(p.string());
    *length = static_cast<std::uint32_t>(n);
    return true;
}
std::int32_t readFile(void*, void* file, void* dst, std::int32_t length, std::int32_t offset, std::int32_t) {
    std::ifstream in(*static_cast<std::string*>(file), std::ios::binary);
    in.seekg(offset);
    in.read(static_cast<char*>(dst), length);
    return static_cast<std::int32_t>(in.gcount());
}
void closeFile(void*, void* file) { delete static_cast<std::string*>(file); }

int g_warps = 0;
bool warp(int map, int appear) {
    ++g_warps;
    return map >= 0 && appear == 0;
}

void writeFile(const fs::path& p, const Bytes& b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

class RoomsSlot : public ::testing::Test {
protected:
    void SetUp() override {
        g_disc = dir_.path();
        port::archive::setDiscFileCalls({nullptr, openFile, readFile, closeFile});
        port::rooms::connect();
        recomp::rooms::setWarpRequest(warp);
        unsetenv("QV_DEV_ROOM_RETAIL");
        recomp::rooms::resetForTest();
    }
    void TearDown() override {
        recomp::rooms::resetForTest();
        port::archive::setDiscFileCalls({});
    }
    test_support::TempDir dir_{"rooms_slot"};
};

// Row 2: the breaker room's archive with its room model replaced by the
// older one it keeps; its reads at the served size's boundary.
TEST_F(RoomsSlot, AVisitServesTheRebuiltArchiveUntilItEnds) {
    const Bytes retail = roomArchive(64);
    port::archive::Archive a;
    ASSERT_TRUE(port::archive::parse(a, retail));
    port::archive::Node older;
    older.name = "b1_c_67.bin", older.data = filled(150, 50);
    a.directories[0].nodes.push_back(older);
    const Bytes withOlder = port::archive::build(a);
    writeFile(g_disc / "Orvath/map2/room_67.arc", withOlder);
    const char* path = "/Orvath/map2/room_67.arc";

    EXPECT_EQ(recomp::rooms::openOverride(path), -1) << "no visit";
    recomp::rooms::visit(2);
    EXPECT_EQ(g_warps, 1);
    EXPECT_EQ(recomp::rooms::current(), 2);
    EXPECT_EQ(recomp::rooms::openOverride("/Orvath/map2/room_07.arc"), -1) << "another file";
    const std::int32_t id = recomp::rooms::openOverride(path);
    ASSERT_EQ(id, 0x48000002);
    EXPECT_TRUE(recomp::rooms::isOverrideHandle(id));
    EXPECT_FALSE(recomp::rooms::isOverrideHandle(0x48000006));
    const std::uint32_t size = recomp::rooms::overrideSize(id);
    Bytes served(size);
    ASSERT_EQ(recomp::rooms::readOverride(id, served.data(), size, 0), std::int32_t(size));
    EXPECT_EQ(memberOf(served, "room.bin"), filled(150, 50));
    EXPECT_EQ(recomp::rooms::overrideSize(0x48000001), 0u);

    // At the end: 0 bytes and a zeroed destination; past it, or another id: refused.
    Bytes tail(8, 0xEE);
    EXPECT_EQ(recomp::rooms::readOverride(id, tail.data(), 8, size), 0);
    EXPECT_EQ(tail, Bytes(8, 0));
    std::fill(tail.begin(), tail.end(), 0xEE);
    EXPECT_EQ(recomp::rooms::readOverride(id, tail.data(), 8, size - 4), 4);
    EXPECT_EQ(Bytes(tail.begin() + 4, tail.end()), Bytes(4, 0));
    EXPECT_EQ(recomp::rooms::readOverride(id, tail.data(), 8, size + 1), -1);
    EXPECT_EQ(recomp::rooms::readOverride(0x48000001, tail.data(), 8, 0), -1);

    // The visit's own warp, then another map change: the retail file again.
    recomp::rooms::onMapChange();
    EXPECT_EQ(recomp::rooms::current(), 2);
    recomp::rooms::onMapChange();
    EXPECT_EQ(recomp::rooms::current(), -1);
    EXPECT_EQ(recomp::rooms::openOverride(path), -1);
}

// The visit's state by event: which end it and which do not.
TEST_F(RoomsSlot, WhatEndsAVisit) {
    struct Row {
        const char* what;
        int row;
        int map, room;  // the player's, after arriving in room 67 of map 2 or room 5 of map 1
        bool ends;
    };
    recomp::Ctx c;
    for (const Row& r :
         {Row{"same room", 2, 2, 67, false}, Row{"another room", 2, 2, 68, true}, Row{"another map", 2, 3, 67, true},
          Row{"any room of the map", 0, 1, 9, false}, Row{"row 0 leaves the map", 0, 2, 5, true}}) {
        SCOPED_TRACE(r.what);
        recomp::rooms::resetForTest();
        recomp::rooms::visit(r.row);
        const int arrival = r.row == 2 ? 67 : 5, map = r.row == 2 ? 2 : 1;
        recomp::rooms::track(c, true, true, map, arrival);
        EXPECT_EQ(recomp::rooms::current(), r.row) << "before the warp has happened nothing ends it";
        recomp::rooms::onMapChange();
        recomp::rooms::track(c, true, true, map, arrival);
        recomp::rooms::track(c, false, true, 9, 9);  // not in play: nothing
        EXPECT_EQ(recomp::rooms::current(), r.row);
        recomp::rooms::track(c, true, true, r.map, r.room);
        EXPECT_EQ(recomp::rooms::current(), r.ends ? -1 : r.row);
    }
    recomp::rooms::resetForTest();
    recomp::rooms::visit(1);
    recomp::rooms::cancelVisit();
    EXPECT_EQ(recomp::rooms::current(), -1) << "another warp";
    recomp::rooms::visit(6);
    EXPECT_EQ(recomp::rooms::current(), -1) << "no such row";
}

// Row 5 serves no file; QV_DEV_ROOM_RETAIL keeps every retail file.
TEST_F(RoomsSlot, NoFileForTheAlternateModelOrUnderTheRetailSwitch) {
    writeFile(g_disc / "Orvath/map1/h_02.bin", filled(100, 3));
    writeFile(g_disc / "Orvath/map4/h_02.bin", filled(60, 9));
    recomp::rooms::visit(5);
    EXPECT_EQ(recomp::rooms::openOverride("/Orvath/map2/room_01.arc"), -1);
    recomp::rooms::visit(1);
    const std::int32_t id = recomp::rooms::openOverride("/Orvath/map4/h_02.bin");
    ASSERT_EQ(id, 0x48000001);
    EXPECT_EQ(recomp::rooms::overrideSize(id), 128u) << "the whole source, its size rounded up to 32";
    setenv("QV_DEV_ROOM_RETAIL", "1", 1);
    recomp::rooms::resetForTest();
    recomp::rooms::visit(1);
    EXPECT_EQ(recomp::rooms::openOverride("/Orvath/map4/h_02.bin"), -1);
    unsetenv("QV_DEV_ROOM_RETAIL");
}

// The appear point steers the arrival: the game's lookup of the appear
// index for a tool data, then its "pos_x"/"pos_y"/"pos_z" reads of that
// index answered with the row's point, until the player exists.
TEST_F(RoomsSlot, TheAppearPointAnswersTheArrivalsReads) {
    static recomp::u8* const mem = recomp::allocGuestMemory();
    ASSERT_NE(mem, nullptr);
    constexpr recomp::u32 kTool = 0x80500000, kResult = 0x80500100;
    struct Read {
        recomp::s32 index;
        const char* key;
        float want;
    };
    recomp::rooms::visit(2);
    recomp::rooms::onMapChange();
    recomp::rooms::noteAppearIndex(kTool, 4);
    for (const Read& r : {Read{4, "pos_x", 3350.0f}, Read{4, "pos_y", -550.0f}, Read{4, "pos_z", -1810.0f},
                          Read{4, "rot_y", 1.0f}, Read{3, "pos_x", 1.0f}}) {
        recomp::wrf32(kResult, 1.0f);
        recomp::rooms::overrideAppearValue(kTool, r.index, r.key, kResult);
        EXPECT_EQ(recomp::rdf32(kResult), r.want) << r.index << " " << r.key;
    }
    recomp::Ctx c;
    recomp::rooms::track(c, true, true, 2, 67);
    recomp::wrf32(kResult, 1.0f);
    recomp::rooms::overrideAppearValue(kTool, 4, "pos_x", kResult);
    EXPECT_EQ(recomp::rdf32(kResult), 1.0f) << "cleared once the player exists";
}

}  // namespace
