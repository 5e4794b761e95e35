#pragma once
// What the two conversations with the matchmaking server share (the lobby of
// a WebRTC link and the lobby list): the rule for a usable server address,
// the one function that opens a signalling socket, the trusted roots of a
// secure one, the network library's log in the program's log, and the
// reading of one server message.
//
// Threads: all of it may be called from any thread.

#include <atomic>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "src/recomp/game/online/rtc_link.h"
#include "support/result.h"

namespace recomp::online {

// "ws://" or "wss://" followed by at least one more character (exact case).
bool isSignallingUrl(const std::string& url);

// A socket of the back end that has begun to connect to url, its callbacks
// in place first (they must be, for nothing to arrive unseen). A secure
// address gets the trusted roots of rootCertificatesPath. A failure is the
// back end's text.
support::Result<std::shared_ptr<rtc::Socket>> openSocket(rtc::Backend& backend, const std::string& url,
                                                         rtc::Socket::Callbacks callbacks);

// The file of trusted roots secure sockets check the server against: the
// system's bundle, or the file SSL_CERT_FILE names (read once, on the first
// secure socket).
std::string rootCertificatesPath();

// The network library's warnings reach the log as "[rtc] ..." lines; once
// per process, before any socket or peer is made.
void initLoggerOnce();
void forwardRtcLog(const char* message);

// The largest server message read; longer ones are dropped with a line.
inline constexpr std::size_t kMaxServerMessage = 64 * 1024;

// One server message as a JSON object with a string "t": false (and the
// message dropped) for binary data, an oversized message, text that is not
// JSON, or JSON that is not such an object. The first few drops of each
// kind are logged under `who` ("[online]", "[lobby]").
class ServerMessageReader {
public:
    explicit ServerMessageReader(const char* who) : who_(who) {}
    bool read(const std::string& data, bool binary, nlohmann::json& out);

private:
    const char* who_;
    std::atomic<int> logged_{0};
};

// A value in the compact form the server gets: no spaces or line breaks,
// members in ascending byte order of their names, text as UTF-8. False
// (nothing written) when it cannot be written (text that is not UTF-8).
bool compactJson(const nlohmann::json& value, std::string& out);

}  // namespace recomp::online
