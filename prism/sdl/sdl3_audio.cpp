// Audio streams over SDL2's queued audio and its format converter.
#include "prism/sdl/sdl3_audio.h"

#include <SDL2/SDL.h>

#include <vector>

namespace prism::sdl {

// Plays pushed float samples through an SDL2 device opened without a callback. Opening fixes the
// device side of the stream (`out`), while the caller's side (`in`) may change later; whenever the
// two differ, a converter sits between them. Data put into the stream goes through that converter,
// if there is one, and straight on to the device queue, so the queued count and clearing must
// cover both places. The device starts paused, so nothing is heard until the stream is resumed.
struct SDL_AudioStream {
    ::SDL_AudioDeviceID device = 0;
    SDL_AudioSpec in{};
    SDL_AudioSpec out{};
    ::SDL_AudioStream* convert = nullptr;  // null when in and out agree
};

namespace {

// A `freq` of 0 means no device has been opened yet; SDL_GetAudioDeviceFormat tests for it.
SDL_AudioSpec g_lastDevice{};  // the one device this layer opens at a time

// Call after any change to `in` or `out`. The old converter goes first, along with any samples
// still inside it; audio already queued on the device stays.
bool rebuild(SDL_AudioStream* s) {
    if (s->convert) ::SDL_FreeAudioStream(s->convert);
    s->convert = nullptr;
    if (s->in.channels == s->out.channels && s->in.freq == s->out.freq && s->in.format == s->out.format) return true;
    s->convert = ::SDL_NewAudioStream(AUDIO_F32SYS, Uint8(s->in.channels), s->in.freq, AUDIO_F32SYS,
                                      Uint8(s->out.channels), s->out.freq);
    return s->convert != nullptr;
}

bool validSpec(const SDL_AudioSpec* spec) {
    return spec && spec->format == SDL_AUDIO_F32 && spec->channels >= 1 && spec->channels <= 8 && spec->freq > 0;
}

}  // namespace

SDL_AudioStream* SDL_OpenAudioDeviceStream(SDL_AudioDeviceID devid, const SDL_AudioSpec* spec,
                                           SDL_AudioStreamCallback callback, void*) {
    if (devid != SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK || callback) {
        SDL_SetError("only the default playback device without a callback is supported");
        return nullptr;
    }
    if (!validSpec(spec)) {
        SDL_SetError("unsupported audio format");
        return nullptr;
    }
    ::SDL_AudioSpec want{}, have{};
    want.freq = spec->freq;
    want.format = AUDIO_F32SYS;
    want.channels = Uint8(spec->channels);
    want.samples = 1024;
    // Rate and channel count may come back different, but the sample format may not, so the device
    // side is always 32-bit float and a sample is 4 bytes throughout.
    const ::SDL_AudioDeviceID dev = ::SDL_OpenAudioDevice(
        nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (dev == 0) return nullptr;
    auto* s = new SDL_AudioStream;
    s->device = dev;
    s->in = *spec;
    s->out = {SDL_AUDIO_F32, have.channels, have.freq};
    g_lastDevice = s->out;
    if (!rebuild(s)) {
        ::SDL_CloseAudioDevice(dev);
        delete s;
        return nullptr;
    }
    return s;
}

void SDL_DestroyAudioStream(SDL_AudioStream* s) {
    if (!s) return;
    if (s->convert) ::SDL_FreeAudioStream(s->convert);
    ::SDL_CloseAudioDevice(s->device);
    delete s;
}

SDL_AudioDeviceID SDL_GetAudioStreamDevice(SDL_AudioStream* s) { return s ? s->device : 0; }

// The device id is ignored: the answer describes the device opened last.
bool SDL_GetAudioDeviceFormat(SDL_AudioDeviceID, SDL_AudioSpec* spec, int* sample_frames) {
    if (!spec) return SDL_SetError("no spec");
    if (g_lastDevice.freq == 0) return SDL_SetError("no audio device is open");
    *spec = g_lastDevice;
    if (sample_frames) *sample_frames = 1024;
    return true;
}

bool SDL_SetAudioStreamFormat(SDL_AudioStream* s, const SDL_AudioSpec* src, const SDL_AudioSpec* dst) {
    if (!s || dst || !validSpec(src)) return SDL_SetError("unsupported stream format change");
    s->in = *src;
    return rebuild(s) || SDL_SetError("cannot convert the stream format");
}

bool SDL_PutAudioStreamData(SDL_AudioStream* s, const void* buf, int len) {
    if (!s || len < 0) return SDL_SetError("bad stream data");
    if (!s->convert) return ::SDL_QueueAudio(s->device, buf, Uint32(len)) == 0;
    if (::SDL_AudioStreamPut(s->convert, buf, len) != 0) return false;
    // The converter may hold samples back while resampling, so nothing may be available yet; that
    // still counts as success.
    std::vector<Uint8> out(size_t(::SDL_AudioStreamAvailable(s->convert)));
    const int got = out.empty() ? 0 : ::SDL_AudioStreamGet(s->convert, out.data(), int(out.size()));
    return got <= 0 || ::SDL_QueueAudio(s->device, out.data(), Uint32(got)) == 0;
}

int SDL_GetAudioStreamQueued(SDL_AudioStream* s) {
    if (!s) return -1;
    // Example: 38400 bytes queued on a 48000 Hz stereo device are 4800 frames; for 24000 Hz mono
    // input that makes 2400 frames, or 9600 bytes.
    double frames = double(::SDL_GetQueuedAudioSize(s->device)) / (4.0 * s->out.channels);
    if (s->convert) frames += double(::SDL_AudioStreamAvailable(s->convert)) / (4.0 * s->out.channels);
    // Back into frames of the input format.
    frames = frames * s->in.freq / s->out.freq;
    // Truncating before multiplying keeps the result a whole number of input frames.
    return int(frames) * s->in.channels * 4;
}

bool SDL_ClearAudioStream(SDL_AudioStream* s) {
    if (!s) return false;
    ::SDL_ClearQueuedAudio(s->device);
    // Without this, samples left in the converter would come out ahead of the next data put in.
    if (s->convert) ::SDL_AudioStreamClear(s->convert);
    return true;
}

bool SDL_PauseAudioStreamDevice(SDL_AudioStream* s) {
    if (!s) return false;
    ::SDL_PauseAudioDevice(s->device, 1);
    return true;
}

bool SDL_ResumeAudioStreamDevice(SDL_AudioStream* s) {
    if (!s) return false;
    ::SDL_PauseAudioDevice(s->device, 0);
    return true;
}

const char* SDL_GetCurrentAudioDriver() { return ::SDL_GetCurrentAudioDriver(); }

}  // namespace prism::sdl
