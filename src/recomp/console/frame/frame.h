#pragma once
// The game thread and the host's main loop meet here: in lockstep the game
// runs one game frame per host step; with interpolated presentation it runs
// free and records tapes.

#include <atomic>

#include "src/recomp/ctx.h"

namespace recomp::frame {

// Starts the guest main thread; it runs boot once the first host step lets it.
void start(void (*boot)());
// One host frame's game work; false once the game has finished.
bool hostStep();
// The game thread's end of a frame (VISetNextFrameBuffer, or the copy for
// display on the European release).
void endGameFrame(Ctx& c, u32 frameBuffer = 0, bool black = false);
// What a frame's end asks of VI and OS: the retrace counts for the log and
// the tapes, and the low-memory guard. VI sets them when it starts.
struct FrameServices {
    u32 (*retraceCount)() = nullptr;
    u32 (*frameRetraceCount)() = nullptr;
    void (*checkLowMemory)() = nullptr;
};
void setFrameServices(const FrameServices& services);
// What the game's features do at the frame's phases, set once at start-up;
// an unset one does nothing. The graphics' end of a game frame:
void setGraphicsFrameEnd(void (*end)());
// The interpolation's tapes: one is recorded per game frame while
// interpolated presentation is on, and the host step presents from them.
struct Tapes {
    void (*begin)() = nullptr;
    void (*end)(u32 retraces) = nullptr;
    bool (*present)(bool alone) = nullptr;  // alone: once, back in lockstep
    void (*reset)() = nullptr;
};
void setTapes(const Tapes& tapes);
// True: this game frame is neither presented nor handed to the host
// (cutscene skip, fast-forward).
void setFrameSkip(bool (*skip)());
// True: the presents stay in lockstep with the game (the model viewer).
void setLockstepHold(bool (*hold)());
// Called first by every guest GX replacement and by the write-gather pipe:
// open during a frame, so the common case is two loads and no call.
namespace detail {
extern std::atomic<bool> g_gateBetween;  // the game is past its frame's end
extern std::atomic<bool> g_gateOutside;  // runOutsideGuest holds GX calls
}  // namespace detail
void gxGateWait();
inline void gxGate() {
    if (detail::g_gateBetween.load() || detail::g_gateOutside.load()) gxGateWait();
}
// Runs fn with the guest turn given up and guest GX calls held at the gate.
void runOutsideGuest(void (*fn)());
// Ends the guest threads at exit (2 s budget in all).
void shutdown();

// The game asked to end (_ExitProcess, OSResetSystem): the next host step
// reports the game as finished and the shell shuts down in order.
void requestExit();
bool exitRequested();

void setPaused(bool paused);
bool paused();
bool interpolating();
// Game frames the game's main loop has ended (0 before it runs): the clock
// of the host loop and of the test schedules.
u32 gameFrames();
u32 presents();

// The game's speed, 1 normally; fast-forward sets it higher, and the alarms
// and the retraces run that much faster.
void setSpeedFactor(double factor);
double speedFactor();

float displayRefreshRate();
int targetFps();
// Where the display's refresh rate comes from (the graphics platform); the
// query returns false while no window exists.
using RefreshQuery = bool (*)(float& hz);
void setRefreshQuery(RefreshQuery query);

// Test support: runs in gxGate after it has decided to wait and before it
// waits, so a test can make the gate wake late on purpose (null: none).
void setGateWaitHookForTest(void (*hook)());
// Test support: back to the state before start, the refresh rate not yet
// queried (no guest thread may run).
void resetForTest();
// Test support: the game frame count as if that many had ended.
void setGameFramesForTest(u32 frames);

}  // namespace recomp::frame
