// The restored map data on a small disc of map archives written by
// tests/port/restored/map_fixtures.py (which also reads the results back
// with its own RARC, Yay0/Yaz0 and JMP readers, finding fields by hash):
// the rows the rebuilds add, the serving rules and key sequence, the early
// maps' conversion, and the Yay0 coder against both decoders.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "port/archive/rarc.h"
#include "port/archive/yay0_compress.h"
#include "port/base/settings.h"
#include "port/restored/early_maps.h"
#include "port/restored/map_rebuild.h"
#include "port/restored/rebuilt_archives.h"
#include "src/recomp/console/dvd/hle_dvd.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using port::archive::Bytes;
namespace u2 = recomp::unused2;

namespace {

// The path is in single quotes for the shell; callers append a subcommand and its arguments after
// a space.
const std::string kTool = "python3 '" TANDRY_SOURCE_DIR "/tests/port/restored/map_fixtures.py'";

// Disc files from a folder, through the reader's own calls.
fs::path g_disc;
// The callbacks look at g_disc when a file is opened, so a later call with another folder
// redirects the following opens.
void useDisc(const fs::path& folder) {
    g_disc = folder;
    port::archive::DiscFileCalls calls;
    calls.open = [](void*, const char* path, void** file, uint32_t* length) {
        // The leading slash is skipped because joining an absolute path would discard the folder:
        // "/Map/map2.szp" has to be appended as "Map/map2.szp".
        auto* bytes = new Bytes(test_support::readBytes(g_disc / (path + 1)));
        // A file without bytes counts as not found. Nothing is handed to the caller then, so the
        // buffer is freed here; otherwise the caller holds it through *file until close deletes
        // it.
        if (bytes->empty()) {
            delete bytes;
            return false;
        }
        *file = bytes;
        *length = uint32_t(bytes->size());
        return true;
    };
    calls.read = [](void*, void* file, void* dst, int32_t length, int32_t offset, int32_t) {
        auto* b = static_cast<Bytes*>(file);
        std::memcpy(dst, b->data() + offset, size_t(length));
        return length;
    };
    calls.close = [](void*, void* file) { delete static_cast<Bytes*>(file); };
    port::archive::setDiscFileCalls(calls);
}

// A fresh fixture disc for one test. g_disc goes on naming this folder after the object is gone,
// so each test that reads the disc makes its own.
struct Disc {
    test_support::TempDir tmp{"restored-maps"};
    // An empty variant leaves just a trailing space on the command line, which the shell drops;
    // "bad5" arrives as an extra argument.
    explicit Disc(const char* variant = "") {
        EXPECT_EQ(test_support::runCommand(kTool + " write '" + tmp.path().string() + "' " + variant).code, 0);
        useDisc(tmp.path());
    }
    // Puts built bytes next to the fixture's own files and returns the path as text, ready for a
    // tool command.
    std::string file(const Bytes& b, const char* name) {
        const fs::path p = tmp / name;
        test_support::writeBytes(p, b);
        return p.string();
    }
};

// Gives the tool's text as it stands, a line of "field=value" pairs for each row, in the order the
// fields were asked for. The exit code is not looked at, so a failed run shows as a difference
// from the expected rows.
std::string rowsOf(const std::string& archive, const std::string& member, const std::string& fields) {
    return test_support::runCommand(kTool + " rows '" + archive + "' " + member + " " + fields).out;
}

// The settings are shared by the whole process, so a test that turns a switch on turns both off
// again at its end.
void setSwitches(bool placements, bool spirits) {
    port::settings().unused2.ghost_placements = placements;
    port::settings().unused2.extra_zipwraiths = spirits;
}

// The order of these fields has to match the format string in place(), since rows are compared as
// text.
const char* kPlace = "name path_name create_name access_name pos_x pos_y pos_z room_no appear_flag disappear_flag hp";

// Takes the position as finished text, "pos_x=.. pos_y=.. pos_z=..", because the tool prints whole
// and fractional coordinates differently (-1.5 but 0).
std::string place(const std::string& name, const std::string& path, const std::string& create,
                  const std::string& access, const std::string& pos, int room, int appear, int disappear, int hp) {
    const std::string xyz = pos;
    char s[512];
    std::snprintf(s, sizeof s,
                  "name=%s path_name=%s create_name=%s access_name=%s %s room_no=%d appear_flag=%d disappear_flag=%d "
                  "hp=%d\n",
                  name.c_str(), path.c_str(), create.c_str(), access.c_str(), xyz.c_str(), room, appear, disappear, hp);
    return s;
}
// The room 5 and the flags 7 and 9 are marks of a disc row: where they turn up in an added row,
// that field was copied from its template.
std::string retail(const std::string& name, const std::string& path, int hp) {
    return place(name, path, "c_" + name, "a_" + name, "pos_x=1 pos_y=2 pos_z=3", 5, 7, 9, hp);
}
// A placement takes its hp from the template row, while both flags are cleared and the create and
// access names are emptied. The empty value reads "----" in one field and "(null)" in the other.
std::string restored(const std::string& name, const std::string& path, const std::string& pos, int room, int hp) {
    return place(name, path, "----", "(null)", pos, room, 0, 0, hp);
}
// Unlike the placements, these rows keep the template's path, flags 7 and 9 and hp 16. Names and
// rooms come from the program's table, but the positions are written out again here as an
// independent check. Room 4, for instance, gives "4_99" for both the create and access names.
std::string zipwraiths(const char* pathOfTemplate) {
    const char* pos[] = {"pos_x=3060 pos_y=150 pos_z=-460", "pos_x=1940 pos_y=150 pos_z=-2440",
                         "pos_x=-180 pos_y=150 pos_z=-3260", "pos_x=1650 pos_y=920 pos_z=-660",
                         "pos_x=2000 pos_y=700 pos_z=-3630"};
    std::string out;
    for (int i = 0; i < 5; ++i) {
        const auto& z = u2::kExtraZipwraiths[size_t(i)];
        const std::string room = std::to_string(z.room) + "_99";
        out += place(z.name, pathOfTemplate, room, room, pos[i], z.room, 7, 9, 16);
    }
    return out;
}

// Every row has its own hp, 11 to 16, so the hp of an added row tells which row it was copied
// from.
const std::string kRetailEnemies = retail("skul", "skul_9_9", 11) + retail("skul", "skul_16_1", 12) +
                                   retail("topoo1", "t", 13) + retail("yapoo1", "y", 14) +
                                   retail("hoodl3", "hoodl_60_1", 15) + retail("iyapoo1", "i1", 16);

// The added skuls have hp 12, so their template is the second skul row, not the first with 11. All
// nine hoodl rows have hp 15 from the single hoodl3 row, whatever their own name.
std::string placements() {
    std::string out = restored("skul", "skul_23_1", "pos_x=-1.5 pos_y=0 pos_z=2.5", 23, 12) +
                      restored("skul", "skul_23_2", "pos_x=4 pos_y=5 pos_z=6", 23, 12) +
                      restored("topoo1", "topoo_8_1", "pos_x=7 pos_y=8 pos_z=9", 8, 13);
    const char* names[] = {"hoodl3", "hoodl4", "hoodl5", "hoodl6", "hoodl7", "hoodl8", "hoodl3", "hoodl4", "hoodl5"};
    // Names run from hoodl3 to hoodl8 and start over: i = 4 is hoodl3 on hoodl_60_4 at x 104, and
    // i = 12 is hoodl5 on hoodl_60_12 at x 112.
    for (int i = 4; i <= 12; ++i)
        out += restored(names[i - 4], "hoodl_60_" + std::to_string(i),
                        "pos_x=" + std::to_string(100 + i) + " pos_y=200 pos_z=-300", 60, 15);
    return out;
}

// Builds map 2 under all four switch settings and compares four tables as text, so a missing row,
// a changed order or a wrong field fails alike. The expected tables are put together from the
// disc's rows plus the parts each switch adds.
TEST(MapRebuild, Map2RowsDecodedBackByFieldHashForEachKey) {
    Disc disc;
    const std::string observersRetail =
        "string_arg0=14_99 pos_x=0 pos_y=0 pos_z=0 room_no=14 kind=1\n"
        "string_arg0=3_1 pos_x=0 pos_y=0 pos_z=0 room_no=0 kind=2\n"
        "string_arg0=14_99 pos_x=0 pos_y=0 pos_z=0 room_no=14 kind=3\n";
    // The template is the last "14_99" row (kind 3).
    const std::string observersAdded =
        "string_arg0=4_99 pos_x=3060 pos_y=150 pos_z=-460 room_no=4 kind=3\n"
        "string_arg0=10_99 pos_x=1940 pos_y=150 pos_z=-2440 room_no=10 kind=3\n"
        "string_arg0=13_99 pos_x=-180 pos_y=150 pos_z=-3260 room_no=13 kind=3\n"
        "string_arg0=27_99 pos_x=1650 pos_y=920 pos_z=-660 room_no=27 kind=3\n"
        "string_arg0=40_99 pos_x=2000 pos_y=700 pos_z=-3630 room_no=40 kind=3\n";
    const std::string treasureRetail = "name=iyapoo1 coin=1 bill=2 gold=0 sapphire=0 emerald=0 ruby=0\n";
    // These five belong to the extra Zipwraiths: they appear with the spirits switch and not with
    // the placements.
    const std::string treasureAdded =
        "name=iyapoo16 coin=20 bill=10 gold=2 sapphire=0 emerald=0 ruby=0\n"
        "name=iyapoo17 coin=20 bill=5 gold=0 sapphire=1 emerald=0 ruby=0\n"
        "name=iyapoo18 coin=20 bill=5 gold=0 sapphire=0 emerald=1 ruby=0\n"
        "name=iyapoo19 coin=20 bill=5 gold=0 sapphire=0 emerald=0 ruby=1\n"
        "name=iyapoo20 coin=20 bill=30 gold=0 sapphire=0 emerald=0 ruby=0\n";
    const std::string hustler = retail("hustler", "h_0", 1);
    const std::string hustlerAdded = restored("hustler", "hustler_01", "pos_x=10 pos_y=20 pos_z=30", 1, 1);

    // The key is a pair of bits, placements worth 1 and spirits worth 2, so both on give 3 and
    // both off give 0.
    struct Case {
        bool placements, spirits;
        int key;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        setSwitches(c.placements, c.spirits);
        EXPECT_EQ(u2::map2Key(), c.key);
        // Map 3 has additions from the placements alone, so the spirits switch leaves its key
        // unchanged.
        EXPECT_EQ(u2::map3Key(), c.placements ? 1 : 0);
        // The builders report on stdout, so the capture has to surround the build.
        testing::internal::CaptureStdout();
        const Bytes built = u2::buildMapArchive2();
        const std::string log = testing::internal::GetCapturedStdout();
        ASSERT_FALSE(built.empty());
        ASSERT_EQ(std::string(built.begin(), built.begin() + 4), "Yay0");
        // The game reads DVD files in lengths rounded up to 32 bytes, and the packed size is
        // padded to match.
        EXPECT_EQ(built.size() % 32, 0u);
        EXPECT_NE(log.find("[placements] map2 rebuilt: "), std::string::npos) << log;
        // One placement has no template or path in the fixture. It is logged and skipped while the
        // others are still added, and with placements off it is not tried.
        EXPECT_EQ(log.find("poo_60_1: template or path missing") != std::string::npos, c.placements) << log;
        const std::string arc = disc.file(built, "map2.out");
        EXPECT_EQ(rowsOf(arc, "jmp/characterinfo", kPlace), hustler + (c.placements ? hustlerAdded : ""));
        // Placements first, then the Zipwraiths (their template keeps its path).
        EXPECT_EQ(rowsOf(arc, "jmp/enemyinfo", kPlace),
                  kRetailEnemies + (c.placements ? placements() : "") + (c.spirits ? zipwraiths("i1") : ""));
        EXPECT_EQ(rowsOf(arc, "jmp/observerinfo", "string_arg0 pos_x pos_y pos_z room_no kind"),
                  observersRetail + (c.spirits ? observersAdded : ""));
        EXPECT_EQ(rowsOf(arc, "jmp/iyapootable", "name coin bill gold sapphire emerald ruby"),
                  treasureRetail + (c.spirits ? treasureAdded : ""));
        // Files the rebuild does not touch come through whole.
        EXPECT_EQ(test_support::runCommand(kTool + " member '" + arc + "' model/ground.bmd '" +
                                           (disc.tmp / "ground").string() + "'")
                      .code,
                  0);
        EXPECT_EQ(test_support::readText(disc.tmp / "ground").size(), 2048u);
    }
    setSwitches(false, false);
}

// The first three rows act as templates: their names gen0 to gen2 are repeated, the path becomes
// mg_path, and x moves by 60 from one to the next (500, 560, 620).
TEST(MapRebuild, Map3GetsThreeGeneratorsOnTheMgPath) {
    Disc disc;
    const std::string arc = disc.file(u2::buildMapArchive3(), "map3.out");
    EXPECT_EQ(rowsOf(arc, "jmp/generatorinfo", "name path_name pos_x pos_y pos_z"),
              "name=gen0 path_name=p0 pos_x=0 pos_y=0 pos_z=0\n"
              "name=gen1 path_name=p1 pos_x=1 pos_y=0 pos_z=0\n"
              "name=gen2 path_name=p2 pos_x=2 pos_y=0 pos_z=0\n"
              "name=gen0 path_name=mg_path pos_x=500 pos_y=10 pos_z=-20\n"
              "name=gen1 path_name=mg_path pos_x=560 pos_y=10 pos_z=-20\n"
              "name=gen2 path_name=mg_path pos_x=620 pos_y=10 pos_z=-20\n");
    // A table of two rows gets nothing; no disc archive gives no bytes.
    u2::Jmp two = *u2::decodeJmp(
        port::archive::find(
            [] {
                // This archive is a temporary that lives to the end of the whole statement, long
                // enough for the decoder to read the node found inside it. A pointer to that node
                // must not be kept beyond it.
                port::archive::Archive a;
                port::archive::parse(a, port::archive::decompress(port::archive::readDiscFile("/Map/map3.szp")));
                return a;
            }(),
            "jmp/generatorinfo")
            ->data);
    // Taking one row off the fixture's three leaves fewer templates than the three new generators
    // need.
    two.rows.pop_back();
    port::archive::Archive empty;
    u2::addGenerators(empty, two);
    EXPECT_EQ(two.rows.size(), 2u);
    // The folder does not exist, so every open fails and both builders have to return empty bytes
    // instead of a partial archive.
    useDisc(disc.tmp / "none");
    EXPECT_TRUE(u2::buildMapArchive3().empty());
    EXPECT_TRUE(u2::buildMapArchive2().empty());
}

// One open after another, as the game does, with the switches between.
TEST(RebuiltArchives, TheKeySequenceDecidesWhatIsBuiltAndServed) {
    Disc disc;
    // Null sources bring back the real builders and keys, so the steps depend on the switches and
    // the fixture disc.
    u2::testing::setRebuildSources(nullptr, nullptr);
    struct Step {
        bool placements, spirits;
        const char* path;
        int id;      // -1: the disc's file
        bool built;  // a build ran in this open
    } steps[] = {
        {false, false, "/Map/map2.szp", -1, false},        {true, false, "/Map/map2.szp", 0x50000000, true},
        {true, false, "/Map/map2.szp", 0x50000000, false}, {true, true, "/Map/map2.szp", 0x50000000, true},
        {false, false, "/Map/map2.szp", -1, false},        {true, false, "/Map/map2.szp", 0x50000000, true},
        {true, false, "/Map/map3.szp", 0x50000001, false}, {true, false, "/map/map2.szp", -1, false},
        {true, false, "/Map/map2.szp2", -1, false},        {false, true, "/Map/map3.szp", -1, false},
    };
    // Map 2's keys run 0, 1, 1, 3, 0, 1. The second 1 reuses the bytes, but the last one builds
    // again, because the result of an earlier key is not kept once others have followed. The
    // remaining steps show that paths match whole and with their case, and that spirits alone
    // leave map 3 to the disc.
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        setSwitches(s.placements, s.spirits);
        testing::internal::CaptureStdout();
        EXPECT_EQ(u2::openRebuiltFile(s.path), s.id);
        const std::string log = testing::internal::GetCapturedStdout();
        // This looks for map 2's line alone, so the step that opens map 3 has built = false
        // although map 3 is served.
        EXPECT_EQ(log.find("map2 rebuilt") != std::string::npos, s.built) << log;
        // The serving line is logged at every served open, including one that reuses earlier
        // bytes.
        EXPECT_EQ(log.find("[unused2] serving rebuilt " + std::string(s.path)) != std::string::npos, s.id >= 0) << log;
    }
    // What the DVD layer asks reaches this provider, through its slot.
    u2::installMapProviders();
    setSwitches(true, false);
    // The lookup has to fill in the slot as well as return the id, so that the DVD layer knows
    // which provider answered.
    recomp::dvd::ProviderSlot slot{};
    EXPECT_EQ(recomp::dvd::lookupVirtualDvdPath("/Map/map2.szp", &slot), 0x50000000);
    EXPECT_EQ(slot, recomp::dvd::ProviderSlot::RebuiltMaps);
    const uint32_t size = u2::rebuiltFileSize(0x50000000);
    ASSERT_GT(size, 64u);
    EXPECT_EQ(recomp::dvd::virtualFileSize(0x50000000), size);
    std::vector<uint8_t> buf(size + 8, 0xEE);
    EXPECT_EQ(recomp::dvd::readVirtualDvdFile(0x50000000, buf.data(), size, 0), int32_t(size));
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 4), "Yay0");
    setSwitches(false, false);
}

// A failed build is remembered under its key just as a good one is, so the game does not wait for
// the same failure at each open. The second half checks reads of a five-byte file.
TEST(RebuiltArchives, AFailedBuildIsNotRetriedAtTheSameKeyAndReadsFollowTheRules) {
    int builds = 0, key = 1;
    bool fail = true;
    // The sources refer to the locals, so changing key or fail between opens takes effect at once.
    // Index 1, map 3, stays at key 0.
    u2::testing::setRebuildSources(
        [&](int) {
            ++builds;
            return fail ? Bytes{} : Bytes{'a', 'b', 'c', 'd', 'e'};
        },
        [&](int index) { return index == 0 ? key : 0; });
    EXPECT_EQ(u2::openRebuiltFile("/Map/map2.szp"), -1);
    EXPECT_EQ(u2::openRebuiltFile("/Map/map2.szp"), -1);
    EXPECT_EQ(builds, 1);
    // A build would succeed from here on, but the key is unchanged, so the remembered failure
    // still answers.
    fail = false;
    EXPECT_EQ(u2::openRebuiltFile("/Map/map2.szp"), -1);  // still key 1
    // A new key is what allows another attempt, which brings the count of builds to 2.
    key = 3;
    EXPECT_EQ(u2::openRebuiltFile("/Map/map2.szp"), 0x50000000);
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(u2::openRebuiltFile("/Map/map3.szp"), -1);  // key 0

    // The file is "abcde". Reading 6 bytes at offset 2 returns 3 and fills the rest with zeros;
    // offset 5, the very end, returns 0 with zeros; offset 6 is an error and leaves the
    // destination alone. Id 0x50000001 is valid but holds no bytes, so it behaves like an empty
    // file, while ids outside the two are errors.
    struct Read {
        int32_t id;
        uint32_t length, offset;
        int32_t result;
        const char* bytes;  // the destination afterwards (x: untouched)
    } reads[] = {
        {0x50000000, 3, 1, 3, "bcdxxx"},  {0x50000000, 6, 2, 3, "cde\0\0\0"}, {0x50000000, 4, 5, 0, "\0\0\0\0xx"},
        {0x50000000, 2, 6, -1, "xxxxxx"}, {0x50000001, 2, 0, 0, "\0\0xxxx"},  {0x50000002, 2, 0, -1, "xxxxxx"},
        {0x4C000000, 2, 0, -1, "xxxxxx"},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.id);
        SCOPED_TRACE(r.offset);
        char dst[6];
        std::memset(dst, 'x', sizeof dst);
        EXPECT_EQ(u2::readRebuiltFile(r.id, dst, r.length, r.offset), r.result);
        // The length 6 is given because the expected texts contain zero bytes, where a plain C
        // string would end.
        EXPECT_EQ(std::string(dst, 6), std::string(r.bytes, 6));
    }
    EXPECT_EQ(u2::rebuiltFileSize(0x50000000), 5u);
    EXPECT_EQ(u2::rebuiltFileSize(0x50000002), 0u);
    EXPECT_TRUE(u2::isRebuiltFileId(0x50000001));
    EXPECT_FALSE(u2::isRebuiltFileId(0x50000002));
    EXPECT_FALSE(u2::isRebuiltFileId(0x4FFFFFFF));
    // The sources hold references to this test's locals and must not outlive them.
    u2::testing::setRebuildSources(nullptr, nullptr);
}

// Sizes and reads from other threads while opens rebuild: never torn.
TEST(RebuiltArchives, ReadsAgainstRebuildsAcrossThreads) {
    // The content describes itself: key 3 gives 1300 bytes that are all 3. A reader can therefore
    // tell from any one read whether the bytes and the length belong to the same build, without
    // knowing the current key.
    std::atomic<int> key{1};
    u2::testing::setRebuildSources([&](int) { return Bytes(size_t(1000 + 100 * key.load()), uint8_t(key.load())); },
                                   [&](int index) { return index == 0 ? key.load() : 0; });
    testing::internal::CaptureStdout();
    // The first open happens before the reader starts, so there is a file to read from the
    // beginning.
    ASSERT_EQ(u2::openRebuiltFile("/Map/map2.szp"), 0x50000000);
    std::atomic<bool> stop{false}, torn{false};
    std::thread reader([&] {
        // The largest file is 1700 bytes, at key 7, so one read takes a whole file and its result
        // is the file's full length.
        std::vector<uint8_t> buf(4096);
        while (!stop) {
            const int32_t n = u2::readRebuiltFile(0x50000000, buf.data(), uint32_t(buf.size()), 0);
            if (n <= 0) continue;
            for (int32_t k = 1; k < n; ++k)
                if (buf[size_t(k)] != buf[0]) torn = true;
            if (size_t(n) != 1000 + 100 * size_t(buf[0])) torn = true;
            // The result is not needed; the call puts a size query beside the rebuilds too.
            u2::rebuiltFileSize(0x50000000);
        }
    });
    // Keys go round 1 to 7, so after the first pass, which repeats key 1, each open finds a new
    // key and replaces the bytes under the reader.
    for (int i = 0; i < 300; ++i) {
        key = 1 + i % 7;
        u2::openRebuiltFile("/Map/map2.szp");
    }
    stop = true;
    // The join comes before torn is judged and before the sources, which refer to the local key,
    // are taken away.
    reader.join();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(torn);
    u2::testing::setRebuildSources(nullptr, nullptr);
}

TEST(Yay0Coder, RoundTripsThroughBothDecodersAndPacksRepetitiveData) {
    test_support::TempDir tmp("yay0");
    // A fixed seed gives the same bytes at each run, so a failure can be repeated.
    std::mt19937 rng(7);
    auto random = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b) x = uint8_t(rng());
        return b;
    };
    // 21 characters 4,000 times make 84,000 bytes, so the limit of 0.02 below allows less than
    // 1,680 packed bytes.
    Bytes repetitive;
    for (int i = 0; i < 4000; ++i)
        for (char ch : std::string("the ghost in room 60 ")) repetitive.push_back(uint8_t(ch));
    // Noise, a long zero run and a 500-byte block stored twice. The second copy lies 500 bytes
    // back, well within reach, but is longer than one match can be, so the coder has to split it.
    Bytes mixed = random(3000);
    mixed.insert(mixed.end(), 5000, 0);
    const Bytes again = random(500);
    mixed.insert(mixed.end(), again.begin(), again.end());
    mixed.insert(mixed.end(), again.begin(), again.end());  // a match of the largest length, 273
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {{"empty", {}},
                 {"one", {42}},
                 {"two", {1, 1}},
                 {"three same", {9, 9, 9}},
                 {"run of 300", Bytes(300, 0xAB)},
                 {"repetitive", repetitive},
                 {"random", random(20000)},
                 {"mixed", mixed},
                 {"far repeat", [&] {
                      Bytes b = random(5000);
                      // The head is copied out first, because a vector must not be given a range
                      // of itself to insert: growing it would invalidate the iterators. Links
                      // reach back at most 4,096 bytes, so this repeat has to be stored again as
                      // plain bytes.
                      Bytes head(b.begin(), b.begin() + 100);
                      b.insert(b.end(), head.begin(), head.end());  // 5000 back: out of the window
                      return b;
                  }()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packed = u2::compressYay0(c.data);
        // Even empty input gives the 16-byte header.
        ASSERT_GE(packed.size(), 16u);
        EXPECT_EQ(packed.size() % 32, 0u);
        // The header holds the unpacked size, so the padding at the end does not show up in the
        // decoded data.
        EXPECT_EQ(port::archive::decompress(packed), c.data);
        const fs::path in = tmp / "in", out = tmp / "out";
        test_support::writeBytes(in, packed);
        // A second, separate decoder guards against an error that the program's own coder and
        // decoder share.
        ASSERT_EQ(test_support::runCommand(kTool + " unyay0 '" + in.string() + "' '" + out.string() + "'").code, 0);
        EXPECT_EQ(test_support::readBytes(out), c.data);
        if (std::string(c.name) == "repetitive") {
            const double ratio = double(packed.size()) / double(c.data.size());
            std::printf("repetitive %zu -> %zu bytes (%.4f)\n", c.data.size(), packed.size(), ratio);
            EXPECT_LT(ratio, 0.02);
        }
        if (std::string(c.name) == "random") {
            // Noise costs one flag bit for each literal byte, hence 9/8, with 64 more for header
            // and padding. For 20,000 bytes that is 2,500 + 20,000 + 16, padded to 22,528, against
            // a limit of 22,564.
            EXPECT_LT(packed.size(), c.data.size() * 9 / 8 + 64);
        }
    }
}

// ---- early maps ----

std::string served(recomp::dvd::VirtualFileId id) {
    // An id without converted bytes has size 0 and gives an empty string here.
    Bytes b(u2::convertedMapSize(id));
    EXPECT_EQ(u2::readConvertedMap(id, b.data(), uint32_t(b.size()), 0), int32_t(b.size()));
    return std::string(b.begin(), b.end());
}

// Opens both early maps on the good disc, checks the log, then unpacks what is served and compares
// it with the disc's map 5, 7 and 8. In the converted group table, speed 65533 is how -3 looks in
// an unsigned 16-bit field.
TEST(EarlyMaps, Map7GetsTheEyesModelAndMap8TheRetailLayouts) {
    Disc disc;
    // Outcomes are remembered for the whole process, so an earlier test's result would be served
    // without this.
    u2::testing::resetConvertedMaps();
    testing::internal::CaptureStdout();
    EXPECT_EQ(u2::openConvertedMap("/Map/map7.szp"), 0x4C000000);
    EXPECT_EQ(u2::openConvertedMap("/Map/map8.szp"), 0x4C000001);
    EXPECT_EQ(u2::openConvertedMap("/Map/map8.szp"), 0x4C000001);  // the same outcome, not converted again
    EXPECT_EQ(u2::openConvertedMap("/Map/map5.szp"), -1);
    const std::string log = testing::internal::GetCapturedStdout();
    // An empty result means all the lines were found in this order: map 8's table lines have to
    // come before its own summary line.
    EXPECT_EQ(test_support::firstOutOfOrder(
                  log, {"[maps] /Map/map7.szp served rebuilt (eyes model from map 5, ",
                        "[maps] map 8 jmp/groupinfo: converted to the retail layout (3 entries)\n",
                        "[maps] map 8 jmp/soundgroupinfo: added (3 entries)\n",
                        "[maps] map 8 jmp/soundpolygoninfo: added (40 entries)\n",
                        "[maps] /Map/map8.szp served rebuilt (eyes model from map 5, JMP tables converted, "}),
              "")
        << log;
    EXPECT_EQ(log.find("jmp/polygoninfo"), std::string::npos) << log;  // identical layout: kept
    size_t lines = 0;
    // Three opens succeed but two lines are logged, so the repeated open of map 8 did not convert
    // again.
    for (size_t at = log.find("served rebuilt"); at != std::string::npos; at = log.find("served rebuilt", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << log;

    const std::string a7 = (disc.tmp / "m7").string(), a8 = (disc.tmp / "m8").string();
    test_support::writeText(a7, served(0x4C000000));
    test_support::writeText(a8, served(0x4C000001));
    auto member = [&](const std::string& archive, const std::string& name) {
        const fs::path out = disc.tmp / "member";
        // The previous output is removed first; otherwise a member that is absent would seem to
        // have the last one's content.
        fs::remove(out);
        test_support::runCommand(kTool + " member '" + archive + "' " + name + " '" + out.string() + "'");
        return fs::exists(out) ? test_support::readText(out) : std::string("(missing)");
    };
    const std::string map5 = (disc.tmp / "Map" / "map5.szp").string(), map8 = (disc.tmp / "Map" / "map8.szp").string();
    const char* eyes = u2::kEyesModelPath;
    EXPECT_EQ(member(a7, eyes), member(map5, eyes));
    EXPECT_EQ(member(a7, "model/m7.bmd"), member((disc.tmp / "Map" / "map7.szp").string(), "model/m7.bmd"));
    EXPECT_EQ(member(a8, eyes), member(map5, eyes));
    // Byte for byte where the layout is map 5's; dropped where map 5 has no such table.
    EXPECT_EQ(member(a8, "jmp/polygoninfo"), member(map8, "jmp/polygoninfo"));
    EXPECT_EQ(member(a8, "jmp/oldonly"), "(missing)");
    EXPECT_EQ(member(a8, "model/m8.bmd"), member(map8, "model/m8.bmd"));
    // The converted table has map 5's descriptors and padding.
    auto layout = [&](const std::string& archive, const char* name) {
        return test_support::runCommand(kTool + " layout '" + archive + "' " + name).out;
    };
    // The layout is compared apart from the rows, because rows found by field name would read the
    // same from a table with other offsets.
    EXPECT_EQ(layout(a8, "jmp/groupinfo"), layout(map5, "jmp/groupinfo"));
    // Strings copied within the target's width (the 16-byte name has no
    // terminator), a 12-bit integer sign-extended into a float, floats cut
    // toward zero into a 16-bit field (NaN as 0), empty values elsewhere.
    EXPECT_EQ(rowsOf(a8, "jmp/groupinfo", "name create_name label count offset speed level tail"),
              "name=g0 create_name=---- label=(null) count=0 offset=-1 speed=7 level=0 tail=(nul\n"
              "name=g1 create_name=---- label=(null) count=0 offset=5 speed=65533 level=0 tail=(nul\n"
              "name=g2_long_name_16c---- create_name=---- label=(null) count=0 offset=-2048 speed=0 level=0 "
              "tail=(nul\n");
    // These tables do not exist in the early map. They are made with map 5's fields and zero
    // values, one row for each entry the log reports: 3 here and 40 below.
    EXPECT_EQ(rowsOf(a8, "jmp/soundgroupinfo", "sound volume"),
              "sound=0 volume=0\nsound=0 volume=0\nsound=0 volume=0\n");
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "sound=0 volume=0\n";
    EXPECT_EQ(rowsOf(a8, "jmp/soundpolygoninfo", "sound volume"), forty);
}

// Without map 5 neither map can be converted. With the "bad5" variant map 7 is still served, since
// it takes just the eyes model from map 5, while map 8, which needs map 5's table layouts as well,
// falls back to the disc.
TEST(EarlyMaps, WhatCannotBeConvertedIsServedFromTheDisc) {
    struct Case {
        const char* variant;
        bool removeMap5;
        const char* map7Line;
        const char* map8Line;
    } cases[] = {
        {"", true, "[maps] /Map/map7.szp: could not read the archives; serving the disc file\n",
         "[maps] /Map/map8.szp: could not read the archives; serving the disc file\n"},
        {"bad5", false, "[maps] /Map/map7.szp served rebuilt",
         "[maps] /Map/map8.szp: unexpected archive contents; serving the disc file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        Disc disc(c.variant);
        // Map 5 has to be gone before the first open, as the outcome of that open is kept.
        if (c.removeMap5) fs::remove(disc.tmp / "Map" / "map5.szp");
        u2::testing::resetConvertedMaps();
        testing::internal::CaptureStdout();
        const int first7 = u2::openConvertedMap("/Map/map7.szp");
        // Map 8 is opened twice to show that a failure is remembered: the second open gives -1
        // again and, as checked below, logs nothing more.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(u2::openConvertedMap("/Map/map8.szp"), -1);
        EXPECT_EQ(u2::openConvertedMap("/Map/map7.szp"), first7);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(first7, c.removeMap5 ? -1 : 0x4C000000);
        EXPECT_NE(log.find(c.map7Line), std::string::npos) << log;
        const size_t at = log.find(c.map8Line);
        EXPECT_NE(at, std::string::npos) << log;
        // Searching from one past the first hit finds a second copy of the line if there is one.
        EXPECT_EQ(log.find(c.map8Line, at + 1), std::string::npos) << "logged once\n" << log;
        // A map left to the disc reports size 0, not the size of some half-finished conversion.
        EXPECT_EQ(u2::convertedMapSize(0x4C000001), 0u);
    }
    // The remembered outcomes came from a disc folder that is gone by now, so they are dropped for
    // whatever runs next.
    u2::testing::resetConvertedMaps();
}

}  // namespace
