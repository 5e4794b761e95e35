// The datagram sockets on loopback: addresses read and written, datagrams
// that arrive whole, cut or empty, and calls that never block.
#include "support/udp.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/result.h"

namespace {

namespace udp = support::udp;
using test_support::failureOf;
using test_support::ok;

TEST(UdpAddress, Ipv4LiteralsTextsAndHandles) {
    struct Case {
        const char* text;
        bool valid;
        uint32_t hostOrder;
    } cases[] = {
        {"10.0.0.5", true, 0x0A000005},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"0.0.0.0", true, 0},
        {"", false, 0},
        {"1.2.3", false, 0},
        {"256.1.1.1", false, 0},
        {" 1.2.3.4", false, 0},
        {"::1", false, 0},
        {"localhost", false, 0},  // no name lookup
    };
    for (const Case& c : cases) {
        const std::optional<uint32_t> ip = udp::parseIpv4(c.text);
        ASSERT_EQ(ip.has_value(), c.valid) << c.text;
        // A refused text has no number to carry through the remaining checks.
        if (!ip) continue;
        EXPECT_EQ(*ip, c.hostOrder) << c.text;
        const udp::Address a = udp::ipv4Address(*ip, 28555);
        EXPECT_EQ(a.family, udp::kIpv4);
        EXPECT_EQ(a.port, 28555);
        EXPECT_EQ(udp::ipv4HostOrder(a), c.hostOrder);
        EXPECT_EQ(udp::addressText(a), c.text);
    }
    // A default Address has no family set, and its text is a placeholder rather than an empty
    // string.
    EXPECT_EQ(udp::addressText(udp::Address{}), "?");
}

TEST(UdpAddress, ResolvesLiteralsOfBothFamiliesAndSaysWhyNot) {
    const support::Result<udp::Address> v4 = udp::resolve("127.0.0.1", "26760");
    ASSERT_TRUE(ok(v4));
    EXPECT_EQ(v4->family, udp::kIpv4);
    EXPECT_EQ(v4->port, 26760);
    EXPECT_EQ(udp::addressText(*v4), "127.0.0.1");
    const support::Result<udp::Address> v6 = udp::resolve("::1", "9");
    ASSERT_TRUE(ok(v6));
    EXPECT_EQ(v6->family, udp::kIpv6);
    EXPECT_EQ(v6->port, 9);
    EXPECT_EQ(udp::addressText(*v6), "::1");
    EXPECT_EQ(udp::ipv4HostOrder(*v6), 0u);

    // The system's own words, whatever they are; never a silent failure.
    const support::Result<udp::Address> badPort = udp::resolve("127.0.0.1", "no-such-service");
    EXPECT_FALSE(badPort);
    EXPECT_FALSE(badPort.error().empty());

    // A genuine socket address, but of a family other than the two accepted.
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    EXPECT_EQ(failureOf(udp::takeAddress(&local, sizeof local)), "no IPv4 or IPv6 address");
    // One byte more than an Address can store.
    std::vector<uint8_t> huge(sizeof(udp::Address::storage) + 1, 0);
    EXPECT_EQ(failureOf(udp::takeAddress(huge.data(), huge.size())), "no IPv4 or IPv6 address");
}

// The socket's own address, as the system reports it after a bind.
udp::Address boundAddress(udp::Socket s) {
    // `n` goes in as the room in storage and comes back as the length used. describe() is called
    // once both are filled in, and the callers then read the port.
    udp::Address a;
    socklen_t n = sizeof a.storage;
    EXPECT_EQ(::getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(a.storage), &n), 0);
    a.length = n;
    udp::describe(a);
    return a;
}

// Runs the same exchange once per family: `a` sends and `b` receives.
TEST(UdpSocket, DatagramsOnLoopbackArriveWholeCutOrEmptyAndNothingBlocks) {
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        // Port 0 asks the system for a free port, so both sockets can bind the same Address and
        // still get different ports.
        const support::Result<udp::Address> any = udp::resolve(host, "0");
        ASSERT_TRUE(ok(any));
        const udp::Socket a = udp::openFor(any->family), b = udp::openFor(any->family);
        // Failing to open or bind is tolerated for IPv6 only. For IPv4 the ASSERT ends the test.
        if (a == udp::kNoSocket || b == udp::kNoSocket || !udp::bindTo(a, *any) || !udp::bindTo(b, *any)) {
            udp::closeSocket(a);
            udp::closeSocket(b);
            ASSERT_EQ(any->family, udp::kIpv6) << "no IPv4 loopback socket";
            continue;  // this machine has no IPv6 loopback
        }
        const udp::Address at = boundAddress(a), bt = boundAddress(b);
        ASSERT_NE(bt.port, 0);

        char buffer[64];
        udp::Address from;
        // Nothing has been sent yet: kNothing comes back at once, and it differs from 0, which is
        // an empty datagram.
        EXPECT_EQ(udp::receiveFrom(b, buffer, sizeof buffer, from), udp::kNothing);
        std::vector<bool> ready;
        // The wait runs out after 10 ms with a count of 0, and `ready` gets one flag per socket in
        // the order given.
        EXPECT_EQ(udp::waitReadable({a, b}, 10, ready), 0);
        EXPECT_EQ(ready, std::vector<bool>({false, false}));

        ASSERT_TRUE(udp::sendTo(a, bt, "hello", 5));
        // Receiving does not wait, so each expected datagram is first waited for, here up to 2
        // seconds.
        EXPECT_EQ(udp::waitReadable({a, b}, 2000, ready), 1);
        EXPECT_EQ(ready, std::vector<bool>({false, true}));
        ASSERT_EQ(udp::receiveFrom(b, buffer, sizeof buffer, from), 5);
        EXPECT_EQ(std::string(buffer, 5), "hello");
        EXPECT_EQ(from.family, any->family);
        // The sender's address is the one `a` was bound to, so a reply could go straight back.
        EXPECT_EQ(from.port, at.port);
        EXPECT_EQ(udp::addressText(from), host);

        // A datagram longer than the buffer gives the buffer's worth; the rest
        // is gone, not the start of the next one.
        const std::string longer(200, 'x');
        ASSERT_TRUE(udp::sendTo(a, bt, longer.data(), longer.size()));
        ASSERT_TRUE(udp::sendTo(a, bt, "", 0));
        ASSERT_EQ(udp::waitReadable({b}, 2000, ready), 1);
        // Only 10 bytes of room are offered for a datagram of 200, so 190 are dropped. The next
        // read then gives 0, the empty datagram sent second, and the one after gives kNothing.
        EXPECT_EQ(udp::receiveFrom(b, buffer, 10, from), 10);
        ASSERT_EQ(udp::waitReadable({b}, 2000, ready), 1);
        EXPECT_EQ(udp::receiveFrom(b, buffer, sizeof buffer, from), 0);
        EXPECT_EQ(udp::receiveFrom(b, buffer, sizeof buffer, from), udp::kNothing);

        // A second bind of the same address is refused.
        const udp::Socket c = udp::openFor(any->family);
        ASSERT_NE(c, udp::kNoSocket);
        // `b` is still open on this address, which is why the sockets are closed only afterwards.
        EXPECT_FALSE(udp::bindTo(c, bt));
        for (udp::Socket s : {a, b, c}) udp::closeSocket(s);
    }
    udp::closeSocket(udp::kNoSocket);  // closing nothing is harmless
}

}  // namespace
