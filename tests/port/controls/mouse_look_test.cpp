// Mouse look and the game-menu mouse on guest memory, with the game's facing
// routine as a host function at its canonical address: the edges the title
// run does not reach (the European version, input-only runs, the remote
// view, a centred stick, pointers that are not in RAM), and the game
// menu's call-by-call rules (mode words, ties between items, holds).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "port/controls/mouse_look.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/console/pad/game_mouse.h"
#include "tests/recomp/console/sched/guest_harness.h"

namespace {

using namespace th;

constexpr u32 kPlayer = 0x80300000, kCamera = 0x80302000, kPitch = 0x80303000, kOther = 0x80310000;
constexpr u32 kMenu = 0x80320000;

std::vector<std::vector<s32>>& facingCalls() {
    static std::vector<std::vector<s32>> calls;
    return calls;
}
void facingRoutine(Ctx& c) {
    facingCalls().push_back({s32(c.r[4]), s32(c.r[5]), s32(c.r[6])});
    wr16(c.r[3] + 0x88, c.r[5]);
}

s16 facing(u32 player = kPlayer) { return s16(rd16(player + 0x88)); }

class MouseLook : public ::testing::Test {
protected:
    void SetUp() override {
        static Module m({{0x800B1B3C, facingRoutine, "fn_800B1B3C"}});
        m.install();
        freshMemory();
        ver::current().release = ver::Release::Usa;
        port::controls::mouseLook::resetForTests();
        facingCalls().clear();
        wr32(0x804D80A0, 2);  // in play
        wr32(0x803D48A0, kPlayer);
        for (u32 p : {kPlayer, kOther}) {
            wr32(p + 0x1180, 1);
            wr32(p + 0x798, kCamera);
            wr32(p + 0x7EC, kPitch);
            wrf32(p + 0x8AC, 0.5f);
            wr16(p + 0x84, 0xFFFD);
            wr16(p + 0x8C, 9);
            wr16(p + 0x88, 0x1000);
        }
        wrf32(kCamera + 0x8C, 0.0f), wrf32(kCamera + 0x90, 1.0f), wrf32(kCamera + 0x94, -5.0f);
        wrf32(kCamera + 0x98, 0.0f), wrf32(kCamera + 0x9C, 1.0f), wrf32(kCamera + 0xA0, 0.0f);
    }
    // One player update of the game with mouse look around it.
    void update(u32 player = kPlayer, s16 gameTurn = 0) {
        Ctx c;
        port::controls::mouseLook::beforePlayerUpdate(c, player);
        wr16(player + 0x88, u16(facing(player) + gameTurn));
        port::controls::mouseLook::afterPlayerUpdate(c, player);
    }
    void stick(int8_t cx, int8_t cy) {
        prism::pad::HostPadStatus s;
        s.substick_x = cx;
        s.substick_y = cy;
        port::controls::mouseLook::alignMoveStick(s, true);
    }
};

TEST_F(MouseLook, TurnsPitchClampsAndTheGamesOwnTurns) {
    update();  // the facing is held from the first update in play
    port::controls::mouseLook::addYaw(10.0f);
    update();
    EXPECT_EQ(facing(), 0x1000 - 273) << "lround(10 * 0.15 * 182.04445)";
    ASSERT_FALSE(facingCalls().empty());
    EXPECT_EQ(facingCalls().back(), (std::vector<s32>{-3, 0x1000 - 273, 9}));
    // A turn inside the update is undone; one of more than 0x3000 outside it is followed.
    update(kPlayer, 0x200);
    EXPECT_EQ(facing(), 0x1000 - 273);
    wr16(kPlayer + 0x88, u16(facing() + 0x3001));
    update();
    EXPECT_EQ(facing(), s16(0x1000 - 273 + 0x3001));
    // A deflected C-stick hands the facing to the game; the next turn starts there.
    stick(100, 0);
    update(kPlayer, 0x40);
    const s16 game = facing();
    EXPECT_EQ(game, s16(0x1000 - 273 + 0x3001 + 0x40));
    stick(0, 0);
    port::controls::mouseLook::addYaw(-10.0f);
    update();
    EXPECT_EQ(facing(), s16(game + 273));

    // Pitch from the default 0.5: clamped at 1 and at 0.
    port::controls::mouseLook::addPitch(1000.0f);
    update();
    EXPECT_EQ(rdf32(kPitch + 0x240), 1.0f);
    port::controls::mouseLook::addPitch(50.0f);
    update();
    EXPECT_EQ(rdf32(kPitch + 0x240), 1.0f);
    port::controls::mouseLook::addPitch(-5000.0f);
    update();
    EXPECT_EQ(rdf32(kPitch + 0x240), 0.0f);
    port::controls::mouseLook::addPitch(std::nanf(""));
    update();
    EXPECT_EQ(rdf32(kPitch + 0x240), 0.0f) << "no NaN reaches the game";
    // A pitch holder that is not in RAM: nothing written there, nothing else after it.
    wr32(kPlayer + 0x7EC, 0x00001234);
    wrf32(kPlayer + 0x116C, 7.0f);
    port::controls::mouseLook::addPitch(10.0f);
    update();
    EXPECT_EQ(rdf32(kPlayer + 0x116C), 7.0f);

    // The move stick: centred stays centred.
    prism::pad::HostPadStatus s;
    port::controls::mouseLook::alignMoveStick(s, true);
    EXPECT_EQ(s.stick_x, 0);
    EXPECT_EQ(s.stick_y, 0);
    s.stick_y = 100;
    port::controls::mouseLook::alignMoveStick(s, false);
    EXPECT_EQ(s.stick_y, 100) << "not turned without the keyboard";
}

TEST_F(MouseLook, NotInPlayEuropeanVersionAndInputOnly) {
    // Another player state: nothing is held or written.
    wr32(kPlayer + 0x1180, 3);
    port::controls::mouseLook::addYaw(10.0f);
    update();
    EXPECT_EQ(facing(), 0x1000);
    EXPECT_TRUE(facingCalls().empty());
    // The menu's mode word, or the stick-aim mode: not in play either.
    wr32(kPlayer + 0x1180, 5);
    wr32(0x804D80C4, 4);
    port::controls::mouseLook::addYaw(10.0f);
    update();
    EXPECT_EQ(facing(), 0x1000);
    wr32(0x804D80C4, 0);
    // A local player whose word at +0x3C is set is not the local player.
    wr32(kPlayer + 0x3C, 1);
    port::controls::mouseLook::addYaw(10.0f);
    update();
    EXPECT_EQ(facing(), 0x1000);
    wr32(kPlayer + 0x3C, 0);

    // The European version: no guest writes at all.
    ver::current().release = ver::Release::Europe;
    port::controls::mouseLook::resetForTests();
    const std::vector<u8> before = [] {
        std::vector<u8> b;
        for (u32 a = kPlayer; a < kPlayer + 0x1200; ++a) b.push_back(u8(rd8(a)));
        return b;
    }();
    port::controls::mouseLook::addYaw(10.0f);
    port::controls::mouseLook::addPitch(10.0f);
    update();
    update();
    for (u32 a = kPlayer; a < kPlayer + 0x1200; ++a) ASSERT_EQ(u8(rd8(a)), before[a - kPlayer]) << std::hex << a;
    EXPECT_TRUE(facingCalls().empty());
    ver::current().release = ver::Release::Usa;
}

// Input only: mouse amounts are ignored, scripted turns still apply. The
// switch is read once a run, so this runs in a process of its own.
TEST_F(MouseLook, InputOnlyRunsTakeScriptedTurnsButNoMouse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("QV_TEST_INPUT_ONLY", "1", 1);
    setenv("QV_TEST_TURN", "0:5;1:10", 1);
    EXPECT_EXIT(
        {
            update();
            port::controls::mouseLook::addYaw(1000.0f);
            recomp::frame::setGameFramesForTest(recomp::frame::gameFrames() + 1);
            update();
            std::exit(facing() == s16(0x1000 - 273) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv("QV_TEST_INPUT_ONLY");
    unsetenv("QV_TEST_TURN");
}

TEST_F(MouseLook, TheRemoteViewForcesAnotherPlayersFacingAndPitch) {
    port::controls::mouseLook::setRemoteView(kOther, 0x4444, 1.7f);
    update(kOther, 0x100);
    EXPECT_EQ(facing(kOther), 0x4444);
    EXPECT_EQ(rdf32(kPitch + 0x240), 1.0f) << "clamped to 0..1";
    EXPECT_EQ(rdf32(kOther + 0x116C), 0.0f);
    // The local player is untouched by it.
    update();
    EXPECT_EQ(facing(), 0x1000);
}

// The game menu, call by call, on scripted mouse samples.
class GameMouse : public ::testing::Test {
protected:
    void SetUp() override {
        freshMemory();
        ver::current().release = ver::Release::Usa;
        wr32(0x804D80A0, 3);
        wr32(0x804D8404, kMenu);
        recomp::pad::resetGameMouseForTests();
    }
    void TearDown() override { unsetenv("QV_TEST_MOUSE"); }
    // One PADRead's worth: the buttons added to port 1's record.
    u16 read(int8_t error = -1) {
        prism::pad::HostPadStatus s[4];
        s[0].error = error;
        recomp::pad::applyGameMouse(s);
        if (s[0].buttons) {
            EXPECT_EQ(s[0].error, 0) << "buttons make the port present";
        }
        return s[0].buttons;
    }
    void select(u8 item) { wr8(kMenu + 1, item); }
};

TEST_F(GameMouse, HoverClicksHoldsAndTheModeWord) {
    setenv("QV_TEST_MOUSE", "0:328,295", 1);
    select(0);
    // Hover on item 2: D-pad right on two calls out of every eight (the
    // calls n with n & 6 == 0) until the selection is there; then nothing,
    // and no A without a click.
    for (u32 n = 1; n <= 17; ++n) EXPECT_EQ(read(), (n & 6) == 0 ? 0x0002 : 0) << "call " << n;
    select(2);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(read(), 0);
    // A mode word other than 3 leaves the record alone and forgets the state.
    wr32(0x804D80A0, 2);
    prism::pad::HostPadStatus s[4];
    s[0].buttons = 0x1234;
    EXPECT_EQ(recomp::pad::applyGameMouse(s), -1);
    EXPECT_EQ(s[0].buttons, 0x1234);
    // A menu pointer that is not in RAM: nothing.
    wr32(0x804D80A0, 3);
    wr32(0x804D8404, 0x81800000);
    EXPECT_EQ(read(), 0);
    wr32(0x804D8404, kMenu);
}

TEST_F(GameMouse, ClicksWalkThenPressAAndARightClickIsB) {
    // At frame 0 a left click on item 1 while the selection is 3; the frame
    // counter stays at 0 in this test, so the click is seen on every call,
    // but only its first press counts.
    setenv("QV_TEST_MOUSE", "0:224.5,236,L", 1);
    select(3);
    std::vector<u16> got;
    for (int i = 0; i < 24 && got.size() < 40; ++i) {
        const u16 b = read();
        got.push_back(b);
        if (b & 0x0001) select(u8(rd8(kMenu + 1) - 1));  // the game walks on each press
    }
    int lefts = 0, as = 0;
    for (u16 b : got) lefts += (b & 0x0001) != 0, as += (b & 0x0100) != 0;
    EXPECT_EQ(rd8(kMenu + 1), 1u);
    EXPECT_GE(lefts, 2);
    EXPECT_EQ(as, 3) << "A held for three calls";
}

TEST_F(GameMouse, OverlappingItemsGoToTheNearerCentreAndBIsHeld) {
    struct Case {
        float x, y;
        int item;
    };
    // Inside items 0 and 1 (x 139..215, y 160..270): the nearer centre; equal: item 0.
    const Case cases[] = {{150, 190, 0}, {210, 230, 1}, {173.5f, 209.25f, 0},
                          {700, 10, -1}, {30, 95, 0},   {602, 405, 3}};
    for (const Case& c : cases) {
        recomp::pad::resetGameMouseForTests();
        char script[64];
        std::snprintf(script, sizeof script, "0:%g,%g", double(c.x), double(c.y));
        setenv("QV_TEST_MOUSE", script, 1);
        select(0);
        prism::pad::HostPadStatus s[4];
        EXPECT_EQ(recomp::pad::applyGameMouse(s), c.item) << c.x << "," << c.y;
    }
    recomp::pad::resetGameMouseForTests();
    setenv("QV_TEST_MOUSE", "0:700,500,R", 1);  // outside the picture
    EXPECT_EQ(read(), 0x0200);
    EXPECT_EQ(read(), 0x0200);
    EXPECT_EQ(read(), 0x0200);
    EXPECT_EQ(read(), 0);
}

}  // namespace
