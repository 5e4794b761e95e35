#pragma once
// The system's socket library, which every user of sockets starts: nothing
// to do on POSIX, Winsock 2.2 on Windows.

namespace support {

// Starts the socket library once per process (thread-safe); false when it
// cannot be used.
bool startSockets();

}  // namespace support
