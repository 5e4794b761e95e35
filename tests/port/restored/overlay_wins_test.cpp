// In the Umbravale mode with the overlay holding map 2, the overlay's file
// wins over the rebuilt one whatever the switches; map 3 is still rebuilt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "port/app/runtime_hooks.h"
#include "port/base/settings.h"
#include "port/restored/rebuilt_archives.h"
#include "port/umbravale/testing.h"
#include "port/umbravale/umbravale.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
namespace u2 = recomp::unused2;

namespace {

// Runs the real path lookup with fake rebuilt bytes, so nothing but the overlay's claim on a path
// decides whether a build starts. Guest memory has to be allocated before the flag and map number
// are written below.
TEST(RebuiltArchives, TheUmbravaleOverlayWinsForMapPaths) {
    port::connectRuntime();
    ASSERT_TRUE(recomp::allocGuestMemory());
    test_support::TempDir tmp("restored-overlay");
    const fs::path overlay = tmp / "overlay";
    fs::create_directories(overlay / "usa");
    // The two manifests chain: the first turns /Map/map2.szp into /Map/map2u.szp, and the usa one
    // turns that name into usa/Map/map2.szp. Neither names map 3.
    test_support::writeText(
        overlay / "manifest.txt",
        "/Map/map2.szp -> Map/map2u.szp [hidden]\n/Event/event08.szp -> Event/event08.szp [always]\n");
    test_support::writeText(overlay / "usa" / "manifest.txt",
                            "/Map/map2u.szp -> usa/Map/map2.szp [hidden]\n/Event/event08.szp -> "
                            "usa/Event/event08.szp [always]\n");
    setenv("QV_UB_OVERLAY", overlay.c_str(), 1);
    setenv("QV_UMBRAVALE_VARIANT", "pal", 1);
    // The reset follows both setenv calls, so the lookups below start from these values.
    port::umbravale::testing::reset();
    recomp::ver::Version& v = recomp::ver::current();
    v = {};
    v.release = recomp::ver::Release::Usa;
    v.usaReady = v.europeanReady = v.crossDataReady = true;
    recomp::wr32(0x804D80C0, 1);  // the game's Umbravale flag
    recomp::wr32(0x804D80C8, 2);  // on map 2

    int builds = 0;
    // Both maps report key 3 here, so the saved switch settings have no part in the outcome.
    u2::testing::setRebuildSources(
        [&](int) {
            ++builds;
            return port::archive::Bytes{1, 2, 3};
        },
        [](int) { return 3; });
    ASSERT_TRUE(port::umbravale::findOverlayFile("/Map/map2.szp"));
    EXPECT_EQ(u2::openRebuiltFile("/Map/map2.szp"), -1);
    // Zero builds shows the overlay is asked before any bytes are made, not after.
    EXPECT_EQ(builds, 0);
    // The id is 0x50000000 plus the map's index, here 1 for map 3.
    EXPECT_EQ(u2::openRebuiltFile("/Map/map3.szp"), 0x50000001);
    // Off map 2 the overlay stands for nothing: the rebuilt map is served.
    recomp::wr32(0x804D80C8, 4);
    EXPECT_EQ(u2::openRebuiltFile("/Map/map2.szp"), 0x50000000);

    // Sources, environment, guest words and version are process-wide, and the fake source refers
    // to the local counter, so all are put back before the test ends.
    u2::testing::setRebuildSources(nullptr, nullptr);
    unsetenv("QV_UB_OVERLAY");
    unsetenv("QV_UMBRAVALE_VARIANT");
    recomp::wr32(0x804D80C0, 0);
    recomp::wr32(0x804D80C8, 0);
    v = {};
    port::umbravale::testing::reset();
}

}  // namespace
