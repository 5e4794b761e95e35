// The host DSP against values worked out here from the mixing rules: voices
// from ARAM and guest-RAM rings, AFC frames decoded by hand, the mixer ramp
// and delay, the stop fade, the effect-line ring, chorus, the five buses and
// the 64-bit sums at the 16-bit extremes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "src/recomp/console/audio/dsp/aram.h"
#include "src/recomp/console/audio/dsp/audio_settings.h"
#include "src/recomp/console/audio/dsp/dsp.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/ctx.h"

namespace {

using namespace recomp;
namespace dsp = recomp::audio::dsp;

// Set while the globals are initialised, so the variable is there when the tests start; the
// command test expects a log line.
const bool kLogOn = (setenv("QV_AUDIO_LOG", "1", 1), true);

// Guest addresses spaced so the tables do not overlap: even the 65 voice records of the cap test
// take 0x6180 bytes, well short of kInterp.
constexpr u32 kVoices = 0x80100000;
constexpr u32 kInterp = 0x80110000;
constexpr u32 kFx = 0x80111000;
constexpr u32 kLeft = 0x80120000;
constexpr u32 kRight = 0x80121000;
constexpr u32 kRing = 0x80130000;
// An offset into ARAM, unlike the guest addresses above.
constexpr u32 kAram = 0x10000;

// Independent forms of the DSP's roundings.
s64 halfEven(double v) { return s64(std::nearbyint(v)); }  // default rounding: to nearest, ties to even
// Rounds down, where C++ division rounds toward zero: floorDiv(-1, 65536) is -1, not 0. Every
// negative sample through the mixer depends on this.
s64 floorDiv(s64 a, s64 b) { return s64(std::floor(double(a) / double(b))); }
// Keeps the low 16 bits, so 32768 becomes -32768.
s16 wrap(s64 v) { return s16(u16(v & 0xFFFF)); }

// Writes one 384-byte voice record straight into guest memory. The object holds just the address,
// so copies refer to the same record, and constructing it again clears the slot. The setters
// return the object so a voice can be described in one chain; they must run before the frame that
// is to hear them.
struct Voice {
    u32 b;
    explicit Voice(int i) : b(kVoices + 384u * u32(i)) {
        for (u32 k = 0; k < 384; k += 4) wr32(b + k, 0);
        wr16(b, 1);
        // The start flag. The DSP clears it when the voice first runs, which the tests use to tell
        // whether a voice ran.
        wr16(b + 8, 1);
    }
    Voice& pitch(u16 p) { return wr16(b + 4, p), *this; }
    Voice& type(u16 t) { return wr16(b + 0x100, t), *this; }
    // The ARAM position is in bytes, while the end and loop start count samples: 400 values are
    // passed as an end of 400.
    Voice& pcm(u32 aram, u32 end, u32 loop = 0, u32 loopStart = 0) {
        wr32(b + 0x118, aram);
        wr32(b + 0x114, end);
        wr16(b + 0x102, loop);
        wr32(b + 0x110, loopStart);
        return *this;
    }
    // Each mixer is an 8-byte entry from 0x10 on. With target and current equal the volume does
    // not ramp. In the delay word the high byte is the target and the low byte the current value.
    Voice& mixer(int k, u16 bus, s16 target, s16 current, u16 delay = 0) {
        const u32 m = b + 0x10 + 8u * k;
        wr16(m, bus);
        wr16(m + 2, u16(target));
        wr16(m + 4, u16(current));
        wr16(m + 6, delay);
        return *this;
    }
    Voice& maxDelay(u16 d) { return wr16(b + 0x0E, d), *this; }
    u32 r16(u32 off) const { return rd16(b + off); }
    u32 r32(u32 off) const { return rd32(b + off); }
};

// ARAM holds big-endian samples, and the host pointer exposes raw bytes, so the high byte goes
// first: 0x1234 is stored as 0x12, 0x34.
void putAram16(u32 at, const std::vector<s16>& v) {
    u8* p = audio::aram::hostPtr(at, u32(v.size() * 2));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < v.size(); ++i) {
        p[2 * i] = u8(u16(v[i]) >> 8);
        p[2 * i + 1] = u8(v[i]);
    }
}

// Gives each test zeroed guest memory, a reset DSP, reverb off and a simple interpolation table. A
// test then writes voices or effect lines, sends setup, sends frame, and calls mixFrame once for
// each sub-frame asked for before it reads the outputs.
class Dsp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(allocGuestMemory(), nullptr);
        std::memset(g_mem, 0, kMem1Size);
        audio::dsp::resetForTest();
        audio::Settings s;
        // Effect lines and chorus would add to the outputs; the tests that need them install
        // default settings.
        s.reverb = false;
        audio::setSettings(s);
        interp({0, 0, 0, 0x4000});  // every phase: half of the newest sample
    }
    // Writes the same four taps to all 64 phases, so the result does not depend on the fractional
    // position. A tap of 0x8000 would be 1.0, hence 0x4000 for a half.
    void interp(std::array<s16, 4> taps) {
        for (u32 p = 0; p < 64; ++p)
            for (u32 t = 0; t < 4; ++t) wr16(kInterp + 8 * p + 2 * t, u16(taps[t]));
    }
    // The low bits of the first word carry the voice count. The defaults give a valid
    // interpolation table and no effect lines.
    void setup(u32 count, u32 interpTable = kInterp, u32 fx = 0) {
        const u32 w[5] = {0x81000000u | count, kVoices, interpTable, 0, fx};
        audio::dsp::runCommandList(w, 5);
    }
    // Packs the sub-frame count from bit 16 and the output level below it, 0x1000 being 1.0:
    // frame(3, 0x2000) sends 0x82032000. Each sub-frame is 80 samples.
    void frame(u32 subFrames, u16 level = 0x1000) {
        const u32 w[3] = {0x82000000u | subFrames << 16 | level, kLeft, kRight};
        audio::dsp::runCommandList(w, 3);
    }
    static s16 left(u32 i) { return s16(rd16(kLeft + 2 * i)); }
    static s16 right(u32 i) { return s16(rd16(kRight + 2 * i)); }
};

TEST_F(Dsp, CommandsArmFramesOnlyWithSubFrames) {
    setup(0);
    frame(0);
    EXPECT_FALSE(audio::dsp::mixFrame()) << "a frame of no sub-frames leaves the DSP idle";
    EXPECT_FALSE(audio::dsp::frameBusy());
    frame(2);
    // The DSP stays busy until the second of the two sub-frames is mixed; a further mixFrame has
    // nothing to do and says so.
    EXPECT_TRUE(audio::dsp::frameBusy());
    EXPECT_TRUE(audio::dsp::mixFrame());
    EXPECT_TRUE(audio::dsp::frameBusy());
    EXPECT_TRUE(audio::dsp::mixFrame());
    EXPECT_FALSE(audio::dsp::frameBusy());
    EXPECT_GT(audio::dsp::lastFrameEnd(), 0);
    EXPECT_FALSE(audio::dsp::mixFrame());
    // Silence: the right output holds NOT of the zero surround carry-over.
    for (u32 i = 0; i < 160; ++i) {
        ASSERT_EQ(left(i), 0) << i;
        ASSERT_EQ(right(i), -1) << i;
    }

    testing::internal::CaptureStdout();
    // Of the three commands sent, one may log. The 0x80 command is ignored quietly, and so is a
    // setup of four words instead of five.
    const u32 ignored[1] = {0x80001234u}, unknown[2] = {0x83000001u, 5};
    audio::dsp::runCommandList(ignored, 1);
    audio::dsp::runCommandList(unknown, 2);
    const u32 shortSetup[4] = {0x81000004u, kVoices, kInterp, 0};
    audio::dsp::runCommandList(shortSetup, 4);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[audio] unknown DSP command 83000001 (2 words)\n");
}

TEST_F(Dsp, Pcm16AtUnitPitchGoesThroughInterpolationAndMixer) {
    std::vector<s16> pcm(400);
    // The multiplier scatters values over the whole 16-bit range, both signs included, so that
    // rounding errors show.
    for (u32 i = 0; i < pcm.size(); ++i) pcm[i] = s16(u16(i * 40503u + 12345u));
    putAram16(kAram, pcm);
    Voice(0).pitch(0x1000).type(16).pcm(kAram, 400).mixer(0, audio::dsp::kBusLeft, 0x7FFF, 0x7FFF);
    setup(1);
    frame(3, 0x2000);  // level 2.0
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(audio::dsp::mixFrame());
    for (u32 g = 0; g < 240; ++g) {
        // One new sample per output; phase 0 takes half the fourth tap, which
        // trails the first new sample by one.
        const s64 y = g == 0 ? 0 : halfEven(pcm[g - 1] / 2.0);
        // A volume of 0x7FFF is just under a half and the result is floored: 1000 gives 499, -1000
        // gives -500.
        const s64 bus = floorDiv(y * 0x7FFF, 65536);
        const s64 out = std::clamp<s64>(bus * 2, -32768, 32767);
        ASSERT_EQ(left(g), out) << g;
        ASSERT_EQ(right(g), -2) << g;  // -1 at level 2
    }
    // Position and remainder after three sub-frames: 3 x 80 = 240 played, 400 - 240 = 160 left.
    EXPECT_EQ(rd32(kVoices + 0x68), 240u);
    EXPECT_EQ(rd32(kVoices + 0x74), 160u);
    EXPECT_EQ(rd16(kVoices + 8), 0u) << "start cleared";
    // Output 239 used pcm[238], because of the one-sample lag.
    EXPECT_EQ(s16(rd16(kVoices + 0x66)), halfEven(pcm[238] / 2.0)) << "last output";
}

TEST_F(Dsp, MixerRampsToItsTargetAndStepsItsDelay) {
    putAram16(kAram, std::vector<s16>(400, 0x4000));
    // Delay word: target 3, current 1: the current steps to 2, then 3.
    Voice(0).pitch(0x1000).type(16).pcm(kAram, 400).mixer(0, audio::dsp::kBusLeft, 0x6000, 0, 0x0301).maxDelay(10);
    setup(1);
    frame(2);
    ASSERT_TRUE(audio::dsp::mixFrame());
    ASSERT_TRUE(audio::dsp::mixFrame());
    // Voice output: 0 first (zero history), then 0x2000.
    auto x = [](s64 n) -> s64 { return n >= 1 ? 0x2000 : 0; };
    for (s64 n = 0; n < 80; ++n) {
        // The delay takes its first step, from 1 to 2, before this sub-frame is mixed.
        const s64 d = 2;
        // The ramp has 32 steps of 768, one for every two samples. Samples 1 and 2 still have
        // volume 0, sample 3 has 768, and from sample 65 on the full 0x6000 holds.
        const s64 vol = n == 0 ? 0 : s64(std::min<s64>((n - 1) / 2, 32) * 0x6000 / 32);
        ASSERT_EQ(left(u32(n)), floorDiv(x(n - d) * vol, 65536)) << n;
    }
    // The second sub-frame runs at delay 3 and full volume. Its first sample looks back to x(77)
    // across the sub-frame border, giving 8192 x 0x6000 / 65536 = 3072.
    for (s64 n = 0; n < 80; ++n) ASSERT_EQ(left(u32(80 + n)), floorDiv(x(80 + n - 3) * 0x6000, 65536)) << n;
    // Both bytes of the delay word are now 3, so the delay has arrived.
    EXPECT_EQ(rd16(kVoices + 0x16), 0x0303u);
    EXPECT_EQ(s16(rd16(kVoices + 0x14)), 0x6000) << "current takes the target";
}

TEST_F(Dsp, AfcFramesDecodeAsWorkedByHand) {
    struct Case {
        int type;
        std::vector<u8> bytes;
        s16 h1, h2;
        std::array<s16, 16> want;
    };
    // The first case step by step: header 0x21 is scale 2 and pair 1, and the nibbles 1, 2, 3, F,
    // E, 7, 8, 0 are signed, so the sums run 4, 12, 24, 20, 12, 40, 8, 8. In the second, 2 x 40 -
    // 36 = 44 starts the line. In the last, 7 << 11 is 14336, and the next sample would be 43008,
    // which is held at 32767.
    const Case cases[] = {
        // scale 2, pair (0x800, 0): each sample adds 4 x nibble to the last.
        {9,
         {0x21, 0x12, 0x3F, 0xE7, 0x80, 0x11, 0x11, 0x11, 0x11},
         0,
         0,
         {4, 12, 24, 20, 12, 40, 8, 8, 12, 16, 20, 24, 28, 32, 36, 40}},
        // scale 0, pair (0x1000, -0x800): 2 h1 - h2 continues a line.
        {9, {0x04, 0, 0, 0, 0, 0, 0, 0, 0}, 40, 36, {44, 48, 52, 56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104}},
        // 2-bit fields, scale 3, pair (0, 0): 32 x field.
        {5, {0x30, 0x1B, 0xE4, 0x00, 0xFF}, 7, 7, {0, 32, -64, -32, -32, -64, 32, 0, 0, 0, 0, 0, -32, -32, -32, -32}},
        // scale 11 with pair (0x1000, -0x800) runs into the 16-bit ceiling.
        {9,
         {0xB4, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77},
         0,
         0,
         {14336, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767,
          32767}},
    };
    for (const Case& c : cases) {
        // Nine bytes cover the longer frame; type 5 uses five.
        u8* p = audio::aram::hostPtr(kAram + 0x100, 9);
        std::memcpy(p, c.bytes.data(), c.bytes.size());
        s16 h1 = c.h1, h2 = c.h2, out[16];
        // The two history values go in and out by reference, so a voice can carry them to its next
        // frame: afterwards h1 is the last sample and h2 the one before it.
        audio::dsp::decodeAfcFrame(kAram + 0x100, c.type, 0, h1, h2, out);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(out[i], c.want[size_t(i)]) << "type " << c.type << " sample " << i;
        EXPECT_EQ(h1, c.want[15]);
        EXPECT_EQ(h2, c.want[14]);
    }
    s16 h1 = 5, h2 = 5, out[16];
    // Starts four bytes before the end of ARAM, while a type 9 frame needs nine.
    audio::dsp::decodeAfcFrame(audio::aram::kSize - 4, 9, 0, h1, h2, out);
    for (s16 v : out) EXPECT_EQ(v, 0) << "a frame past ARAM's end is silent";
}

TEST_F(Dsp, AfcVoiceAtQuarterRateTakesEveryFourthSample) {
    // Two 4-bit frames of the first hand case, then the line continuation.
    const u8 frames[18] = {0x21, 0x12, 0x3F, 0xE7, 0x80, 0x11, 0x11, 0x11, 0x11, 0x04, 0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(audio::aram::hostPtr(kAram, 18), frames, 18);
    const s16 decoded[32] = {4,  12, 24, 20, 12, 40, 8,  8,  12, 16, 20, 24, 28, 32, 36,  40,
                             44, 48, 52, 56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104};
    Voice(0).pitch(0x4000).type(9).pcm(kAram, 32).mixer(0, audio::dsp::kBusLeft, 0x7FFF, 0x7FFF);
    setup(1);
    frame(1, 0x4000);  // level 4 undoes most of the mixer's half
    ASSERT_TRUE(audio::dsp::mixFrame());
    for (u32 i = 0; i < 80; ++i) {
        // Nearest sample from pitch 0x4000 on: output i is run entry 4i (the
        // run starts with four history zeros); the voice ends after 32.
        const u32 at = 4 * i;
        // Output 1 is decoded[0] and output 8 is decoded[28]; output 9 would need decoded[32],
        // past the end, so it is 0.
        const s64 x = at < 4 || at - 4 >= 32 ? 0 : decoded[at - 4];
        ASSERT_EQ(left(i), std::clamp<s64>(floorDiv(x * 0x7FFF, 65536) * 4, -32768, 32767)) << i;
    }
    EXPECT_EQ(rd16(kVoices + 2), 1u) << "the voice ended at its last sample";
}

TEST_F(Dsp, VoicesEndAtTheirEndStopFadeAndStreamEnd) {
    // A looping voice whose loop start equals its end ends at once.
    putAram16(kAram, std::vector<s16>(64, 100));
    // This voice plays nothing; it shows that the equal loop points end it instead of looping
    // forever.
    Voice(0).pitch(0x1000).type(16).pcm(kAram, 0, 1, 0).mixer(0, audio::dsp::kBusLeft, 0x100, 0x100);
    // A stop fade from 0x4000: the current volume halves each sub-frame; the
    // voice ends in the first sub-frame that begins with every current at 0.
    Voice(1).pitch(0x1000).type(16).pcm(kAram, 0x100000, 1, 0).mixer(0, audio::dsp::kBusRight, 0x4000, 0x4000);
    // Asks voice 1 to stop. Its loop and distant end keep it from ending for another reason.
    wr16(kVoices + 384 + 0x10A, 1);
    setup(2);
    int stoppedIn = 0;
    for (int sf = 1; sf <= 20 && !stoppedIn; ++sf) {
        // One sub-frame per command, so the record can be read after every step of the fade.
        frame(1);
        ASSERT_TRUE(audio::dsp::mixFrame());
        if (sf == 1) {
            EXPECT_EQ(rd16(kVoices + 2), 1u) << "loop start = end";
        }
        if (rd16(kVoices + 384 + 2)) {
            stoppedIn = sf;
        } else {
            EXPECT_EQ(s16(rd16(kVoices + 384 + 0x14)), 0x4000 >> sf) << sf;
        }
    }
    // 0x4000 is 2 to the 14th: the volume is 1 after sub-frame 14 and 0 after 15, so sub-frame 16
    // is the first to begin at 0.
    EXPECT_EQ(stoppedIn, 16);
}

TEST_F(Dsp, StreamVoicesReadTheirRingWithinItsBounds) {
    // For type 0x20 the offsets pcm() uses mean something else: 0x110 is the guest address to
    // continue from after the ring's end, 0x114 a 16-bit ring length in samples, and 0x118 a guest
    // address instead of an ARAM one. Each call clears the slot, so the three cases start afresh.
    auto stream = [](int i, u32 remaining, u16 pos, u16 ringLen, u32 wrapAt) {
        Voice v(i);
        v.type(0x20).mixer(0, audio::dsp::kBusLeft, 0x7FFF, 0x7FFF);
        wr32(v.b + 0x74, remaining);
        wr16(v.b + 0x68, pos);
        wr16(v.b + 0x114, ringLen);
        wr32(v.b + 0x110, wrapAt);
        wr32(v.b + 0x118, kRing);
        return v;
    };
    // The values count up so that an output tells which entry was read; those at the wrap address
    // start at 5000 to keep the two areas apart.
    for (u32 i = 0; i < 400; ++i) wr16(kRing + 2 * i, u16(1000 + i));
    constexpr u32 kWrap = kRing + 0x1000;
    for (u32 i = 0; i < 100; ++i) wr16(kWrap + 2 * i, u16(5000 + i));

    // 30 samples left of a request of 80: the 30th repeats, the voice ends.
    Voice a = stream(0, 30, 10, 200, kWrap);
    setup(1);
    frame(1);
    ASSERT_TRUE(audio::dsp::mixFrame());
    for (u32 n = 0; n < 80; ++n) {
        // Starts at entry 10 and reaches 1039 at n = 29, which then fills the other 50 outputs.
        // The samples arrive without the interpolation table's halving or lag.
        const s64 x = 1000 + 10 + std::min<u32>(n, 29);
        ASSERT_EQ(left(n), floorDiv(x * 0x7FFF, 65536)) << n;
    }
    EXPECT_EQ(a.r16(2), 1u);
    EXPECT_EQ(a.r32(0x74), 0u);
    // The position moves by the 30 samples really read, not by the 80 asked for.
    EXPECT_EQ(a.r16(0x68), 40u);

    // Across the ring's end: 10 from the ring, 70 from the wrap address.
    Voice b = stream(0, 1000, 90, 100, kWrap);
    setup(1);
    frame(1);
    ASSERT_TRUE(audio::dsp::mixFrame());
    for (u32 n = 0; n < 80; ++n) {
        const s64 x = n < 10 ? 1090 + n : 5000 + (n - 10);
        ASSERT_EQ(left(n), floorDiv(x * 0x7FFF, 65536)) << n;
    }
    // 0x6C keeps the count read before the wrap, and 0x68 the position past it: 10 + 70 = 80.
    EXPECT_EQ(b.r16(0x6C), 10u);
    EXPECT_EQ(b.r16(0x68), 70u);
    EXPECT_EQ(b.r32(0x74), 920u);

    // A ring shorter than the read position reads from the wrap address.
    Voice c = stream(0, 1000, 90, 5, kWrap);
    setup(1);
    frame(1);
    ASSERT_TRUE(audio::dsp::mixFrame());
    // Position 90 is already beyond a ring of 5, so no sample comes from the ring and all 80 come
    // from the wrap address.
    EXPECT_EQ(c.r16(0x6C), 0u);
    EXPECT_EQ(c.r16(0x68), 80u);
    EXPECT_EQ(left(0), floorDiv(5000 * 0x7FFF, 65536));
}

TEST_F(Dsp, EffectLineRingIsADelayLineAndASizeOfZeroIsOff) {
    // Default settings bring back the reverb that SetUp turned off; without them the line would
    // stay silent.
    audio::Settings on;
    audio::setSettings(on);
    auto line = [](int i, u16 enabled, u16 size, u32 base, u16 bus, s16 vol) {
        const u32 r = kFx + 32u * u32(i);
        wr16(r, enabled);
        wr16(r + 2, size);
        wr32(r + 4, base);
        wr16(r + 8, bus);
        wr16(r + 10, u16(vol));
    };
    // Size 2 makes a ring of two blocks of 80 samples, 160 bytes each: p0 sits in the first and p1
    // in the second.
    line(0, 4, 2, kRing, audio::dsp::kBusLeft, 0x7FFF);
    line(1, 4, 0, kRing + 0x800, audio::dsp::kBusRight, 0x7FFF);
    std::vector<s16> p0(80), p1(80);
    for (u32 i = 0; i < 80; ++i) {
        p0[i] = s16(100 + i);
        p1[i] = s16(2000 + i);
        wr16(kRing + 2 * i, u16(p0[i]));
        wr16(kRing + 160 + 2 * i, u16(p1[i]));
        wr16(kRing + 0x800 + 2 * i, u16(3000 + i));
    }
    setup(0, kInterp, kFx);
    // What the line's area holds in each sub-frame: 8 words of history, then
    // the first 72 of the block read; block 0 comes back as written.
    std::vector<std::vector<s64>> area(3);
    // Entries move on by 8 places in every sub-frame. The second begins with p0[72] to p0[79], the
    // samples left over from the first. The third is back at block 0, which the first sub-frame
    // rewrote, so it reads area[0] and not p0.
    for (u32 i = 0; i < 80; ++i) {
        area[0].push_back(i < 8 ? 0 : p0[i - 8]);
        area[1].push_back(i < 8 ? p0[72 + i] : p1[i - 8]);
        area[2].push_back(i < 8 ? p1[72 + i] : area[0][i - 8]);
    }
    for (int sf = 0; sf < 3; ++sf) {
        frame(1);
        ASSERT_TRUE(audio::dsp::mixFrame());
        for (u32 i = 0; i < 80; ++i) {
            // Twice 0x7FFF over 65536 is almost 1, and the result is rounded to nearest: 100 gives
            // 99.997, so 100 again.
            ASSERT_EQ(left(i), halfEven(2.0 * 0x7FFF * double(area[size_t(sf)][i]) / 65536)) << sf << " " << i;
            ASSERT_EQ(right(i), -1) << "a line of size 0 stays off";
        }
    }
    for (u32 i = 0; i < 80; ++i) {
        EXPECT_EQ(s16(rd16(kRing + 2 * i)), area[2][i]) << "block 0 rewritten in the third sub-frame";
        EXPECT_EQ(s16(rd16(kRing + 160 + 2 * i)), area[1][i]) << "block 1 written in the second";
        // The ring of the line of size 0 is neither read into the output nor written.
        EXPECT_EQ(rd16(kRing + 0x800 + 2 * i), 3000 + i);
    }
}

TEST_F(Dsp, ChorusReadsItsRingBehindTheWriteHalf) {
    audio::Settings on;
    audio::setSettings(on);
    putAram16(kAram, std::vector<s16>(400, 0x4000));
    Voice(0).pitch(0x1000).type(16).pcm(kAram, 400).mixer(0, audio::dsp::kBusChorus, 0x7FFF, 0x7FFF);
    setup(1);
    frame(1);
    ASSERT_TRUE(audio::dsp::mixFrame());
    // The chorus bus holds 0 then 4095; the ring's first half takes it and
    // the read starts at 150 of 160, stepping 0xFE00 / 0x10000 a sample.
    for (u32 i = 0; i < 80; ++i) {
        // A step is 0.992 of a sample. Outputs 0 to 10 read entries 150 to 159, in the half not
        // yet written, output 11 wraps to entry 0, and output 12 is the first to hear 4095.
        const u32 r = (150 + u32(std::floor(i * (double(0xFE00) / 65536)))) % 160;
        // 4095 comes from 0x4000 halved by the interpolation to 8192, then 8192 x 0x7FFF / 65536
        // floored.
        const s64 ring = r < 80 ? (r == 0 ? 0 : 4095) : 0;
        const s64 add = halfEven(2.0 * 0x3FFF * double(ring) / 65536);
        ASSERT_EQ(left(i), add) << i;
        ASSERT_EQ(right(i), -1 + add) << i;
    }
}

TEST_F(Dsp, CenterFoldAndTheFiveBusesOfEachSample) {
    putAram16(kAram, std::vector<s16>(400, 0x4000));
    Voice(0).pitch(0x1000).type(16).pcm(kAram, 400).mixer(0, audio::dsp::kBusCenter, 0x7FFF, 0x7FFF);
    setup(1);
    frame(2);
    ASSERT_TRUE(audio::dsp::mixFrame());
    ASSERT_TRUE(audio::dsp::mixFrame());
    // Asks for 40 more than the 160 samples mixed, to see how the rest is filled.
    std::vector<audio::MixFrame> m(200);
    ASSERT_TRUE(audio::dsp::takeMixFrames(kLeft, m.data(), 200));
    for (u32 i = 0; i < 160; ++i) {
        const s64 c = i == 0 ? 0 : 4095;
        // 23170 / 32768 is about 0.7071, so the centre goes to both sides at that gain: 4095 gives
        // 2896.
        const s64 fold = halfEven(2.0 * 23170 * double(c) / 65536);
        ASSERT_EQ(left(i), c == 0 ? 0 : fold) << i;
        ASSERT_EQ(right(i), -1 + fold) << i;
        // 46340 is 2 x 23170, the same gain as in the 16-bit outputs. The centre itself stays
        // unscaled in v[2].
        const s64 h = halfEven(double(c) * 46340 / 65536);
        ASSERT_EQ(m[i].v[0], h) << i;
        ASSERT_EQ(m[i].v[1], h - 1) << i;
        ASSERT_EQ(m[i].v[2], c) << i;
        ASSERT_EQ(m[i].v[3], 0) << i;
        ASSERT_EQ(m[i].v[4], 0) << i;
    }
    for (u32 i = 160; i < 200; ++i) ASSERT_EQ(m[i].v[2], 0) << "past the frame: zeros";
    // A marker: finding 0 afterwards proves that a refused call still clears the buffer. It is
    // refused because no frame was mixed to kLeft + 4.
    m[0].v[2] = 7;
    EXPECT_FALSE(audio::dsp::takeMixFrames(kLeft + 4, m.data(), 200));
    EXPECT_EQ(m[0].v[2], 0);
}

TEST_F(Dsp, SumsAtTheSixteenBitExtremesAreTakenInSixtyFourBits) {
    struct Case {
        s16 src, vol, target;
    };
    // The first two cases sit on either side of the limit: the product is 32768, which wraps to
    // -32768 on a target of 0 but fits as 32767 on -1. The small sources make ties that go to the
    // even number: 0.5 gives 0, 1.5 gives 2, 2.5 gives 2, and -1.5 gives -2.
    const Case cases[] = {{-32768, -32768, 0}, {-32768, -32768, -1}, {32767, 32767, 32767}, {-32768, 32767, -32768},
                          {1, 16384, 0},       {3, 16384, 0},        {5, 16384, 10},        {-3, 16384, 0}};
    s16* mem = audio::dsp::workMemory();
    for (const Case& c : cases) {
        // All 80 entries are alike, so the overflow count grows by 80 or not at all.
        for (int i = 0; i < 80; ++i) {
            mem[0x0CA0 + i] = c.src;
            mem[audio::dsp::kBusLeft + i] = c.target;
        }
        const u32 before = audio::dsp::overflowCount();
        audio::dsp::mixBus(mem + 0x0CA0, audio::dsp::kBusLeft, c.vol);
        const s64 exact = c.target + halfEven(2.0 * c.vol * c.src / 65536);
        EXPECT_EQ(mem[audio::dsp::kBusLeft], wrap(exact)) << c.src << " " << c.vol << " " << c.target;
        EXPECT_EQ(audio::dsp::overflowCount() - before, exact > 32767 || exact < -32768 ? 80u : 0u);
    }

    // Four taps of -32768 on samples of -32768: the resampler's sum is 2^32.
    interp({-32768, -32768, -32768, -32768});
    putAram16(kAram, std::vector<s16>(400, -32768));
    Voice(0).pitch(0x1000).type(16).pcm(kAram, 400).mixer(0, audio::dsp::kBusLeft, 0x7FFF, 0x7FFF);
    setup(1);
    frame(1);
    ASSERT_TRUE(audio::dsp::mixFrame());
    EXPECT_EQ(left(0), 0);
    // One tap on one sample already gives 32768, and all four give 131072; both are held at 32767.
    // A 32-bit sum of 2^32 would come out as 0 instead.
    for (u32 i = 1; i < 80; ++i) ASSERT_EQ(left(i), floorDiv(32767 * 0x7FFF, 65536)) << i;
}

TEST_F(Dsp, VoiceCountIsCappedAndNoTableMeansNoVoices) {
    // One voice more than the cap, so that slot 64 can show it was left alone.
    for (int i = 0; i < 65; ++i) Voice(i).pitch(0x1000).type(16).pcm(kAram, 400);
    setup(100, 0);  // no interpolation table yet: no voice runs
    frame(1);
    ASSERT_TRUE(audio::dsp::mixFrame());
    // The start flag is still set, so the voice waits and can start once a table is given.
    EXPECT_EQ(rd16(kVoices + 8), 1u);
    EXPECT_EQ(right(5), -1) << "buses and outputs still made";
    setup(100);
    frame(1);
    ASSERT_TRUE(audio::dsp::mixFrame());
    EXPECT_EQ(rd16(kVoices + 384 * 63 + 8), 0u) << "voice 63 ran";
    EXPECT_EQ(rd16(kVoices + 384 * 64 + 8), 1u) << "voice 64 did not";
}

TEST_F(Dsp, VoiceFiltersFollowTheirSettingAndTheIirFormula) {
    std::vector<s16> pcm(400);
    for (u32 i = 0; i < pcm.size(); ++i) pcm[i] = s16(u16(i * 7919u));
    putAram16(kAram, pcm);
    for (bool filters : {false, true}) {
        // setSettings is given a whole record, so the reverb has to be turned off again here.
        audio::Settings s;
        s.reverb = false;
        s.voiceFilters = filters;
        audio::setSettings(s);
        // Constructing the voice clears its record, so the second pass does not carry on from the
        // first.
        Voice v = Voice(0).pitch(0x1000).type(16).pcm(kAram, 400).mixer(0, audio::dsp::kBusLeft, 0x7FFF, 0x7FFF);
        wr16(v.b + 0x108, 0x20);    // IIR on
        wr16(v.b + 0x148, 0x4000);  // a1: half the previous input
        setup(1);
        frame(1, 0x2000);
        ASSERT_TRUE(audio::dsp::mixFrame());
        s64 prevX = 0;
        for (u32 n = 0; n < 80; ++n) {
            const s64 x = n == 0 ? 0 : halfEven(pcm[n - 1] / 2.0);
            // With the other coefficients at zero the filter passes half of the previous input,
            // floored, and nothing of the current one. With the setting off, the same record must
            // play unfiltered.
            const s64 y = filters ? floorDiv(0x4000 * prevX, 32768) : x;
            // Keeps the input and not the filtered y, because a1 works on past inputs.
            prevX = x;
            ASSERT_EQ(left(n), std::clamp<s64>(2 * floorDiv(y * 0x7FFF, 65536), -32768, 32767))
                << (filters ? "filtered " : "plain ") << n;
        }
    }
}

}  // namespace
