// The audio output: layouts from the five buses, swap and mono, soft clip,
// and the windowed-sinc rate converter measured by sox on a real recording.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/recomp/console/audio/dsp/aram.h"
#include "src/recomp/console/audio/dsp/audio_settings.h"
#include "src/recomp/console/audio/dsp/dsp.h"
#include "src/recomp/console/audio/output/output.h"
#include "src/recomp/console/audio/output/output_convert.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/ctx.h"
#include "tests/recomp/test_support.h"
#include "tests/support/shell_command.h"

namespace {

using namespace recomp;
using audio::BlockLayout;
using audio::MixFrame;

// The device can only lower the layout, never widen it: 5.1 (setting 3) needs six channels, so 3
// on 5 gives 2. 7.1 (setting 4) first falls to 5.1, so 4 on 7 gives 6, and goes to stereo below
// six. A device count of 0 also gives 2.
TEST(AudioLayout, OutputSettingAndDeviceChooseTheChannels) {
    struct Case {
        int output, device, want;
    };
    const Case cases[] = {{0, 8, 2}, {1, 8, 2}, {2, 8, 2}, {3, 8, 6}, {3, 6, 6}, {3, 2, 2},
                          {4, 8, 8}, {4, 7, 6}, {4, 6, 6}, {4, 2, 2}, {4, 0, 2}, {3, 5, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(audio::layoutChannels(c.output, c.device), c.want) << c.output << " on " << c.device;
}

TEST(AudioLayout, StereoMonoSwapAndTheSurroundBuses) {
    // Two frames, left sample first, unlike the AI blocks further down, which hold the right one
    // first.
    const std::int16_t pairs[2][2] = {{1000, -3000}, {200, 400}};
    // In order e0, e1, C, S and B of the formulas below. There is one bus frame for two sample
    // frames, so the second frame must come out as if its buses were zero instead of reading past
    // the array.
    const MixFrame buses[1] = {{{100, -200, 300, 40, 50}}};
    struct Case {
        int channels;
        bool mono, swap;
        std::vector<float> want;  // frame 0, then frame 1, in units of samples
    };
    // Mono is the mean of both sides, (1000 - 3000) / 2 = -1000, so swap cannot change it. In 5.1
    // the swap exchanges the front pair and the rear pair, while FC and LFE keep their places.
    const Case cases[] = {
        {2, false, false, {1000, -3000, 200, 400}},
        {2, false, true, {-3000, 1000, 400, 200}},
        {2, true, false, {-1000, -1000, 300, 300}},
        {2, true, true, {-1000, -1000, 300, 300}},
        // FL = L - e0, FR = R - e1, FC, LFE 0, BL = S, BR = S + B; frame 1 has no buses.
        {6, false, false, {900, -2800, 300, 0, 40, 90, 200, 400, 0, 0, 0, 0}},
        {6, false, true, {-2800, 900, 300, 0, 90, 40, 400, 200, 0, 0, 0, 0}},
        // 7.1: s = S / sqrt 2, t = B / sqrt 2 + s on both rear pairs.
        {8,
         false,
         false,
         {900, -2800, 300, 0, 28.284271f, 63.63961f, 28.284271f, 63.63961f, 200, 400, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        BlockLayout l;
        l.channels = c.channels;
        l.mono = c.mono;
        l.swap = c.swap;
        // A gain other than 1 shows that it reaches each channel, the rebuilt ones included; the
        // expected values are therefore halved in the comparison.
        l.gain = 0.5f;
        std::vector<float> out;
        audio::convertBlock(pairs, 2, buses, 1, l, out);
        ASSERT_EQ(out.size(), c.want.size());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.want[i] * 0.5f, 1e-3)
                << c.channels << (c.mono ? " mono" : "") << (c.swap ? " swap" : "") << " at " << i;
    }
}

// Up to the knee at 0.891 a sample must pass bit for bit, hence the exact comparisons. Above it
// the rest of the range, 0.109, is approached along a tanh, so an input of 1.5 gives about
// 0.999997 and full scale is never reached. The curve is odd: negative input mirrors positive.
TEST(AudioLayout, SoftClipBendsOnlyAboveItsKnee) {
    EXPECT_EQ(audio::softClip(0.891f), 0.891f);
    EXPECT_EQ(audio::softClip(-0.5f), -0.5f);
    const double want = 0.891 + 0.10900003 * std::tanh((1.5 - 0.891) / 0.10900003);
    EXPECT_NEAR(audio::softClip(1.5f), want, 1e-6);
    EXPECT_LT(audio::softClip(1.5f), 1.0f);
    EXPECT_NEAR(audio::softClip(-1.5f), -want, 1e-6);
    EXPECT_NEAR(audio::besselI0(8.0), 427.56411572180474, 1e-9);
}

TEST(AudioResampler, FirstFrameLagsByThirtyOneAndRowsSumToOne) {
    audio::SincResampler r;
    r.configure(audio::kRate32k, 48000, 1);
    // Row 512 is included, so the table must have one row more than its 512 steps. A sum of 1 in a
    // row keeps a constant signal at its level; a row that differed would modulate the level as
    // the read position moves.
    for (int j = 0; j <= 512; j += 64) {
        double sum = 0;
        for (int k = 0; k < 64; ++k) sum += r.row(j)[k];
        EXPECT_NEAR(sum, 1.0, 1e-5) << j;
    }
    // A unit impulse: no output until 32 frames follow the one at the read
    // position (31 silent frames lead), then the response peaks at once.
    std::vector<float> in(200, 0.0f), out;
    in[0] = 1.0f;
    r.process(in.data(), 32, out);
    EXPECT_TRUE(out.empty());
    // The second call continues from the 32 frames kept by the first. Of 200 frames 168 can be
    // used, and 168 * 48000 / 32028 is about 252 output frames.
    r.process(in.data() + 32, 168, out);
    ASSERT_GT(out.size(), 100u);
    EXPECT_NEAR(out.size(), (200 - 32) * 48000 / audio::kRate32k, 2.0) << "the newest 32 frames wait for the taps";
    for (size_t i = 1; i < out.size(); ++i) EXPECT_LT(out[i], out[0]) << i;
    EXPECT_NEAR(out[0], 0.92 * 1.0, 0.05) << "the centre tap of a filter cut at 0.92";
}

// A tone as AI DMA blocks: big-endian s16 frames, right then left.
void submitTone(double freq, double amplitude, double seconds) {
    // Guest memory must be allocated before this is called. One block address is reused for the
    // whole tone, which works only because a block's samples are taken during submitBlock.
    constexpr u32 kBlock = 0x80200000, kFrames = 560;
    const u32 total = u32(seconds * audio::kRate32k);
    // Only whole blocks are submitted, so the length is rounded up: 0.05 s is 1601 frames, sent as
    // 3 blocks of 560, or 1680 frames.
    for (u32 done = 0; done < total; done += kFrames) {
        for (u32 i = 0; i < kFrames; ++i) {
            // Time runs on from the frames already done, so the sine has no jump at a block
            // boundary that would add other frequencies to the measurement.
            const double t = double(done + i) / audio::kRate32k;
            const s16 v = s16(std::lround(amplitude * 32767 * std::sin(2 * M_PI * freq * t)));
            wr16(kBlock + 4 * i, u16(v));
            wr16(kBlock + 4 * i + 2, u16(v));
        }
        audio::submitBlock(kBlock, kFrames * 4);
    }
}

// sox's statistics of a file after an optional effect chain.
std::string soxStat(const std::string& file, const std::string& effects = "") {
    // sox prints its statistics on stderr, hence the redirection.
    return test_support::runCommand("sox '" + file + "' -n " + effects + " stat 2>&1").out;
}

// The key must have the exact padding that sox prints. A key that is not found gives NaN, which
// fails each comparison made with it, so a failed sox run cannot pass as a measurement.
double statValue(const std::string& stat, const std::string& key) {
    const size_t at = stat.find(key);
    if (at == std::string::npos) return NAN;
    const size_t colon = stat.find(':', at);
    return std::atof(stat.c_str() + colon + 1);
}

// Records the output to a WAV file with no sound device. A test must call resetOutputForTest
// before it reads the file, since that closes the recording.
class AudioOutputRecording : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("sox --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
        ASSERT_NE(allocGuestMemory(), nullptr);
        // State left by an earlier test goes first; the environment and the settings are then in
        // place before start.
        audio::resetOutputForTest();
        setenv("QV_AUDIO", "0", 1);  // no device: blocks are still converted and recorded
        path_ = (dir_ / "out.wav").string();
        setenv("QV_AUDIO_WAV", path_.c_str(), 1);
        audio::setSettings(audio::Settings{});
        audio::start(audio::kRate32k);
    }
    // Runs after a skipped SetUp too, so the reset must also work on an output that was never
    // started. The recording is closed here before dir_ is destroyed.
    void TearDown() override {
        audio::resetOutputForTest();
        unsetenv("QV_AUDIO_WAV");
    }
    rtest::TempDir dir_;
    std::string path_;
};

TEST_F(AudioOutputRecording, OneKilohertzToFortyEightKilohertzKeepsPitchAndLevel) {
    submitTone(1000, 0.5, 2.0);
    audio::resetOutputForTest();  // closes the recording
    const std::string info = soxStat(path_, "remix 1");
    // `remix 1` keeps the left channel alone. A sine of peak 0.5 has an RMS of 0.5 / sqrt 2, about
    // 0.354.
    EXPECT_NEAR(statValue(info, "Rough   frequency"), 1000, 10) << info;
    EXPECT_NEAR(statValue(info, "RMS     amplitude"), 0.5 / std::sqrt(2.0), 0.005) << info;
    const test_support::CommandResult rate = test_support::runCommand("sox --i -r '" + path_ + "'");
    ASSERT_EQ(rate.code, 0);
    EXPECT_EQ(std::atoi(rate.out.c_str()), 48000);
}

TEST_F(AudioOutputRecording, NearNyquistToneLeavesNoImage) {
    // 14 kHz at 32028 Hz has its first image at 18028 Hz, which the filter
    // must remove; keep only what lies above 17 kHz and measure it.
    submitTone(14000, 0.5, 1.0);
    audio::resetOutputForTest();
    const double tone = statValue(soxStat(path_, "remix 1"), "RMS     amplitude");
    const double image = statValue(soxStat(path_, "remix 1 sinc 17000"), "RMS     amplitude");
    // 14 kHz is 0.87 of the input's Nyquist frequency (16014 Hz), just under the filter's cut at
    // 0.92, so the tone itself must survive; without this check, silence would pass the image
    // test.
    EXPECT_GT(tone, 0.25);
    EXPECT_LT(image, 0.002) << "image at " << image;
}

TEST_F(AudioOutputRecording, DescriptionNamesLayoutAndResampler) {
    submitTone(1000, 0.1, 0.05);
    EXPECT_EQ(audio::outputDescription(), "Stereo, 48000 Hz (windowed-sinc from 32028 Hz), no device");
    audio::Settings s;
    s.output = 4;
    s.sincResampler = false;
    audio::setSettings(s);
    submitTone(1000, 0.1, 0.05);
    // With no device to limit it, the chosen 7.1 layout stands. Without the sinc converter the
    // blocks stay at the console's rate.
    EXPECT_EQ(audio::outputDescription(), "7.1, 32028 Hz (SDL resampler), no device");
    const std::uint64_t before = audio::framesSubmitted();
    // Counts the frames that come in, not those after conversion: two tones of 3 blocks each, 3360
    // frames, although the first was converted to 48000 Hz.
    EXPECT_EQ(before, 2u * 3u * 560u);
    audio::submitBlock(0x80200000, 3);
    EXPECT_EQ(audio::framesSubmitted(), before) << "a block of 3 bytes is ignored";
    audio::submitBlock(0x80200000, 4);
    EXPECT_EQ(audio::framesSubmitted(), before + 1) << "a block of 4 bytes is one frame";
}

TEST_F(AudioOutputRecording, FivePointOneIsRebuiltFromTheDspBuses) {
    // One DSP frame of a voice on the center bus, copied into an AI block as
    // the game's mix copy does, then played as 5.1 at the console rate.
    constexpr u32 kVoice = 0x80100000, kInterp = 0x80110000, kL = 0x80120000, kR = 0x80121000, kDma = 0x80140000;
    std::memset(g_mem, 0, kMem1Size);
    audio::dsp::resetForTest();
    // Memory was just cleared, so only the last of the four values in each of the 64 rows is set.
    // With the constant input below, the result does not depend on the interpolation phase.
    for (u32 p = 0; p < 64; ++p) wr16(kInterp + 8 * p + 6, 0x4000);
    // 400 equal big-endian samples of 0x4000; their count and ARAM address are repeated in the
    // voice's fields at 0x114 and 0x118.
    u8* a = audio::aram::hostPtr(0x10000, 400 * 2);
    for (u32 i = 0; i < 400; ++i) {
        a[2 * i] = 0x40;
        a[2 * i + 1] = 0;
    }
    wr16(kVoice, 1);
    wr16(kVoice + 4, 0x1000);
    wr16(kVoice + 8, 1);
    wr16(kVoice + 0x100, 16);
    wr32(kVoice + 0x114, 400);
    wr32(kVoice + 0x118, 0x10000);
    wr16(kVoice + 0x10, audio::dsp::kBusCenter);
    wr16(kVoice + 0x12, 0x7FFF);
    wr16(kVoice + 0x14, 0x7FFF);
    const u32 setup[5] = {0x81000001u, kVoice, kInterp, 0, 0}, frame[3] = {0x82021000u, kL, kR};
    audio::dsp::runCommandList(setup, 5);
    audio::dsp::runCommandList(frame, 3);
    audio::dsp::mixFrame();
    audio::dsp::mixFrame();
    for (u32 i = 0; i < 160; ++i) {
        wr16(kDma + 4 * i, rd16(kR + 2 * i));
        wr16(kDma + 4 * i + 2, rd16(kL + 2 * i));
    }
    // Ties the buses of the frame mixed at kL to the AI block at kDma. It must come before
    // submitBlock, which is given only the block's address and could not otherwise rebuild the
    // surround channels.
    audio::cacheMixFrame(kDma, kL, 160);
    audio::Settings s;
    s.output = 3;
    // Without rate conversion each recorded frame matches one mixed frame, so the samples can be
    // compared exactly.
    s.sincResampler = false;
    audio::setSettings(s);
    audio::submitBlock(kDma, 160 * 4);
    EXPECT_EQ(audio::outputDescription(), "5.1, 32028 Hz (SDL resampler), no device");
    audio::resetOutputForTest();
    const std::string bytes = rtest::readFile(path_);
    ASSERT_EQ(bytes.size(), 44u + 160 * 6 * 2);
    // Byte 22 of a WAV header is the low byte of the channel count.
    EXPECT_EQ(u8(bytes[22]), 6) << "six channels";
    auto sample = [&](u32 frame, u32 ch) {
        // A frame is six little-endian 16-bit samples, 12 bytes, after the 44-byte header.
        return s16(u8(bytes[44 + 12 * frame + 2 * ch]) | u8(bytes[45 + 12 * frame + 2 * ch]) << 8);
    };
    for (u32 f = 1; f < 160; ++f) {
        // FL = L - e0 and FR = R - e1 leave only rounding; FC is the center
        // bus (0x2000 x 0x7FFF >> 16); LFE and the rears are silent.
        EXPECT_LE(std::abs(sample(f, 0)), 1) << f;
        EXPECT_LE(std::abs(sample(f, 1)), 1) << f;
        EXPECT_EQ(sample(f, 2), 4095) << f;
        EXPECT_EQ(sample(f, 3), 0) << f;
        EXPECT_EQ(sample(f, 4), 0) << f;
        EXPECT_EQ(sample(f, 5), 0) << f;
    }
}

// Mirroring and the swap setting cancel each other out. Each block is a single frame, and the
// sources and settings are applied as it is submitted, so the three blocks record three different
// states.
TEST_F(AudioOutputRecording, MirroredWorldSwapsAndJoiningMutesWhileBlocksFlow) {
    constexpr u32 kDma = 0x80140000;
    wr16(kDma, u16(s16(-2000)));  // right
    wr16(kDma + 2, 1000);         // left
    audio::Settings s;
    s.sincResampler = false;
    audio::setSettings(s);
    audio::setMirrorSource([] { return true; });
    audio::submitBlock(kDma, 4);  // mirrored: exchanged
    s.swapChannels = true;
    audio::setSettings(s);
    audio::submitBlock(kDma, 4);  // mirrored and swapped: as played
    audio::setJoiningSource([] { return true; });
    audio::submitBlock(kDma, 4);  // joining: silent
    // The sources outlive the settings of one test; left in place they would swap or mute the
    // output of later ones.
    audio::setMirrorSource(nullptr);
    audio::setJoiningSource(nullptr);
    // The silenced block counts as well: joining mutes the sound but does not stop the flow of
    // blocks.
    EXPECT_EQ(audio::framesSubmitted(), 3u);
    audio::resetOutputForTest();
    const std::string b = rtest::readFile(path_);
    ASSERT_EQ(b.size(), 44u + 3 * 4);
    auto at = [&](u32 i) { return s16(u8(b[44 + 2 * i]) | u8(b[45 + 2 * i]) << 8); };
    // Left then right for each block: exchanged, as played, silent.
    const s16 want[6] = {-2000, 1000, 1000, -2000, 0, 0};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(at(i), want[i]) << i;
}

TEST(AudioOutputDevice, DummyDeviceTakesBlocksAndPauseClearsItsQueue) {
    ASSERT_NE(allocGuestMemory(), nullptr);
    audio::resetOutputForTest();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The recording fixture leaves QV_AUDIO at 0, which would keep the device closed here.
    unsetenv("QV_AUDIO");
    unsetenv("QV_AUDIO_WAV");
    audio::Settings s;
    s.output = 4;  // 7.1 wanted, the dummy device has two channels
    audio::setSettings(s);
    audio::start(audio::kRate32k);
    ASSERT_TRUE(audio::isOpen());
    EXPECT_EQ(audio::deviceChannels(), 2);
    // 20 * 560 frames are about 0.35 s of sound, handed over much faster than they play, so well
    // over 0.1 s must still be queued.
    for (int i = 0; i < 20; ++i) audio::submitBlock(0x80200000, 560 * 4);
    EXPECT_GT(audio::queuedSeconds(), 0.1);
    const std::string d = audio::outputDescription();
    EXPECT_EQ(d.rfind("Matrix-encoded surround (stereo), ", 0), 0u) << d;
    audio::setPaused(true);
    EXPECT_TRUE(audio::isPaused());
    audio::setPaused(false);
    EXPECT_LT(audio::queuedSeconds(), 0.01) << "resuming starts from an empty queue";
    audio::shutdown();
    EXPECT_FALSE(audio::isOpen());
    // A shutdown is final for start; only resetOutputForTest lifts it, so the reset below is
    // needed by tests that run later.
    audio::start(audio::kRate32k);
    EXPECT_FALSE(audio::isOpen()) << "no second open after shutdown";
    audio::resetOutputForTest();
    audio::setSettings(audio::Settings{});
}

}  // namespace
