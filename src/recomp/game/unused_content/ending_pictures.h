#pragma once
// The unused ending pictures: after the game's ending-scene draw
// (fn_8000E050), the picture of the rank reached is drawn by the game's own
// sprite calls in the bottom-right corner, with a shadow, fading with the
// ending's alpha, while the setting unused2.ending_pictures (or
// QV_ENDING_PICTURES) is on. QV_TEST_ENDING=rank@frame jumps to the ending
// scene at that game frame.
#include <cstdint>
#include <string>
#include <vector>

#include "src/recomp/ctx.h"

namespace recomp::gallery {

// How a disc texture is read (the wiring installs the port's reader: a disc
// file, decompressed, or a member of its archive). Unset: nothing is found.
using DiscTextureReader = std::vector<uint8_t> (*)(const char* path, const char* member);
void setDiscTextureReader(DiscTextureReader reader);

// The setting, handed over by the wiring after settings load or change.
void setEndingPicturesSetting(bool on);
bool endingPicturesEnabled();

struct EndingPicture {
    const char* path;
    u32 file = 0;     // guest address of the file's copy
    u32 texture = 0;  // guest address of its texture object
    bool tried = false;
    bool load(Ctx& c);
};
EndingPicture& endingPictureForRank(uint32_t rank);

// The right edge of the picture on the game's 640-wide screen.
int endingRightEdge(float factor, bool pillarboxed);

// Game thread: the hook and the test aid (once per game frame).
void onEndingPictures(Ctx& c);
void testEnding(Ctx& c);

void resetEndingForTest();

}  // namespace recomp::gallery
