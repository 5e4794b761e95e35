#pragma once
// Hands the runtime what it asks of the program (thread placement, run log,
// recovery, settings, data folder, frame diagnostics). Call once at start-up
// before any guest thread; calling again does nothing.

namespace port {

void connectRuntime();

}  // namespace port
