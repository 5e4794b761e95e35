// The transport factory: direct UDP, WebRTC through the matchmaking server,
// or Steam (which fails with a clear text in a build without Steam).
#include "src/recomp/game/online/transport.h"
#include "src/recomp/game/online/config.h"
#include "src/recomp/game/online/host_links.h"
#include "src/recomp/game/online/rtc_transport.h"
#include "src/recomp/game/online/steam_transport.h"

namespace recomp::online {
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
    if (o.internet && o.steam) return makeSteamTransport(o);
    if (o.internet) return makeRtcTransport(o);
    return makeUdpTransport(o);
}

}  // namespace recomp::online
