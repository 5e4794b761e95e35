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
#include "port/setup/plan.h"
#include "port/setup/testing.h"
#include "tests/port/umbravale/two_disc_run.h"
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
    // Both modules are current (the USA one is the title's): the setup job
    // has only the overlay to build.
    ASSERT_TRUE(ubtest::prepareDiscs(tmp.path(), TITLE_DIR));
    const fs::path fixture = tmp / "fixture";
    const fs::path data = tmp / "data" / "Quellhaven Recompiled";
    setup::DiscImage usa, eu;
    ASSERT_TRUE(
        test_support::ok(setup::testing::DiscImageAccess::open(usa, (tmp / "usa.iso").string(), ubtest::identify)));
    ASSERT_TRUE(
        test_support::ok(setup::testing::DiscImageAccess::open(eu, (tmp / "eu.iso").string(), ubtest::identify)));

    const fs::path log = tmp / "out.log";
    const int code = ubtest::runProbe(UMBRAVALE_PROBE, tmp.path(), log);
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
