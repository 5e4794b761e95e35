// Diagnostics keep the phase.
#include <atomic>

#include "port/diagnostics/crash.h"

namespace port::crash {
namespace {
std::atomic<const char*> g_phase{nullptr};
}

void setPhase(const char* text) { g_phase.store(text); }
const char* phase() { return g_phase.load(); }

}  // namespace port::crash
