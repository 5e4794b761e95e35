#pragma once
// The replacements' side of the channel map (jaudio.h is the voices' side).

#include <atomic>
#include <cstdint>

namespace recomp::audio {

// Keeps the first table learned.
void learnChannelTable(std::uint32_t table);
std::uint32_t channelTable();
void setSoundEffectSequence(std::uint32_t address);
void mapHandle(std::uint32_t handle, std::uint16_t id);
void resetChannelMapForTest();

}  // namespace recomp::audio
