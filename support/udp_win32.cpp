// Datagram sockets over Winsock 2.2.
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <mstcpip.h>

#include "support/udp.h"

namespace support::udp {

Socket openFor(int family) {
    const SOCKET s = socket(family == kIpv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return kNoSocket;
    u_long on = 1;
    if (ioctlsocket(s, FIONBIO, &on) != 0) {
        closesocket(s);
        return kNoSocket;
    }
    // A port-unreachable answer to a datagram must not end the socket's reads.
    BOOL report = FALSE;
    DWORD bytes = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &bytes, nullptr, nullptr);
    return static_cast<Socket>(s);
}

bool bindTo(Socket s, const Address& local) {
    return bind(static_cast<SOCKET>(s), reinterpret_cast<const sockaddr*>(local.storage),
                static_cast<int>(local.length)) == 0;
}

bool tieTo(Socket s, const Address& peer) {
    return connect(static_cast<SOCKET>(s), reinterpret_cast<const sockaddr*>(peer.storage),
                   static_cast<int>(peer.length)) == 0;
}

bool untie(Socket s) {
    // Winsock dissolves the association on a connect to the any address.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    return connect(static_cast<SOCKET>(s), reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
}

void closeSocket(Socket s) {
    if (s != kNoSocket) closesocket(static_cast<SOCKET>(s));
}

bool sendTo(Socket s, const Address& to, const void* data, std::size_t size) {
    const int n = sendto(static_cast<SOCKET>(s), static_cast<const char*>(data), static_cast<int>(size), 0,
                         reinterpret_cast<const sockaddr*>(to.storage), static_cast<int>(to.length));
    return n == static_cast<int>(size);
}

long receiveFrom(Socket s, void* buffer, std::size_t capacity, Address& from) {
    from = Address{};
    int n = sizeof from.storage;
    int got = recvfrom(static_cast<SOCKET>(s), static_cast<char*>(buffer), static_cast<int>(capacity), 0,
                       reinterpret_cast<sockaddr*>(from.storage), &n);
    if (got == SOCKET_ERROR) {
        const int e = WSAGetLastError();
        // A longer datagram fills the buffer and reports this; the rest is gone.
        if (e != WSAEMSGSIZE) return e == WSAEWOULDBLOCK || e == WSAECONNRESET ? kNothing : kFailed;
        got = static_cast<int>(capacity);
    }
    from.length = static_cast<uint32_t>(n);
    describe(from);
    return got;
}

}  // namespace support::udp
