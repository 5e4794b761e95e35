// The jukebox on the PowerPC jukebox title (tests/titles/jukebox), its step
// run from the title's own frame function (jukebox_sweep.h).
#include "tests/recomp/console/audio/jukebox_sweep.h"

namespace {

TEST(JukeboxGuest, ASweepPicksAndStopsThroughTheGamesFunctionsAndIsHeard) {
    jukebox_sweep::sweepThroughTheGame("JukeboxFrame");
}

}  // namespace
