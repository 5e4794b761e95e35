// Two session drivers, each PC with its own guest image, over WebRTC: the
// transport the driver makes from its online settings (internet play, a
// matchmaking server, an invite code), and the in-process link with lost
// and reordered state messages.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "src/recomp/game/online/lobby.h"
#include "src/recomp/game/online/rtc_transport.h"
#include "tests/recomp/game/online/memory_link.h"
#include "tests/recomp/game/online/server_process.h"
#include "tests/recomp/game/online/two_pcs.h"

namespace {

using namespace twopcs;
using nlohmann::json;

constexpr s64 kMs = 1'000'000;

class RtcSessions : public ::testing::Test {
protected:
    void SetUp() override { module().install(); }
    void TearDown() override {
        g_mem = twopcs::realMemory();
        coop::setState(nullptr);
        online::setSession(nullptr);
    }
    // Frames of both PCs in real time (the network runs meanwhile), each
    // clock moving on by 20 ms a frame, until `done` or the time is up.
    template <typename F>
    bool frames(Pc& a, Pc& b, F done, int limit = 600, const std::function<void()>& between = {}) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            a.frame();
            b.frame();
            a.now += 20 * kMs;
            b.now += 20 * kMs;
            if (between) between();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    static void internet(Pc& pc, const std::string& url) {
        pc.config.net = true;
        pc.config.server = url;
        pc.config.ice = "-";
    }
};

// The settings a user sets make the driver's own transport: the host's
// invite code, the joining side's hello over the encrypted link, the host's
// game carried across.
TEST_F(RtcSessions, TheDriversLinkOverWebRtcAndTheHostsGameReachesTheJoiningSide) {
    rtctest::ServerProcess server(MATCHMAKING_SERVER, {"--port", "0"});
    ASSERT_FALSE(server.url().empty()) << server.output();
    Pc host(1, 0), join(2, 0);
    internet(host, server.url());
    internet(join, server.url());
    host.playing(9);
    wr32(kActor1 + 0x44, bits32(100.0f));
    wr8(kActor1 + 0xB4, 17);
    host.frame();
    EXPECT_EQ(host.session.statusCopy(), "contacting the matchmaking server...");
    for (int i = 0; i < 500 && host.session.inviteCode.empty(); ++i) {
        host.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string code = [&] {
        std::lock_guard lock(host.session.statusMutex);
        return host.session.inviteCode;
    }();
    ASSERT_EQ(code.size(), 6u) << host.session.statusCopy();
    EXPECT_EQ(host.session.statusCopy(), "lobby " + code + ": waiting for a player");
    online::placeAtHost(host.ctx);

    join.use();
    wr32(kManagerState, 2);
    wr32(kCurSceneId, 3);
    wr32(kManagerScene, 3);
    wr32(kPlayerTable, kActor1);
    wr32(kPlayerTable + 4, kActor2);
    join.config.code = code;
    // Negotiation takes its own time, more on a loaded machine: up to 3000 frames.
    ASSERT_TRUE(frames(
        host, join, [&] { return host.session.linked.load() && join.session.linked.load(); }, 3000))
        << host.session.statusCopy() << " / " << join.session.statusCopy();
    host.frame();
    join.frame();
    EXPECT_EQ(join.session.statusCopy(), "connected to internet peer (DTLS)");
    EXPECT_EQ(host.session.statusCopy(), "connected to internet peer (DTLS)");
    EXPECT_EQ(join.session.partner, 1u);
    ASSERT_TRUE(frames(host, join, [&] { return join.session.phase.load() == online::kPhaseLoading; }))
        << join.session.statusCopy();
    EXPECT_EQ(join.session.enteringGame.world, 1u);
    EXPECT_EQ(join.session.enteringGame.room, 17u);
    EXPECT_EQ(join.session.enteringGame.pos[0], 100.0f);
    // Player states both ways (every second frame, on the unreliable channel).
    auto publish = [&] {
        for (Pc* pc : {&host, &join}) {
            pc->use();
            online::PlayerState r;
            r.pos[0] = 5;
            online::publishLocalState(r);
        }
    };
    EXPECT_TRUE(frames(
        host, join,
        [&] { return join.session.partnerRecord.pos[0] == 5.0f && host.session.partnerRecord.pos[0] == 5.0f; }, 600,
        publish));
    EXPECT_TRUE(join.session.partnerValid && host.session.partnerValid);
}

// On the in-process link with a third of the state messages lost and the
// rest delivered in swapped pairs, the partner's state still only moves on.
TEST_F(RtcSessions, LostAndReorderedStatesNeverMoveThePartnerBack) {
    static memlink::MemoryBackend* backend = new memlink::MemoryBackend;  // closer threads may outlive the test
    backend->loss = 0.33;
    backend->reorder = true;
    Pc host(1, 0), join(2, 0);
    for (Pc* pc : {&host, &join}) internet(*pc, "ws://matchmaker.test");
    join.config.code = "ABCDEF";
    online::RtcEnvironment env;
    env.backend = backend;
    auto transport = [&](Pc& pc) {
        online::TransportOptions o = online::makeTransportOptions(pc.config);
        return online::makeRtcTransport(o, env);
    };
    online::adoptTransport(transport(host), &host.session);
    online::adoptTransport(transport(join), &join.session);
    host.playing();
    join.playing();
    // The server's part: pairing and the relay of signals.
    std::size_t relayed[2] = {0, 0};
    auto serve = [&] {
        auto sockets = backend->sockets();
        backend->pump();
        for (int from = 0; from < 2; ++from) {
            const auto sent = sockets[from]->received();
            for (std::size_t i = relayed[from]; i < sent.size(); ++i) {
                const json m = json::parse(sent[i]);
                if (m["t"] == "host") sockets[0]->serverSend(R"({"t":"hosted","code":"ABCDEF"})");
                if (m["t"] == "join") {
                    const std::string token(32, 'q');
                    sockets[1]->serverSend(json{{"t", "joined"}, {"token", token}}.dump());
                    sockets[0]->serverSend(json{{"t", "peer-joined"}, {"token", token}}.dump());
                }
                if (m["t"] == "signal")
                    sockets[1 - from]->serverSend(json{{"t", "signal"}, {"data", m["data"]}}.dump());
            }
            relayed[from] = sent.size();
        }
        backend->pump();
    };
    ASSERT_TRUE(frames(
        host, join, [&] { return host.session.linked.load() && join.session.linked.load(); }, 200, serve));
    float last = -1;
    int moves = 0;
    for (int f = 0; f < 200; ++f) {
        join.use();
        online::PlayerState r;
        r.pos[0] = static_cast<float>(f);
        online::publishLocalState(r);
        frames(
            host, join, [] { return false; }, 1, serve);
        if (!host.session.partnerValid) continue;
        const float x = host.session.partnerRecord.pos[0];
        EXPECT_GE(x, last) << "frame " << f;
        if (x > last) ++moves;
        last = x;
    }
    EXPECT_GT(moves, 20) << "states kept arriving";
    EXPECT_TRUE(host.session.linked.load());
}

}  // namespace
