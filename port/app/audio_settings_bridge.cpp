/*
 * Copies the audio section of the settings into the sound code's own record, and registers a
 * callback through which a changed output mode comes back and is saved.
 */
#include "port/app/audio_settings_bridge.h"

#include "port/base/settings.h"
#include "src/recomp/console/audio/dsp/audio_settings.h"

namespace port {
namespace {

// Takes over only the output mode; other values in s are not written back.
void saveFromGame(const recomp::audio::Settings& s) {
    settings().audio.output = static_cast<AudioOutput>(s.output);
    saveSettings();
}

}  // namespace

void applyAudioSettings() {
    const auto& a = settings().audio;
    recomp::audio::Settings s;
    s.masterVolume = a.master_volume;
    s.musicVolume = a.music_volume;
    s.sfxVolume = a.sfx_volume;
    s.output = static_cast<int>(a.output);
    s.swapChannels = a.swap_channels;
    s.reverb = a.reverb;
    s.voiceFilters = a.voice_filters;
    s.sincResampler = a.sinc_resampler;
    recomp::audio::setSettings(s);
    recomp::audio::setSettingsSaver(saveFromGame);
}

}  // namespace port
