// What the POSIX and Winsock sockets share: name resolution, socket
// addresses read out, made from IPv4 numbers and written as text, and the
// wait on several sockets.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <cerrno>
#include <cstring>

#include "support/udp.h"

namespace support::udp {

namespace {

#ifdef _WIN32
// The system's text for a failed lookup, without its closing full stop.
std::string lookupError(int code) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(code), 0,
                                   text, sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    // FormatMessageA returns 0 when it has no text for the code, which leaves s empty; the number
    // is shown instead.
    return s.empty() ? "error " + std::to_string(code) : s;
}

using PollEntry = WSAPOLLFD;
constexpr short kReadable = POLLRDNORM;
int pollEntries(PollEntry* entries, std::size_t n, int ms) { return WSAPoll(entries, static_cast<ULONG>(n), ms); }
#else
// EAI_SYSTEM says only that the cause is in errno, so errno must still be untouched since the
// lookup.
std::string lookupError(int code) { return code == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(code); }

using PollEntry = pollfd;
constexpr short kReadable = POLLIN;
// An interrupted wait counts as a time-out.
int pollEntries(PollEntry* entries, std::size_t n, int ms) {
    const int rc = ::poll(entries, n, ms);
    // The 0 makes waitReadable return with no socket marked ready, so a signal is not reported as
    // a failure.
    return rc < 0 && errno == EINTR ? 0 : rc;
}
#endif

}  // namespace

// Takes the first address the system offers, IPv4 or IPv6, and does not try the others. The
// datagram hints limit the lookup to addresses fit for UDP.
Result<Address> resolve(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || !found) return fail(lookupError(rc));
    // takeAddress copies the bytes into its own storage, so the list can be freed straight after.
    Result<Address> out = takeAddress(found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    return out;
}

// Fills family, port and ip from the raw socket address, so storage and length must be set first.
// The length tests keep a truncated address from being read as a full one; it stays kOther. The
// port is turned to host order, while ip keeps network order, with an IPv4 address in its first 4
// bytes and zeros after.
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

Result<Address> takeAddress(const void* address, std::size_t length) {
    Address out;
    if (length <= sizeof out.storage) {
        std::memcpy(out.storage, address, length);
        out.length = static_cast<uint32_t>(length);
        describe(out);
    }
    if (out.family == kOther) return fail("no IPv4 or IPv6 address");
    return out;
}

std::optional<uint32_t> parseIpv4(const std::string& text) {
    in_addr a{};
    // inet_pton accepts only four dotted decimal numbers, so host names and short forms give
    // nullopt.
    if (text.empty() || inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    return static_cast<uint32_t>(ntohl(a.s_addr));
}

Address ipv4Address(uint32_t hostOrder, uint16_t port) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(hostOrder);
    v4.sin_port = htons(port);
    Address a;
    std::memcpy(a.storage, &v4, sizeof v4);
    a.length = sizeof v4;
    describe(a);
    return a;
}

// Undoes ipv4Address for the number: ip bytes 1, 2, 3, 4 give 0x01020304. The 0 for another family
// is also what the all-zero IPv4 address gives.
uint32_t ipv4HostOrder(const Address& a) {
    if (a.family != kIpv4) return 0;
    return uint32_t(a.ip[0]) << 24 | uint32_t(a.ip[1]) << 16 | uint32_t(a.ip[2]) << 8 | a.ip[3];
}

std::string addressText(const Address& a) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.family == kIpv4) return inet_ntop(AF_INET, a.ip, text, sizeof text) ? text : "?";
    if (a.family == kIpv6) return inet_ntop(AF_INET6, a.ip, text, sizeof text) ? text : "?";
    return "?";
}

// Returns how many sockets are ready, 0 on a time-out and -1 when the wait fails. ready is resized
// to match sockets index by index, and is all false in the last two cases.
int waitReadable(const std::vector<Socket>& sockets, int ms, std::vector<bool>& ready) {
    std::vector<PollEntry> entries(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        // The descriptor type differs by system (int for poll, SOCKET for WSAPoll), so the cast
        // takes it from the entry itself.
        entries[i].fd = static_cast<decltype(entries[i].fd)>(sockets[i]);
        entries[i].events = kReadable;
    }
    ready.assign(sockets.size(), false);
    const int rc = pollEntries(entries.data(), entries.size(), ms);
    if (rc <= 0) return rc < 0 ? -1 : 0;
    int n = 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].revents & (kReadable | POLLERR)) {
            // A pending error counts as ready too, so the caller goes on to the socket and meets
            // the error there. The count is made here because rc also includes entries that report
            // other events.
            ready[i] = true;
            ++n;
        }
    return n;
}

}  // namespace support::udp
