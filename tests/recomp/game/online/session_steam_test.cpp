// Two session drivers, each PC with its own guest image and its own Steam
// account on the in-process fake Steam service: the transport each driver
// makes from the settings a user sets (internet play through Steam, the
// host's invite code on the joining side), the host's game carried across,
// player states both ways, and states over a lossy route.
#include <gtest/gtest.h>

#include "src/recomp/game/online/steam_transport.h"
#include "tests/recomp/game/online/fake_steam.h"
#include "tests/recomp/game/online/two_pcs.h"

namespace {

using namespace twopcs;

constexpr s64 kMs = 1'000'000;

class SteamSessions : public ::testing::Test {
protected:
    void SetUp() override {
        module().install();
        for (Pc* pc : {&host, &join}) {
            pc->config.net = true;
            pc->config.steam = true;
        }
    }
    void TearDown() override {
        online::resetSteamForTests(nullptr);
        g_mem = twopcs::realMemory();
        coop::setState(nullptr);
        online::setSession(nullptr);
    }
    // One frame of a PC as its own account: the Steam client a transport
    // made now starts with is that PC's (each transport keeps its own).
    void frame(Pc& pc) {
        online::resetSteamForTests(pc.config.mode == 1 ? &hostAccount : &joinAccount);
        pc.frame();
        pc.now += 20 * kMs;
    }
    template <typename F>
    bool frames(F done, int limit = 300, const std::function<void()>& between = {}) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            frame(host);
            frame(join);
            if (between) between();
        }
        return done();
    }
    // The host in its lobby, the joining side given its code, both linked.
    void link() {
        host.playing(9);
        wr32(kActor1 + 0x44, bits32(100.0f));
        wr8(kActor1 + 0xB4, 17);
        frame(host);
        frame(host);
        const std::string code = [&] {
            std::lock_guard lock(host.session.statusMutex);
            return host.session.inviteCode;
        }();
        ASSERT_EQ(code.size(), 6u) << host.session.statusCopy();
        EXPECT_EQ(host.session.statusCopy(), "Steam lobby " + code + ": waiting for a player");
        online::placeAtHost(host.ctx);
        join.use();
        wr32(kManagerState, 2);
        wr32(kCurSceneId, 3);
        wr32(kManagerScene, 3);
        wr32(kPlayerTable, kActor1);
        wr32(kPlayerTable + 4, kActor2);
        join.config.code = code;
        ASSERT_TRUE(frames([&] { return host.session.linked.load() && join.session.linked.load(); }))
            << host.session.statusCopy() << " / " << join.session.statusCopy();
    }

    fakesteam::Service service;
    fakesteam::Client& hostAccount = service.addAccount(11, "Ana");
    fakesteam::Client& joinAccount = service.addAccount(22, "Ben");
    Pc host{1, 0}, join{2, 0};
};

TEST_F(SteamSessions, TheDriversLinkOverSteamAndTheHostsGameReachesTheJoiningSide) {
    ASSERT_NO_FATAL_FAILURE(link());
    frame(host);
    frame(join);
    EXPECT_EQ(host.session.statusCopy(), "connected to the other player over Steam");
    EXPECT_EQ(join.session.statusCopy(), "connected to the other player over Steam");
    EXPECT_EQ(join.session.partner, 1u);
    EXPECT_EQ(hostAccount.accepted.count(joinAccount.ownId()), 1u) << "the host accepts the joining account";
    ASSERT_TRUE(frames([&] { return join.session.phase.load() == online::kPhaseLoading; }))
        << join.session.statusCopy();
    EXPECT_EQ(join.session.enteringGame.world, 1u);
    EXPECT_EQ(join.session.enteringGame.room, 17u);
    EXPECT_EQ(join.session.enteringGame.pos[0], 100.0f);
    // Player states both ways (unreliable), the rest reliable: both flags
    // on channel 0 only.
    auto publish = [&] {
        for (Pc* pc : {&host, &join}) {
            pc->use();
            online::PlayerState r;
            r.pos[0] = 5;
            online::publishLocalState(r);
        }
    };
    EXPECT_TRUE(
        frames([&] { return join.session.partnerRecord.pos[0] == 5.0f && host.session.partnerRecord.pos[0] == 5.0f; },
               300, publish));
    for (fakesteam::Client* c : {&hostAccount, &joinAccount}) {
        EXPECT_EQ(std::count(c->sentFlags.begin(), c->sentFlags.end(), 33) > 0, true);
        EXPECT_EQ(std::count(c->sentFlags.begin(), c->sentFlags.end(), 41) > 0, true);
        EXPECT_EQ(std::count(c->sentFlags.begin(), c->sentFlags.end(), 33) +
                      std::count(c->sentFlags.begin(), c->sentFlags.end(), 41),
                  static_cast<long>(c->sentFlags.size()));
        EXPECT_EQ(std::count(c->sentChannels.begin(), c->sentChannels.end(), 0),
                  static_cast<long>(c->sentChannels.size()));
    }

    // The joining PC ends its session (the user turns online play off): its
    // transport leaves the lobby, and the host waits for a player again.
    join.config.mode = 0;
    frame(join);
    EXPECT_EQ(join.session.statusCopy(), "off");
    EXPECT_EQ(hostAccount.closed.size() + joinAccount.closed.size(), 1u) << "the session with the host is closed";
    const std::string code = host.session.inviteCode;
    EXPECT_TRUE(frames([&] { return !host.session.linked.load(); }, 600))
        << "the link times out: " << host.session.statusCopy();
    frame(host);
    EXPECT_EQ(host.session.statusCopy().rfind("Steam lobby " + code + ": waiting for a player", 0), 0u)
        << host.session.statusCopy();
}

// A third of the unreliable messages lost on the way: the partner's state
// still only moves on, and keeps coming; reliable messages all arrive.
TEST_F(SteamSessions, LostStatesNeverMoveThePartnerBack) {
    ASSERT_NO_FATAL_FAILURE(link());
    service.loss = 0.33;
    float last = -1;
    int moves = 0;
    for (int f = 0; f < 200; ++f) {
        join.use();
        online::PlayerState r;
        r.pos[0] = static_cast<float>(f);
        online::publishLocalState(r);
        frame(host);
        frame(join);
        if (!host.session.partnerValid) continue;
        const float x = host.session.partnerRecord.pos[0];
        EXPECT_GE(x, last) << "frame " << f;
        if (x > last) ++moves;
        last = x;
    }
    EXPECT_GT(moves, 20) << "states kept arriving";
    EXPECT_LT(moves, 85) << "a third were lost (states go every second frame: 100 without loss)";
    EXPECT_TRUE(host.session.linked.load() && join.session.linked.load());
}

}  // namespace
