// The Umbravale overlay on the program's own road: the program (umbravale
// probe: program main with its default host) is given two test discs on
// the command line with --umbravale pal, as a player would. Its start
// screen runs the setup job, which builds the overlay from the discs'
// archives (written by tests/port/setup/umbravale_discs.py); the USA disc's
// executable is a PowerPC title that then opens the overlay's disc paths
// through the game's DVD calls and reports what it read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "port/setup/disc_image.h"
#include "port/setup/files.h"
#include "port/setup/module_key.h"
#include "port/setup/plan.h"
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

namespace {

using Files = std::map<std::string, std::string>;

Files treeOf(const fs::path& dir) {
    Files out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = test_support::readText(e.path());
    return out;
}

std::string sha1Text(const std::string& bytes) { return setup::sha1Hex(bytes); }

// The two executables, told apart for the key computations here.
std::string g_usaDol, g_euDol;
int identify(const void* p, std::size_t n) {
    const std::string dol(static_cast<const char*>(p), n);
    return dol == g_usaDol ? 1 : dol == g_euDol ? 2 : 0;
}

std::string fnv(const std::string& bytes) {
    std::uint32_t h = 2166136261u;
    for (unsigned char b : bytes) h = (h ^ b) * 16777619u;
    char s[9];
    std::snprintf(s, sizeof s, "%08x", h);
    return s;
}

TEST(UmbravaleRoad, TheSetupBuildsTheOverlayAndTheGameReadsItThroughTheDvdCalls) {
    prism::test::XvfbScreen xvfb;
    std::string why;
    if (!xvfb.start(why)) GTEST_SKIP() << why;
    test_support::TempDir tmp("umbravale-road");
    const fs::path fixture = tmp / "fixture";
    ASSERT_EQ(test_support::runCommand("python3 '" TANDRY_SOURCE_DIR "/tests/port/setup/umbravale_discs.py' write '" +
                                       fixture.string() + "'")
                  .code,
              0);
    g_usaDol = test_support::readText(fs::path(TITLE_DIR) / "main.dol");
    g_euDol = setuptest::makeDol("the European stand-in");
    setuptest::writeBytes(tmp / "usa.iso", setuptest::makeGcm(g_usaDol, treeOf(fixture / "usa"), {"GQVE01"}));
    setuptest::writeBytes(tmp / "eu.iso", setuptest::makeGcm(g_euDol, treeOf(fixture / "eu"), {"GQVP01"}));

    // Both modules are current (the USA one is the title's): the setup job
    // has only the overlay to build.
    const fs::path data = tmp / "data" / "Quellhaven Recompiled";
    setup::DiscImage usa, eu;
    ASSERT_TRUE(test_support::ok(setup::testing::DiscImageAccess::open(usa, (tmp / "usa.iso").string(), identify)));
    ASSERT_TRUE(test_support::ok(setup::testing::DiscImageAccess::open(eu, (tmp / "eu.iso").string(), identify)));
    const fs::path usaGame = data / "game" / "GQVE01", euGame = data / "game" / "GQVP01";
    ASSERT_TRUE(titletest::buildModule(TITLE_DIR, usaGame / setup::kModuleFileName, why)) << why;
    setuptest::writeBytes(usaGame / "module.key", setup::moduleKey(usa));
    setuptest::writeBytes(euGame / setup::kModuleFileName, "not loaded");
    setuptest::writeBytes(euGame / "module.key", setup::moduleKey(eu));

    const fs::path log = tmp / "out.log";
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        setenv("PROBE_USA_DOL", sha1Text(g_usaDol).c_str(), 1);
        setenv("PROBE_EU_DOL", sha1Text(g_euDol).c_str(), 1);
        setenv("QV_BACKGROUND", "1", 1);
        setenv("QV_AUDIO", "0", 1);
        setenv("QV_START_CHOICE", "singleplayer", 1);
        if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) _exit(98);
        const std::string usaDisc = (tmp / "usa.iso").string(), euDisc = (tmp / "eu.iso").string();
        execl(UMBRAVALE_PROBE, UMBRAVALE_PROBE, "--us-disc", usaDisc.c_str(), "--pal-disc", euDisc.c_str(),
              "--umbravale", "pal", "--window", "640x480", nullptr);
        _exit(99);
    }
    const int code = test_support::waitForExit(pid, std::chrono::minutes(2));
    const std::string out = test_support::readText(log);
    ASSERT_EQ(code, 0) << out;

    const fs::path overlay = data / "umbravale";
    const std::string folder = overlay.string() + "/";
    EXPECT_EQ(test_support::readText(overlay / "overlay.key"), setup::overlayKey(usa, eu));
    EXPECT_EQ(test_support::runCommand("python3 '" TANDRY_SOURCE_DIR "/tests/port/setup/umbravale_discs.py' check '" +
                                       overlay.string() + "' '" + fixture.string() + "'")
                  .out,
              "ok\n");
    const std::string lab = test_support::readText(overlay / "Event" / "event08.szp");
    const std::string bonus = test_support::readText(overlay / "Map" / "map2u.szp");
    const std::string disc = test_support::readText(fixture / "usa" / "Map" / "map2.szp");
    auto line = [](const std::string& path, const std::string& bytes, bool ends) {
        const std::string n = std::to_string(bytes.size());
        return path + " open1 len" + n + " read" + n + " " + fnv(bytes) + " " + (ends ? "atEnd0 pastEnd-1 " : "") +
               "\n";
    };
    const std::string variant = "[ub] Umbravale variant: PAL on the USA game, forced (overlay " + folder + ")\n";
    const std::string labServed = "[ub] /Event/event08.szp -> " + folder + "Event/event08.szp\n";
    const std::string mapServed = "[ub] /Map/map2.szp -> " + folder + "Map/map2u.szp\n";
    const std::string report =
        line("/Event/event08.szp", lab, true) + line("/Map/map2.szp", disc, false) + line("/Map/map2.szp", bonus, true);
    EXPECT_EQ(test_support::firstOutOfOrder(
                  out, {"[setup] Umbravale data built in ", "[start] singleplayer", variant.c_str(),
                        "[boot] entering main", labServed.c_str(), "[ub] umbravale flag set (PAL variant, forced)\n",
                        mapServed.c_str(), report.c_str(), "[boot] main returned 3"}),
              "")
        << out;
    EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
}

}  // namespace
