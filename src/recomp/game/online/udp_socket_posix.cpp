// Datagram sockets over POSIX.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "src/recomp/game/online/udp_socket.h"

namespace recomp::online::net {

// Wraps the POSIX datagram calls so that addresses and ports pass in host order and are swapped to
// network order only in here. The caller opens a socket, binds it, sends and receives, and closes
// it itself. Failures come back as false, 0 or kNoSocket without a reason, and a failed send is
// not reported.
bool parseIpv4(const std::string& text, std::uint32_t& hostOrder) {
    in_addr a{};
    if (text.empty() || ::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    hostOrder = ntohl(a.s_addr);
    return true;
}

std::string formatIpv4(std::uint32_t hostOrder) {
    in_addr a{};
    a.s_addr = htonl(hostOrder);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

Socket openUdp() {
    // SOCK_CLOEXEC keeps the descriptor from leaking into a program started with exec.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return fd < 0 ? kNoSocket : fd;
}

bool setNonBlocking(Socket s) {
    const int fd = static_cast<int>(s);
    // The current flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
    // alone would clear the others.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool bindTo(Socket s, std::uint32_t ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return ::bind(static_cast<int>(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

std::uint16_t localPort(Socket s) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    // After a bind to port 0 this is how the port the system picked becomes known.
    if (::getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
}

void closeSocket(Socket s) {
    if (s != kNoSocket) ::close(static_cast<int>(s));
}

void sendTo(Socket s, std::uint32_t ip, std::uint16_t port, const void* data, std::size_t length) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    ::sendto(static_cast<int>(s), data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

long receiveFrom(Socket s, void* buffer, std::size_t capacity, std::uint32_t& ip, std::uint16_t& port) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    const ssize_t got =
        ::recvfrom(static_cast<int>(s), buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), &n);
    // An empty datagram looks the same as none waiting or an error, and ip and port keep their old
    // values.
    if (got <= 0) return 0;
    ip = ntohl(a.sin_addr.s_addr);
    port = ntohs(a.sin_port);
    return static_cast<long>(got);
}

}  // namespace recomp::online::net
