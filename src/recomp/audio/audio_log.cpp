/*
 * Reads QV_AUDIO_LOG once per run; unset, empty or starting with 0 means off.
 */
#include "src/recomp/audio/audio_log.h"
#include "support/environment.h"

#include <cstdlib>

namespace recomp::audio {

bool logEnabled() {
    static const bool on = [] {
        const char* v = support::environment("QV_AUDIO_LOG");
        return v && v[0] != '\0' && v[0] != '0';
    }();
    return on;
}

}  // namespace recomp::audio
