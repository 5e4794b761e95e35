// Direct UDP datagrams to an IPv4 address and port, for a LAN or a VPN. The
// host listens on its own stated address; the joining side sends from an
// ephemeral port to the host's, on a socket tied to the host; the host ties
// its socket to the partner while one is linked. UDP has no reliable mode:
// the session driver repeats what matters.
#include <optional>
#include <string>

#include "src/recomp/game/online/transport.h"
#include "support/sockets.h"
#include "support/udp.h"

namespace recomp::online {
namespace {

namespace udp = support::udp;

class UdpTransport final : public Transport {
public:
    explicit UdpTransport(const TransportOptions& o) { open(o); }
    ~UdpTransport() override { udp::closeSocket(socket_); }

    void send(u64 peer, const u8* data, std::size_t length, bool) override {
        if (socket_ == udp::kNoSocket || peer == 0) return;
        // Errors are ignored: the session driver repeats what matters.
        udp::sendTo(socket_, udp::ipv4Address(static_cast<u32>(peer >> 16), static_cast<u16>(peer & 0xFFFF)), data,
                    length);
    }

    std::size_t receive(u64& peer, u8* buffer, std::size_t capacity) override {
        if (socket_ == udp::kNoSocket) return 0;
        udp::Address from;
        const long n = udp::receiveFrom(socket_, buffer, capacity, from);
        if (n <= 0 || from.family != udp::kIpv4) return 0;
        peer = udpHandle(udp::ipv4HostOrder(from), from.port);
        return static_cast<std::size_t>(n);
    }

    TransportStatus status() const override { return status_; }
    std::string peerDescription(u64 peer) const override { return udpDescription(peer); }
    u64 hostPeer() const override { return hostPeer_; }
    u64 senderOf(u64 peer) const override { return peer >> 16; }

    void onlyFrom(u64 peer) override {
        if (socket_ == udp::kNoSocket || peer == tiedTo_) return;
        const bool done =
            peer ? udp::tieTo(socket_, udp::ipv4Address(static_cast<u32>(peer >> 16), static_cast<u16>(peer & 0xFFFF)))
                 : udp::untie(socket_);
        if (done) tiedTo_ = peer;
    }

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
        const std::optional<u32> ip = udp::parseIpv4(o.address);
        udp::Address local = udp::ipv4Address(0, 0);
        if (o.host) {
            if (!ip)
                return fail("error: host needs this PC's address (its LAN or VPN address, for example 26.10.20.30)");
            local = udp::ipv4Address(*ip, port);
        } else {
            if (!ip) return fail("error: enter the host's address");
            hostPeer_ = udpHandle(*ip, port);
        }
        socket_ = udp::openFor(udp::kIpv4);
        if (socket_ == udp::kNoSocket) return fail("error: no UDP socket");
        if (!udp::bindTo(socket_, local)) {
            udp::closeSocket(socket_);
            socket_ = udp::kNoSocket;
            return fail("error: cannot listen on " + o.address + ":" + std::to_string(o.port));
        }
        // The joining side hears only the host: tied at once, the socket
        // never fills with anyone else's datagrams.
        if (!o.host) onlyFrom(hostPeer_);
        status_.text = (o.host ? "waiting on " : "waiting: joining ") + o.address + ":" + std::to_string(o.port);
        status_.ready = true;
    }

    udp::Socket socket_ = udp::kNoSocket;
    u64 hostPeer_ = 0;
    u64 tiedTo_ = 0;
    TransportStatus status_;
};

}  // namespace

u64 udpHandle(u32 ipv4, u16 port) { return static_cast<u64>(ipv4) << 16 | port; }

std::string udpDescription(u64 handle) {
    return support::udp::addressText(support::udp::ipv4Address(static_cast<u32>(handle >> 16), 0)) + ":" +
           std::to_string(handle & 0xFFFF);
}

std::unique_ptr<Transport> makeUdpTransport(const TransportOptions& o) { return std::make_unique<UdpTransport>(o); }

}  // namespace recomp::online
