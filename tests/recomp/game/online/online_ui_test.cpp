// The multiplayer page, the online settings page and the join overlay,
// drawn headless with Dear ImGui and driven by the mouse: the pages' buttons
// and when they are disabled, Direct Connect's first frame, a lobby opened
// and started from the page (1 returned once), and "Leave lobby" / "Back to
// start" restarting the program.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include <thread>

#include "src/recomp/game/online/host_links.h"
#include "src/recomp/game/online/lobby.h"
#include "src/recomp/game/online/lobby_list.h"
#include "src/recomp/game/online/rtc_transport.h"
#include "src/recomp/game/online/session.h"
#include "src/recomp/game/online/ui/online_ui.h"
#include "tests/recomp/game/online/server_process.h"
#include "tests/recomp/game/online/two_pcs.h"

// GLib keeps a block of its own to the end of the process (GStreamer's and
// libsoup's one-time set-up), and a peer whose pipeline is still being
// stopped on its own thread at exit leaves its DTLS state with OpenSSL;
// ours are checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\nleak:libcrypto.so\n"; }

namespace {

using namespace recomp;
using namespace recomp::online;

int g_restarts = 0;

class OnlineUi : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 720);
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        recordButtons(&buttons_);
        setMultiplayerPage(0);
        storeSavedConfig(Config{});
        HostLinks links;
        links.restartProgram = [] { ++g_restarts; };
        setHostLinks(links);
        g_restarts = 0;
        setSession(&session_);
        session_.configSource = [this] { return config_; };
    }
    void TearDown() override {
        closeLobby();
        recordButtons(nullptr);
        setHostLinks({});
        setSession(nullptr);
        storeSavedConfig(Config{});
        ImGui::DestroyContext();
    }

    // One frame of a page inside a window, as the start screen draws it.
    int frame(const std::function<int()>& page) {
        buttons_.clear();
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        int r = 0;
        if (inWindow_) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::Begin("##setup", nullptr, ImGuiWindowFlags_NoDecoration);
            r = page();
            ImGui::End();
        } else {
            r = page();  // a window of its own, as the main loop's overlay pass draws it
        }
        ImGui::Render();
        return r;
    }
    bool inWindow_ = true;
    int menu() {
        return frame([] { return drawMultiplayerMenu(1.0f); });
    }

    const ButtonRecord* button(const std::string& label) {
        for (const ButtonRecord& b : buttons_)
            if (b.label == label) return &b;
        return nullptr;
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const ButtonRecord& b : buttons_) out.push_back(b.label);
        return out;
    }

    // Presses and releases the button over two frames; the result of the
    // frame that sees the click.
    int click(const std::string& label, const std::function<int()>& page) {
        const ButtonRecord* b = button(label);
        EXPECT_NE(b, nullptr) << label;
        if (!b) return -1;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2((b->x0 + b->x1) / 2, (b->y0 + b->y1) / 2);
        io.MouseDown[0] = true;
        frame(page);
        io.MouseDown[0] = false;
        const int r = frame(page);
        io.MousePos = ImVec2(-1, -1);
        return r;
    }
    int clickMenu(const std::string& label) {
        return click(label, [] { return drawMultiplayerMenu(1.0f); });
    }

    std::vector<ButtonRecord> buttons_;
    Session session_;
    Config config_;
};

TEST_F(OnlineUi, TheMainPageOffersFourWaysAndEachPageComesBack) {
    EXPECT_EQ(menu(), 0);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Host Online", "Browse Lobbies", "Join by Code", "Direct Connect",
                                                  "Settings", "Back"}));
    struct Case {
        const char* button;
        int page;
    };
    for (const Case c : {Case{"Host Online", 1}, Case{"Browse Lobbies", 2}, Case{"Join by Code", 3},
                         Case{"Direct Connect", 4}, Case{"Settings", 5}}) {
        clickMenu(c.button);
        EXPECT_EQ(multiplayerPage(), c.page) << c.button;
        menu();
        clickMenu("Back");
        EXPECT_EQ(multiplayerPage(), 0) << c.button;
        menu();
    }
    EXPECT_EQ(clickMenu("Back"), 2);
}

TEST_F(OnlineUi, InternetPagesNeedAServerOrSteamAndJoiningNeedsSixCharacters) {
    setMultiplayerPage(1);
    menu();
    ASSERT_NE(button("Create lobby"), nullptr);
    EXPECT_FALSE(button("Create lobby")->enabled);
    EXPECT_NE(button("Open Settings"), nullptr);  // the warning's way out
    Config c;
    c.server = "ws://localhost:8787";
    storeSavedConfig(c);
    menu();
    EXPECT_TRUE(button("Create lobby")->enabled);
    c.lobbyName.clear();
    storeSavedConfig(c);
    menu();
    EXPECT_FALSE(button("Create lobby")->enabled);
    setMultiplayerPage(3);
    c.code = "AB12C";
    storeSavedConfig(c);
    menu();
    EXPECT_FALSE(button("Join")->enabled);
    c.code = "AB12CD";
    storeSavedConfig(c);
    menu();
    EXPECT_TRUE(button("Join")->enabled);
    c.server.clear();
    c.steam = true;
    storeSavedConfig(c);
    menu();
    EXPECT_TRUE(button("Join")->enabled);
}

TEST_F(OnlineUi, DirectConnectsFirstFrameSwitchesASavedInternetConfigToDirect) {
    Config c;
    c.net = true;
    c.mode = 1;
    storeSavedConfig(c);
    setMultiplayerPage(4);
    menu();
    EXPECT_FALSE(savedConfig().net);
    EXPECT_FALSE(button("Open lobby")->enabled);  // no address yet
    c = savedConfig();
    c.address = "127.0.0.1";
    storeSavedConfig(c);
    menu();
    EXPECT_TRUE(button("Open lobby")->enabled);
}

TEST_F(OnlineUi, ALobbyOpenedAndStartedFromThePageStartsTheGameOnce) {
    const int port = twopcs::freePort();
    Config c;
    c.mode = 1;
    c.address = "127.0.0.1";
    c.port = port;
    c.name = "Hostname";
    storeSavedConfig(c);
    setMultiplayerPage(4);
    menu();
    clickMenu("Open lobby");
    EXPECT_TRUE(lobbyPageShown());
    // A player joins the lobby from another PC.
    Lobby joiner;
    Config j = c;
    j.mode = 2;
    j.name = "Joiner";
    s64 now = 1'000'000'000;
    joiner.clock = [&now] { return now; };
    joiner.open(j);
    for (int i = 0; i < 100 && !pollLobby().partnerPresent; ++i) {
        now += 100'000'000;
        joiner.poll();
        menu();
    }
    ASSERT_TRUE(pollLobby().partnerPresent);
    menu();
    ASSERT_NE(button("Start the game"), nullptr);
    EXPECT_TRUE(button("Start the game")->enabled);
    int result = clickMenu("Start the game");
    for (int i = 0; i < 3 && result == 0; ++i) result = menu();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(multiplayerPage(), 0);
    EXPECT_EQ(menu(), 0);  // once only
    // The lobby's transport waits for the in-game driver.
    EXPECT_NE(session().pending, nullptr);
    for (int i = 0; i < 20 && !joiner.poll().started; ++i) {}
    EXPECT_TRUE(joiner.poll().started);
}

TEST_F(OnlineUi, TheSettingsPageShowsTheStatusAndLeavingRestartsTheProgram) {
    Config saved;
    saved.mode = 2;
    saved.name = "Me";
    storeSavedConfig(saved);
    session_.setStatus("waiting: joining 10.0.0.5:28555");
    auto page = [] { return drawSettingsPage() ? 1 : 0; };
    frame(page);
    EXPECT_NE(button("Leave lobby"), nullptr);
    click("Leave lobby", page);
    EXPECT_EQ(g_restarts, 1);
    storeSavedConfig(Config{});
    frame(page);
    EXPECT_EQ(button("Leave lobby"), nullptr);
}

TEST_F(OnlineUi, TheJoinOverlayCoversTheScreenWhileJoiningAndOffersTheWayBack) {
    auto overlay = [] {
        drawJoinOverlay();
        return 0;
    };
    inWindow_ = false;
    session_.phase.store(kPhaseAsking);
    frame(overlay);
    ASSERT_NE(button("Back to start"), nullptr);
    ImGuiWindow* w = ImGui::FindWindowByName("Joining player 1##online-loading");
    ASSERT_NE(w, nullptr);
    click("Back to start", overlay);
    EXPECT_EQ(g_restarts, 1);
    session_.phase.store(kPhaseIn);
    frame(overlay);
    EXPECT_EQ(button("Back to start"), nullptr);
}

// Browse Lobbies on our matchmaking server: Refresh lists the public lobby,
// Join takes its id and opens the lobby, whose transport pairs with the host.
TEST_F(OnlineUi, BrowseListsThePublicLobbiesAndJoinsOneByItsId) {
    rtctest::ServerProcess server(MATCHMAKING_SERVER, {"--port", "0"});
    ASSERT_FALSE(server.url().empty()) << server.output();
    TransportOptions h;
    h.internet = true;
    h.host = true;
    h.server = server.url();
    h.ice = "-";
    h.isPublic = true;
    h.lobbyName = "Ollo's house";
    auto host = makeRtcTransport(h);
    for (int i = 0; i < 500 && host->status().code.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(host->status().code.empty()) << host->status().text;

    resetLobbyListForTests();
    Config c;
    c.server = server.url();
    c.ice = "-";
    storeSavedConfig(c);
    setMultiplayerPage(2);
    menu();
    clickMenu("Refresh");
    for (int i = 0; i < 500 && !button("Join"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        menu();
    }
    ASSERT_NE(button("Join"), nullptr) << lobbyList().error;
    EXPECT_TRUE(button("Join")->enabled);
    const std::string id = lobbyList().lobbies.at(0).id;
    clickMenu("Join");
    EXPECT_EQ(multiplayerPage(), 6);
    EXPECT_EQ(savedConfig().lobbyId, id);
    EXPECT_EQ(savedConfig().mode, 2);
    EXPECT_TRUE(savedConfig().net);
    // Both ends open their channels at their own moments: until both have.
    LobbyView v;
    for (int i = 0; i < 1000; ++i) {
        v = pollLobby();
        if (v.status == "connected (encrypted peer-to-peer link)" && host->status().ready) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(v.status, "connected (encrypted peer-to-peer link)");
    EXPECT_TRUE(host->status().ready);
}

}  // namespace
