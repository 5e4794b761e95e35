#pragma once
// The audio output: each AI DMA block of the game (big-endian s16 pairs,
// right then left, at the console rate) becomes float frames for the host
// device, in stereo, 5.1 or 7.1, resampled, soft-clipped and recorded.

#include <cstdint>
#include <string>

namespace recomp::audio {

inline constexpr double kRate32k = 32028.46975088968;
inline constexpr double kRate48k = 48042.70462633452;

void start(double consoleRate);
void openDevice();
void setConsoleRate(double rate);
void setPaused(bool paused);
bool isPaused();
double queuedSeconds();
bool isOpen();
void shutdown();
int deviceChannels();
std::string outputDescription();
std::uint64_t framesSubmitted();
void cacheMixFrame(std::uint32_t dmaAddress, std::uint32_t dspBuffer, std::uint32_t count);
void submitBlock(std::uint32_t dmaAddress, std::uint32_t lengthBytes);

// What the output asks of the rest of the program; unset: false.
void setJoiningSource(bool (*joining)());
void setMirrorSource(bool (*mirrorActiveOnUsaGame)());
// A gain (0 to 1) on every block besides the volumes: the fast-forward fade.
// Unset: 1.
void setGainSource(float (*gain)());

// Closes the device and the recorders and forgets every state (tests).
void resetOutputForTest();

}  // namespace recomp::audio
