// The developer unit on guest memory: the warp state machine and its map
// table, the entry events held back after a warp, the hub's stores (width
// and path), the state it publishes, the player's forced debug flags and the
// game's report texts. The hooks that run game functions are driven on the
// PowerPC title (dev_title_test.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/dev/dev.h"
#include "src/recomp/game/dev/frame_hub.h"
#include "src/recomp/game/dev/internal.h"
#include "src/recomp/game/dev/report_texts.h"
#include "src/recomp/game/dev/warps.h"

namespace {

using namespace recomp;

// The game's words (canonical addresses; the USA release runs).
constexpr u32 kScene = 0x804D80A0, kTarget = 0x803A3AE4, kMap = 0x804D80C8, kNextMap = 0x804D80A4, kAppear = 0x804D872C,
              kHudOff = 0x804D8088, kEvent = 0x803D2D40 + 12, kRoom = 0x803A3CA0 + 12;
constexpr u32 kActor = 0x80700000;
constexpr u32 kInGame = 5;

const char* const kSwitches[] = {"QV_DEV_PARTICLE_REPORT", "QV_DEV_DEPTH_BLUR", "QV_DEV_HUD_TEST",  "QV_DEV_FONT_TEST",
                                 "QV_DEV_STATUS_LOG",      "QV_DEV_WARPS",      "QV_DEV_OLLO_FLAGS"};

class Dev : public ::testing::Test {
protected:
    void SetUp() override {
        static u8* const mem = allocGuestMemory();
        ASSERT_NE(mem, nullptr);
        std::memset(hostp(0x80300000), 0, 0x500000);
        for (const char* s : kSwitches) unsetenv(s);
        dev::resetForTest();
    }
    void TearDown() override {
        for (const char* s : kSwitches) unsetenv(s);
        dev::resetForTest();
    }

    // The game in its in-game scene after a map set-up `since` frames ago,
    // with a player for `player` frames; quiet otherwise.
    static void quietGame(u32 since = 100, u32 player = 50) {
        wr32(kScene, kInGame);
        wr32(kTarget, kInGame);
        wr32(kHudOff, 0);
        wr32(kEvent, 0);
        wr32(kMap, 2);
        dev::FrameCounters& f = dev::counters();
        f.inGameScene = kInGame;
        f.framesSinceSetUp = since;
        f.playerFrames = player;
    }
    static void hub() {
        Ctx c{};
        dev::runDevSteps(c);
    }
};

// Each condition of a quiet game broken once keeps the request pending; with
// all of them holding it is applied with its three stores.
TEST_F(Dev, AWarpWaitsUntilTheGameIsQuiet) {
    struct Case {
        const char* what;
        void (*breakIt)();
    } cases[] = {
        {"title screen (no map set up yet)", [] { dev::counters().inGameScene = -1; }},
        {"another scene", [] { wr32(kScene, 3), wr32(kTarget, 3); }},
        {"a transition", [] { wr32(kTarget, 7); }},
        {"HUD off", [] { wr32(kHudOff, 1); }},
        {"59 frames after the set-up", [] { dev::counters().framesSinceSetUp = 59; }},
        {"player for 29 frames, 299 after the set-up",
         [] { dev::counters().playerFrames = 29, dev::counters().framesSinceSetUp = 299; }},
        {"an event", [] { wr32(kEvent, 0x10); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev::resetForTest();
        quietGame();
        wr32(kNextMap, 0xEEEE);
        c.breakIt();
        ASSERT_TRUE(dev::requestWarp(9, 0));
        EXPECT_FALSE(dev::warpStep());
        EXPECT_EQ(dev::pendingWarp().map, 9);
        EXPECT_EQ(rd32(kNextMap), 0xEEEEu);
    }
    // No player yet, but 300 frames passed: it goes anyway.
    for (u32 player : {0u, 30u}) {
        dev::resetForTest();
        quietGame(player ? 60 : 300, player);
        wr32(kAppear, 0xAAAA);
        ASSERT_TRUE(dev::requestWarp(13, 4));
        testing::internal::CaptureStdout();
        EXPECT_TRUE(dev::warpStep());
        EXPECT_NE(testing::internal::GetCapturedStdout().find("[dev] warp to map 13 (appear point 4)"),
                  std::string::npos);
        EXPECT_EQ(rd32(kAppear), 4u);
        EXPECT_EQ(rd32(kNextMap), 13u);
        EXPECT_EQ(rd32(kScene), 0u);
        EXPECT_EQ(dev::pendingWarp().map, -1);
        EXPECT_TRUE(dev::counters().warpApplied);
        EXPECT_FALSE(dev::warpStep());  // applied once
    }
}

// Two requests before the game takes one: the later wins, with its own
// appear point. Maps outside the table and negative appear points are
// refused with a line and leave the pending one.
TEST_F(Dev, TheLaterRequestWinsAndBadOnesAreRefused) {
    quietGame();
    ASSERT_TRUE(dev::requestWarp(2, 9));
    ASSERT_TRUE(dev::requestWarp(5, 0));
    struct Bad {
        int map, appear;
        const char* line;
    } bad[] = {{14, 0, "[dev] warp to map 14 (appear point 0) refused: no such map (0 to 13)"},
               {-1, 0, "[dev] warp to map -1 (appear point 0) refused: no such map (0 to 13)"},
               {2, -5, "[dev] warp to map 2 (appear point -5) refused: no such appear point"}};
    for (const Bad& b : bad) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(dev::requestWarp(b.map, b.appear));
        EXPECT_NE(testing::internal::GetCapturedStdout().find(b.line), std::string::npos) << b.line;
    }
    EXPECT_TRUE(dev::warpStep());
    EXPECT_EQ(rd32(kNextMap), 5u);
    EXPECT_EQ(rd32(kAppear), 0u);
}

// Requests from several threads while the game thread takes them: every
// warp applied is one that was asked for, map and appear point together.
TEST_F(Dev, ConcurrentRequestsNeverTear) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> askers;
    for (int t = 0; t < 3; ++t)
        askers.emplace_back([t, &stop] {
            for (int i = 0; !stop.load(); ++i) dev::requestWarp(t + 1, (t + 1) * 10 + i % 3);
        });
    std::set<std::pair<u32, u32>> seen;
    int applied = 0;
    testing::internal::CaptureStdout();
    // Bounded by time, not by rounds: on a loaded machine the askers may not
    // run at all during a fixed number of quick rounds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (applied < 300 && std::chrono::steady_clock::now() < end) {
        quietGame();
        if (dev::warpStep()) seen.insert({rd32(kNextMap), rd32(kAppear)}), ++applied;
    }
    stop = true;
    testing::internal::GetCapturedStdout();
    for (std::thread& t : askers) t.join();
    ASSERT_FALSE(seen.empty());
    for (const auto& [map, appear] : seen) EXPECT_EQ(appear / 10, map) << map << ":" << appear;
}

// The main thread reads the published record while the hub writes it:
// never a frame's map with another frame's room.
TEST_F(Dev, ThePublishedStateAcrossThreads) {
    dev::counters().inGameScene = kInGame;
    wr32(kScene, kInGame);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            const dev::GameState g = dev::gameState();
            if (g.playing) {
                EXPECT_EQ(g.room, g.map + 1);
            }
            (void)dev::settings(), (void)dev::infoOverlay();
        }
    });
    for (u32 i = 0; i < 5000; ++i) {
        wr32(kMap, i % 12);
        wr32(kRoom, (i % 12 + 1) << 24);
        hub();
        dev::setInfoOverlay(i & 1);
    }
    stop = true;
    reader.join();
}

// The map table and its unused rows, the entry points.
TEST_F(Dev, TheTables) {
    int count = 0;
    const dev::MapInfo* maps = dev::mapTable(&count);
    ASSERT_EQ(count, 14);
    std::vector<int> unused;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(maps[i].map, i);
        if (!maps[i].retail) unused.push_back(maps[i].map);
    }
    EXPECT_EQ(unused, (std::vector<int>{0, 5, 7, 8}));
    EXPECT_STREQ(dev::mapName(2), "Gloamhall");
    EXPECT_STREQ(dev::mapName(14), "?");
    EXPECT_STREQ(dev::mapName(-1), "?");
    const dev::EntryPoint* points = dev::entryPointTable(&count);
    ASSERT_EQ(count, 10);
    EXPECT_EQ(points[3].appear, 9);
    EXPECT_EQ(points[3].room, 70);
}

// The entry events after a warp: held back within 150 frames of the set-up
// (not those of the game's own check 0x8002C364), then held until the next
// set-up; a door arrival or the setting off keeps the game's answer.
TEST_F(Dev, EntryEventsHeldBackAfterAWarp) {
    constexpr u32 kTrigger = 0x80710000, kOther = 0x80710100, kUnheld = 0x80710200;
    wr32(kTrigger + 16, 0x80030000), wr16(kTrigger + 56, 42);
    wr32(kOther + 16, 0x80030000), wr16(kOther + 56, 43);
    wr32(kUnheld + 16, 0x8002C364);
    struct Case {
        const char* what;
        bool byWarp, skip;
        u32 since, trigger, answer, want;
    } cases[] = {
        {"arrival by warp", true, true, 10, kTrigger, 1, 0},    {"the game says no", true, true, 10, kTrigger, 0, 0},
        {"after 150 frames", true, true, 150, kTrigger, 1, 1},  {"the game's own check", true, true, 10, kUnheld, 1, 1},
        {"arrival by a door", false, true, 10, kTrigger, 1, 1}, {"setting off", true, false, 10, kTrigger, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev::resetForTest();
        dev::Settings s;
        s.warpSkipEvents = c.skip;
        dev::setSettings(s);
        dev::counters().enteredByWarp = c.byWarp;
        dev::counters().framesSinceSetUp = c.since;
        EXPECT_EQ(dev::entryEventAnswer(c.trigger, c.answer), c.want);
    }
    // Held once, held after the 150 frames too; another trigger fires then.
    dev::resetForTest();
    dev::counters().enteredByWarp = true;
    dev::counters().framesSinceSetUp = 5;
    wr32(kMap, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dev::entryEventAnswer(kTrigger, 1), 0u);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[dev] warp: entry event 42 held back (map 1)"),
              std::string::npos);
    dev::counters().framesSinceSetUp = 500;
    EXPECT_EQ(dev::entryEventAnswer(kTrigger, 1), 0u);
    EXPECT_EQ(dev::entryEventAnswer(kOther, 1), 1u);
}

// The hub's debug switches, each at its width and on its path: the plain
// byte stores leave their neighbours and pass no store check, the others
// go through the store path. From the settings, or from the switches.
namespace stores {
std::vector<std::pair<u32, int>> seen;
void record(u32 a, int size) { seen.push_back({a, size}); }
}  // namespace stores

TEST_F(Dev, TheHubWritesTheDebugFlagsByWidthAndPath) {
    struct Case {
        const char* what;
        dev::Settings s;
        const char* env[2];  // QV_DEV_HUD_TEST, QV_DEV_FONT_TEST
        u32 particle, depth, hud, font, line;
    } cases[] = {
        {"all off", {}, {nullptr, nullptr}, 0, 0, 0, 0, 0x80304BC0},
        {"settings on",
         {true, true, false, false, false, false, 2, true, true, true},
         {nullptr, nullptr},
         1,
         1,
         1,
         1,
         0x80304C1C},
        {"font test without the Latin line",
         {false, false, false, false, false, false, 0, true, false, true},
         {nullptr, nullptr},
         0,
         0,
         0,
         1,
         0x80304BC0},
        {"switches over the settings",
         {true, true, false, false, false, false, 3, true, true, true},
         {"0", "0"},
         1,
         1,
         0,
         0,
         0x80304BC0},
        {"font switch 2", {}, {"1", "2"}, 0, 0, 1, 1, 0x80304C1C},
    };
    g_watchOn = true;
    setStoreCheck({nullptr, stores::record});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.env[0]) setenv("QV_DEV_HUD_TEST", c.env[0], 1);
        else unsetenv("QV_DEV_HUD_TEST");
        if (c.env[1]) setenv("QV_DEV_FONT_TEST", c.env[1], 1);
        else unsetenv("QV_DEV_FONT_TEST");
        dev::resetForTest();
        dev::setSettings(c.s);
        // Neighbours of the plain bytes and of the halfword.
        wr8(0x804D8E03, 0x5A), wr8(0x804D8E05, 0x5B), wr8(0x804D8549, 0x5C), wr8(0x804D854B, 0x5D);
        wr16(0x804D848A, 0x1234);
        stores::seen.clear();
        hub();
        EXPECT_EQ(rd8(0x804D8E04), c.particle);
        EXPECT_EQ(rd32(0x804D86B0), c.depth);
        EXPECT_EQ(rd8(0x804D854A), c.hud);
        EXPECT_EQ(rd16(0x804D8488), c.font);
        EXPECT_EQ(rd32(0x80304C18), c.line);
        EXPECT_EQ(rd8(0x804D8E03), 0x5Au);
        EXPECT_EQ(rd8(0x804D8E05), 0x5Bu);
        EXPECT_EQ(rd8(0x804D8549), 0x5Cu);
        EXPECT_EQ(rd8(0x804D854B), 0x5Du);
        EXPECT_EQ(rd16(0x804D848A), 0x1234u);
        const std::vector<std::pair<u32, int>> path = {{0x804D86B0, 4}, {0x804D8488, 2}, {0x80304C18, 4}};
        EXPECT_EQ(stores::seen, path);
    }
    setStoreCheck({});
    g_watchOn = false;
}

// What the hub publishes: playing only in the scene of the last map set-up
// with the HUD on; map, room (top byte) and the player's position then.
TEST_F(Dev, TheHubPublishesTheGameState) {
    wr32(kScene, kInGame);
    wr32(kMap, 6);
    wr32(kRoom, 0x2A000000);
    for (u32 i = 0; i < 3; ++i) wrf32(kActor + 68 + 4 * i, 100.0f * float(i + 1));
    hub();
    EXPECT_FALSE(dev::playing());  // no map set up yet
    EXPECT_EQ(dev::currentMap(), -1);

    dev::counters().inGameScene = kInGame;
    dev::counters().playerActor = kActor;
    hub();
    dev::GameState g = dev::gameState();
    EXPECT_TRUE(g.playing);
    EXPECT_EQ(g.map, 6);
    EXPECT_EQ(g.room, 0x2A);
    EXPECT_EQ(g.scene, kInGame);
    EXPECT_FLOAT_EQ(g.position[2], 300.0f);
    // The player actor is the frame's: forgotten by the hub.
    hub();
    EXPECT_FLOAT_EQ(dev::gameState().position[0], 0.0f);
    wr32(kHudOff, 1);
    hub();
    g = dev::gameState();
    EXPECT_FALSE(g.playing);
    EXPECT_EQ(g.room, -1);
    EXPECT_EQ(dev::developerFrame(), 4u);
}

// The status line every N developer frames, also while not playing; the
// warp schedule's entries at their frames.
TEST_F(Dev, StatusLineAndWarpScheduleCountDeveloperFrames) {
    setenv("QV_DEV_STATUS_LOG", "30", 1);
    setenv("QV_DEV_WARPS", "5@2,7:3@3,junk,9@", 1);
    dev::resetForTest();
    wr32(kMap, 2);
    wr32(kScene, 1);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 61; ++i) {
        hub();
        if (i == 1) {
            EXPECT_EQ(dev::pendingWarp().map, 5);
        }
        if (i == 2) {
            EXPECT_EQ(dev::pendingWarp().appear, 3);
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[dev] f30 scene 1 ingame 0 map 2 room 0 pos 0 0 0 event 00000000 hudoff 0 olloflags 00000000"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[dev] f60 "), std::string::npos);
    EXPECT_EQ(out.find("[dev] f31 "), std::string::npos);
    EXPECT_EQ(dev::pendingWarp().map, 7);

    const std::vector<dev::WarpScheduleEntry> w = dev::parseWarpSchedule("1:2@3,4@5,x@1,6:@7");
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[1].map, 4);
    EXPECT_EQ(w[1].frame, 5u);
    EXPECT_EQ(dev::parseViewerToggles("10,20,,x,30"), (std::vector<u32>{10, 20, 30}));
}

// The player's debug-flag byte: 0xCB while on, its own byte back when off;
// nothing back when the player actor changed in between; player 2's update
// in the same frame is not the player's.
TEST_F(Dev, PlayerDebugFlagsAreForcedAndPutBack) {
    constexpr u32 kOther = 0x80720000;
    const u32 at = kActor + 0x1325;
    wr8(at, 0x11);
    wr8(at - 1, 0x22);
    dev::Settings on;
    on.olloDebugFlags = true;
    dev::setSettings(on);
    dev::applyPlayerFlags(kActor);
    EXPECT_EQ(rd8(at), 0xCBu);
    EXPECT_EQ(rd8(at - 1), 0x22u);
    hub();
    dev::setSettings({});
    dev::applyPlayerFlags(kActor);
    EXPECT_EQ(rd8(at), 0x11u);
    hub();

    // Forced, then a new map's player when it goes off: nothing restored.
    dev::setSettings(on);
    dev::applyPlayerFlags(kActor);
    hub();
    wr8(kOther + 0x1325, 0x33);
    dev::setSettings({});
    dev::applyPlayerFlags(kOther);
    EXPECT_EQ(rd8(kOther + 0x1325), 0x33u);
    EXPECT_EQ(rd8(at), 0xCBu);
    hub();

    // A new map's player while on: its own byte is the one put back.
    wr8(kOther + 0x1325, 0x55);
    dev::setSettings(on);
    dev::applyPlayerFlags(kActor);
    hub();
    dev::applyPlayerFlags(kOther);
    EXPECT_EQ(rd8(kOther + 0x1325), 0xCBu);
    hub();
    dev::setSettings({});
    dev::applyPlayerFlags(kOther);
    EXPECT_EQ(rd8(kOther + 0x1325), 0x55u);
    hub();

    // QV_DEV_OLLO_FLAGS is read at every call; a second update in a frame
    // is player 2's.
    setenv("QV_DEV_OLLO_FLAGS", "1", 1);
    wr8(kOther + 0x1325, 0x44);
    dev::applyPlayerFlags(kActor);
    dev::applyPlayerFlags(kOther);
    EXPECT_EQ(rd8(kOther + 0x1325), 0x44u);
}

// Report texts: nothing for a length or an address of 0 or outside main
// memory; cut at NUL, at 512 bytes and at the end of main memory; shown for
// the frame after, gone the frame after that.
TEST_F(Dev, ReportTextsAreBoundedAndShownTheFrameAfter) {
    constexpr u32 kText = 0x80740000;
    std::memset(hostp(kText), 'A', 100 * 1024);  // 100 KB, no NUL
    const char* hello = "dust 12\0tail";
    std::memcpy(hostp(0x80760000), hello, 12);
    std::memset(hostp(kMainRamEnd - 8), 'E', 8);
    EXPECT_FALSE(dev::captureReport(1, 2, kText, 0));
    EXPECT_FALSE(dev::captureReport(1, 2, 0, 10));
    EXPECT_FALSE(dev::captureReport(1, 2, 0x81900000, 10));
    EXPECT_TRUE(dev::captureReport(10, 20, kText, 100 * 1024));
    EXPECT_TRUE(dev::captureReport(30, 40, 0x80760000, 12));
    EXPECT_TRUE(dev::captureReport(0, 0, kMainRamEnd - 8, 64));

    std::vector<dev::ReportText> shown;
    auto collect = [&] {
        shown.clear();
        dev::forEachShownReport([](const dev::ReportText& r,
                                   void* user) { static_cast<std::vector<dev::ReportText>*>(user)->push_back(r); },
                                &shown);
    };
    collect();
    EXPECT_TRUE(shown.empty());  // not before the exchange
    hub();
    collect();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, std::string(512, 'A'));
    EXPECT_EQ(shown[0].x, 10);
    EXPECT_EQ(shown[1].text, "dust 12");
    EXPECT_EQ(shown[1].y, 40);
    EXPECT_EQ(shown[2].text, "EEEEEEEE");
    hub();
    collect();
    EXPECT_TRUE(shown.empty());
}

// The main thread reads the shown texts while the game thread captures and
// exchanges them (interpolated presentation): under the lists' lock.
TEST_F(Dev, ReportTextsAcrossThreads) {
    std::memcpy(hostp(0x80760000), "line", 5);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            std::size_t n = 0;
            dev::forEachShownReport(
                [](const dev::ReportText& r, void* user) { *static_cast<std::size_t*>(user) += r.text.size(); }, &n);
            EXPECT_EQ(n % 4, 0u);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        dev::captureReport(0, 0, 0x80760000, 5);
        dev::exchangeReports();
    }
    stop = true;
    reader.join();
}

}  // namespace
