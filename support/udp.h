#pragma once
// The system's datagram sockets, the one layer under the DSU client and the
// online play's UDP transport: name resolution for any address family, IPv4
// literals, non-blocking sockets (every datagram reaches the caller, which
// checks its sender itself), waits on several sockets. POSIX sockets here,
// Winsock on Windows (started by support::startSockets).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace support::udp {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

enum Family : int { kOther = 0, kIpv4 = 4, kIpv6 = 6 };

// A socket address as the system gives it, with its family, port and
// address bytes read out (4 for IPv4, 16 for IPv6, in network order).
struct Address {
    uint8_t storage[128] = {};
    uint32_t length = 0;
    int family = kOther;
    uint16_t port = 0;
    uint8_t ip[16] = {};
};

// The first datagram address of host and port, or the system's message for
// the error.
Result<Address> resolve(const std::string& host, const std::string& port);
// A resolved socket address, or why it is neither IPv4 nor IPv6.
Result<Address> takeAddress(const void* address, std::size_t length);
// Reads the family, port and address bytes out of the storage.
void describe(Address& a);

// A dotted IPv4 literal (no name lookup) in host order.
std::optional<uint32_t> parseIpv4(const std::string& text);
// The IPv4 address (host order) and port as a socket address, and back (0
// for another family).
Address ipv4Address(uint32_t hostOrder, uint16_t port);
uint32_t ipv4HostOrder(const Address& a);
// The address as text ("192.168.1.20", "::1"); "?" for other families.
std::string addressText(const Address& a);

// A non-blocking UDP socket of the family (IPv6 for kIpv6, else IPv4),
// closed on exec; kNoSocket on failure.
Socket openFor(int family);
bool bindTo(Socket s, const Address& local);
void closeSocket(Socket s);
// Ties the socket to one peer: the system then drops datagrams from any other
// sender before they are queued, so that others cannot fill the socket's
// buffer. A socket may be tied again; untie gives it back to every sender
// (the bound address and port stay).
bool tieTo(Socket s, const Address& peer);
bool untie(Socket s);
// One datagram, whole or not at all.
bool sendTo(Socket s, const Address& to, const void* data, std::size_t size);
// One waiting datagram, at most `capacity` bytes of it (the rest is
// dropped): its size (an empty datagram is 0), kNothing when none waits,
// kFailed on an error.
inline constexpr long kNothing = -1;
inline constexpr long kFailed = -2;
long receiveFrom(Socket s, void* buffer, std::size_t capacity, Address& from);
// Waits up to `ms` for any of the sockets to have a datagram; `ready[i]`
// tells which. The number ready, 0 on time-out, -1 on an error.
int waitReadable(const std::vector<Socket>& sockets, int ms, std::vector<bool>& ready);

}  // namespace support::udp
