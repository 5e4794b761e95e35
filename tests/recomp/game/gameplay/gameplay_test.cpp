// The gameplay options' and the player states' rules as tables: health
// scaling, hits, the vacuum's drain, QV_GAMEPLAY, return-address ranges, the
// test schedules, the heat and the meter; and the one way a hooked value is
// put back (kept when the game changed it, also when the thread exits).
// The forced-lightning schedules and threshold. The hooks themselves run on
// the PowerPC titles (gameplay_title_test.cpp, the Umbravale rules road test).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/sched/sched.h"
#include "src/recomp/game/gameplay/gameplay.h"
#include "src/recomp/game/gameplay/guest_restore.h"
#include "src/recomp/game/gameplay/lightning.h"
#include "src/recomp/game/gameplay/player_states.h"

namespace {

using namespace recomp;
using namespace recomp::gameplay;

TEST(Gameplay, ScalingTable) {
    struct Row {
        const char* what;
        s32 got, want;
    };
    const Row rows[] = {
        {"600 x 2 is capped at 999", scaleUp(600, 2.0f, 999), 999},
        {"1 x 0.25 stays 1", scaleUp(1, 0.25f, 999), 1},
        {"40 x 2", scaleUp(40, 2.0f, 999), 80},
        {"0 stays 0", scaleUp(0, 3.0f, 999), 0},
        {"-5 stays -5", scaleUp(-5, 3.0f, 999), -5},
        {"ghost cap", scaleUp(20000, 5.0f, 0x7FFF), 0x7FFF},
        {"80 live points are 40 in the record", scaleDown(80, 2.0f), 40},
        {"down never below 1", scaleDown(1, 5.0f), 1},
        {"down at most 0x7FFF", scaleDown(30000, 0.25f), 0x7FFF},
        {"a 5-point hit at 0.1 still removes 1", scaledHit(5, 0.1f), 1},
        {"damage 0 removes nothing", scaledHit(5, 0.0f), 0},
        {"a 5-point hit at 2", scaledHit(5, 2.0f), 10},
        {"a 3-point hit at 1.5 rounds", scaledHit(3, 1.5f), 5},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
    // The record survives leaving and entering a room at factor 2.
    EXPECT_EQ(scaleUp(scaleDown(80, 2.0f), 2.0f, 999), 80);
}

TEST(Gameplay, VacuumDrainTicks) {
    struct Row {
        float x;
        std::vector<s32> ticks;
    };
    for (const Row& r : {Row{0.5f, {0, 1, 0, 1}}, Row{2.5f, {2, 3, 2, 3}}, Row{1.25f, {1, 1, 1, 2}}}) {
        DrainCarry carry;
        std::vector<s32> got;
        for (size_t i = 0; i < r.ticks.size(); ++i) got.push_back(drainTick(carry, 0x80500000, r.x));
        EXPECT_EQ(got, r.ticks) << r.x;
    }
    DrainCarry carry;
    drainTick(carry, 0x80500000, 0.5f);
    EXPECT_EQ(drainTick(carry, 0x80600000, 0.5f), 0) << "another ghost starts without the carry";
}

bool same(const GameplayOptions& a, const GameplayOptions& b) {
    return a.darknessEverywhere == b.darknessEverywhere && a.ambientScale == b.ambientScale &&
           a.damageScale == b.damageScale && a.healthScale == b.healthScale &&
           a.ghostHealthScale == b.ghostHealthScale && a.noHeartDrops == b.noHeartDrops &&
           a.vacuumStrength == b.vacuumStrength && a.alwaysRide == b.alwaysRide && a.mirrorWorld == b.mirrorWorld;
}

TEST(Gameplay, OverridesParser) {
    struct Row {
        const char* text;
        bool any;
        GameplayOptions want;
    };
    GameplayOptions heartsOffDamage2;
    heartsOffDamage2.noHeartDrops = true;
    heartsOffDamage2.damageScale = 2.0f;
    GameplayOptions mixed;
    mixed.darknessEverywhere = true;
    mixed.healthScale = 7.0f;  // not range-limited
    mixed.ghostHealthScale = 0.5f;
    mixed.vacuumStrength = 2.5f;
    mixed.alwaysRide = true;
    mixed.mirrorWorld = true;
    mixed.ambientScale = 0.3f;
    const Row rows[] = {
        {"hearts=0,damage=2", true, heartsOffDamage2},
        {"hearts=1", true, GameplayOptions{}},
        {"dark=1,ambient=0.3,health=7,ghosthp=0.5,vacuum=2.5,ride=1,mirror=2", true, mixed},
        {"", false, GameplayOptions{}},
        {"damage", false, GameplayOptions{}},
        {" damage=2,Damage=3,speed=9", false, GameplayOptions{}},
    };
    for (const Row& r : rows) {
        const Overrides o = parseOverrides(r.text);
        EXPECT_EQ(o.any, r.any) << r.text;
        const GameplayOptions g = applyOverrides(GameplayOptions{}, o);
        EXPECT_TRUE(same(g, r.want)) << r.text;
    }
    // An override replaces only its own field of the settings' block.
    GameplayOptions base;
    base.damageScale = 3.0f;
    base.noHeartDrops = true;
    const GameplayOptions g = applyOverrides(base, parseOverrides("hearts=1"));
    EXPECT_FALSE(g.noHeartDrops);
    EXPECT_EQ(g.damageScale, 3.0f);
}

TEST(Gameplay, ReturnAddressRanges) {
    struct Row {
        u32 ra;
        bool inside;
    };
    for (const Row& r : {Row{0x800AEEA8, true}, Row{0x800AEEA8 + 0x2883, true}, Row{0x800AEEA8 + 0x2884, false},
                         Row{0x800AEEA4, false}, Row{0x00000010, false}})
        EXPECT_EQ(returnsInto(r.ra, 0x800AEEA8, 0x2884), r.inside) << std::hex << r.ra;
}

class GuestValue : public ::testing::Test {
protected:
    void SetUp() override {
        static u8* const mem = allocGuestMemory();
        ASSERT_NE(mem, nullptr);
        std::memset(hostp(0x80500000), 0, 0x100);
    }
};

// The value is put back when the original left it as set; what the game
// wrote meanwhile stays, also when the guest thread exits inside the call.
TEST_F(GuestValue, PutBackOnlyWhenLeftAsSet) {
    struct Row {
        const char* what;
        bool gameWrites;
        bool threadExits;
        u32 want;
    };
    for (const Row& r :
         {Row{"left alone: put back", false, false, 7}, Row{"changed by the game: kept", true, false, 99},
          Row{"thread exit, left alone: put back", false, true, 7},
          Row{"thread exit, changed: kept", true, true, 99}}) {
        wr32(0x80500000, 7);
        wr16(0x80500010, 0x1234);
        try {
            GuestRestore<u32> w(0x80500000, 300);
            GuestRestore<s16> h(0x80500010, -2);
            EXPECT_EQ(rd32(0x80500000), 300u);
            EXPECT_EQ(rd16(0x80500010), 0xFFFEu);
            if (r.gameWrites) wr32(0x80500000, 99);
            if (r.threadExits) throw sched::ThreadExit{};
        } catch (const sched::ThreadExit&) {}
        EXPECT_EQ(rd32(0x80500000), r.want) << r.what;
        EXPECT_EQ(rd16(0x80500010), 0x1234u) << r.what;
    }
    // A float, by its bits.
    const float half = 0.5f;
    u32 bits;
    std::memcpy(&bits, &half, 4);
    wr32(0x80500020, bits);
    {
        GuestRestore<float> f(0x80500020, 1.0f);
        EXPECT_EQ(rd32(0x80500020), 0x3F800000u);
    }
    EXPECT_EQ(rd32(0x80500020), bits);
}

TEST(PlayerStates, ScheduleParser) {
    using states::ScheduleItem;
    struct Row {
        const char* text;
        std::vector<ScheduleItem> want;
    };
    const Row rows[] = {
        {"65@10-20", {{65, 0, 10, 20}}}, {"3:12@40", {{3, 12, 40, 40}}}, {"7@5,2:9@6-8", {{7, 0, 5, 5}, {2, 9, 6, 8}}},
        {"-1@3", {{-1, 0, 3, 3}}},       {"1@9-4,x@3,5,@7,4@,4@7x", {}}, {"", {}},
    };
    for (const Row& r : rows) EXPECT_EQ(states::parseSchedule(r.text), r.want) << r.text;
}

// Fill 20 s: full after 600 frames of vacuuming; blowing cools three times
// faster than idling; overheated, vacuuming cools as idling does.
TEST(PlayerStates, HeatAndMeter) {
    const states::StateSettings s;
    double heat = 0;
    int frames = 0;
    while (heat < 1.0 - 1e-9 && frames < 1000) {
        heat = states::heatStep(heat, 1, false, s);
        ++frames;
    }
    EXPECT_EQ(frames, 600);
    const double idle = 1.0 - states::heatStep(1.0, 0, false, s);
    const double blow = 1.0 - states::heatStep(1.0, 2, false, s);
    EXPECT_NEAR(blow / idle, 3.0, 1e-9);
    for (u32 mode : {3u, 4u, 6u}) EXPECT_EQ(states::heatStep(1.0, mode, false, s), 1.0 - blow) << mode;
    EXPECT_EQ(states::heatStep(1.0, 1, true, s), 1.0 - idle);
    EXPECT_EQ(states::heatStep(0.0, 0, false, s), 0.0) << "never below 0";

    struct Level {
        float heat;
        int level;
    };
    for (const Level& l : {Level{0.0f, 0}, Level{0.01f, 1}, Level{0.1f, 1}, Level{0.55f, 6}, Level{1.0f, 10}})
        EXPECT_EQ(states::meterLevel(l.heat), l.level) << l.heat;
    std::vector<int> x, y;
    for (u32 n = 0; n < 5; ++n) x.push_back(states::shakeX(n)), y.push_back(states::shakeY(n));
    EXPECT_EQ(x, (std::vector<int>{0, 2, -1, 1, -2}));
    EXPECT_EQ(y, (std::vector<int>{1, 0, -1, 1, 0}));
}

}  // namespace

namespace {

// The crawling-fear switch: the runtime patch and the fear table's value
// follow it, applied once per change; a table value of the game's own is
// left alone.
TEST_F(GuestValue, CrawlingFearSwitchesThePatchAndTheTable) {
    constexpr u32 kTablePtr = 0x804D2428, kTable = 0x80500040;
    wr32(kTablePtr, kTable);
    static bool on = false;
    states::setSettingsSource([] {
        states::StateSettings s;
        s.crawlFear = on;
        return s;
    });
    struct Row {
        bool on;
        u32 tableBefore, tableAfter;
        u8 patch;
    };
    const u32 half = 0x3F000000, one = 0x3F800000, odd = 0x3F400000;
    states::resetForTest();
    Ctx c{};
    for (const Row& r : {Row{true, half, one, 1}, Row{false, one, half, 0}, Row{true, odd, odd, 1}}) {
        on = r.on;
        wr32(kTable + 0xA4, r.tableBefore);
        states::frame(c, false);
        EXPECT_EQ(rd32(kTable + 0xA4), r.tableAfter) << r.on;
        EXPECT_EQ(patchSwitches()[51], r.patch) << r.on;
        // The next frame with the same switch changes nothing.
        wr32(kTable + 0xA4, half);
        states::frame(c, false);
        EXPECT_EQ(rd32(kTable + 0xA4), half) << r.on;
    }
    states::setSettingsSource(nullptr);
    states::resetForTest();
    setPatch(51, 0);
}

}  // namespace

namespace {

// Forced lightning: which room-update calls of 0..800 a schedule forces.
TEST(Lightning, ScheduleTable) {
    struct Row {
        const char* text;
        std::vector<s64> forced;
    };
    const Row rows[] = {
        {"100,300,5", {100, 400, 700}},
        {"250", {250}},
        {"0", {0}},
        {"5,0,9", {5}},
        {"5,-3", {5}},
        {"-1,100,5", {}},
        {"", {}},
        {"x", {}},
    };
    for (const Row& r : rows) {
        const lightning::Schedule s = lightning::parseSchedule(r.text);
        std::vector<s64> got;
        for (s64 n = 0; n <= 800; ++n)
            if (lightning::forcedAt(s, n)) got.push_back(n);
        EXPECT_EQ(got, r.forced) << r.text;
    }
    EXPECT_EQ(lightning::parseSchedule(nullptr).first, -1);
    EXPECT_EQ(lightning::parseSchedule("100,300,5").value, 5);
    EXPECT_EQ(lightning::parseSchedule("100,300").value, 0) << "a field not given keeps its default";
}

// The threshold word is lowered for a forced update only, and put back after
// it, also when the update unwinds.
TEST_F(GuestValue, LightningThresholdPutBack) {
    constexpr u32 kThreshold = 0x804D9B30;
    wr32(kThreshold, 0x41200000);
    lightning::resetForTest(lightning::parseSchedule("1,2,5"));
    std::vector<u32> seen;
    for (int n = 0; n < 4; ++n) {
        try {
            lightning::RoomUpdate update;
            seen.push_back(rd32(kThreshold));
            if (n == 3) throw sched::ThreadExit{};
        } catch (const sched::ThreadExit&) {}
        EXPECT_EQ(rd32(kThreshold), 0x41200000u) << "after call " << n;
    }
    EXPECT_EQ(seen, (std::vector<u32>{0x41200000, 0xFF800000, 0x41200000, 0xFF800000}));
    lightning::resetForTest({});
}

}  // namespace
