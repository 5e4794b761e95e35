// The skip machine on guest memory, stepped frame by frame as the frame
// hand-off steps it: the lifecycle table, the pad filter, fast-forward's
// present window and audio fade on an injected clock, and the Tab and
// fast-forward state read from other threads while the game steps.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/options/skip.h"

namespace {

using namespace recomp;
using prism::pad::HostPadStatus;
using skip::SkipState;

constexpr u32 kCurScene = 0x804CFF98, kOpeningScene = 0x8021DBD8, kGameScene = 0x8021DB68, kOpeningState = 0x804CFFAC,
              kEvent = 0x803D2D40, kMenuOff = 0x804D8088, kMode = 0x804D80C4, kMission = 0x804D8C60,
              kPlayerTable = 0x803D48A0;
constexpr u32 kMissionRecord = 0x80700000, kInner = 0x80700100, kPlayer = 0x80710000;

const char* const kSwitches[] = {"QV_SKIP_CUTSCENES", "QV_SKIP_LOG",  "QV_FF",       "QV_FF_FROM",
                                 "QV_FF_SPEED",       "QV_SKIP_AUTO", "QV_SKIP_TEST"};

std::atomic<s64> g_now{1'000'000'000};
s64 fakeNow() { return g_now.load(); }

class Skip : public ::testing::Test {
protected:
    void SetUp() override {
        static u8* const mem = allocGuestMemory();
        ASSERT_NE(mem, nullptr);
        std::memset(hostp(0x80200000), 0, 0x600000);
        for (const char* s : kSwitches) unsetenv(s);
        setenv("QV_SKIP_CUTSCENES", "1", 1);
        g_now = 1'000'000'000;
        skip::setClockForTest(fakeNow);
        skip::setSources({});
        skip::resetForTest();
        // The player: mission mode -> record -> index 3 -> the table's entry.
        wr32(kMission, kMissionRecord);
        wr32(kMissionRecord + 8, kInner);
        wr32(kInner + 0xE08, 3);
        wr32(kPlayerTable + 12, kPlayer);
    }
    void TearDown() override {
        for (const char* s : kSwitches) unsetenv(s);
        skip::resetForTest();
        skip::setClockForTest(nullptr);
    }

    // One game frame: the PAD read (port 1 with these buttons) and the
    // frame's end; the buttons the game saw.
    static u16 frame(u16 buttons = 0, bool* presented = nullptr) {
        HostPadStatus st[4];
        st[0].buttons = buttons;
        st[0].stick_x = 40;
        st[1].buttons = 0x1000;
        skip::filterPad(st, 4);
        EXPECT_EQ(st[1].buttons, 0x1000) << "port 2 is never touched";
        const bool skipped = skip::onGuestFrame();
        if (presented) *presented = !skipped;
        return st[0].buttons;
    }
    static void event(u32 id, u32 state, bool menuOff = true) {
        wr32(kCurScene, kGameScene);
        wr32(kEvent + 0x0C, id);
        wr32(kEvent + 0x1C, state);
        wr32(kMenuOff, menuOff ? 1 : 0);
    }
};

// The lifecycle, one row per situation: what runs before, what the frames
// do, and the state and log afterwards.
TEST_F(Skip, LifecycleTable) {
    struct Row {
        const char* name;
        std::function<void()> run;
        SkipState end;
    };
    const std::vector<Row> rows = {
        {"Start during the opening (state word 2) skips it; the scene's change ends it",
         [] {
             wr32(kCurScene, kOpeningScene);
             wr32(kOpeningState, 2);
             frame();
             frame(0x1000);
             EXPECT_EQ(skip::state(), SkipState::Skipping);
             for (int i = 0; i < 10; ++i) frame(0x1000);
             EXPECT_EQ(skip::state(), SkipState::Skipping) << "the opening has no other end";
             wr32(kCurScene, 0x80222222);
             frame();
         },
         SkipState::Off},
        {"Start held over many frames requests one skip; a new press another",
         [] {
             event(5, 1);
             frame(0x1000);
             wr32(kEvent + 0x0C, 0);
             frame(0x1000);
             EXPECT_EQ(skip::state(), SkipState::Off);
             event(6, 1);
             for (int i = 0; i < 5; ++i) frame(0x1000);
             EXPECT_EQ(skip::state(), SkipState::Off) << "still the old press";
             frame();
             frame(0x1000);
         },
         SkipState::Skipping},
        {"A choice (mode 5) suspends the skip and its end resumes it without a press",
         [] {
             event(5, 1);
             frame(0x1000);
             wr32(kMode, 5);
             frame();
             EXPECT_EQ(skip::state(), SkipState::Suspended);
             EXPECT_EQ(frame(0x1000), 0x1000) << "Start reaches the game while suspended";
             EXPECT_FALSE(skip::fastForwardActive());
             wr32(kMode, 0);
             frame();
         },
         SkipState::Skipping},
        {"Event state 7 suspends as a choice does",
         [] {
             event(5, 1);
             frame(0x1000);
             wr32(kEvent + 0x1C, 7);
             frame();
         },
         SkipState::Suspended},
        {"Three frames in a row not skippable end the skip, two do not",
         [] {
             event(5, 1);
             frame(0x1000);
             wr32(kMenuOff, 0);  // the player is not stopped either
             frame();
             frame();
             EXPECT_EQ(skip::state(), SkipState::Skipping);
             frame();
         },
         SkipState::Off},
        {"The same event id and state for 1800 frames abandons the skip; Start does nothing until it is over",
         [] {
             event(5, 1);
             frame(0x1000);
             for (int i = 0; i < 1799; ++i) frame();
             EXPECT_EQ(skip::state(), SkipState::Skipping);
             frame();
             EXPECT_EQ(skip::state(), SkipState::Off);
             frame(0x1000);
             EXPECT_EQ(skip::state(), SkipState::Off) << "abandoned";
             wr32(kEvent + 0x0C, 0);
             frame();
             event(5, 1);
             frame();
             frame(0x1000);
         },
         SkipState::Skipping},
        {"Event state 4 never counts as unchanged",
         [] {
             event(5, 4);
             frame(0x1000);
             for (int i = 0; i < 2000; ++i) frame();
         },
         SkipState::Skipping},
        {"The event's end ends the skip",
         [] {
             event(5, 1);
             frame(0x1000);
             wr32(kEvent + 0x0C, 0);
             frame();
         },
         SkipState::Off},
        {"A stopped player makes an event skippable with the menu on",
         [] {
             event(5, 1, false);
             wr32(kPlayer + 0x40, 0x10);
             frame(0x1000);
         },
         SkipState::Skipping},
        {"A campaign's auto-skip skips an event without a press",
         [] {
             skip::setAutoSkip(true);
             event(5, 1);
             frame();
         },
         SkipState::Skipping},
        {"Without the stopped player or the menu off, Start is passed to the game",
         [] {
             event(5, 1, false);
             EXPECT_EQ(frame(0x1000), 0x1000);
         },
         SkipState::Off},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        r.run();
        EXPECT_EQ(skip::state(), r.end) << skip::stateName(skip::state());
    }
}

// During a skip the game sees no input on port 1 but A held four frames and
// released four while a message waits (event state 3); Start is hidden
// whenever a skip could start.
TEST_F(Skip, PadFilterTable) {
    event(5, 1);
    EXPECT_EQ(frame(0x0100), 0x0100) << "nothing to hide before the first step";
    EXPECT_EQ(frame(0x1100), 0x0100) << "Start hidden while the idle event could be skipped";
    ASSERT_EQ(skip::state(), SkipState::Skipping);
    wr32(kEvent + 0x1C, 3);
    frame();  // the snapshot with state 3 is the previous one from now on
    std::string seen;
    for (int i = 0; i < 16; ++i) {
        const u32 next = skip::frameNumber() + 1;
        HostPadStatus st[4];
        st[0].buttons = 0x1F00;
        st[0].stick_x = 90;
        st[0].trigger_l = 200;
        st[0].error = 0;
        skip::filterPad(st, 4);
        EXPECT_EQ(st[0].stick_x, 0);
        EXPECT_EQ(st[0].trigger_l, 0);
        seen += st[0].buttons == 0x0100 ? 'A' : st[0].buttons == 0 ? '.' : '?';
        // The rhythm follows bit 2 of the frame counter the PAD read sees.
        EXPECT_EQ(st[0].buttons == 0x0100, ((next - 1) & 4) != 0) << i;
        skip::onGuestFrame();
    }
    EXPECT_NE(seen.find("AAAA....AAAA"), std::string::npos) << seen;
    EXPECT_EQ(seen.find('?'), std::string::npos) << seen;

    // Not allowed (setting off, switch unset): the skip ends at the next frame.
    unsetenv("QV_SKIP_CUTSCENES");
    skip::resetForTest();
    event(5, 1);
    EXPECT_EQ(frame(0x1000), 0x1000);
    EXPECT_EQ(frame(0x1000), 0x1000);
    EXPECT_EQ(skip::state(), SkipState::Off);
}

// The setting turned off during a skip ends it, and online play in scenes 2
// and 4 never skips.
TEST_F(Skip, AllowedFollowsTheSettingAndOnlinePlay) {
    unsetenv("QV_SKIP_CUTSCENES");
    skip::resetForTest();
    static bool setting = true, linked = false;
    skip::setSources({[] { return setting; }, nullptr, [] { return linked; }});
    event(5, 1);
    frame(0x1000);
    ASSERT_EQ(skip::state(), SkipState::Skipping);
    setting = false;
    frame();
    EXPECT_EQ(skip::state(), SkipState::Off);
    setting = true;
    linked = true;
    wr32(0x804D80A0, 4);
    frame();
    frame(0x1000);
    EXPECT_EQ(skip::state(), SkipState::Off);
    linked = false;
    skip::setSources({});
}

// QV_SKIP_AUTO 300:1 skips exactly one event, 300 frames after it became
// skippable; 300 alone every one.
TEST_F(Skip, AutomaticRequests) {
    for (const char* value : {"300:1", "300"}) {
        SCOPED_TRACE(value);
        setenv("QV_SKIP_AUTO", value, 1);
        skip::resetForTest();
        int skips = 0;
        for (int ev = 1; ev <= 3; ++ev) {
            event(u32(ev), 1);
            for (int i = 0; i < 299; ++i) frame();
            EXPECT_EQ(skip::state(), SkipState::Off);
            frame();
            if (skip::state() == SkipState::Skipping) ++skips;
            wr32(kEvent + 0x0C, 0);
            frame();
        }
        EXPECT_EQ(skips, std::string(value) == "300" ? 3 : 1);
    }
}

// Fast-forward: a frame at most every 12 ms reaches the screen; the speed
// is QV_FF_SPEED's (32 for values below 1); the sound fades back in over
// half a second once it ends.
TEST_F(Skip, FastForwardWindowSpeedAndFade) {
    setenv("QV_FF", "1", 1);
    setenv("QV_FF_FROM", "5", 1);
    setenv("QV_FF_SPEED", "0.5", 1);
    skip::resetForTest();
    std::string shown;
    for (int i = 1; i <= 12; ++i) {
        bool presented = false;
        frame(0, &presented);
        shown += presented ? 'P' : '-';
        if (i >= 5) {
            EXPECT_EQ(skip::frameSkipFlag(), !presented);
        }
        g_now += 5'000'000;  // 5 ms of game work a frame
    }
    // Frame 5 opens a window at 20 ms, 25 and 30 lie inside it; 35 ms is
    // 15 ms past its start: shown, and the next frame opens a new one.
    EXPECT_EQ(shown, "PPPP---P---P");
    EXPECT_DOUBLE_EQ(skip::speedFactor(), 32.0);
    EXPECT_DOUBLE_EQ(frame::speedFactor(), 32.0);
    EXPECT_EQ(skip::audioGain(), 0.0f);
    EXPECT_FALSE(skip::overlayShown()) << "fast-forward from QV_FF shows no overlay";

    // Tab alone (the QV_FF switch off): on while held, off after; the fade.
    unsetenv("QV_FF");
    skip::resetForTest();
    EXPECT_EQ(skip::audioGain(), 1.0f) << "fast-forward never ended";
    skip::sampleTab(true, true, false, false);
    frame();
    EXPECT_TRUE(skip::fastForwardActive());
    skip::sampleTab(true, false, false, false);
    frame();
    EXPECT_FALSE(skip::fastForwardActive());
    EXPECT_DOUBLE_EQ(frame::speedFactor(), 1.0);
    struct Fade {
        s64 afterNs;
        float gain;
    };
    const s64 ended = g_now;
    for (const Fade& f : {Fade{0, 0.0f}, Fade{100'000'000, 0.2f}, Fade{250'000'000, 0.5f}, Fade{500'000'000, 1.0f},
                          Fade{900'000'000, 1.0f}}) {
        g_now = ended + f.afterNs;
        EXPECT_NEAR(skip::audioGain(), f.gain, 1e-6) << f.afterNs;
    }
}

// Tab counts only with the keyboard there, the setting on, and neither the
// menu nor ImGui taking the keyboard.
TEST_F(Skip, TabTable) {
    static bool keySetting = true;
    skip::setSources({nullptr, [] { return keySetting; }, nullptr});
    struct Row {
        bool keyboard, down, menu, imgui, setting, held;
    };
    for (const Row& r : {Row{true, true, false, false, true, true}, Row{false, true, false, false, true, false},
                         Row{true, false, false, false, true, false}, Row{true, true, true, false, true, false},
                         Row{true, true, false, true, true, false}, Row{true, true, false, false, false, false}}) {
        keySetting = r.setting;
        skip::sampleTab(r.keyboard, r.down, r.menu, r.imgui);
        EXPECT_EQ(skip::tabHeld(), r.held) << r.keyboard << r.down << r.menu << r.imgui << r.setting;
    }
    skip::setSources({});
}

// The test actions: an event flag set and Ollo moved on their frames, in
// big-endian guest words; the snapshot counts frames from 1.
TEST_F(Skip, TestActions) {
    setenv("QV_SKIP_TEST", "2:flag:9;3:pos:1.5,-2,300;bad;4:flag:300", 1);
    skip::resetForTest();
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(skip::frameNumber(), 4u);
    EXPECT_EQ(rd8(kEvent + 0x659 + 1), 0x02);
    float x;
    const u32 w = rd32(kPlayer + 0x44);
    std::memcpy(&x, &w, 4);
    EXPECT_EQ(x, 1.5f);
    EXPECT_EQ(rd32(kPlayer + 0x4C), 0x43960000u);  // 300.0f
    for (u32 i = 0; i < 32; ++i)
        if (i != 1) {
            EXPECT_EQ(rd8(kEvent + 0x659 + i), 0) << i;
        }
}

// The overlay and the automation write their atomics on other threads while
// the game steps (run under TSan).
TEST_F(Skip, TabAndFastForwardAcrossThreads) {
    std::atomic<bool> stop{false};
    std::thread overlay([&] {
        for (int i = 0; !stop.load(); ++i) {
            skip::sampleTab(true, (i / 64) & 1, false, false);
            skip::setAutoFastForward(i & 1);
            (void)skip::overlayShown();
            (void)skip::audioGain();
            (void)skip::speedFactor();
            (void)frame::speedFactor();
        }
    });
    for (int i = 0; i < 4000; ++i) frame();
    stop = true;
    overlay.join();
    EXPECT_EQ(skip::frameNumber(), 4000u);
}

}  // namespace
