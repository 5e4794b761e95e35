/*
 * Does the arithmetic between the game's sample pairs and the device stream. A block is first
 * spread over the chosen channels and scaled, then optionally resampled, then soft-clipped. Only
 * the resampler keeps state between blocks: configure must precede process, and the unread tail of
 * one block becomes the start of the next.
 */
#include "src/recomp/console/audio/output/output_convert.h"

#include <cmath>

namespace recomp::audio {

// Outputs 3 and 4 ask for 6 and 8 channels, others get 2. A device with too few steps down: output
// 4 gives 6 on a 6-channel device and 2 on a stereo one.
int layoutChannels(int output, int c) {
    if (output != 3 && output != 4) return 2;
    const int wanted = output == 3 ? 6 : 8;
    if (c >= wanted) return wanted;
    return c >= 6 ? 6 : 2;
}

void convertBlock(const std::int16_t (*pairs)[2], std::uint32_t frames, const MixFrame* buses, std::uint32_t busCount,
                  const BlockLayout& l, std::vector<float>& out) {
    out.resize(std::size_t(frames) * std::size_t(l.channels));
    float* o = out.data();
    const float g = l.gain;
    for (std::uint32_t i = 0; i < frames; ++i) {
        float L = pairs[i][0], R = pairs[i][1];
        if (l.channels == 2) {
            if (l.mono) L = R = (L + R) / 2;
            if (l.swap) std::swap(L, R);
            *o++ = L * g;
            *o++ = R * g;
            continue;
        }
        // Without bus data the fronts keep the whole pair and the other channels stay silent.
        const MixFrame m = buses && i < busCount ? buses[i] : MixFrame{};
        float fl = L - m.v[0], fr = R - m.v[1];
        const float center = m.v[2], s = m.v[3], b = m.v[4];
        if (l.swap) std::swap(fl, fr);
        *o++ = fl * g;
        *o++ = fr * g;
        *o++ = center * g;
        *o++ = 0.0f;
        if (l.channels == 6) {
            float bl = s, br = s + b;
            if (l.swap) std::swap(bl, br);
            *o++ = bl * g;
            *o++ = br * g;
        } else {
            // Side and back speakers play the same signal, so each gets 1/√2 of it to keep the
            // summed power: s = 1000 with b = 0 gives about 707 in each.
            float sl = 0.70710677f * s, sr = 0.70710677f * b + sl;
            if (l.swap) std::swap(sl, sr);
            *o++ = sl * g;
            *o++ = sr * g;
            *o++ = sl * g;
            *o++ = sr * g;
        }
    }
}

double besselI0(double x) {
    double sum = 1, term = 1;
    const double q = x * x / 4;
    // Each term follows from the last by q/k²; the sum ends once a term no longer matters at
    // double precision.
    for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
        term *= q / (double(k) * k);
        sum += term;
    }
    return sum;
}

void SincResampler::configure(double consoleRate, double deviceRate, int channels) {
    if (consoleRate == console_ && deviceRate == device_ && channels == channels_) return;
    console_ = consoleRate;
    device_ = deviceRate;
    channels_ = channels;
    ratio_ = consoleRate / deviceRate;
    // When the rate goes down the cutoff follows the lower rate: 48043 to 32000 Hz gives about
    // 0.61, going up gives 0.92.
    const double cutoff = std::min(deviceRate / consoleRate, 1.0) * 0.92;
    const double i0beta = besselI0(8.0);
    // Row 512 exists so that process can blend row p with p + 1 even at p = 511.
    bank_.assign(513 * 64, 0.0f);
    for (int j = 0; j <= 512; ++j) {
        double row[64], sum = 0;
        for (int k = 0; k < 64; ++k) {
            // Distance in input frames from tap k to the output position; at phase 0 tap 31 lies
            // exactly on it.
            const double x = double(j) / 512 + 31 - k;
            const double y = cutoff * x;
            const double sinc = y == 0 ? 1.0 : std::sin(M_PI * y) / (M_PI * y);
            const double r = x / 32;
            const double w = std::fabs(r) < 1 ? besselI0(8.0 * std::sqrt(1 - r * r)) / i0beta : 0.0;
            row[k] = sinc * cutoff * w;
            sum += row[k];
        }
        // Each row sums to 1, so a constant input keeps its level at every phase.
        for (int k = 0; k < 64; ++k) bank_[std::size_t(j) * 64 + k] = float(row[k] / sum);
    }
    resetHistory();
}

void SincResampler::resetHistory() {
    history_.assign(std::size_t(31) * std::size_t(channels_), 0.0f);
    // The first real frame follows the 31 silent ones.
    position_ = 31;
}

void SincResampler::process(const float* in, std::uint32_t frames, std::vector<float>& out) {
    const int ch = channels_;
    history_.insert(history_.end(), in, in + std::size_t(frames) * ch);
    const std::size_t have = history_.size() / std::size_t(ch);
    float taps[64];
    // The last tap reads frame base + 32, so frames near the end wait for the next block.
    while (std::size_t(std::floor(position_)) + 32 < have) {
        const double base = std::floor(position_);
        const double f = position_ - base;
        // Position 40.25 gives f = 0.25, row 128 and t = 0; t blends towards the next row.
        const int p = std::min(int(f * 512), 511);
        const double t = f * 512 - p;
        const float* r0 = row(p);
        const float* r1 = row(p + 1);
        for (int k = 0; k < 64; ++k) taps[k] = float(r0[k] + (r1[k] - r0[k]) * t);
        const float* h = history_.data() + (std::size_t(base) - 31) * std::size_t(ch);
        for (int c = 0; c < ch; ++c) {
            float acc = 0;
            for (int k = 0; k < 64; ++k) acc += h[std::size_t(k) * ch + c] * taps[k];
            out.push_back(acc);
        }
        position_ += ratio_;
    }
    // Keeps the 31 frames before the position: at 1055.4, 1024 frames go and the position becomes
    // 31.4.
    const std::size_t drop = std::min<std::size_t>(have, std::size_t(std::max(0.0, std::floor(position_) - 31)));
    history_.erase(history_.begin(), history_.begin() + std::ptrdiff_t(drop * std::size_t(ch)));
    position_ -= double(drop);
}

float softClip(float x) {
    const float a = std::fabs(x);
    if (a <= 0.891f) return x;
    // Continues smoothly from the knee and approaches 1.0 without passing it: an input of 1.0
    // gives about 0.974.
    const float y = 0.891f + 0.10900003f * std::tanh((a - 0.891f) / 0.10900003f);
    return x < 0 ? -y : y;
}

}  // namespace recomp::audio
