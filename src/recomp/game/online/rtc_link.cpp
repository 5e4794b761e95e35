// ICE server entries as users write them.
#include "src/recomp/game/online/rtc_link.h"

#include <cstdlib>

namespace recomp::online::rtc {

// Takes one ICE server entry apart from left to right: the scheme, an optional "//", a query that
// is cut off, credentials before the last '@', then host and port. The parts gather in a local
// IceServer, so out keeps its old value whenever false is returned. "turn:u:pw@relay:80" gives
// user u, password pw, host relay and port 80.
bool parseIceServer(const std::string& entry, IceServer& out) {
    IceServer s;
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos) return false;
    s.scheme = entry.substr(0, colon);
    if (s.scheme != "stun" && s.scheme != "turn" && s.scheme != "turns") return false;
    std::string rest = entry.substr(colon + 1);
    if (rest.compare(0, 2, "//") == 0) rest.erase(0, 2);
    if (const std::size_t query = rest.find('?'); query != std::string::npos) rest.resize(query);
    // Searching from the right makes "u:p@q@h" yield the password "p@q", which the check below
    // then refuses.
    if (const std::size_t at = rest.rfind('@'); at != std::string::npos) {
        const std::string credentials = rest.substr(0, at);
        rest.erase(0, at + 1);
        const std::size_t split = credentials.find(':');
        if (split == std::string::npos) return false;
        s.user = credentials.substr(0, split);
        s.password = credentials.substr(split + 1);
        if (s.user.empty() || s.password.find_first_of(":@") != std::string::npos) return false;
    }
    if (s.scheme != "stun" && s.user.empty()) return false;
    s.port = s.scheme == "turns" ? 5349 : 3478;
    if (const std::size_t split = rest.rfind(':'); split != std::string::npos) {
        const std::string port = rest.substr(split + 1);
        rest.resize(split);
        // At most five digits keep atoi clear of overflow; "70000" passes here and fails the range
        // check.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
        s.port = std::atoi(port.c_str());
        if (s.port < 1 || s.port > 65535) return false;
    }
    if (rest.empty() || rest.find_first_of("/@: ") != std::string::npos) return false;
    s.host = rest;
    out = s;
    return true;
}

}  // namespace recomp::online::rtc
