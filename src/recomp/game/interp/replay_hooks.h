#pragma once
// What the present driver and the blended replay call in units that come
// from elsewhere: the frame dumps of the diagnostics and the present time of
// the frame pacing. Each is installed once at start-up; without one the
// driver does without it (dumps that are done at once, the steady clock as
// present time).

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/tape.h"

namespace recomp::interp {

// Frame dumps of the presents (QV_PRESENT_DUMP) and of the test mode: a
// named host buffer whose address the replay writes into the tape's display
// copy, and the question whether its picture has been written.
struct FrameDumps {
    u64 (*acquire)(const char* name) = nullptr;
    bool (*complete)(u64 buffer) = nullptr;
    void (*flushReadbacks)() = nullptr;
};
void installFrameDumps(const FrameDumps& dumps);

// Steady-clock nanoseconds of the present being made (the pacing's present
// time); null: now.
void setPresentTimeSource(s64 (*source)());
// Frames the graphics platform has begun (the judder log's "R" lines); null: 0.
void setFrameCountSource(u64 (*source)());

}  // namespace recomp::interp
