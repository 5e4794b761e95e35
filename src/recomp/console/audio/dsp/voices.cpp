// DSP voices: samples from ARAM (AFC ADPCM, PCM) or from guest-RAM rings,
// resampled by pitch, filtered, scaled by the music or effect volume and
// mixed through six ramped, delayed mixers into the DSP buses.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "src/recomp/console/audio/dsp/aram.h"
#include "src/recomp/console/audio/dsp/audio_log.h"
#include "src/recomp/console/audio/dsp/audio_settings.h"
#include "src/recomp/console/audio/dsp/dsp.h"
#include "src/recomp/console/audio/dsp/jaudio.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/ctx.h"
#include "support/environment.h"

namespace recomp::audio::dsp {
namespace {

// Pitch is at most 0x7FFF, just under 8.0, and the carried fraction at most 0xFFF: (32767 x 80 +
// 4095) >> 12 is 640.
constexpr int kMaxNew = (0x7FFF * 80 + 0xFFF) >> 12;  // new source samples a sub-frame at most

// What a voice carries from one sub-frame to the next on the host side. hist holds the last four
// source samples for interpolation, outHist the last 255 finished samples for the delayed mixers,
// and a blockIndex of -1 means that no AFC frame is decoded.
struct VoiceState {
    std::uint32_t position = 0;
    std::int16_t h1 = 0, h2 = 0;
    std::int32_t blockIndex = -1;
    std::int16_t decoded[16] = {};
    bool ended = false;
    bool unsupportedLogged = false;
    std::int16_t hist[4] = {};
    std::int16_t firHist[24] = {};
    std::int16_t iirX1 = 0, iirX2 = 0, iirY1 = 0, iirY2 = 0;
    std::int16_t distIn = 0, distOut = 0;
    std::int16_t outHist[255] = {};
    bool filtersLogged = false;
    std::uint32_t stopSubFrames = 0;
    std::uint16_t fadeStart[2] = {};
    int kind = 0;
    std::int64_t kindLogKey = -1;
};

VoiceState g_voices[kMaxVoices];

std::uint32_t g_voiceTable = 0;

std::int16_t s16At(std::uint32_t a) { return std::int16_t(rd16(a)); }

// h1 and h2 run on from frame to frame, so frames must be decoded in order, each once; a jump
// needs its own history, which the loop in fetchSample loads.
void decodeAfc(VoiceState& s, std::uint32_t aram, int type, std::int32_t block) {
    s.blockIndex = block;
    decodeAfcFrame(aram, type, block, s.h1, s.h2, s.decoded);
}

std::int16_t fetchSample(VoiceState& s, std::uint32_t b, int type) {
    if (s.ended) return 0;
    const std::uint32_t end = rd32(b + 0x114);
    // At the end a voice without a loop falls silent; with one it goes back to the loop start,
    // using the predictor history stored for that point. blockIndex is cleared so that the frame
    // is decoded again even if the loop lies within one frame.
    if (s.position >= end) {
        if (!rd16(b + 0x102)) {
            s.ended = true;
            return 0;
        }
        s.position = rd32(b + 0x110);
        s.h1 = s16At(b + 0x104);
        s.h2 = s16At(b + 0x106);
        s.blockIndex = -1;
        if (s.position >= end) {
            s.ended = true;
            return 0;
        }
    }
    const std::uint32_t aram = rd32(b + 0x118);
    const std::uint32_t pos = s.position++;
    if (type == 8) {
        // Summed in 64 bits, so an address past 32 bits reads as silence instead of wrapping to
        // the start of ARAM.
        const std::uint64_t at = std::uint64_t(aram) + pos;
        const std::uint8_t* p = at <= 0xFFFFFFFFu ? aram::hostPtr(std::uint32_t(at), 1) : nullptr;
        return p ? std::int16_t(std::uint16_t(p[0] << 8)) : 0;
    }
    if (type == 16) {
        const std::uint64_t at = std::uint64_t(aram) + 2ull * pos;
        const std::uint8_t* p = at <= 0xFFFFFFFFu ? aram::hostPtr(std::uint32_t(at), 2) : nullptr;
        return p ? std::int16_t(std::uint16_t(p[0] << 8 | p[1])) : 0;
    }
    // Position 35 is sample 3 of frame 2.
    const std::int32_t block = std::int32_t(pos >> 4);
    if (block != s.blockIndex) decodeAfc(s, aram, type, block);
    return s.decoded[pos & 15];
}

// Stream voices read a ring in guest RAM. The ring's fields come from the
// game unchecked: counts are kept within the request and reads go through
// the guest accessors, which never leave guest memory.
bool readStream(std::uint32_t b, std::int16_t* out, int count, std::int16_t lastSample) {
    std::uint32_t remaining = rd32(b + 0x074);
    const std::uint32_t p = rd16(b + 0x068);
    const std::uint32_t ringLen = rd16(b + 0x114);
    const std::uint32_t wrap = rd32(b + 0x110);
    const std::uint32_t ring = rd32(b + 0x118);
    bool ended = false;
    std::uint32_t next;
    // With fewer samples left than asked for, the gap is filled with the last one read, or with
    // lastSample if none are left, which avoids a jump to zero; the voice then ends.
    if (remaining < std::uint32_t(count)) {
        const int n = int(remaining);
        for (int i = 0; i < n; ++i) out[i] = s16At(ring + 2 * (p + i));
        const std::int16_t last = n ? out[n - 1] : lastSample;
        for (int i = n; i < count; ++i) out[i] = last;
        next = p + remaining;
        remaining &= 0xFFFF0000u;
        ended = true;
    } else {
        remaining -= std::uint32_t(count);
        // A ring of 2000 at index 1950 has 50 left: 80 samples are 50 from the ring, then 30 from
        // the wrap address, and the next index is 30. An index past the end counts as 0 left.
        const std::int64_t rawToEnd = std::int64_t(ringLen) - p;
        const int toEnd = rawToEnd < 0 ? 0 : rawToEnd > 0xFFFF ? 0xFFFF : int(rawToEnd);
        wr16(b + 0x06C, std::uint16_t(toEnd));
        if (toEnd < count) {
            for (int i = 0; i < toEnd; ++i) out[i] = s16At(ring + 2 * (p + i));
            for (int i = toEnd; i < count; ++i) out[i] = s16At(wrap + 2 * (i - toEnd));
            next = std::uint32_t(count - toEnd);
        } else {
            for (int i = 0; i < count; ++i) out[i] = s16At(ring + 2 * (p + i));
            next = p + std::uint32_t(count);
        }
    }
    wr32(b + 0x074, remaining);
    wr16(b + 0x068, std::uint16_t(next));
    return ended;
}

// Pitch has 12 fraction bits, so 0x1000 is one source sample per output; positions get 4 more. The
// run is the 4 kept samples followed by n new ones. Below 4.0 the top 6 fraction bits choose one
// of 64 sets of four taps; from 4.0 on a single sample is taken without interpolation.
void resample(VoiceState& s, std::uint32_t b, const std::int16_t* run, int n, std::int16_t* out) {
    const std::uint32_t pitch = std::min<std::uint32_t>(rd16(b + 0x004), 0x7FFF);
    std::uint32_t pos = (rd16(b + 0x060) & 0xFFF) << 4;
    const std::uint32_t step = pitch << 4;
    const int last = n + 3;  // highest index of the run
    for (int i = 0; i < kSubFrame; ++i) {
        const int at = int(pos >> 16);
        if (pitch < 0x4000) {
            const std::int16_t* t = interpTaps(int(pos >> 10) & 63);
            std::int64_t acc = 0;
            for (int k = 0; k < 4; ++k) acc += std::int64_t(at + k <= last ? run[at + k] : 0) * t[k];
            out[i] = sat16(roundAcc(acc));
        } else {
            out[i] = at <= last ? run[at] : 0;
        }
        pos += step;
    }
    // pos now stands where the next sub-frame begins: pitch 0x1800 from fraction 0x800 needs n =
    // 120 and ends at 120.5, so samples 120 to 123 are kept and 0x800 is saved again.
    const int h = std::min(n, int(pos >> 16));
    for (int k = 0; k < 4; ++k) s.hist[k] = run[h + k];
    wr16(b + 0x060, (pos >> 4) & 0xFFF);
    // A held voice repeats this sample, and a stream that runs dry is padded with it.
    wr16(b + 0x066, std::uint16_t(out[79]));
}

// Scales the steps between samples, not the samples: the factor is amount / 128, so 128 keeps a
// step as it is and 256 turns a step of 100 into 200. The last input and output carry over to the
// next sub-frame.
void distort(VoiceState& s, std::int16_t* x, std::int16_t amount) {
    for (int i = 0; i < kSubFrame; ++i) {
        const std::int16_t delta = sat16(std::int64_t(x[i]) - s.distIn);
        const std::int16_t y = sat16(s.distOut + ((std::int64_t(amount) * delta * 512) >> 16));
        s.distIn = x[i];
        s.distOut = y;
        x[i] = y;
    }
}

// Puts n samples of history before the 80 new ones; coefficient 0 weighs the oldest. Output k ends
// at input k - 1, so even one tap delays the voice by a sample. n may be 24 at most, the size of
// the buffers.
void firFilter(VoiceState& s, std::int16_t* x, int n, std::uint32_t coefAt) {
    std::int16_t run[24 + 80];
    std::memcpy(run, s.firHist, n * sizeof(std::int16_t));
    std::memcpy(run + n, x, 80 * sizeof(std::int16_t));
    std::int16_t coef[24];
    for (int l = 0; l < n; ++l) coef[l] = s16At(coefAt + 2 * l);
    for (int k = 0; k < kSubFrame; ++k) {
        std::int64_t acc = 0;
        for (int l = 0; l < n; ++l) acc += std::int64_t(run[k + l]) * coef[l];
        x[k] = wrap16(roundAcc(acc));
    }
    std::memcpy(s.firHist, run + 80, n * sizeof(std::int16_t));
}

void iirFilter(VoiceState& s, std::int16_t* x, std::uint32_t coefAt) {
    const std::int64_t a1 = s16At(coefAt), a2 = s16At(coefAt + 2), b1 = s16At(coefAt + 4), b2 = s16At(coefAt + 6);
    // The formula below uses earlier inputs only, so these coefficients would do little more than
    // delay the voice by one sample; it is passed through untouched.
    if (a1 == 0x7FFF && a2 == 0 && b1 == 0 && b2 == 0) return;
    for (int i = 0; i < kSubFrame; ++i) {
        const std::int16_t in = x[i];
        const std::int16_t y = sat16((a1 * s.iirX1 + a2 * s.iirX2 + b1 * s.iirY1 + b2 * s.iirY2) >> 15);
        s.iirX2 = s.iirX1;
        s.iirX1 = in;
        s.iirY2 = s.iirY1;
        s.iirY1 = y;
        x[i] = y;
    }
}

bool kindLogOn() {
    static const bool on = support::envFlag("QV_AUDIO_KIND_LOG");
    return on;
}

void logStart(int index, std::uint32_t b) {
    logf(
        "[audio] voice %u start (frame %u, t %.3f): type %02X aram %06X loop %u [%u,%u) count %u pitch %04X maxdelay "
        "%u filter %04X dist %d iir %d %d %d %d",
        unsigned(index), unsigned(gameFrameSource ? gameFrameSource() : 0), double(mixedSamples()) / 32028.46975088968,
        rd16(b + 0x100), rd32(b + 0x118), rd16(b + 0x102), rd32(b + 0x110), rd32(b + 0x114), rd32(b + 0x11C),
        rd16(b + 4), rd16(b + 0x0E), rd16(b + 0x108), int(s16At(b + 0x150)), int(s16At(b + 0x148)),
        int(s16At(b + 0x14A)), int(s16At(b + 0x14C)), int(s16At(b + 0x14E)));
    const int taps = std::min(int(rd16(b + 0x108) & 31), 24);
    if (taps) {
        std::string line;
        for (int l = 0; l < taps; ++l) line += " " + std::to_string(s16At(b + 0x120 + 2 * l));
        logf("[audio]    fir%s", line.c_str());
    }
    for (int k = 0; k < 6; ++k) {
        const std::uint32_t m = b + 0x10 + 8 * k;
        if (rd16(m))
            logf("[audio]    mixer %d: bus %04X target %04X current %04X delay %04X", k, rd16(m), rd16(m + 2),
                 rd16(m + 4), rd16(m + 6));
    }
}

}  // namespace

void decodeAfcFrame(std::uint32_t aram, int type, std::int32_t block, std::int16_t& h1, std::int16_t& h2,
                    std::int16_t* out) {
    const std::uint32_t size = type == 9 ? 9 : 5;
    const std::uint64_t at = std::uint64_t(aram) + std::uint64_t(std::uint32_t(block)) * size;
    const std::uint8_t* f = at <= 0xFFFFFFFFu ? aram::hostPtr(std::uint32_t(at), size) : nullptr;
    if (!f) {
        std::memset(out, 0, 16 * sizeof(std::int16_t));
        return;
    }
    // Header byte 0x31 means scale 3 and coefficient pair 1. With the built-in pair, which repeats
    // h1, a 4-bit field of 0xE is -2 and gives h1 - 16, from (-2 x 2^14) >> 11; a 2-bit field of 2
    // is also -2 and gives h1 - 64.
    const int scale = f[0] >> 4;
    std::int16_t c1, c2;
    afcCoefficients(f[0] & 15, c1, c2);
    for (int i = 0; i < 16; ++i) {
        std::int64_t field, shift;
        if (type == 9) {
            const int nib = (f[1 + i / 2] >> (i % 2 ? 0 : 4)) & 15;
            field = nib >= 8 ? nib - 16 : nib;
            shift = 11;
        } else {
            const int bits = (f[1 + i / 4] >> (6 - 2 * (i % 4))) & 3;
            field = bits >= 2 ? bits - 4 : bits;
            shift = 13;
        }
        const std::int64_t v =
            (std::int64_t(c1) * h1 + std::int64_t(c2) * h2 + field * (std::int64_t(1) << (scale + shift))) >> 11;
        out[i] = sat16(v);
        h2 = h1;
        h1 = out[i];
    }
}

void resetVoices() {
    for (VoiceState& v : g_voices) v = VoiceState{};
}

void setVoiceTable(std::uint32_t table) { g_voiceTable = table; }

std::uint32_t (*gameFrameSource)() = nullptr;

// Works through source, resampling, filters, volume, stop fade and mixers in that order, then
// writes progress back to the guest record. The record's first word must be set and its second
// clear, or the voice is skipped.
void processVoice(int index) {
    if (index < 0 || index >= kMaxVoices) return;
    VoiceState& s = g_voices[index];
    const std::uint32_t b = g_voiceTable + kVoiceBytes * std::uint32_t(index);
    if (!rd16(b) || rd16(b + 2)) return;
    const bool logging = audio::logEnabled();
    // A start clears the state except outHist, so that delayed mixers still play the end of the
    // previous sound, and the kind, so that the volume choice holds until the channel map answers.
    if (rd16(b + 0x008)) {
        std::int16_t keep[255];
        std::memcpy(keep, s.outHist, sizeof keep);
        const int kind = s.kind;
        const std::int64_t key = s.kindLogKey;
        s = VoiceState{};
        std::memcpy(s.outHist, keep, sizeof keep);
        s.kind = kind;
        s.kindLogKey = key;
        if (logging) logStart(index, b);
    }
    const int type = rd16(b + 0x100);
    const bool hold = rd16(b + 0x00C) != 0;
    const bool stream = type == 0x20 || type == 0x21;
    std::int16_t x[80];
    // Hold repeats the last sample and reads no source; a start word set meanwhile stays set, so
    // the sound begins when the hold ends.
    if (hold) {
        const std::int16_t last = s16At(b + 0x066);
        for (std::int16_t& v : x) v = last;
    } else if (type == 0x20) {
        if (readStream(b, x, 80, s16At(b + 0x066))) s.ended = true;
        wr16(b + 0x066, std::uint16_t(x[79]));
    } else {
        std::int16_t run[4 + kMaxNew];
        std::memcpy(run, s.hist, sizeof s.hist);
        const std::uint32_t pitch = std::min<std::uint32_t>(rd16(b + 0x004), 0x7FFF);
        const int n = int((pitch * 80 + (rd16(b + 0x060) & 0xFFF)) >> 12);
        if (type == 5 || type == 8 || type == 9 || type == 16) {
            for (int i = 0; i < n; ++i) run[4 + i] = fetchSample(s, b, type);
        } else if (type == 0x21) {
            if (n > 0 && readStream(b, run + 4, n, s16At(b + 0x066))) s.ended = true;
        } else {
            if (logging && !s.unsupportedLogged)
                logf("[audio] voice %u uses source type %u (oscillator), not supported", unsigned(index),
                     unsigned(type));
            s.unsupportedLogged = true;
            for (int i = 0; i < n; ++i) run[4 + i] = 0;
        }
        resample(s, b, run, n, x);
    }
    const std::uint16_t filter = rd16(b + 0x108);
    // The low 5 bits can say 31, but the filter buffers hold 24.
    const int taps = std::min(int(filter & 31), 24);
    const std::int16_t amount = s16At(b + 0x150);
    if (logging && !s.filtersLogged) {
        const bool iirSet = (filter & 0x20) &&
                            !(s16At(b + 0x148) == 0x7FFF && !rd16(b + 0x14A) && !rd16(b + 0x14C) && !rd16(b + 0x14E));
        bool delays = false;
        for (int k = 0; k < 6; ++k) delays |= rd16(b + 0x16 + 8 * k) != 0;
        if (iirSet || taps || delays || amount) {
            s.filtersLogged = true;
            logf("[audio] voice %u now uses: filter %04X dist %d iir %d %d %d %d delays %04X %04X", unsigned(index),
                 filter, int(amount), int(s16At(b + 0x148)), int(s16At(b + 0x14A)), int(s16At(b + 0x14C)),
                 int(s16At(b + 0x14E)), rd16(b + 0x16), rd16(b + 0x1E));
        }
    }
    const audio::Settings set = audio::settings();
    if (set.voiceFilters) {
        if (amount) distort(s, x, amount);
        if (taps) firFilter(s, x, taps, b + 0x120);
        if (filter & 0x20) iirFilter(s, x, b + 0x148);
    }
    // An unknown answer keeps the last known kind. Streams count as music whatever their kind, and
    // other voices of unknown kind follow the effect volume.
    const int kind = audio::voiceKind(index);
    if (kind) s.kind = kind;
    const bool music = stream || s.kind == 1;
    const float volume = music ? set.musicVolume : set.sfxVolume;
    // Near full volume the samples are left exact; 0.5 becomes 16384 and halves them.
    if (volume < 0.999f) {
        const std::int64_t v = std::int64_t(std::clamp(volume, 0.0f, 1.0f) * 32768.0f);
        for (std::int16_t& sample : x) sample = std::int16_t((sample * v) >> 15);
    }
    if (kindLogOn()) {
        const int id = audio::voiceSoundId(index);
        const std::uint32_t track = audio::voiceTrack(index);
        const std::int64_t key = (std::int64_t(s.kind) << 48) ^ (std::int64_t(id & 0xFFFF) << 32) ^ track;
        if (key != s.kindLogKey) {
            s.kindLogKey = key;
            logf("[audio] voice %u (aram %06X, bank %d program %d, track %08X data %08X): %s", unsigned(index),
                 rd32(b + 0x118), id < 0 ? -1 : id >> 8, id < 0 ? -1 : id & 0xFF, track, track ? rd32(track) : 0u,
                 s.kind == 1   ? "music"
                 : s.kind == 2 ? "sound effect"
                               : "unknown (effect volume)");
        }
    }
    // A stopping voice has each mixer's target set to half its current level, and the mixing below
    // moves the level there: 4096 falls to 0 in 13 sub-frames. The voice ends only when all six
    // levels are 0, which avoids a click.
    if (rd16(b + 0x10A)) {
        if (s.stopSubFrames == 0) {
            s.fadeStart[0] = rd16(b + 0x14);
            s.fadeStart[1] = rd16(b + 0x1C);
        }
        ++s.stopSubFrames;
        bool silent = true;
        for (int k = 0; k < 6; ++k) {
            const std::uint32_t m = b + 0x10 + 8 * k;
            const std::int16_t current = s16At(m + 4);
            wr16(m + 2, std::uint16_t(current >> 1));
            silent &= current == 0;
        }
        if (silent) {
            s.ended = true;
            if (logging)
                logf("[audio] voice %u stopped: faded from %04X/%04X in %u subframes", unsigned(index), s.fadeStart[0],
                     s.fadeStart[1], s.stopSubFrames);
        }
    }
    std::int16_t* mem = workMemory();
    const int maxDelay = std::min<int>(rd16(b + 0x00E), 255);
    for (int k = 0; k < 6; ++k) {
        const std::uint32_t m = b + 0x10 + 8 * k;
        const std::uint16_t busAt = rd16(m);
        const std::int16_t target = s16At(m + 2), current = s16At(m + 4);
        // The high byte is the wanted delay, the low byte the present one, which moves one sample
        // a sub-frame: 0x0A07 becomes 0x0A08. The word is stored before the limit check, so a
        // skipped mixer's delay keeps moving.
        std::uint16_t delayWord = rd16(m + 6);
        int d = delayWord & 0xFF;
        const int want = delayWord >> 8;
        if (d < want) ++d;
        else if (d > want) --d;
        delayWord = std::uint16_t((delayWord & 0xFF00) | d);
        wr16(m + 6, delayWord);
        if (d > maxDelay) continue;
        if (busAt && isBusAddress(busAt) && (current || target)) {
            std::int16_t* out = mem + busAt;
            // Negative indexes reach into earlier sub-frames: -1 is outHist[254], the newest kept
            // sample, and -255 is the oldest.
            auto sample = [&](int n) -> std::int64_t { return n >= 0 ? x[n] : s.outHist[255 + n]; };
            out[0] = sat16(out[0] + ((sample(-d) * current) >> 16));
            for (int n = 1; n < kSubFrame; ++n) {
                // The volume ramps in 32 steps of two samples and stays at the target from sample
                // 65: from 0 to 4096, sample 33 has step 16 and volume 2048. Unlike mixBus, sums
                // here clamp instead of wrapping.
                const std::int64_t step = std::min((n - 1) >> 1, 32);
                const std::int64_t vol = current + ((step * (std::int64_t(target) - current) * 2048) >> 16);
                out[n] = sat16(out[n] + ((sample(n - d) * vol) >> 16));
            }
        }
        wr16(m + 4, std::uint16_t(target));
    }
    std::memmove(s.outHist, s.outHist + 80, (255 - 80) * sizeof(std::int16_t));
    std::memcpy(s.outHist + 255 - 80, x, sizeof x);
    if (!hold) {
        // Clearing the start word lets the next sub-frame go on instead of starting over.
        wr16(b + 0x008, 0);
        // Streams keep their own ring position and count in these words.
        if (!stream) {
            const std::uint32_t end = rd32(b + 0x114);
            std::uint32_t left = end > s.position ? end - s.position : 0;
            // AFC counts in whole frames of 16 samples: 1000 left is 62.
            if (type == 5 || type == 9) left /= 16;
            wr32(b + 0x068, s.position);
            wr32(b + 0x074, left);
        }
    }
    // Set after mixing, so the last samples are still heard; from the next sub-frame on the voice
    // is skipped.
    if (s.ended) wr16(b + 0x002, 1);
}

}  // namespace recomp::audio::dsp
