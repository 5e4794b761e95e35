// The CRT filter's menu section alone, in the menu's headless harness, driven
// with the scripted mouse on the rectangles the harness notes: a change in
// "CRT advanced" makes the preset Custom, a signal slider does not, the
// reset buttons, which rows each signal shows, greyed rows that cannot
// change, no ID conflicts on the Visuals page, and the note of a chain that
// did not compile (on the real device).
#include <imgui.h>

#include "port/crt/crt.h"
#include "prism/gfx/postfx.h"
#include "prism/imgui/compat.h"
#include "tests/port/menu/menu_rig.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/gfx/postfx_rig.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libwebgpu_wrapper.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace {

using namespace menu_test;
namespace compat = prism::imgui::compat;
namespace postfx = prism::gfx::postfx;
using port::CrtPreset;
using port::CrtSignal;

class CrtSection : public MenuRig {
protected:
    void SetUp() override {
        MenuRig::SetUp();
        window = windowOf(1000, 2400);
        port::crt::resetForTest();
        postfx::set_chain(nullptr, nullptr, 0);
        startImGui();
    }
    void TearDown() override {
        compat::set_scripted_mouse(false, ImVec2(0, 0));
        port::crt::resetForTest();
        postfx::set_chain(nullptr, nullptr, 0);
        MenuRig::TearDown();
    }
    // One frame of the section in a tall window of its own, both trees open;
    // what the section returned and the text it drew.
    bool draw(std::string* text = nullptr) {
        bool changed = false;
        frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 2300));
            ImGui::Begin("crt section");
            for (const char* node : {"Signal advanced", "CRT advanced"})
                ImGui::GetStateStorage()->SetInt(ImGui::GetID(node), 1);
            ImGui::LogToBuffer();
            changed = port::crt::drawSettings();
            if (text) *text = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
        });
        return changed;
    }
    // A click on a widget the harness noted ("Min beam width/+", "Reset
    // signal"): the mouse moves there, goes down and comes up; true when a
    // frame reported a change.
    bool click(const char* label) {
        draw();
        ImVec2 a, b;
        if (!widgetRect(label, a, b)) {
            ADD_FAILURE() << label << " was not drawn";
            return false;
        }
        const ImVec2 at((a.x + b.x) / 2, (a.y + b.y) / 2);
        bool changed = false;
        for (int down : {0, 1, 0, 0}) {
            compat::set_scripted_mouse(true, at, down);
            changed |= draw();
        }
        compat::set_scripted_mouse(false, at);
        return changed;
    }
    static bool widgetRect(const char* label, ImVec2& a, ImVec2& b) { return port::menu::widgetRect(label, a, b); }
    port::Settings::crt_t& crt() { return port::settings().crt; }
};

TEST_F(CrtSection, AnAdvancedChangeMakesThePresetCustomASignalSliderDoesNot) {
    crt().enabled = true;
    port::crt::applyPreset(crt(), 1);
    port::crt::applySignalDefaults(crt(), 2);
    EXPECT_FALSE(draw()) << "drawing alone changes nothing";

    EXPECT_TRUE(click("Sharpening/+"));
    EXPECT_FLOAT_EQ(crt().sharpening, 0.26f);
    EXPECT_EQ(crt().preset, CrtPreset::SlotMask) << "a signal slider keeps the preset";

    EXPECT_TRUE(click("Min beam width/+"));
    EXPECT_FLOAT_EQ(crt().beam_min_sigma, 0.23f);
    EXPECT_EQ(crt().preset, CrtPreset::Custom);
    EXPECT_FLOAT_EQ(crt().mask_size, 4.0f) << "Custom keeps the other values";

    // Reset to preset on Custom: the aperture grille's values, preset 0.
    EXPECT_TRUE(click("Reset to preset"));
    EXPECT_EQ(crt().preset, CrtPreset::ApertureGrille);
    EXPECT_FLOAT_EQ(crt().beam_min_sigma, 0.2f);
    EXPECT_FLOAT_EQ(crt().mask_size, 3.0f);
    EXPECT_FLOAT_EQ(crt().sharpening, 0.26f) << "the signal is not the tube's";

    EXPECT_TRUE(click("Reset signal"));
    EXPECT_FLOAT_EQ(crt().sharpening, 0.25f);
    EXPECT_EQ(crt().signal, CrtSignal::Composite);
    EXPECT_EQ(crt().preset, CrtPreset::ApertureGrille) << "resetting the signal is no advanced change";
}

TEST_F(CrtSection, EachSignalShowsItsOwnRows) {
    crt().enabled = true;
    std::string text;
    struct Case {
        int signal;
        bool advanced, combo, rf;
    };
    for (const Case& c : {Case{0, false, false, false}, Case{1, true, false, false}, Case{2, true, true, false},
                          Case{3, true, true, true}}) {
        port::crt::applySignalDefaults(crt(), c.signal);
        draw();
        draw(&text);
        SCOPED_TRACE(c.signal);
        auto has = [&](const char* label) { return text.find(label) != std::string::npos; };
        EXPECT_EQ(has("Signal advanced"), c.advanced) << text;
        EXPECT_EQ(has("Luma bandwidth"), c.advanced);
        EXPECT_EQ(has("Color"), c.advanced);
        EXPECT_EQ(has("Artifact strength"), c.combo);
        EXPECT_EQ(has("Y/C separation"), c.combo);
        EXPECT_EQ(has("Noise"), c.rf);
        EXPECT_EQ(has("Hum bar"), c.rf);
        EXPECT_EQ(has("Interference"), c.rf);
        EXPECT_TRUE(has("Min beam width"));
    }
    EXPECT_NE(text.find("CRT preset"), std::string::npos);
    EXPECT_NE(text.find("Gamma and geometry"), std::string::npos);
}

TEST_F(CrtSection, WithTheFilterOffTheRowsAreGreyAndDoNotChange) {
    port::crt::applySignalDefaults(crt(), 3);
    const port::Settings::crt_t before = crt();
    EXPECT_FALSE(click("Min beam width/+"));
    EXPECT_FALSE(click("Noise/+"));
    EXPECT_FALSE(click("Reset to preset"));
    EXPECT_FLOAT_EQ(crt().beam_min_sigma, before.beam_min_sigma);
    EXPECT_FLOAT_EQ(crt().noise, before.noise);
    EXPECT_EQ(crt().preset, before.preset);

    EXPECT_TRUE(click("CRT filter"));
    EXPECT_TRUE(crt().enabled);
    EXPECT_TRUE(click("Noise/+"));
    EXPECT_FLOAT_EQ(crt().noise, 0.21f);
}

// On the Visuals page, as the program draws it: the ID sweep finds no
// conflict among the section's rows (both trees forced open, every signal's
// rows drawn with RF).
TEST_F(CrtSection, TheVisualsPageWithTheSectionHasNoIdConflicts) {
    window = windowOf(1280, 720);
    crt().enabled = true;
    port::crt::applySignalDefaults(crt(), 3);
    port::menu::sources().drawCrtSettings = port::crt::drawSettings;
    port::menu::setIdCheck("exit");
    port::menu::init();
    port::crt::applySignalDefaults(crt(), 3);  // init read the (empty) settings file
    crt().enabled = true;
    const std::string log = logOf([this] {
        for (int i = 0; i < 40000 && !port::menu::quitRequested(); ++i) frames(1);
    });
    EXPECT_TRUE(port::menu::quitRequested());
    EXPECT_TRUE(linesWith(log, "[menu-id] CONFLICT").empty()) << linesWith(log, "[menu-id] CONFLICT").front();
    EXPECT_NE(log.find("[menu-id] sweep done: 0 ID conflicts"), std::string::npos);
    EXPECT_NE(log.find("[menu-id] shot Visuals-General scroll 1"), std::string::npos)
        << "the page scrolls past its first screen";
}

TEST_F(CrtSection, AChainThatDidNotCompileIsNamedBesideTheCheckbox) {
    ASSERT_TRUE(prism::test::bring_up(prism::gfx::gpu::kBackendVulkan, 32, 32)) << "no device";
    crt().enabled = true;
    std::string text;
    draw(&text);
    EXPECT_EQ(text.find("(shader failed to compile, see log)"), std::string::npos)
        << "no update has handed a chain over (the start screen)";
    port::crt::updateWith({});
    draw(&text);
    EXPECT_EQ(text.find("(shader failed to compile, see log)"), std::string::npos) << "handed over, not built yet";
    const float vp[4] = {0, 0, 32, 32};
    prism::test::run_chain(32, 32, vp);
    draw(&text);
    EXPECT_EQ(text.find("(shader failed to compile, see log)"), std::string::npos) << "built";
    EXPECT_TRUE(postfx::is_active());

    // The same passes over a text that does not compile.
    const auto passes = port::crt::chainPasses(480, false, false);
    postfx::set_chain("@fragment fn crt_final( {", passes.data(), passes.size());
    prism::test::run_chain(32, 32, vp);
    draw(&text);
    EXPECT_NE(text.find("(shader failed to compile, see log)"), std::string::npos) << text;
    postfx::set_chain(nullptr, nullptr, 0);
    postfx::shutdown();
    prism::test::tear_down();
}

}  // namespace
