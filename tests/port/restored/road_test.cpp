// The restored maps on the program's own road: the program (umbravale
// probe: program main with its default host) is given a test disc with
// --us-disc and the player's settings.ini turning on the ghost placements
// and the extra Zipwraiths. The disc's executable is a PowerPC title that
// opens maps 2, 3, 7, 8 and 5 through the game's DVD calls and reports what
// it read; the bytes must be the rebuilt and converted archives (computed
// here from the same disc files), map 5 the disc's own.
//
// The same run sets the player's model up the way the game does, with the
// early player model and play as Brann on in settings.ini: both registry
// entries must end on the Brann model built for the early copy, the game's
// preparation must have been given the early copy and then Brann, and the
// morph step must have run for the retail model only.
//
// Last, the beta sky and the Scryglass map's early picture of Ollo, on in
// settings.ini: the title's sky load (its descriptor the beta one) must find
// the dome's model and animation asked for in the archive its fn_80066FB4
// gives, under the beta paths; its picture lookup must get the picture from
// the disc's map archive (the bytes the fixture writer's own reader takes
// out of it) and the size lookup its size, neither reaching the game's body.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "port/base/settings.h"
#include "port/restored/early_maps.h"
#include "port/restored/map_rebuild.h"
#include "port/restored/rebuilt_archives.h"
#include "port/setup/disc_image.h"
#include "port/setup/module_key.h"
#include "port/setup/testing.h"
#include "tests/port/menu/title_module.h"
#include "tests/port/setup/setup_test_util.h"
#include "tests/support/child_exit.h"
#include "tests/support/result.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "window_rig.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;
using port::archive::Bytes;

namespace {

// The game's hooked functions the title has.
constexpr const char* kHooks =
    "fn_80061C94 us pal\nfn_8005C760 us pal\nfn_8002F4DC us pal\ngetResource__10JKRArchiveFPCc us pal\n"
    "getResSize__10JKRArchiveCFPCv us pal\n";

std::string g_dol;
int identify(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n) == g_dol ? 1 : 0; }

std::string fnv(const Bytes& bytes) {
    std::uint32_t h = 2166136261u;
    for (unsigned char b : bytes) h = (h ^ b) * 16777619u;
    char s[9];
    std::snprintf(s, sizeof s, "%08x", h);
    return s;
}

// What the providers build from the same disc files, in this process.
fs::path g_fixture;
Bytes expected(const char* path) {
    port::archive::DiscFileCalls calls;
    calls.open = [](void*, const char* p, void** file, uint32_t* length) {
        auto* b = new Bytes(test_support::readBytes(g_fixture / (p + 1)));
        *file = b;
        *length = uint32_t(b->size());
        return !b->empty();
    };
    calls.read = [](void*, void* file, void* dst, int32_t length, int32_t offset, int32_t) {
        std::memcpy(dst, static_cast<Bytes*>(file)->data() + offset, size_t(length));
        return length;
    };
    calls.close = [](void*, void* file) { delete static_cast<Bytes*>(file); };
    port::archive::setDiscFileCalls(calls);
    port::settings().unused2.ghost_placements = true;
    port::settings().unused2.extra_zipwraiths = true;
    namespace u2 = recomp::unused2;
    if (std::strcmp(path, "/Map/map2.szp") == 0) return u2::buildMapArchive2();
    if (std::strcmp(path, "/Map/map3.szp") == 0) return u2::buildMapArchive3();
    const recomp::dvd::VirtualFileId id = u2::openConvertedMap(path);
    if (id < 0) return test_support::readBytes(g_fixture / (path + 1));
    Bytes b(u2::convertedMapSize(id));
    u2::readConvertedMap(id, b.data(), uint32_t(b.size()), 0);
    return b;
}

TEST(RestoredMapsRoad, TheSettingsRebuildTheMapsTheGameReadsThroughTheDvdCalls) {
    prism::test::XvfbScreen xvfb;
    std::string why;
    if (!xvfb.start(why)) GTEST_SKIP() << why;
    test_support::TempDir tmp("restored-road");
    g_fixture = tmp / "fixture";
    ASSERT_EQ(test_support::runCommand("python3 '" TANDRY_SOURCE_DIR "/tests/port/restored/map_fixtures.py' write '" +
                                       g_fixture.string() + "'")
                  .code,
              0);
    std::map<std::string, std::string> files;
    for (const char* m : {"map2", "map3", "map5", "map7", "map8"})
        files[std::string("Map/") + m + ".szp"] = test_support::readText(g_fixture / "Map" / (std::string(m) + ".szp"));
    ASSERT_EQ(test_support::runCommand("python3 '" TANDRY_SOURCE_DIR "/tests/port/restored/model_fixtures.py' write '" +
                                       g_fixture.string() + "'")
                  .code,
              0);
    for (const char* m : {"olloe.szp", "bbrann.szp", "ollo.mdl", "shadow.szp", "bfire.szp"})
        files[std::string("model/") + m] = test_support::readText(g_fixture / "model" / m);
    files["Orvath/map2/gidemap.szp"] = test_support::readText(g_fixture / "Orvath" / "map2" / "gidemap.szp");
    ASSERT_EQ(test_support::runCommand("python3 '" TANDRY_SOURCE_DIR "/tests/port/restored/map_fixtures.py' member '" +
                                       (g_fixture / "Orvath" / "map2" / "gidemap.szp").string() +
                                       "' timg/gide_oll.bin '" + (tmp / "gide_oll.bin").string() + "'")
                  .code,
              0);
    const Bytes picture = test_support::readBytes(tmp / "gide_oll.bin");
    g_dol = test_support::readText(fs::path(TITLE_DIR) / "main.dol");
    setuptest::writeBytes(tmp / "usa.iso", setuptest::makeGcm(g_dol, files, {"GQVE01"}));

    const fs::path data = tmp / "data" / "Quellhaven Recompiled";
    setup::DiscImage usa;
    ASSERT_TRUE(test_support::ok(setup::testing::DiscImageAccess::open(usa, (tmp / "usa.iso").string(), identify)));
    const fs::path game = data / "game" / "GQVE01";
    ASSERT_TRUE(titletest::buildModule(TITLE_DIR, game / setup::kModuleFileName, why, kHooks)) << why;
    setuptest::writeBytes(game / "module.key", setup::moduleKey(usa));
    // The player's own switches, as the menu saves them.
    test_support::writeText(data / "settings.ini",
                            "[enhancements]\nearly_ollo=true\nearly_sludgar=true\nbeta_skybox=true\nbeta_map_ollo="
                            "true\n[unused2]\nghost_placements=true\nextra_zipwraiths=true\n"
                            "play_as_brann=true\n");

    const fs::path log = tmp / "out.log";
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        setenv("PROBE_USA_DOL", setup::sha1Hex(g_dol).c_str(), 1);
        setenv("PROBE_EU_DOL", setup::sha1Hex("no European disc here").c_str(), 1);
        setenv("QV_BACKGROUND", "1", 1);
        setenv("QV_AUDIO", "0", 1);
        setenv("QV_START_CHOICE", "singleplayer", 1);
        if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) _exit(98);
        const std::string disc = (tmp / "usa.iso").string();
        execl(PROBE, PROBE, "--us-disc", disc.c_str(), "--window", "640x480", nullptr);
        _exit(99);
    }
    const int code = test_support::waitForExit(pid, std::chrono::minutes(2));
    const std::string out = test_support::readText(log);
    ASSERT_EQ(code, 0) << out;

    std::string report;
    for (const char* path : {"/Map/map2.szp", "/Map/map3.szp", "/Map/map7.szp", "/Map/map8.szp", "/Map/map5.szp"}) {
        const Bytes b = expected(path);
        const std::string n = std::to_string(b.size());
        // The disc's own file (map 5) reads 0 bytes past its end; served files refuse.
        const bool disc = std::strcmp(path, "/Map/map5.szp") == 0;
        report += std::string(path) + " open1 len" + n + " read" + n + " " + fnv(b) + " atEnd0 pastEnd" +
                  (disc ? "0" : "-1") + " \n";
    }
    EXPECT_NE(expected("/Map/map2.szp"), test_support::readBytes(g_fixture / "Map" / "map2.szp"));
    const std::string builtAt = "[brann] Brann model built at ";
    const size_t at = out.find(builtAt);
    ASSERT_NE(at, std::string::npos) << out;
    std::string brann = out.substr(at + builtAt.size(), 8);
    for (char& ch : brann) ch = char(std::tolower(ch));
    report += "models " + brann + " " + brann + " prepared 81f00000 " + brann + " setups2 morphs1 \n";
    // The early Sludgar's entry: its model (the third preparation), four of
    // its five keys loaded by the game's key loader and put in their slots.
    const size_t sludgarAt = out.find("sludgar ");
    ASSERT_NE(sludgarAt, std::string::npos) << out;
    const std::string sludgar = out.substr(sludgarAt + 8, 8);
    EXPECT_NE(sludgar, "00000000") << out;
    report += "sludgar " + sludgar + " " + sludgar + " keys4 1 1 1 1 0 \n";
    report += "sky /orvath/vrbox/vrball01.bmd beta /orvath/vrbox/vrball01.btk beta /vrball01.bpk stage \npicture size" +
              std::to_string(picture.size()) + " " + fnv(picture) + " aligned1 \n";
    EXPECT_EQ(test_support::firstOutOfOrder(
                  out, {"[start] singleplayer",
                        "[boot] entering main",
                        "[placements] map2 rebuilt: ",
                        "[unused2] serving rebuilt /Map/map2.szp\n",
                        "[unused2] serving rebuilt /Map/map3.szp\n",
                        "[maps] /Map/map7.szp served rebuilt (eyes model from map 5, ",
                        "[maps] /Map/map8.szp served rebuilt (eyes model from map 5, JMP tables converted, ",
                        "[early ollo] early model read (5600 bytes)\n",
                        "[early ollo] early model built at 81F00000 (",
                        "-> early model 81F00000\n",
                        "[brann] Brann model built at ",
                        " for 8 Ollo samplers (11 samplers)\n",
                        "[brann] registry ollo: Brann model ",
                        "[unused] early Sludgar: key slot 4 other.key -> (retail)\n",
                        "[unused] early Sludgar in use\n",
                        "[unused] sky load: descriptor 80300B60 (beta)\n",
                        "[unused] beta skybox: /vrball01.bmd -> /orvath/vrbox/vrball01.bmd\n",
                        "[unused] beta skybox: /vrball01.btk -> /orvath/vrbox/vrball01.btk\n",
                        "[unused] beta SCG-map Ollo loaded (200 bytes)\n",
                        report.c_str(),
                        "[boot] main returned 3"}),
              "")
        << out;
    EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
}

}  // namespace
