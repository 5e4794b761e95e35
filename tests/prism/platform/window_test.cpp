// The window and its event pump on a real X server (a private Xvfb).
#include "prism/platform/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "prism/base/log_sink.h"
#include "prism/platform/clock.h"
#include "prism/platform/sdl_glue.h"
#include "xvfb_display.h"

// The system's D-Bus library (which SDL2 uses for the screensaver) keeps a
// buffer after SDL quits; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace win = prism::platform::window;
using namespace prism::sdl;

namespace {

// Drives the window through real SDL events and checks what comes out: the records each pump
// returns, the hooks it calls and the clock's pause bits. One X server serves the whole run, while
// each fixture test brings up its own window and shuts it down again. The hooks write into the
// fixture's counters, so a test usually changes something, pumps, then compares records and
// counters. The size rules are tested apart from this, as calculations that need no window.
prism_test::XvfbDisplay* g_display = nullptr;

class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_display = new prism_test::XvfbDisplay;
        if (!g_display->start()) GTEST_SKIP() << "Xvfb did not start";
    }
    void TearDown() override {
        delete g_display;
        g_display = nullptr;
    }
};
// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so it must not be deleted here.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

std::vector<std::string> g_warnings;
void capture(int level, const char* module, const char* message, size_t length) {
    // Levels below 2 are dropped, so a test can demand that this list stays empty.
    if (level >= 2) g_warnings.push_back(std::string(module) + ": " + std::string(message, length));
}

// What the hooks have reported since SetUp. The render size goes the other way: the render_size
// hook hands these two values to the window code.
struct Seen {
    int resizes = 0;
    int reconfigures = 0;
    int translated = 0;
    int platform = 0;
    float wheel_x = 0, wheel_y = 0;
    int finished_pumps = 0;
    prism::platform::WindowSize last_resize{};
    uint32_t added_joystick = 0;
    uint32_t render_w = 640, render_h = 480;
};

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        g_warnings.clear();
        prism::set_log_callback(capture);
        seen_ = Seen{};
        win::Hooks hooks;
        hooks.resize_targets = [this](const prism::platform::WindowSize& s) {
            ++seen_.resizes;
            seen_.last_resize = s;
        };
        hooks.reconfigure_surface = [this] { ++seen_.reconfigures; };
        hooks.translate_event = [this](const SDL_Event&) { ++seen_.translated; };
        hooks.platform_event = [this](const SDL_Event&) { ++seen_.platform; };
        hooks.set_mouse_wheel = [this](float x, float y) {
            seen_.wheel_x = x;
            seen_.wheel_y = y;
        };
        hooks.finish_input_pump = [this] { ++seen_.finished_pumps; };
        hooks.add_controller = [this](uint32_t joystick) {
            seen_.added_joystick = joystick;
            return 3;
        };
        hooks.render_size = [this] { return std::make_pair(seen_.render_w, seen_.render_h); };
        win::set_hooks(hooks);
    }
    void TearDown() override {
        // Shutdown comes first, while the hooks still point at a live fixture. They capture
        // `this`, so they must be cleared before the fixture is destroyed.
        win::shutdown();
        win::set_hooks({});
        // Keeps one test's size, settings and icon pointer from reaching the next.
        win::configure({});
        prism::set_log_callback(nullptr);
    }

    // Window up, shown and its start-up events drained.
    void bring_up(const win::Config& config = {}) {
        win::configure(config);
        ASSERT_TRUE(win::initialize_sdl()) << SDL_GetError();
        // Needed before a test pushes a deferred event, which is refused while no user events are
        // registered.
        ASSERT_TRUE(win::register_user_events());
        ASSERT_TRUE(win::add_event_watch());
        ASSERT_TRUE(win::create_window(4)) << SDL_GetError();
        win::show_window();
        settle();
    }
    // Pumps until a pump brings nothing new (the X server's start-up events).
    void settle() {
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // One record means the end record alone. The loop gives up quietly after 100 rounds,
            // about a second.
            if (types(win::poll_events()).size() == 1) return;
        }
    }
    static std::vector<uint32_t> types(const PrismEvent* events) {
        std::vector<uint32_t> out;
        // The loop has no bound of its own and relies on the list being closed by an end record.
        // That record is included in the result, so an empty pump gives one entry.
        for (const PrismEvent* e = events;; ++e) {
            out.push_back(e->type);
            if (e->type == PRISM_EVENT_END) break;
        }
        return out;
    }
    // The result points into the pump's own list. The end record is never matched, so searching
    // for that type gives null.
    static const PrismEvent* find(const PrismEvent* events, uint32_t type) {
        for (const PrismEvent* e = events; e->type != PRISM_EVENT_END; ++e)
            if (e->type == type) return e;
        return nullptr;
    }
    // Pumps until an event of `type` arrives; null after a second.
    const PrismEvent* wait_for(uint32_t type) {
        for (int i = 0; i < 100; ++i) {
            // Each round is a full pump: records of other types are passed over, but their hooks
            // have already run. The pointer refers to the latest pump's list, so read it before
            // pumping again.
            if (const PrismEvent* e = find(win::poll_events(), type)) return e;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return nullptr;
    }
    static prism::platform::WindowSize size_of(const PrismEvent* e) {
        prism::platform::WindowSize s;
        // The payload is copied out as bytes, which avoids any demand on its alignment.
        std::memcpy(&s, e->payload, sizeof s);
        return s;
    }

    Seen seen_;
};

// A zero on either side replaces both with 1280x960, so 800x0 doesn't keep its 800. Otherwise each
// side is raised to its minimum separately: 639x900 becomes 640x900.
TEST(WindowSizes, CreationSizeRules) {
    struct Case {
        uint32_t w, h;
        int ew, eh;
    } cases[] = {
        {0, 0, 1280, 960}, {800, 0, 1280, 960}, {320, 200, 640, 480}, {1000, 700, 1000, 700}, {639, 900, 640, 900}};
    for (const Case& c : cases) {
        const auto [w, h] = win::detail::creation_size(c.w, c.h);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
    }
}

// Scale 0 starts from the window's pixels; a positive scale starts from the render size and takes
// the window's aspect. At scale 2 the height is 2 * 480 = 960 and the width 960 * 1920 / 1080 =
// 1706.7, rounded to 1707. Keep-aspect then fits the render size's shape inside: 1080 * 640 / 480
// = 1440. In the 3 pixel wide window the height is 3 * 480 / 640 = 2.25, so 2.
TEST(WindowSizes, FramebufferRules) {
    struct Case {
        uint32_t pw, ph;
        float scale;
        bool keep;
        uint32_t rw, rh;
        uint32_t ew, eh;
    } cases[] = {
        {1920, 1080, 0.0f, false, 640, 480, 1920, 1080},  // the window's pixels
        {1920, 1080, 0.0f, true, 640, 480, 1440, 1080},   // pillarboxed 4:3
        {1024, 1024, 0.0f, true, 640, 480, 1024, 768},    // letterboxed
        {1920, 1080, 2.0f, false, 640, 480, 1707, 960},   // 2x the game's height, window aspect
        {800, 1200, 1.0f, false, 640, 480, 640, 960},     // tall window: game width rules
        {1920, 1080, 2.0f, true, 640, 480, 1280, 960},    // both: the scaled size, fitted
        {1920, 1080, 2.0f, false, 0, 480, 1, 480},        // no render width
        {0, 0, 1.0f, false, 640, 480, 640, 480},          // no window pixels
        {1920, 1080, 0.0f, true, 0, 0, 1920, 1080},       // keep-aspect without a render size
        {3, 1000, 0.0f, true, 640, 480, 3, 2},            // never below one pixel
    };
    for (const Case& c : cases) {
        // The same struct carries the input, the native size, and receives the framebuffer size.
        prism::platform::WindowSize s{};
        s.native_width = c.pw;
        s.native_height = c.ph;
        win::detail::apply_framebuffer_rules(s, c.scale, c.keep, c.rw, c.rh);
        EXPECT_EQ(s.fb_width, c.ew) << c.pw << "x" << c.ph << " scale " << c.scale << " keep " << c.keep;
        EXPECT_EQ(s.fb_height, c.eh) << c.pw << "x" << c.ph << " scale " << c.scale << " keep " << c.keep;
    }
}

TEST_F(Window, CreatedAtTheConfiguredSizeWithIconAndNoWarnings) {
    // Four bytes for each of 16 x 16 pixels. The configuration holds only a pointer, so this
    // buffer has to stay alive while the window is created.
    std::vector<uint8_t> icon(16 * 16 * 4, 0x80);
    win::Config config;
    config.app_name = "Tandry test";
    // Below the minimum on both sides, so the window is expected at 640x480.
    config.width = 320;
    config.height = 200;
    config.icon_pixels = icon.data();
    config.icon_width = 16;
    config.icon_height = 16;
    bring_up(config);
    const prism::platform::WindowSize s = win::get_window_size();
    EXPECT_EQ(s.width, 640u);
    EXPECT_EQ(s.height, 480u);
    EXPECT_EQ(s.native_width, 640u);
    EXPECT_EQ(s.fb_width, 640u);
    EXPECT_EQ(s.scale, 1.0f);
    EXPECT_TRUE(win::is_presentable());
    EXPECT_EQ(win::get_sdl_renderer(), nullptr);
    // The message is built only when the check fails, so front() isn't called on an empty list.
    EXPECT_TRUE(g_warnings.empty()) << g_warnings.front();
}

TEST_F(Window, APumpWithoutNewEventsHoldsOnlyTheEndRecord) {
    bring_up();
    // Settling takes an unknown number of pumps, so the count is compared with its value here.
    const int before = seen_.finished_pumps;
    EXPECT_EQ(types(win::poll_events()), std::vector<uint32_t>{PRISM_EVENT_END});
    EXPECT_EQ(types(win::poll_events()), std::vector<uint32_t>{PRISM_EVENT_END});
    EXPECT_EQ(seen_.finished_pumps, before + 2);
}

TEST_F(Window, DeferredResizeTouchesTheTargetsOnlyWhenASizeChanged) {
    bring_up();
    ASSERT_TRUE(win::push_deferred_event(0));
    const PrismEvent* e = wait_for(PRISM_EVENT_RESIZED);
    ASSERT_NE(e, nullptr);
    // No size was configured, so this is the default width of 1280.
    EXPECT_EQ(size_of(e).fb_width, 1280u);
    // Start-up events may already have resized the targets, so only a lower bound is known here.
    // Later checks count from this value.
    const int after_first = seen_.resizes;
    EXPECT_GE(after_first, 1);
    // The same sizes again: an event, but the render targets stay as they are.
    ASSERT_TRUE(win::push_deferred_event(0));
    ASSERT_NE(wait_for(PRISM_EVENT_RESIZED), nullptr);
    EXPECT_EQ(seen_.resizes, after_first);

    win::set_window_size(800, 600);
    ASSERT_NE(wait_for(PRISM_EVENT_RESIZED), nullptr);
    // Exactly one more call: a real size change reaches the targets once.
    EXPECT_EQ(seen_.resizes, after_first + 1);
    EXPECT_EQ(seen_.last_resize.native_width, 800u);
    EXPECT_EQ(seen_.last_resize.native_height, 600u);
    EXPECT_EQ(seen_.last_resize.fb_width, 800u);
}

TEST_F(Window, KeepAspectAndRenderScaleResizeThroughTheDeferredEvent) {
    win::Config config;
    config.width = 1920;
    config.height = 1080;
    bring_up(config);
    // The setter pushes the deferred event itself, so the test only has to wait for it.
    win::set_keep_aspect(true);
    const PrismEvent* e = wait_for(PRISM_EVENT_RESIZED);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(size_of(e).fb_width, 1440u);
    EXPECT_EQ(size_of(e).fb_height, 1080u);
    EXPECT_EQ(seen_.last_resize.fb_width, 1440u);
    EXPECT_EQ(seen_.last_resize.native_width, 1920u);  // the surface keeps the window's pixels

    // Both settings change before the next pump, so the size must reflect the two together: no 4:3
    // fit, and twice the render height at the window's aspect.
    win::set_keep_aspect(false);
    win::set_render_scale(2.0f);
    ASSERT_NE(wait_for(PRISM_EVENT_RESIZED), nullptr);
    EXPECT_EQ(seen_.last_resize.fb_width, 1707u);
    EXPECT_EQ(seen_.last_resize.fb_height, 960u);

    // A negative scale is stored as 0, which brings the framebuffer back to the window's own 1920
    // pixels.
    win::set_render_scale(-3.0f);
    EXPECT_EQ(win::render_scale(), 0.0f);
    ASSERT_NE(wait_for(PRISM_EVENT_RESIZED), nullptr);
    EXPECT_EQ(seen_.last_resize.fb_width, 1920u);
    // Unchanged values push nothing.
    win::set_render_scale(0.0f);
    win::set_keep_aspect(false);
    // One pump is enough here, as an event pushed by the setters would already be in the queue.
    EXPECT_EQ(find(win::poll_events(), PRISM_EVENT_RESIZED), nullptr);
}

TEST_F(Window, SecondUserEventAsksForASurfaceReconfiguration) {
    bring_up();
    // Code 0 asks for a resize and code 1 for a surface reconfiguration; the 2 further down is
    // refused.
    ASSERT_TRUE(win::push_deferred_event(1));
    const auto t = types(win::poll_events());
    EXPECT_EQ(seen_.reconfigures, 1);
    // Only the raw record: a reconfiguration is no resize.
    EXPECT_EQ(t, (std::vector<uint32_t>{PRISM_EVENT_SDL, PRISM_EVENT_END}));
    EXPECT_FALSE(win::push_deferred_event(2));
}

TEST_F(Window, QuitBecomesAnExitEventFollowedByTheRawEvent) {
    bring_up();
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    // Sent through SDL's queue, so the pump meets it as it would a real quit request.
    ASSERT_TRUE(SDL_PushEvent(&quit));
    const PrismEvent* events = win::poll_events();
    EXPECT_EQ(types(events), (std::vector<uint32_t>{PRISM_EVENT_EXIT, PRISM_EVENT_SDL, PRISM_EVENT_END}));
    // The second record carries the whole SDL event, copied out before its type is read.
    SDL_Event raw;
    std::memcpy(&raw, events[1].payload, sizeof raw);
    EXPECT_EQ(raw.type, static_cast<Uint32>(SDL_EVENT_QUIT));
}

TEST_F(Window, InactiveWindowPausesThePumpAndTheClock) {
    bring_up();
    win::set_active(false);
    EXPECT_FALSE(win::is_presentable());
    // This bit is set by set_active at once, whereas the pump's own bit appears only after a pump
    // has run.
    EXPECT_NE(prism::platform::clock::paused_bits() & prism::platform::clock::kPauseInactive, 0u);
    // The paused pump blocks for one event; give it one.
    ASSERT_TRUE(win::push_deferred_event(1));
    auto t = types(win::poll_events());
    ASSERT_FALSE(t.empty());
    // Only the first record is checked, since the event that woke the pump may add its own after
    // it.
    EXPECT_EQ(t.front(), PRISM_EVENT_PAUSED);
    EXPECT_TRUE(win::is_paused());
    EXPECT_NE(prism::platform::clock::paused_bits() & prism::platform::clock::kPauseWindowPump, 0u);

    win::set_active(true);
    // The pump is still paused at this point, so it again needs an event to wake on.
    ASSERT_TRUE(win::push_deferred_event(1));
    t = types(win::poll_events());
    EXPECT_EQ(t.front(), PRISM_EVENT_RESUMED);
    EXPECT_FALSE(win::is_paused());
    // Both pause bits must be gone, or the clock would stay stopped after the window is active
    // again.
    EXPECT_EQ(prism::platform::clock::paused_bits(), 0u);
}

TEST_F(Window, AHiddenWindowPausesUntilShownAgain) {
    bring_up();
    // Hidden through SDL directly, so the window code has to learn of it from the window or its
    // events.
    ASSERT_TRUE(SDL_HideWindow(win::get_sdl_window()));
    ASSERT_TRUE(win::push_deferred_event(1));
    auto t = types(win::poll_events());
    EXPECT_EQ(t.front(), PRISM_EVENT_PAUSED);
    EXPECT_TRUE(win::is_paused());
    win::show_window();
    // The news of the window being shown comes from the X server and may take several pumps to
    // arrive.
    const PrismEvent* resumed = wait_for(PRISM_EVENT_RESUMED);
    EXPECT_NE(resumed, nullptr);
    EXPECT_FALSE(win::is_paused());
}

TEST_F(Window, EventsAreRoutedByTheWindowTheyName) {
    bring_up();
    const SDL_WindowID own = SDL_GetWindowID(win::get_sdl_window());
    const int start = seen_.translated;  // the X server may have sent pointer events
    SDL_Event key{};
    key.type = SDL_EVENT_KEY_DOWN;
    key.key.windowID = own;
    // Handed straight to the handler without a pump, so no stray event can come between and the
    // count is exact.
    win::handle_sdl_event(key);
    key.key.windowID = own + 100;  // another window's key goes nowhere
    win::handle_sdl_event(key);
    EXPECT_EQ(seen_.translated, start + 1);

    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.windowID = own;
    wheel.wheel.x = 0.5f;
    wheel.wheel.y = -2.0f;
    win::handle_sdl_event(wheel);
    // A wheel event does two things: it reports its movement to the wheel hook and is also
    // translated like the key.
    EXPECT_EQ(seen_.wheel_y, -2.0f);
    EXPECT_EQ(seen_.translated, start + 2);

    SDL_Event shown{};
    shown.type = SDL_EVENT_WINDOW_EXPOSED;
    shown.window.windowID = own;
    const int platform_before = seen_.platform;
    win::handle_sdl_event(shown);
    // Window events such as this one go to the platform hook.
    EXPECT_EQ(seen_.platform, platform_before + 1);

    SDL_Event pad{};
    pad.type = SDL_EVENT_GAMEPAD_ADDED;
    pad.gdevice.which = 9;
    win::handle_sdl_event(pad);
    // The hook receives the id from the device event, 9, and not the value 3 that it returns.
    EXPECT_EQ(seen_.added_joystick, 9u);

    SDL_Event removed{};
    removed.type = SDL_EVENT_GAMEPAD_REMOVED;
    removed.gdevice.which = 12;
    win::handle_sdl_event(removed);  // no hook set for removal: nothing breaks
}

TEST_F(Window, FullscreenAndWindowOperations) {
    bring_up();
    win::set_title("Tandry");
    win::center_window();
    win::set_fullscreen(true);
    EXPECT_TRUE(win::is_fullscreen());
    win::set_fullscreen(false);
    EXPECT_FALSE(win::is_fullscreen());
    // Also covers the title and centring calls above, which are checked only by the absence of
    // warnings.
    EXPECT_TRUE(g_warnings.empty()) << g_warnings.front();
}

// QV_TOPMOST's switch: the window says it stays on top, and lets go again.
TEST_F(Window, AlwaysOnTopSwitchesBothWays) {
    bring_up();
    ::SDL_Window* w = win::get_sdl_window();
    ASSERT_NE(w, nullptr);
    // The flags are read back from the window after each switch, so a call that merely returns
    // true isn't enough.
    EXPECT_FALSE(SDL_GetWindowFlags(w) & SDL_WINDOW_ALWAYS_ON_TOP);
    EXPECT_TRUE(SDL_SetWindowAlwaysOnTop(w, true));
    EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_ALWAYS_ON_TOP);
    EXPECT_TRUE(SDL_SetWindowAlwaysOnTop(w, false));
    EXPECT_FALSE(SDL_GetWindowFlags(w) & SDL_WINDOW_ALWAYS_ON_TOP);
    EXPECT_FALSE(SDL_SetWindowAlwaysOnTop(nullptr, true));
}

TEST_F(Window, WindowGivesAnXlibSurfaceSource) {
    bring_up();
    auto source = prism::platform::surface_source_from_window(win::get_sdl_window());
    ASSERT_NE(source, nullptr);
    // The chain points at a member of the same object, so a plain copy of the struct would still
    // point into the old one.
    ASSERT_EQ(source->chain, &source->xlib.chain);
    EXPECT_EQ(source->xlib.chain.sType, static_cast<uint32_t>(WGPUSType_SurfaceSourceXlibWindow));
    EXPECT_NE(source->xlib.display, nullptr);
    EXPECT_NE(source->xlib.window, 0u);
    EXPECT_EQ(prism::platform::surface_source_from_window(nullptr), nullptr);
}

TEST_F(Window, WithoutAWindowSizesAreZeroAndNothingPresents) {
    // bring_up is left out on purpose of the case: SDL runs, but there is no window and no user
    // events.
    win::configure({});
    ASSERT_TRUE(win::initialize_sdl());
    EXPECT_EQ(win::get_window_size(), prism::platform::WindowSize{});
    EXPECT_FALSE(win::is_presentable());
    EXPECT_FALSE(win::push_deferred_event(0));  // no user events registered yet
}

}  // namespace
