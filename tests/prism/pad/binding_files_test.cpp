// The legacy mapping files written and read back in a temporary folder,
// crafted bad files refused, and device names kept inside the folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "prism/pad/binding_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

using namespace prism::pad;
namespace fs = std::filesystem;

using Folder = test_support::TempDir;

// Mapping files are written with the real writers, checked byte by byte at fixed offsets, then
// damaged on purpose and read back. The tests separate two outcomes: a bad header or a truncated
// file is refused and leaves the caller's mapping alone, while a corrupt identifier only sends
// that group of entries back to defaults. Each test works in its own temporary folder.
std::vector<uint8_t> bytes(const fs::path& p) { return test_support::readBytes(p); }
void write(const fs::path& p, const std::vector<uint8_t>& b) { test_support::writeBytes(p, b); }
// Overwrites n bytes in place, lowest byte first; the buffer must already reach at + n.
void le(std::vector<uint8_t>& b, size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Key -1 means unbound, but the pad bits and axis numbers are still filled in, because the reader
// treats a wrong identifier as corruption.
void unbound(KeyboardMapping m[4]) {
    const uint16_t bits[12] = {kA, kB, kX, kY, kStart, kZ, kL, kR, kUp, kDown, kLeft, kRight};
    for (int p = 0; p < 4; ++p) {
        m[p] = KeyboardMapping{};
        for (int i = 0; i < 12; ++i) m[p].buttons[i] = {-1, bits[i]};
        for (uint32_t i = 0; i < 10; ++i) m[p].axes[i] = {-1, i};
    }
}

// A file is replaced whole through the atomic writer: what an interrupted
// earlier save left beside it (a stray ".tmp", even a folder of that name)
// neither blocks the save nor gets left behind by it, and a failure keeps the
// old contents and says why.
TEST(ReplaceFile, LeftoversNeitherBlockNorStay) {
    Folder dir;
    const fs::path file = dir.path() / "controller_ports.dat";
    write(file, {1, 2, 3});
    // A folder with something in it cannot simply be overwritten or deleted as a file, so a writer
    // insisting on this name would fail.
    fs::create_directories(dir.path() / "controller_ports.dat.tmp" / "inside");
    const support::Result<> written = replace_file(file.string(), {9, 8});
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(bytes(file), (std::vector<uint8_t>{9, 8}));
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        entries += e.path() != dir.path() / "controller_ports.dat.tmp";
    EXPECT_EQ(entries, 1u);  // the file alone: no temporary of this save

    fs::create_directories(dir.path() / "busy" / "inside");  // a folder cannot be replaced by a file
    const support::Result<> refused = replace_file((dir.path() / "busy").string(), {7});
    EXPECT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
    // The failed save must also leave the folder's contents in place.
    EXPECT_TRUE(fs::is_directory(dir.path() / "busy" / "inside"));
}

TEST(KeyboardFile, LayoutRoundTripAndBadFiles) {
    Folder dir;
    const fs::path file = dir.path() / "keyboard_bindings.dat";
    KeyboardMapping defaults[4], live[4];
    unbound(defaults);
    unbound(live);
    live[2].enabled = true;
    live[2].buttons[0].key = 4;  // A on "A"
    live[2].axes[3].key = -3;    // mouse button 2
    ASSERT_TRUE(write_keyboard_bindings(file.string(), live));
    std::vector<uint8_t> b = bytes(file);
    // A 32-byte header and four ports of 177 bytes: 1 flag, 12 buttons of 8 and 10 axes of 8, so
    // 32 + 4 * 177 = 740.
    ASSERT_EQ(b.size(), 740u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8), (std::vector<uint8_t>{'K', 'B', 'N', 'D', 3, 0, 0, 0}));
    // Port 2's section at 386: flag, then a's entry {4, 0x0100}, and axis 3 at 386 + 1 + 96 + 24.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 386, b.begin() + 395),
              (std::vector<uint8_t>{1, 4, 0, 0, 0, 0x00, 0x01, 0, 0}));
    // -3 is stored as a 32-bit two's complement value, 0xFFFFFFFD, lowest byte first, followed by
    // the axis number.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 507, b.begin() + 515),
              (std::vector<uint8_t>{0xFD, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}));

    KeyboardMapping back[4];
    unbound(back);
    ASSERT_TRUE(read_keyboard_bindings(file.string(), defaults, back));
    EXPECT_TRUE(back[2].enabled);
    EXPECT_EQ(back[2].buttons[0].key, 4);
    EXPECT_EQ(back[2].axes[3].key, -3);
    EXPECT_FALSE(back[0].enabled);

    struct Bad {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> craft;
    };
    const Bad bad[] = {
        {"magic", [](std::vector<uint8_t>& x) { x[0] = 'Q'; }},
        {"version 2", [](std::vector<uint8_t>& x) { x[4] = 2; }},
        {"cut inside port 3", [](std::vector<uint8_t>& x) { x.resize(700); }},
        {"cut inside the header", [](std::vector<uint8_t>& x) { x.resize(20); }},
    };
    for (const Bad& c : bad) {
        std::vector<uint8_t> x = b;
        c.craft(x);
        write(file, x);
        KeyboardMapping untouched[4];
        unbound(untouched);
        // A marker that neither the file nor the defaults contain, so any write to port 1 would
        // show.
        untouched[1].buttons[4].key = 99;
        EXPECT_FALSE(read_keyboard_bindings(file.string(), defaults, untouched)) << c.name;
        EXPECT_EQ(untouched[1].buttons[4].key, 99) << c.name;
        // The 700-byte cut leaves port 2 complete, with A on key 4. Seeing -1 here proves that
        // ports read before the failure are not handed out.
        EXPECT_EQ(untouched[2].buttons[0].key, -1) << c.name;
    }

    // Corrupt identifiers give that port's defaults; a flag with no key bound reads as off.
    std::vector<uint8_t> x = b;
    // Skips the flag byte and the 4-byte key to reach the identifier.
    le(x, 386 + 1 + 4, 0x7777, 2);  // port 2's first pad bit
    le(x, 32, 1, 1);                // port 0 on, but nothing bound
    write(file, x);
    // Differs from both the file's 4 and the unbound -1, so the result shows where the key came
    // from.
    defaults[2].buttons[0].key = 55;
    unbound(back);
    ASSERT_TRUE(read_keyboard_bindings(file.string(), defaults, back));
    EXPECT_EQ(back[2].buttons[0].key, 55);
    // Still the file's value: a corrupt button identifier does not discard the same port's axes.
    EXPECT_EQ(back[2].axes[3].key, -3);
    EXPECT_FALSE(back[0].enabled);
}

// Starts from default mappings, so a test can tell values read from a file from those already
// there.
prism::pad::gamepad::Gamepad pad(bool adapter) {
    prism::pad::gamepad::Gamepad g;
    g.is_gamecube_adapter = adapter;
    g.type = adapter ? 11 : 2;
    prism::pad::gamepad::default_button_mapping(g.type, 0, g.button_mappings);
    prism::pad::gamepad::default_axis_mapping(g.axis_mappings);
    return g;
}

TEST(ControllerFile, OrdinaryAndAdapterFiles) {
    Folder dir;
    const fs::path file = dir.path() / "pad.controller";
    auto g = pad(false);
    g.dead_zones.stick_dead_zone = 1234;
    g.button_mappings[0].native_button = 9;
    g.axis_mappings[8].native_axis = 7;
    g.rumble_low = 0x1111;
    g.rumble_high = 0x2222;
    g.rumble_option = true;
    ASSERT_TRUE(write_controller_mapping(file.string(), g, 0));
    std::vector<uint8_t> b = bytes(file);
    // The 32-byte header, one 266-byte section and 5 trailing bytes for the two rumble strengths
    // and the option.
    ASSERT_EQ(b.size(), 303u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 9),
              (std::vector<uint8_t>{'C', 'T', 'R', 'L', 4, 0, 0, 0, 0}));
    // The stick dead zone sits 2 bytes into the section, at 32 + 2, low byte first.
    EXPECT_EQ(b[34], 0xD2);  // 1234 = 0x04D2
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 298, b.end()), (std::vector<uint8_t>{0x11, 0x11, 0x22, 0x22, 1}));

    auto r = pad(false);
    ASSERT_TRUE(read_controller_mapping(file.string(), r, 0));
    EXPECT_EQ(r.dead_zones.stick_dead_zone, 1234);
    EXPECT_EQ(r.button_mappings[0].native_button, 9u);
    EXPECT_EQ(r.axis_mappings[8].native_axis, 7u);
    EXPECT_EQ(r.rumble_high, 0x2222);
    EXPECT_TRUE(r.rumble_option);

    // Version 3: the strengths are read, the option stays as it was.
    std::vector<uint8_t> v3(b.begin(), b.begin() + 302);
    // The 302 bytes kept above lack only the final option byte, which matches a version 3 file.
    v3[4] = 3;
    write(file, v3);
    auto r3 = pad(false);
    ASSERT_TRUE(read_controller_mapping(file.string(), r3, 0));
    EXPECT_EQ(r3.rumble_low, 0x1111);
    // The saved pad had the option on, so false here is the reader's own starting value.
    EXPECT_FALSE(r3.rumble_option);

    // A button with pad bit 0 resets only the buttons; the file's axes stay.
    std::vector<uint8_t> corrupt = b;
    // Header 32, dead zones 10 and the 4-byte native button lead to the first entry's pad bits.
    le(corrupt, 32 + 10 + 4, 0, 2);
    write(file, corrupt);
    auto rc = pad(false);
    ASSERT_TRUE(read_controller_mapping(file.string(), rc, 0));
    // Back to the default 0 rather than the 9 in the file.
    EXPECT_EQ(rc.button_mappings[0].native_button, 0u);
    EXPECT_EQ(rc.axis_mappings[8].native_axis, 7u);

    for (auto craft : std::vector<std::function<void(std::vector<uint8_t>&)>>{
             [](std::vector<uint8_t>& x) { x[1] = 'X'; },
             [](std::vector<uint8_t>& x) { x[4] = 5; },
             [](std::vector<uint8_t>& x) { x.resize(200); },
         }) {
        std::vector<uint8_t> x = b;
        craft(x);
        write(file, x);
        auto u = pad(false);
        // The file holds 0x1111, so a surviving 7 shows that a refused file changes nothing.
        u.rumble_low = 7;
        EXPECT_FALSE(read_controller_mapping(file.string(), u, 0));
        EXPECT_EQ(u.rumble_low, 7);
        EXPECT_EQ(u.button_mappings[0].native_button, 0u);
    }

    // Two adapter pads share one file: sections at 32 and 32 + 2 * 266 = 564.
    const fs::path shared = dir.path() / "adapter.controller";
    auto a0 = pad(true), a2 = pad(true);
    a0.dead_zones.left_trigger_zone = 100;
    a2.dead_zones.left_trigger_zone = 200;
    ASSERT_TRUE(write_controller_mapping(shared.string(), a0, 0));
    // The second save has to keep port 0's section, which the reads below confirm.
    ASSERT_TRUE(write_controller_mapping(shared.string(), a2, 2));
    // Ports run from 0 to 3, so 4 is refused.
    EXPECT_FALSE(write_controller_mapping(shared.string(), a2, 4));
    const auto s = bytes(shared);
    // Port 1 was never saved but its section still takes up space, so that port 2 lands at 564.
    // Nothing follows the last section, unlike the ordinary file's rumble bytes.
    ASSERT_EQ(s.size(), 32u + 3 * 266);
    // Byte 8 marks an adapter file; the ordinary file above has 0 there.
    EXPECT_EQ(s[8], 1);
    EXPECT_EQ(s[32 + 6], 100);
    EXPECT_EQ(s[564 + 6], 200);
    auto back0 = pad(true), back2 = pad(true);
    ASSERT_TRUE(read_controller_mapping(shared.string(), back0, 0));
    ASSERT_TRUE(read_controller_mapping(shared.string(), back2, 2));
    EXPECT_EQ(back0.dead_zones.left_trigger_zone, 100);
    EXPECT_EQ(back2.dead_zones.left_trigger_zone, 200);
}

TEST(ControllerFile, DeviceNamesStayInsideTheFolder) {
    // Separators and other reserved characters become underscores, leading dots are dropped, and
    // an empty result falls back to a fixed name. Replacement works per byte, so the two-byte
    // UTF-8 letter gives two underscores, and length stops at 64.
    const std::pair<std::string, std::string> cases[] = {
        {"Xbox 360 Controller", "Xbox 360 Controller"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {".hidden", "hidden"},
        {"...", "Controller"},
        {"", "Controller"},
        {"Pad:1\\2*?\"<>|", "Pad_1_2______"},
        {"caf\xC3\xA9", "caf__"},
        {std::string(100, 'a'), std::string(64, 'a')},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(sanitize_controller_name(in), want) << in;
    // The name is cleaned first, then both ids are added as four uppercase hex digits, so 0x57e
    // becomes 057E.
    EXPECT_EQ(controller_file_name("../x", 0x57e, 0x337), "_x_057E_0337.controller");
}

}  // namespace
