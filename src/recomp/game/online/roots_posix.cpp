// The trusted roots of secure signalling sockets: the system's bundle (the
// ca-certificates package), or the file SSL_CERT_FILE names, as OpenSSL and
// GnuTLS read it. No copy is written anywhere.
#include <cstdlib>
#include <mutex>

#include "src/recomp/game/online/signalling.h"

namespace recomp::online {

std::string rootCertificatesPath() {
    static std::once_flag once;
    static std::string* path = nullptr;  // kept past exit: closer threads may still ask
    std::call_once(once, [] {
        // The system's variable of the TLS libraries, not a switch of ours.
        const char* named = std::getenv("SSL_CERT_FILE");
        path = new std::string(named && *named ? named : "/etc/ssl/certs/ca-certificates.crt");
    });
    return *path;
}

}  // namespace recomp::online
