// The start screen's own frame loop on the platform's entry points, in a
// window on a private Xvfb: a quit request leaves it, and a saved disc with
// the "singleplayer" launch mode builds (stand-in build) and starts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../setup/setup_test_util.h"
#include "port/base/data_location.h"
#include "port/base/install_ini.h"
#include "port/setup/testing.h"
#include "port/start/start_ui.h"
#include "prism/prism.h"
#include "prism/sdl/sdl3.h"
#include "src/recomp/game/online/online.h"
#include "window_rig.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n";
}

using namespace setuptest;

namespace {

TEST(StartLoop, QuitLeavesAndASavedDiscStartsTheChosenMode) {
    prism::test::XvfbScreen x;
    std::string why;
    if (!x.start(why)) GTEST_SKIP() << why;
    TempDir t;
    writeBytes(t / "usa.iso", makeGcm(makeDol("game USA!"), {{"a.bin", "a"}}, {"GQVE01"}));
    setup::Services s = setup::defaultServices();
    s.identifyDol = markerIdentify;
    s.inputs = [](setup::Release) {
        setup::BuildInputs in;
        in.symbols = "us symbols\n";
        return in;
    };
    s.buildModule = [](const setup::DiscImage&, const setup::BuildContext& ctx) -> support::Result<> {
        ctx.progress("stage", 1.0f);
        return {};
    };
    setup::testing::setServices(s);

    const std::string config = (t / "config").string();
    PrismConfig cfg{};
    cfg.app_name = "Tandry start test";
    cfg.config_dir = config.c_str();
    cfg.cache_dir = config.c_str();
    cfg.backend = 4;
    cfg.allow_cpu_adapter = 1;
    cfg.window_width = 640;
    cfg.window_height = 480;
    prism_initialize(0, nullptr, &cfg);

    // Nothing saved: the screen waits until the quit request.
    port::installRecord() = {};
    prism::sdl::SDL_Event quit{};
    quit.type = prism::sdl::SDL_EVENT_QUIT;
    ASSERT_TRUE(prism::sdl::SDL_PushEvent(&quit));
    setup::StartChoice choice;
    EXPECT_FALSE(setup::runStartScreen({}, choice));

    port::installRecord().usDisc = (t / "usa.iso").string();
    recomp::online::setStartMode(-1);
    setup::LaunchOptions options;
    options.startMode = "singleplayer";
    EXPECT_TRUE(setup::runStartScreen(options, choice));
    EXPECT_EQ(choice.release, setup::Release::Usa);
    EXPECT_EQ(choice.discPath, (t / "usa.iso").string());
    EXPECT_TRUE(choice.usaOk);
    EXPECT_EQ(recomp::online::startMode(), 0);

    prism_shutdown();
    setup::testing::setServices(setup::defaultServices());
}

}  // namespace
