/*
 * Writes interleaved 16-bit samples to a PCM WAV file whose header is kept current while the
 * recording grows. openWav clears the recorder, the first accepted writeWav fixes the format and
 * puts down the header, and closeWav rewrites it with the final size. Between those points
 * dataBytes is the shared state: it counts the sample bytes and both size fields derive from it.
 */
#include "src/recomp/console/audio/dsp/wav.h"

#include <cstring>

#include "src/recomp/console/core/log.h"

namespace recomp::audio {
namespace {

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// Overwrites the 44 bytes at the start of the file, then seeks back to the end so that the next
// samples are appended. The first call, with dataBytes at 0, reserves this space.
void writeHeader(WavRecorder& r) {
    std::uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, r.dataBytes + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, std::uint32_t(r.channels));
    put32(h + 24, r.rate);
    put32(h + 28, r.rate * std::uint32_t(r.channels) * 2);
    put16(h + 32, std::uint32_t(r.channels) * 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, r.dataBytes);
    std::fseek(r.file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, r.file);
    std::fseek(r.file, 0, SEEK_END);
}

// Leaves the file open; closeWav still has to close it.
void stop(WavRecorder& r) {
    r.stopped = true;
    writeHeader(r);
    std::fflush(r.file);
}

}  // namespace

bool openWav(WavRecorder& r, const char* path) {
    r = WavRecorder{};
    r.file = std::fopen(path, "wb");
    return r.file != nullptr;
}

void writeWav(WavRecorder& r, const std::int16_t* samples, std::uint32_t frames, int channels, std::uint32_t rate) {
    if (!r.file || frames == 0 || r.stopped || channels <= 0) return;
    if (r.channels == 0) {
        r.channels = channels;
        r.rate = rate;
        writeHeader(r);
    } else if (channels != r.channels || rate != r.rate) {
        logf("[audio] WAV recording stopped: the output changed to %d channels at %u Hz", channels, rate);
        stop(r);
        return;
    }
    // Computed in 64 bits so that a huge frame count cannot wrap before the limit check.
    const std::uint64_t bytes = std::uint64_t(frames) * std::uint32_t(channels) * 2;
    if (r.dataBytes + bytes > kWavMaxData) {
        logf("[audio] WAV recording stopped: the file reached the largest size a WAV header can hold");
        stop(r);
        return;
    }
    // Samples go out little-endian whatever the host.
    std::uint8_t buf[4096];
    const std::uint64_t count = bytes / 2;
    for (std::uint64_t i = 0; i < count;) {
        std::uint32_t n = 0;
        for (; n < sizeof buf && i < count; n += 2, ++i) put16(buf + n, std::uint16_t(samples[i]));
        std::fwrite(buf, 1, n, r.file);
    }
    const std::uint32_t before = r.dataBytes;
    r.dataBytes += std::uint32_t(bytes);
    // True when a 64 KiB boundary was crossed: going from 65000 to 66000 bytes changes the
    // quotient from 0 to 1.
    if (before / 65536 != r.dataBytes / 65536) {
        writeHeader(r);
        std::fflush(r.file);
    }
}

void closeWav(WavRecorder& r) {
    if (!r.file) return;
    if (r.channels) writeHeader(r);
    std::fclose(r.file);
    r.file = nullptr;
}

}  // namespace recomp::audio
