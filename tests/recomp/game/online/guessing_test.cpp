// Guessing the host's password: a third process on loopback sends wrong
// hellos as fast as it can from hundreds of ports of one address, or from
// many addresses (every 127.x.y.z is this machine's), while the host waits
// for a player. The host checks hellos by address, at the pace
// docs/ONLINE.md promises, and still lets an honest player of another
// address in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "tests/recomp/game/online/two_pcs.h"

namespace {

using namespace twopcs;
using Clock = std::chrono::steady_clock;

s64 steadyNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

u32 loopback(u32 last) { return 0x7F000000u | last; }

// The guesser: wrong hellos from `ports` sockets of `addresses` loopback
// addresses in turn, until killed: as fast as it can, or `perMs` a
// millisecond. After `rightAfterMs` (when not 0) its hellos carry the right
// password, from fresh ports.
[[noreturn]] void guess(int hostPort, int addresses, int ports, int rightAfterMs, int perMs = 0) {
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int a = 0; a < addresses; ++a)
        for (int p = 0; p < ports; ++p) peers.push_back(std::make_unique<RawPeer>(loopback(10 + a)));
    u8 wrong[online::kHeaderSize + 54], right[online::kHeaderSize + 54];
    online::buildPacket(wrong, online::kHello, 0, hello("guess").data(), 54);
    online::buildPacket(right, online::kHello, 0, hello("right").data(), 54);
    const auto start = Clock::now();
    for (u64 n = 0;; ++n) {
        const bool late = rightAfterMs > 0 && Clock::now() - start > std::chrono::milliseconds(rightAfterMs);
        if (late) {
            // A fresh port of the same address: a new source to a throttle
            // keyed by address and port.
            RawPeer fresh(loopback(10));
            fresh.sendRaw(hostPort, right, sizeof right);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        peers[n % peers.size()]->sendRaw(hostPort, wrong, sizeof wrong);
        if (perMs > 0 && n % perMs == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class Guessing : public ::testing::Test {
protected:
    void SetUp() override { module().install(); }
    void TearDown() override {
        stop();
        g_mem = realMemory();
        coop::setState(nullptr);
        online::setSession(nullptr);
    }
    void start(int port, int addresses, int ports, int rightAfterMs, int perMs = 0) {
        child_ = ::fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) guess(port, addresses, ports, rightAfterMs, perMs);
    }
    void stop() {
        if (child_ <= 0) return;
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }
    // Host frames at about 60 a second for `ms`.
    static void run(Pc& host, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            host.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }
    pid_t child_ = -1;
};

TEST_F(Guessing, HundredsOfPortsOfOneAddressGetTheChecksOfOneSourceAndTheRightGuessWaits) {
    const int port = freePort();
    Pc host(1, port, "right");
    host.session.clock = steadyNs;
    host.frame();
    // 400 ports guess wrong for 1.8 s, past the third check (at 1.5 s after
    // the first hello, which a loaded machine delays), so that check refuses
    // too; then the right password arrives from new ports of the same
    // address until the end.
    start(port, 1, 400, 1800);
    run(host, 2500);
    stop();
    // One address: checked at 0, 0.5 and 1.5 s (the waits after refusals
    // double from 0.5 s); the right hello at 1.8..2.5 s finds it waiting
    // until 3.5 s.
    EXPECT_FALSE(host.session.linked.load()) << "the right guess got in after " << host.session.refusals << " refusals";
    EXPECT_LE(host.session.gate.checks, 3u);
    EXPECT_LE(host.session.refusals, 3u);
    std::printf("one address, 400 ports, 2.5 s: %u hellos checked, %u dropped\n", host.session.gate.checks,
                host.session.gate.dropped);
}

TEST_F(Guessing, ManyAddressesShareOneBudgetOfChecksAndAnHonestPlayerStillGetsIn) {
    const int port = freePort();
    Pc host(1, port, "right");
    host.session.clock = steadyNs;
    host.frame();
    // 20 addresses of 20 ports each, a few thousand guesses a second (a
    // flood at wire speed keeps every datagram out, the honest one too,
    // which no throttle can help).
    start(port, 20, 20, 0, 4);
    run(host, 3000);
    // Each second at most kChecksPerSecond hellos of addresses new to the
    // host and as many of addresses refused before; four windows of a
    // second begin in 3 s.
    const u32 checks = host.session.gate.checks;
    EXPECT_LE(checks, 4u * 2u * online::HelloGate::kChecksPerSecond);
    EXPECT_FALSE(host.session.linked.load());
    // An honest player of an address the guesser does not use: it says hello
    // every 0.5 s as the driver does, and is let in while the flood goes on.
    RawPeer honest(loopback(2));
    bool in = false;
    for (int i = 0; i < 10 && !in; ++i) {
        honest.send(port, online::kHello, 0, hello("right"));
        run(host, 500);
        in = host.session.linked.load();
    }
    stop();
    EXPECT_TRUE(in);
    EXPECT_EQ(host.session.partner, online::udpHandle(loopback(2), static_cast<u16>(honest.port())));
    std::printf("20 addresses of 20 ports, 3 s: %u hellos checked, %u dropped\n", checks, host.session.gate.dropped);
}

}  // namespace

namespace {

constexpr s64 kSec = 1'000'000'000;

// The gate's memory is bounded, and filling it does not make it forget a
// guesser that keeps guessing: a full table refuses new senders instead.
TEST(HelloGateMemory, AFullTableKeepsEveryActiveGuesserAndForgetsOnlyTheSilentOnes) {
    online::HelloGate gate;
    s64 now = kSec;
    // The first guesser, refused three times.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(gate.admit(1, now));
        gate.refused(1, now);
        now += 4 * kSec;
    }
    // kMaxSenders - 1 more senders, each checked and refused once, never
    // more than the budget allows in a second.
    u64 sender = 2;
    while (gate.senders.size() < online::HelloGate::kMaxSenders) {
        for (u32 i = 0; i < online::HelloGate::kChecksPerSecond && gate.senders.size() < online::HelloGate::kMaxSenders;
             ++i, ++sender) {
            ASSERT_TRUE(gate.admit(sender, now));
            gate.refused(sender, now);
        }
        now += kSec;
        // Every one of them keeps guessing: all stay active.
        for (u64 k = 1; k < sender; ++k)
            if (gate.admit(k, now)) gate.refused(k, now);
    }
    ASSERT_EQ(gate.senders.size(), online::HelloGate::kMaxSenders);
    // A new sender finds no room: not checked.
    EXPECT_FALSE(gate.admit(sender, now));
    EXPECT_EQ(gate.senders.count(sender), 0u);
    // The first guesser is still known and still waits, by now the longest.
    ASSERT_EQ(gate.senders.count(1), 1u);
    const online::HelloGate::Sender first = gate.senders.at(1);
    EXPECT_EQ(first.backOff, 30 * kSec);
    EXPECT_FALSE(gate.admit(1, first.nextAllowed - 1));
    // Two minutes on, everyone but the first guesser has been silent: they
    // are forgotten to make room, and it is not.
    now += online::HelloGate::kForgetAfter + kSec;
    gate.admit(1, now - 1);
    EXPECT_TRUE(gate.admit(sender, now));
    EXPECT_EQ(gate.senders.size(), 2u);
    EXPECT_EQ(gate.senders.at(1).backOff, 30 * kSec);
}

// One sender's checks over time: at most every 0.4 s, and after each
// refusal a wait that doubles from 0.5 s up to 30 s.
TEST(HelloGateMemory, OneSendersChecksFollowTheDoublingWait) {
    online::HelloGate gate;
    std::vector<s64> checkedAt;
    for (s64 t = 0; t <= 200 * kSec; t += kSec / 100)
        if (gate.admit(7, kSec + t)) {
            checkedAt.push_back(t);
            gate.refused(7, kSec + t);
        }
    const std::vector<s64> expected = {0,
                                       kSec / 2,
                                       3 * kSec / 2,
                                       7 * kSec / 2,
                                       15 * kSec / 2,
                                       31 * kSec / 2,
                                       63 * kSec / 2,
                                       123 * kSec / 2,
                                       183 * kSec / 2};
    ASSERT_GE(checkedAt.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(checkedAt[i], expected[i]) << i;
    // Seven in the first minute, then two a minute.
    EXPECT_EQ(std::count_if(checkedAt.begin(), checkedAt.end(), [](s64 t) { return t < 60 * kSec; }), 7);
}

}  // namespace
