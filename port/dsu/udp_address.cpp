// What the POSIX and Winsock sockets share: socket addresses read out and
// written as text.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

#include "port/dsu/udp.h"

namespace port::dsu::udp {

// A family is accepted only when `length` covers that family's whole structure, so a short or
// empty address stays kOther with port 0 and zeroed bytes. The port is turned into host order,
// while the ip bytes stay in network order, the form inet_ntop needs in addressText.
void describe(Address& a) {
    const auto* sa = reinterpret_cast<const sockaddr*>(a.storage);
    a.family = kOther;
    a.port = 0;
    std::memset(a.ip, 0, sizeof a.ip);
    if (sa->sa_family == AF_INET && a.length >= sizeof(sockaddr_in)) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(a.storage);
        a.family = kIpv4;
        a.port = ntohs(v4->sin_port);
        std::memcpy(a.ip, &v4->sin_addr, 4);
    } else if (sa->sa_family == AF_INET6 && a.length >= sizeof(sockaddr_in6)) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a.storage);
        a.family = kIpv6;
        a.port = ntohs(v6->sin6_port);
        std::memcpy(a.ip, &v6->sin6_addr, 16);
    }
}

// Clears `out` first, so no field of an earlier address survives a failure. An address longer than
// the storage is not copied at all and fails through the same kOther test as a foreign family.
bool takeAddress(const void* address, std::size_t length, Address& out, std::string& message) {
    out = Address{};
    if (length <= sizeof out.storage) {
        std::memcpy(out.storage, address, length);
        out.length = static_cast<uint32_t>(length);
        describe(out);
    }
    if (out.family == kOther) {
        message = "no IPv4 or IPv6 address";
        return false;
    }
    return true;
}

std::string addressText(const Address& a) {
    // INET6_ADDRSTRLEN has room for the longest IPv6 text, and so for IPv4 too.
    char text[INET6_ADDRSTRLEN] = {};
    if (a.family == kIpv4) return inet_ntop(AF_INET, a.ip, text, sizeof text) ? text : "?";
    if (a.family == kIpv6) return inet_ntop(AF_INET6, a.ip, text, sizeof text) ? text : "?";
    return "?";
}

}  // namespace port::dsu::udp
