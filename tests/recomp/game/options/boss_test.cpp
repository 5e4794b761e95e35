// The boss tooling on guest memory: the state sets, the extra configuration's
// text, the stick-direction rule and its clamp as tables, and the driver on
// a small scene of the game's tables (player, boss, minion or target) built
// by one fixture: what each phase writes into the pad record.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/options/boss.h"

namespace {

using namespace recomp;
using prism::pad::HostPadStatus;

TEST(BossPieces, StateSets) {
    struct Case {
        const char* set;
        u32 state;
        bool in;
    } const cases[] = {
        {"123ABCD4", 0xA, true}, {"123ABCD4", 4, true}, {"123ABCD4", 5, false}, {"", 0, false},
        {"x", 0, true},          {"c", 0xC, true},      {"7", 0x17, false},     {"-", 0, true},
    };
    for (const Case& k : cases) EXPECT_EQ(boss::inStateSet(k.set, k.state), k.in) << k.set << " " << k.state;
}

TEST(BossPieces, ExtraConfigurationText) {
    boss::BossDriveConfig c;
    ASSERT_TRUE(boss::parseConfig("9:skarbom:2:3:skarhead:123:-:500:4:sksheeka:-", c));
    EXPECT_EQ(c.map, 9);
    EXPECT_EQ(c.minion, "skarbom");
    EXPECT_EQ(c.fetchStates, "2");
    EXPECT_EQ(c.heldStates, "3");
    EXPECT_EQ(c.boss, "skarhead");
    EXPECT_EQ(c.vacuumStates, "123");
    EXPECT_EQ(c.pullStates, "");
    EXPECT_EQ(c.fireHeight, 500.0f);
    EXPECT_EQ(c.fireStates, "4");
    EXPECT_EQ(c.aimTarget, "sksheeka");
    EXPECT_EQ(c.faceStates, "");
    EXPECT_FALSE(c.hasPoints());
    EXPECT_TRUE(c.target.empty());
    // Missing fields stay empty, the fire height at its default.
    ASSERT_TRUE(boss::parseConfig("12:mini", c));
    EXPECT_EQ(c.map, 12);
    EXPECT_EQ(c.minion, "mini");
    EXPECT_EQ(c.boss, "");
    EXPECT_EQ(c.fireHeight, 9999.0f);
    EXPECT_FALSE(boss::parseConfig("boss", c));
    EXPECT_FALSE(boss::parseConfig("", c));
    // The built-in ones.
    for (int map : {9, 10, 11, 13}) ASSERT_NE(boss::builtInConfig(map), nullptr) << map;
    EXPECT_EQ(boss::builtInConfig(12), nullptr);
    EXPECT_EQ(boss::builtInConfig(10)->fireHeight, 300.0f);
    EXPECT_EQ(boss::builtInConfig(9)->idleDistance, 1400);
    EXPECT_TRUE(boss::builtInConfig(11)->hasPoints());
}

TEST(BossPieces, StickDirectionAndClamp) {
    struct Case {
        float dx, dz, gain, cx, cz;
        int x, y;  // 99: left as it was
    } const cases[] = {
        {0, -1, 1, 0, -1, 0, 127},     // ahead, the camera looking along -z
        {1, 0, 1, 0, -1, 127, 0},      // to the right
        {0, 1, 0.5f, 0, -1, 0, -63},   // back at half gain: -63.5 truncated
        {1, 0, 2, 0, -1, 127, 0},      // clamped
        {3, -3, 0.6f, 0, -1, 53, 53},  // right-ahead: 0.7071 * 127 * 0.6
        {1, 0, 1, 1, 0, 0, 127},       // the camera looking along +x
        {0.0005f, 0, 1, 0, -1, 99, 99},
    };
    for (const Case& k : cases) {
        HostPadStatus pad;
        pad.stick_x = 99;
        pad.stick_y = 99;
        boss::steerStick(pad, k.dx, k.dz, k.gain, k.cx, k.cz);
        EXPECT_EQ(pad.stick_x, k.x) << k.dx << "," << k.dz;
        EXPECT_EQ(pad.stick_y, k.y) << k.dx << "," << k.dz;
    }
    struct Value {
        float v;
        int s;
    } const values[] = {{127.9f, 127}, {-200, -127}, {-63.5f, -63}, {0.9f, 0}, {std::nanf(""), 0}};
    for (const Value& k : values) EXPECT_EQ(boss::stickValue(k.v), k.s) << k.v;
}

constexpr u32 kTypes = 0x8033B590, kActors = 0x803D48A0, kMap = 0x804D80C8;
constexpr u32 kPlayer = 0x80700000, kNames = 0x80702000;
const char* const kSwitches[] = {"QV_BOSS_DRIVE", "QV_BOSS_CFG", "QV_BOSS_LOG", "QV_BOSS_SPRAY_ASSIST"};

void wrf(u32 a, float v) { wr32(a, std::bit_cast<u32>(v)); }

// The scene: the player at the origin facing -z, no camera (the default view
// along -z), ghosts added by type name at x/z with a state.
class BossDriver : public ::testing::Test {
protected:
    void SetUp() override {
        static u8* const mem = allocGuestMemory();
        ASSERT_NE(mem, nullptr);
        std::memset(hostp(0x80700000), 0, 0x40000);
        std::memset(hostp(kTypes), 0, 382 * 28);
        std::memset(hostp(kActors), 0, 128 * 4);
        for (const char* s : kSwitches) unsetenv(s);
        setenv("QV_BOSS_DRIVE", "1", 1);
        boss::setSources({});
        boss::resetForTest();
        wrf(kPlayer + 0xF50, -1.0f);
        wr32(kActors, kPlayer);
    }
    void TearDown() override {
        for (const char* s : kSwitches) unsetenv(s);
        boss::resetForTest();
    }
    // A ghost: actor, thought and strategy of its own; `heldBy` >= 0 holds it
    // in the vacuum of that player. Returns the thought.
    u32 ghost(const char* name, float x, float z, u32 state, int heldBy = -1) {
        const u32 n = next_++;
        const u32 actor = 0x80710000 + n * 0x2000, thought = actor + 0x400, strategy = actor + 0x1000;
        const u32 type = 10 + n, nameAt = kNames + n * 32;
        std::memcpy(hostp(nameAt), name, std::strlen(name) + 1);
        wr32(kTypes + type * 28 + 24, nameAt);
        wr32(actor + 0x3C, type);
        wrf(actor + 0x44, x);
        wrf(actor + 0x4C, z);
        wr16(actor + 0xFC, 100);
        wr32(thought + 0x800, strategy);
        wr32(thought + 0x808, actor);
        wr32(thought + 0x950, heldBy < 0 ? 0xFFFFFFFFu : u32(heldBy));
        wr16(strategy + 0xE, state);
        if (heldBy >= 0) wr32(strategy + 0x14, actor);
        boss::noteThought(thought);
        return thought;
    }
    static HostPadStatus drive(s8 error = 0) {
        HostPadStatus st[4];
        st[0].error = error;
        st[0].stick_x = 11;
        st[0].stick_y = -12;
        st[0].substick_x = 13;
        st[0].substick_y = 14;
        boss::drivePad(st, 4);
        return st[0];
    }
    u32 next_ = 0;
};

std::string record(const HostPadStatus& s) {
    char t[96];
    std::snprintf(t, sizeof t, "%04X %d,%d c %d,%d L %u R %u e %d", s.buttons, s.stick_x, s.stick_y, s.substick_x,
                  s.substick_y, s.trigger_l, s.trigger_r, s.error);
    return t;
}

// Outside the fight maps only the error byte changes; on map 10 with no
// minion and the boss idle, phase 0 writes nothing either.
TEST_F(BossDriver, OffTheFightOnlyTheErrorByteChanges) {
    ghost("bbaby", 0, -300, 1);
    for (u32 map : {2u, 12u, 10u}) {
        wr32(kMap, map);
        EXPECT_EQ(record(drive(-1)), "0000 11,-12 c 13,14 L 0 R 0 e 0") << map;
    }
}

// The held minion is fired after three aligned frames; off the boss's axis
// (Q below 0.995) the counter never gets there.
TEST_F(BossDriver, FireAfterThreeAlignedFrames) {
    wr32(kMap, 10);
    ghost("bbaby", 0, -300, 1);
    ghost("babyball", 0, -40, 5, 0);
    const char* const aimed[] = {"0020 11,-12 c 0,0 L 0 R 255 e 0", "0020 11,-12 c 0,0 L 0 R 255 e 0",
                                 "0000 11,-12 c 0,0 L 0 R 0 e 0", "0000 11,-12 c 0,0 L 0 R 0 e 0"};
    for (const char* want : aimed) EXPECT_EQ(record(drive()), want);

    boss::resetForTest();
    next_ = 0;
    ghost("bbaby", 40, -300, 1);  // Q = 0.991: V = 400 * 40 / 302.7, turning right
    ghost("babyball", 0, -40, 5, 0);
    for (int f = 0; f < 6; ++f) EXPECT_EQ(record(drive()), "0020 11,-12 c 52,0 L 0 R 255 e 0") << f;
}

// One case per phase rule: the boss's state, the map's configuration (or
// QV_BOSS_CFG), what the first driven frame writes.
TEST_F(BossDriver, PhaseRules) {
    struct Case {
        const char* what;
        u32 map;
        const char* cfg;
        u32 bossState;
        const char* want;
    } const cases[] = {
        // Pull state D: C-stick up, backing off at full gain, R held.
        {"pull", 10, nullptr, 0xD, "0020 0,-127 c 0,100 L 0 R 255 e 0"},
        // Vacuum state C, 300 inside the 400 kept: backing off at half gain.
        {"vacuum", 10, nullptr, 0xC, "0020 0,-63 c 0,100 L 0 R 255 e 0"},
        // Face states from QV_BOSS_CFG on a map of its own: turning toward
        // the boss (off by 45 degrees) at 0.6.
        {"face", 2, "2:-:-:-:bbaby:-:-:9999:-:-:1", 1, "0000 53,53 c 13,14 L 0 R 0 e 0"},
        // "-" as face states: never phase 6.
        {"no face", 2, "2:-:-:-:bbaby:-:-:9999:-:-:-", 1, "0000 11,-12 c 13,14 L 0 R 0 e 0"},
        // QV_BOSS_CFG replaces the built-in one of its map.
        {"replaced", 10, "10:-:-:-:bbaby:-:-", 0xD, "0000 11,-12 c 13,14 L 0 R 0 e 0"},
    };
    for (const Case& k : cases) {
        if (k.cfg) setenv("QV_BOSS_CFG", k.cfg, 1);
        else unsetenv("QV_BOSS_CFG");
        boss::resetForTest();
        next_ = 0;
        wr32(kMap, k.map);
        if (std::string(k.what) == "face") ghost("bbaby", 300, -300, k.bossState);
        else ghost("bbaby", 0, -300, k.bossState);
        EXPECT_EQ(record(drive()), k.want) << k.what;
    }
}

// Map 11's target rule while the boss is in its trigger state 3: a target
// in a vacuum-target state is vacuumed, one in another target state is
// sprayed (L, with the spray assist queued for the element's message), a
// held one pulled.
TEST_F(BossDriver, TargetRule) {
    wr32(kMap, 11);
    wr32(kPlayer + 0x1184, 2);  // element 2
    struct Case {
        u32 state;
        int heldBy;
        const char* want;
        bool assist;
    } const cases[] = {
        // Phase 3 on a target: 300 beyond the 60 kept, closing in at half gain.
        {4, -1, "0020 0,63 c 0,100 L 0 R 255 e 0", false},
        // Phase 5: aligned, so spraying at once; aimed 100 above: C-stick clamped down.
        {1, -1, "0040 11,-12 c 0,-127 L 255 R 0 e 0", true},
        {9, 0, "0020 0,-127 c 0,100 L 0 R 255 e 0", false},
    };
    for (const Case& k : cases) {
        boss::resetForTest();
        next_ = 0;
        ghost("bsheeka", 0, -2000, 3);
        ghost("bmsheeka", 0, -300, k.state, k.heldBy);
        EXPECT_EQ(record(drive()), k.want) << k.state;
        EXPECT_EQ(boss::sprayAssistBlock() != 0, k.assist) << k.state;
    }
}

}  // namespace

namespace {

// The dumps of the frame step, read from the log: the state tables once (an
// entry past main memory ends its table), the peeked words on their frame
// (guest frame 0 here), the forced health only downward.
TEST_F(BossDriver, DumpsAndForcedHealth) {
    const u32 table = 0x80720000;
    wr16(table, 0x7);
    wr32(table + 12, 0x80001234);
    wr32(table + 24, 0x80005678);
    wr16(table + 28, 0x8);
    wr32(table + 40, 0x3F800000);
    setenv("QV_BOSS_STAB", "80720000:2,817FFFF0:3,zz", 1);
    setenv("QV_BOSS_PEEK", "80720028:1@0", 1);
    setenv("QV_BOSS_SETHP", "bbaby:150:20", 1);
    boss::resetForTest();
    const u32 big = ghost("bbaby", 0, -300, 1);
    wr32(rd32(big + 0x800) + 0x20, 400);  // the AI record's own health
    wr16(rd32(big + 0x808) + 0xFC, 500);
    const u32 small = ghost("bbaby", 0, -900, 1);  // 100: stays
    Ctx c{};
    testing::internal::CaptureStdout();
    boss::frame(c);
    boss::frame(c);
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("QV_BOSS_STAB");
    unsetenv("QV_BOSS_PEEK");
    unsetenv("QV_BOSS_SETHP");
    EXPECT_NE(out.find("[boss] table 80720000 state 7: init 80001234 behavior 80005678\n"
                       "[boss] table 8072001C state 8: init 3F800000 behavior 00000000\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("table 817FFFF0"), std::string::npos) << out;
    EXPECT_EQ(out.find("[boss] table", out.find("8072001C") + 1), std::string::npos) << "once\n" << out;
    EXPECT_NE(out.find("[boss] peek 80720028: 3F800000 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("health 500 (own 400) -> 150"), std::string::npos) << out;
    EXPECT_EQ(s16(rd16(rd32(big + 0x808) + 0xFC)), 150);
    EXPECT_EQ(rd32(big + 0x89C), 150u);
    EXPECT_EQ(rd32(rd32(big + 0x800) + 0x20), 150u);
    EXPECT_EQ(s16(rd16(rd32(small + 0x808) + 0xFC)), 100);
}

}  // namespace
