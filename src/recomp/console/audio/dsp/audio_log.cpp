/*
 * Caches one environment switch in a function-local static; with no value, logging is off.
 */
#include "src/recomp/console/audio/dsp/audio_log.h"
#include "support/environment.h"

#include <cstdlib>

namespace recomp::audio {

bool logEnabled() {
    static const bool on = support::envSwitch("QV_AUDIO_LOG").value_or(false);
    return on;
}

}  // namespace recomp::audio
