// The DSU client against the test's DSU server over real UDP sockets on
// loopback: its requests, pad data at the server's rate with motion and
// touch on several slots, the virtual gamepads they become in the router
// and the pad layer (buttons, sticks, the motion sensors, the guest's
// PADRead), datagrams that fail a check or come from elsewhere, hostile
// reports and a flood, a server that goes away and comes back, two
// servers, the layouts, and servers that cannot be reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "port/base/settings.h"
#include "port/controls/controls.h"
#include "port/controls/controls_update.h"
#include "port/dsu/dsu.h"
#include "prism/input/router.h"
#include "prism/pad/gamepad.h"
#include "prism/pad/pad.h"
#include "prism/sdl/sdl3_gamepad.h"
#include "tests/port/dsu/dsu_server.h"
#include "tests/prism/pad/virtual_pad.h"
#include "tests/recomp/console/sched/guest_harness.h"

namespace {

using namespace std::chrono_literals;
using dsutest::PadState;

constexpr th::u32 kStatus = 0x80400000;

void configure(const std::string& servers, const char* layout = "gamecube") {
    port::dsu::parseSettingsLine("controls.dsu", "servers", servers);
    port::dsu::parseSettingsLine("controls.dsu", "layout", layout);
    port::dsu::parseSettingsLine("controls.dsu", "enabled", "true");
}

// One controls-model step as the pad read makes it, then SDL's events.
void step() {
    {
        std::lock_guard<std::recursive_mutex> lock(port::controls::mutex());
        port::dsu::update();
    }
    vpad::pump();
}

// Steps until `ok` holds; bounded.
bool until(const std::function<bool()>& ok, std::chrono::milliseconds limit = 8000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        step();
        if (ok()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
}

std::vector<std::string> padKeys() {
    std::vector<std::string> out;
    for (const auto& p : port::dsu::virtualPads()) out.push_back(p.key);
    return out;
}

uint32_t padInstance(const std::string& key) {
    for (const auto& p : port::dsu::virtualPads())
        if (p.key == key) return p.instance;
    return 0;
}

// The server record of the client's list, copied under its lock.
struct ServerView {
    bool found = false;
    std::string error;
    uint32_t rejected = 0, otherSenders = 0, serverId = 0;
    uint16_t version = 0;
    port::dsu::Slot slots[4];
};
ServerView view(size_t index = 0) {
    std::lock_guard<std::mutex> lock(port::dsu::stateMutex());
    ServerView v;
    const auto& list = port::dsu::servers();
    if (index >= list.size()) return v;
    const port::dsu::Server& s = *list[index];
    v.found = true;
    v.error = s.error;
    v.rejected = s.rejected;
    v.otherSenders = s.otherSenders;
    v.serverId = s.serverId;
    v.version = s.serverVersion;
    for (int i = 0; i < 4; ++i) v.slots[i] = s.slots[i];
    return v;
}

PadState connected(uint8_t buttons1 = 0, uint8_t buttons2 = 0) {
    PadState s;
    s.connected = true;
    s.buttons1 = buttons1;
    s.buttons2 = buttons2;
    return s;
}

class DsuClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(vpad::startSdl()) << prism::sdl::SDL_GetError();
        prism::pad::PADInit();
        vpad::pump();
    }
    static void TearDownTestSuite() { prism::sdl::SDL_Quit(); }
    void SetUp() override {
        port::dsu::resetSettings();
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        port::dsu::shutdown();
        vpad::pump();
        port::dsu::resetSettings();
        log += testing::internal::GetCapturedStdout();
        if (HasFailure()) std::fprintf(stderr, "%s", log.c_str());
    }
    // The log so far (capture goes on).
    std::string logSoFar() {
        log += testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return log;
    }
    std::string log;
};

TEST_F(DsuClient, RequestsAndPadDataAtTheServersRateWithMotionOnSeveralSlots) {
    dsutest::Server server;
    ASSERT_TRUE(server.start());
    server.setRate(200);
    PadState a = connected(0x08, 0x20);  // start, south
    a.accel[0] = 0.5f;
    a.gyro[1] = 90.0f;
    PadState b = connected();
    b.touch = 1;
    server.setPad(0, a);
    server.setPad(2, b);
    configure(server.entry(), "playstation");
    ASSERT_TRUE(until([] { return padKeys().size() == 2; })) << logSoFar();
    EXPECT_EQ(padKeys(), (std::vector<std::string>{"DSU slot 1", "DSU slot 3"}));

    // The requests: both kinds, well formed, from one client id.
    EXPECT_GE(server.infoRequests(), 1);
    EXPECT_GE(server.padRequests(), 1);
    EXPECT_EQ(server.badRequests(), 0);
    EXPECT_TRUE(server.sawExactRequests());
    EXPECT_EQ(server.clientId(), port::dsu::clientId());
    const ServerView v = view();
    EXPECT_EQ(v.serverId, server.serverId());
    EXPECT_EQ(v.version, 1001);
    EXPECT_EQ(v.rejected, 0u);

    // The pads in the router and the pad layer: buttons of the PlayStation
    // layout, the touch button, and the motion the reports carry.
    auto& router = prism::input::Router::instance();
    const uint32_t one = padInstance("DSU slot 1"), three = padInstance("DSU slot 3");
    ASSERT_NE(one, 0u);
    ASSERT_NE(three, 0u);
    ASSERT_TRUE(until([&] { return router.gamepad_source(one) && router.gamepad_source(three); }));
    EXPECT_EQ(router.source_name(router.gamepad_source(one)), "DSU slot 1");
    ASSERT_TRUE(until([&] {
        return router.gamepad_button_held(router.gamepad_source(one), 6) &&
               router.gamepad_button_held(router.gamepad_source(one), 0) &&
               router.gamepad_button_held(router.gamepad_source(three), 20);
    })) << logSoFar();
    const prism::pad::gamepad::Gamepad* g = prism::pad::gamepad::find(one);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->vendor, 0x054C);
    EXPECT_EQ(g->product, 0x09CC);
    ASSERT_TRUE(prism::pad::gamepad::set_player_index(one, 0));
    ASSERT_TRUE(prism::pad::has_sensor(0, prism::sdl::SDL_SENSOR_GYRO));
    ASSERT_TRUE(prism::pad::set_sensor_enabled(0, prism::sdl::SDL_SENSOR_GYRO, true));
    ASSERT_TRUE(prism::pad::set_sensor_enabled(0, prism::sdl::SDL_SENSOR_ACCEL, true));
    float gyro[3] = {}, accel[3] = {};
    ASSERT_TRUE(until([&] {
        return prism::pad::sensor_data(0, prism::sdl::SDL_SENSOR_GYRO, gyro, 3) && gyro[1] != 0.0f &&
               prism::pad::sensor_data(0, prism::sdl::SDL_SENSOR_ACCEL, accel, 3);
    }));
    EXPECT_FLOAT_EQ(gyro[1], float(M_PI / 2));
    EXPECT_FLOAT_EQ(accel[0], 0.5f * 9.80665f);
    EXPECT_FLOAT_EQ(accel[1], -9.80665f);

    // A change of the pad reaches the router within the stream.
    a.buttons2 = 0x80;  // north only
    server.setPad(0, a);
    ASSERT_TRUE(until([&] {
        return router.gamepad_button_held(router.gamepad_source(one), 3) &&
               !router.gamepad_button_held(router.gamepad_source(one), 0);
    }));

    // The reports come at the server's rate: a full second counted.
    std::this_thread::sleep_for(2200ms);
    const ServerView rated = view();
    EXPECT_GE(rated.slots[0].packetsLastSecond, 150u);
    EXPECT_LE(rated.slots[0].packetsLastSecond, 250u);
    EXPECT_GE(rated.slots[2].packetsLastSecond, 150u);
    EXPECT_GE(server.infoRequests(), 2) << "asked again every second";
    EXPECT_NE(logSoFar().find("[dsu] client for " + server.entry() + " (127.0.0.1 port " +
                              std::to_string(server.port()) + ")"),
              std::string::npos);
    prism::pad::gamepad::set_player_index(one, -1);
}

TEST_F(DsuClient, DatagramsThatFailACheckOrComeFromElsewhereAreDroppedAndCounted) {
    dsutest::Server server;
    ASSERT_TRUE(server.start());
    server.setRate(50);
    server.setPad(1, connected(0x01));  // back
    configure(server.entry());
    ASSERT_TRUE(until([] { return padKeys().size() == 1; })) << logSoFar();
    server.setStreaming(false);
    const uint32_t before = view().rejected;

    dsutest::PadState hostile = connected(0xFF, 0xFF);
    hostile.battery = 0xFF;
    hostile.model = 0xFF;
    hostile.connection = 0xFF;
    const std::vector<uint8_t> good = dsutest::padReport(server.serverId(), 1, hostile, 9, 9);
    std::vector<uint8_t> badCrc = good;
    badCrc[40] ^= 1;
    std::vector<uint8_t> wrongMagic = good;
    std::memcpy(wrongMagic.data(), "DSUX", 4);
    const std::vector<uint8_t> shortOne(good.begin(), good.begin() + 12);
    std::vector<uint8_t> lengthLies = good;
    dsutest::put16(&lengthLies[6], 0xFFFF);
    dsutest::reseal(lengthLies, lengthLies.size());
    ASSERT_TRUE(server.sendRaw(badCrc));
    ASSERT_TRUE(server.sendRaw(wrongMagic));
    ASSERT_TRUE(server.sendRaw(shortOne));
    ASSERT_TRUE(server.sendRaw(lengthLies));
    ASSERT_TRUE(server.sendRaw({}));  // an empty datagram
    ASSERT_TRUE(server.sendFromOtherPort(good));
    ASSERT_TRUE(until([&] { return view().rejected >= before + 5 && view().otherSenders >= 1; })) << logSoFar();
    ServerView v = view();
    EXPECT_EQ(v.rejected, before + 5);
    EXPECT_EQ(v.otherSenders, 1u);
    EXPECT_EQ(v.slots[1].buttons1, 0x01) << "nothing of the dropped datagrams was taken";
    const std::string out = logSoFar();
    for (const char* line : {"-byte datagram (CRC); more such are only counted", "-byte datagram (not DSUS)",
                             "-byte datagram (version or length)", "(not the server)"})
        EXPECT_NE(out.find(line), std::string::npos) << line;

    // Hostile but well-formed: every field at its limit, slots that are not
    // there, lengths shorter than a report, motion that is no number. Taken
    // where they can be, ignored where not; the pads stay.
    std::vector<std::vector<uint8_t>> hostiles;
    hostiles.push_back(good);
    for (uint8_t slot : {4, 255}) {
        std::vector<uint8_t> d = good;
        d[20] = slot;
        dsutest::reseal(d, d.size());
        hostiles.push_back(d);
    }
    for (uint16_t length : {0, 4, 39, 40, 83}) {
        std::vector<uint8_t> d = good;
        dsutest::put16(&d[6], length);
        dsutest::reseal(d, size_t(length) + 16);
        hostiles.push_back(d);
    }
    {
        PadState nan = hostile;
        nan.gyro[0] = std::numeric_limits<float>::quiet_NaN();
        nan.accel[2] = -std::numeric_limits<float>::infinity();
        hostiles.push_back(dsutest::padReport(server.serverId(), 1, nan, 10, 10));
    }
    {
        std::vector<uint8_t> big =
            dsutest::serverDatagram(server.serverId(), port::dsu::kPadData, std::vector<uint8_t>(4000, 0xFF));
        hostiles.push_back(big);  // longer than the client's buffer: its length says more than arrives
    }
    for (const auto& d : hostiles) ASSERT_TRUE(server.sendRaw(d));
    ASSERT_TRUE(until([&] { return view().rejected >= before + 6; })) << logSoFar();
    std::this_thread::sleep_for(300ms);
    step();
    v = view();
    EXPECT_EQ(v.rejected, before + 6) << "only the datagram longer than the buffer failed a check";
    EXPECT_EQ(v.slots[1].buttons1, 0xFF);
    EXPECT_EQ(v.slots[1].battery, 0xFF);
    EXPECT_TRUE(v.slots[1].connected);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(i == 1 || !v.slots[i].connected) << i;
    EXPECT_NE(logSoFar().find("slot 2: motion values that are not finite numbers were left out"), std::string::npos);
    EXPECT_EQ(padKeys(), (std::vector<std::string>{"DSU slot 2"}));
}

TEST_F(DsuClient, AServerThatGoesAwayAndComesBackGetsItsPadsBack) {
    dsutest::Server server;
    ASSERT_TRUE(server.start());
    const uint16_t port = server.port();
    server.setPad(0, connected());
    server.setPad(3, connected());
    configure(server.entry());
    ASSERT_TRUE(until([] { return padKeys().size() == 2; })) << logSoFar();
    const uint32_t first = padInstance("DSU slot 4");

    server.stop();
    const auto gone = std::chrono::steady_clock::now();
    ASSERT_TRUE(until([] { return padKeys().empty(); })) << logSoFar();
    EXPECT_GE(std::chrono::steady_clock::now() - gone, 1900ms) << "live until 2 s after the last report";
    EXPECT_NE(logSoFar().find("[dsu] DSU slot 4 disconnected"), std::string::npos);

    ASSERT_TRUE(server.start("127.0.0.1", port));
    ASSERT_TRUE(until([] { return padKeys().size() == 2; })) << logSoFar();
    EXPECT_NE(padInstance("DSU slot 4"), first) << "a new virtual gamepad";
    auto& router = prism::input::Router::instance();
    ASSERT_TRUE(until([&] { return router.gamepad_source(padInstance("DSU slot 4")) != 0; }));
    EXPECT_EQ(router.gamepad_source(first), 0u);
}

TEST_F(DsuClient, TwoServersLayoutChangesAndTheGameCubeClick) {
    dsutest::Server one, two;
    ASSERT_TRUE(one.start());
    ASSERT_TRUE(two.start("::1"));
    one.setPad(0, connected());
    PadState click = connected(0x04, 0x01);  // R3, and the L2 click with analog L2 at 0
    two.setPad(0, click);
    configure(one.entry() + ";" + two.entry() + ";");
    ASSERT_TRUE(until([] { return padKeys().size() == 2; })) << logSoFar();
    // In the order their first reports came.
    std::vector<std::string> keys = padKeys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"DSU 1 slot 1", "DSU 2 slot 1"}));
    EXPECT_NE(logSoFar().find("(::1 port " + std::to_string(two.port()) + ")"), std::string::npos)
        << "the brackets go before the name is resolved";

    // The GameCube layout: an adapter's ids; the L2 click is L (misc3) and a
    // full trigger; R3 is Z (the right shoulder).
    const uint32_t id = padInstance("DSU 2 slot 1");
    ASSERT_TRUE(until([&] { return prism::pad::gamepad::find(id) != nullptr; }));
    prism::pad::gamepad::Gamepad* g = prism::pad::gamepad::find(id);
    EXPECT_EQ(g->vendor, 0x057E);
    EXPECT_EQ(g->product, 0x0337);
    ASSERT_TRUE(until([&] {
        return prism::sdl::SDL_GetGamepadButton(g->handle, 22) && prism::sdl::SDL_GetGamepadButton(g->handle, 10) &&
               prism::sdl::SDL_GetGamepadAxis(g->handle, 4) == 32767;
    })) << logSoFar();
    auto& router = prism::input::Router::instance();
    EXPECT_TRUE(until([&] { return router.gamepad_button_held(router.gamepad_source(id), 22); }));

    // Another layout makes every live pad anew with the other ids.
    port::dsu::parseSettingsLine("controls.dsu", "layout", "playstation");
    ASSERT_TRUE(until([&] {
        const auto pads = port::dsu::virtualPads();
        return pads.size() == 2 && pads[0].layout == port::dsu::kPlayStation &&
               pads[1].layout == port::dsu::kPlayStation;
    }));
    // The new settings also rebuild the server list, so the pads may be made
    // anew once more: the one to look at is the pad the key has now.
    ASSERT_TRUE(until([&] {
        const prism::pad::gamepad::Gamepad* pad = prism::pad::gamepad::find(padInstance("DSU 2 slot 1"));
        return pad && pad->vendor == 0x054C;
    })) << logSoFar();

    // One server left: the names lose the server number.
    port::dsu::parseSettingsLine("controls.dsu", "servers", one.entry());
    ASSERT_TRUE(until([] { return padKeys() == std::vector<std::string>{"DSU slot 1"}; })) << logSoFar();
    // Disabled: every pad goes.
    port::dsu::parseSettingsLine("controls.dsu", "enabled", "false");
    ASSERT_TRUE(until([] { return padKeys().empty(); }));
}

TEST_F(DsuClient, AFloodLeavesTheClientWithinItsBounds) {
    dsutest::Server server;
    ASSERT_TRUE(server.start());
    server.setRate(100);
    server.setPad(0, connected(0x08));
    configure(server.entry());
    ASSERT_TRUE(until([] { return padKeys().size() == 1; })) << logSoFar();
    const int requestsBefore = server.infoRequests();

    // Three seconds of datagrams as fast as a thread can send them: junk,
    // bad CRCs, foreign senders and good reports.
    std::atomic<bool> flooding{true};
    std::atomic<long> sent{0};
    std::thread flood([&] {
        const std::vector<uint8_t> good = dsutest::padReport(server.serverId(), 0, connected(0x08), 1, 1);
        std::vector<uint8_t> bad = good;
        bad[45] ^= 0xFF;
        const std::vector<uint8_t> junk(1500, 0xA5);
        for (long n = 0; flooding; ++n) {
            server.sendRaw(n % 3 == 0 ? junk : n % 3 == 1 ? bad : good);
            if (n % 512 == 0) server.sendFromOtherPort(good);
            ++sent;
        }
    });
    // Meanwhile the pad reads go on: every update returns, the pad stays.
    int updates = 0;
    bool padStayed = true;
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        step();
        ++updates;
        padStayed &= padKeys().size() == 1;
        std::this_thread::sleep_for(16ms);
    }
    flooding = false;
    flood.join();
    EXPECT_GT(sent.load(), 10000);
    EXPECT_GT(updates, 50);
    EXPECT_TRUE(padStayed);
    // Requests still went out every second while the flood lasted.
    EXPECT_GE(server.infoRequests() - requestsBefore, 2);
    const ServerView v = view();
    EXPECT_GT(v.rejected, 1000u);
    EXPECT_GT(v.otherSenders, 0u);
    EXPECT_TRUE(v.slots[0].connected);
    EXPECT_EQ(v.slots[0].buttons1, 0x08);
    // Each kind of drop is logged once, not once a datagram.
    const std::string out = logSoFar();
    size_t lines = 0;
    for (size_t at = out.find("rejected a"); at != std::string::npos; at = out.find("rejected a", at + 1)) ++lines;
    EXPECT_LE(lines, 3u);
}

// A report of the server reaches the game's PADRead through the controls:
// the DSU pad is the next free controller for port 1.
TEST_F(DsuClient, ReportsReachTheGuestsPadRead) {
    th::freshMemory();
    {
        th::Ctx c;
        th::call(c, "PADInit");
    }
    port::controls::resetSettings();
    port::controls::resetRuntimeForTests();
    port::controls::Hooks hooks;
    hooks.windowHasFocus = [] { return true; };
    port::controls::setHooks(hooks);
    dsutest::Server server;
    ASSERT_TRUE(server.start());
    server.setRate(250);
    server.setPad(0, connected(0x00, 0x20));  // south: A on a GameCube-layout pad
    configure(server.entry());
    auto padRead = [] {
        th::Ctx c;
        th::call(c, "PADRead", kStatus);
        vpad::pump();
        return th::rd16(kStatus);
    };
    const auto end = std::chrono::steady_clock::now() + 8s;
    while (padRead() != 0x0100 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(th::rd16(kStatus), 0x0100) << logSoFar();
    EXPECT_EQ(port::controls::runtimePort(0).deviceName, "DSU slot 1");
    server.setPad(0, connected(0x00, 0x00));
    while (padRead() != 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(th::rd16(kStatus), 0);
    port::controls::setHooks({});
}

TEST_F(DsuClient, ServersThatCannotBeReachedSayWhyAndStayListed) {
    configure("no-such-host.invalid:26760; 127.0.0.1:notaport; 127.0.0.1:9");
    ASSERT_TRUE(until([] {
        std::lock_guard<std::mutex> lock(port::dsu::stateMutex());
        return port::dsu::servers().size() == 3;
    }));
    EXPECT_NE(view(0).error.find("cannot resolve no-such-host.invalid:26760: "), std::string::npos) << view(0).error;
    EXPECT_NE(view(1).error.find("cannot resolve 127.0.0.1:notaport: "), std::string::npos) << view(1).error;
    // Port 9 answers nothing (its port-unreachable replies end no read).
    EXPECT_EQ(view(2).error, "");
    std::this_thread::sleep_for(1200ms);
    step();
    EXPECT_TRUE(padKeys().empty());
    EXPECT_EQ(view(2).rejected, 0u);
    EXPECT_NE(logSoFar().find("[dsu] cannot resolve no-such-host.invalid:26760: "), std::string::npos);
}

}  // namespace
