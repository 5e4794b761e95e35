// The jukebox's picks from the developer hub: the jukebox title's frame-buffer
// switch hooked by the developer unit, whose per-game-frame steps run the
// jukebox; the picks reach the game's functions and the WAV recorder.
#include "tests/recomp/console/audio/jukebox_sweep.h"

namespace {

TEST(JukeboxHub, TheHubRunsTheSweepOnTheFrameBufferSwitch) {
    jukebox_sweep::sweepThroughTheGame("QVChangeFrameBuffer__Fv");
}

}  // namespace
