// The start screen drawn in a real window on a private Xvfb: the logo (a
// texture decoded from the program's picture and uploaded through the
// render worker) and the waiting page reach the X screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "../setup/setup_test_util.h"
#include "port/start/pictures.h"
#include "port/start/start_ui.h"
#include "prism/gfx/gpu.h"
#include "window_rig.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace {

TEST(StartWindow, TheWaitingPageWithTheLogoIsPresented) {
    prism::test::WindowRig rig;
    std::string why;
    if (!rig.start(prism::gfx::gpu::kBackendVulkan, why)) GTEST_SKIP() << "no window: " << why;

    setup::StartScreen screen;
    screen.begin("", "");
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(screen.frame(setup::readEvents(nullptr)));
        ASSERT_TRUE(rig.frame([&] { setup::drawStartScreen(screen); }));
    }
    std::uint32_t w = 0, h = 0;
    EXPECT_NE(setup::startLogoTexture(&w, &h), nullptr);
    EXPECT_GT(w, 0u);

    prism::test::Screen shot;
    ASSERT_TRUE(rig.screen(shot));
    if (const char* keep = std::getenv("START_SCREEN_PNG")) shot.write_png(keep);
    // The logo's blue letters, scaled to 55% of the width or 40% of the height.
    EXPECT_GT(shot.count(40, 110, 255, 12), 2000u);
    // White and grey text of the page (the disc request and the buttons).
    EXPECT_GT(shot.count(255, 255, 255, 8) + shot.count(191, 191, 204, 8), 100u);
    rig.stop();
}

TEST(StartWindow, ReadEventsTakesQuitAndDroppedFiles) {
    PrismEvent events[4] = {};
    events[0].type = PRISM_EVENT_EXIT;
    events[1].type = PRISM_EVENT_SDL;
    prism::sdl::SDL_Event drop{};
    drop.type = prism::sdl::SDL_EVENT_DROP_FILE;
    const char* path = "/discs/game.iso";
    drop.drop.data = path;
    std::memcpy(events[1].payload, &drop, sizeof drop);
    events[2].type = PRISM_EVENT_RESIZED;
    const setup::FrameInput in = setup::readEvents(events);
    EXPECT_TRUE(in.quit);
    ASSERT_EQ(in.droppedFiles.size(), 1u);
    EXPECT_EQ(in.droppedFiles[0], path);
    EXPECT_FALSE(setup::readEvents(events + 2).quit);
}

}  // namespace
