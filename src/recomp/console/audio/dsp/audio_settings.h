#pragma once
// The `audio` settings the sound code reads. The shell owns settings.ini and
// copies its [audio] keys here whenever they load or change; the sound code
// never reaches into the shell.

#include <atomic>

namespace recomp::audio {

// Values of `output`.
enum class Output : int { Stereo = 0, Mono = 1, MatrixSurround = 2, Discrete51 = 3, Discrete71 = 4 };

struct Settings {
    float masterVolume = 1.0f;
    float musicVolume = 1.0f;
    float sfxVolume = 1.0f;
    int output = 0;
    bool swapChannels = false;
    bool reverb = true;
    bool voiceFilters = true;
    bool sincResampler = true;
};

// A copy of the current settings (taken under a lock; cheap).
Settings settings();
void setSettings(const Settings& s);

}  // namespace recomp::audio

namespace recomp::audio {
// The shell's save of settings.ini, called when the game's options menu
// changes the sound mode; unset: the change stays in memory.
void setSettingsSaver(void (*save)(const Settings&));
}  // namespace recomp::audio
