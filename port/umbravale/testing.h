#pragma once
// Test-only: forgets what the run has fixed (the default variant, the
// overlay folder, the served files, the per-frame step's memory), so one
// test process can play several runs.

namespace port::umbravale::testing {

void resetVariant();
void resetOverlay();

inline void reset() {
    resetVariant();
    resetOverlay();
}

}  // namespace port::umbravale::testing
