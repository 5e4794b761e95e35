// CPU reads need nothing while no EFB copies reach guest memory.
#include "port/diagnostics/frame_dump.h"

namespace port::frameDump {

void noteCpuRead(std::uint32_t, std::uint32_t length) {
    if (length == 0) return;
}

}  // namespace port::frameDump
