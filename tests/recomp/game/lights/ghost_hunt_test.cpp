// The ghost-hunt test player on a guest-memory fixture: the game's actor
// table with the player and ghosts, their types and AI objects at canonical
// addresses (unverified against a disc), the ghost lights' pass run frame by
// frame, the game's ghost messages through the gameplay hook, and the pad
// record the hunt edits read after each controller read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "src/recomp/game/lights/ghost_hunt.h"
#include "tests/recomp/game/lights/lights_fixture.h"

namespace {

using namespace lightstest;
using prism::pad::HostPadStatus;

constexpr u32 kActorTable = 0x803D48A0, kActorCount = 0x804D8750, kTypeTable = 0x8033B590;
constexpr u32 kGhosts = 0x80800000, kAi = 0x807A0000, kMessage = 0x807C0000, kPlayer2 = 0x80790000;
constexpr u32 kGhostType = 5;

const char* const kHuntSwitches[] = {
    "QV_GHOST_HUNT",      "QV_GHOST_HUNT_PLAYER", "QV_GHOST_HUNT_DELAY", "QV_GHOST_HUNT_TURN", "QV_GHOST_HUNT_R",
    "QV_GHOST_HUNT_FLIP", "QV_GHOST_HUNT_CY",     "QV_GHOST_HUNT_DIV",   "QV_GHOST_HUNT_BEAM", "QV_GHOST_HUNT_DMAX"};

struct Pad {
    u16 buttons;
    int x, y, cy, r;
    bool operator==(const Pad&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Pad& p) {
    return o << std::hex << p.buttons << std::dec << " (" << p.x << "," << p.y << ") c " << p.cy << " r " << p.r;
}
constexpr Pad kUntouched{0, 0, 0, 0, 0};

class GhostHunt : public Lighting {
protected:
    void SetUp() override {
        Lighting::SetUp();
        enable();
        for (const char* s : kHuntSwitches) unsetenv(s);
        wr32(kActorTable, kPlayer);
        setPlayer(1500, 0, -700);
        wr32(kPlayer + 0x1180, 1);  // the vacuum's mode word
        const u32 row = kTypeTable + kGhostType * 28;
        wr16(row + 8, 0x0008);
        wr16(row + 20, 2);
        lights::setPlayer2ActorSource(nullptr);
        lights::detail::resetGhostHuntForTest();
        setBody("fn_800C0F08", [this](Ctx& c) {
            const u32 type = rd32(c.r[4]);
            if (type == 2) beamMessages.push_back({c.r[3], c.r[4], lights::ghostFrame()});
            c.r[3] = 7;  // the game's own answer
        });
    }
    void TearDown() override {
        for (const char* s : kHuntSwitches) unsetenv(s);
        lights::setPlayer2ActorSource(nullptr);
        lights::detail::resetGhostHuntForTest();
        Lighting::TearDown();
    }
    static void switches(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const char* s : kHuntSwitches) unsetenv(s);
        for (const auto& [k, v] : values) setenv(k, v, 1);
        lights::detail::resetGhostHuntForTest();
    }
    // Ghost i at (x, z), its AI object's strategy in `state`; the game's
    // first message (type 21 stamps nothing) tells the lights its AI object.
    u32 ghost(u32 i, float x, float z, u16 state = 0xA) {
        const u32 a = kGhosts + i * 0x400, thought = kAi + i * 0x1000, strategy = thought + 0x910;
        wr32(kActorTable + 4 * (i + 1), a);
        wr32(kActorCount, std::max(rd32(kActorCount), i + 2));
        wr32(a + 60, kGhostType);
        wr32(a + 64, 0x0200);
        putVec3(a + 68, x, 0, z);
        wr8(a + 227, 255);
        wr16(a + 252, 80);
        wr32(thought + 0x800, strategy);
        wr16(strategy + 14, state);
        wr32(strategy + 0x590, strategy + 0x600);  // the sub-state object
        message(a, 21);
        return a;
    }
    static void stun(u32 i, bool on) { wr16(kAi + i * 0x1000 + 0x910 + 0x600 + 14, on ? 3 : 0); }
    static u32 message(u32 actor, u32 type) {
        const u32 thought = [&] {
            for (u32 i = 0; i < 8; ++i)
                if (kGhosts + i * 0x400 == actor) return kAi + i * 0x1000;
            return kAi + 0x7000u;
        }();
        wr32(thought + 0x808, actor);
        wr32(kMessage, type);
        Ctx c;
        c.r[3] = thought;
        c.r[4] = kMessage;
        const HleFn fn = hleLookup("fn_800C0F08");
        EXPECT_NE(fn, nullptr);
        if (fn) fn(c);
        return c.r[3];
    }
    // One game frame: the controller read, then the light pass with every
    // ghost drawn.
    Pad frame(int port = 0) {
        HostPadStatus st[4];
        lights::ghostHuntPadStep(st, 4);
        for (int p = 0; p < 4; ++p) {
            if (p != port) {
                EXPECT_EQ(st[p].buttons | st[p].stick_x | st[p].stick_y | st[p].substick_y, 0) << p;
            }
        }
        const HostPadStatus& s = st[port];
        const Pad out{s.buttons, s.stick_x, s.stick_y, s.substick_y, s.trigger_r};
        for (u32 i = 1; i < 8; ++i)
            if (const u32 a = rd32(kActorTable + 4 * i)) lights::noteGhostDraw(a, 255);
        Ctx c;
        lights::ghostLightStep(c);
        lights::detail::resetLightListForTest();
        return out;
    }
    // Reads up to (not including) pass f.
    void runTo(u32 f, int port = 0) {
        while (lights::ghostFrame() < f) frame(port);
    }
    struct Sent {
        u32 thought, buffer, frame;
    };
    std::vector<Sent> beamMessages;
};

TEST_F(GhostHunt, SwitchesChooseTheTargetStateAndThePort) {
    const struct {
        const char* hunt;  // null: unset
        const char* player;
        bool on;
        u32 target;
        int port;
    } kCases[] = {
        {nullptr, nullptr, false, 10, 0}, {"1", nullptr, true, 0xA, 0}, {"1f", "2", true, 0x1F, 1},
        {"0", nullptr, false, 10, 0},     {"", "3", false, 10, 0},      {"zz", "x2", true, 10, 0},
    };
    for (const auto& k : kCases) {
        for (const char* s : kHuntSwitches) unsetenv(s);
        if (k.hunt) setenv("QV_GHOST_HUNT", k.hunt, 1);
        if (k.player) setenv("QV_GHOST_HUNT_PLAYER", k.player, 1);
        lights::detail::resetGhostHuntForTest();
        EXPECT_EQ(lights::huntAiTarget(), k.target) << (k.hunt ? k.hunt : "unset");
        EXPECT_EQ(lights::huntPlayer(), k.port) << (k.player ? k.player : "unset");
    }
    // On: a ghost 300 straight ahead. Nothing before the 150th pass, then a
    // short step back (a third of the stick, away from it) in wait.
    switches({{"QV_GHOST_HUNT", "1"}});
    ghost(0, 1500, -1000, 0x5);
    for (u32 f = 0; f < 150; ++f) EXPECT_EQ(frame(), kUntouched) << f;
    EXPECT_EQ(frame(), (Pad{0, 0, -42, 0, 0})) << "frame 150";
    EXPECT_EQ(frame(), (Pad{0, 0, -42, 0, 0})) << "frame 151";
    EXPECT_EQ(frame(), kUntouched) << "frame 152";
    // Ghost lights off: the pad is left as the input filled it.
    settings().ghost.enabled = false;
    lights::publishFrameConfig();
    runTo(160);
    EXPECT_EQ(frame(), kUntouched);
    EXPECT_EQ(lights::detail::huntStateForTest(), 0);
}

// Wait → aim at 150 → turn (0, 63) → the stun's closing stick and C-stick →
// latched: pull (0, −127) → released 31 passes on → aim again 21 later →
// not hooked after 181 passes. FLIP bit 1 turns the y values round; the
// divisor 0 or below counts as 1.
TEST_F(GhostHunt, WaitAimPullAndBackWithTheirStickValues) {
    const struct {
        const char* flip;
        const char* div;
        int sign, closing;
    } kCases[] = {{"0", "1", 1, 127}, {"2", "1", -1, -127}, {"0", "2", 1, 63}, {"0", "0", 1, 127}, {"0", "-3", 1, 127}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(std::string("FLIP ") + k.flip + " DIV " + k.div);
        lights::detail::resetGhostLightsForTest();
        lights::detail::resetGhostEventsForTest();
        switches({{"QV_GHOST_HUNT", "1"}, {"QV_GHOST_HUNT_FLIP", k.flip}, {"QV_GHOST_HUNT_DIV", k.div}});
        const u32 a = ghost(0, 1500, -1000);
        runTo(150);
        const int s = k.sign;
        EXPECT_EQ(frame(), (Pad{0, 0, -42 * s, 0, 0}));  // the step back of 150, then aim
        EXPECT_EQ(lights::detail::huntStateForTest(), 1);
        for (u32 f = 151; f < 156; ++f) EXPECT_EQ(frame(), (Pad{0, 0, 63 * s, 0, 0})) << f;
        for (u32 f = 156; f < 170; ++f) EXPECT_EQ(frame(), kUntouched) << f;
        stun(0, true);
        for (u32 f = 170; f < 190; ++f) EXPECT_EQ(frame(), (Pad{0x20, 0, k.closing, 100, 255})) << f;
        stun(0, false);
        for (u32 f = 190; f < 200; ++f) EXPECT_EQ(frame(), (Pad{0x20, 0, 0, 100, 255})) << f;
        message(a, 9);  // the vacuum latches on
        EXPECT_EQ(frame(), (Pad{0x20, 0, 0, 100, 255}));
        EXPECT_EQ(lights::detail::huntStateForTest(), 2);
        for (u32 f = 201; f < 232; ++f) EXPECT_EQ(frame(), (Pad{0x20, 0, -127 * s, 100, 255})) << f;
        EXPECT_EQ(lights::detail::huntStateForTest(), 0) << "released at 231";
        for (u32 f = 232; f < 252; ++f) {
            const Pad want = f % 10 < 2 ? Pad{0, 0, -42 * s, 0, 0} : kUntouched;
            EXPECT_EQ(frame(), want) << f;
        }
        EXPECT_EQ(lights::detail::huntStateForTest(), 0);
        frame();
        EXPECT_EQ(lights::detail::huntStateForTest(), 1) << "21 passes after the release";
        runTo(433);
        EXPECT_EQ(lights::detail::huntStateForTest(), 1);
        frame();
        EXPECT_EQ(lights::detail::huntStateForTest(), 0) << "181 passes without a hold";
        wr32(kActorTable + 4, 0);
        for (u32 f = 0; f < 3; ++f) EXPECT_EQ(frame(), kUntouched);
    }
}

TEST_F(GhostHunt, AimWaitsForTheStateTheDelayAndTheVacuum) {
    switches({{"QV_GHOST_HUNT", "7"}, {"QV_GHOST_HUNT_DELAY", "5"}});
    ghost(0, 1500, -1000, 0xA);
    runTo(170);
    EXPECT_EQ(lights::detail::huntStateForTest(), 0) << "not the state waited for";
    wr16(kAi + 0x910 + 14, 7);
    wr32(kPlayer + 0x1180, 0);
    runTo(190);
    EXPECT_EQ(lights::detail::huntStateForTest(), 0) << "the vacuum is off";
    wr32(kPlayer + 0x1180, 1);
    frame();
    EXPECT_EQ(lights::detail::huntStateForTest(), 1) << "the streak is long enough";
    // A ghost farther than 600 is never aimed at.
    lights::detail::resetGhostHuntForTest();
    putVec3(kGhosts + 68, 1500, 0, -1400);
    runTo(260);
    EXPECT_EQ(lights::detail::huntStateForTest(), 0);
}

TEST_F(GhostHunt, PlayerTwoDrivesTheSecondPortFromItsOwnActor) {
    switches({{"QV_GHOST_HUNT", "1"}, {"QV_GHOST_HUNT_PLAYER", "2"}});
    ghost(0, 1500, -1000);
    runTo(150);
    EXPECT_EQ(frame(1), kUntouched) << "no player 2 recorded";
    lights::setPlayer2ActorSource([](int n) { return n == 1 ? kPlayer2 : 0u; });
    putVec3(kPlayer2 + 68, 1200, 0, -1000);  // the ghost 300 along +x from player 2
    runTo(160, 1);                           // player 2's vacuum is off: it only waits
    EXPECT_EQ(frame(1), (Pad{0, -42, 0, 0, 0})) << "a step back along -x";
}

TEST_F(GhostHunt, BeamMessagesGoToListedStatesWithinTheWindow) {
    const struct {
        u16 state;
        float d;
        u32 mode;
        bool sent;
    } kCases[] = {{7, 250, 1, true},  {0xA, 250, 1, true}, {7, 400, 1, true},  {7, 99, 1, false},
                  {7, 401, 1, false}, {5, 250, 1, false},  {7, 250, 0, false}, {0xB, 250, 1, false}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(testing::Message() << "state " << k.state << " d " << k.d << " mode " << k.mode);
        lights::detail::resetGhostLightsForTest();
        lights::detail::resetGhostEventsForTest();
        switches({{"QV_GHOST_HUNT_BEAM", "7A"}});
        wr32(kPlayer + 0x1180, k.mode);
        beamMessages.clear();
        const u32 a = ghost(0, 1500, -700 - k.d, k.state);
        frame();
        ASSERT_EQ(beamMessages.size(), k.sent ? 1u : 0u);
        if (!k.sent) {
            EXPECT_EQ(message(a, 21), 7u) << "the game's answer stands";
            continue;
        }
        EXPECT_EQ(beamMessages[0].thought, kAi);
        EXPECT_EQ(beamMessages[0].buffer, lights::beamMessageBuffer());
        EXPECT_EQ(rd32(lights::beamMessageBuffer() + 4), 0u);
        EXPECT_TRUE(lights::recentBeamTarget(a));
        EXPECT_EQ(message(a, 21), 1u) << "in the beam, the hunt says";
        frame();
        EXPECT_EQ(message(a, 21), 1u);
        EXPECT_EQ(message(a + 0x400, 21), 7u) << "not the target";
    }
    // Two ghosts that qualify: one message a pass; 3 passes after the last
    // message the target is no longer recent.
    lights::detail::resetGhostLightsForTest();
    switches({{"QV_GHOST_HUNT_BEAM", "7"}});
    wr32(kPlayer + 0x1180, 1);
    beamMessages.clear();
    const u32 a = ghost(0, 1500, -950, 7);
    ghost(1, 1500, -960, 7);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(beamMessages.size(), 4u);
    wr32(kPlayer + 0x1180, 0);
    const u32 target = lights::recentBeamTarget(a) ? a : a + 0x400;
    frame();
    frame();
    EXPECT_TRUE(lights::recentBeamTarget(target));
    frame();
    EXPECT_FALSE(lights::recentBeamTarget(target));
}

}  // namespace
