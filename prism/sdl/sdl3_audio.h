#pragma once
// SDL3's audio streams bound to a playback device, in SDL3's shape over the
// system's SDL2: a stream takes data in its own input format, converts it to
// the device's and queues it on the device.
#include "prism/sdl/sdl3.h"

namespace prism::sdl {

using SDL_AudioFormat = Uint32;
using SDL_AudioDeviceID = Uint32;
inline constexpr SDL_AudioFormat SDL_AUDIO_S16 = 0x8010;
inline constexpr SDL_AudioFormat SDL_AUDIO_F32 = 0x8120;
inline constexpr SDL_AudioDeviceID SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK = 0xFFFFFFFFu;

struct SDL_AudioSpec {
    SDL_AudioFormat format;
    int channels;
    int freq;
};

struct SDL_AudioStream;
using SDL_AudioStreamCallback = void (*)(void* userdata, SDL_AudioStream* stream, int additional, int total);

// Opens the device (paused) with a stream whose input format is spec. Only
// playback without a callback is supported; null with SDL_GetError on failure.
SDL_AudioStream* SDL_OpenAudioDeviceStream(SDL_AudioDeviceID devid, const SDL_AudioSpec* spec,
                                           SDL_AudioStreamCallback callback, void* userdata);
void SDL_DestroyAudioStream(SDL_AudioStream* stream);
SDL_AudioDeviceID SDL_GetAudioStreamDevice(SDL_AudioStream* stream);
// The device's own format (sample_frames: its buffer size; may be null).
bool SDL_GetAudioDeviceFormat(SDL_AudioDeviceID devid, SDL_AudioSpec* spec, int* sample_frames);
// Changes the input format (src) of the stream; dst must be null.
bool SDL_SetAudioStreamFormat(SDL_AudioStream* stream, const SDL_AudioSpec* src_spec, const SDL_AudioSpec* dst_spec);
bool SDL_PutAudioStreamData(SDL_AudioStream* stream, const void* buf, int len);
// Bytes, in the input format, still waiting to be played.
int SDL_GetAudioStreamQueued(SDL_AudioStream* stream);
bool SDL_ClearAudioStream(SDL_AudioStream* stream);
bool SDL_PauseAudioStreamDevice(SDL_AudioStream* stream);
bool SDL_ResumeAudioStreamDevice(SDL_AudioStream* stream);
const char* SDL_GetCurrentAudioDriver();

}  // namespace prism::sdl
