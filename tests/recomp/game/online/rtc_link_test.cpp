// The WebRTC transport on the real network pieces: GStreamer's webrtcbin
// peers on loopback, libsoup sockets, our matchmaking server in a process of
// its own (ws:// and wss:// with a CA made here), and a scripted server that
// sends what a hostile or broken one might.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "src/recomp/game/online/lobby_list.h"
#include "src/recomp/game/online/rtc_transport.h"
#include "src/recomp/game/online/signalling.h"
#include "tests/recomp/game/online/server_process.h"
#include "tests/support/tls_server.h"

namespace {

using namespace recomp::online;
using nlohmann::json;
using recomp::u64;
using recomp::u8;
using rtctest::ServerProcess;

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TransportOptions options(bool host, const std::string& server) {
    TransportOptions o;
    o.internet = true;
    o.host = host;
    o.server = server;
    o.ice = "-";  // loopback: no STUN
    o.lobbyName = "Test lobby";
    o.build = "test-build";
    return o;
}

// The trusted roots of this process: a CA made here, named through
// SSL_CERT_FILE before the first secure socket.
class TestRoots : public ::testing::Environment {
public:
    void SetUp() override {
        ca = std::make_unique<test_support::TestCa>("Tandry test CA");
        const test_support::CertKey cert = ca->issue({"localhost"});
        test_support::writeText(dir.path() / "ca.pem", ca->pem());
        test_support::writeText(dir.path() / "cert.pem", cert.certPem);
        test_support::writeText(dir.path() / "key.pem", cert.keyPem);
        setenv("SSL_CERT_FILE", (dir.path() / "ca.pem").c_str(), 1);
    }
    std::unique_ptr<test_support::TestCa> ca;
    test_support::TempDir dir{"tandry-roots"};
};
TestRoots* g_roots = static_cast<TestRoots*>(::testing::AddGlobalTestEnvironment(new TestRoots));

// A host and a joiner by code through the server at url, until both are
// ready; the host's code.
std::string pairByCode(const std::string& url, std::unique_ptr<Transport>& host, std::unique_ptr<Transport>& join) {
    host = makeRtcTransport(options(true, url));
    EXPECT_TRUE(waitFor([&] { return !host->status().code.empty() || host->status().failed; })) << host->status().text;
    TransportOptions j = options(false, url);
    j.code = host->status().code;
    join = makeRtcTransport(j);
    EXPECT_TRUE(waitFor([&] { return (host->status().ready && join->status().ready) || join->status().failed; }))
        << host->status().text << " / " << join->status().text;
    return j.code;
}

// Sends messages of 1 to 1200 bytes from `from` to `to` on one channel (at
// most 16 unread at a time, as the game's own traffic never comes near the
// channel's buffer); what arrived, by length.
std::multiset<std::size_t> exchange(Transport& from, Transport& to, bool reliable, std::size_t step) {
    std::multiset<std::size_t> got;
    std::vector<u8> msg(1200);
    u8 buf[1300];
    auto drain = [&] {
        u64 peer = 0;
        for (std::size_t r; (r = to.receive(peer, buf, sizeof buf)) > 0;) {
            bool same = true;
            for (std::size_t i = 0; i < r; ++i) same &= buf[i] == static_cast<u8>(r + i);
            EXPECT_TRUE(same) << r;
            got.insert(r);
        }
    };
    std::size_t sent = 0;
    for (std::size_t n = 1; n <= 1200; n += step) {
        for (std::size_t i = 0; i < n; ++i) msg[i] = static_cast<u8>(n + i);
        from.send(0, msg.data(), n, reliable);
        ++sent;
        if (!reliable) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        waitFor(
            [&] {
                drain();
                return sent - got.size() < 16;
            },
            5000);
    }
    waitFor(
        [&] {
            drain();
            return got.size() >= sent;
        },
        5000);
    return got;
}

TEST(RtcLink, TwoTransportsPairByCodeAndByLobbyIdAndCarryEveryLength) {
    auto owned =
        std::make_unique<ServerProcess>(MATCHMAKING_SERVER, std::vector<std::string>{"--port", "0", "--log-messages"});
    ServerProcess& server = *owned;
    ASSERT_FALSE(server.url().empty()) << server.output();
    std::unique_ptr<Transport> host, join;
    const std::string code = pairByCode(server.url(), host, join);
    ASSERT_EQ(code.size(), 6u);
    ASSERT_TRUE(host->status().ready);
    ASSERT_TRUE(join->status().ready);
    EXPECT_EQ(join->status().text, "connected (encrypted peer-to-peer link)");

    // Every length both ways on the reliable channel, in order.
    for (auto [a, b] : {std::pair{join.get(), host.get()}, std::pair{host.get(), join.get()}}) {
        const std::multiset<std::size_t> got = exchange(*a, *b, true, 1);
        EXPECT_EQ(got.size(), 1200u);
        EXPECT_EQ(*got.begin(), 1u);
        EXPECT_EQ(*got.rbegin(), 1200u);
    }
    // A sample of lengths on the unordered, unretransmitted one.
    for (auto [a, b] : {std::pair{join.get(), host.get()}, std::pair{host.get(), join.get()}})
        EXPECT_EQ(exchange(*a, *b, false, 37).size(), 33u);

    // The server saw compact JSON with sorted members only.
    const std::vector<std::string> seen = server.received();
    ASSERT_GE(seen.size(), 4u);
    for (const std::string& text : seen) EXPECT_EQ(json::parse(text).dump(), text);
    EXPECT_NE(seen[0].find("\"t\":\"host\""), std::string::npos);

    // A public lobby, found in the list and joined by its id.
    TransportOptions h = options(true, server.url());
    h.isPublic = true;
    h.lobbyName = "Listed one";
    auto host2 = makeRtcTransport(h);
    ASSERT_TRUE(waitFor([&] { return !host2->status().code.empty(); }));
    resetLobbyListForTests();
    refreshLobbies(server.url());
    ASSERT_TRUE(waitFor([] { return !lobbyList().busy; }));
    const LobbyList list = lobbyList();
    EXPECT_EQ(list.error, "");
    ASSERT_EQ(list.lobbies.size(), 1u) << "the private lobby and the full one are not listed";
    EXPECT_EQ(list.lobbies[0].name, "Listed one");
    EXPECT_EQ(list.lobbies[0].build, "test-build");
    EXPECT_EQ(list.lobbies[0].players, 1);
    EXPECT_EQ(list.lobbies[0].max, 2);
    TransportOptions j = options(false, server.url());
    j.lobbyId = list.lobbies[0].id;
    auto join2 = makeRtcTransport(j);
    EXPECT_TRUE(waitFor([&] { return host2->status().ready && join2->status().ready; }))
        << host2->status().text << " / " << join2->status().text;

    // The joining player leaves: the host waits again.
    join2.reset();
    EXPECT_TRUE(waitFor([&] {
        return host2->status().text == "lobby " + host2->status().code + ": waiting for a player";
    })) << host2->status().text;
    // The server goes: the ready links go on without it.
    owned.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(join->status().ready) << join->status().text;
    EXPECT_TRUE(host->status().ready) << host->status().text;
    const u8 ping[3] = {1, 2, 3};
    join->send(0, ping, 3, true);
    u8 buf[8];
    u64 peer = 0;
    EXPECT_TRUE(waitFor([&] { return host->receive(peer, buf, sizeof buf) == 3; }));
}

TEST(RtcLink, WssWorksWithTheCaAndFailsWithoutIt) {
    ServerProcess server(MATCHMAKING_SERVER, {"--port", "0", "--cert", (g_roots->dir.path() / "cert.pem").string(),
                                              "--key", (g_roots->dir.path() / "key.pem").string()});
    ASSERT_EQ(server.url().rfind("wss://", 0), 0u) << server.output();
    EXPECT_EQ(rootCertificatesPath(), (g_roots->dir.path() / "ca.pem").string());
    std::unique_ptr<Transport> host, join;
    pairByCode(server.urlAs("localhost"), host, join);
    EXPECT_TRUE(host->status().ready) << host->status().text;
    EXPECT_TRUE(join->status().ready) << join->status().text;

    // Roots that do not know the test's CA: refused. (On a server of its
    // own: GnuTLS would resume the session above without a new check.)
    ServerProcess fresh(MATCHMAKING_SERVER, {"--port", "0", "--cert", (g_roots->dir.path() / "cert.pem").string(),
                                             "--key", (g_roots->dir.path() / "key.pem").string()});
    std::mutex m;
    std::string error;
    rtc::Socket::Callbacks cb;
    cb.error = [&](const std::string& text) {
        std::lock_guard lock(m);
        error = text;
    };
    bool opened = false;
    cb.open = [&] {
        std::lock_guard lock(m);
        opened = true;
    };
    test_support::TestCa other("Another CA");
    test_support::writeText(g_roots->dir.path() / "other.pem", other.pem());
    std::shared_ptr<rtc::Socket> s = rtc::defaultBackend().makeSocket({(g_roots->dir.path() / "other.pem").string()});
    s->setCallbacks(cb);
    ASSERT_TRUE(s->open(fresh.urlAs("localhost")));
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard lock(m);
        return !error.empty();
    }));
    s->clearCallbacks();
    s->close();
    EXPECT_FALSE(opened);
}

// What a hostile or broken server sends, one script each.
TEST(RtcLink, AHostileServersMessagesAreDroppedOrIgnored) {
    const json hosted = {{"t", "hosted"}, {"code", "AFTER1"}};
    {
        // Tokens one short and one long make no peer: no offer reaches it.
        auto server = rtctest::scripted(json::array({{{"send", {{"t", "joined"}, {"token", std::string(31, 'a')}}}},
                                                     {{"send", {{"t", "joined"}, {"token", std::string(33, 'a')}}}},
                                                     {{"send", hosted}}}));
        TransportOptions o = options(false, server->url());
        o.code = "ABCDEF";
        auto join = makeRtcTransport(o);
        EXPECT_TRUE(waitFor([&] { return join->status().code == "AFTER1"; })) << join->status().text;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(server->received().size(), 1u) << "only the join: " << server->output();
        EXPECT_FALSE(join->status().failed);
    }
    {
        // A 1 MiB message and text that is not JSON are dropped with a line;
        // what follows is read.
        testing::internal::CaptureStdout();
        auto server = rtctest::scripted(
            json::array({{{"filler", 1 << 20}}, {{"text", "{\"t\":\"hosted\",\"code\":"}}, {{"send", hosted}}}));
        auto host = makeRtcTransport(options(true, server->url()));
        const bool read = waitFor([&] { return host->status().code == "AFTER1"; });
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(read) << host->status().text;
        EXPECT_NE(log.find("bytes, longer than 64 KiB)"), std::string::npos) << log;
        EXPECT_NE(log.find("(21 bytes, not JSON)"), std::string::npos) << log;
    }
    {
        // A server that closes before the link is ready.
        auto server = rtctest::scripted(json::array({{{"close", true}}}));
        auto host = makeRtcTransport(options(true, server->url()));
        EXPECT_TRUE(waitFor([&] { return host->status().failed; }));
        EXPECT_EQ(host->status().text, "error: lost the matchmaking server");
    }
    {
        // Nobody listening.
        std::string url;
        {
            auto gone = rtctest::scripted(json::array());
            url = gone->url();
        }
        auto host = makeRtcTransport(options(true, url));
        EXPECT_TRUE(waitFor([&] { return host->status().failed; }));
        EXPECT_EQ(host->status().text.rfind("error: cannot reach the matchmaking server (", 0), 0u)
            << host->status().text;
    }
}

// Destroying a transport while the server is still being contacted, or
// while the peers negotiate, returns at once.
TEST(RtcLink, DestroyingWhileContactingOrNegotiatingReturnsAtOnce) {
    auto silent = rtctest::scripted(json::array({{{"sleep", 30}}}));
    for (int i = 0; i < 4; ++i) {
        auto t = makeRtcTransport(options(true, silent->url()));
        if (i % 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        t.reset();
    }
    ServerProcess server(MATCHMAKING_SERVER, {"--port", "0"});
    auto host = makeRtcTransport(options(true, server.url()));
    ASSERT_TRUE(waitFor([&] { return !host->status().code.empty(); }));
    TransportOptions j = options(false, server.url());
    j.code = host->status().code;
    auto join = makeRtcTransport(j);
    ASSERT_TRUE(waitFor([&] { return join->status().text == "negotiating a peer-to-peer connection..."; }));
    join.reset();
    host.reset();
}

// The program ends while peers negotiate, while they are being stopped on
// their closer threads, and with one nobody closed: in a process of its own
// (RtcExitChild), a few times, it ends cleanly. A pipeline's DTLS threads
// must not outlive OpenSSL's state.
TEST(RtcExit, EndingTheProgramWhilePeersNegotiateOrStopIsClean) {
    for (int run = 0; run < 4; ++run) {
        const pid_t pid = fork();
        if (pid == 0) {
            const char* self = "/proc/self/exe";
            execl(self, self, "--gtest_also_run_disabled_tests", "--gtest_filter=RtcExitChild.*", nullptr);
            _exit(99);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "run " << run << ": " << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exit code") << " "
            << (WIFEXITED(status) ? WEXITSTATUS(status) : 0);
    }
}

TEST(RtcExitChild, DISABLED_PeersNegotiatingAtExit) {
    ServerProcess server(MATCHMAKING_SERVER, {"--port", "0"});
    ASSERT_FALSE(server.url().empty());
    std::vector<std::unique_ptr<Transport>> kept;
    for (int i = 0; i < 3; ++i) {
        auto host = makeRtcTransport(options(true, server.url()));
        ASSERT_TRUE(waitFor([&] { return !host->status().code.empty(); }));
        TransportOptions j = options(false, server.url());
        j.code = host->status().code;
        auto join = makeRtcTransport(j);
        ASSERT_TRUE(waitFor([&] { return join->status().text == "negotiating a peer-to-peer connection..."; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * i));
        if (i == 2) {
            kept.push_back(std::move(host));
            kept.push_back(std::move(join));
        }
    }
    // The last pair stays open; the process ends with it.
    static std::vector<std::unique_ptr<Transport>>* leftOpen = new std::vector<std::unique_ptr<Transport>>;
    *leftOpen = std::move(kept);
}

// The lobby list against scripted replies.
class LobbyListReplies : public ::testing::Test {
protected:
    void SetUp() override { resetLobbyListForTests(); }
    void TearDown() override {
        setLobbyListEnvironment(nullptr, {});
        resetLobbyListForTests();
    }
    LobbyList ask(const json& script, bool wait = true) {
        server_ = rtctest::scripted(script);
        refreshLobbies(server_->url());
        if (wait) {
            EXPECT_TRUE(waitFor([] { return !lobbyList().busy; }));
        }
        return lobbyList();
    }
    std::unique_ptr<ServerProcess> server_;
};

TEST_F(LobbyListReplies, TheFirst200WithAnIdAreKeptInOrderWithTheirDefaults) {
    json lobbies = json::array();
    lobbies.push_back({{"name", "no id"}});
    lobbies.push_back("not an object");
    for (int i = 0; i < 250; ++i) lobbies.push_back({{"id", "L" + std::to_string(i)}, {"players", i % 2}});
    lobbies[2]["name"] = std::string(60, 'n') + "\nline";
    lobbies[2]["build"] = std::string(60, 'b');
    lobbies[2]["password"] = true;
    lobbies[2]["max"] = 4;
    const LobbyList list = ask(json::array({{{"send", {{"t", "lobbies"}, {"lobbies", lobbies}}}}}));
    EXPECT_TRUE(list.done);
    EXPECT_EQ(list.error, "");
    ASSERT_EQ(list.lobbies.size(), 200u);
    EXPECT_EQ(list.lobbies.front().id, "L0");
    EXPECT_EQ(list.lobbies.back().id, "L199");
    EXPECT_EQ(list.lobbies[0].name, std::string(24, 'n')) << "names are cut to 24";
    EXPECT_EQ(list.lobbies[0].build.size(), kLobbyBuildMax);
    EXPECT_TRUE(list.lobbies[0].password);
    EXPECT_EQ(list.lobbies[0].max, 4);
    EXPECT_EQ(list.lobbies[1].max, 2);
    EXPECT_EQ(list.lobbies[1].players, 1);
    EXPECT_FALSE(list.lobbies[1].password);
    EXPECT_EQ(server_->received(), std::vector<std::string>{"{\"t\":\"list\"}"});
}

TEST_F(LobbyListReplies, EndingsOfARequestInATable) {
    struct Case {
        const char* what;
        json script;
        std::string error;
        bool done;
    };
    const json good = {{"t", "lobbies"}, {"lobbies", json::array({{{"id", "A"}}})}};
    const Case cases[] = {
        {"a wrong type abandons the reply; the close ends it",
         json::array({{{"send", {{"t", "lobbies"}, {"lobbies", json::array({{{"id", "A"}, {"players", "2"}}})}}}},
                      {{"sleep", 0.2}},
                      {{"close", true}}}),
         "the matchmaking server closed the connection", false},
        {"an error message is not a list",
         json::array({{{"send", {{"t", "error"}, {"error", "server-full"}}}}, {{"close", true}}}),
         "the matchmaking server closed the connection", false},
        {"bad JSON and other kinds are passed over",
         json::array({{{"text", "{oops"}}, {{"send", {{"t", "hosted"}, {"code", "X"}}}}, {{"send", good}}}), "", true},
        {"a close right after a good reply keeps the list", json::array({{{"send", good}}, {{"close", true}}}), "",
         true},
    };
    for (const Case& c : cases) {
        resetLobbyListForTests();
        const LobbyList list = ask(c.script);
        EXPECT_EQ(list.error, c.error) << c.what;
        EXPECT_EQ(list.done, c.done) << c.what;
        EXPECT_EQ(list.lobbies.size(), c.done ? 1u : 0u) << c.what;
    }
    // A failure after a success keeps the old list and shows why.
    resetLobbyListForTests();
    ask(json::array({{{"send", good}}}));
    const LobbyList after = ask(json::array({{{"close", true}}}));
    EXPECT_TRUE(after.done);
    EXPECT_EQ(after.lobbies.size(), 1u);
    EXPECT_EQ(after.error, "the matchmaking server closed the connection");
    for (const char* bad : {"http://x", "ws://"}) {
        refreshLobbies(bad);
        EXPECT_EQ(lobbyList().error, "the matchmaking server address must start with ws:// or wss://");
    }
}

TEST_F(LobbyListReplies, ASilentServerTimesOutAndASecondRefreshWaitsForTheFirst) {
    std::atomic<std::int64_t> now{0};
    setLobbyListEnvironment(nullptr, [&] { return now.load(); });
    const LobbyList running = ask(json::array({{{"sleep", 30}}}), false);
    EXPECT_TRUE(running.busy);
    waitFor([&] { return server_->received().size() == 1; });
    refreshLobbies("ws://127.0.0.1:1");  // ignored while one runs
    now = kLobbyListTimeout;
    EXPECT_TRUE(lobbyList().busy) << "at the limit itself";
    now = kLobbyListTimeout + 1;
    const LobbyList list = lobbyList();
    EXPECT_FALSE(list.busy);
    EXPECT_EQ(list.error, "the matchmaking server did not answer within 10 s");
    EXPECT_EQ(server_->received().size(), 1u);
}

}  // namespace
