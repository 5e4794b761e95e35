// The UDP transport on real sockets: its failure texts, peer handles, the
// host peer the joining side sees, and the pending slot's hand-over; the
// packet framing.
#include <gtest/gtest.h>

#include "src/recomp/game/online/lobby.h"
#include "src/recomp/game/online/packet.h"
#include "src/recomp/game/online/transport.h"
#include "tests/recomp/game/online/two_pcs.h"

namespace {

using namespace recomp;
using namespace recomp::online;
using twopcs::freePort;
using twopcs::RawPeer;

TransportOptions options(bool host, const std::string& address, int port) {
    TransportOptions o;
    o.host = host;
    o.address = address;
    o.port = port;
    return o;
}

TEST(UdpTransport, BadSettingsFailWithTheirTexts) {
    struct Case {
        bool host;
        const char* address;
        int port;
        // Only the beginning of the expected status text, which may go on with details.
        std::string text;
    };
    const std::string hostText = "error: host needs this PC's address";
    // The port is checked before the address: rows with both wrong get the port's text. Names such
    // as "localhost" are refused like an empty address, as only dotted numbers are taken. The last
    // row is well formed but lies in a range reserved for documentation, so no PC should have it
    // and listening fails.
    const Case cases[] = {
        {true, "127.0.0.1", 0, "error: port must be 1-65535"},
        {false, "", -5, "error: port must be 1-65535"},
        {true, "", 65536, "error: port must be 1-65535"},
        {true, "", 28555, hostText},
        {true, "localhost", 28555, hostText},
        {true, "10.0.0", 28555, hostText},
        {false, "", 28555, "error: enter the host's address"},
        {false, "example.org", 28555, "error: enter the host's address"},
        {true, "192.0.2.1", 28555, "error: cannot listen on 192.0.2.1:28555"},
    };
    for (const Case& c : cases) {
        const auto t = makeUdpTransport(options(c.host, c.address, c.port));
        const TransportStatus st = t->status();
        EXPECT_TRUE(st.failed) << c.address << ":" << c.port;
        EXPECT_FALSE(st.ready);
        EXPECT_EQ(st.text.substr(0, c.text.size()), c.text) << c.address << ":" << c.port;
        if (c.text == hostText) {
            EXPECT_EQ(st.text.back(), ')');  // the VPN example
            EXPECT_NE(st.text.find("26."), std::string::npos);
        }
        EXPECT_TRUE(st.code.empty());
        u64 peer = 0;
        u8 buf[16];
        // A transport that failed can still be polled: it just has nothing to give.
        EXPECT_EQ(t->receive(peer, buf, sizeof buf), 0u);
    }
}

TEST(UdpTransport, HandlesPackTheAddressAndPort) {
    const u64 h = udpHandle(0x0A000005, 28555);
    // The address sits above the low 16 bits, which hold the port: 28555 is 0x6F8B.
    EXPECT_EQ(h, 0x0A0000056F8Bull);
    EXPECT_EQ(udpDescription(h), "10.0.0.5:28555");
}

TEST(UdpTransport, TheJoiningSidesHostPeerIsTheHandleThatHostPacketsArriveUnder) {
    const int port = freePort();
    const auto host = makeUdpTransport(options(true, "127.0.0.1", port));
    // Both can use the same port number on one PC because for the joining side it is the host's
    // port and not one to listen on.
    const auto join = makeUdpTransport(options(false, "127.0.0.1", port));
    ASSERT_TRUE(host->status().ready) << host->status().text;
    ASSERT_TRUE(join->status().ready);
    EXPECT_EQ(host->status().text, "waiting on 127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(join->status().text, "waiting: joining 127.0.0.1:" + std::to_string(port));
    // The host cannot know its peer in advance; it learns the handle from the first packet that
    // arrives.
    EXPECT_EQ(host->hostPeer(), 0u);
    EXPECT_EQ(join->hostPeer(), udpHandle(0x7F000001, static_cast<u16>(port)));
    const u8 ping[] = {1, 2, 3};
    join->send(join->hostPeer(), ping, sizeof ping, true);
    u64 from = 0;
    u8 buf[kReceiveBuffer];
    std::size_t n = 0;
    // receive() may return 0 before the datagram is there, so it is tried again a limited number
    // of times.
    for (int i = 0; i < 100 && n == 0; ++i) n = host->receive(from, buf, sizeof buf);
    ASSERT_EQ(n, 3u);
    // Answers to the handle that the packet came under, which is all the host has to reach the
    // joiner by.
    host->send(from, ping, 2, false);
    u64 back = 0;
    n = 0;
    for (int i = 0; i < 100 && n == 0; ++i) n = join->receive(back, buf, sizeof buf);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(back, join->hostPeer());
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(host->peerDescription(back).rfind("127.0.0.1:", 0), 0u);
    // A datagram longer than the buffer comes back cut to it; the driver's
    // framing check then drops it by its length.
    RawPeer raw;
    std::vector<u8> big(4000, 'Q');
    raw.sendRaw(port, big.data(), big.size());
    n = 0;
    for (int i = 0; i < 100 && n == 0; ++i) n = host->receive(from, buf, sizeof buf);
    EXPECT_EQ(n, kReceiveBuffer);
    PacketView v;
    EXPECT_FALSE(parsePacket(buf, n, v));
}

TEST(UdpTransport, InternetPlayIsWebRtcAndSteamFailsInABuildWithoutSteam) {
    Config c;
    c.mode = 1;
    c.net = true;
    // The WebRTC transport, which wants a matchmaking server first.
    auto t = makeTransport(c);
    EXPECT_TRUE(t->status().failed);
    EXPECT_EQ(t->status().text, "error: the matchmaking server address must start with ws:// or wss://");
    // The description depends on the kind of transport and is there even when its start failed.
    EXPECT_EQ(t->peerDescription(1), "internet peer (DTLS)");
    c.steam = true;
    t = makeTransport(c);
    EXPECT_EQ(t->status().text, "error: this build has no Steam (it was built without the Steamworks SDK)");
    EXPECT_EQ(t->peerDescription(1), "the other player over Steam");
    const TransportOptions o = makeTransportOptions(c);
    EXPECT_TRUE(o.internet && o.steam && o.host);
    c.net = false;
    EXPECT_FALSE(makeTransportOptions(c).steam);  // Steam only over the internet
    c.password = "x";
    EXPECT_TRUE(makeTransportOptions(c).hasPassword);
}

// A transport that counts its destruction.
struct Counted final : Transport {
    // The counter is written in the destructor, so it must outlive the transport.
    explicit Counted(int* gone) : gone_(gone) {}
    ~Counted() override { ++*gone_; }
    void send(u64, const u8*, std::size_t, bool) override {}
    std::size_t receive(u64&, u8*, std::size_t) override { return 0; }
    TransportStatus status() const override { return {}; }
    std::string peerDescription(u64) const override { return {}; }
    int* gone_;
};

TEST(PendingSlot, ASecondTransportBeforeTheDriverTookTheFirstDestroysTheFirst) {
    Session s;
    int first = 0, second = 0;
    adoptTransport(std::make_unique<Counted>(&first), &s);
    adoptTransport(std::make_unique<Counted>(&second), &s);
    // Adopting the second destroys the first at once, since the pending slot holds a single
    // transport and no driver has taken it.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // Emptied by hand while the counters exist: s is declared before them and so is destroyed
    // after them, too late for the destructor to count.
    s.pending.reset();
    EXPECT_EQ(second, 1);
}

TEST(PacketFraming, SizesMagicAndTypes) {
    // The spare bytes keep the test of a length one above the maximum inside the buffer.
    u8 buf[kMaxPacket + 8] = {};
    std::vector<u8> payload(kMaxPayload, 7);
    EXPECT_EQ(buildPacket(buf, kEvent, 0x01020304, payload.data(), kMaxPayload), kMaxPacket);
    // The sequence fills bytes 5 to 8, lowest first: 0x01020304 puts 4 in byte 5 and 1 in byte 8.
    // Byte 4 before it is the type.
    EXPECT_EQ(buf[5], 4);  // the sequence little-endian
    EXPECT_EQ(buf[8], 1);
    // One byte too many is refused, and the buffer is left as it was: the parse below still finds
    // the first packet's sequence and not 0.
    EXPECT_EQ(buildPacket(buf, kEvent, 0, payload.data(), kMaxPayload + 1), 0u);
    PacketView v;
    EXPECT_TRUE(parsePacket(buf, kMaxPacket, v));
    EXPECT_EQ(v.sequence, 0x01020304u);
    EXPECT_FALSE(parsePacket(buf, kMaxPacket + 1, v));
    // A header is 9 bytes, so 8 cannot hold one, while 9 is a whole packet with no payload.
    EXPECT_FALSE(parsePacket(buf, 8, v));
    buildPacket(buf, kHello, 0, nullptr, 0);
    EXPECT_TRUE(parsePacket(buf, 9, v));
    for (u8 t : {u8(0), u8(10), u8(255)}) {
        buf[4] = t;
        EXPECT_FALSE(parsePacket(buf, 9, v)) << int(t);
    }
    // Puts an accepted type back, so that the last check can fail only because of the first byte.
    buf[4] = 5;
    EXPECT_TRUE(parsePacket(buf, 9, v));
    buf[0] = 'q';
    EXPECT_FALSE(parsePacket(buf, 9, v));
}

}  // namespace
