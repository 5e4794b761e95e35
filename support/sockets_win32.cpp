/*
 * Starts Winsock 2.2 under a once flag, so a failed start is remembered and never retried.
 */
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>

#include <mutex>

#include "support/sockets.h"

namespace support {

bool startSockets() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        WSADATA data;
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ok;
}

}  // namespace support
