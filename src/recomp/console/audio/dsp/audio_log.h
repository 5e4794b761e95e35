#pragma once

namespace recomp::audio {

// QV_AUDIO_LOG: on when set and its first character is neither "0" nor empty.
// Read once.
bool logEnabled();

}  // namespace recomp::audio
