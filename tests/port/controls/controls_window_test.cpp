// The controls window headless, on the platform's ImGui context: the tab
// requests, the binding capture fed with routed input events (what each
// profile takes and refuses, Escape, the time-out, QV_CONTROLS_CAPTURE),
// the names of inputs, the Bindings tab's rows and resets, the Calibration
// tab's percentages and reset, the Ports tab's status texts and the DSU tab's
// server lines; and the menu's Controls page showing the window.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "port/controls/controls.h"
#include "port/controls/controls_update.h"
#include "port/controls/controls_window.h"
#include "port/controls/window_parts.h"
#include "port/dsu/dsu.h"
#include "port/dsu/dsu_tab.h"
#include "port/menu/pages.h"
#include "prism/input/router.h"
#include "tests/port/menu/menu_rig.h"
#include "tests/prism/pad/virtual_pad.h"

namespace {

using namespace menu_test;
using port::controls::InputRef;
using prism::input::Event;

// The key the pad tests share: it names the profile that padProfile() stores, the target of pad
// captures and chooseProfile, and, as "pad:" + key + "#0", a port's device setting.
constexpr const char* kPadKey = "03000000de280000ff11000001000000";

// The tests share the process-wide settings, window state, router and DSU client, so the fixture
// resets them around each test. Tests feed input with post() and read the result either from the
// settings or from the text that window() returns for one drawn frame.
class ControlsWindow : public MenuRig {
protected:
    void SetUp() override {
        MenuRig::SetUp();
        // The resets come before any frame is drawn, so profiles, captures or tab choices left by
        // an earlier test cannot show up in the first window.
        port::controls::resetSettings();
        port::controls::resetRuntimeForTests();
        port::controls::resetWindowForTests();
        port::dsu::resetTabForTests();
        startImGui();
        auto& router = prism::input::Router::instance();
        keyboard = router.keyboard_source();
        mouse = router.mouse_source();
        // 900 is the id this pad is added under; TearDown removes it by the same number.
        pad = router.add_gamepad(900, "Test Pad", {});
    }
    void TearDown() override {
        // A capture still waiting would take the first input of the next test, so it is ended
        // before the sources go away.
        port::controls::cancelCapture();
        prism::input::Router::instance().remove_gamepad(900);
        prism::input::Router::instance().flush();
        // The client is shut down before its settings go back to their defaults, and both happen
        // while the menu rig is still up.
        port::dsu::shutdown();
        port::dsu::resetSettings();
        MenuRig::TearDown();
    }
    // One frame of the window; its text.
    std::string window(bool* changed = nullptr) {
        // The inner lambda draws inside textOf, which collects the text, and frames() wraps it in
        // one frame. `changed` is written only when the caller passes a pointer, and it holds this
        // frame's answer alone, so a caller that draws several frames has to gather the answers
        // itself.
        std::string text;
        frames(1, [&] {
            text = textOf([&] {
                const bool c = port::controls::drawWindow();
                if (changed) *changed = c;
            });
        });
        return text;
    }
    void post(const prism::input::Payload& p, prism::input::SourceHandle s) {
        // The controls mutex is held while the router hands the event on. The tests read the
        // capture state straight after post() with no frame between, so they rely on the event
        // being handled inside this call.
        std::lock_guard<std::recursive_mutex> lock(port::controls::mutex());
        prism::input::Router::instance().post_event(Event{s, 1, p});
    }
    void keyPress(uint32_t scancode) {
        // The last two fields are down and repeat. A press is followed at once by its release, so
        // no key stays held for the next step of a test.
        post(prism::input::KeyPayload{scancode, 0, 0, true, false}, keyboard);
        post(prism::input::KeyPayload{scancode, 0, 0, false, false}, keyboard);
    }
    port::controls::Profile& padProfile() {
        auto& pads = port::controls::settings().pads;
        // emplace leaves an existing entry alone, so calling this twice in a test returns the same
        // profile with its edits kept.
        auto it = pads.emplace(kPadKey, port::controls::defaultPadProfile(5, "Pad PS4")).first;
        return it->second;
    }
    prism::input::SourceHandle keyboard, mouse, pad;
};

TEST_F(ControlsWindow, TabRequestsOpenTheirTabsByRequestName) {
    struct Case {
        const char* request;
        const char* selected;
        const char* text;
    };
    // The order of the rows matters: "Calibration" is not a request name, so its row passes only
    // because the "Analog" row before it has already opened that tab.
    const Case cases[] = {
        {"Ports", "Ports", "Choose what drives each GameCube controller port."},
        {"Analog", "Calibration", "No controller profile yet: connect a controller."},
        {"Calibration", "Calibration", "No controller profile yet"},  // no such request: the tab stays
        {"Bindings", "Bindings", "Click a slot, then press a key or mouse button."},
        {"DSU", "DSU", "Enable DSU client"},
        {"Online", "Online", "Play the 2-player mode with a friend on another PC."},
        {"Controller", "Controller", "Also use keyboard"},
    };
    for (const Case& c : cases) {
        port::controls::setRequestedTab(c.request);
        // The first frame takes the request; the text is read from the second, when the requested
        // tab is the one drawn.
        window();
        const std::string text = window();
        EXPECT_EQ(selectedTab(barWithTab("Ports")), c.selected) << c.request;
        EXPECT_NE(text.find(c.text), std::string::npos) << c.request << ":\n" << text;
    }
    EXPECT_EQ(tabsOf(barWithTab("Ports")),
              (std::vector<std::string>{"Controller", "Ports", "Bindings", "Calibration", "DSU", "Online"}));
    // The menu's Controls page is the window, opened on the tab the menu asks for.
    port::menu::sources().drawControlsWindow = [](const std::string& tab) {
        // An empty string means no request. Passing it on only when set lets later frames keep
        // whichever tab is open.
        if (!tab.empty()) port::controls::setRequestedTab(tab.c_str());
        return port::controls::drawWindow();
    };
    port::menu::state().controlsTabRequest = "DSU";
    frames(2, [] { textOf([] { port::menu::drawControls(false); }); });
    EXPECT_EQ(selectedTab(barWithTab("Ports")), "DSU");
    // The page empties the request once it has taken it; if it stayed set, each frame would force
    // the DSU tab open again and the user could not leave it.
    EXPECT_TRUE(port::menu::state().controlsTabRequest.empty());
}

TEST_F(ControlsWindow, TheCaptureTakesWhatItsProfileTakesAndRefusesTheRest) {
    auto& kb = port::controls::settings().keyboard;
    // Read before any capture, so the check further down can tell that a taken binding moved the
    // counter on.
    const uint64_t generation = port::controls::generation();
    // The keyboard's A, primary: a pad button and a pad axis are refused and
    // the slot keeps waiting; a mouse button is taken.
    port::controls::startCapture("keyboard", 0, 0, true);
    EXPECT_NE(window().find("Press a key... 6"), std::string::npos);
    post(prism::input::GamepadButtonPayload{0, true}, pad);
    post(prism::input::GamepadButtonPayload{0, false}, pad);
    // -0.9 is further than the -0.7 that a pad profile takes below, so the axis is refused here
    // for its kind and not for its size.
    post(prism::input::GamepadAxisPayload{1, -0.9f}, pad);
    post(prism::input::GamepadAxisPayload{1, 0.0f}, pad);
    EXPECT_TRUE(port::controls::captureActive());
    prism::input::PointerPayload click;
    click.phase = prism::input::kDown;
    click.button = 3;
    // Only the press is posted: the capture ends on the button going down and does not wait for
    // its release.
    post(click, mouse);
    EXPECT_FALSE(port::controls::captureActive());
    EXPECT_EQ(kb.slots[0].primary, (InputRef{InputRef::kMouse, 3, 0}));
    bool changed = false;
    // The binding was stored while the event was handled, outside any frame, so the next drawn
    // frame has to pass the change on to the caller, and the frame after it must not repeat it.
    window(&changed);
    EXPECT_TRUE(changed) << "the window reports the change once";
    window(&changed);
    EXPECT_FALSE(changed);
    EXPECT_GT(port::controls::generation(), generation);

    // Escape and F1 end a capture without a change; the key is swallowed until released.
    for (uint32_t stop : {41u, 58u}) {
        port::controls::startCapture("keyboard", 1, 1, true);
        post(prism::input::KeyPayload{stop, 0, 0, true, false}, keyboard);
        EXPECT_FALSE(port::controls::captureActive());
        EXPECT_EQ(kb.slots[1].alternate, InputRef{});
        // The scancode that ended the capture is remembered here, which is how the key can be held
        // back until its release arrives.
        EXPECT_EQ(port::controls::aimState().capturedKey, int32_t(stop));
        post(prism::input::KeyPayload{stop, 0, 0, false, false}, keyboard);
    }
    // A key repeat is not a press; the key that follows is taken.
    port::controls::startCapture("keyboard", 1, 1, true);
    // The same scancode, 14, is sent first as a repeat and then as a real press, so the repeat
    // flag is all that separates refused from taken.
    post(prism::input::KeyPayload{14, 0, 0, true, true}, keyboard);
    EXPECT_TRUE(port::controls::captureActive());
    keyPress(14);
    EXPECT_EQ(kb.slots[1].alternate, (InputRef{InputRef::kKey, 14, 0}));

    // A pad profile: keys are refused, a trigger's negative half is refused,
    // a stick half and a button are taken with their directions.
    port::controls::Profile& p = padProfile();
    // The profile has to exist before this call; the last case of this test shows what happens to
    // a capture whose key has no profile.
    port::controls::startCapture(kPadKey, 12, 0, true);  // stick up
    keyPress(26);
    // The value is large enough for a stick, but axis 4 is a trigger and has no negative half. It
    // goes back to zero so that the trigger is at rest for the inputs that follow.
    post(prism::input::GamepadAxisPayload{4, -0.8f}, pad);
    post(prism::input::GamepadAxisPayload{4, 0.0f}, pad);
    post(prism::input::GamepadAxisPayload{1, 0.3f}, pad);  // too small
    EXPECT_TRUE(port::controls::captureActive());
    post(prism::input::GamepadAxisPayload{1, -0.7f}, pad);
    EXPECT_FALSE(port::controls::captureActive());
    // Only the axis and the sign are stored: -0.7 on axis 1 becomes code 1 with direction -1, and
    // how far the stick moved is dropped.
    EXPECT_EQ(p.slots[12].primary, (InputRef{InputRef::kAxis, 1, -1}));
    post(prism::input::GamepadAxisPayload{1, 0.0f}, pad);
    port::controls::startCapture(kPadKey, 20, 1, true);  // analog L, alternate
    // The same trigger that was refused at -0.8 is taken at 0.9, with direction 1.
    post(prism::input::GamepadAxisPayload{4, 0.9f}, pad);
    EXPECT_EQ(p.slots[20].alternate, (InputRef{InputRef::kAxis, 4, 1}));
    post(prism::input::GamepadAxisPayload{4, 0.0f}, pad);
    // A capture whose profile is gone ends at the next input.
    port::controls::startCapture("03000000000000000000000000000000", 0, 0, true);
    keyPress(4);
    EXPECT_FALSE(port::controls::captureActive());
}

TEST_F(ControlsWindow, ACaptureEndsAfterSixSecondsUnlessStartedFromTheEnvironment) {
    port::controls::startCapture("keyboard", 2, 0, true);
    window();
    // The time-out runs on real time, not on the rig's frame counter, so the test has to sleep.
    // 6100 ms leaves 100 ms past the limit, and a frame is drawn afterwards before the state is
    // read.
    std::this_thread::sleep_for(std::chrono::milliseconds(6100));
    window();
    EXPECT_FALSE(port::controls::captureActive());

    // QV_CONTROLS_CAPTURE: the keyboard's alternate stick-up slot, without a time-out.
    setenv("QV_CONTROLS_CAPTURE", "key:stick_up:2", 1);
    // The window state is reset so that the next frame looks at the variable afresh. It is unset
    // right after that frame, or a later reset could start the capture again.
    port::controls::resetWindowForTests();
    window();
    unsetenv("QV_CONTROLS_CAPTURE");
    ASSERT_TRUE(port::controls::captureActive());
    // The capture also moves the edited profile to the one it binds, so the waiting slot is on the
    // page that is shown.
    EXPECT_EQ(port::controls::editedProfile(0), "keyboard");
    post(prism::input::GamepadButtonPayload{3, true}, pad);  // refused: the wait goes on
    post(prism::input::GamepadButtonPayload{3, false}, pad);
    EXPECT_TRUE(port::controls::captureActive());
    keyPress(82);  // Up
    EXPECT_EQ(port::controls::settings().keyboard.slots[12].alternate, (InputRef{InputRef::kKey, 82, 0}));
    // Junk is ignored with a line.
    setenv("QV_CONTROLS_CAPTURE", "key:warp_drive:1", 1);
    port::controls::resetWindowForTests();
    const std::string log = logOf([&] { window(); });
    unsetenv("QV_CONTROLS_CAPTURE");
    EXPECT_FALSE(port::controls::captureActive());
    EXPECT_NE(log.find("QV_CONTROLS_CAPTURE: no action named \"warp_drive\""), std::string::npos) << log;
}

// A name depends only on the input and the pad type passed in, so this needs neither the fixture
// nor a window.
TEST(ControlsInputNames, ByKindFamilyAndDirection) {
    using port::controls::inputName;
    struct Case {
        InputRef in;
        int32_t type;
        const char* want;
    };
    // For sticks the sign picks the word: axis 1 at -1 is Up, axis 3 at +1 is Down. One button
    // code can read differently by type, as code 0 does with A, Cross and B, and inputs without a
    // name of their own still give some text, such as "Key 0", "Mouse" or "-".
    const Case cases[] = {
        {{InputRef::kNone, 0, 0}, 0, "-"},
        {{InputRef::kKey, 8, 0}, 0, "E"},
        {{InputRef::kKey, 0, 0}, 0, "Key 0"},
        {{InputRef::kMouse, 1, 0}, 0, "Mouse Left"},
        {{InputRef::kMouse, 5, 0}, 0, "Mouse X2"},
        {{InputRef::kMouse, 9, 0}, 0, "Mouse"},
        {{InputRef::kButton, 0, 0}, 2, "A"},
        {{InputRef::kButton, 0, 0}, 5, "Cross"},
        {{InputRef::kButton, 3, 0}, 5, "Triangle"},
        {{InputRef::kButton, 0, 0}, 7, "B"},
        {{InputRef::kButton, 0, 0}, 0, "A"},  // other types: the Xbox labels
        {{InputRef::kButton, 4, 0}, 3, "View"},
        {{InputRef::kButton, 4, 0}, 5, "Share"},
        {{InputRef::kButton, 4, 0}, 7, "-"},
        {{InputRef::kButton, 6, 0}, 11, "START"},
        {{InputRef::kButton, 6, 0}, 7, "+"},
        {{InputRef::kButton, 7, 0}, 5, "L3"},
        {{InputRef::kButton, 8, 0}, 2, "Right stick press"},
        {{InputRef::kButton, 10, 0}, 11, "Z"},
        {{InputRef::kButton, 9, 0}, 5, "L1"},
        {{InputRef::kButton, 15, 0}, 7, "Capture"},
        {{InputRef::kButton, 20, 0}, 5, "Touchpad"},
        {{InputRef::kButton, 22, 0}, 11, "Misc 3"},
        {{InputRef::kAxis, 4, 1}, 3, "LT"},
        {{InputRef::kAxis, 5, 1}, 7, "ZR"},
        {{InputRef::kAxis, 4, 1}, 11, "L (analog)"},
        {{InputRef::kAxis, 1, -1}, 2, "Left stick Up"},
        {{InputRef::kAxis, 0, 1}, 11, "Stick Right"},
        {{InputRef::kAxis, 3, 1}, 11, "C-stick Down"},
        {{InputRef::kAxis, 2, -1}, 5, "Right stick Left"},
    };
    for (const Case& c : cases) EXPECT_EQ(inputName(c.in, c.type), c.want) << int(c.in.kind) << " " << c.in.code;
}

TEST_F(ControlsWindow, BindingsTabRowsAndItsTwoResets) {
    port::controls::Profile& p = padProfile();
    p.stickDeadzone = 0.2f;
    p.lThreshold = 0.6f;
    // Copied after the dead zone and threshold are changed, so the final comparison holds only if
    // the reset restores the default bindings and leaves those two values alone.
    const port::controls::Profile before = p;
    port::controls::window::chooseProfile(kPadKey);
    port::controls::setRequestedTab("Bindings");
    window();
    const std::string text = window();
    EXPECT_NE(text.find("press a button or move a stick/trigger"), std::string::npos) << text;
    // Each group's row once, before its first action.
    std::size_t at = 0;
    for (const char* row : {"| Buttons |", "|   A |", "|   START |", "| D-pad |", "|   Up |", "| Control stick |",
                            "| C-stick |", "| Analog triggers |", "|   R (analog) |"}) {
        // Each search starts where the last row was found, so the loop checks the order of the
        // rows as well as their presence.
        const std::size_t next = text.find(row, at);
        ASSERT_NE(next, std::string::npos) << row << " after " << at << " in\n" << text;
        at = next;
    }
    for (const char* group : {"| Buttons |", "| D-pad |", "| C-stick |"})
        EXPECT_EQ(text.find(group, text.find(group) + 1), std::string::npos) << group << ": no group row repeats";
    // The number before each label is the frame of the click. The first loop draws frames 0 to 5,
    // so the cleared slots can be checked before the second click falls due at frame 6.
    port::menu::setClickScript("0:Clear all;6:Reset bindings to defaults");
    bool changed = false;
    for (int i = 0; i < 6; ++i) {
        bool c = false;
        window(&c);
        // The change is reported in a single frame somewhere in the loop, so the answers are
        // combined.
        changed |= c;
        // The script follows this counter, and window() does not move it on, so each loop has to
        // do so by hand.
        ++clocks().frame;
    }
    EXPECT_TRUE(changed);
    for (const auto& slot : p.slots) EXPECT_EQ(slot, port::controls::Slot{});
    for (int i = 0; i < 8; ++i) {
        window();
        ++clocks().frame;
    }
    EXPECT_EQ(p, before) << "every binding back, the dead zones and thresholds as they were";
}

TEST_F(ControlsWindow, CalibrationShowsPercentagesAndItsResetKeepsTheBindings) {
    port::controls::Profile& p = padProfile();
    p.stickDeadzone = 0.08f;
    p.cDeadzone = 0.7f;  // above the slider's 50 %
    // A binding set by hand, which has to come through the analog reset unchanged.
    p.slots[0].primary = InputRef{InputRef::kButton, 9, 0};
    port::controls::window::chooseProfile(kPadKey);
    port::controls::setRequestedTab("Analog");
    window();
    const std::string text = window();
    EXPECT_NE(text.find("8%"), std::string::npos) << text;
    EXPECT_NE(text.find("85%"), std::string::npos) << text;
    EXPECT_NE(text.find("Test rumble"), std::string::npos);
    port::menu::setClickScript("0:Reset sticks, triggers and rumble");
    for (int i = 0; i < 6; ++i) {
        window();
        ++clocks().frame;
    }
    // A newly built profile supplies the expected dead zone, so the check follows the default if
    // that value changes.
    const port::controls::Profile fresh = port::controls::defaultPadProfile(5, "Pad PS4");
    EXPECT_EQ(p.cDeadzone, fresh.cDeadzone);
    EXPECT_EQ(p.rumbleStrength, 0.5f);
    EXPECT_EQ(p.slots[0].primary, (InputRef{InputRef::kButton, 9, 0})) << "the bindings are kept";
    // With only the keyboard profile there is nothing to calibrate.
    port::controls::window::chooseProfile("keyboard");
    // No new tab request is needed: the Calibration tab is still open from above.
    EXPECT_NE(window().find("No controller profile yet: connect a controller."), std::string::npos);
}

TEST_F(ControlsWindow, PortsTabStatusOfEachSetting) {
    auto& s = port::controls::settings();
    // The array counts from 0, so these are ports 2, 3 and 4; port 1 keeps what the reset gave it.
    s.ports[1].device = "none";
    s.ports[2].device = "pad:" + std::string(kPadKey) + "#0";
    // The stored name is what lets the tab say which pad it waits for while that pad is not
    // connected.
    s.ports[2].deviceName = "Old Pad";
    s.ports[3].device = "keyboard";
    // The settings were written directly and not through the window, so the counter is moved on by
    // hand to have the ports resolved from the new values.
    port::controls::bumpGeneration();
    port::controls::setRequestedTab("Ports");
    window();
    const std::string text = window();
    for (const char* line : {"No controller (keyboard)", "Unplugged", "Waiting for Old Pad", "Keyboard",
                             "Old Pad (not connected)", "Keyboard only", "Nothing connected (or the game has not"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    // Without a stored name the status falls back to the word "controller". No bump is needed,
    // since only the text changes and not the device.
    s.ports[2].deviceName.clear();
    EXPECT_NE(window().find("Waiting for controller"), std::string::npos);
}

TEST_F(ControlsWindow, DsuTabServerLines) {
    // The servers are set before the client is enabled, so it starts with this list. Entries are
    // separated by semicolons, and ".invalid" is a reserved top-level domain that does not
    // resolve.
    port::dsu::parseSettingsLine("controls.dsu", "servers", "no-such-host.invalid:1;127.0.0.1:9");
    port::dsu::parseSettingsLine("controls.dsu", "enabled", "true");
    port::controls::setRequestedTab("DSU");
    std::string text;
    // The lookup finishes at no fixed frame, so the window is drawn until the error shows, for at
    // most 200 rounds with 10 ms of sleep each, about 2 seconds plus drawing.
    for (int i = 0; i < 200 && text.find("cannot resolve") == std::string::npos; ++i) {
        text = window();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The line is the server's label followed by the error, which names the server again. The
    // check stops at the last colon because the resolver's own words differ between systems.
    EXPECT_NE(text.find("no-such-host.invalid:1: cannot resolve no-such-host.invalid:1: "), std::string::npos) << text;
    // One server that cannot be resolved must not keep the other from being tried.
    EXPECT_NE(text.find("127.0.0.1:9: waiting for the server..."), std::string::npos) << text;
    port::dsu::parseSettingsLine("controls.dsu", "enabled", "false");
    EXPECT_EQ(window().find("waiting for the server"), std::string::npos);
}

// The profile selector of the Bindings and Calibration tabs: it follows port
// 1's controller until a profile is picked, lists the keyboard (Bindings
// only), each connected model once and each stored profile not connected,
// and says which ports use the edited profile.
TEST_F(ControlsWindow, TheProfileSelectorFollowsThePortAndListsEveryProfile) {
    ASSERT_TRUE(vpad::startSdl()) << prism::sdl::SDL_GetError();
    const prism::sdl::SDL_VirtualJoystickDesc d = vpad::padDesc("Desk Pad");
    // Both pads are attached from one description, so they share a model key and with it a
    // profile, while each still has its own device id.
    const uint32_t first = prism::sdl::SDL_AttachVirtualJoystick(&d);
    const uint32_t second = prism::sdl::SDL_AttachVirtualJoystick(&d);  // the same model: one entry
    ASSERT_NE(first, 0u) << prism::sdl::SDL_GetError();
    ASSERT_NE(second, 0u) << prism::sdl::SDL_GetError();
    // SDL reports new devices through events, so they have to be pumped before a frame can put the
    // pads on ports.
    vpad::pump();
    auto& s = port::controls::settings();
    s.pads.emplace("0300000000000000000000000000beef", port::controls::defaultPadProfile(1, "Old Pad"));
    // With port 2 on auto as well, the second pad lands there, which gives the "(port 1, 2)" text
    // checked below.
    s.ports[1].device = "auto";
    port::controls::bumpGeneration();
    // Drawn with its combo opened by the click script; the entries it drew.
    auto entries = [&](const char* tab) {
        port::controls::setRequestedTab(tab);
        window();
        port::menu::setClickScript("0:Profile");
        std::vector<std::string> seen;
        for (int i = 0; i < 8; ++i) {
            window();
            ++clocks().frame;
        }
        window();
        const std::string model = port::controls::runtimePort(0).modelKey;
        // The part after "##" is ImGui's hidden id, here the profile's key. It is needed to find
        // the widget and is cut off again for the returned name.
        for (const std::string& label : {std::string("Keyboard and mouse##keyboard"), "Desk Pad (Xbox)##" + model,
                                         std::string("Old Pad (not connected)##0300000000000000000000000000beef")}) {
            ImVec2 min, max;
            if (port::menu::widgetRect(label.c_str(), min, max)) seen.push_back(label.substr(0, label.find("##")));
            // The last argument asks for a second widget with the same label. If the two equal
            // pads gave two entries, the extra string would make the comparison fail.
            if (port::menu::widgetRect(label.c_str(), min, max, 1)) seen.push_back("twice: " + label);
        }
        // The script is emptied so that its click cannot carry over into the frames that follow.
        port::menu::setClickScript("");
        return seen;
    };
    const std::string model = [&] {
        // A frame comes first because the port has no controller until the window has been drawn
        // with the pads attached.
        window();
        return port::controls::runtimePort(0).modelKey;
    }();
    ASSERT_FALSE(model.empty());
    EXPECT_EQ(port::controls::editedProfile(0), model) << "not picked: the profile of port 1's controller";
    port::controls::setRequestedTab("Bindings");
    window();
    std::string text = window();
    EXPECT_NE(text.find("Desk Pad (Xbox)"), std::string::npos) << text;
    EXPECT_NE(text.find("(port 1, 2)"), std::string::npos) << "both pads of the model share it:\n" << text;
    EXPECT_EQ(entries("Bindings"),
              (std::vector<std::string>{"Keyboard and mouse", "Desk Pad (Xbox)", "Old Pad (not connected)"}));
    EXPECT_EQ(entries("Analog"), (std::vector<std::string>{"Desk Pad (Xbox)", "Old Pad (not connected)"}));

    // Picked by hand, a profile stays when the port's controller changes.
    port::controls::window::chooseProfile("0300000000000000000000000000beef");
    // The last call of entries() left the Calibration tab open, so Bindings has to be asked for
    // again.
    port::controls::setRequestedTab("Bindings");
    window();
    text = window();
    EXPECT_NE(text.find("Old Pad (not connected)"), std::string::npos) << text;
    EXPECT_NE(text.find("(not on a port)"), std::string::npos) << text;
    port::controls::window::chooseProfile("keyboard");
    EXPECT_NE(window().find("(port 1)"), std::string::npos) << "port 1 also takes the keyboard";
    // Undoes the choice by hand; without it the profile would stay on the keyboard and the
    // unplugging below would prove nothing.
    port::controls::window::followPort();
    EXPECT_EQ(port::controls::editedProfile(0), model);

    prism::sdl::SDL_DetachVirtualJoystick(second);
    prism::sdl::SDL_DetachVirtualJoystick(first);
    // As with attaching, the removals have to be pumped and a frame drawn before the port lets its
    // controller go.
    vpad::pump();
    window();
    EXPECT_EQ(port::controls::editedProfile(0), "keyboard") << "no controller: the keyboard port 1 also takes";
    prism::sdl::SDL_Quit();
}

}  // namespace
