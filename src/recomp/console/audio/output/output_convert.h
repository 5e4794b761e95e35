#pragma once
// The sample work of the audio output, apart from the device: channel
// layouts rebuilt from the five DSP buses, the 64-tap windowed-sinc
// resampler and the soft clip.

#include <cstdint>
#include <vector>

#include "src/recomp/console/audio/dsp/dsp.h"

namespace recomp::audio {

// Channels to play for a value of `output` on a device of deviceChannels.
int layoutChannels(int output, int deviceChannels);

struct BlockLayout {
    int channels = 2;
    bool mono = false;
    bool swap = false;
    float gain = 1.0f / 32768;
};

// Turns (left, right) pairs and their five-bus frames (null or short: zeros)
// into interleaved float frames of the layout's channel count.
void convertBlock(const std::int16_t (*pairs)[2], std::uint32_t frames, const MixFrame* buses, std::uint32_t busCount,
                  const BlockLayout& layout, std::vector<float>& out);

// Polyphase windowed-sinc rate converter: 513 phase rows of 64 taps.
class SincResampler {
public:
    // Rebuilds the bank when a rate or the channel count changed.
    void configure(double consoleRate, double deviceRate, int channels);
    // Starts over with 31 silent frames of history.
    void resetHistory();
    // Appends frames (interleaved) and writes every output frame now due.
    void process(const float* in, std::uint32_t frames, std::vector<float>& out);
    const float* row(int phase) const { return bank_.data() + std::size_t(phase) * 64; }
    int channels() const { return channels_; }

private:
    double console_ = 0, device_ = 0, ratio_ = 1;
    int channels_ = 0;
    std::vector<float> bank_;
    std::vector<float> history_;
    double position_ = 31;
};

// The Kaiser window's I0 by its power series.
double besselI0(double x);
float softClip(float x);

}  // namespace recomp::audio
