// The trusted roots of secure signalling sockets on Windows: none named, so
// the socket back end uses the system's own store.
#include "src/recomp/game/online/signalling.h"

namespace recomp::online {

std::string rootCertificatesPath() { return {}; }

}  // namespace recomp::online
