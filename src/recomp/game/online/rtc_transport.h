#pragma once
// The internet transport without Steam: the two PCs meet through a
// matchmaking server (a ws:// or wss:// address), exchange the WebRTC offer,
// answer and candidates through it, then talk directly over two data
// channels encrypted by DTLS: "tandry-ctl-" + token (ordered, reliable) for
// reliable sends and "tandry-st-" + token (unordered, no retransmissions) for
// the rest. docs/ONLINE_SERVER.md gives the server's side.
//
// Threads: the transport is used by one thread at a time (transport.h); the
// network callbacks run on the back end's threads and meet the transport
// only under its Core's mutex. Closing runs on detached threads, so neither
// the caller nor a network thread waits for it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/recomp/game/online/rtc_link.h"
#include "src/recomp/game/online/transport.h"

namespace recomp::online {

// Where a transport's network pieces and time come from; unset members are
// the program's (the GStreamer back end, the steady clock in nanoseconds).
struct RtcEnvironment {
    rtc::Backend* backend = nullptr;
    std::function<std::int64_t()> clock;
};

std::unique_ptr<Transport> makeRtcTransport(const TransportOptions& o, const RtcEnvironment& env = {});

// The ICE text cut into entries: a newline, a space or ";" ends one; empty
// entries are dropped.
std::vector<std::string> splitIceList(const std::string& text);
// The ICE servers a peer gets for the ICE text: none for "-", the two public
// STUN servers for an empty text, else the entries.
std::vector<std::string> iceEntries(const std::string& ice);
// The user's text for a server error code ("expected" is read for
// "build-mismatch" only).
std::string serverErrorText(const std::string& code, const std::string& expected);

inline constexpr std::size_t kRtcQueueMax = 512;
inline constexpr std::size_t kRtcMessageMax = 1200;
inline constexpr std::int64_t kNegotiationLimit = 30'000'000'000;  // nanoseconds

}  // namespace recomp::online
