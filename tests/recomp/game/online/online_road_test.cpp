// Online play over the internet on the program's own road: two programs
// (program main with its default host, the menu's window probe), each in a
// window on a private Xvfb with the co-op title's online scenario as its
// game, and our matchmaking server. The [online] section of each PC's
// settings.ini asks for internet play through the server; the host's invite
// code, read from its log as a player would read it off the screen, goes
// into the joining PC's settings. The joining PC then loads the host's game
// over the encrypted peer-to-peer link.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "tests/port/menu/title_module.h"
#include "tests/port/setup/setup_test_util.h"
#include "tests/prism/platform/xvfb_display.h"
#include "tests/recomp/game/online/server_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libvulkan_lvp.so\nleak:libgallium\nleak:libLLVM\n"
           "leak:libglib-2.0.so\nleak:libcrypto.so\n";
}

namespace fs = std::filesystem;

namespace {

class OnlineRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb_.start("1400x600x24")) GTEST_SKIP() << "Xvfb did not start";
        // One game for both PCs: the role comes from each one's settings.
        const fs::path title = ONLINE_TITLE_DIR;
        std::string why;
        ASSERT_TRUE(titletest::buildModule(title, tmp_ / "module.so", why)) << why;
        setuptest::writeBytes(tmp_ / "disc.iso", setuptest::makeGcm(test_support::readText(title / "main.dol"), {}));
    }

    struct Pc {
        pid_t pid = -1;
        fs::path log;
        std::string text() const { return test_support::readText(log); }
    };

    // One program as role, with this [online] section in its settings.ini:
    // the window probe, or the start-screen probe with these switches.
    Pc start(const std::string& role, const std::string& online,
             const std::vector<std::pair<std::string, std::string>>& startScreen = {}) {
        Pc pc;
        pc.log = tmp_ / (role + ".log");
        const fs::path data = tmp_ / (role + "-data");
        fs::create_directories(data / "Quellhaven Recompiled");
        test_support::writeText(data / "Quellhaven Recompiled" / "settings.ini", "[online]\n" + online);
        pc.pid = fork();
        if (pc.pid == 0) {
            setenv("XDG_DATA_HOME", data.c_str(), 1);
            setenv("PROBE_DISC", (tmp_ / "disc.iso").c_str(), 1);
            setenv("PROBE_MODULE", (tmp_ / "module.so").c_str(), 1);
            setenv("QV_BACKGROUND", "1", 1);
            setenv("QV_AUDIO", "0", 1);
            setenv("QV_ALLOW_CPU_GPU", "1", 1);
            if (!std::freopen(pc.log.c_str(), "w", stdout) || !std::freopen(pc.log.c_str(), "a", stderr)) _exit(98);
            if (!startScreen.empty()) {
                for (const auto& [k, v] : startScreen) setenv(k.c_str(), v.c_str(), 1);
                const std::string disc = (tmp_ / "disc.iso").string();
                execl(START_SCREEN_PROBE, START_SCREEN_PROBE, "--window", "640x480", "--disc", disc.c_str(), nullptr);
                _exit(99);
            }
            execl(WINDOW_PROBE, WINDOW_PROBE, "--window", "640x480", nullptr);
            _exit(99);
        }
        return pc;
    }
    static bool waitFor(const Pc& pc, const std::string& part, int seconds = 60) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (pc.text().find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    static void stop(Pc& pc) {
        if (pc.pid <= 0) return;
        kill(pc.pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200 && waitpid(pc.pid, &status, WNOHANG) != pc.pid; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (kill(pc.pid, 0) == 0) {
            kill(pc.pid, SIGKILL);
            waitpid(pc.pid, &status, 0);
        }
        pc.pid = -1;
    }

    // The invite code of the hosting PC's lobby once it waits for a player;
    // empty when it does not.
    std::string lobbyCode(Pc& host) {
        if (!waitFor(host, ": waiting for a player")) return "";
        std::smatch m;
        const std::string log = host.text();
        if (!std::regex_search(log, m, std::regex("\\[online\\] lobby ([A-Z2-9]{6}): waiting for a player"))) return "";
        return m[1];
    }

    prism_test::XvfbDisplay xvfb_;
    test_support::TempDir tmp_{"online-road"};
};

TEST_F(OnlineRoad, TwoProgramsLinkOverWebRtcThroughTheMatchmakingServerFromTheirSettings) {
    rtctest::ServerProcess server(MATCHMAKING_SERVER, {"--port", "0"});
    ASSERT_FALSE(server.url().empty()) << server.output();
    const std::string common = "net=internet\nserver=" + server.url() + "\nice=-\n";
    Pc host = start("host", "mode=host\nname=Hostname\n" + common);
    const std::string code = lobbyCode(host);
    ASSERT_FALSE(code.empty()) << host.text();
    Pc join = start("join", "mode=join\nname=Joiner\ncode=" + code + "\n" + common);
    const bool entered = waitFor(join, "[online] entered player 1's game: world 1 map 2 room 9", 90);
    const bool partner = waitFor(host, "[online] partner: Joiner", 30);
    stop(join);
    stop(host);
    const std::string h = host.text(), j = join.text();
    EXPECT_TRUE(entered) << j;
    EXPECT_TRUE(partner) << h;
    for (const char* line :
         {"[online] contacting the matchmaking server...", "[online] peer link open",
          "[online] connected to internet peer (DTLS)", "[online] received host game: world 1 map 2 room 9"})
        EXPECT_NE(j.find(line), std::string::npos) << line << "\n" << j;
    for (const char* line :
         {"[online] contacting the matchmaking server...", "[online] peer link open",
          "[online] connected to internet peer (DTLS)", "[online] sent host game: world 1 map 2 room 9"})
        EXPECT_NE(h.find(line), std::string::npos) << line << "\n" << h;
    EXPECT_EQ(h.find("FATAL"), std::string::npos) << h;
    EXPECT_EQ(j.find("FATAL"), std::string::npos) << j;
}

// The partner's view on the joining PC: the host's player faces 0x2345
// (9029) with its camera pitch at 0.25, sent as 64 of 255; the joining
// PC's mouse look forces both on the host's player around the game's player
// update, so the title's own facing routine and pitch holder show them.
TEST_F(OnlineRoad, TheJoiningPcShowsTheHostsViewThroughMouseLook) {
    rtctest::ServerProcess server(MATCHMAKING_SERVER, {"--port", "0"});
    ASSERT_FALSE(server.url().empty()) << server.output();
    const std::string common = "net=internet\nserver=" + server.url() + "\nice=-\n";
    Pc host = start("host", "mode=host\nname=Hostname\n" + common);
    const std::string code = lobbyCode(host);
    ASSERT_FALSE(code.empty()) << host.text();
    Pc join = start("join", "mode=join\nname=Joiner\ncode=" + code + "\n" + common);
    const bool reported = waitFor(join, "joiner's view of p1:", 120);
    stop(join);
    stop(host);
    const std::string j = join.text();
    ASSERT_TRUE(reported) << j;
    EXPECT_NE(j.find("joiner's view of p1: yaw 9029 pitch " + std::to_string(std::lround(1000.0 * 64 / 255))),
              std::string::npos)
        << j;
}

// The start screen's Browse Lobbies page, reached as a user reaches it:
// Multiplayer, Browse Lobbies, Refresh lists the public lobby of a hosting
// PC from the matchmaking server, Join takes its id and links.
TEST_F(OnlineRoad, TheStartScreensBrowsePageListsAPublicLobbyAndJoinsItById) {
    rtctest::ServerProcess server(MATCHMAKING_SERVER, {"--port", "0", "--log-messages"});
    ASSERT_FALSE(server.url().empty()) << server.output();
    const std::string common = "net=internet\nserver=" + server.url() + "\nice=-\n";
    Pc host = start("host", "mode=host\nname=Hostname\npublic=1\nlobby_name=Road lobby\n" + common);
    ASSERT_TRUE(waitFor(host, ": waiting for a player")) << host.text();
    Pc join = start("join", "name=Joiner\n" + common,
                    {{"QV_START_CHOICE", "multiplayer"}, {"QV_MENU_CLICK", "0:Browse Lobbies;0:Refresh;0:Join"}});
    const bool linked = waitFor(join, "[online] peer link open", 90);
    const bool hostLinked = waitFor(host, "[online] peer link open", 30);
    stop(join);
    stop(host);
    const std::string j = join.text(), sv = server.output();
    EXPECT_TRUE(linked) << j;
    EXPECT_TRUE(hostLinked) << host.text();
    for (const char* step : {"[menu-click] Browse Lobbies", "[menu-click] Refresh", "[menu-click] Join"})
        EXPECT_NE(j.find(step), std::string::npos) << step << "\n" << j;
    EXPECT_NE(sv.find("\"t\":\"list\""), std::string::npos) << sv;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(sv, m, std::regex("\"id\":\"([^\"]+)\"[^\\n]*\"t\":\"join\""))) << sv;
    EXPECT_EQ(j.find("FATAL"), std::string::npos) << j;
}

}  // namespace

namespace {

// Steam chosen in the settings of a build without the Steam SDK: the
// program's own start reaches the Steam transport, which fails with a clear
// text, and nothing is written next to the program.
TEST_F(OnlineRoad, SteamChosenInTheSettingsOfABuildWithoutSteamSaysSo) {
    Pc host = start("steam-host", "mode=host\nname=Hostname\nnet=internet\nsteam=1\n");
    const bool said = waitFor(host, "this build has no Steam (it was built without the Steamworks SDK)", 60);
    stop(host);
    EXPECT_TRUE(said) << host.text();
    EXPECT_EQ(host.text().find("FATAL"), std::string::npos) << host.text();
    EXPECT_FALSE(std::filesystem::exists(fs::path(WINDOW_PROBE).parent_path() / "steam_appid.txt"));
}

}  // namespace
