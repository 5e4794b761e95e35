#include "recomp/audio/audio_log.h"

#include <cstdlib>

namespace recomp::audio {

bool logEnabled() {
    static const bool on = [] {
        const char* v = std::getenv("QV_AUDIO_LOG");
        return v && v[0] != '\0' && v[0] != '0';
    }();
    return on;
}

}  // namespace recomp::audio
