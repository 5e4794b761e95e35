// Datagram sockets over Winsock 2.2.
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>

#include "src/recomp/game/online/udp_socket.h"

namespace recomp::online::net {

// Does the same socket work over Winsock, with host order outside and network order inside.
// WSAStartup must have succeeded before these calls, and nothing here makes it. Failures are
// folded into false, 0 or kNoSocket; only receiveFrom looks at the error code, to tell a cut
// datagram from a real failure.
bool parseIpv4(const std::string& text, std::uint32_t& hostOrder) {
    IN_ADDR a{};
    if (text.empty() || InetPtonA(AF_INET, text.c_str(), &a) != 1) return false;
    hostOrder = ntohl(a.s_addr);
    return true;
}

std::string formatIpv4(std::uint32_t hostOrder) {
    IN_ADDR a{};
    a.s_addr = htonl(hostOrder);
    char text[INET_ADDRSTRLEN] = {};
    InetNtopA(AF_INET, &a, text, sizeof text);
    return text;
}

Socket openUdp() {
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // SOCKET is unsigned and as wide as a pointer, so it fits the signed Socket; the invalid value
    // is mapped by name.
    return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s);
}

bool setNonBlocking(Socket s) {
    // FIONBIO takes a nonzero value to turn non-blocking mode on.
    u_long on = 1;
    return ::ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &on) == 0;
}

bool bindTo(Socket s, std::uint32_t ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return ::bind(static_cast<SOCKET>(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

std::uint16_t localPort(Socket s) {
    sockaddr_in a{};
    int n = sizeof a;
    if (::getsockname(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
}

void closeSocket(Socket s) {
    if (s != kNoSocket) ::closesocket(static_cast<SOCKET>(s));
}

void sendTo(Socket s, std::uint32_t ip, std::uint16_t port, const void* data, std::size_t length) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    ::sendto(static_cast<SOCKET>(s), static_cast<const char*>(data), static_cast<int>(length), 0,
             reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

long receiveFrom(Socket s, void* buffer, std::size_t capacity, std::uint32_t& ip, std::uint16_t& port) {
    sockaddr_in a{};
    int n = sizeof a;
    // No flag here makes the call non-blocking, so it returns at once on an empty queue only after
    // setNonBlocking has succeeded on this socket.
    const int got = ::recvfrom(static_cast<SOCKET>(s), static_cast<char*>(buffer), static_cast<int>(capacity), 0,
                               reinterpret_cast<sockaddr*>(&a), &n);
    if (got <= 0) {
        // A datagram longer than the buffer still counts, cut to its size.
        if (got != SOCKET_ERROR || WSAGetLastError() != WSAEMSGSIZE) return 0;
        // Winsock has filled the buffer and the sender's address by now and drops the rest: 1500
        // bytes read into a buffer of 1200 return 1200.
        ip = ntohl(a.sin_addr.s_addr);
        port = ntohs(a.sin_port);
        return static_cast<long>(capacity);
    }
    ip = ntohl(a.sin_addr.s_addr);
    port = ntohs(a.sin_port);
    return got;
}

}  // namespace recomp::online::net
