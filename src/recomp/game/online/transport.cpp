// The transport factory: direct UDP, or WebRTC through the matchmaking
// server. Steam is not in this build: asking for it gives a transport that
// says so and carries nothing.
#include "src/recomp/game/online/transport.h"
#include "src/recomp/game/online/config.h"
#include "src/recomp/game/online/host_links.h"
#include "src/recomp/game/online/rtc_transport.h"

namespace recomp::online {
namespace {

class MissingTransport final : public Transport {
public:
    explicit MissingTransport(const char* what) {
        status_.text = std::string("error: ") + what + " is not in this build; use Direct Connect";
        status_.failed = true;
    }
    void send(u64, const u8*, std::size_t, bool) override {}
    std::size_t receive(u64&, u8*, std::size_t) override { return 0; }
    TransportStatus status() const override { return status_; }
    std::string peerDescription(u64) const override { return "internet peer"; }

private:
    TransportStatus status_;
};

}  // namespace

TransportOptions makeTransportOptions(const Config& c) {
    TransportOptions o;
    o.internet = c.net;
    o.steam = c.net && c.steam;
    o.host = c.mode == 1;
    o.address = c.address;
    o.port = c.port;
    o.server = c.server;
    o.ice = c.ice;
    o.lobbyName = c.lobbyName;
    o.isPublic = c.isPublic;
    o.hasPassword = !c.password.empty();
    o.code = c.code;
    o.lobbyId = c.lobbyId;
    o.build = programVersion();
    return o;
}

std::unique_ptr<Transport> makeTransport(const Config& c) {
    const TransportOptions o = makeTransportOptions(c);
    if (o.internet && o.steam) return std::make_unique<MissingTransport>("Steam play");
    if (o.internet) return makeRtcTransport(o);
    return makeUdpTransport(o);
}

}  // namespace recomp::online
