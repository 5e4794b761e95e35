// Datagram sockets over POSIX.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "port/dsu/udp.h"

namespace port::dsu::udp {

// AF_UNSPEC lets the host resolve to either family, and just the first result is used: a name with
// both kinds of address gets whichever the system lists first.
bool resolve(const std::string& host, const std::string& port, Address& out, std::string& message) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || !found) {
        // EAI_SYSTEM means the real reason is in errno; the other codes have their own texts.
        message = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
        return false;
    }
    // takeAddress copies the bytes into `out`, so the list can be freed right after it.
    const bool ok = takeAddress(found->ai_addr, found->ai_addrlen, out, message);
    ::freeaddrinfo(found);
    return ok;
}

// Every family but kIpv6 opens an IPv4 socket.
Socket openFor(const Address& address) {
    const int family = address.family == kIpv6 ? AF_INET6 : AF_INET;
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
    return fd < 0 ? kNoSocket : fd;
}

void closeSocket(Socket s) {
    if (s != kNoSocket) ::close(static_cast<int>(s));
}

bool sendTo(Socket s, const Address& to, const void* data, std::size_t size) {
    const ssize_t n = ::sendto(static_cast<int>(s), data, size, MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(to.storage), static_cast<socklen_t>(to.length));
    // A datagram goes out whole or not at all, so any other count, a full send buffer included, is
    // false.
    return n == static_cast<ssize_t>(size);
}

long receiveFrom(Socket s, void* buffer, std::size_t capacity, Address& from) {
    from = Address{};
    socklen_t n = sizeof from.storage;
    const ssize_t got =
        ::recvfrom(static_cast<int>(s), buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(from.storage), &n);
    // A refused port is the answer to an earlier send and leaves the socket usable, so it reads as
    // nothing waiting, as an interrupted call does.
    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED || errno == EINTR ? kNothing : kFailed;
    from.length = n;
    describe(from);
    return static_cast<long>(got);
}

int waitReadable(const std::vector<Socket>& sockets, int ms, std::vector<bool>& ready) {
    std::vector<pollfd> fds(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) fds[i] = {static_cast<int>(sockets[i]), POLLIN, 0};
    ready.assign(sockets.size(), false);
    const int rc = ::poll(fds.data(), fds.size(), ms);
    // A signal ends the wait early and is reported as a time-out, so 0 can come back before `ms`
    // have passed.
    if (rc <= 0) return rc < 0 && errno != EINTR ? -1 : 0;
    int n = 0;
    for (std::size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents & (POLLIN | POLLERR)) {
            // POLLERR counts as ready so that the caller's receiveFrom collects the pending error;
            // left there, it would end every later poll at once.
            ready[i] = true;
            ++n;
        }
    return n;
}

}  // namespace port::dsu::udp
