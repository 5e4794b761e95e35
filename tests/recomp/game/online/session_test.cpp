// Two session drivers over real UDP sockets on loopback, each PC with its own
// guest image, clock and Config: the hello and its refusals, packets that
// must be dropped, the link time-out, the player states, the host's game
// carried to the joining side and applied there.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/recomp/game/online/two_pcs.h"

namespace {

using namespace twopcs;
using online::PlayerState;

constexpr s64 kMs = 1'000'000;
constexpr s64 kSecond = 1000 * kMs;

class Sessions : public ::testing::Test {
protected:
    void SetUp() override {
        module().install();
        port_ = freePort();
    }
    void TearDown() override {
        g_mem = twopcs::realMemory();
        coop::setState(nullptr);
        online::setSession(nullptr);
    }

    // Frames of both PCs, each clock moving on by step, until both are linked.
    void link(Pc& host, Pc& join, s64 step = 20 * kMs) {
        for (int i = 0; i < 100 && !(host.session.linked.load() && join.session.linked.load()); ++i) {
            host.frame();
            join.frame();
            host.now += step;
            join.now += step;
        }
        ASSERT_TRUE(host.session.linked.load());
        ASSERT_TRUE(join.session.linked.load());
    }

    // A raw socket that joins the host by hand: its hello, the host's accept.
    void rawJoin(Pc& host, RawPeer& raw, const std::string& password = "") {
        host.frame();
        raw.send(port_, online::kHello, 0, hello(password));
        host.frame();
        const std::vector<u8> reply = raw.receive();
        ASSERT_GE(reply.size(), online::kHeaderSize);
        ASSERT_EQ(reply[4], online::kAccept);
        ASSERT_TRUE(host.session.linked.load());
    }

    // Whether a packet of that type came among those waiting.
    static bool receivedType(RawPeer& peer, u8 type) {
        for (const auto& d : peer.drain())
            if (d.size() >= online::kHeaderSize && d[4] == type) return true;
        return false;
    }

    PlayerState stateAt(float x) {
        PlayerState r;
        r.world = 0;
        r.pos[0] = x;
        std::memcpy(r.name, "Raw", 3);
        return r;
    }

    int port_ = 0;
};

TEST_F(Sessions, HelloIsAcceptedAndBothSidesSayWhoTheyAreConnectedTo) {
    Pc host(1, port_), join(2, port_);
    host.frame();
    EXPECT_EQ(host.session.statusCopy(), "waiting on 127.0.0.1:" + std::to_string(port_));
    join.frame();
    EXPECT_EQ(join.session.statusCopy(), "waiting: joining 127.0.0.1:" + std::to_string(port_));
    EXPECT_EQ(join.session.phase.load(), online::kPhaseNotLinked);
    link(host, join);
    host.frame();
    join.frame();
    EXPECT_EQ(join.session.statusCopy(), "connected to 127.0.0.1:" + std::to_string(port_));
    EXPECT_EQ(host.session.statusCopy().rfind("connected to 127.0.0.1:", 0), 0u);
    EXPECT_EQ(host.session.role.load(), 0);
    EXPECT_EQ(join.session.role.load(), 1);
    // Linked and asking for the host's game, which has no world yet.
    EXPECT_EQ(join.session.phase.load(), online::kPhaseAsking);
}

TEST_F(Sessions, EachRefusalReasonGoesBackToItsSenderInTheOrderOfTheChecks) {
    Pc host(1, port_, "secret");
    host.frame();
    struct Case {
        const char* what;
        std::vector<u8> payload;
        std::string reason;
    };
    std::vector<u8> shortHello = hello("secret");
    shortHello.pop_back();
    std::vector<u8> oldAndShort = hello("secret", 3);
    oldAndShort.pop_back();
    const Case cases[] = {
        {"53 bytes", shortHello, "bad hello"},
        {"53 bytes of version 3", oldAndShort, "bad hello"},
        {"version 3", hello("secret", 3), "version"},
        {"version 3, other game, wrong password", hello("x", 3, false), "version"},
        {"another game", hello("secret", 4, false), "game (both need the USA disc, GQVE01)"},
        {"another game, wrong password", hello("x", 4, false), "game (both need the USA disc, GQVE01)"},
        {"wrong password", hello("Secret"), "password"},
        {"no password", hello(""), "password"},
    };
    u32 refusals = 0, machine = 0x7F000010u;
    for (const Case& c : cases) {
        RawPeer raw(machine++);  // a machine of its own: no back-off between the cases
        raw.send(port_, online::kHello, 0, c.payload);
        host.frame();
        const std::vector<u8> reply = raw.receive();
        ASSERT_GE(reply.size(), online::kHeaderSize) << c.what;
        EXPECT_EQ(reply[4], online::kRefused) << c.what;
        EXPECT_EQ(std::string(reply.begin() + online::kHeaderSize, reply.end()), c.reason) << c.what;
        EXPECT_EQ(host.session.refusals, ++refusals);
        EXPECT_FALSE(host.session.linked.load()) << c.what;
        EXPECT_FALSE(host.session.peerKnown) << c.what;
    }
}

TEST_F(Sessions, AnEmptyPasswordOnBothSidesMatches) {
    Pc host(1, port_), join(2, port_);
    link(host, join);
}

TEST_F(Sessions, ARefusedJoinerSaysWhyAndStopsUntilASettingChanges) {
    Pc host(1, port_, "right"), join(2, port_, "wrong");
    for (int i = 0; i < 5; ++i) {
        host.frame();
        join.frame();
        host.now += 20 * kMs;
        join.now += 20 * kMs;
    }
    EXPECT_EQ(join.session.statusCopy(), "rejected: password");
    EXPECT_TRUE(join.session.refused);
    const u32 refusals = host.session.refusals;
    EXPECT_EQ(refusals, 1u);
    for (int i = 0; i < 20; ++i) {  // ten seconds of frames: no more hellos
        host.now += 500 * kMs;
        join.now += 500 * kMs;
        join.frame();
        host.frame();
    }
    EXPECT_EQ(host.session.refusals, refusals);
    join.config.password = "right";
    link(host, join);
}

TEST_F(Sessions, HellosFromOneSourceAreCheckedAtMostTwiceASecondAndBackOffAfterRefusals) {
    Pc host(1, port_, "secret");
    host.frame();
    RawPeer raw;
    // When each hello goes out (ms after the first) and whether it is answered.
    const std::pair<s64, bool> plan[] = {{0, true},     {10, false},  {300, false},  {500, true}, {800, false},
                                         {1400, false}, {1500, true}, {3000, false}, {3500, true}};
    const s64 start = host.now;
    for (const auto& [at, answered] : plan) {
        host.now = start + at * kMs;
        raw.send(port_, online::kHello, 0, hello("guess"));
        host.frame();
        const std::vector<u8> reply = raw.receive();
        EXPECT_EQ(!reply.empty(), answered) << "hello at " << at << " ms";
    }
    EXPECT_EQ(host.session.refusals, 4u);
    EXPECT_EQ(host.session.gate.dropped, 5u);
}

TEST_F(Sessions, RefusalsToManySourcesAreLimitedTo16ASecond) {
    Pc host(1, port_, "secret");
    host.frame();
    // 40 machines (loopback addresses 127.0.0.2 up), each with one hello:
    // at most kChecksPerSecond of senders new to the host are checked in a
    // second, and only a checked hello is answered.
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (u32 i = 0; i < 40; ++i) {
        peers.push_back(std::make_unique<RawPeer>(0x7F000002u + i));
        peers.back()->send(port_, online::kHello, 0, hello("guess"));
    }
    host.frame();
    int answered = 0;
    for (auto& p : peers) answered += p->drain().empty() ? 0 : 1;
    EXPECT_EQ(answered, static_cast<int>(online::HelloGate::kChecksPerSecond));
    EXPECT_EQ(host.session.refusals, online::HelloGate::kChecksPerSecond);
    EXPECT_FALSE(host.session.linked.load());
    // The same 40 a second later: the 8 refused ones have waited their 0.5 s
    // and share the budget of senders refused before; 8 more new ones are
    // checked beside them.
    host.now += kSecond;
    for (auto& p : peers) p->send(port_, online::kHello, 0, hello("guess"));
    host.frame();
    answered = 0;
    for (auto& p : peers) answered += p->drain().empty() ? 0 : 1;
    EXPECT_EQ(answered, 2 * static_cast<int>(online::HelloGate::kChecksPerSecond));
}

TEST_F(Sessions, OnlyThePartnersWellFormedPacketsCountAndOnlyTheyKeepTheLinkAlive) {
    Pc host(1, port_);
    RawPeer partner, spoofer;
    rawJoin(host, partner);
    partner.send(port_, online::kPlayerState, 1, stateWire(stateAt(10)));
    host.frame();
    ASSERT_TRUE(host.session.partnerValid);
    EXPECT_EQ(host.session.partnerRecord.pos[0], 10.0f);

    // The same address from another port: dropped, state unchanged.
    spoofer.send(port_, online::kPlayerState, 2, stateWire(stateAt(99)));
    spoofer.send(port_, online::kHostGame, 3, std::vector<u8>(1002, 0));
    host.frame();
    EXPECT_EQ(host.session.partnerRecord.pos[0], 10.0f);

    // Malformed datagrams from the partner: dropped, and the link timer not
    // refreshed by them.
    const s64 last = host.session.lastPacket;
    host.now = last + 4900 * kMs;
    std::vector<u8> good(online::kHeaderSize + 4, 0);
    online::buildPacket(good.data(), online::kUnused5, 5, nullptr, 0);
    std::vector<u8> eight(good.begin(), good.begin() + 8);
    std::vector<u8> huge(1201, 0);
    online::buildPacket(huge.data(), online::kUnused5, 6, nullptr, 0);
    std::vector<u8> magic(online::kHeaderSize, 0);
    online::buildPacket(magic.data(), online::kUnused5, 7, nullptr, 0);
    magic[0] = 'X';
    std::vector<u8> type0(online::kHeaderSize, 0), type10(online::kHeaderSize, 0);
    online::buildPacket(type0.data(), online::kUnused5, 8, nullptr, 0);
    online::buildPacket(type10.data(), online::kUnused5, 9, nullptr, 0);
    type0[4] = 0;
    type10[4] = 10;
    for (const auto* d : {&eight, &huge, &magic, &type0, &type10}) partner.sendRaw(port_, d->data(), d->size());
    spoofer.send(port_, online::kUnused5, 10, {});
    host.frame();
    EXPECT_EQ(host.session.lastPacket, last);
    EXPECT_TRUE(host.session.linked.load());
    host.now = last + 5 * kSecond + 1;
    host.frame();
    EXPECT_FALSE(host.session.linked.load());
    EXPECT_EQ(host.session.statusCopy(), "disconnected (no packets for 5 s)");
    EXPECT_FALSE(host.session.partnerValid);
}

TEST_F(Sessions, PacketsOfTypes5And9KeepTheLinkAliveAndAGameRequestWithAPayloadIsIgnored) {
    Pc host(1, port_);
    RawPeer partner;
    rawJoin(host, partner);
    const s64 start = host.session.lastPacket;
    for (int i = 1; i <= 3; ++i) {
        host.now = start + i * 4 * kSecond;
        partner.send(port_, i == 2 ? online::kLobby : online::kUnused5, 100 + i, {});
        host.frame();
        EXPECT_TRUE(host.session.linked.load()) << i;
        EXPECT_EQ(host.session.lastPacket, host.now);
    }
    partner.send(port_, online::kGameRequest, 200, {1});
    host.frame();
    EXPECT_FALSE(host.session.gameRequested);
    partner.send(port_, online::kGameRequest, 201, {});
    host.frame();
    EXPECT_TRUE(host.session.gameRequested);
}

TEST_F(Sessions, TheLinkHoldsFiveSecondsOfSilenceAndDropsJustAfter) {
    Pc host(1, port_), join(2, port_);
    link(host, join);
    host.frame();  // the joiner's last packets are read here
    join.frame();
    host.frame();
    const s64 last = host.session.lastPacket;
    host.now = last + 5 * kSecond;
    host.frame();
    EXPECT_TRUE(host.session.linked.load());
    host.now = last + 5 * kSecond + 1;
    host.frame();
    EXPECT_FALSE(host.session.linked.load());
    EXPECT_FALSE(host.session.peerKnown);  // another player may join
    EXPECT_EQ(host.session.statusCopy(), "disconnected (no packets for 5 s)");
    // The joining side, silent as long: back to not linked, saying hello again.
    join.frame();  // what the host sent before it fell silent
    join.now = join.session.lastPacket + 5 * kSecond + 1;
    join.frame();
    EXPECT_FALSE(join.session.linked.load());
    join.frame();
    EXPECT_EQ(join.session.phase.load(), online::kPhaseNotLinked);
}

TEST_F(Sessions, APartnersHelloFromAnotherPcIsDroppedUntilThePartnerFallsSilent) {
    Pc host(1, port_);
    RawPeer partner, other;
    rawJoin(host, partner);
    const u64 first = host.session.partner;
    other.send(port_, online::kHello, 0, hello(""));
    host.frame();
    EXPECT_TRUE(other.drain().empty());
    EXPECT_EQ(host.session.partner, first);
    host.now = host.session.lastPacket + 5 * kSecond + 1;
    host.frame();
    EXPECT_FALSE(host.session.linked.load());
    // The lost partner's slot is held for 30 s; then anyone may take it.
    host.now += 30 * kSecond;
    host.frame();
    other.send(port_, online::kHello, 0, hello(""));
    host.frame();
    EXPECT_TRUE(host.session.linked.load());
    EXPECT_NE(host.session.partner, first);
}

// A hello seen on the network can be sent again from anywhere. Once the
// partner falls silent (its network gone, a flood), such a replay from
// another port must not take the slot while the partner may come back; the
// partner itself is let in again at once.
TEST_F(Sessions, AReplayedHelloFromAnotherPortDoesNotTakeTheSlotOfAPartnerLostSecondsAgo) {
    Pc host(1, port_, "pw");
    RawPeer partner, replayer;
    rawJoin(host, partner, "pw");
    const u64 first = host.session.partner;
    host.now = host.session.lastPacket + 5 * kSecond + 1;
    host.frame();
    ASSERT_FALSE(host.session.linked.load());
    for (s64 after : {0, 10, 29}) {
        host.now = host.session.lastPacket + 5 * kSecond + 1 + after * kSecond;
        replayer.send(port_, online::kHello, 0, hello("pw"));
        host.frame();
        EXPECT_FALSE(host.session.linked.load()) << after << " s after the loss";
        EXPECT_TRUE(replayer.drain().empty()) << "no answer, " << after << " s after the loss";
    }
    partner.send(port_, online::kHello, 0, hello("pw"));
    host.frame();
    EXPECT_TRUE(host.session.linked.load());
    EXPECT_EQ(host.session.partner, first);
    EXPECT_TRUE(receivedType(partner, online::kAccept));
}

TEST_F(Sessions, StatesGoOutEverySecondFrameAndOldOrRepeatedOnesAreNotRead) {
    Pc host(1, port_);
    RawPeer partner;
    rawJoin(host, partner);
    partner.drain();
    int states = 0;
    u32 lastSeq = 0;
    std::vector<int> sentAt;
    for (int f = 0; f < 10; ++f) {
        host.frame();
        for (const auto& d : partner.drain()) {
            ASSERT_GE(d.size(), online::kHeaderSize);
            const u32 seq = online::getU32(d.data() + 5);
            if (states > 0) {
                EXPECT_GT(seq, lastSeq);
            }
            lastSeq = seq;
            if (d[4] == online::kPlayerState) {
                ++states;
                sentAt.push_back(f);
                EXPECT_EQ(d.size(), online::kHeaderSize + online::kPlayerStateWireSize);
            }
        }
    }
    EXPECT_EQ(states, 5);
    for (size_t i = 1; i < sentAt.size(); ++i) EXPECT_EQ(sentAt[i] - sentAt[i - 1], 2);

    // Sequence numbers across the wrap of the 32-bit counter.
    const std::pair<u32, float> plan[] = {{0xFFFFFFFEu, 1}, {0xFFFFFFFFu, 2}, {0u, 3},
                                          {0xFFFFFFF0u, 3}, {0u, 3},          {1u, 6}};
    const float sent[] = {1, 2, 3, 4, 5, 6};
    for (size_t i = 0; i < std::size(plan); ++i) {
        partner.send(port_, online::kPlayerState, plan[i].first, stateWire(stateAt(sent[i])));
        host.frame();
        EXPECT_EQ(host.session.partnerRecord.pos[0], plan[i].second) << "sequence " << plan[i].first;
    }
    EXPECT_EQ(host.session.pollCount.load(), 0u);
}

TEST_F(Sessions, AHelloFromTheKnownPartnerStartsItsSequenceAgain) {
    Pc host(1, port_);
    RawPeer partner;
    rawJoin(host, partner);
    partner.send(port_, online::kPlayerState, 5000, stateWire(stateAt(1)));
    host.frame();
    ASSERT_EQ(host.session.partnerRecord.pos[0], 1.0f);
    // The partner's program started again: a hello, then its counter from 0.
    host.now += 600 * kMs;
    partner.send(port_, online::kHello, 0, hello(""));
    host.frame();
    EXPECT_TRUE(receivedType(partner, online::kAccept));
    partner.send(port_, online::kPlayerState, 1, stateWire(stateAt(2)));
    host.frame();
    EXPECT_TRUE(host.session.partnerValid);
    EXPECT_EQ(host.session.partnerRecord.pos[0], 2.0f);
}

TEST_F(Sessions, TheHostsGameReachesTheJoiningSideAndIsAppliedThere) {
    Pc host(1, port_), join(2, port_);
    host.playing(9);
    // Player 1 where the host stands, facing 0.5 rad.
    const float angle = 0.5f;
    wr32(kActor1 + 0x44, bits32(100.0f));
    wr32(kActor1 + 0x48, bits32(50.0f));
    wr32(kActor1 + 0x4C, bits32(-200.0f));
    wr32(kActor1 + 0xF48, bits32(std::sin(angle)));
    wr32(kActor1 + 0xF50, bits32(std::cos(angle)));
    wr8(kActor1 + 0xB4, 17);
    for (u32 i = 0; i < 944; ++i) wr8(kSaveArea + i, static_cast<u8>(i * 7));
    wr16(kSaveArea + 564, 12);
    wr16(kSaveArea + 566, 34);
    wr32(kSaveArea + 744, 5);
    for (u32 i = 0; i < 32; ++i) wr8(0x803D3399 + i, static_cast<u8>(0xC0 + i));
    wr32(0x804D80C0, 1);  // the Umbravale flag
    std::vector<u8> progress(944);
    for (u32 i = 0; i < 944; ++i) progress[i] = static_cast<u8>(rd8(kSaveArea + i));
    host.frame();
    online::placeAtHost(host.ctx);  // the host's map start: world 1
    EXPECT_EQ(host.session.hostWorld, 1u);

    // The joining side waits on a settled scene of its own (file select).
    join.use();
    wr32(kManagerState, 2);
    wr32(kCurSceneId, 3);
    wr32(kManagerScene, 3);
    wr32(kPlayerTable, kActor1);
    wr32(kPlayerTable + 4, kActor2);
    wr8(0x80330000 + 100, 0x55);  // the joiner's own save area differs

    link(host, join);
    for (int i = 0; i < 80 && join.session.phase.load() != online::kPhaseLoading; ++i) {
        host.frame();
        join.frame();
        host.now += 20 * kMs;
        join.now += 20 * kMs;
    }
    ASSERT_EQ(join.session.phase.load(), online::kPhaseLoading);
    EXPECT_TRUE(online::enteringHostGame());
    join.use();
    EXPECT_EQ(rd32(kManagerScene), 2u);  // the scene manager goes straight to the game
    EXPECT_EQ(rd32(kCurSceneId), 0u);
    EXPECT_EQ(rd32(0x804D80A4), 9u);
    EXPECT_EQ(join.session.enteringGame.world, 1u);
    EXPECT_EQ(join.session.enteringGame.room, 17u);

    // The joining game sets up the map (the developer unit's hook): the
    // host's progress is loaded, co-op is set up, both players stand where
    // player 1 stands on the host.
    join.use();
    th::hle("fn_8000C188", join.ctx);
    EXPECT_EQ(calls(kMapSetUp), 1u);
    EXPECT_TRUE(coop::twoPlayerOn());
    EXPECT_EQ(calls(kLoaded), 1u);
    std::vector<u8> loaded(944);
    for (u32 i = 0; i < 944; ++i) loaded[i] = static_cast<u8>(rd8(kLoadedArea + i));
    EXPECT_EQ(loaded, progress);
    EXPECT_EQ(calls(kAfterLoad), 1u);
    EXPECT_EQ(rd32(kCurMapNo), 9u);
    EXPECT_EQ(rd32(0x804D80C0), 1u);
    EXPECT_FLOAT_EQ(flt(rd32(kActor1 + 0x44)), 100.0f);
    EXPECT_FLOAT_EQ(flt(rd32(kActor1 + 0x4C)), -200.0f);
    EXPECT_NEAR(flt(rd32(kActor2 + 0x44)), 100.0f + 70.0f * std::cos(angle), 1e-3);
    EXPECT_FLOAT_EQ(flt(rd32(kActor2 + 0x48)), 50.0f);
    EXPECT_NEAR(flt(rd32(kActor2 + 0x4C)), -200.0f - 70.0f * std::sin(angle), 1e-3);
    for (u32 a : {kActor1, kActor2}) {
        EXPECT_NEAR(flt(rd32(a + 0xF48)), std::sin(angle), 1e-6);
        EXPECT_NEAR(flt(rd32(a + 0xF50)), std::cos(angle), 1e-6);
    }
    for (u32 i = 0; i < 32; ++i) EXPECT_EQ(rd8(0x803D3399 + i), 0xC0 + i);

    // The game scene is up: the joining side is in the host's game, and the
    // two records describe the same world.
    wr32(kCurSceneId, 2);
    wr32(kManagerScene, 2);
    wr32(kSceneRecord, 0x8021DB68);
    join.frame();
    EXPECT_EQ(join.session.phase.load(), online::kPhaseIn);
    EXPECT_EQ(join.session.enteredWorld, 1u);
    PlayerState r;
    join.session.localValid = true;
    join.session.local.world = 1;
    for (int i = 0; i < 6; ++i) {
        host.now += 20 * kMs;
        join.now += 20 * kMs;
        host.frame();
        host.session.localValid = true;
        host.session.local.world = 1;
        join.frame();
    }
    join.use();
    EXPECT_TRUE(online::partnerState(r));
    EXPECT_EQ(r.world, 1u);
    EXPECT_EQ(join.session.phase.load(), online::kPhaseIn);
}

TEST_F(Sessions, AHostInItsFirstFramesSendsNoGame) {
    Pc host(1, port_), join(2, port_);
    host.playing();
    join.playing();
    link(host, join);
    for (int i = 0; i < 40; ++i) {
        host.frame();
        join.frame();
        host.now += 100 * kMs;
        join.now += 100 * kMs;
    }
    EXPECT_EQ(host.session.hostWorld, 0u);
    EXPECT_TRUE(host.session.gameRequested);
    EXPECT_FALSE(join.session.received);
    EXPECT_EQ(join.session.phase.load(), online::kPhaseAsking);
}

TEST_F(Sessions, WithoutTheUsaGameNothingStarts) {
    Pc host(1, port_);
    host.session.identity = [](u8*) { return false; };
    host.frame();
    EXPECT_EQ(host.session.statusCopy(), "error: online co-op needs the USA game (GQVE01)");
    EXPECT_EQ(host.session.transport, nullptr);
}

TEST_F(Sessions, TheStartScreensModeSetsTheRoleAtOnce) {
    // The joining side's card writes are refused from the start, before the
    // driver's first frame applies the settings.
    online::Session s;
    online::setSession(&s);
    online::setStartMode(2);
    EXPECT_TRUE(online::isGuest());
    EXPECT_EQ(online::joinPhase(), online::kPhaseNotLinked);
    EXPECT_TRUE(online::joining());
    online::setStartMode(1);
    EXPECT_FALSE(online::isGuest());
    EXPECT_EQ(online::localPlayerIndex(), 0);
    online::setStartMode(0);
    EXPECT_EQ(online::localPlayerIndex(), -1);
    EXPECT_EQ(online::startMode(), 0);
    online::setStartMode(-1);
}

TEST_F(Sessions, AFailedTransportIsShownAndNotRetriedUntilTheSettingsChange) {
    Pc host(1, 0);
    host.frame();
    EXPECT_EQ(host.session.statusCopy(), "error: port must be 1-65535");
    host.config.port = port_;
    host.frame();
    EXPECT_EQ(host.session.statusCopy(), "waiting on 127.0.0.1:" + std::to_string(port_));
    host.config.mode = 0;
    host.frame();
    EXPECT_EQ(host.session.statusCopy(), "off");
    EXPECT_EQ(host.session.role.load(), -1);
}

}  // namespace
