// Binding sets: analog sums and clamps, digital thresholds, dead zones,
// modifiers, resets, overrides; and binding capture on the real router.
#include <gtest/gtest.h>

#include <memory>

#include "prism/binding/binding.h"
#include "prism/input/router.h"

namespace {

using namespace prism::binding;
using namespace prism::input;

// Feeds hand-built events to a BindingSet and checks the action values and change lists that come
// back, then runs a capture through the shared Router. The source ids here are made up: they only
// have to match between event and binding, so the BindingSet tests register no device. Action
// names are interned for the whole process, so the tests use different names. The capture test
// puts a layer and a gamepad on the router singleton and takes both off at its end.
constexpr uint64_t kPad = 40, kKb = 41;

Event axis(uint32_t a, float v) { return Event{{kPad, kGamepad, 0}, 1, GamepadAxisPayload{a, v}}; }
// The last payload field marks a key repeat; false makes this a real press or release.
Event key(uint32_t sc, bool down) { return Event{{kKb, kKeyboard, 0}, 1, KeyPayload{sc, 0, 0, down, false}}; }
// With the defaults an analog action takes the input value as it is, and a digital one turns on at
// half.
Binding bind(PhysicalInput in, uint64_t action, float threshold = 0.5f, float deadzone = 0.0f, float scale = 1.0f) {
    Binding b;
    b.input = in;
    b.action = action;
    b.threshold = threshold;
    b.deadzone = deadzone;
    b.scale = scale;
    return b;
}

TEST(Actions, InterningKeepsIdsAndTypes) {
    const uint64_t a = intern_action("test.a", kDigital);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(intern_action("test.a", kDigital), a);
    // A name stays tied to its first type; asking for it with another gives 0, the id that stands
    // for no action.
    EXPECT_EQ(intern_action("test.a", kAnalog), 0u);
    EXPECT_EQ(intern_action("", kDigital), 0u);
    EXPECT_EQ(find_action("test.a"), a);
    EXPECT_EQ(find_action("test.none"), 0u);
    EXPECT_EQ(action_name(a)->name, "test.a");
    EXPECT_FALSE(action_name(0).has_value());
    // An unknown id reads as analog, so the type alone does not show that an action exists.
    EXPECT_EQ(action_type(999999), kAnalog);
}

TEST(BindingSet, Table) {
    const uint64_t stick = intern_action("test.stick", kAnalog);
    const uint64_t jump = intern_action("test.jump", kDigital);
    // kWhole passes the signed axis value; the two halves below give a positive value for motion
    // to their own side and 0 for the other.
    const PhysicalInput lx{kPad, 0, kWhole, kGamepadAxis}, ly{kPad, 1, kWhole, kGamepadAxis};
    const PhysicalInput ly_pos{kPad, 1, kPositive, kGamepadAxis}, lx_neg{kPad, 0, kNegative, kGamepadAxis};
    const PhysicalInput shift{kKb, 225, 0, kKey}, space{kKb, 44, 0, kKey};

    struct Step {
        Event event;
        // Steps build on each other: an event replaces its own binding's share and the action is
        // summed again. In the first case 0.8 + 0.8 = 1.6 is clamped to 1, then 0.8 - 0.8 gives 0.
        float expected;  // the action's value afterwards
    };
    struct Case {
        const char* name;
        std::vector<Binding> bindings;
        uint64_t action;
        std::vector<Step> steps;
    };
    Binding modified = bind(space, jump);
    // The space binding counts only while shift reaches 0.5. Pressing shift second is enough, so a
    // modifier's event must evaluate the binding again.
    modified.modifiers.push_back({shift, 0.5f});
    const Case cases[] = {
        {"two analog bindings at 0.8 combine to 1, opposite ones to 0",
         {bind(lx, stick), bind(ly, stick)},
         stick,
         {{axis(0, 0.8f), 0.8f}, {axis(1, 0.8f), 1.0f}, {axis(1, -0.8f), 0.0f}}},
        {"scale and clamp of one binding",
         {bind(lx, stick, 0.5f, 0.0f, -2.0f)},
         stick,
         {{axis(0, 0.25f), -0.5f}, {axis(0, 0.75f), -1.0f}}},
        {"a digital stick half turns on at its threshold and off below it",
         {bind(ly_pos, jump, 0.5f)},
         jump,
         {{axis(1, 0.49f), 0.0f}, {axis(1, 0.5f), 1.0f}, {axis(1, 0.49f), 0.0f}, {axis(1, -0.9f), 0.0f}}},
        {"a value within the dead zone is 0 even above the threshold",
         {bind(lx_neg, jump, 0.1f, 0.3f)},
         jump,
         {{axis(0, -0.3f), 0.0f}, {axis(0, -0.31f), 1.0f}}},
        {"a modifier must be held; letting it go drops the value",
         {modified},
         jump,
         {{key(44, true), 0.0f}, {key(225, true), 1.0f}, {key(225, false), 0.0f}}},
        {"a reset drops the source's actions",
         {bind(space, jump)},
         jump,
         {{key(44, true), 1.0f}, {Event{{kKb, kKeyboard, 0}, 1, ResetPayload{}}, 0.0f}, {key(44, false), 0.0f}}},
    };
    for (const Case& c : cases) {
        // A new set for each case, so no held key or axis value carries over.
        BindingSet set(std::make_shared<const std::vector<Binding>>(c.bindings));
        int i = 0;
        for (const Step& s : c.steps) {
            set.evaluate(s.event);
            EXPECT_FLOAT_EQ(set.action_value(c.action), s.expected) << c.name << " step " << i++;
        }
    }
}

TEST(BindingSet, ChangesResetsAndOverrides) {
    const uint64_t jump = intern_action("test.jump2", kDigital);
    const uint64_t walk = intern_action("test.walk", kAnalog);
    const PhysicalInput space{kKb, 44, 0, kKey};
    BindingSet set(std::make_shared<const std::vector<Binding>>(
        std::vector<Binding>{bind(space, jump), bind({kPad, 0, kWhole, kGamepadAxis}, walk)}));
    EvalResult r = set.evaluate(key(44, true));
    ASSERT_EQ(r.bound, std::vector<uint64_t>{jump});
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_EQ(r.changes[0].reset, 0);
    EXPECT_EQ(r.changes[0].current, 1.0f);
    // Text from the same keyboard is no bound input and leaves the held key alone.
    EXPECT_TRUE(set.evaluate(Event{{kKb, kKeyboard, 0}, 1, TextPayload{"x"}}).changes.empty());

    // Removal of the source: actions drop with reset 1 and the state is forgotten.
    r = set.evaluate(Event{{kKb, kKeyboard, 0}, 1, SourceStatePayload{kRemoved}});
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_EQ(r.changes[0].reset, 1);
    EXPECT_EQ(set.action_value(jump), 0.0f);

    const uint64_t h = set.add_override();
    // An empty list means that no action's value changed.
    EXPECT_TRUE(set.set_override(h, jump, 0.4f).empty());  // below 0.5: a digital action stays off
    EXPECT_EQ(set.action_value(jump), 0.0f);
    EXPECT_EQ(set.set_override(h, jump, 0.5f).size(), 1u);
    EXPECT_EQ(set.action_value(jump), 1.0f);
    set.set_override(h, walk, 0.7f);
    set.evaluate(axis(0, 0.6f));
    // The override is added to the bindings: 0.6 + 0.7 = 1.3, clamped to 1.
    EXPECT_FLOAT_EQ(set.action_value(walk), 1.0f);
    const auto cleared = set.clear_override(h);
    // Both actions move: jump from 1 to 0, walk from 1 back to its binding's 0.6.
    EXPECT_EQ(cleared.size(), 2u);
    EXPECT_FLOAT_EQ(set.action_value(walk), 0.6f);
    // Clearing keeps the handle usable. This lifts walk to 0.7, so the removal below has one
    // change to report.
    set.set_override(h, walk, 0.1f);
    const auto removed = set.remove_override(h);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].reset, 1);
    EXPECT_TRUE(set.set_override(h, walk, 1.0f).empty());  // gone
    EXPECT_TRUE(references_source(set.bindings(), kPad));
    EXPECT_FALSE(references_source(set.bindings(), 999));

    const auto reset = set.set_bindings(nullptr);
    // Null bindings empty the set. Only walk was still non-zero, at 0.6, so jump gives no change.
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(reset[0].action, walk);
    EXPECT_EQ(reset[0].reset, 1);
}

TEST(Capture, TakesTheNextPressAndConsumesSmallStickMotion) {
    Router& r = Router::instance();
    std::string lower;
    LayerDesc d;
    d.name = "below";
    d.handler = [&](const Event& e, void*) {
        // Other kinds of event that reach the layer are not counted, so they cannot disturb the
        // string.
        if (e.tag() == kTagKey || e.tag() == kTagGamepadAxis) lower += "x";
        return 0;
    };
    const uint64_t below = r.add_layer(d);
    const SourceHandle pad = r.add_gamepad(900, "Pad", {});

    std::vector<PhysicalInput> got;
    begin_capture([&](const PhysicalInput& in) { got.push_back(in); });
    EXPECT_TRUE(is_capturing());
    r.post_event(Event{r.keyboard_source(), 1, KeyPayload{30, 0, 0, true, true}});  // a repeat is no capture
    r.post_event(Event{pad, 1, GamepadAxisPayload{2, -0.4f}});                      // consumed, not captured
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(lower, "");  // a repeat without its press goes nowhere; the small stick motion was consumed
    r.post_event(Event{pad, 1, GamepadAxisPayload{3, -0.6f}});
    ASSERT_EQ(got.size(), 1u);
    // The capture names the router's own id for the pad, not the 900 it was added under, and the
    // half of the axis that was pushed.
    EXPECT_EQ(got[0], (PhysicalInput{pad.id, 3, kNegative, kGamepadAxis}));
    EXPECT_FALSE(is_capturing());
    r.post_event(Event{r.keyboard_source(), 1, KeyPayload{31, 0, 0, true, false}});
    EXPECT_EQ(got.size(), 1u);
    // One capture takes one input: key 31 passes to the layer below, while the captured stick
    // motion never got there.
    EXPECT_EQ(lower, "x");

    begin_capture([&](const PhysicalInput& in) { got.push_back(in); });
    // Ending the capture before any press drops its callback, so key 32 adds nothing to got.
    end_capture();
    r.post_event(Event{r.keyboard_source(), 1, KeyPayload{32, 0, 0, true, false}});
    EXPECT_EQ(got.size(), 1u);
    // The handler refers to the local string, and the router outlives this test, so the layer must
    // go before the function returns.
    r.remove_layer(below);
    r.remove_gamepad(900);
}

}  // namespace
