// Signalling sockets: the address rule, opening, the log hook-up and the
// reading of server messages.
#include "src/recomp/game/online/signalling.h"

#include <map>
#include <mutex>

#include "src/recomp/console/core/log.h"

namespace recomp::online {
namespace {

// Checks and opens signalling sockets, passes the network library's log lines on, and converts
// between server text and JSON. openSocket returns a socket that is already connecting, read vets
// one incoming message, and compactJson makes text to send. Both log paths count what they print,
// so a recurring fault goes quiet instead of flooding the log.
constexpr int kDropsLogged = 8;
constexpr int kRepeatsLogged = 5;

}  // namespace

bool isSignallingUrl(const std::string& url) {
    return (url.size() > 5 && url.compare(0, 5, "ws://") == 0) || (url.size() > 6 && url.compare(0, 6, "wss://") == 0);
}

support::Result<std::shared_ptr<rtc::Socket>> openSocket(rtc::Backend& backend, const std::string& url,
                                                         rtc::Socket::Callbacks callbacks) {
    rtc::SocketOptions options;
    if (url.compare(0, 6, "wss://") == 0) options.caFile = rootCertificatesPath();
    std::shared_ptr<rtc::Socket> socket = backend.makeSocket(options);
    if (!socket) return support::fail("no WebSocket client in this build");
    socket->setCallbacks(std::move(callbacks));
    if (support::Result<> r = socket->open(url); !r) {
        // The caller never gets this socket, so its callbacks are taken off before the error is
        // returned.
        socket->clearCallbacks();
        return support::fail(r.error());
    }
    return socket;
}

// A warning can come with every message sent (a full send buffer): each text
// is logged a few times only.
void forwardRtcLog(const char* message) {
    static std::mutex m;
    static auto* seen = new std::map<std::string, int>;  // kept past exit: network threads may still log
    int n = 0;
    {
        std::lock_guard lock(m);
        // Bounds the map: after 256 different texts a new one is neither counted nor logged, while
        // known texts still count.
        if (seen->size() >= 256 && !seen->count(message)) return;
        n = ++(*seen)[message];
    }
    if (n <= kRepeatsLogged) logf("[rtc] %s%s", message, n == kRepeatsLogged ? " (not logged again)" : "");
}

void initLoggerOnce() {
    static std::once_flag once;
    std::call_once(once, [] { rtc::forwardLogs(forwardRtcLog); });
}

bool ServerMessageReader::read(const std::string& data, bool binary, nlohmann::json& out) {
    const char* why = nullptr;
    if (binary) {
        why = "binary";
    } else if (data.size() > kMaxServerMessage) {
        why = "longer than 64 KiB";
    } else {
        out = nlohmann::json::parse(data, nullptr, false);
        if (out.is_discarded()) why = "not JSON";
        else if (!out.is_object() || !out.contains("t") || !out["t"].is_string()) return false;
    }
    if (!why) return true;
    // One count serves all the reasons of a reader. fetch_add returns the old value, so n runs 0
    // to 7 for the logged drops and n = 7 adds the closing note.
    const int n = logged_.fetch_add(1);
    if (n < kDropsLogged)
        logf("%s dropped a matchmaking server message (%zu bytes, %s)%s", who_, data.size(), why,
             n + 1 == kDropsLogged ? "; further drops are not logged" : "");
    return false;
}

bool compactJson(const nlohmann::json& value, std::string& out) {
    try {
        // dump throws on text that is not UTF-8, before the assignment, so out keeps its old
        // value.
        out = value.dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace recomp::online
