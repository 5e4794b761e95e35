// Diagnostics keep the phase; CPU reads need nothing while no EFB copies
// reach guest memory.
#include <atomic>

#include "port/diagnostics/crash.h"
#include "port/diagnostics/frame_dump.h"

namespace port::crash {
namespace {
std::atomic<const char*> g_phase{nullptr};
}

void setPhase(const char* text) { g_phase.store(text); }
const char* phase() { return g_phase.load(); }

}  // namespace port::crash

namespace port::frameDump {

void noteCpuRead(std::uint32_t, std::uint32_t length) {
    if (length == 0) return;
}

}  // namespace port::frameDump
