// The router as a table of scenarios: scripted layers record what reaches
// them, and each scenario's trace is written out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "prism/input/router.h"

namespace {

using namespace prism::input;

// Scripted layers feed one text trace, and the tests compare it, along with ids, held inputs and
// counts, against values worked out by hand. World owns a private Router; its helpers post events
// into it, the layers' handlers pass what arrives through describe, and the result is appended to
// the trace in delivery order. The Scenarios test runs each table row on a fresh World and
// compares the whole string, so an extra, missing or reordered delivery fails. Later tests drive a
// Router or an InputState directly, where return values matter more than delivery order.
std::string describe(const Event& e) {
    switch (e.tag()) {
        case kTagKey: {
            const auto& k = std::get<KeyPayload>(e.payload);
            return "k" + std::to_string(k.scancode) + (k.down ? (k.repeat ? "r" : "d") : "u");
        }
        case kTagGamepadButton: {
            const auto& b = std::get<GamepadButtonPayload>(e.payload);
            return "b" + std::to_string(b.button) + (b.down ? "d" : "u");
        }
        case kTagGamepadAxis: {
            const auto& a = std::get<GamepadAxisPayload>(e.payload);
            // Rounded hundredths keep the trace short and free of float noise: -0.75 prints as
            // -75.
            return "a" + std::to_string(a.axis) + "=" + std::to_string(static_cast<int>(std::lround(a.value * 100)));
        }
        case kTagPointer: {
            const auto& p = std::get<PointerPayload>(e.payload);
            // Indexed by the phase value without a range check, so the order must match the phase
            // enumerators.
            static const char* phase[] = {"move", "down", "up", "cancel"};
            return std::string(e.source.kind == kTouch ? "t" : "m") + phase[p.phase] + std::to_string(p.button);
        }
        case kTagWheel:
            return "wheel";
        case kTagText:
            return "text";
        case kTagReset:
            return "reset";
        case kTagSourceState:
            return "state" + std::to_string(std::get<SourceStatePayload>(e.payload).state);
        default:
            return "?";
    }
}

// A world of layers whose handlers append "name:event" to one trace.
struct World {
    Router r;
    std::string trace;
    // Handlers and claims read these switches at call time through the user pointer, so a scenario
    // can flip one after its layer was added.
    struct Spec {
        bool consume = false;
        bool claims_keyboard = false;
    };
    // Held by pointer because the layers keep raw Spec addresses, which must survive the vector
    // growing.
    std::vector<std::unique_ptr<Spec>> specs;

    uint64_t layer(const std::string& name, int priority, bool consume = false) {
        specs.push_back(std::make_unique<Spec>());
        Spec* s = specs.back().get();
        s->consume = consume;
        LayerDesc d;
        d.name = name;
        d.priority = priority;
        d.user = s;
        // Captures this, so a World must stay where it is once it has a layer.
        d.handler = [this, name](const Event& e, void* u) {
            trace += (trace.empty() ? "" : " ") + name + ":" + describe(e);
            return static_cast<Spec*>(u)->consume ? 1 : 0;
        };
        // Claims the keyboard source alone; other sources stay unclaimed whatever the flag says.
        d.claim = [this](const Source& src, void* u) {
            return static_cast<Spec*>(u)->claims_keyboard && src.handle.id == r.keyboard_source().id;
        };
        return r.add_layer(std::move(d));
    }
    // Indexed by the order of layer() calls, not by priority.
    Spec& spec(size_t i) { return *specs[i]; }
    void key(uint32_t sc, bool down, bool repeat = false) {
        r.post_event(Event{r.keyboard_source(), 1, KeyPayload{sc, 0, 0, down, repeat}});
    }
    // The handle is built from a bare id, so a scenario can still post for a gamepad that has been
    // removed.
    void button(uint64_t src, uint32_t b, bool down) {
        r.post_event(Event{{src, kGamepad, 0}, 1, GamepadButtonPayload{b, down}});
    }
    void axis(uint64_t src, uint32_t a, float v) {
        r.post_event(Event{{src, kGamepad, 0}, 1, GamepadAxisPayload{a, v}});
    }
    void mouse(uint32_t phase, uint8_t button) {
        r.post_event(Event{r.mouse_source(), 1, PointerPayload{0, phase, 1, 2, 0, 0, button, 0, 0}});
    }
    // The finger tells gestures apart but is not printed; the 0 ending a touch entry is its
    // button.
    void touch(uint32_t phase, uint64_t finger) {
        r.post_event(Event{r.touch_source(), 1, PointerPayload{finger, phase, 1, 2, 0, 0, 0, 1, 0}});
    }
    // Empties the trace as well, so calling it mid-scenario discards what the setup produced.
    std::string take() {
        std::string t = trace;
        trace.clear();
        return t;
    }
};

struct Scenario {
    const char* name;
    std::function<void(World&)> run;
    const char* expected;
};

const Scenario kScenarios[] = {
    {"equal priorities keep insertion order; a later higher layer goes in front",
     [](World& w) {
         w.layer("A", 5);
         w.layer("B", 5);
         w.layer("C", 9);
         w.key(4, true);
     },
     "C:k4d A:k4d B:k4d"},
    {"a consumed press never reaches lower layers; its release follows the press even past a new layer",
     [](World& w) {
         w.layer("top", 10, true);
         w.layer("low", 1);
         w.key(4, true);
         // Added between press and release: mid outranks low, yet hears nothing because the
         // receivers were fixed at the press.
         w.layer("mid", 5);
         w.key(4, false);
     },
     "top:k4d top:k4u"},
    {"repeats go to the press's receivers; a release without a press reaches nobody",
     [](World& w) {
         w.layer("A", 1);
         w.key(7, false);
         w.key(7, true);
         w.key(7, true, true);
         w.key(7, false);
     },
     "A:k7d A:k7r A:k7u"},
    {"a layer claiming the keyboard resets the lower ones and their later release is gone",
     [](World& w) {
         w.layer("menu", 200);
         w.layer("game", 1);
         w.key(4, true);
         // Only a bool changes here and the router is not told, so it has to ask the claim again
         // to notice. Both layers then get a reset, the claiming one included, which leaves the
         // release of 4 without a receiver.
         w.spec(0).claims_keyboard = true;
         w.r.flush();
         w.key(4, false);
         // The menu does not consume, so it is the claim that keeps this press from the game.
         w.key(5, true);
     },
     "menu:k4d game:k4d menu:reset game:reset menu:k5d"},
    {"a stick beyond 0.25 is one gesture until it comes back within 0.25",
     [](World& w) {
         // Added before the layers exist, so no state0 entry shows up in the trace.
         const uint64_t pad = w.r.add_gamepad(7, "Pad", {}).id;
         w.take();
         w.layer("A", 1, true);
         w.layer("B", 0);
         // 0.2 is still inside the threshold, 0.5 opens the gesture, 0.9 continues it and 0.1
         // closes it but is still delivered. B stays silent throughout because A consumes.
         w.axis(pad, 0, 0.2f);
         w.axis(pad, 0, 0.5f);
         w.axis(pad, 0, 0.9f);
         w.axis(pad, 0, 0.1f);
         w.axis(pad, 0, 0.15f);
     },
     "A:a0=20 A:a0=50 A:a0=90 A:a0=10 A:a0=15"},
    {"two mouse buttons keep one pointer gesture until both are up; motion without a button is hover",
     [](World& w) {
         w.layer("A", 1, true);
         w.layer("B", 0);
         w.mouse(kMove, 0);
         w.mouse(kDown, 1);
         w.mouse(kDown, 3);
         w.mouse(kUp, 1);
         w.mouse(kMove, 0);
         w.mouse(kUp, 3);
         // No button is down any more, so this second release has no gesture to follow: seven
         // calls give six entries.
         w.mouse(kUp, 3);
     },
     "A:mmove0 A:mdown1 A:mdown3 A:mup1 A:mmove0 A:mup3"},
    {"touch motion without a finger-down is dropped; a cancel ends the finger's gesture",
     [](World& w) {
         w.layer("A", 1);
         w.touch(kMove, 9);
         w.touch(kDown, 9);
         w.touch(kMove, 9);
         w.touch(kCancel, 9);
         // The cancel ended finger 9's gesture, so this motion is dropped just like the one before
         // the finger-down.
         w.touch(kMove, 9);
     },
     "A:tdown0 A:tmove0 A:tcancel0"},
    {"disabling sends a reset per alive source; enabling gives back the held stick",
     [](World& w) {
         const uint64_t pad = w.r.add_gamepad(3, "Pad", {}).id;
         const uint64_t id = w.layer("A", 1);
         w.axis(pad, 1, -0.75f);
         w.take();
         // Four sources are alive, namely keyboard, mouse, touch and the pad, hence four resets.
         w.r.set_layer_enabled(id, false);
         // Written straight into the trace to separate what disabling caused from what enabling
         // caused.
         w.trace += " |";
         w.r.set_layer_enabled(id, true);
         // The stick has not moved again; the -75 comes from the value the router held while the
         // layer was off.
         w.r.flush();
     },
     "A:reset A:reset A:reset A:reset | A:a1=-75"},
    {"removing a gamepad sends a reset and then the removal; its events are dropped afterwards",
     [](World& w) {
         w.layer("A", 1);
         const uint64_t pad = w.r.add_gamepad(3, "Pad", {}).id;
         w.button(pad, 0, true);
         // The layer hears the reset while button 0 is still held, and only then state1.
         w.r.remove_gamepad(3);
         w.button(pad, 0, false);
     },
     "A:state0 A:b0d A:reset A:state1"},
    {"a removed layer hears nothing more, not even the release of its gesture",
     [](World& w) {
         const uint64_t id = w.layer("A", 1);
         w.layer("B", 0);
         w.key(9, true);
         w.r.remove_layer(id);
         w.key(9, false);
     },
     "A:k9d B:k9d B:k9u"},
    {"focus loss resets keyboard, mouse and touch but not gamepads",
     [](World& w) {
         w.r.add_gamepad(3, "Pad", {});
         w.layer("A", 1);
         w.r.flush();
         // Four sources are alive but only three resets arrive: the pad is left out.
         w.r.focus_lost();
     },
     "A:reset A:reset A:reset"},
};

TEST(Router, Scenarios) {
    for (const Scenario& s : kScenarios) {
        // A new World for each row keeps source ids, held inputs and layers from leaking into the
        // next one.
        World w;
        s.run(w);
        EXPECT_EQ(w.take(), s.expected) << s.name;
    }
}

TEST(Router, HandlersCannotReenterAndTheDrainStopsAfter32Rounds) {
    Router r;
    int states = 0, keys = 0;
    LayerDesc d;
    d.name = "greedy";
    d.handler = [&](const Event& e, void*) {
        if (e.tag() == kTagKey) ++keys;
        // Only source-state events feed the loop, so one new source leads to exactly one more.
        if (e.tag() != kTagSourceState) return 0;
        ++states;
        // Posting from a handler is dropped; every new source queues one more delivery.
        r.post_event(Event{r.keyboard_source(), 1, KeyPayload{5, 0, 0, true, false}});
        r.add_virtual_source(kKeyboard, "more");
        return 0;
    };
    r.add_layer(d);
    EXPECT_EQ(r.add_layer(LayerDesc{}), 0u);  // no handler, no layer
    r.add_virtual_source(kKeyboard, "first");
    // Each round delivers one state and queues the next, so 32 states mean 32 rounds; without the
    // limit this call would not return.
    EXPECT_EQ(states, 32);
    r.flush();  // the work left over waits for the next drain
    EXPECT_EQ(states, 64);
    EXPECT_EQ(keys, 0);
}

TEST(Router, SourcesHoldTheirInputsAndMouseModeDefaultsToNormal) {
    Router r;
    InputState initial;
    // A button already down at connection has no press event, so it must come in through the
    // initial state.
    initial.set_button(3, true);
    const SourceHandle pad = r.add_gamepad(11, "Pad", initial);
    EXPECT_EQ(pad.id, 4u);  // after keyboard, mouse and touch
    // The same instance while still connected yields the existing source rather than a second one.
    EXPECT_EQ(r.add_gamepad(11, "Again", {}).id, pad.id);
    EXPECT_TRUE(r.gamepad_button_held(pad.id, 3));
    // No layer exists yet, which shows that held inputs are updated even when nobody receives the
    // event.
    r.post_event(Event{pad, 1, GamepadAxisPayload{5, 0.5f}});
    EXPECT_FLOAT_EQ(r.gamepad_axis(pad.id, 5), 0.5f);
    EXPECT_EQ(r.gamepad_axis(pad.id, 6), 0.0f);
    EXPECT_EQ(r.source_instance(pad.id), 11u);
    EXPECT_EQ(r.poll_mouse_layers(), 1);
    LayerDesc d;
    d.handler = [](const Event&, void*) { return 0; };
    d.mouse_mode = [](void*, const LayerEntry*) { return 4; };
    r.add_layer(d);
    EXPECT_EQ(r.poll_mouse_layers(), 4);
    r.remove_gamepad(11);
    EXPECT_EQ(r.alive_sources().size(), 3u);
    EXPECT_EQ(r.add_gamepad(11, "Back", {}).id, 5u);  // a new id on reconnection
}

// Applying events to a block of held inputs.
TEST(InputState, ApplyRules) {
    const SourceHandle kb{1, kKeyboard, 0}, mouse{2, kMouse, 0}, touch{3, kTouch, 0};
    InputState s;
    s.apply(Event{kb, 0, KeyPayload{70, 0, 0, true, false}});
    s.apply(Event{kb, 0, KeyPayload{71, 0, 0, true, true}});  // repeat: ignored
    s.apply(Event{kb, 0, KeyPayload{0, 0, 0, true, false}});
    s.apply(Event{kb, 0, KeyPayload{512, 0, 0, true, false}});
    // Scancode 70 lands in word 70 / 64 = 1 at bit 70 % 64 = 6. The repeat of 71 would have set
    // bit 7; 0 and 512 lie outside the accepted range.
    EXPECT_EQ(s.keys[1], uint64_t{1} << 6);
    for (int w : {0, 2, 3, 4, 5, 6, 7}) EXPECT_EQ(s.keys[w], 0u) << w;
    s.apply(Event{mouse, 0, PointerPayload{0, kDown, 0, 0, 0, 0, 32, 0, 0}});
    s.apply(Event{mouse, 0, PointerPayload{0, kDown, 0, 0, 0, 0, 0, 0, 0}});
    s.apply(Event{touch, 0, PointerPayload{0, kDown, 0, 0, 0, 0, 1, 0, 0}});
    // Button n uses bit n - 1, so 32 sets the top bit. Button 0 has no bit, and the touch press is
    // ignored because of its source kind.
    EXPECT_EQ(s.mouse_buttons, 0x80000000u);
    s.set_button(25, true);
    s.set_button(26, true);
    EXPECT_EQ(s.gamepad_buttons, 1u << 25);
    s.set_axis(6, 1.0f);
    // Unlike pointer buttons, an axis is applied whatever the source kind: this one comes from the
    // keyboard.
    s.apply(Event{kb, 0, GamepadAxisPayload{2, -0.5f}});
    EXPECT_EQ(s.axes[2], -0.5f);
    s.apply(Event{kb, 0, ResetPayload{}});
    const InputState zero;
    // Comparing bytes covers all members at once, so one that the reset left set would fail here.
    EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);

    struct Case {
        uint32_t axis;
        int32_t raw;
        float expected;
    };
    // Values are divided by 32767, so -32768 would fall just below -1 and is clamped. Axes 4 and 5
    // have no negative side: -100 on axis 4 gives 0.
    const Case cases[] = {{0, -32768, -1.0f}, {1, 32767, 1.0f}, {2, 0, 0.0f},
                          {4, -100, 0.0f},    {5, 32767, 1.0f}, {3, 16384, 16384.0f / 32767.0f}};
    for (const Case& c : cases) EXPECT_EQ(normalise_axis(c.axis, c.raw), c.expected) << c.axis << " " << c.raw;
}

}  // namespace
