#pragma once
// The text replay: the draws of one text group (a text box, a menu, a
// subtitle) are blended as one layout instead of as unrelated 2-D pictures.
// Once per newest tape the group is split into boxes (a panel and the
// letters drawn on it) and its boxes and letters are matched with the
// group of the tape before (text_layout.cpp); at every present each matched
// box slides smoothly, its letters, panel, scissor and viewport go with it,
// scrolled text is carried back along the scroll, letters that moved on
// their own are blended and new letters fade in (text_groups.cpp).
//
// Main thread only: the cache is replay state of the newest tape (its
// `textCache`), built at the first present that replays the tape.

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/tape.h"

namespace recomp::interp {

// Letters and icons are smaller than this both ways; a draw this wide or
// tall is a panel or a picture.
inline constexpr float kGlyphSize = 48.0f;

// min x, min y, max x, max y; empty until a point is added.
struct TextBounds {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    void add(float x, float y);
    void add(const TextBounds& b);
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    float centreX() const { return (x0 + x1) * 0.5f; }
    float centreY() const { return (y0 + y1) * 0.5f; }
};

// The 2-D part of a 3x4 position matrix: values 0, 1, 3 (first row) and 4,
// 5, 7 (second row).
using Matrix2d = std::array<float, 6>;
inline constexpr Matrix2d kIdentity2d{1, 0, 0, 0, 1, 0};

// One text draw of a group: a letter, or a panel behind letters.
struct LetterItem {
    u32 record = 0;
    TextBounds bounds;               // of its own vertex positions
    TextBounds placed;               // the same after its 2-D matrix (layout units)
    float layoutX = 0, layoutY = 0;  // placed minimum corner relative to its box origin
    u64 pictureKey = 0;              // same key: the same letter image
    u64 sizedKey = 0;                // the picture key with its size
    bool panel = false;
    bool compared = false;  // carries texture coordinates
    s32 box = 0;
    Matrix2d matrix = kIdentity2d;
    u64 runKey = 0;
};

struct TextBox {
    s32 firstItem = -1;  // -1 for box 0, the whole group
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    u64 runKey = 0;
};

struct TextLayout {
    std::vector<LetterItem> items;
    std::vector<TextBox> boxes;  // box 0 is the whole group
};

// Per record of the newest tape: the letter of the previous tape it is
// matched with.
inline constexpr u8 kTextUnmatched = 0;
inline constexpr u8 kTextSamePlace = 1;
inline constexpr u8 kTextScrolled = 2;
inline constexpr u8 kTextNearby = 3;
struct TextMatches {
    std::vector<s32> partner;                 // record index in the previous tape, -1
    std::vector<u8> kind;                     // kText...
    std::vector<std::array<float, 2>> shift;  // the box's scroll, layout units
    void reset(size_t records);
};

// How a letter is moved with its box: through its group's own position
// matrix, its own orthographic projection, or vertex by vertex.
inline constexpr int kRouteMatrix = 0;
inline constexpr int kRouteProjection = 1;
inline constexpr int kRouteVertices = 2;

struct BoxTransform {
    float scaleX = 1, offsetX = 0, scaleY = 1, offsetY = 0;
    bool blended = false;
};

struct TextGroupEntry {
    s32 partner = -1;  // the matching group of the previous tape
    TextLayout a, b;
    std::vector<s32> boxMap;  // per box of b: the box of a, -1
    std::vector<u32> clips;   // the group's scissor and viewport loads (indices into groupClips)
    // Rebuilt at every present: the group's own position matrices and
    // orthographic projections its letters use, each with the transform of
    // their boxes (unusable when the boxes disagree or another group uses
    // the record too).
    struct Use {
        BoxTransform transform;
        bool usable = true;
    };
    std::unordered_map<s32, Use> uses;
};

struct TextCache {
    std::vector<TextGroupEntry> groups;  // one per text group of the newest tape
    // Record index (position matrix, projection) -> the 1-based group
    // numbers whose letters use it.
    std::unordered_map<s32, std::vector<u16>> byMatrix, byProjection;
    TextMatches matches;
};

// Once per present from the blended replay: the text groups of B blended
// with A at alpha; all writes go into the replay's patched copy.
void replayTextGroups(const Tape& a, Tape& b, float alpha);

// The pieces, for the tests and the benchmark.
std::shared_ptr<TextCache> buildTextCache(const Tape& a, const Tape& b);
TextLayout buildTextLayout(const Tape& t, u32 group);
std::vector<s32> matchBoxes(const std::vector<TextBox>& a, const std::vector<TextBox>& b);

}  // namespace recomp::interp
