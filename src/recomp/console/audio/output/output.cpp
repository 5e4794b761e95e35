/*
 * Turns each block of game samples into float frames and pushes them to an SDL audio stream, with
 * optional WAV recordings on the way. cacheMixFrame stores a block's bus frames under its DMA
 * address, and submitBlock looks them up by that address, so the caching has to come first for
 * surround to have content. The device, the recorders and the cache sit in one state guarded by
 * one mutex, while pause flag, device format and frame count are atomics that can be read without
 * it. submitBlock also runs without a device, so recordings and the description still work then.
 */
#include "src/recomp/console/audio/output/output.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "prism/sdl/sdl3_audio.h"
#include "src/recomp/console/audio/dsp/audio_settings.h"
#include "src/recomp/console/audio/dsp/wav.h"
#include "src/recomp/console/audio/output/output_convert.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/ctx.h"
#include "support/environment.h"

namespace recomp::audio {
namespace {

struct MixSlot {
    std::uint32_t key = 0;
    bool used = false;
    std::vector<MixFrame> frames;
};

// Everything here is read and written with g_lock held.
struct OutputState {
    prism::sdl::SDL_AudioStream* stream = nullptr;
    // Set by the first opening attempt, even a failed one, and by shutdown; start does nothing
    // once it is true.
    bool attempted = false;
    double consoleRate = kRate32k;
    // The format the stream currently expects from us, which is not necessarily the device's own.
    int streamChannels = 2, streamRate = 32028;
    std::uint64_t lastReadBack = 0;
    std::string description = "No audio device";
    SincResampler sinc;
    bool prevSinc = true;
    WavRecorder deviceWav, rawWav;
    MixSlot slots[6];
    int nextSlot = 0;
};

std::mutex g_lock;
OutputState g_out;
std::atomic<bool> g_paused{false};
std::atomic<int> g_devChannels{0}, g_devRate{0};
std::atomic<std::uint64_t> g_frames{0};
std::atomic<bool (*)()> g_joining{nullptr}, g_mirror{nullptr};
std::atomic<float (*)()> g_gain{nullptr};

// An unset source counts as false.
bool call(const std::atomic<bool (*)()>& f) {
    bool (*fn)() = f.load();
    return fn && fn();
}

// Needs an open stream and g_lock. If the query fails the old format stays, but the time is still
// noted, so submitBlock tries again only after another second.
void readBack() {
    prism::sdl::SDL_AudioSpec spec{};
    if (prism::sdl::SDL_GetAudioDeviceFormat(prism::sdl::SDL_GetAudioStreamDevice(g_out.stream), &spec, nullptr)) {
        g_devChannels.store(spec.channels);
        g_devRate.store(spec.freq);
    }
    g_out.lastReadBack = prism::sdl::SDL_GetTicksNS() / 1000000;
}

void openLocked() {
    g_out.attempted = true;
    // The recorders open before any device work, so they also record when audio is switched off or
    // no device exists.
    for (auto [var, rec] :
         {std::pair{"QV_AUDIO_WAV", &g_out.deviceWav}, std::pair{"QV_AUDIO_WAV_RAW", &g_out.rawWav}}) {
        const char* path = support::envText(var);
        if (path && openWav(*rec, path)) logf("[audio] recording to %s", path);
    }
    if (!support::envSwitch("QV_AUDIO").value_or(true)) return;
    if (!prism::sdl::SDL_WasInit(prism::sdl::SDL_INIT_AUDIO) &&
        !prism::sdl::SDL_InitSubSystem(prism::sdl::SDL_INIT_AUDIO)) {
        logf("[audio] SDL audio init failed: %s", prism::sdl::SDL_GetError());
        return;
    }
    // No callback is passed to SDL: submitBlock pushes the data itself.
    const prism::sdl::SDL_AudioSpec spec{prism::sdl::SDL_AUDIO_F32, g_out.streamChannels, g_out.streamRate};
    g_out.stream =
        prism::sdl::SDL_OpenAudioDeviceStream(prism::sdl::SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
    if (!g_out.stream) {
        logf("[audio] no audio device: %s", prism::sdl::SDL_GetError());
        return;
    }
    // SDL opens such a stream paused, so nothing would be heard without this.
    prism::sdl::SDL_ResumeAudioStreamDevice(g_out.stream);
    readBack();
    logf("[audio] output started; device: %d channels at %d Hz; console rate %.2f Hz", g_devChannels.load(),
         g_devRate.load(), g_out.consoleRate);
}

// The pointer leads into g_out, so use it only while g_lock is held.
std::vector<MixFrame>* slotFor(std::uint32_t key) {
    for (MixSlot& s : g_out.slots)
        if (s.used && s.key == key) return &s.frames;
    return nullptr;
}

}  // namespace

void start(double consoleRate) {
    std::lock_guard<std::mutex> l(g_lock);
    if (g_out.attempted) return;
    g_out.consoleRate = consoleRate;
    openLocked();
}

// Unlike start, this does not look at the attempted flag.
void openDevice() {
    std::lock_guard<std::mutex> l(g_lock);
    openLocked();
}

void setConsoleRate(double rate) {
    std::lock_guard<std::mutex> l(g_lock);
    g_out.consoleRate = rate;
}

void setPaused(bool paused) {
    // A repeated call with the same value ends here, so the stream is cleared only on a real
    // change from paused to running.
    if (g_paused.exchange(paused) == paused) return;
    std::lock_guard<std::mutex> l(g_lock);
    if (!g_out.stream) return;
    if (paused) {
        prism::sdl::SDL_PauseAudioStreamDevice(g_out.stream);
    } else {
        // Drops samples queued before the pause and the resampler's tail, so old sound does not
        // run into the new.
        prism::sdl::SDL_ClearAudioStream(g_out.stream);
        if (g_out.sinc.channels()) g_out.sinc.resetHistory();
        prism::sdl::SDL_ResumeAudioStreamDevice(g_out.stream);
    }
}

bool isPaused() { return g_paused.load(); }

double queuedSeconds() {
    std::lock_guard<std::mutex> l(g_lock);
    if (!g_out.stream) return 0;
    const int q = prism::sdl::SDL_GetAudioStreamQueued(g_out.stream);
    // Queued bytes over bytes per second, at 4 bytes per float: 256224 bytes of stereo at 32028 Hz
    // are 1 second. A failed query gives a negative count and so 0.
    return q <= 0 ? 0 : double(q) / (double(g_out.streamRate) * g_out.streamChannels * 4);
}

bool isOpen() {
    std::lock_guard<std::mutex> l(g_lock);
    return g_out.stream != nullptr;
}

void shutdown() {
    std::lock_guard<std::mutex> l(g_lock);
    // Destroying a stream opened together with its device closes the device too.
    if (g_out.stream) prism::sdl::SDL_DestroyAudioStream(g_out.stream);
    g_out.stream = nullptr;
    g_out.attempted = true;
    closeWav(g_out.deviceWav);
    closeWav(g_out.rawWav);
}

int deviceChannels() { return g_devChannels.load(); }

std::string outputDescription() {
    std::lock_guard<std::mutex> l(g_lock);
    return g_out.description;
}

std::uint64_t framesSubmitted() { return g_frames.load(); }

void setJoiningSource(bool (*f)()) { g_joining.store(f); }
void setMirrorSource(bool (*f)()) { g_mirror.store(f); }
void setGainSource(float (*f)()) { g_gain.store(f); }

// Bounds for counts that come from the game: the largest AI DMA block.
constexpr std::uint32_t kMaxBlockFrames = 0x7FFF * 32 / 4;

void cacheMixFrame(std::uint32_t dmaAddress, std::uint32_t dspBuffer, std::uint32_t count) {
    count = std::min(count, kMaxBlockFrames);
    std::vector<MixFrame> frames(count);
    // Done before taking g_lock; on failure an earlier entry for this address stays as it was.
    if (!dsp::takeMixFrames(dspBuffer, frames.data(), count)) return;
    std::lock_guard<std::mutex> l(g_lock);
    std::vector<MixFrame>* slot = slotFor(dmaAddress);
    if (!slot) {
        // A new address takes the next slot in turn, so the seventh distinct address replaces the
        // first.
        MixSlot& s = g_out.slots[g_out.nextSlot];
        g_out.nextSlot = (g_out.nextSlot + 1) % 6;
        s.key = dmaAddress;
        s.used = true;
        slot = &s.frames;
    }
    *slot = std::move(frames);
}

void submitBlock(std::uint32_t dmaAddress, std::uint32_t lengthBytes) {
    // Less than one 4-byte pair holds nothing to play.
    if (lengthBytes < 4) return;
    // Kept between calls so that the buffers need not be allocated again for each block.
    thread_local std::vector<std::int16_t> pairs;
    thread_local std::vector<float> converted, resampled;
    thread_local std::vector<std::int16_t> s16out;
    const Settings set = settings();
    std::lock_guard<std::mutex> l(g_lock);
    const std::uint64_t nowMs = prism::sdl::SDL_GetTicksNS() / 1000000;
    if (g_out.stream && nowMs - g_out.lastReadBack > 1000) readBack();
    const std::uint32_t n = std::min(lengthBytes / 4, kMaxBlockFrames);
    pairs.resize(std::size_t(n) * 2);
    for (std::uint32_t i = 0; i < n; ++i) {
        pairs[2 * i + 1] = std::int16_t(rd16(dmaAddress + 4 * i));  // right
        pairs[2 * i] = std::int16_t(rd16(dmaAddress + 4 * i + 2));  // left
    }
    const std::uint32_t rawRate = std::uint32_t(std::lround(g_out.consoleRate));
    // Recorded before volume, swap and resampling, at the console rate rounded to whole Hz.
    writeWav(g_out.rawWav, pairs.data(), n, 2, rawRate);
    g_frames.fetch_add(n);

    BlockLayout layout;
    // Without a device 8 channels are assumed, so a recording gets the full layout the setting
    // asks for.
    const int c = g_out.stream ? g_devChannels.load() : 8;
    layout.channels = layoutChannels(set.output, c);
    layout.mono = set.output == 1;
    // An exclusive or: the swap setting and an active mirror cancel each other.
    layout.swap = set.swapChannels != call(g_mirror);
    float (*const gainSource)() = g_gain.load();
    const float extra = gainSource ? std::clamp(gainSource(), 0.0f, 1.0f) : 1.0f;
    // The division brings s16 samples into -1 to 1. Joining mutes the block but still sends it, so
    // the stream keeps its timing.
    layout.gain = std::clamp(set.masterVolume, 0.0f, 1.0f) * (call(g_joining) ? 0.0f : 1.0f) * extra / 32768.0f;
    const std::vector<MixFrame>* buses = layout.channels > 2 ? slotFor(dmaAddress) : nullptr;
    convertBlock(reinterpret_cast<const std::int16_t(*)[2]>(pairs.data()), n, buses ? buses->data() : nullptr,
                 buses ? std::uint32_t(buses->size()) : 0, layout, converted);

    int outRate;
    std::vector<float>* out = &converted;
    if (set.sincResampler) {
        const int dev = g_devRate.load() > 0 ? g_devRate.load() : 48000;
        g_out.sinc.configure(g_out.consoleRate, dev, layout.channels);
        // If the previous block bypassed the resampler, its history is from older sound and must
        // not be joined to this block.
        if (!g_out.prevSinc) g_out.sinc.resetHistory();
        resampled.clear();
        g_out.sinc.process(converted.data(), n, resampled);
        out = &resampled;
        outRate = dev;
    } else {
        // Here SDL converts from the console rate to the device rate.
        outRate = int(rawRate);
    }
    g_out.prevSinc = set.sincResampler;
    for (float& x : *out) x = softClip(x);
    const std::uint32_t outFrames = std::uint32_t(out->size() / std::size_t(layout.channels));
    if (g_out.stream) {
        if (layout.channels != g_out.streamChannels || outRate != g_out.streamRate) {
            const prism::sdl::SDL_AudioSpec spec{prism::sdl::SDL_AUDIO_F32, layout.channels, outRate};
            // The stored format changes only on success, so after a failure the next block tries
            // again.
            if (prism::sdl::SDL_SetAudioStreamFormat(g_out.stream, &spec, nullptr)) {
                g_out.streamChannels = layout.channels;
                g_out.streamRate = outRate;
            }
        }
        prism::sdl::SDL_PutAudioStreamData(g_out.stream, out->data(), int(out->size() * sizeof(float)));
    }
    const char* name = layout.channels == 6   ? "5.1"
                       : layout.channels == 8 ? "7.1"
                       : set.output == 1      ? "Mono"
                       : set.output != 0      ? "Matrix-encoded surround (stereo)"
                                              : "Stereo";
    char text[128];
    std::snprintf(text, sizeof text, "%s, %d Hz (%s)%s", name, outRate,
                  set.sincResampler ? "windowed-sinc from 32028 Hz" : "SDL resampler",
                  g_out.stream ? "" : ", no device");
    g_out.description = text;
    s16out.resize(out->size());
    for (std::size_t i = 0; i < out->size(); ++i) {
        // Full scale 1.0 gives 32768, one more than s16 can hold, hence the clamp to 32767.
        const long v = std::lroundf((*out)[i] * 32768.0f);
        s16out[i] = std::int16_t(std::clamp<long>(v, -32768, 32767));
    }
    writeWav(g_out.deviceWav, s16out.data(), outFrames, layout.channels, std::uint32_t(outRate));
}

void resetOutputForTest() {
    // shutdown takes g_lock itself, and the mutex is not recursive, so it must run before the lock
    // below.
    shutdown();
    std::lock_guard<std::mutex> l(g_lock);
    g_out = OutputState{};
    g_paused.store(false);
    g_devChannels.store(0);
    g_devRate.store(0);
    g_frames.store(0);
}

}  // namespace recomp::audio
