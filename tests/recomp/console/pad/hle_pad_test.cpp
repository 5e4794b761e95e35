// The game's PADRead and PADControlMotor: the four big-endian records in
// guest memory checked against hand-written bytes, the chain's order, the
// test script, and events pumped on another thread while the game reads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "port/app/command_line.h"
#include "port/app/runtime_hooks.h"
#include "prism/input/pump.h"
#include "prism/input/router.h"
#include "src/recomp/console/pad/hle_pad.h"
#include "tests/recomp/console/sched/guest_harness.h"

namespace {

// The command line's --input script reaches the runtime as in the program.
const bool kRuntimeConnected = (port::connectRuntime(), true);

using namespace th;
using prism::pad::HostPadStatus;
constexpr u32 kStatus = 0x80400000;

std::vector<u8> guestBytes(u32 addr, u32 n) {
    std::vector<u8> out;
    for (u32 i = 0; i < n; ++i) out.push_back(static_cast<u8>(rd8(addr + i)));
    return out;
}

class HlePad : public ::testing::Test {
protected:
    void SetUp() override {
        freshMemory();
        for (u32 i = 0; i < 48; ++i) wr8(kStatus + i, 0xAA);  // what the game left there
        Ctx c;
        EXPECT_EQ(call(c, "PADInit"), 1u);
        recomp::pad::setChain({});
        recomp::pad::resetForTests();
        port::commandLine().inputScript.clear();
    }
    void TearDown() override {
        for (int p = 0; p < 4; ++p) prism::pad::clear_status_override(p);
        port::commandLine().inputScript.clear();
        recomp::pad::setChain({});
    }
};

TEST_F(HlePad, WritesFourBigEndianRecordsAndLeavesByte11) {
    HostPadStatus o;
    o.buttons = prism::pad::kA | prism::pad::kStart;
    o.stick_x = -5;
    o.stick_y = 100;
    o.substick_y = -127;
    o.trigger_l = 0x20;
    o.trigger_r = 0x33;
    prism::pad::set_status_override(0, o);
    Ctx c;
    c.r[4] = 0x1234;
    EXPECT_EQ(call(c, "PADRead", kStatus), 0u);  // no gamepad: an empty motor mask
    const std::vector<u8> absent = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xAA};
    std::vector<u8> want = {0x11, 0x00, 0xFB, 0x64, 0x00, 0x81, 0x20, 0x33, 0x00, 0x00, 0x00, 0xAA};
    for (int p = 0; p < 3; ++p) want.insert(want.end(), absent.begin(), absent.end());
    EXPECT_EQ(guestBytes(kStatus, 48), want);
    EXPECT_EQ(recomp::pad::lastButtons(), 0x1100);

    prism::pad::clear_status_override(0);
    call(c, "PADRead", kStatus);
    EXPECT_EQ(rd8(kStatus + 10), 0xFFu);
    EXPECT_EQ(recomp::pad::lastButtons(), 0);  // an absent port 0 reports no buttons
    for (const char* name : {"PADReset", "PADRecalibrate"}) EXPECT_EQ(call(c, name, 0xF0000000), 1u) << name;
    EXPECT_EQ(call(c, "PADSetSpec", 5), 5u);  // r3 left as it was
}

struct ChainSwitches {
    static inline bool menu = false, coop = false, aside = false, frozen = false;
    static inline std::string order;
};

TEST_F(HlePad, ChainStepsRunInOrderAndScriptInputPassesTheMenuBlock) {
    HostPadStatus o;
    o.buttons = prism::pad::kB | prism::pad::kUp | prism::pad::kStart;
    o.stick_x = 20;
    o.extended = 0x4000;
    for (int p : {0, 1}) prism::pad::set_status_override(p, o);
    recomp::pad::Chain chain;
    ChainSwitches::order.clear();
    chain.updateBeforePadRead = [] { ChainSwitches::order += "update "; };
    chain.mapPadStatus = [](HostPadStatus*) { ChainSwitches::order += "map "; };
    chain.blocksGameInput = [] {
        ChainSwitches::order += "menu ";
        return ChainSwitches::menu;
    };
    chain.adjust = [](HostPadStatus*) { ChainSwitches::order += "adjust "; };
    chain.coopImprovements = [] { return ChainSwitches::coop; };
    chain.coopPlayer2SetAside = [] { return ChainSwitches::aside; };
    chain.inputFrozen = [] { return ChainSwitches::frozen; };
    chain.overridePadStatus = [](HostPadStatus*) { ChainSwitches::order += "campaign"; };
    recomp::pad::setChain(chain);
    Ctx c;

    // Co-op takes the D-pad, X and Y from the second port; frozen input keeps only Start on the first.
    ChainSwitches::coop = ChainSwitches::frozen = true;
    call(c, "PADRead", kStatus);
    EXPECT_EQ(ChainSwitches::order, "update map menu adjust campaign");
    EXPECT_EQ(guestBytes(kStatus, 3), (std::vector<u8>{0x10, 0x00, 0x00}));
    EXPECT_EQ(guestBytes(kStatus + 12, 3), (std::vector<u8>{0x12, 0x00, 20}));
    ChainSwitches::aside = true;
    call(c, "PADRead", kStatus);
    EXPECT_EQ(guestBytes(kStatus + 12, 11), (std::vector<u8>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ChainSwitches::coop = ChainSwitches::aside = ChainSwitches::frozen = false;

    // The menu blocks everything but presence; script input comes after it.
    ChainSwitches::menu = true;
    port::commandLine().inputScript = "0:A+STICKLEFT*100,p3:0:L";
    call(c, "PADRead", kStatus);
    EXPECT_EQ(guestBytes(kStatus, 11), (std::vector<u8>{0x01, 0x00, 0x9C, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(guestBytes(kStatus + 12, 11), (std::vector<u8>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(guestBytes(kStatus + 24, 11), (std::vector<u8>{0x00, 0x40, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0}));
    EXPECT_EQ(guestBytes(kStatus + 36, 11), (std::vector<u8>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}));
    ChainSwitches::menu = false;
}

// The game features' filters: the skip's sees the records after the menu
// block and the test script (a scripted Start reaches it) and before online
// routing; the player states' freeze keeps only Start of port 1 and comes
// before the campaign's playback.
TEST_F(HlePad, FeatureFiltersRunInTheirPlaces) {
    recomp::pad::Chain chain;
    ChainSwitches::order.clear();
    chain.blocksGameInput = [] {
        ChainSwitches::order += "menu ";
        return false;
    };
    chain.adjust = [](HostPadStatus*) { ChainSwitches::order += "adjust "; };
    chain.overridePadStatus = [](HostPadStatus* st) {
        ChainSwitches::order += "campaign";
        EXPECT_EQ(st[0].buttons, ChainSwitches::frozen ? 0x1000 : 0x1100);
    };
    recomp::pad::setChain(chain);
    recomp::pad::setFeatureFilters({[](HostPadStatus* st, int count) {
                                        ChainSwitches::order += "skip ";
                                        EXPECT_EQ(count, 4);
                                        EXPECT_EQ(st[0].buttons, 0x1100) << "the script's Start and A";
                                    },
                                    [] { return ChainSwitches::frozen; }});
    port::commandLine().inputScript = "0:START+A+STICKLEFT*100";
    Ctx c;
    for (bool frozen : {false, true}) {
        ChainSwitches::frozen = frozen;
        ChainSwitches::order.clear();
        call(c, "PADRead", kStatus);
        EXPECT_EQ(ChainSwitches::order, "menu skip adjust campaign");
        EXPECT_EQ(guestBytes(kStatus, 3),
                  frozen ? (std::vector<u8>{0x10, 0x00, 0x00}) : (std::vector<u8>{0x11, 0x00, 0x9C}));
    }
    ChainSwitches::frozen = false;
    recomp::pad::setFeatureFilters({});
}

// A test aid's step and the boss driver's on the scripted reads only: they
// see the script's entries applied, come before the features' filters (the
// aid first), and what they write reaches the game's records.
TEST_F(HlePad, TheScriptedInputStepRunsOnlyWithAScript) {
    ChainSwitches::order.clear();
    recomp::pad::setFeatureFilters({[](HostPadStatus*, int) { ChainSwitches::order += "skip "; }, nullptr,
                                    [](HostPadStatus* st, int count) {
                                        ChainSwitches::order += "boss ";
                                        EXPECT_EQ(count, 4);
                                        EXPECT_EQ(st[1].stick_x, 55) << "after the aid";
                                        st[1].stick_y = 66;
                                    }});
    recomp::pad::setScriptedInputStep([](HostPadStatus* st, int count) {
        ChainSwitches::order += "aid ";
        EXPECT_EQ(count, 4);
        EXPECT_EQ(st[0].buttons, 0x0100) << "the script's A";
        st[1].stick_x = 55;
    });
    Ctx c;
    call(c, "PADRead", kStatus);
    EXPECT_EQ(ChainSwitches::order, "skip ") << "no script: no step";
    EXPECT_EQ(guestBytes(kStatus + 14, 1), std::vector<u8>{0});
    port::commandLine().inputScript = "0:A*100";
    ChainSwitches::order.clear();
    call(c, "PADRead", kStatus);
    EXPECT_EQ(ChainSwitches::order, "aid boss skip ");
    EXPECT_EQ(guestBytes(kStatus + 14, 2), (std::vector<u8>{55, 66}));
    recomp::pad::setScriptedInputStep(nullptr);
    recomp::pad::setFeatureFilters({});
}

TEST(TestScript, TokensAndWindows) {
    using recomp::pad::parseTestInput;
    struct Case {
        const char* token;
        int port;
        u32 start, duration;
        u16 buttons;
        s8 sx, sy, cx, cy;
    };
    const Case cases[] = {
        {"10:A*3", 0, 10, 3, 0x0100, 0, 0, 0, 0},
        {"5:A*0", 0, 5, 0, 0x0100, 0, 0, 0, 0},
        {"p2:0:STICKUP", 1, 0, 6, 0, 0, 100, 0, 0},
        {"P4:7:L+R+Z+START", 3, 7, 6, 0x1070, 0, 0, 0, 0},
        // "p5" is no port prefix: the start comes from the token's beginning (no digits, 0) and
        // the rest, "1:A", is one unknown name, so nothing is pressed.
        {"p5:1:A", 0, 0, 6, 0, 0, 0, 0, 0},
        {"3:UP+DOWN+LEFT+RIGHT+X+Y+B+a", 0, 3, 6, 0x0E0F, 0, 0, 0, 0},
        {"0:STICKDOWN+STICKRIGHT+CUP+CLEFT", 0, 0, 6, 0, 100, -100, -100, 100},
        {"0:CDOWN+CRIGHT+STICKLEFT", 0, 0, 6, 0, -100, 0, 100, -100},
    };
    for (const Case& c : cases) {
        const auto e = parseTestInput(c.token);
        ASSERT_EQ(e.size(), 1u) << c.token;
        EXPECT_EQ(e[0].port, c.port) << c.token;
        EXPECT_EQ(e[0].start, c.start) << c.token;
        EXPECT_EQ(e[0].duration, c.duration) << c.token;
        EXPECT_EQ(e[0].buttons, c.buttons) << c.token;
        EXPECT_EQ(e[0].stickX, c.sx) << c.token;
        EXPECT_EQ(e[0].stickY, c.sy) << c.token;
        EXPECT_EQ(e[0].substickX, c.cx) << c.token;
        EXPECT_EQ(e[0].substickY, c.cy) << c.token;
    }
    EXPECT_TRUE(parseTestInput(",,nocolon,").empty());

    // 10:A*3 is held at 10, 11 and 12, not 13; two entries OR their buttons and the later stick wins.
    const auto list = parseTestInput("10:A*3,11:B+STICKUP,11:STICKDOWN,4294967295:Y*2");
    struct Window {
        u32 clock;
        u16 buttons;
        s8 sy;
    };
    const Window windows[] = {{9, 0, 0},         {10, 0x100, 0}, {11, 0x300, -100},      {12, 0x300, -100},
                              {13, 0x200, -100}, {17, 0, 0},     {4294967295u, 0x800, 0}};
    for (const Window& w : windows) {
        HostPadStatus st[4];
        for (auto& s : st) s.error = -1;
        recomp::pad::applyTestInput(list, w.clock, st);
        EXPECT_EQ(st[0].buttons, w.buttons) << w.clock;
        EXPECT_EQ(st[0].stick_y, w.sy) << w.clock;
        EXPECT_EQ(st[0].error, w.buttons || w.sy ? 0 : -1) << w.clock;
    }
}

// The event pump on its own host thread, the game's reads on the boot guest thread.
std::atomic<bool> g_stop{false};
std::atomic<int> g_bad{0};

void readLoop(Ctx& c) {
    for (int i = 0; i < 2000; ++i) {
        call(c, "PADRead", kStatus);
        const u32 b = rd16(kStatus);
        if (b != 0 && b != 0x0100) ++g_bad;
    }
}

TEST_F(HlePad, EventsPumpedOnAnotherThreadReachTheRead) {
    prism::pad::set_keyboard_enabled(0, true);
    prism::pad::set_key_button_binding(0, prism::pad::kA, 4);
    Ctx c;
    call(c, "PADRead", kStatus);
    auto keyEvent = [](bool down) {
        prism::sdl::SDL_Event e{};
        e.type = down ? prism::sdl::SDL_EVENT_KEY_DOWN : prism::sdl::SDL_EVENT_KEY_UP;
        e.key.scancode = 4;
        e.key.down = down;
        e.common.timestamp = 1;
        prism::input::pump_input_event(e);
    };
    g_stop = false;
    g_bad = 0;
    std::thread pump([&] {
        bool down = false;
        while (!g_stop.load()) keyEvent(down = !down);
        keyEvent(true);
    });
    runBoot(readLoop);
    g_stop = true;
    pump.join();
    EXPECT_EQ(g_bad.load(), 0);
    call(c, "PADRead", kStatus);
    EXPECT_EQ(rd16(kStatus), 0x0100u);
    keyEvent(false);
    prism::pad::reset_keyboard_mapping(0);
}

}  // namespace
