// Two lobbies over loopback UDP: names and presence, the host's start seen
// through lost packets, only the partner heard, the test automation, and the
// transport handed to the in-game driver.
#include <gtest/gtest.h>

#include <cstdlib>

#include "src/recomp/game/online/lobby.h"
#include "tests/recomp/game/online/two_pcs.h"

namespace {

using namespace recomp;
using namespace recomp::online;
using twopcs::freePort;
using twopcs::RawPeer;

// Runs real lobbies and raw sockets against each other in one process, with time moving only when
// a test adds to a clock. Each lobby reads its own nanosecond counter, so one side can age while
// the other stands still, and timeouts are reached without sleeping. Packets travel when somebody
// polls: a poll returns the view the tests check, and the loops poll several times where a packet
// may need another try to be read. Raw peers forge packets byte by byte for cases a real lobby
// would not produce, and a transport wrapper loses chosen packets on the sending side.
constexpr s64 kMs = 1'000'000;

// Drops the first n lobby packets that carry the start signal.
class DropStarts final : public Transport {
public:
    DropStarts(std::unique_ptr<Transport> inner, int n) : inner_(std::move(inner)), left_(n) {}
    void send(u64 peer, const u8* data, std::size_t length, bool reliable) override {
        // The exact length is tested first, so the type byte at 4 and the start byte after the 16
        // name bytes are read only from a packet that has them. Packets without the start signal
        // never use up the quota.
        if (length == kHeaderSize + kLobbyPayload && data[4] == kLobby && data[kHeaderSize + 16] == 1 && left_ > 0) {
            --left_;
            ++dropped;
            return;
        }
        // Counts only what was passed on; a dropped packet shows in the other counter alone.
        ++sent;
        inner_->send(peer, data, length, reliable);
    }
    std::size_t receive(u64& peer, u8* buffer, std::size_t capacity) override {
        return inner_->receive(peer, buffer, capacity);
    }
    TransportStatus status() const override { return inner_->status(); }
    std::string peerDescription(u64 peer) const override { return inner_->peerDescription(peer); }
    u64 hostPeer() const override { return inner_->hostPeer(); }
    int dropped = 0, sent = 0;

private:
    std::unique_ptr<Transport> inner_;
    int left_;
};

// Mode 1 opens as the host and mode 2 as the joiner; the automation test passes 0 and lets the
// lobby choose.
Config lobbyConfig(int mode, int port, const char* name) {
    Config c;
    c.mode = mode;
    c.address = "127.0.0.1";
    c.port = port;
    c.name = name;
    return c;
}

// Builds the bytes after the packet header: the name in the first 16, zero padded, then the start
// byte. A name of 16 characters leaves no terminator, and a size of 16 leaves no room for the
// start byte, which is how a short packet is made.
std::vector<u8> lobbyPayload(const char* name, u8 start, size_t size = kLobbyPayload) {
    std::vector<u8> p(size, 0);
    std::memcpy(p.data(), name, std::min(std::strlen(name), size_t(16)));
    if (size > 16) p[16] = start;
    return p;
}

// The clocks must be in place before a lobby is opened, so SetUp only installs them and each test
// opens its lobbies after setting its own factory, password or identity.
class Lobbies : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = freePort();
        host_.clock = [this] { return hostNow_; };
        join_.clock = [this] { return joinNow_; };
    }
    // Polls before advancing, so the views belong to the moment before the last step. The host
    // goes first, which lets the joiner read in the same round what the host has just sent.
    void both(int frames, s64 step = 100 * kMs) {
        for (int i = 0; i < frames; ++i) {
            hv_ = host_.poll();
            jv_ = join_.poll();
            hostNow_ += step;
            joinNow_ += step;
        }
    }
    int port_ = 0;
    s64 hostNow_ = 1'000'000'000, joinNow_ = 1'000'000'000;
    Lobby host_, join_;
    LobbyView hv_, jv_;
};

TEST_F(Lobbies, BothSeeEachOtherAndTheJoinerLosesTheCardAfterFourSilentSeconds) {
    host_.open(lobbyConfig(1, port_, "Hostname"));
    join_.open(lobbyConfig(2, port_, "Joiner"));
    EXPECT_EQ(host_.poll().status, "waiting on 127.0.0.1:" + std::to_string(port_));
    both(12);
    EXPECT_TRUE(hv_.open && hv_.host && !hv_.failed);
    EXPECT_TRUE(hv_.partnerPresent);
    EXPECT_EQ(hv_.partnerName, "Joiner");
    EXPECT_EQ(hv_.ownName, "Hostname");
    EXPECT_TRUE(jv_.partnerPresent);
    EXPECT_EQ(jv_.partnerName, "Hostname");
    EXPECT_FALSE(jv_.host);
    // The host goes quiet: after 4 s its card on the joining side is empty.
    for (int i = 0; i < 38; ++i) {
        // Only the joiner polls now. The 12 rounds ran from 1.0 s to 2.1 s, so these polls run
        // from 2.2 s to 5.9 s, still within four seconds of the host's latest packets. The poll
        // after the loop is at 6.3 s, more than four seconds after the host's last poll.
        jv_ = join_.poll();
        joinNow_ += 100 * kMs;
    }
    EXPECT_TRUE(jv_.partnerPresent);
    joinNow_ += 300 * kMs;
    jv_ = join_.poll();
    EXPECT_FALSE(jv_.partnerPresent);
    EXPECT_EQ(jv_.partnerName, "");
}

TEST_F(Lobbies, TheStartIsSeenWhenOnlyOneOfTheEightStartPacketsArrives) {
    DropStarts* shim = nullptr;
    host_.factory = [&shim](const Config& c) {
        auto t = std::make_unique<DropStarts>(makeTransport(c), 7);
        // The lobby owns the wrapper; this plain pointer is good only while the lobby keeps its
        // transport.
        shim = t.get();
        return t;
    };
    host_.open(lobbyConfig(1, port_, "Hostname"));
    join_.open(lobbyConfig(2, port_, "Joiner"));
    both(8);
    ASSERT_TRUE(hv_.partnerPresent);
    // Sends its eight copies at once, without a poll, so the drop count can be checked on the next
    // line.
    host_.start();
    EXPECT_EQ(shim->dropped, 7);
    // No time passes: no periodic packet; the one start packet left is enough.
    for (int i = 0; i < 20 && !jv_.started; ++i) jv_ = join_.poll();
    EXPECT_TRUE(jv_.started);
}

TEST_F(Lobbies, WithAllEightStartsLostThePeriodicPacketCarriesTheStart) {
    host_.factory = [](const Config& c) { return std::make_unique<DropStarts>(makeTransport(c), 8); };
    host_.open(lobbyConfig(1, port_, "Hostname"));
    join_.open(lobbyConfig(2, port_, "Joiner"));
    both(8);
    host_.start();
    for (int i = 0; i < 20; ++i) jv_ = join_.poll();
    EXPECT_FALSE(jv_.started);
    // Only the host's clock moves, far enough for its next periodic packet to be due. The quota of
    // eight is spent by then, so this packet gets through with the start byte set.
    hostNow_ += 600 * kMs;
    host_.poll();
    for (int i = 0; i < 20 && !jv_.started; ++i) jv_ = join_.poll();
    EXPECT_TRUE(jv_.started);
}

TEST_F(Lobbies, TheJoinerHearsOnlyTheHost) {
    RawPeer fakeHost;  // at the host's address: the joiner sends here
    join_.open(lobbyConfig(2, fakeHost.port(), "Joiner"));
    joinNow_ += 600 * kMs;
    join_.poll();
    // The joiner's hello comes first (it proves the password), then its
    // lobby packet.
    const std::vector<u8> hello = fakeHost.receive();
    ASSERT_EQ(hello.size(), kHeaderSize + 54);
    EXPECT_EQ(hello[4], kHello);
    const std::vector<u8> first = fakeHost.receive();
    ASSERT_EQ(first.size(), kHeaderSize + kLobbyPayload);
    EXPECT_EQ(getU32(&first[5]), 1u);  // the lobby's own counter starts at 1
    // The joiner's port is known only from the packet it sent, and both forged senders need it to
    // reach the joiner.
    const int joiner = fakeHost.lastFrom;
    RawPeer stranger;
    stranger.send(joiner, kLobby, 1, lobbyPayload("Nobody", 1));
    jv_ = join_.poll();
    EXPECT_FALSE(jv_.started);
    EXPECT_FALSE(jv_.partnerPresent);
    // Same number and same start byte as the stranger's packet; only the sending address differs.
    // It also shows that the ignored packet did not use up number 1.
    fakeHost.send(joiner, kLobby, 1, lobbyPayload("Hostname", 1));
    jv_ = join_.poll();
    EXPECT_TRUE(jv_.started);
    EXPECT_EQ(jv_.partnerName, "Hostname");
}

TEST_F(Lobbies, TheHostKeepsItsFirstPartnerUntilThatOneFallsSilent) {
    host_.open(lobbyConfig(1, port_, "Hostname"));
    host_.poll();
    RawPeer a, b;
    a.send(port_, kLobby, 1, lobbyPayload("First", 0));
    hv_ = host_.poll();
    EXPECT_EQ(hv_.partnerName, "First");
    b.send(port_, kLobby, 1, lobbyPayload("Second", 0));
    // At 1.6 s the first peer was last heard 0.6 s ago, so it keeps its place, and the host's
    // periodic packet is due and shows whom it addresses.
    hostNow_ += 600 * kMs;
    hv_ = host_.poll();
    EXPECT_EQ(hv_.partnerName, "First");
    EXPECT_FALSE(a.drain().empty());  // the host talks to its partner
    EXPECT_TRUE(b.drain().empty());
    // Now 5.6 s, 4.6 s after the first peer's only packet, so the place is free for the next
    // speaker.
    hostNow_ += 4 * 1000 * kMs;
    b.send(port_, kLobby, 2, lobbyPayload("Second", 0));
    hv_ = host_.poll();
    EXPECT_EQ(hv_.partnerName, "Second");
}

// A stranger who speaks first and keeps speaking cannot hold the lobby from
// the player who knows the password: the joiner's hello proves it, and the
// host turns to that player. A stranger's hello with a wrong password proves
// nothing, and a host without a proven player keeps the first speaker.
TEST_F(Lobbies, AStrangerSquattingTheLobbyGivesWayToThePlayerWhoKnowsThePassword) {
    Config hc = lobbyConfig(1, port_, "Hostname"), jc = lobbyConfig(2, port_, "Joiner");
    hc.password = jc.password = "pw";
    host_.identity = join_.identity = twopcs::testIdentity;
    host_.open(hc);
    host_.poll();
    RawPeer stranger;
    auto squat = [&] {
        stranger.send(port_, kHello, 1, twopcs::hello("guess"));
        stranger.send(port_, kLobby, 2, lobbyPayload("Intruder", 0));
    };
    squat();
    hv_ = host_.poll();
    // Without this the later change of partner would prove nothing, as the stranger might never
    // have held the place.
    ASSERT_EQ(hv_.partnerName, "Intruder");
    join_.open(jc);
    for (int i = 0; i < 12; ++i) {
        squat();
        both(1);
    }
    EXPECT_EQ(hv_.partnerName, "Joiner");
    EXPECT_TRUE(jv_.partnerPresent);
    EXPECT_EQ(jv_.partnerName, "Hostname");
    // Throws away what the host sent while the stranger was still its partner, so the last check
    // sees later packets only.
    stranger.drain();
    // The host's packets, its start among them, go to the joiner alone.
    host_.start();
    for (int i = 0; i < 20 && !jv_.started; ++i) jv_ = join_.poll();
    EXPECT_TRUE(jv_.started);
    for (int i = 0; i < 5; ++i) {
        squat();
        both(1);
    }
    EXPECT_EQ(hv_.partnerName, "Joiner");
    for (const auto& d : stranger.drain()) EXPECT_FALSE(d.size() > 4 && d[4] == kLobby) << "the stranger was answered";
}

TEST_F(Lobbies, MalformedLobbyPacketsAreIgnoredAndNamesArrivePrintable) {
    host_.open(lobbyConfig(1, port_, "Hostname"));
    host_.poll();
    RawPeer raw;
    // Each of these four packets has one fault: too short, too long, a start byte that is neither
    // 0 nor 1, and a wrong packet type. One poll must reject them all.
    raw.send(port_, kLobby, 1, lobbyPayload("Sixteen", 0, 16));
    raw.send(port_, kLobby, 2, lobbyPayload("Eighteen", 0, 18));
    raw.send(port_, kLobby, 3, lobbyPayload("StartTwo", 2));
    raw.send(port_, kPlayerState, 4, lobbyPayload("Other", 0));
    EXPECT_FALSE(host_.poll().partnerPresent);
    // The bell and escape characters each arrive as a question mark, so the name keeps its length
    // of six.
    raw.send(port_, kLobby, 5, lobbyPayload("Be\ala\x1B", 0));
    hv_ = host_.poll();
    EXPECT_TRUE(hv_.partnerPresent);
    EXPECT_EQ(hv_.partnerName, "Be?la?");
    std::string name;
    bool start = false;
    std::vector<u8> p = lobbyPayload("0123456789ABCDEF", 1);
    ASSERT_TRUE(readLobbyPayload(p.data(), kLobbyPayload, name, start));
    // A full 16 bytes without a terminator are cut to 15 characters.
    EXPECT_EQ(name, "0123456789ABCDE");
    EXPECT_TRUE(start);
}

TEST_F(Lobbies, TheStartedLobbysTransportBecomesTheDriversWithoutANewSocket) {
    Session hostSession, joinSession;
    host_.open(lobbyConfig(1, port_, "Hostname"));
    join_.open(lobbyConfig(2, port_, "Joiner"));
    both(8);
    host_.start();
    for (int i = 0; i < 20 && !jv_.started; ++i) jv_ = join_.poll();
    ASSERT_TRUE(jv_.started);
    // Hands the open transport over to the session as pending, which leaves the lobby closed.
    host_.begin(&hostSession);
    join_.begin(&joinSession);
    EXPECT_FALSE(host_.hasTransport());
    EXPECT_FALSE(host_.poll().open);
    ASSERT_NE(hostSession.pending, nullptr);
    ASSERT_NE(joinSession.pending, nullptr);
    // The driver's connect takes the pending one: binding the host's port a
    // second time would fail.
    hostSession.inForce = lobbyConfig(1, port_, "Hostname");
    hostSession.role.store(0);
    ASSERT_TRUE(connectTransport(hostSession));
    EXPECT_EQ(hostSession.statusCopy(), "waiting on 127.0.0.1:" + std::to_string(port_));
    joinSession.inForce = lobbyConfig(2, port_, "Joiner");
    joinSession.role.store(1);
    ASSERT_TRUE(connectTransport(joinSession));
    EXPECT_TRUE(joinSession.peerKnown);
    // Beginning with no transport does nothing.
    Session other;
    host_.begin(&other);
    EXPECT_EQ(other.pending, nullptr);
}

TEST_F(Lobbies, TheAutomationOpensOnceAndTheHostStartsThreeSecondsAfterAPartnerCame) {
    setenv("QV_LOBBY_AUTO", "join", 1);
    storeSavedConfig(lobbyConfig(0, port_, "Joiner"));
    EXPECT_TRUE(join_.autoStep());
    EXPECT_FALSE(join_.autoStep());
    EXPECT_EQ(savedConfig().mode, 2);
    setenv("QV_LOBBY_AUTO", "host", 1);
    setenv("QV_LOBBY_NOSTART", "1", 1);
    // The saved config is shared by both lobbies, so the host's is stored only after the joiner
    // has opened with its own.
    storeSavedConfig(lobbyConfig(0, port_, "Hostname"));
    EXPECT_TRUE(host_.autoStep());
    for (int i = 0; i < 60; ++i) {
        hv_ = host_.poll();
        jv_ = join_.poll();
        host_.autoStep();
        hostNow_ += 100 * kMs;
        joinNow_ += 100 * kMs;
    }
    EXPECT_TRUE(hv_.partnerPresent);
    EXPECT_FALSE(hv_.started);
    unsetenv("QV_LOBBY_NOSTART");
    int startedAt = -1;
    for (int i = 0; i < 60 && startedAt < 0; ++i) {
        host_.autoStep();
        hv_ = host_.poll();
        jv_ = join_.poll();
        if (hv_.started) startedAt = i;
        hostNow_ += 100 * kMs;
        joinNow_ += 100 * kMs;
    }
    // The partner was already present for six seconds while starting was held back, yet the wait
    // is counted anew once the variable is gone: 30 steps of 100 ms make three seconds, with two
    // steps of slack.
    EXPECT_GE(startedAt, 30);
    EXPECT_LE(startedAt, 32);
    // The environment and the saved config outlive the test, so both are reset for the tests that
    // follow.
    unsetenv("QV_LOBBY_AUTO");
    storeSavedConfig(Config{});
}

}  // namespace
