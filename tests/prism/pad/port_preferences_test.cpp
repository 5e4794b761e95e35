// Which gamepad sits on which port: the preference score, the bytes of
// controller_ports.dat (hand-built), crafted bad files, and the preferences
// re-applied to SDL virtual gamepads as they come and go.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "prism/input/pump.h"
#include "prism/pad/binding_files.h"
#include "prism/pad/gamepad.h"
#include "prism/sdl/sdl3_gamepad.h"
#include "tests/prism/pad/virtual_pad.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

using namespace prism::pad::gamepad;
namespace fs = std::filesystem;

// SDL's GUID text: bus, CRC, vendor, 0, product, 0, version, driver bytes (16-bit little-endian words).
std::string guid(const char* bus, const char* vendor, const char* product) {
    return std::string(bus) + "0000" + vendor + "0000" + product + "0000" + "10010000";
}

TEST(PortPreference, ScoreTable) {
    const std::string usb = guid("0300", "5e04", "8e02");
    const std::string bluetooth = guid("0500", "5e04", "8e02");  // the same pad on another bus
    const std::string other = guid("0500", "5e04", "ea02");      // another product
    const std::string novendor = guid("0500", "0000", "8e02");
    struct Case {
        std::string pref_guid, pref_serial, guid, serial;
        int score;
    };
    const Case cases[] = {
        {"", "", usb, "", 0},
        {usb, "", usb, "", 2},
        {usb, "", usb, "anything", 2},
        {usb, "ab:cd-ef", usb, "AB-CD:EF", 2},  // case, '-' and ':' do not count
        {usb, "abcdef", usb, "abcdee", 0},
        {usb, "abcdef", usb, "", 0},
        {usb, "abcdef", bluetooth, "ABCDEF", 1},
        {usb, "abcdef", bluetooth, "", 0},
        {usb, "", bluetooth, "", 0},
        {usb, "abcdef", other, "abcdef", 0},
        {novendor, "abcdef", guid("0300", "0000", "8e02"), "abcdef", 0},
    };
    for (const Case& c : cases) {
        PortPreference p{PortPreference::kDevice, c.pref_guid, c.pref_serial};
        EXPECT_EQ(preference_score(p, c.guid, c.serial), c.score)
            << c.pref_guid << " " << c.pref_serial << " / " << c.guid << " " << c.serial;
    }
    EXPECT_EQ(normalize_serial("A-B:C-d9"), "abcd9");
    EXPECT_EQ(normalize_serial(nullptr), "");
}

void u32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void str(std::vector<uint8_t>& b, const std::string& s) {
    u32(b, static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}
// A file laid out by hand: ports {2, "g0", "s0"}, {1}, {0}, {2, "g3", ""}.
std::vector<uint8_t> hand_file(uint32_t version) {
    std::vector<uint8_t> b = {'C', 'P', 'R', 'T'};
    u32(b, version);
    b.push_back(2), str(b, "g0"), str(b, "s0");
    b.push_back(1), str(b, ""), str(b, "");
    b.push_back(0), str(b, ""), str(b, "");
    b.push_back(2), str(b, "g3"), str(b, "");
    if (version == 3) b.insert(b.end(), {0x34, 0x12, 0xCD, 0xAB});
    return b;
}

TEST(PortPreference, FileBytesAndBadFiles) {
    PortPreferences p;
    p.ports[0] = {2, "g0", "s0"};
    p.ports[1] = {1, "", ""};
    p.ports[3] = {2, "g3", ""};
    p.rumble_low = 0x1234;
    p.rumble_high = 0xABCD;
    EXPECT_EQ(encode_port_preferences(p), hand_file(3));

    PortPreferences read;
    ASSERT_TRUE(decode_port_preferences(hand_file(3), read));
    EXPECT_EQ(read, p);
    // Version 2 has no rumble pair: the one the record had stays.
    PortPreferences v2;
    v2.rumble_low = 7;
    v2.rumble_high = 9;
    ASSERT_TRUE(decode_port_preferences(hand_file(2), v2));
    EXPECT_EQ(v2.ports[0], p.ports[0]);
    EXPECT_EQ(v2.ports[3], p.ports[3]);
    EXPECT_EQ(v2.rumble_low, 7);
    EXPECT_EQ(v2.rumble_high, 9);

    // A string longer than 256 bytes is written cut, and read back.
    PortPreferences longer;
    longer.ports[2] = {2, std::string(300, 'x'), ""};
    PortPreferences cut;
    ASSERT_TRUE(decode_port_preferences(encode_port_preferences(longer), cut));
    EXPECT_EQ(cut.ports[2].guid, std::string(256, 'x'));

    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Bad> bad;
    auto edit = [](size_t at, uint8_t v) {
        auto b = hand_file(3);
        b[at] = v;
        return b;
    };
    bad.push_back({"magic", edit(0, 'X')});
    bad.push_back({"version 1", edit(4, 1)});
    bad.push_back({"version 4", edit(4, 4)});
    bad.push_back({"mode 3", edit(8, 3)});
    bad.push_back({"string of 257", [] {
                       std::vector<uint8_t> b = {'C', 'P', 'R', 'T'};
                       u32(b, 3);
                       b.push_back(2);
                       u32(b, 257);
                       b.insert(b.end(), 300, 'g');
                       return b;
                   }()});
    const std::vector<uint8_t> whole = hand_file(3);
    auto first = [&whole](size_t n) {
        return std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n));
    };
    bad.push_back({"short header", first(6)});
    bad.push_back({"cut in a string", first(14)});
    bad.push_back({"no rumble pair", first(whole.size() - 1)});
    bad.push_back({"empty", {}});
    for (const Bad& c : bad) {
        PortPreferences kept;
        kept.ports[1] = {1, "", ""};
        EXPECT_FALSE(decode_port_preferences(c.bytes, kept)) << c.what;
        EXPECT_EQ(kept.ports[0], PortPreference{}) << c.what;  // nothing read is used
        EXPECT_EQ(kept.ports[1].mode, 1) << c.what;
        EXPECT_EQ(kept.rumble_low, 0x8000) << c.what;
    }
}

using Folder = test_support::TempDir;

std::vector<uint8_t> bytes(const fs::path& p) { return test_support::readBytes(p); }

using vpad::pump;

class Ports : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(vpad::startSdl()) << prism::sdl::SDL_GetError(); }
    static void TearDownTestSuite() { prism::sdl::SDL_Quit(); }
    void SetUp() override {
        prism::pad::set_config_directory(folder.path().string());
        forget_port_preferences();
    }
    void TearDown() override {
        for (uint32_t id : ids) prism::sdl::SDL_DetachVirtualJoystick(id);
        pump();
        prism::pad::set_config_directory("");
        forget_port_preferences();
    }
    uint32_t attach(uint16_t vendor, uint16_t product) {
        const prism::sdl::SDL_VirtualJoystickDesc d = vpad::padDesc(nullptr, vendor, product);
        const uint32_t id = prism::sdl::SDL_AttachVirtualJoystick(&d);
        EXPECT_NE(id, 0u) << prism::sdl::SDL_GetError();
        ids.push_back(id);
        pump();
        return id;
    }
    void write_prefs(const PortPreferences& p) {
        const support::Result<> r =
            prism::pad::replace_file((folder.path() / "controller_ports.dat").string(), encode_port_preferences(p));
        ASSERT_TRUE(r) << r.error();
    }
    Folder folder;
    std::vector<uint32_t> ids;
};

TEST_F(Ports, SavedChoicesSurviveAndBadFilesLeaveNoPreference) {
    const uint32_t a = attach(0x045E, 0x028E);
    set_port_preference(1, find(a));
    set_port_preference(3, nullptr);
    set_default_rumble_intensity(0x1111, 0x2222);
    const fs::path file = folder.path() / "controller_ports.dat";
    PortPreferences want;
    want.ports[1] = {2, find(a)->guid, find(a)->serial};
    want.ports[3] = {1, "", ""};
    want.rumble_low = 0x1111;
    want.rumble_high = 0x2222;
    EXPECT_EQ(bytes(file), encode_port_preferences(want));
    EXPECT_EQ(find(a)->guid.size(), 32u);

    // The next run reads them back.
    forget_port_preferences();
    EXPECT_EQ(port_preferences(), want);
    uint16_t low = 0, high = 0;
    default_rumble_intensity(low, high);
    EXPECT_EQ(low, 0x1111);
    EXPECT_EQ(high, 0x2222);

    // What an interrupted save left beside the file does not block the next
    // one (a failed write keeping the old file is the writer's own test).
    fs::create_directory(folder.path() / "controller_ports.dat.tmp");
    set_default_rumble_intensity(1, 2);
    PortPreferences changed = want;
    changed.rumble_low = 1;
    changed.rumble_high = 2;
    EXPECT_EQ(bytes(file), encode_port_preferences(changed));
    fs::remove(folder.path() / "controller_ports.dat.tmp");
    set_default_rumble_intensity(0x1111, 0x2222);

    // A bad file: no preference at all, and the default strengths.
    auto damaged = encode_port_preferences(want);
    damaged[8] = 3;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()), damaged.size());
    forget_port_preferences();
    EXPECT_EQ(port_preferences(), PortPreferences{});
    PortPreferences probe;
    EXPECT_FALSE(load_port_preferences(probe));
    // No file at all is no failure.
    fs::remove(file);
    EXPECT_TRUE(load_port_preferences(probe));
}

// A damaged file in every shape, with a pad present: the pad still gets a
// port, nothing blocks, and the file is reported and replaced at the next
// save.
TEST_F(Ports, ADamagedFileWithAPadPresentLeavesThePadPlayable) {
    const fs::path file = folder.path() / "controller_ports.dat";
    auto good = [] {
        PortPreferences p;
        p.ports[0] = {2, "00000000000000000000000000000000", ""};
        return encode_port_preferences(p);
    }();
    std::vector<std::pair<const char*, std::function<void()>>> damage = {
        {"cut", [&] { test_support::writeBytes(file, std::vector<uint8_t>(good.begin(), good.begin() + 11)); }},
        {"oversized",
         [&] {
             std::vector<uint8_t> big = good;
             big.resize(8u << 20, 0xEE);
             test_support::writeBytes(file, big);
         }},
        {"folder", [&] { fs::create_directory(file); }},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
    };
    for (auto& [what, make] : damage) {
        SCOPED_TRACE(what);
        fs::remove_all(file);
        make();
        forget_port_preferences();
        // In a child with a time limit, so a blocking read fails the test
        // instead of hanging it.
        EXPECT_EXIT(
            {
                alarm(20);
                PortPreferences probe;
                const bool read = load_port_preferences(probe);
                std::_Exit(!read && probe == PortPreferences{} ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "Ignoring invalid controller port preference file");
        const uint32_t a = attach(0x045E, 0x028E);
        ASSERT_NE(find(a), nullptr);
        EXPECT_EQ(port_preferences(), PortPreferences{});
        const int index = player_index(a);
        EXPECT_TRUE(index >= 0 && index <= 3) << index;
        EXPECT_EQ(port_gamepad(index), find(a));
        prism::sdl::SDL_DetachVirtualJoystick(a);
        ids.pop_back();
        pump();
        if (std::string(what) == "cut" || std::string(what) == "oversized") {
            // The next choice is saved over the damaged file.
            const uint32_t b = attach(0x045E, 0x028E);
            set_port_preference(2, find(b));
            PortPreferences back;
            EXPECT_TRUE(load_port_preferences(back));
            EXPECT_EQ(back.ports[2].guid, find(b)->guid);
            prism::sdl::SDL_DetachVirtualJoystick(b);
            ids.pop_back();
            pump();
        }
    }
    fs::remove_all(file);
}

TEST_F(Ports, PreferencesPlaceGamepadsAsTheyCome) {
    // Without preferences SDL's own player indices stand.
    const uint32_t a = attach(0x045E, 0x028E);
    const int sdl_index = player_index(a);
    const uint32_t b = attach(0x054C, 0x09CC);
    EXPECT_EQ(player_index(a), sdl_index);

    // Port 0 stays empty, port 2 wants b, port 3 wants a pad that is not there.
    const std::string b_guid = find(b)->guid;
    for (uint32_t id : ids) prism::sdl::SDL_DetachVirtualJoystick(id);
    ids.clear();
    pump();
    PortPreferences p;
    p.ports[0] = {1, "", ""};
    p.ports[2] = {2, b_guid, ""};
    p.ports[3] = {2, guid("0300", "7e05", "0920"), ""};
    write_prefs(p);
    forget_port_preferences();
    const uint32_t a2 = attach(0x045E, 0x028E);
    const uint32_t b2 = attach(0x054C, 0x09CC);
    EXPECT_EQ(player_index(b2), 2);
    EXPECT_TRUE(player_index(a2) == -1 || player_index(a2) == 1) << player_index(a2);
    EXPECT_EQ(port_instance(0), 0u);
    EXPECT_EQ(port_instance(2), b2);
    EXPECT_EQ(port_instance(3), 0u);
    // Moved off its port by hand, b goes back there at the next change.
    set_player_index(b2, 0);
    const uint32_t c = attach(0x0F0D, 0x0092);
    EXPECT_EQ(port_instance(2), b2);
    EXPECT_NE(player_index(c), 0);
    EXPECT_NE(player_index(c), 3);
}

TEST_F(Ports, KnownNonPadsAreNeverEntered) {
    const size_t before = count();
    const uint32_t apple = attach(0x05AC, 0x0003);
    EXPECT_EQ(find(apple), nullptr);
    EXPECT_EQ(count(), before);
    EXPECT_FALSE(has_rumble(apple));
    EXPECT_FALSE(is_gamecube_adapter(apple));
    EXPECT_EQ(name(apple), "");
    EXPECT_EQ(player_index(apple), -1);
    const uint32_t adapter = attach(0x057E, 0x0337);
    EXPECT_TRUE(is_gamecube_adapter(adapter));
    EXPECT_FALSE(find(adapter)->dead_zones.dead_zone_flag_1);
}

}  // namespace
