// Direct UDP datagrams to an IPv4 address and port, for a LAN or a VPN. The
// host listens on its own stated address; the joining side sends from an
// ephemeral port to the host's. UDP has no reliable mode: the session driver
// repeats what matters.
#include <string>

#include "src/recomp/game/online/transport.h"
#include "src/recomp/game/online/udp_socket.h"
#include "support/sockets.h"

namespace recomp::online {
namespace {

class UdpTransport final : public Transport {
public:
    explicit UdpTransport(const TransportOptions& o) { open(o); }
    ~UdpTransport() override { net::closeSocket(socket_); }

    void send(u64 peer, const u8* data, std::size_t length, bool) override {
        if (socket_ == net::kNoSocket || peer == 0) return;
        net::sendTo(socket_, static_cast<u32>(peer >> 16), static_cast<u16>(peer & 0xFFFF), data, length);
    }

    std::size_t receive(u64& peer, u8* buffer, std::size_t capacity) override {
        if (socket_ == net::kNoSocket) return 0;
        u32 ip = 0;
        u16 port = 0;
        const long n = net::receiveFrom(socket_, buffer, capacity, ip, port);
        if (n <= 0) return 0;
        peer = udpHandle(ip, port);
        return static_cast<std::size_t>(n);
    }

    TransportStatus status() const override { return status_; }
    std::string peerDescription(u64 peer) const override { return udpDescription(peer); }
    u64 hostPeer() const override { return hostPeer_; }

private:
    void fail(const std::string& text) {
        status_.text = text;
        status_.failed = true;
        status_.ready = false;
    }

    void open(const TransportOptions& o) {
        if (!support::startSockets()) return fail("error: Winsock unavailable");
        if (o.port < 1 || o.port > 65535) return fail("error: port must be 1-65535");
        const u16 port = static_cast<u16>(o.port);
        u32 localIp = 0;
        u16 localPort = 0;
        u32 ip = 0;
        if (o.host) {
            if (!net::parseIpv4(o.address, ip))
                return fail("error: host needs this PC's address (its LAN or VPN address, for example 26.10.20.30)");
            localIp = ip;
            localPort = port;
        } else {
            if (!net::parseIpv4(o.address, ip)) return fail("error: enter the host's address");
            hostPeer_ = udpHandle(ip, port);
        }
        socket_ = net::openUdp();
        if (socket_ == net::kNoSocket) return fail("error: no UDP socket");
        net::setNonBlocking(socket_);
        if (!net::bindTo(socket_, localIp, localPort)) {
            net::closeSocket(socket_);
            socket_ = net::kNoSocket;
            return fail("error: cannot listen on " + o.address + ":" + std::to_string(o.port));
        }
        status_.text = (o.host ? "waiting on " : "waiting: joining ") + o.address + ":" + std::to_string(o.port);
        status_.ready = true;
    }

    net::Socket socket_ = net::kNoSocket;
    u64 hostPeer_ = 0;
    TransportStatus status_;
};

}  // namespace

u64 udpHandle(u32 ipv4, u16 port) { return static_cast<u64>(ipv4) << 16 | port; }

std::string udpDescription(u64 handle) {
    return net::formatIpv4(static_cast<u32>(handle >> 16)) + ":" + std::to_string(handle & 0xFFFF);
}

std::unique_ptr<Transport> makeUdpTransport(const TransportOptions& o) { return std::make_unique<UdpTransport>(o); }

}  // namespace recomp::online
