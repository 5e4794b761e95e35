// The controls model: binding texts, the default profiles per gamepad type,
// the bindings a profile becomes, and the settings sections read and written
// through the shell's own settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "port/base/settings.h"
#include "port/controls/controls.h"
#include "port/controls/controls_update.h"
#include "prism/pad/pad.h"
#include "tests/port/base/temp_dir.h"

namespace {

using namespace port::controls;

// Each row goes from text to InputRef and back to text. A refused text comes back as the all-zero
// InputRef, which formats as the empty string, so the same row also covers how an unbound slot is
// written.
TEST(Bindings, ParseAndFormat) {
    struct Case {
        const char* text;
        uint8_t kind;
        uint16_t code;
        int8_t dir;
        // Set only where the round trip changes the text: a scancode with an SDL name is written
        // by that name (#20 becomes Q), an odd axis sign becomes '+', and a refused text becomes
        // empty.
        const char* formatted;  // nullptr: the same text
    };
    const Case cases[] = {
        {"key:E", InputRef::kKey, 8, 0, nullptr},
        {"key:Left Ctrl", InputRef::kKey, 224, 0, nullptr},
        {"key:#0", InputRef::kKey, 0, 0, nullptr},  // allowed, though a scancode 0 is never held
        {"key:#20", InputRef::kKey, 20, 0, "key:Q"},
        {"key:#600", InputRef::kKey, 600, 0, nullptr},  // no SDL name: the number stays
        {"key:", 0, 0, 0, ""},
        {"key:Nosuchkey", 0, 0, 0, ""},
        {"key:#12x", 0, 0, 0, ""},
        {"key:#70000", 0, 0, 0, ""},
        {"mouse:1", InputRef::kMouse, 1, 0, nullptr},
        {"mouse:5", InputRef::kMouse, 5, 0, nullptr},
        {"mouse:0", 0, 0, 0, ""},
        {"mouse:6", 0, 0, 0, ""},
        {"mouse:", 0, 0, 0, ""},
        {"button:south", InputRef::kButton, 0, 0, nullptr},
        {"button:rightshoulder", InputRef::kButton, 10, 0, nullptr},
        {"button:misc6", InputRef::kButton, 25, 0, nullptr},
        {"button:South", 0, 0, 0, ""},
        {"axis:leftx-", InputRef::kAxis, 0, -1, nullptr},
        {"axis:righttrigger+", InputRef::kAxis, 5, 1, nullptr},
        {"axis:lefty*", InputRef::kAxis, 1, 1, "axis:lefty+"},  // any sign but '-' is positive
        {"axis:leftx", 0, 0, 0, ""},                            // 'x' taken as the sign, "left" is no axis
        {"axis:-", 0, 0, 0, ""},
        {"nocolon", 0, 0, 0, ""},
        {"", 0, 0, 0, ""},
        {"pad:south", 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const InputRef r = parseBinding(c.text);
        EXPECT_EQ(r.kind, c.kind) << c.text;
        EXPECT_EQ(r.code, c.code) << c.text;
        EXPECT_EQ(r.direction, c.dir) << c.text;
        EXPECT_EQ(formatBinding(r), c.formatted ? c.formatted : c.text) << c.text;
    }
    // Button 25 (misc6) and axis 5 (righttrigger) are accepted above; 26 and 6 are the next codes
    // up and have no name. Unlike key 600, they do not fall back to a number but format as empty.
    EXPECT_EQ(formatBinding({InputRef::kButton, 26, 0}), "");
    EXPECT_EQ(formatBinding({InputRef::kAxis, 6, 1}), "");

    // The match is exact and in lower case. Every other text gives false, so the result alone
    // cannot tell a refused word from a real "false".
    EXPECT_TRUE(parseBool("1"));
    EXPECT_TRUE(parseBool("true"));
    EXPECT_FALSE(parseBool("TRUE"));
    EXPECT_FALSE(parseBool("yes"));
    // The arguments after the text are the lowest value, the highest value and the fallback. A
    // finite number out of range goes to the nearer limit (9 becomes 4), while text and non-finite
    // values take the fallback: "inf" gives 1, not 4.
    EXPECT_EQ(parseFloat("2.5", 0.1f, 4.0f, 1.0f), 2.5f);
    EXPECT_EQ(parseFloat("9", 0.1f, 4.0f, 1.0f), 4.0f);
    EXPECT_EQ(parseFloat("abc", 0.1f, 4.0f, 1.0f), 1.0f);
    EXPECT_EQ(parseFloat("inf", 0.1f, 4.0f, 1.0f), 1.0f);
    EXPECT_EQ(parseFloat("nan", 0.1f, 4.0f, 1.0f), 1.0f);
}

TEST(Profiles, DefaultsPerGamepadType) {
    // Gamepad buttons: south 0, east 1, west 2, north 3; misc3 22, misc4 23.
    struct Case {
        int type;
        // Button codes expected as the primaries of slots 0 to 3. They show whether a type goes by
        // position or by label: type 7 has a on east (1), where type 2 has it on south (0).
        uint16_t a, b, x, y;
        uint8_t lKind;
        uint16_t l, r;
        float deadzone;
    };
    const Case cases[] = {
        {2, 0, 2, 1, 3, InputRef::kAxis, 4, 5, 0.08f},      // Xbox 360
        {6, 0, 2, 1, 3, InputRef::kAxis, 4, 5, 0.08f},      // PlayStation 5
        {0, 0, 2, 1, 3, InputRef::kAxis, 4, 5, 0.08f},      // unknown
        {7, 1, 0, 3, 2, InputRef::kAxis, 4, 5, 0.08f},      // Switch Pro: B at the bottom, A to the right
        {10, 1, 0, 3, 2, InputRef::kAxis, 4, 5, 0.08f},     // Joy-Con pair
        {11, 0, 2, 1, 3, InputRef::kButton, 22, 23, 0.0f},  // GameCube: A bottom, B left, X right, Y top
    };
    for (const Case& c : cases) {
        // Slots are reached by fixed index: 0 to 3 are a, b, x and y, 4 is z, 6 and 7 are l and r,
        // 12 is stick up and 19 is C right. A change in the slot order has to be carried into
        // these numbers.
        const Profile p = defaultPadProfile(c.type, "Pad");
        EXPECT_EQ(p.slots[0].primary, (InputRef{InputRef::kButton, c.a, 0})) << c.type;
        EXPECT_EQ(p.slots[1].primary, (InputRef{InputRef::kButton, c.b, 0})) << c.type;
        EXPECT_EQ(p.slots[2].primary, (InputRef{InputRef::kButton, c.x, 0})) << c.type;
        EXPECT_EQ(p.slots[3].primary, (InputRef{InputRef::kButton, c.y, 0})) << c.type;
        EXPECT_EQ(p.slots[6].primary.kind, c.lKind) << c.type;
        EXPECT_EQ(p.slots[6].primary.code, c.l) << c.type;
        EXPECT_EQ(p.slots[7].primary.code, c.r) << c.type;
        EXPECT_EQ(p.stickDeadzone, c.deadzone) << c.type;
        EXPECT_EQ(p.slots[4].primary, (InputRef{InputRef::kButton, 10, 0})) << c.type;  // z: right shoulder
        // Type 11 has no second button for z; the other types in the table get an alternate, which
        // is one of the two extra bindings counted in the next test.
        EXPECT_EQ(p.slots[4].alternate.kind, c.type == 11 ? 0 : InputRef::kButton) << c.type;
        EXPECT_EQ(p.slots[12].primary, (InputRef{InputRef::kAxis, 1, -1})) << c.type;  // stick up: lefty-
        EXPECT_EQ(p.slots[19].primary, (InputRef{InputRef::kAxis, 2, 1})) << c.type;   // C right: rightx+
    }
    // Slot 0 is a on E (scancode 8), the alternate of slot 7 puts r on the left mouse button, and
    // slot 15 is stick right on D (scancode 7). Slot 20 has no primary on the keyboard, so a
    // profile may leave slots unbound.
    const Profile k = defaultKeyboardProfile();
    EXPECT_EQ(k.name, "Keyboard and mouse");
    EXPECT_EQ(k.slots[0].primary, (InputRef{InputRef::kKey, 8, 0}));
    EXPECT_EQ(k.slots[7].alternate, (InputRef{InputRef::kMouse, 1, 0}));
    EXPECT_EQ(k.slots[15].primary, (InputRef{InputRef::kKey, 7, 0}));
    EXPECT_EQ(k.slots[20].primary.kind, 0);
}

TEST(Profiles, BindingsCarryActionsScalesAndThresholds) {
    const prism::pad::Actions& a = prism::pad::actions();
    // Source ids of the keyboard, the mouse and the gamepad, in that order. They differ so that a
    // binding attached to the wrong device shows up in the checks of input.source.
    const Sources src{11, 12, 13};
    Profile p = defaultPadProfile(2, "Pad");
    // One axis is inverted on each stick and the other left alone, and only l gets a new
    // threshold. An inversion that spilled over to the other axis or stick, or a threshold shared
    // with r, would then fail a row below.
    p.stickInvertX = 1;
    p.cInvertY = 1;
    p.lThreshold = 0.3f;
    std::vector<prism::binding::Binding> list;
    profileBindings(p, src, list);
    // The action has to be part of the search because one input can carry several bindings:
    // trigger axis 4 gives both the l click and the analog L value. The pointer returned points
    // into list and is invalid once list is cleared or grows.
    auto find = [&](uint32_t kind, uint32_t code, uint32_t dir, uint64_t action) -> const prism::binding::Binding* {
        for (const auto& b : list)
            if (b.input.kind == kind && b.input.code == code && b.input.direction == dir && b.action == action)
                return &b;
        return nullptr;
    };
    using namespace prism::binding;
    struct Case {
        // On an axis, dir 1 is the positive half and 2 the negative half, so the InputRef
        // direction -1 arrives here as 2. Buttons and keys use 0.
        uint32_t kind, code, dir;
        uint64_t action;
        // The scale holds the sign of the direction. Stick left is normally -1, so the inversion
        // makes it 1; C up is normally 1 and becomes -1. The threshold is 0.5 except for the
        // trigger clicks, which take theirs from the profile.
        float scale, threshold;
    };
    const Case cases[] = {
        {kGamepadButton, 0, 0, prism::pad::button_action(0x0100), 1, 0.5f},  // a
        {kGamepadAxis, 4, 1, prism::pad::button_action(0x0040), 1, 0.3f},    // l click on the trigger
        {kGamepadAxis, 5, 1, prism::pad::button_action(0x0020), 1, 0.85f},   // r click
        {kGamepadAxis, 1, 2, a.axes[1], 1, 0.5f},                            // stick up, not inverted
        {kGamepadAxis, 0, 2, a.axes[0], 1, 0.5f},                            // stick left, inverted
        {kGamepadAxis, 3, 2, a.axes[3], -1, 0.5f},                           // C up, inverted
        {kGamepadAxis, 2, 1, a.axes[2], 1, 0.5f},                            // C right
        {kGamepadAxis, 4, 1, a.axes[4], 1, 0.5f},                            // analog L
    };
    for (const Case& c : cases) {
        const auto* b = find(c.kind, c.code, c.dir, c.action);
        ASSERT_NE(b, nullptr) << c.kind << " " << c.code << " " << c.dir;
        EXPECT_EQ(b->input.source, 13u);
        EXPECT_EQ(b->scale, c.scale) << c.code;
        EXPECT_EQ(b->threshold, c.threshold) << c.code;
        // The profile's dead zone of 0.08 is not copied into the binding. It is applied to the
        // whole stick by shapeStick; a second one on each axis would cut small movements twice.
        EXPECT_EQ(b->deadzone, 0.0f);
    }
    // 22 primaries and the two alternates (z, start).
    EXPECT_EQ(list.size(), 24u);

    // The keyboard profile reads the keyboard and the mouse, and is never inverted.
    Profile k = defaultKeyboardProfile();
    k.stickInvertX = 1;
    // The pointers found in the pad profile's list end here; the searches below run on the
    // keyboard profile's bindings.
    list.clear();
    profileBindings(k, src, list);
    // Scancode 4 is the A key, stick left. With the inversion honoured its scale would be 1, so
    // the -1 below proves that the flag set above was ignored.
    const auto* left = find(kKey, 4, 0, a.axes[0]);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->input.source, 11u);
    EXPECT_EQ(left->scale, -1.0f);
    const auto* click = find(kMouseButton, 1, 0, prism::pad::button_action(0x0020));
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->input.source, 12u);
}

// Returns the whole file as one string, line breaks included, so that the checks can look for runs
// of several lines. A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The test runs in stages that build on each other: load a file with good and bad lines, check the
// report and the model, save and check the text, reload and compare with a copy, and last load a
// missing file.
TEST(ControlsSettings, SectionsRoundTripThroughTheSettingsFile) {
    TempDir dir;
    const auto file = dir.path() / "settings.ini";
    const std::string guid5 = "05000000aabbccdd0000000000000000";
    const std::string guid7 = "03000000aabbccdd0000000000000001";
    std::ofstream(file) << "[controls]\n"
                           "mouse_aim=false\n"
                           "mouse_sensitivity=abc\n"
                           "port1_device=\n"
                           "port2_device=keyboard\n"
                           "port3_device=pad:"
                        << guid7
                        << "#1\n"
                           "port3_device_name=My Pad\n"
                           "port4_keyboard=true\n"
                           "port5_device=none\n"
                           "[controls.keyboard]\n"
                           "a=key:Z\n"
                           "b.2=mouse:2\n"
                           "stick_deadzone=0.5\n"
                           "[controls.pad."
                        << guid5
                        << "]\n"
                           "name=Dual\n"
                           "type=5\n"
                           "stick_deadzone=0.25\n"
                           "c_deadzone=abc\n"
                           "stick_sensitivity=9\n"
                           "rumble=false\n"
                           "[controls.pad."
                        << guid7
                        << "]\n"
                           "a=button:north\n"
                           "type=7\n";
    // The capture has to start before the load, since the report is written to stderr while the
    // file is read. GetCapturedStderr ends it.
    testing::internal::CaptureStderr();
    port::loadSettings(file);
    // What was passed over or changed is said, by line.
    const std::string name = "[settings] " + file.string() + ": ";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              name + "2 unknown settings passed over (lines 9, 13)\n" + name +
                  "2 values not understood; the setting keeps its value (lines 3, 18)\n" + name +
                  "1 value outside the allowed range; set to the nearest allowed value (line 19)\n");
    {
        // settings() gives a reference to the live, shared model, so it is read under the mutex
        // and the reference is not kept past this block.
        std::lock_guard<std::recursive_mutex> lock(mutex());
        const Settings& s = settings();
        EXPECT_FALSE(s.mouseAim);
        EXPECT_EQ(s.mouseSensitivity, 1.0f);
        // An empty device value means "auto". Port 1 also has the keyboard without a line asking
        // for it, while ports 2 and 3 are saved below with it off.
        EXPECT_EQ(s.ports[0].device, "auto");
        EXPECT_TRUE(s.ports[0].keyboard);
        EXPECT_EQ(s.ports[1].device, "keyboard");
        EXPECT_EQ(s.ports[2].device, "pad:" + guid7 + "#1");
        EXPECT_EQ(s.ports[2].deviceName, "My Pad");
        EXPECT_TRUE(s.ports[3].keyboard);
        EXPECT_EQ(s.ports[3].device, "auto");
        EXPECT_EQ(s.keyboard.slots[0].primary, (InputRef{InputRef::kKey, 29, 0}));
        // The suffix ".2" addresses the alternate of a slot. The primary of b stays at its
        // default, which the saved text below shows as key:Q.
        EXPECT_EQ(s.keyboard.slots[1].alternate, (InputRef{InputRef::kMouse, 2, 0}));
        EXPECT_EQ(s.keyboard.stickDeadzone, 0.08f);  // keyboard profiles take bindings only
        ASSERT_EQ(s.pads.size(), 2u);
        // "type=" right after "name=": the defaults of that type; after a binding it only sets the type.
        const Profile& dual = s.pads.at(guid5);
        EXPECT_EQ(dual.type, 5);
        EXPECT_EQ(dual.name, "Dual");
        EXPECT_EQ(dual.stickDeadzone, 0.25f);
        EXPECT_EQ(dual.cDeadzone, 0.08f);  // not a number: kept
        // The 9 in the file is above the range and was cut to the upper limit, 3. A number out of
        // range is used in this way, whereas the unreadable c_deadzone above changes nothing.
        EXPECT_EQ(dual.stickSensitivity, 3.0f);
        EXPECT_EQ(dual.rumble, 0);
        const Profile& other = s.pads.at(guid7);
        EXPECT_EQ(other.type, 7);
        EXPECT_EQ(other.slots[0].primary, (InputRef{InputRef::kButton, 3, 0}));
        EXPECT_EQ(other.slots[1].primary, (InputRef{InputRef::kButton, 2, 0}));  // type 1's b, not type 7's
    }

    // The file is written from the model, not copied from the old text: the empty port1_device
    // comes back as "auto", the unreadable sensitivity as 1, and settings the file did not mention
    // are spelled out.
    port::saveSettings(file);
    const std::string text = slurp(file);
    // One search over the whole run of lines pins their order as well as their values; a new key
    // written between two of these has to be added here.
    EXPECT_NE(text.find("[controls]\nmouse_aim=false\nmouse_sensitivity=1\nport1_device=auto\nport1_keyboard=true\n"
                        "port2_device=keyboard\nport2_keyboard=false\nport3_device=pad:" +
                        guid7 + "#1\nport3_device_name=My Pad\nport3_keyboard=false\n"),
              std::string::npos)
        << text;
    // The alternate follows its primary directly, and a slot without an alternate gets no ".2"
    // line, as with a here.
    EXPECT_NE(text.find("[controls.keyboard]\na=key:Z\nb=key:Q\nb.2=mouse:2\n"), std::string::npos) << text;
    // The type has to be written before the bindings. On reading, it brings in the defaults of
    // that type only while no binding has been read, and the bindings that follow then replace
    // them.
    EXPECT_NE(text.find("[controls.pad." + guid5 + "]\nname=Dual\ntype=5\na=button:south\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("stick_deadzone=0.25\nc_deadzone=0.08\nstick_sensitivity=3\nc_sensitivity=1\n"
                        "stick_invert_x=false\nstick_invert_y=false\nc_invert_x=false\nc_invert_y=false\n"
                        "l_threshold=0.85\nr_threshold=0.85\nrumble=false\nrumble_strength=0.5\n"),
              std::string::npos)
        << text;

    // Read back, the model is the same; a profile equal to its defaults is not written.
    Settings before;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex());
        // A full copy, taken before the extra pad is added. The comparison after the reload
        // therefore also requires that the extra pad is gone.
        before = settings();
        settings().pads["0300000011112222000000000000000f"] = defaultPadProfile(4, "Plain");
    }
    port::saveSettings(file);
    EXPECT_EQ(slurp(file).find("0300000011112222000000000000000f"), std::string::npos);
    // Read before the load, so that the check below sees the counter rise because of the load
    // itself.
    const uint64_t g = generation();
    port::loadSettings(file);
    EXPECT_GT(generation(), g);
    // Held to the end of the test, across the last loadSettings. The mutex is recursive, so code
    // called on this thread may lock it again.
    std::lock_guard<std::recursive_mutex> lock(mutex());
    // This is a reference, not a copy: the next load changes what it shows, so all comparisons
    // with before come first.
    const Settings& after = settings();
    EXPECT_EQ(after.pads, before.pads);
    EXPECT_EQ(after.keyboard, before.keyboard);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(after.ports[i].device, before.ports[i].device);
        EXPECT_EQ(after.ports[i].deviceName, before.ports[i].deviceName);
        EXPECT_EQ(after.ports[i].keyboard, before.ports[i].keyboard);
    }
    EXPECT_EQ(after.mouseAim, before.mouseAim);

    // A missing file leaves the defaults.
    port::loadSettings(dir.path() / "absent.ini");
    // Nothing of the file loaded before remains: a load starts from the defaults and does not
    // merge into the current model.
    EXPECT_TRUE(settings().pads.empty());
    EXPECT_TRUE(settings().mouseAim);
    EXPECT_EQ(settings().keyboard, defaultKeyboardProfile());
}

}  // namespace

namespace {

// Hostile values in the controls sections: none is taken as written without
// a word, and what cannot be read keeps the setting's value.
TEST(ControlsSettings, HostileValuesAreReportedAndKeepTheSetting) {
    // The model is shared by the whole process, so values left by an earlier test are cleared by
    // loading a file that does not exist.
    port::loadSettings("/nonexistent/settings.ini");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        // The verdict for the line. Clamped still changes the setting, BadValue and UnknownKey
        // leave it alone, and NotMine says that the section is not one of the controls sections.
        // -1e308 is a finite double and is clamped, while 1e999 is too large even for a double and
        // is refused.
        port::SettingsLine use;
    } cases[] = {
        {"controls", "mouse_sensitivity", "nan", port::SettingsLine::BadValue},
        {"controls", "mouse_sensitivity", "inf", port::SettingsLine::BadValue},
        {"controls", "mouse_sensitivity", "-1e308", port::SettingsLine::Clamped},
        {"controls", "mouse_sensitivity", "1e999", port::SettingsLine::BadValue},
        {"controls", "mouse_sensitivity", "2", port::SettingsLine::Taken},
        {"controls", "mouse_aim", "maybe", port::SettingsLine::BadValue},
        {"controls", "port1_keyboard", "2", port::SettingsLine::BadValue},
        {"controls", "port9_device", "none", port::SettingsLine::UnknownKey},
        {"controls", "jump", "A", port::SettingsLine::UnknownKey},
        {"controls.keyboard", "a", "key:Nosuchkey", port::SettingsLine::BadValue},
        {"controls.keyboard", "a", "", port::SettingsLine::Taken},
        {"controls.keyboard", "rumble", "true", port::SettingsLine::UnknownKey},
        {"controls.pad.x", "type", "999999999999", port::SettingsLine::BadValue},
        {"controls.pad.x", "type", "12", port::SettingsLine::Clamped},
        {"controls.pad.x", "rumble_strength", "-inf", port::SettingsLine::BadValue},
        {"controls.pad.x", "l_threshold", "0", port::SettingsLine::Clamped},
        {"controls.pad.x", "wobble", "1", port::SettingsLine::UnknownKey},
        {"video", "msaa", "2", port::SettingsLine::NotMine},
    };
    // The rows share one model and their order matters: the sensitivity ends at 2 because that row
    // comes last for its key, and a is unbound by the empty value after the unknown key name was
    // refused.
    for (const Case& c : cases)
        EXPECT_EQ(parseSettingsLine(c.section, c.key, c.value), c.use) << c.section << " " << c.key << "=" << c.value;
    std::lock_guard<std::recursive_mutex> lock(mutex());
    EXPECT_EQ(settings().mouseSensitivity, 2.0f);
    EXPECT_TRUE(settings().mouseAim);
    EXPECT_EQ(settings().keyboard.slots[0].primary.kind, InputRef::kNone);  // the empty value unbinds
    // The text after "controls.pad." is used as the key as it stands, and a line for an unknown
    // key creates the profile; at() would throw if none had been made.
    const Profile& x = settings().pads.at("x");
    // 12 was cut to 11, the highest type. The strength below is still its default since "-inf" was
    // refused, and the threshold of 0 was raised to its lower limit, 0.05.
    EXPECT_EQ(x.type, 11);
    EXPECT_EQ(x.rumbleStrength, 0.5f);
    EXPECT_EQ(x.lThreshold, 0.05f);
}

// The settings file has one setting to a line, so a line break inside a name, written as it is,
// would be read back as a section or setting of its own. Both names here carry such a break
// followed by a line that would change a default.
TEST(ControlsSettings, DeviceNamesStayOnTheirLine) {
    TempDir dir;
    const auto file = dir.path() / "settings.ini";
    port::loadSettings(dir.path() / "absent.ini");
    const std::string key = "0300000011112222000000000000000e";
    {
        std::lock_guard<std::recursive_mutex> lock(mutex());
        Profile p = defaultPadProfile(2, "Evil\n[controls]\nmouse_aim=false");
        p.rumble = 0;  // differs from the defaults, so it is written
        settings().pads[key] = p;
        settings().ports[1].deviceName = "Pad\r\nport1_device=none";
    }
    port::saveSettings(file);
    port::loadSettings(file);
    std::lock_guard<std::recursive_mutex> lock(mutex());
    // These two would be false and "none" if the text behind the line breaks had been read as
    // settings.
    EXPECT_TRUE(settings().mouseAim);
    EXPECT_EQ(settings().ports[0].device, "auto");
    // Each line break character becomes one space, so "\r\n" leaves two spaces here and the single
    // "\n" in the profile name leaves one.
    EXPECT_EQ(settings().ports[1].deviceName, "Pad  port1_device=none");
    ASSERT_EQ(settings().pads.count(key), 1u);
    EXPECT_EQ(settings().pads.at(key).name, "Evil [controls] mouse_aim=false");
}

// Shaping works on the length of the stick vector and keeps its direction. For {30, 40} with dead
// zone 0.2 and sensitivity 1.5 the length is 50/127 = 0.394; (0.394 - 0.2) / 0.8 * 1.5 = 0.363,
// times 127 is 46.1, split 0.6 to 0.8 and rounded to 28 and 37.
TEST(StickShaping, DeadZoneSensitivityAndMouseAim) {
    struct Case {
        int8_t x, y;
        float deadzone, sensitivity;
        int8_t wx, wy;  // expected, computed by hand from the radial formula
    };
    const Case cases[] = {
        {50, -30, 0.0f, 1.0f, 50, -30},                               // no dead zone, sensitivity 1: untouched
        {10, 0, 0.08f, 1.0f, 0, 0},                                   // inside the dead zone
        {64, 0, 0.08f, 1.0f, 59, 0},                                  // (64/127 - 0.08) / 0.92 * 127
        {127, 0, 0.08f, 1.0f, 127, 0},  {64, 0, 0.0f, 2.0f, 127, 0},  // past full scale: clamped
        {-64, 0, 0.0f, 2.0f, -127, 0},  {30, 40, 0.2f, 1.5f, 28, 37}, {0, 0, 0.0f, 2.0f, 0, 0},
    };
    for (const Case& c : cases) {
        // shapeStick changes its arguments in place, so it gets copies and the messages can still
        // show the input.
        int8_t x = c.x, y = c.y;
        port::controls::shapeStick(x, y, c.deadzone, c.sensitivity);
        // The casts make the messages print numbers; an int8_t would be streamed as a character.
        EXPECT_EQ(x, c.wx) << int(c.x) << "," << int(c.y) << " d " << c.deadzone << " s " << c.sensitivity;
        EXPECT_EQ(y, c.wy) << int(c.x) << "," << int(c.y) << " d " << c.deadzone << " s " << c.sensitivity;
    }

    // Mouse motion to the C-stick: at least 15 plus 112 times the scaled length; one pixel is 18.
    struct Aim {
        float dx, dy, sensitivity;
        // The length is scaled and limited, then split by direction: {3, 4} has length 5, 15 + 5 *
        // 0.03 * 112 = 31.8, which gives 19 and 25. The sign of dy is kept here; turning window
        // down into stick down is left to the caller.
        int8_t x, y;
    };
    const Aim aims[] = {
        {1, 0, 1, 18, 0},  {0, -1, 1, 0, -18}, {1000, 0, 1, 127, 0},
        {3, 4, 1, 19, 25}, {1, 0, 4, 28, 0},   {0, 0, 1, 0, 0},
    };
    for (const Aim& a : aims) {
        // 99 is a value no row expects, so the row without motion passes only if aimStick writes
        // the zeros itself. That row also has a length of 0, which must not get the minimum of 15.
        int8_t x = 99, y = 99;
        port::controls::aimStick(a.dx, a.dy, a.sensitivity, x, y);
        EXPECT_EQ(x, a.x) << a.dx << "," << a.dy;
        EXPECT_EQ(y, a.y) << a.dx << "," << a.dy;
    }
}

}  // namespace
