// Datagram sockets over Winsock 2.2.
#include <mstcpip.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "port/dsu/udp.h"

namespace port::dsu::udp {

namespace {

// FormatMessageA returns the length it wrote, 0 for a code it doesn't know. The loop strips the
// line break and full stop that system messages end with, so the text fits inside a line; with
// nothing left, code 12345 becomes "error 12345".
std::string systemMessage(int code) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(code), 0,
                                   text, sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}

}  // namespace

bool resolve(const std::string& host, const std::string& port, Address& out, std::string& message) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || !found) {
        // On Windows getaddrinfo returns a Winsock error code, which the system message table
        // covers, so no separate text function is needed.
        message = systemMessage(rc);
        return false;
    }
    // The result is copied into `out` before the list that owns it is freed.
    const bool ok = takeAddress(found->ai_addr, found->ai_addrlen, out, message);
    freeaddrinfo(found);
    return ok;
}

Socket openFor(const Address& address) {
    const SOCKET s = socket(address.family == kIpv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // INVALID_SOCKET is turned into kNoSocket so that callers test one value on both systems.
    if (s == INVALID_SOCKET) return kNoSocket;
    // Non-blocking mode is set here once; receiveFrom passes no flag for it and would hang on an
    // empty socket without it.
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    // A port-unreachable answer to a request must not end the socket's reads.
    BOOL report = FALSE;
    DWORD bytes = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &bytes, nullptr, nullptr);
    return static_cast<Socket>(s);
}

void closeSocket(Socket s) {
    // Closing kNoSocket does nothing, so a failed openFor needs no special case.
    if (s != kNoSocket) closesocket(static_cast<SOCKET>(s));
}

bool sendTo(Socket s, const Address& to, const void* data, std::size_t size) {
    const int n = sendto(static_cast<SOCKET>(s), static_cast<const char*>(data), static_cast<int>(size), 0,
                         reinterpret_cast<const sockaddr*>(to.storage), static_cast<int>(to.length));
    return n == static_cast<int>(size);
}

// Tells three outcomes apart: a size of 0 or more, kNothing for an empty queue or a reset caused
// by an earlier send, and kFailed for the other errors. `from` is cleared first, so it holds no
// old sender when there is no datagram.
long receiveFrom(Socket s, void* buffer, std::size_t capacity, Address& from) {
    from = Address{};
    int n = sizeof from.storage;
    int got = recvfrom(static_cast<SOCKET>(s), static_cast<char*>(buffer), static_cast<int>(capacity), 0,
                       reinterpret_cast<sockaddr*>(from.storage), &n);
    if (got == SOCKET_ERROR) {
        const int e = WSAGetLastError();
        // A longer datagram fills the buffer and reports this; the rest is gone.
        if (e != WSAEMSGSIZE) return e == WSAEWOULDBLOCK || e == WSAECONNRESET ? kNothing : kFailed;
        // The return value becomes the bytes kept, as on POSIX: a 1000-byte datagram read into a
        // 100-byte buffer gives 100.
        got = static_cast<int>(capacity);
    }
    from.length = static_cast<uint32_t>(n);
    describe(from);
    return got;
}

int waitReadable(const std::vector<Socket>& sockets, int ms, std::vector<bool>& ready) {
    std::vector<WSAPOLLFD> fds(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) fds[i] = {static_cast<SOCKET>(sockets[i]), POLLRDNORM, 0};
    ready.assign(sockets.size(), false);
    const int rc = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms);
    // A time-out gives 0 and leaves `ready` all false, already sized to match `sockets`.
    if (rc <= 0) return rc < 0 ? -1 : 0;
    int n = 0;
    for (std::size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents & (POLLRDNORM | POLLERR)) {
            // An error marks the socket ready too, so the next receiveFrom fetches it.
            ready[i] = true;
            ++n;
        }
    return n;
}

}  // namespace port::dsu::udp
