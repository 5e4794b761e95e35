#pragma once
// What the sound library's own data tells about a DSP voice: whether it plays
// music or a sound effect (for the two volume sliders).

#include <cstdint>

namespace recomp::audio {

// 0 unknown, 1 music, 2 sound effect.
int voiceKind(int voice);
// The sound id (bank << 8 | program) the voice plays, or -1.
int voiceSoundId(int voice);
// The voice's track data address, or 0.
std::uint32_t voiceTrack(int voice);

// The jukebox's sequence-data hook: a sequence of the size of the game's
// first (sound-effect) sequence is taken as the sound-effect sequence.
void noteSeqData(std::uint32_t address, std::uint32_t size);
// Where that size comes from (the jukebox); read once, at the first call
// that finds it set.
void setSequenceSizeSource(std::uint32_t (*size)());

}  // namespace recomp::audio
