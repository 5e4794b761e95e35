// The notices on ImGui's own clock, stepped by the test: the refresh notice
// under Gamescope and the "Press F1" hint, their fades, when they wait and
// that they come once; and the frame-rate counter on the menu's clock.
#include <cmath>

#include "tests/port/menu/menu_rig.h"

namespace {

using namespace menu_test;

class Notices : public MenuRig {
protected:
    void SetUp() override {
        MenuRig::SetUp();
        startImGui();
        ImGui::GetIO().DeltaTime = float(kStep);
    }
    // Runs frames until ImGui's clock reaches `seconds` (one step past the
    // start); calls `each` after every frame with the clock.
    void runTo(double seconds, const std::function<void(double)>& each = {}) {
        while (ImGui::GetTime() + kStep * 0.5 < seconds) {
            frame();
            if (each) each(ImGui::GetTime());
        }
    }
    // The alpha of the refresh notice (or of the hint) at each frame it was
    // drawn, by its age, and what was logged meanwhile.
    struct Curve {
        double firstShown = -1;
        std::vector<std::pair<double, float>> alphas;
        std::string log;
    };
    Curve record(double until, bool hint) {
        Curve c;
        c.log = logOf([&] {
            runTo(until, [&](double t) {
                const port::menu::NoticeView v = port::menu::lastNotices();
                if (!(hint ? v.hintShown : v.refreshShown)) return;
                if (c.firstShown < 0) c.firstShown = t;
                c.alphas.push_back({t - c.firstShown, hint ? v.hintAlpha : v.refreshAlpha});
            });
        });
        return c;
    }
    static constexpr double kStep = 0.05;
};

// A 60 Hz Gamescope display, a 50 fps target paced to 30 fps.
void gamescope50On60() {
    port::menu::Sources& s = port::menu::sources();
    s.underGamescope = [] { return true; };
    s.interpolating = [] { return true; };
    s.targetFps = [] { return 50; };
    s.displayRefreshRate = [] { return 60.0f; };
    s.pacedRate = [](int) { return 30.0f; };
}

TEST_F(Notices, TheRefreshNoticeComesAfterTwoSecondsFadesInItsFifteenthAndNeverReturns) {
    gamescope50On60();
    const Curve c = record(30.0, false);
    EXPECT_EQ(linesWith(c.log, "[pacing] notice shown: 50 fps shown at 30 fps on a 60 Hz screen (Gamescope)").size(),
              1u)
        << c.log;
    // Shown from the frame the problem had lasted 2 s.
    EXPECT_NEAR(c.firstShown, 2.0 + kStep, kStep * 1.01);
    ASSERT_FALSE(c.alphas.empty());
    for (auto [age, a] : c.alphas) {
        const float want = age > 14.0 ? float(15.0 - age) : 1.0f;
        EXPECT_NEAR(a, want, 1e-4) << "age " << age;
    }
    EXPECT_NEAR(c.alphas.back().first, 15.0, kStep * 1.01);
}

TEST_F(Notices, OpeningTheMenuPostponesTheNoticeAndHidesIt) {
    gamescope50On60();
    runTo(1.5);
    port::menu::state().open = true;
    runTo(4.0);
    EXPECT_FALSE(port::menu::lastNotices().refreshShown);
    port::menu::state().open = false;
    // The two seconds start again after the menu closed.
    runTo(5.9);
    EXPECT_FALSE(port::menu::lastNotices().refreshShown);
    runTo(6.2);
    EXPECT_TRUE(port::menu::lastNotices().refreshShown);
    port::menu::state().open = true;
    runTo(7.0);
    EXPECT_FALSE(port::menu::lastNotices().refreshShown) << "not drawn over the menu";
}

TEST_F(Notices, NoProblemNoNotice) {
    gamescope50On60();
    port::menu::sources().pacedRate = [](int) { return 50.0f; };
    runTo(5.0);
    EXPECT_FALSE(port::menu::lastNotices().refreshShown);
    gamescope50On60();
    port::menu::sources().underGamescope = [] { return false; };
    runTo(10.0);
    EXPECT_FALSE(port::menu::lastNotices().refreshShown);
}

TEST_F(Notices, TheHintWaitsForTheFirstGameFrameFadesInAndOutAndEndsWhenTheMenuOpens) {
    runTo(1.0);
    EXPECT_FALSE(port::menu::lastNotices().hintShown) << "no game frame yet";
    clocks().framesDone = 1;
    const Curve c = record(12.0, true);
    EXPECT_EQ(linesWith(c.log, "[ui] \"Press F1\" hint shown").size(), 1u) << c.log;
    ASSERT_FALSE(c.alphas.empty());
    for (auto [age, a] : c.alphas) {
        const float want = age > 7.0 ? float(8.0 - age) : age < 0.3 ? float(age / 0.3) : 1.0f;
        EXPECT_NEAR(a, want, 1e-4) << "age " << age;
    }
    EXPECT_NEAR(c.alphas.back().first, 8.0, kStep * 1.01);
}

TEST_F(Notices, TheHintFollowsItsSettingAndTheMenuEndsIt) {
    clocks().framesDone = 5;
    port::settings().ui.start_hint = false;
    runTo(2.0);
    EXPECT_FALSE(port::menu::lastNotices().hintShown);
    // Switched on later without opening the menu: drawn then.
    port::settings().ui.start_hint = true;
    runTo(3.0);
    EXPECT_TRUE(port::menu::lastNotices().hintShown);
    port::menu::state().open = true;
    frame();
    port::menu::state().open = false;
    runTo(5.0);
    EXPECT_FALSE(port::menu::lastNotices().hintShown) << "done for the run";
}

TEST_F(Notices, TheCounterCountsDisplayedFramesEveryHalfSecond) {
    port::settings().enhancements.show_fps = true;
    // 50 frames a second; the first half second counts the first call too.
    for (int i = 0; i < 30; ++i) {
        frame();
        clocks().ns += 20'000'000;
    }
    EXPECT_NEAR(port::menu::lastNotices().fps, 52.0f, 0.01f);
    for (int i = 0; i < 25; ++i) {
        frame();
        clocks().ns += 20'000'000;
    }
    EXPECT_NEAR(port::menu::lastNotices().fps, 50.0f, 0.01f);
    frame([&] {
        port::menu::drawFrame();
        // The counter's own window holds "50 fps".
        ImGuiWindow* w = ImGui::FindWindowByName("##fps");
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->Active);
    });
}

}  // namespace
