#pragma once
// How peer packets travel between the two PCs: an abstract transport (UDP
// and WebRTC here; Steam comes later on the same interface), the records
// every transport shares, and the factory.
//
// Threads: a transport is used by one thread at a time (the game thread for
// the in-game driver, the main thread for the lobby and menus). Its
// operations never throw and never block; failures show in its status.

#include <cstddef>
#include <memory>
#include <string>

#include "src/recomp/ctx.h"

namespace recomp::online {

struct Config;

struct TransportStatus {
    std::string text;  // one line for the user; failure texts begin with "error"
    std::string code;  // the invite code of a matchmaking or Steam lobby (never for UDP)
    bool failed = false;
    bool ready = false;  // it can carry packets now
};

struct TransportOptions {
    bool internet = false;
    bool steam = false;
    bool host = false;
    std::string address;
    int port = 28555;
    std::string server;
    std::string ice;
    std::string lobbyName;
    bool isPublic = false;
    bool hasPassword = false;  // the password itself never reaches a transport
    std::string code;
    std::string lobbyId;
    std::string build;  // the program's version text
};

// Peer handle: 64 bits whose meaning is the transport's; 0 is no peer.
class Transport {
public:
    virtual ~Transport() = default;
    virtual void send(u64 peer, const u8* data, std::size_t length, bool reliable) = 0;
    // The next received message (its length, copied into buffer) or 0.
    virtual std::size_t receive(u64& peer, u8* buffer, std::size_t capacity) = 0;
    virtual TransportStatus status() const = 0;
    virtual std::string peerDescription(u64 peer) const = 0;
    // On the joining side the handle packets from the host arrive under.
    virtual u64 hostPeer() const { return 0; }
    virtual u64 peerSteamId() const { return 0; }
    // The part of a peer handle that names the sending machine, for the
    // throttle on hellos (UDP: the address without the port). Default: the
    // handle itself.
    virtual u64 senderOf(u64 peer) const { return peer; }
    // Only packets from `peer` need arrive from now on (0: from anyone
    // again). UDP ties its socket to that peer, so that a flood from others
    // never reaches the socket's buffer; a transport with a single partner
    // has nothing to do.
    virtual void onlyFrom(u64) {}
};

TransportOptions makeTransportOptions(const Config& c);
// A new transport for the Config (never null): direct UDP, WebRTC through
// the matchmaking server, or Steam, which this build does not have (it
// reports failed).
std::unique_ptr<Transport> makeTransport(const Config& c);
std::unique_ptr<Transport> makeUdpTransport(const TransportOptions& o);

// UDP peer handles: the IPv4 address (host order) << 16 | the port.
u64 udpHandle(u32 ipv4, u16 port);
std::string udpDescription(u64 handle);

}  // namespace recomp::online
