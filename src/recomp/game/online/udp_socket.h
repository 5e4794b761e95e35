#pragma once
// The system's datagram sockets as the UDP transport uses them: IPv4 only,
// non-blocking. POSIX sockets here, Winsock on Windows.

#include <cstddef>
#include <cstdint>
#include <string>

namespace recomp::online::net {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A dotted IPv4 literal (no name lookup) in host order.
bool parseIpv4(const std::string& text, std::uint32_t& hostOrder);
std::string formatIpv4(std::uint32_t hostOrder);

Socket openUdp();
bool setNonBlocking(Socket s);
bool bindTo(Socket s, std::uint32_t ip, std::uint16_t port);
// The port the socket is bound to (host order); 0 when unknown.
std::uint16_t localPort(Socket s);
void closeSocket(Socket s);
// One datagram; errors are the caller's to ignore.
void sendTo(Socket s, std::uint32_t ip, std::uint16_t port, const void* data, std::size_t length);
// One datagram if one waits: its length, or 0 or less when none (or an
// error); a datagram longer than capacity comes back as capacity bytes.
long receiveFrom(Socket s, void* buffer, std::size_t capacity, std::uint32_t& ip, std::uint16_t& port);

}  // namespace recomp::online::net
