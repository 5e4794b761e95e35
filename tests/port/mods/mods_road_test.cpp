// Mods on the program's own road: the program (the start screen probe:
// program main with its default host, only the retail disc check and the
// module build stood in for) runs on a private Xvfb against the mod site on
// loopback TLS, which settings.ini names ([mods] site=). The start screen's
// mods page fetches the list; a click installs a mod (a real zip made by
// bsdtar) whose pack carries a texture and a loose game file; the page
// registers it. The singleplayer page picks a character pack with its
// picker and starts the game: a PowerPC title whose disc holds the game's
// archive (written by the tests' own archive writers) then reads the map
// the mod replaces, the four sound files and the archive, which it
// decompresses with the routine the program hooks, and reports what it got.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "tests/port/menu/title_module.h"
#include "tests/port/mods/mod_site_fixture.h"
#include "tests/port/setup/setup_test_util.h"
#include "tests/support/child_exit.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "window_rig.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace fs = std::filesystem;

namespace {

using test_support::HttpReply;

const char kHooks[] = "fn_800071D0__18QVDvdFileInfoBlockFP18QVDvdFileInfoBlock\n";

bool buildModule(const fs::path& title, const fs::path& out, std::string& error) {
    return titletest::buildModule(title, out, error, kHooks);
}

std::string fnv(const std::string& bytes) {
    std::uint32_t h = 2166136261u;
    for (unsigned char b : bytes) h = (h ^ b) * 16777619u;
    char s[9];
    std::snprintf(s, sizeof s, "%08x", h);
    return s;
}

// The title's line for a file it read whole.
std::string line(const std::string& path, const std::string& bytes, bool ends) {
    const std::string n = std::to_string(bytes.size());
    return path + " open1 len" + n + " read" + n + " " + fnv(bytes) + " " + (ends ? "atEnd0 pastEnd-1 " : "") + "\n";
}

TEST(ModsRoad, AModInstalledAtTheStartScreenAndACharacterPackReachTheGame) {
    prism::test::XvfbScreen xvfb;
    std::string why;
    if (!xvfb.start(why)) GTEST_SKIP() << why;
    test_support::TempDir tmp("mods-road");
    const fs::path fixture = tmp / "fixture";
    const auto made =
        test_support::runCommand("python3 '" CHARACTER_ARCHIVE_SCRIPT "' '" + fixture.string() + "' 2>&1");
    ASSERT_EQ(made.code, 0) << made.out;
    ASSERT_TRUE(buildModule(TITLE_DIR, tmp / "module.so", why)) << why;

    // The disc: the title, the game's archive and the files a mod and a
    // character replace.
    const std::map<std::string, std::string> disc = {
        {"Map/Map2.szp", "the disc's own map"},
        {"Map/other.szp", "a file no mod replaces"},
        {"AudioRes/Banks/OllSec0_0.aw", "disc bank 0"},
        {"AudioRes/Banks/OllSec1_0.aw", "disc bank 1"},
        {"AudioRes/Banks/OllSec2_0.aw", "disc bank 2"},
        {"AudioRes/JaiInit.aaf", "disc sound init"},
        {"Game/game_usa.szp", test_support::readText(fixture / "game_usa.szp")},
    };
    setuptest::writeBytes(tmp / "disc.iso",
                          setuptest::makeGcm(test_support::readText(fs::path(TITLE_DIR) / "main.dol"), disc));

    // The mod site under the address settings.ini gives it.
    const std::string site = "mods.test.invalid", files = "files.mods.test.invalid";
    test_support::TestCa ca("Mods Road CA");
    std::mutex mutex;
    std::map<std::string, std::string> routes;
    test_support::TestHttpServer server(ca.issue({site, files, mods_test::kRaw}),
                                        [&](const test_support::HttpRequest& r) {
                                            std::lock_guard lock(mutex);
                                            HttpReply reply;
                                            auto it = routes.find(r.host() + r.path);
                                            if (it == routes.end()) reply.status = 404;
                                            else reply.body = it->second;
                                            return reply;
                                        });
    const std::string map = "the mod's map, longer than the disc's";
    const std::string zip = mods_test::makeArchive(
        tmp / "archives", "maps.zip",
        {{"files/map/MAP2.szp", map}, {"tex/tex1_64x64_00ff00ff00ff00ff_6.png", "a picture"}}, "Loose Maps");
    routes[site + mods_test::listPath()] =
        R"({"_aRecords":[{"_idRow":777,"_sName":"Loose Maps","_sProfileUrl":"https://mods.test.invalid/mods/777",)"
        R"("_aSubmitter":{"_sName":"Ann"},"_aRootCategory":{"_sName":"Textures"},"_nLikeCount":5}]})";
    routes[std::string(mods_test::kRaw) + mods_test::kCompatPath] = R"({"mods":{"777":{"status":"verified"}}})";
    routes[site + mods_test::profilePath(777)] =
        mods_test::profileJson({{"maps.zip", "https://" + files + "/dl/777", (long long)zip.size()}}, "2.0");
    routes[files + "/dl/777"] = zip;
    test_support::writeText(tmp / "ca.pem", ca.pem());

    // The data folder: the settings, and a character pack.
    const fs::path home = tmp / "data" / "Quellhaven Recompiled";
    fs::create_directories(home / "characters" / "hero");
    test_support::writeText(home / "settings.ini", "[mods]\nsite=https://mods.test.invalid/\n");
    test_support::writeText(home / "characters" / "hero" / "pack.ini", "name=Hero\r\n");
    fs::copy_file(fixture / "olloe.mdl", home / "characters" / "hero" / "olloe.mdl");
    const std::map<std::string, std::string> sounds = {{"OllSec0_0.aw", "the hero's bank 0"},
                                                       {"OllSec1_0.aw", "the hero's bank 1"},
                                                       {"OllSec2_0.aw", "the hero's bank 2"},
                                                       {"JaiInit.aaf", "the hero's sound init"}};
    for (const auto& [name, bytes] : sounds) test_support::writeText(home / "characters" / "hero" / name, bytes);

    const fs::path log = tmp / "out.log";
    const std::string port = std::to_string(server.port());
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        setenv("PROBE_MODULE", (tmp / "module.so").c_str(), 1);
        setenv("PROBE_TEST_CA", (tmp / "ca.pem").c_str(), 1);
        setenv("PROBE_TEST_HOSTS",
               (site + "=" + port + "," + files + "=" + port + "," + mods_test::kRaw + "=" + port).c_str(), 1);
        setenv("QV_BACKGROUND", "1", 1);
        setenv("QV_AUDIO", "0", 1);
        setenv("QV_START_CHOICE", "mods", 1);
        // Install; wait for its pack on the page (and keep it); then play as
        // the hero.
        setenv("QV_MENU_CLICK",
               "0:Install###install 777;0:Delete###delete gb777;0:Keep it###keep gb777;0:Back;0:Singleplayer;"
               "0:Hero###character hero;0:Start",
               1);
        unsetenv("QV_PORTABLE");
        unsetenv("QV_CHARACTER");
        unsetenv("QV_CHARACTER_DIR");
        unsetenv("QV_TEXTURE_PACK_DIR");
        if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) _exit(98);
        const std::string image = (tmp / "disc.iso").string();
        execl(START_SCREEN_PROBE, START_SCREEN_PROBE, "--window", "640x480", "--disc", image.c_str(), nullptr);
        _exit(99);
    }
    const int code = test_support::waitForExit(pid, std::chrono::minutes(2));
    const std::string out = test_support::readText(log);
    ASSERT_EQ(code, 0) << out;

    const std::string archive = test_support::readText(fixture / "archive.bin");
    const std::string offset = std::to_string(archive.find(test_support::readText(fixture / "game.mdl")));
    const std::string placed = "[character] the pack's olloe.mdl is in place (1200 bytes at +" + offset + ")";
    const std::string report =
        line("/MAP/Map2.SZP", map, true) + line("/Map/other.szp", disc.at("Map/other.szp"), false) +
        line("/AudioRes/Banks/OllSec0_0.aw", sounds.at("OllSec0_0.aw"), false) +
        line("/AudioRes/Banks/OllSec1_0.aw", sounds.at("OllSec1_0.aw"), false) +
        line("/AudioRes/Banks/OllSec2_0.aw", sounds.at("OllSec2_0.aw"), false) +
        line("/AudioRes/JaiInit.aaf", sounds.at("JaiInit.aaf"), true) + "/Game/game_usa.szp open1 read" +
        std::to_string(disc.at("Game/game_usa.szp").size()) + " unpacked" + std::to_string(archive.size()) + " " +
        fnv(test_support::readText(fixture / "patched.bin")) + " \n";
    EXPECT_EQ(test_support::firstOutOfOrder(
                  out, {"[textures] 0 loose game files from the enabled packs", "[textures] the mod site listed 1 mods",
                        "[textures]   file maps.zip", "[textures] installed gb777 (1 textures)",
                        "[textures] 1 loose game files from the enabled packs",
                        "[textures] pack gb777: 1 textures registered", "[start] singleplayer", "[boot] entering main",
                        "[textures] serving /MAP/Map2.SZP from a mod",
                        "[character] /AudioRes/Banks/OllSec0_0.aw served from the pack 'hero' (17 bytes)",
                        placed.c_str(), report.c_str(), "[boot] main returned 3"}),
              "")
        << out;
    EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;

    EXPECT_EQ(test_support::readText(home / "texture_packs" / "gb777" / "pack.ini"),
              "name=Loose Maps\ngamebanana=777\ntextures=1\nfiles=Loose Maps/files\nfilecount=1\nversion=2.0\n");
    const std::string settings = test_support::readText(home / "settings.ini");
    for (const char* kept :
         {"[mods]\nsite=https://mods.test.invalid/\n", "[textures]\nenabled=gb777\n", "[character]\nid=hero\n"})
        EXPECT_NE(settings.find(kept), std::string::npos) << kept << "\n" << settings;
}

}  // namespace
