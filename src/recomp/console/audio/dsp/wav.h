#pragma once
// 16-bit PCM WAV recorders of what the audio output produces.

#include <cstdint>
#include <cstdio>

namespace recomp::audio {

struct WavRecorder {
    std::FILE* file = nullptr;  // null: off
    std::uint32_t dataBytes = 0;
    int channels = 0;  // 0 until the first write
    std::uint32_t rate = 0;
    bool stopped = false;
};

// The most data a recording holds: the RIFF size (data + 36) must fit in 32 bits.
inline constexpr std::uint64_t kWavMaxData = 0xFFFFFFFFull - 36;

// Opens path for writing ("wb"); false (recorder off) when it cannot.
bool openWav(WavRecorder& r, const char* path);
// Appends frames of interleaved s16 samples. Stops the recording, with a
// valid header, when the format changes or the next write would pass the
// 32-bit size; the header is refreshed at every 64 KiB of data.
void writeWav(WavRecorder& r, const std::int16_t* samples, std::uint32_t frames, int channels, std::uint32_t rate);
// Rewrites the header and closes the file.
void closeWav(WavRecorder& r);

}  // namespace recomp::audio
