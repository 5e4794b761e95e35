// A third process on loopback floods both PCs of a linked session at wire
// speed (hellos with wrong passwords from several ports, lobby packets from a
// stranger, oversized datagrams): the session holds, the partner slot is not
// taken, and a frame of the driver stays short.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/recomp/game/online/two_pcs.h"

namespace {

using namespace twopcs;
using Clock = std::chrono::steady_clock;

s64 steadyNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// The flooder: until killed, datagrams to both ports as fast as it can send.
[[noreturn]] void flood(int hostPort, int joinPort, const char* readyPipe) {
    std::vector<std::unique_ptr<RawPeer>> hellos;
    for (int i = 0; i < 8; ++i) hellos.push_back(std::make_unique<RawPeer>());
    RawPeer stranger, big;
    u8 hello[online::kHeaderSize + 54];
    const std::vector<u8> payload = twopcs::hello("not the password");
    online::buildPacket(hello, online::kHello, 0, payload.data(), 54);
    u8 lobby[online::kHeaderSize + 17] = {};
    u8 name[17] = {'I', 'n', 't', 'r', 'u', 'd', 'e', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    online::buildPacket(lobby, online::kLobby, 1, name, 17);
    std::vector<u8> oversized(8000, 'Q'), justOver(1201, 0);
    online::buildPacket(justOver.data(), online::kPlayerState, 1, nullptr, 0);
    (void)readyPipe;
    for (u32 n = 0;; ++n) {
        for (int port : {hostPort, joinPort}) {
            hellos[n % hellos.size()]->sendRaw(port, hello, sizeof hello);
            stranger.sendRaw(port, lobby, sizeof lobby);
            big.sendRaw(port, (n & 1) ? oversized.data() : justOver.data(),
                        (n & 1) ? oversized.size() : justOver.size());
        }
    }
}

// The heavier flooder: from 65 sockets, small junk and, every 64th datagram,
// a valid hello (the partner's own, replayed from another port) to both
// PCs, until killed.
[[noreturn]] void floodWithReplays(int hostPort, int joinPort) {
    std::vector<std::unique_ptr<RawPeer>> socks;
    for (int i = 0; i < 65; ++i) socks.push_back(std::make_unique<RawPeer>());
    u8 replay[online::kHeaderSize + 54];
    online::buildPacket(replay, online::kHello, 0, twopcs::hello("pw").data(), 54);
    u8 junk[online::kHeaderSize + 4] = {};
    online::buildPacket(junk, online::kUnused5, 7, nullptr, 0);
    for (u32 n = 0;; ++n) {
        RawPeer& s = *socks[n % socks.size()];
        const bool hello = n % 64 == 0;
        for (int port : {hostPort, joinPort})
            s.sendRaw(port, hello ? static_cast<const void*>(replay) : junk, hello ? sizeof replay : sizeof junk);
    }
}

class Flood : public ::testing::Test {
protected:
    void SetUp() override { module().install(); }
    void TearDown() override {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        g_mem = realMemory();
        coop::setState(nullptr);
        online::setSession(nullptr);
    }
    // Both PCs playing on the steady clock, their frames run until linked.
    static bool linkUp(Pc& host, Pc& join) {
        for (Pc* pc : {&host, &join}) pc->session.clock = steadyNs;
        host.playing();
        join.playing();
        for (int i = 0; i < 100 && !(host.session.linked.load() && join.session.linked.load()); ++i) {
            host.frame();
            join.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return host.session.linked.load() && join.session.linked.load();
    }
    pid_t child_ = -1;
};

TEST_F(Flood, ALinkedSessionHoldsAndTheDriverStaysQuickWhileAThirdProcessFloods) {
    const int port = freePort();
    Pc host(1, port, "pw"), join(2, port, "pw");
    ASSERT_TRUE(linkUp(host, join));
    const u64 partner = host.session.partner;
    const int joinPort = static_cast<int>(partner & 0xFFFF);

    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) flood(port, joinPort, nullptr);

    // Three seconds of game frames at about 60 a second.
    s64 worst = 0, total = 0;
    int frames = 0;
    bool held = true;
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < end) {
        for (Pc* pc : {&host, &join}) {
            const s64 t0 = steadyNs();
            pc->frame();
            const s64 spent = steadyNs() - t0;
            worst = std::max(worst, spent);
            total += spent;
        }
        ++frames;
        held = held && host.session.linked.load() && join.session.linked.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
    std::printf("flood: %d frames, driver frame mean %.3f ms, worst %.3f ms\n", frames,
                double(total) / (2.0 * frames) / 1e6, double(worst) / 1e6);
    EXPECT_TRUE(held) << "the link dropped during the flood";
    EXPECT_EQ(host.session.partner, partner) << "the partner slot was taken";
    EXPECT_EQ(host.session.refusals, 0u) << "hellos of others are not even answered while linked";
    EXPECT_LT(worst, 50'000'000) << "a frame of the driver took " << worst / 1'000'000 << " ms";
    EXPECT_GT(frames, 60);
}

// The flood fills both sockets faster than a frame drains them. The
// partner's packets must still arrive: each side hears the other's player
// state every few frames, the link holds, and the replayed hellos take no
// slot.
TEST_F(Flood, SixtyFiveFloodingSocketsNeitherSilenceThePartnerNorLetAReplayedHelloIn) {
    const int port = freePort();
    Pc host(1, port, "pw"), join(2, port, "pw");
    ASSERT_TRUE(linkUp(host, join));
    const u64 partner = host.session.partner;
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) floodWithReplays(port, static_cast<int>(partner & 0xFFFF));

    // Four seconds of game frames; the longest run of frames without a
    // player state from the other side, on either side.
    u32 longestSilence = 0;
    s64 worst = 0;
    bool held = true;
    int frames = 0;
    const auto end = Clock::now() + std::chrono::seconds(4);
    while (Clock::now() < end) {
        for (Pc* pc : {&host, &join}) {
            const s64 t0 = steadyNs();
            pc->frame();
            worst = std::max(worst, steadyNs() - t0);
            longestSilence = std::max(longestSilence, pc->session.pollCount.load());
        }
        held = held && host.session.linked.load() && join.session.linked.load();
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
    std::printf("65-socket flood: %d frames, longest silence %u frames, worst driver frame %.3f ms\n", frames,
                longestSilence, double(worst) / 1e6);
    EXPECT_TRUE(held) << "the link dropped during the flood";
    EXPECT_EQ(host.session.partner, partner) << "a replayed hello took the slot";
    // States go out every second frame: a side that hears the other's at
    // least every 10 frames has lost nothing that matters.
    EXPECT_LE(longestSilence, 10u);
    EXPECT_LT(worst, 50'000'000);
}

TEST_F(Flood, WithoutAPartnerTheHostAnswersAFloodOfHellosAtMost16TimesASecond) {
    const int port = freePort();
    Pc host(1, port, "pw");
    host.session.clock = steadyNs;
    host.frame();
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) flood(port, port, nullptr);
    s64 worst = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(2)) {
        const s64 t0 = steadyNs();
        host.frame();
        worst = std::max(worst, steadyNs() - t0);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
    EXPECT_FALSE(host.session.linked.load());
    EXPECT_FALSE(host.session.peerKnown);
    EXPECT_GT(host.session.refusals, 0u);
    EXPECT_LE(host.session.refusals, 3u * 2u * online::HelloGate::kChecksPerSecond);
    EXPECT_LT(worst, 50'000'000);
    std::printf("flood without partner: %u refusals in 2 s, worst frame %.3f ms, %u hellos dropped\n",
                host.session.refusals, double(worst) / 1e6, host.session.gate.dropped);
}

}  // namespace
