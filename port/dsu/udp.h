#pragma once
// The system's datagram sockets as the DSU client uses them: name
// resolution for any address family, unconnected sockets (every datagram
// reaches the client, which checks its sender itself), waits on several
// sockets. POSIX sockets here, Winsock on Windows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace port::dsu::udp {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

enum Family : int { kOther = 0, kIpv4 = 4, kIpv6 = 6 };

// A socket address as the system gives it, with its family, port and
// address bytes read out (4 for IPv4, 16 for IPv6).
struct Address {
    uint8_t storage[128] = {};
    uint32_t length = 0;
    int family = kOther;
    uint16_t port = 0;
    uint8_t ip[16] = {};
};

// The first datagram address of host and port; false with the system's
// message for the error.
bool resolve(const std::string& host, const std::string& port, Address& out, std::string& message);
// A UDP socket of the address's family; kNoSocket on failure.
Socket openFor(const Address& address);
void closeSocket(Socket s);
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
// The address as text ("192.168.1.20", "::1"); "?" for other families.
std::string addressText(const Address& a);
// Reads the family, port and address bytes out of the storage.
void describe(Address& a);
// A resolved socket address into `out`; false with a message when it is
// neither IPv4 nor IPv6.
bool takeAddress(const void* address, std::size_t length, Address& out, std::string& message);

}  // namespace port::dsu::udp
