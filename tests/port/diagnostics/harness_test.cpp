// The harnesses' readers and the status line over real guest memory and real
// files; the road test (harness_road_test.cpp) runs them in the program.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "port/diagnostics/campaign.h"
#include "port/diagnostics/test_aids.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/ctx.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

namespace campaign = port::campaign;

// Checks the campaign harness and the test aids piece by piece, on real guest memory and real
// files. A command text goes through parseCommand and validCommand, and packCommand turns it into
// one 64-bit word; the status line goes the other way, from guest memory to JSON. The status tests
// share the global guest memory, so their fixture clears it first. The thread test runs poll, PAD
// read and report together on the campaign's global state, which it resets before and after.
TEST(CampaignCommand, ReadAndChecked) {
    // A text is read when it holds seven numbers, and valid when they are also in range: 1 to 1800
    // frames, sticks from -127 to 127, no unknown pad bit, no pass-through with hold. 655360 is
    // 0xA0000, so bit 19 (hold) plus bit 17 (pass-through).
    struct Case {
        const char* text;
        bool read, valid;
    } cases[] = {
        {"1 60 256 0 0 0 0", true, true},
        {"  7\n1800\t4096 -127 127 -127 127\n", true, true},
        {"2 60 262144 0 0 0 0", true, true},   // screenshot
        {"2 60 655360 0 0 0 0", true, false},  // pass-through with hold
        {"2 60 589824 0 0 0 0", true, true},   // hold with auto-skip
        {"2 0 256 0 0 0 0", true, false},      // no frames
        {"2 1801 256 0 0 0 0", true, false},   // too many
        {"2 -1 256 0 0 0 0", true, false},
        {"2 60 1048576 0 0 0 0", true, false},  // bit 20
        {"2 60 8192 0 0 0 0", true, false},     // bit 13
        {"2 60 0 128 0 0 0", true, false},
        {"2 60 0 0 0 0 -128", true, false},
        {"2 60 0 0 0 0", false, false},  // six numbers
        {"", false, false},
        {"2 60 A 0 0 0 0", false, false},
    };
    for (const Case& c : cases) {
        const std::optional<campaign::Command> cmd = campaign::parseCommand(c.text);
        EXPECT_EQ(cmd.has_value(), c.read) << c.text;
        if (cmd) {
            EXPECT_EQ(campaign::validCommand(*cmd), c.valid) << c.text;
        }
    }
}

TEST(CampaignCommand, PackedIntoOneWord) {
    campaign::Command c;
    c.pad = 0x000F1FFF & ~0x20000u;  // every button and flag but pass-through
    c.mainX = -1, c.mainY = 2, c.cX = -127, c.cY = 127;
    // From the low end: buttons 1FFF, main stick FF (-1) and 02, C stick 81 (-127) and 7F, then
    // the flags in the top four bits. Each stick value must be cut to its byte, or the sign of -1
    // would spill over its neighbours.
    EXPECT_EQ(campaign::packCommand(c), 0xB0007F8102FF1FFFull);
    c.pad = 0x20100;
    c.mainX = c.mainY = c.cX = c.cY = 0;
    // Pass-through moves from pad bit 17 to bit 62, the one flag bit that is clear in the word
    // above.
    EXPECT_EQ(campaign::packCommand(c), 0x4000000000000100ull);
}

TEST(CampaignScreenshot, OnlyAWholePictureCounts) {
    test_support::TempDir tmp("campaign-ppm");
    // 4 x 2 pixels of three bytes need 24 bytes: 23 is too few, 30 is accepted. The 65535 and
    // 16385 cases have all their bytes and are still refused, for their depth and width.
    struct Case {
        std::string header;
        std::size_t pixels;
        bool whole;
    } cases[] = {
        {"P6\n4 2\n255\n", 24, true},         {"P6\n4 2\n255\n", 23, false},   {"P6 4 2 255 ", 30, true},
        {"P5\n4 2\n255\n", 24, false},        {"P6\n4 2\n65535\n", 48, false}, {"P6\n0 2\n255\n", 24, false},
        {"P6\n16385 1\n255\n", 49155, false}, {"P6\n4\n", 0, false},
    };
    for (const Case& c : cases) {
        const auto file = tmp.path() / "latest.ppm";
        // The temporary stream closes at the end of this statement, so completePpm sees every
        // byte; opening it again empties the last case's file.
        std::ofstream(file, std::ios::binary) << c.header << std::string(c.pixels, '\x7f');
        EXPECT_EQ(campaign::completePpm(file), c.whole) << c.header << " + " << c.pixels;
    }
    EXPECT_FALSE(campaign::completePpm(tmp.path() / "none.ppm"));
}

class StatusLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(recomp::allocGuestMemory(), nullptr);
        // Guest memory outlives a test, so a player left by an earlier one would show up in the
        // next line.
        std::memset(recomp::hostp(0x80000000), 0, recomp::kMem1Size);
    }
    static constexpr recomp::u32 kActor = 0x80700000;
};

TEST_F(StatusLine, KeysInOrderWithThePlayer) {
    recomp::wr32(0x803D48A0, kActor);
    recomp::wr32(0x804D80A0, 5);
    recomp::wr32(0x804D80C8, 2);
    // The room is the top byte of this word: 0x2A is 42.
    recomp::wr32(0x803A3CA0 + 0x0C, 0x2A000000);
    recomp::wr32(0x803D2D40 + 0x0C, 1);
    recomp::wr16(0x803D2D40, 513);
    recomp::wr32(0x804D8088, 3);
    recomp::wr32(kActor + 0x44, 0x3FC00000);  // 1.5
    recomp::wr32(kActor + 0x48, 0xC2F6E979);  // -123.456
    // Positions print with six significant digits, so 1000001 comes out as 1e+06.
    recomp::wr32(kActor + 0x4C, 0x49742410);  // 1000001
    // Health is a signed halfword, so 0xFFFE reads as -2; the flags below are unsigned.
    recomp::wr16(kActor + 0xFC, 0xFFFE);
    recomp::wr32(kActor + 0x40, 0x80000001);
    recomp::wr16(kActor + 0x792, 12);
    // Only the low byte is the archive: 0x44 is 68.
    recomp::wr32(kActor + 0xB4, 0x11223344);
    recomp::wr32(0x804D80C4, 4);
    recomp::wr32(0x804CFF90, 1);
    const std::string line = campaign::statusLine(90);
    const std::string memory = std::to_string(std::uint64_t(reinterpret_cast<std::uintptr_t>(recomp::g_mem)));
    EXPECT_EQ(line, "{\"frame\":90,\"host_memory\":" + memory +
                        ",\"scene\":5,\"map\":2,\"room\":42,\"event\":1,\"transition\":3,\"event_number\":513,"
                        "\"ollo\":2154823680,\"position\":[1.5,-123.456,1e+06],\"hp\":-2,\"flags\":2147483649,"
                        "\"equipment\":12,\"archive\":68,\"mode\":4,\"views\":1,\"view_player\":-1,\"online_event\":0,"
                        "\"online_event_phase\":0,\"online_choice\":0,\"function_total\":0}\n");
}

TEST_F(StatusLine, AnInvalidPlayer) {
    // No player, a pointer below guest memory, one too near the end of main RAM, and a good
    // pointer whose object has a nonzero word at 0x3C.
    struct Case {
        recomp::u32 pointer, wordAt3C;
    } cases[] = {{0, 0}, {0x7FFFFFF0, 0}, {0x817FF000, 0}, {kActor, 1}};
    for (const Case& c : cases) {
        recomp::wr32(0x803D48A0, c.pointer);
        // Only the kActor case gets here; writing through the other pointers could leave guest
        // memory.
        if (c.pointer >= 0x80000000 && c.pointer < 0x817F0000) recomp::wr32(c.pointer + 0x3C, c.wordAt3C);
        // Real health in the object, so that -1 in the line shows it was not taken from there.
        recomp::wr16(kActor + 0xFC, 7);
        const std::string line = campaign::statusLine(0);
        EXPECT_NE(line.find(",\"ollo\":0,\"position\":[0,0,0],\"hp\":-1,\"flags\":0,\"equipment\":0,"
                            "\"archive\":4294967295,"),
                  std::string::npos)
            << std::hex << c.pointer << " " << line;
        recomp::wr32(kActor + 0x3C, 0);
    }
}

// The main loop's poll, the PAD read and the game frame's report at once, as
// in the program: the PAD read sees whole commands only (TSan checks the
// rest).
TEST(CampaignThreads, PollPadReadAndReportTogether) {
    ASSERT_NE(recomp::allocGuestMemory(), nullptr);
    test_support::TempDir tmp("campaign-threads");
    setenv("QV_CAMPAIGN_DIR", tmp.path().c_str(), 1);
    campaign::resetForTests();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, pressed{0};
    std::thread pad([&] {
        while (!stop.load()) {
            prism::pad::HostPadStatus st[4];
            campaign::overridePadStatus(st);
            // Commands below pair B with stick 5 and A with stick -9.
            if (st[0].buttons == 0x0200 && st[0].stick_x != 5) ++torn;
            if (st[0].buttons == 0x0100 && st[0].stick_x != -9) ++torn;
            if (st[0].buttons != 0) ++pressed;
            // Ports 1 to 3 count as absent, with or without a command running.
            if (st[1].error != -1) ++torn;
        }
    });
    std::thread frame([&] {
        // Frames must advance for a command to run out: five of them take 2.5 ms or more, against
        // at least 25 ms of polling per command.
        for (recomp::u32 f = 1; !stop.load(); ++f) {
            recomp::frame::setGameFramesForTest(f);
            campaign::writeFrameReport();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    for (int n = 1; n <= 40; ++n) {
        // Odd numbers press B (512); even ones press A with the hold flag (524544 is 0x80100). The
        // file is closed before this same thread polls it, so no poll meets half a text.
        std::ofstream(tmp.path() / "command.txt") << n << (n % 2 ? " 5 512 5 0 0 0" : " 5 524544 -9 0 0 0");
        for (int i = 0; i < 5; ++i) {
            campaign::pollCommand();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    stop.store(true);
    // Both threads must end before the environment changes, as unsetenv may not run beside a
    // getenv elsewhere.
    pad.join();
    frame.join();
    unsetenv("QV_CAMPAIGN_DIR");
    campaign::resetForTests();
    EXPECT_EQ(torn.load(), 0);
    // Without a press seen, zero torn reads would prove nothing.
    EXPECT_GT(pressed.load(), 0);
    EXPECT_NE(test_support::readText(tmp.path() / "done.txt"), "");
}

TEST(TestAids, PresetsAndHitPlans) {
    // Names match in either case, empty pieces are skipped, and an unknown name leaves the preset
    // as it was; -1 means no element.
    struct Preset {
        const char* text;
        bool vacuum;
        int element;
    } presets[] = {
        {"hoovrix+ice", true, 4}, {"fire+water", true, 3},  {"spark", false, -1},
        {"", false, -1},          {"+hoovrix++", true, -1}, {"ice+Hoovrix", true, 4},
    };
    for (const Preset& p : presets) {
        const port::test::StatePreset s = port::test::readStatePreset(p.text);
        EXPECT_EQ(s.vacuum, p.vacuum) << p.text;
        EXPECT_EQ(s.element, p.element) << p.text;
    }
    // Missing numbers fall back to interval 0 and damage 5, and a null text reads like an empty
    // one.
    struct Plan {
        const char* text;
        recomp::u32 first, interval, damage;
    } plans[] = {{"600,300", 600, 300, 5}, {"100", 100, 0, 5}, {"1,2,3", 1, 2, 3}, {"", 0, 0, 5}, {nullptr, 0, 0, 5}};
    for (const Plan& p : plans) {
        const port::test::HitPlan h = port::test::parseHitPlan(p.text);
        EXPECT_EQ(h.first, p.first) << (p.text ? p.text : "unset");
        EXPECT_EQ(h.interval, p.interval);
        EXPECT_EQ(h.damage, p.damage);
    }
}

}  // namespace
