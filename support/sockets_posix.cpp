#include "support/sockets.h"

namespace support {

bool startSockets() { return true; }

}  // namespace support
