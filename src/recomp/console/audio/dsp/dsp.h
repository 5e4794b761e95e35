#pragma once
// The host DSP program: the game's sound library sends it short command
// lists and releases it once per 80-sample sub-frame; each release mixes the
// active voices into the DSP buses and writes left and right output into
// guest memory, keeping the five buses of every sample for surround output.

#include <atomic>
#include <cstdint>
#include <vector>

namespace recomp::audio {

// Five buses of one output sample: left part to remove, right part to remove,
// center, surround, rear-right.
struct MixFrame {
    std::int16_t v[5];
};

}  // namespace recomp::audio

namespace recomp::audio::dsp {

inline constexpr int kSubFrame = 80;
inline constexpr int kMaxVoices = 64;
inline constexpr std::uint32_t kVoiceBytes = 384;

// Bus addresses in the DSP's work memory.
inline constexpr std::uint16_t kBusCenter = 0x09A0, kBusChorus = 0x0B00, kBusSpare = 0x0CA0, kBusLeft = 0x0D00,
                               kBusRight = 0x0D60, kBusFx0 = 0x0DC0, kBusSurround = 0x0F40, kBusRearRight = 0x0FA0;

bool isBusAddress(std::uint32_t address);

void runCommandList(const std::uint32_t* words, std::uint32_t count);
void setup(std::uint32_t voiceCount, std::uint32_t voiceTable, std::uint32_t interpTable, std::uint32_t afcTable,
           std::uint32_t fxTable);
// Mixes one sub-frame when a frame is active; returns whether one was.
bool mixFrame();
bool frameBusy();
std::int64_t lastFrameEnd();

// Copies up to count cached mix frames of the frame whose left buffer is
// leftBuffer; the rest of out is zeroed. False (all zero) without such frames.
bool takeMixFrames(std::uint32_t leftBuffer, audio::MixFrame* out, std::uint32_t count);

// The 16-bit overflows counted since start-up (or the last reset).
std::uint32_t overflowCount();
// Forgets every set-up, frame and voice (tests and a fresh boot).
void resetForTest();

// The work memory, for the voices and for tests.
std::int16_t* workMemory();

// One sub-frame of one voice (voices.cpp).
void processVoice(int index);
// Decodes AFC frame `block` (type 9: 9-byte frames of 4-bit samples, type 5:
// 5-byte frames of 2-bit samples) at an ARAM address into 16 samples,
// carrying the two history samples. A frame outside ARAM gives zeros.
void decodeAfcFrame(std::uint32_t aram, int type, std::int32_t block, std::int16_t& h1, std::int16_t& h2,
                    std::int16_t* out);
void resetVoices();
void setVoiceTable(std::uint32_t table);
// The game-frame number shown in voice-start log lines; set by the graphics
// bridge when it is there (null reads 0).
extern std::uint32_t (*gameFrameSource)();
// AFC coefficient pair i (set-up table or built-in).
void afcCoefficients(int index, std::int16_t& c1, std::int16_t& c2);
const std::int16_t* interpTaps(int phase);

// Saturating and DSP rounding helpers shared by the mixer and the voices.
inline std::int16_t sat16(std::int64_t v) {
    return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}
// (2 acc with bit 0 replaced by bit 15 of acc, + 0x7FFF) >> 16.
inline std::int64_t roundAcc(std::int64_t acc) { return (((acc * 2) | ((acc >> 15) & 1)) + 0x7FFF) >> 16; }
// The bus-mix rule: target += round(volume x source x 2) in the high half,
// 16-bit wrapping, for the 80 samples of a sub-frame.
void mixBus(const std::int16_t* source, std::uint32_t target, std::int16_t volume);
// Samples mixed since set-up (80 a sub-frame), for voice-start log times.
std::uint64_t mixedSamples();
// Counts a value that does not fit in 16 bits and wraps it.
std::int16_t wrap16(std::int64_t v);

}  // namespace recomp::audio::dsp
