// The Visuals pages headless: the texts worked out from the window, the
// device and pacing (as tables, and as drawn), the switches enhanced lighting
// holds off, and the rows the quality preset greys, through the click script
// and the widgets' own records.
#include "port/menu/visuals_pages.h"
#include "port/menu/pages.h"
#include "prism/imgui/compat.h"
#include "tests/port/menu/menu_rig.h"

namespace {

using namespace menu_test;

// Values the menu's sources report in these tests. The defaults describe a 1920x1080 window on a
// 60 Hz screen with VSync on and a target of 30. In the supported mask each sample count is its
// own bit, so 1 | 4 offers 1x and 4x but neither 2x nor 8x.
struct Fakes {
    std::uint32_t width = 1920, height = 1080;
    std::uint32_t supported = 1 | 4, active = 4;
    float hz = 60.0f, paced = 0.0f;
    int target = 30;
    bool vsync = true, enhanced = false;
};
// One shared instance, because the source callbacks capture nothing and read it each time they are
// called. A test can therefore change a field between two draws without installing the callbacks
// again.
Fakes& fakes() {
    static Fakes f;
    return f;
}

struct EnhancedPresetCase {
    port::EnhancedPreset preset;
    bool greyed;
};

class Visuals : public MenuRig {
protected:
    // The fakes return to their defaults before each test, since the shared instance outlives the
    // fixture. They are installed before ImGui starts, so the first frame drawn already reads
    // them.
    void SetUp() override {
        MenuRig::SetUp();
        fakes() = Fakes{};
        installFakes();
        startImGui();
    }
    // Kept apart from SetUp so that a test calling resetMenu() in a loop can install the callbacks
    // again afterwards.
    static void installFakes() {
        port::menu::Sources& s = port::menu::sources();
        s.windowSize = [](std::uint32_t& w, std::uint32_t& h) {
            w = fakes().width;
            h = fakes().height;
        };
        s.supportedSampleCounts = [] { return fakes().supported; };
        s.activeSampleCount = [] { return fakes().active; };
        s.displayRefreshRate = [] { return fakes().hz; };
        s.pacedRate = [](int) { return fakes().paced; };
        s.targetFps = [] { return fakes().target; };
        s.vsyncEffective = [] { return fakes().vsync; };
        s.enhancedLighting = [] { return fakes().enhanced; };
    }
    // Draws the page for two frames and returns the text of the second, as each frame overwrites
    // the string. Drawing also refreshes what widgetDisabled() reports, so some callers ignore the
    // text.
    std::string page(port::menu::PageFn draw) {
        std::string text;
        frames(2, [&] { text = textOf([&] { draw(false); }); });
        return text;
    }
};

// The height is 480 times the scale, and the width follows the window's shape, rounded: at 2x, 960
// * 1920 / 1080 = 1706.7 gives 1707; at 8x, 3840 * 2560 / 1080 = 9102.2 gives 9102. Scale 0 stands
// for the window's own size and shows no numbers.
TEST(VisualsTexts, RenderResolution) {
    struct Case {
        int scale;
        std::uint32_t w, h;
        const char* want;
    } cases[] = {
        {2, 1920, 1080, "2x  (1707 x 960)"},  // widescreen keeps the window's shape
        {2, 800, 900, "2x  (1280 x 960)"},    // narrower than 4:3 uses 4:3
        {1, 640, 0, "1x  (640 x 480)"},       // no height yet
        {0, 1920, 1080, "Match window"},     {8, 2560, 1080, "8x  (9102 x 3840)"},
    };
    for (const Case& c : cases) EXPECT_EQ(port::menu::renderResolutionText(c.scale, c.w, c.h), c.want) << c.scale;
}

// A setting the device offers gives "next launch", even when it equals the active count. The
// setting of 3 guards against a loose bit test: 3 & 15 is not zero, yet 3x is no sample count in
// the mask and must be reported as unsupported. An active count of 1 reads as "off".
TEST(VisualsTexts, SampleCountNote) {
    struct Case {
        int setting;
        std::uint32_t supported, active;
        const char* want;
    } cases[] = {
        {8, 1 | 4, 4, "8x not supported by this graphics device; 4x in use"},
        {2, 1 | 4, 1, "2x not supported by this graphics device; off in use"},
        {4, 1 | 4, 4, "next launch"},
        {1, 1, 1, "next launch"},
        {8, 1 | 2 | 4 | 8, 8, "next launch"},
        {3, 1 | 2 | 4 | 8, 2, "3x not supported by this graphics device; 2x in use"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(port::menu::sampleCountsNote(c.setting, c.supported, c.active), c.want) << c.setting;
}

TEST(VisualsTexts, FrameRateNote) {
    using port::menu::FrameRateInputs;
    // The inputs are positional: target, refresh rate, paced rate, unlimited, matching the
    // display, VSync. A target of 144 on 60 Hz is merely capped, so its note is plain; 50 paced
    // down to 30 runs below what was asked, so its note is orange.
    struct Case {
        FrameRateInputs in;
        const char* want;
        bool orange;
    } cases[] = {
        {{144, 60.0f, 0.0f, false, false, true}, "(VSync limits this to 60 fps)", false},
        {{50, 60.0f, 30.0f, false, false, true}, "(shown at 30 fps on this 60 Hz screen)", true},
        {{60, 60.0f, 60.0f, false, true, true}, "(60 Hz)", false},  // matching the display
        {{60, 60.0f, 60.0f, false, false, true}, "", false},        // even: nothing to say
        {{50, 60.0f, 30.0f, true, false, true}, "", false},         // unlimited: no pacing
        {{144, 0.0f, 0.0f, false, false, true}, "", false},         // refresh rate unknown
        {{144, 60.0f, 0.0f, false, false, false}, "", false},       // VSync off
    };
    for (const Case& c : cases) {
        const port::menu::FrameRateNote n = port::menu::frameRateNote(c.in);
        EXPECT_EQ(n.text, c.want) << c.in.target;
        EXPECT_EQ(n.orange, c.orange) << c.in.target;
    }
}

TEST_F(Visuals, TheGeneralPageShowsWhatTheWindowDeviceAndPacingGive) {
    port::settings().video.resolution_scale = 2;
    port::settings().video.msaa = 8;
    // The target is given both to the source and to the stored setting, so the page sees the same
    // rate whichever of the two it reads.
    fakes().target = 144;
    port::settings().video.target_fps = 144;
    std::string text = page(port::menu::drawVisualsGeneral);
    for (const char* want : {"2x  (1707 x 960)", "(8x not supported by this graphics device; 4x in use)",
                             "(VSync limits this to 60 fps)", "144 fps", "(next launch)"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    // The combo shows the highest offered level not above the setting.
    EXPECT_NE(text.find("4x"), std::string::npos);

    fakes().target = 50;
    fakes().paced = 30.0f;
    port::settings().video.target_fps = 50;
    text = page(port::menu::drawVisualsGeneral);
    EXPECT_NE(text.find("(shown at 30 fps on this 60 Hz screen)"), std::string::npos) << text;
    // With only the USA version the PAL row is greyed with its reason.
    EXPECT_NE(text.find("(needs the European disc: F1 > Game > Add or change discs)"), std::string::npos) << text;
    EXPECT_EQ(port::menu::widgetDisabled("PAL refresh rate"), true);
}

// Drives the real menu with a scripted mouse and checks that one step reaches the setting, the
// render scale callback and the unsaved mark together.
TEST_F(Visuals, ARenderScaleStepIsAppliedAtOnce) {
    static float applied = -1.0f;
    // The static's initialiser runs only once per process, so a repeated run needs this reset. The
    // -1 also tells a callback that never ran from one given a real scale.
    applied = -1.0f;
    port::menu::sources().setRenderScale = [](float s) { applied = s; };
    port::menu::state().open = true;
    port::menu::state().topTabRequest = "Visuals";
    // The button's rectangle is known only once its page has been drawn, so the requested tab gets
    // a few frames before the lookup.
    frames(3);
    // The "+" of the slider, clicked by the mouse.
    ImVec2 lo, hi;
    ASSERT_TRUE(port::menu::widgetRect("Render resolution/+", lo, hi));
    const ImVec2 at((lo.x + hi.x) / 2, (lo.y + hi.y) / 2);
    // Hover, press and release each get a frame of their own, because ImGui detects a click from
    // the change of button state between frames.
    prism::imgui::compat::set_scripted_mouse(true, at, 0);
    frames(1);
    prism::imgui::compat::set_scripted_mouse(true, at, 1);
    frames(1);
    prism::imgui::compat::set_scripted_mouse(true, at, 0);
    frames(1);
    prism::imgui::compat::set_scripted_mouse(false, ImVec2(-1, -1), 0);
    EXPECT_EQ(port::settings().video.resolution_scale, 1);
    EXPECT_EQ(applied, 1.0f);
    EXPECT_TRUE(port::menu::state().dirty);
}

// Each of the three boxes is clicked with enhanced lighting on (shown off, the
// click not stored, nothing to save) and off (stored).
TEST_F(Visuals, EnhancedLightingHoldsTheColourDepthSwitchesOff) {
    // A pointer to member lets one loop read and compare three different switches.
    struct Case {
        const char* label;
        bool port::Settings::rendering_t::*member;
    } cases[] = {
        {"EFB color depth (6-bit + dither)", &port::Settings::rendering_t::efb_color_depth},
        {"6-bit blending", &port::Settings::rendering_t::efb_blend_6bit},
        {"Smooth color banding", &port::Settings::rendering_t::smooth_banding},
    };
    for (const Case& c : cases) {
        for (bool enhanced : {true, false}) {
            resetMenu();
            installFakes();
            fakes().enhanced = enhanced;
            port::settings() = port::Settings{};
            // The expected result is relative to the default, so the test holds whether a switch
            // starts on or off.
            const bool before = port::settings().rendering.*c.member;
            port::menu::setClickScript(std::string("0:open=Visuals/Rendering;2:") + c.label);
            const std::string log = logOf([this] { frames(14); });
            // The click must be logged in both rounds. Without this, an unchanged setting could
            // just mean that the click never landed.
            EXPECT_EQ(linesWith(log, "[menu-click] " + std::string(c.label)).size(), 1u) << c.label << "\n" << log;
            EXPECT_EQ(port::settings().rendering.*c.member, enhanced ? before : !before) << c.label << enhanced;
            EXPECT_EQ(port::menu::state().dirty, !enhanced) << c.label;
            EXPECT_EQ(port::menu::widgetDisabled(c.label), enhanced) << c.label;
        }
    }
}

TEST_F(Visuals, TheQualityPresetGreysTheRowsItSets) {
    // A reference to the live settings, so each change below shows at the next page() call.
    auto& e = port::settings().enhanced_lighting;
    e.enabled = true;
    const char* const presetRows[] = {"Shadow quality", "Shadow-casting lights", "Light shadow quality",
                                      "Shadow map size##colored", "Beam quality"};
    // Two rows share the visible label "Shadow map size"; ImGui hides what follows "##" but uses
    // it in the ID. Only the colored one follows the preset.
    const char* const freeRows[] = {"Realistic flashlight", "Light shadow method", "Quality preset",
                                    "Shadow map size##flashlight"};
    // Beam quality also needs the volumetric beam, which the realistic one replaces.
    e.realistic_flashlight = 0;
    // Custom comes after High, so the second round also proves that the greying is lifted again.
    for (EnhancedPresetCase p : {EnhancedPresetCase{port::EnhancedPreset::High, true},
                                 EnhancedPresetCase{port::EnhancedPreset::Custom, false}}) {
        e.preset = p.preset;
        page(port::menu::drawEnhancedLighting);
        for (const char* row : presetRows)
            EXPECT_EQ(port::menu::widgetDisabled(row), p.greyed) << row << " preset " << int(p.preset);
        for (const char* row : freeRows) EXPECT_EQ(port::menu::widgetDisabled(row), false) << row;
    }
    // The master switch off greys everything below it, but not itself.
    e.enabled = false;
    // The preset is still Custom from the loop's last round, so the master switch alone accounts
    // for "Quality preset" and "Realistic flashlight" now being greyed.
    const std::string text = page(port::menu::drawEnhancedLighting);
    EXPECT_NE(text.find("(turn on to use the options below)"), std::string::npos) << text;
    EXPECT_EQ(port::menu::widgetDisabled("Enhanced lighting"), false);
    for (const char* row : {"Quality preset", "Realistic flashlight", "Bloom / glow", "Candles"})
        EXPECT_EQ(port::menu::widgetDisabled(row), true) << row;
}

}  // namespace
