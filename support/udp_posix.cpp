// Datagram sockets over POSIX.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/udp.h"

namespace support::udp {

Socket openFor(int family) {
    // Both flags go into the socket call itself, so there is no moment at which another thread's
    // fork and exec could inherit the descriptor, and no second call that could fail with the
    // socket already open.
    const int fd =
        ::socket(family == kIpv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
    return fd < 0 ? kNoSocket : fd;
}

bool bindTo(Socket s, const Address& local) {
    return ::bind(static_cast<int>(s), reinterpret_cast<const sockaddr*>(local.storage),
                  static_cast<socklen_t>(local.length)) == 0;
}

bool tieTo(Socket s, const Address& peer) {
    return ::connect(static_cast<int>(s), reinterpret_cast<const sockaddr*>(peer.storage),
                     static_cast<socklen_t>(peer.length)) == 0;
}

bool untie(Socket s) {
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    return ::connect(static_cast<int>(s), &unspecified, sizeof unspecified) == 0;
}

void closeSocket(Socket s) {
    if (s != kNoSocket) ::close(static_cast<int>(s));
}

bool sendTo(Socket s, const Address& to, const void* data, std::size_t size) {
    const ssize_t n = ::sendto(static_cast<int>(s), data, size, MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(to.storage), static_cast<socklen_t>(to.length));
    return n == static_cast<ssize_t>(size);
}

long receiveFrom(Socket s, void* buffer, std::size_t capacity, Address& from) {
    from = Address{};
    socklen_t n = sizeof from.storage;
    const ssize_t got =
        ::recvfrom(static_cast<int>(s), buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(from.storage), &n);
    // A tied socket reports a port-unreachable answer to an earlier send as ECONNREFUSED on a
    // later read. It counts as nothing waiting, so a peer that is not up yet does not end the
    // caller's reads.
    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED || errno == EINTR ? kNothing : kFailed;
    from.length = n;
    describe(from);
    // Without MSG_TRUNC the count is what was copied: a 1500-byte datagram read into 1000 bytes
    // gives 1000.
    return static_cast<long>(got);
}

}  // namespace support::udp
