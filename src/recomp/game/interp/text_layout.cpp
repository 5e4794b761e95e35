// The text replay's work once per newest tape: the letters and boxes of
// each text group and their partners in the tape before.
#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/text_groups.h"
#include "src/recomp/game/interp/vertex_values.h"

namespace recomp::interp {

// From the empty state of +1e30 and -1e30, the first point sets all four sides.
void TextBounds::add(float x, float y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
}

// Adding the corners of an empty box would stretch the result to 1e30, so it is skipped.
void TextBounds::add(const TextBounds& b) {
    if (b.x0 > b.x1) return;
    add(b.x0, b.y0);
    add(b.x1, b.y1);
}

// Sized by the records of the newest tape, because matches are looked up by record index. The
// defaults mean no partner and no scroll.
void TextMatches::reset(size_t records) {
    partner.assign(records, -1);
    kind.assign(records, kTextUnmatched);
    shift.assign(records, {0.0f, 0.0f});
}

namespace {

// More comparisons than this and the scroll vote is skipped.
constexpr u64 kVoteLimit = 4194304;
// The gap in layout units that still counts as touching.
constexpr float kTouch = 1.0f;
constexpr float kVoteReach = 64.0f;
constexpr float kNearbyReach = 16.0f;

// Positions are compared at 1/16 unit; far-off values share one bucket.
s64 sixteenths(float v) {
    // Rounds to the nearest step: 1.03 gives 16 and 1.05 gives 17.
    const float q = v * 16.0f;
    // Keeps llround within its range. NaN fails both comparisons and lands on INT64_MIN.
    if (!(std::fabs(q) < 1e15f)) return q > 0 ? INT64_MAX : INT64_MIN;
    return std::llround(q);
}

bool touches(const TextBox& box, const TextBounds& b) {
    return b.x0 <= box.x1 + kTouch && b.x1 >= box.x0 - kTouch && b.y0 <= box.y1 + kTouch && b.y1 >= box.y0 - kTouch;
}

void widen(TextBox& box, const TextBounds& b) {
    box.x0 = std::min(box.x0, b.x0);
    box.y0 = std::min(box.y0, b.y0);
    box.x1 = std::max(box.x1, b.x1);
    box.y1 = std::max(box.y1, b.y1);
}

TextBox boxOf(const LetterItem& item, s32 index) {
    return {index, item.placed.x0, item.placed.y0, item.placed.x1, item.placed.y1, item.runKey};
}

// Measured between positions relative to each box's origin, so a box that slides together with its
// letters adds no distance.
float distance(const LetterItem& a, const LetterItem& b) {
    return std::hypot(b.layoutX - a.layoutX, b.layoutY - a.layoutY);
}

struct Place {
    u64 sized;
    s64 x, y;
    bool operator==(const Place&) const = default;
};
struct PlaceHash {
    size_t operator()(const Place& p) const {
        // The hash of y is shifted by one bit; with a plain xor, equal x and y would cancel out.
        return static_cast<size_t>(mix64(p.sized ^ mix64(static_cast<u64>(p.x)) ^ (mix64(static_cast<u64>(p.y)) << 1)));
    }
};

TextBounds transformedBounds(const Matrix2d& m, const TextBounds& b) {
    TextBounds out;
    if (b.x0 > b.x1) return out;
    // All four corners are needed, since a rotation or a negative scale can turn any of them into
    // the new minimum or maximum.
    for (const float x : {b.x0, b.x1})
        for (const float y : {b.y0, b.y1}) out.add(m[0] * x + m[1] * y + m[2], m[3] * x + m[4] * y + m[5]);
    return out;
}

// Every failure falls back to the identity, so a letter without a usable matrix is laid out in its
// own vertex units.
Matrix2d layoutMatrix(const Tape& t, s32 record) {
    if (record < 0 || static_cast<size_t>(record) >= t.records.size()) return kIdentity2d;
    const MatrixRecord& r = t.records[static_cast<size_t>(record)];
    if (r.kind != kKindPosition || r.count != 12 || !spanFits(t.bytes.size(), r.dataOffset, 48)) return kIdentity2d;
    const u8* p = t.bytes.data() + r.dataOffset;
    Matrix2d m;
    // Values 2 and 6, the third column, are left out because the layout uses only x and y.
    const int from[6] = {0, 1, 3, 4, 5, 7};
    for (int k = 0; k < 6; ++k) {
        m[k] = flt(readBE32(p + 4 * from[k]));
        if (!std::isfinite(m[k])) return kIdentity2d;
    }
    return m;
}

std::optional<LetterItem> letterItem(const Tape& t, u32 record) {
    if (record >= t.records.size()) return std::nullopt;
    const MatrixRecord& r = t.records[record];
    if (r.kind != kKindDraw || r.policy != kPolicyFlat || !(r.posFormat & 0x100) || r.count == 0 || r.stride == 0)
        return std::nullopt;
    if (positionLayout(r).second < 2) return std::nullopt;
    LetterItem item;
    item.record = record;
    for (u32 v = 0; v < r.count; ++v) {
        float x, y;
        // One unreadable or non-finite vertex rejects the whole draw, since its bounds could not
        // be relied on for boxes and keys.
        if (!readXY(t.bytes, r, v, x, y) || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
        item.bounds.add(x, y);
    }
    item.compared = r.texSize != 0 && r.texOffset != kNoOffset;
    const u64 last = u64{r.dataOffset} + (u64{r.count} - 1) * r.stride;
    // The last vertex reaches furthest, so this test covers the reads of the hashing loop below.
    if (item.compared && !spanFits(t.bytes.size(), last + r.texOffset, r.texSize)) return std::nullopt;
    // The scope the text routine drew in: the same for every letter of one
    // box and from one frame to the next.
    const u64 drawKey = r.drawIndex >= 0 && static_cast<size_t>(r.drawIndex) < t.drawScopeKeys.size()
                            ? t.drawScopeKeys[static_cast<size_t>(r.drawIndex)]
                            : 0;
    // A draw without texture coordinates keeps this value as its picture key, so only scope,
    // vertex count and, in sizedKey, size tell such draws apart.
    u64 h = mix64(drawKey ^ 0x7E47C0DE00000000ull ^ r.count);
    if (item.compared) {
        for (u32 v = 0; v < r.count; ++v) {
            const u8* p = t.bytes.data() + r.dataOffset + u64{v} * r.stride + r.texOffset;
            u64 word = 0;
            for (u32 k = 0; k < r.texSize; ++k) {
                word = word << 8 | p[k];
                // Bytes are packed up to eight to a word and mixed when the word is full or the
                // vertex's data ends: 4 bytes give one mix per vertex, 12 bytes give two.
                if ((k & 7) == 7 || k + 1 == r.texSize) {
                    h = mix64(h ^ word);
                    word = 0;
                }
            }
        }
    }
    item.pictureKey = h;
    item.matrix = layoutMatrix(t, r.slotRecord);
    item.placed = transformedBounds(item.matrix, item.bounds);
    const float w = item.placed.width(), hh = item.placed.height();
    // Half sizes in sixteenths compare sizes in steps of 1/8 unit, which absorbs small rounding
    // differences: widths of 20 and 20.05 both give 160.
    const u64 size = u64{static_cast<u32>(sixteenths(w / 2.0f))} << 32 | static_cast<u32>(sixteenths(hh / 2.0f));
    item.sizedKey = mix64(item.pictureKey ^ mix64(size));
    // One side of 48 or more is enough. A draw without texture coordinates is never a panel,
    // whatever its size.
    item.panel = r.count == 4 && item.compared && (w >= kGlyphSize || hh >= kGlyphSize);
    // Picture and vertex count are left out, so different letters drawn from one place share the
    // key; the run tests and matchBoxes depend on that.
    item.runKey = mix64(drawKey ^ (u64{r.site} << 32) ^ 0x52554E);
    return item;
}

}  // namespace

TextLayout buildTextLayout(const Tape& t, u32 group) {
    TextLayout out;
    // Box 0 exists even for a bad group index or a group without letters, so index 0 is valid in
    // every layout.
    out.boxes.push_back({});
    if (group >= t.textGroups.size()) return out;
    const TextGroup& g = t.textGroups[group];
    const size_t n = t.records.size();
    const size_t first = static_cast<size_t>(std::clamp<s64>(g.first, 0, static_cast<s64>(n)));
    const size_t end = g.end < 0 ? n : std::min(n, static_cast<size_t>(g.end));
    const bool onePanel = g.flag == 1;
    TextBounds whole;
    s32 open = -1;  // the box that still grows
    for (size_t i = first; i < end; ++i) {
        // Records hold 1-based group numbers.
        if (t.records[i].group != group + 1) continue;
        std::optional<LetterItem> made = letterItem(t, static_cast<u32>(i));
        if (!made) continue;
        LetterItem& item = out.items.emplace_back(*made);
        const s32 index = static_cast<s32>(out.items.size() - 1);
        whole.add(item.placed);
        const s32 latest = static_cast<s32>(out.boxes.size() - 1);
        if (onePanel) {
            if (item.panel && out.boxes.size() == 1) {
                out.boxes.push_back(boxOf(item, 0));
                // The first panel opens box 1 and takes over every item so far, itself included;
                // later items join it through `latest`. Its edges stay those of the panel, and its
                // firstItem is the group's first item.
                for (LetterItem& earlier : out.items) earlier.box = 1;
            } else {
                item.box = latest;
            }
            continue;
        }
        if (item.panel) {
            TextBox box = boxOf(item, index);
            const s32 number = static_cast<s32>(out.boxes.size());
            // Walks back over the draws just before the panel while they share its run and touch
            // the box as grown so far. With letters at 0..20 and 20..40 and a panel at 40..100,
            // the box grows to 20..100, then to 0..100, and firstItem ends on the first letter.
            for (s32 k = index - 1; k >= 0; --k) {
                LetterItem& before = out.items[static_cast<size_t>(k)];
                if (before.runKey != item.runKey || !before.compared || !touches(box, before.placed)) break;
                before.box = number;
                box.firstItem = k;
                widen(box, before.placed);
            }
            item.box = number;
            out.boxes.push_back(box);
            open = number;
            continue;
        }
        item.box = latest;
        // The newest box keeps growing while letters of its run touch it. The first one that does
        // not closes it: later letters still belong to the box but no longer change its edges.
        if (open == latest && latest > 0) {
            TextBox& box = out.boxes[static_cast<size_t>(latest)];
            if (item.runKey == box.runKey && item.compared && touches(box, item.placed)) widen(box, item.placed);
            else open = -1;
        }
    }
    // Skipped without items, since `whole` would still hold its 1e30 limits.
    if (!out.items.empty()) out.boxes[0] = {-1, whole.x0, whole.y0, whole.x1, whole.y1, 0};
    // Done last, because a box's corner can still move until the final item has been placed.
    for (LetterItem& item : out.items) {
        const TextBox& box = out.boxes[static_cast<size_t>(item.box)];
        item.layoutX = item.placed.x0 - box.x0;
        item.layoutY = item.placed.y0 - box.y0;
    }
    return out;
}

// Pairs boxes by run key, in order and without going back: with P, Q, R in A and P, R in B, R
// finds the third and Q is passed over. A box without a match leaves `next` alone, so the boxes
// after it can still find theirs.
std::vector<s32> matchBoxes(const std::vector<TextBox>& a, const std::vector<TextBox>& b) {
    std::vector<s32> map(b.size(), -1);
    if (b.empty() || a.empty()) return map;
    map[0] = 0;
    size_t next = 1;
    for (size_t j = 1; j < b.size(); ++j) {
        for (size_t k = next; k < a.size(); ++k) {
            if (a[k].runKey != b[j].runKey) continue;
            map[j] = static_cast<s32>(k);
            next = k + 1;
            break;
        }
    }
    return map;
}

namespace {

// Pairs the letters of two matched boxes in stages: same place, common scroll, then single letters
// nearby. Each stage sees only the letters that the earlier ones left open.
void matchLetters(const std::vector<LetterItem>& aItems, s32 aBox, TextMatches& m,
                  const std::vector<LetterItem>& bItems, s32 bBox) {
    std::vector<u32> aPanels, bPanels, aLetters, bLetters;
    for (u32 i = 0; i < aItems.size(); ++i)
        if (aItems[i].box == aBox) (aItems[i].panel ? aPanels : aLetters).push_back(i);
    for (u32 i = 0; i < bItems.size(); ++i)
        if (bItems[i].box == bBox && bItems[i].record < m.partner.size())
            (bItems[i].panel ? bPanels : bLetters).push_back(i);
    auto pairWith = [&](const LetterItem& b, const LetterItem& a, u8 kind) {
        m.partner[b.record] = static_cast<s32>(a.record);
        m.kind[b.record] = kind;
    };

    // Panels in order.
    for (size_t i = 0; i < std::min(aPanels.size(), bPanels.size()); ++i) {
        const LetterItem &pa = aItems[aPanels[i]], &pb = bItems[bPanels[i]];
        // With equal counts the order alone decides, so a panel may change its picture or size;
        // otherwise the pictures have to agree as well.
        if (aPanels.size() == bPanels.size() || pa.pictureKey == pb.pictureKey) pairWith(pb, pa, kTextSamePlace);
    }

    // Letters at the same place.
    std::unordered_multimap<Place, u32, PlaceHash> places;
    places.reserve(aLetters.size());
    for (u32 k = 0; k < aLetters.size(); ++k) {
        const LetterItem& a = aItems[aLetters[k]];
        places.emplace(Place{a.sizedKey, sixteenths(a.layoutX), sixteenths(a.layoutY)}, k);
    }
    // Keeps an A letter from becoming the partner of two B letters.
    std::vector<u8> used(aLetters.size(), 0);
    // The shift is subtracted from B's place to get the place in A. Among equal letters at one
    // place the lowest unused index wins, so the result does not depend on the hash order.
    auto lookUp = [&](const LetterItem& b, float dx, float dy) {
        auto [lo, hi] = places.equal_range(Place{b.sizedKey, sixteenths(b.layoutX - dx), sixteenths(b.layoutY - dy)});
        s32 best = -1;
        for (auto it = lo; it != hi; ++it)
            if (!used[it->second] && (best < 0 || it->second < static_cast<u32>(best)))
                best = static_cast<s32>(it->second);
        return best;
    };
    std::vector<u32> open;
    for (const u32 bi : bLetters) {
        const s32 k = lookUp(bItems[bi], 0, 0);
        if (k < 0) {
            open.push_back(bi);
            continue;
        }
        used[static_cast<size_t>(k)] = 1;
        pairWith(bItems[bi], aItems[aLetters[static_cast<size_t>(k)]], kTextSamePlace);
    }

    // The common scroll of the rest, voted by equal letters nearby.
    float shiftX = 0, shiftY = 0;
    if (!open.empty() && u64{open.size()} * aLetters.size() <= kVoteLimit) {
        std::unordered_map<u64, std::vector<u32>> unusedByKey;
        u32 unused = 0;
        for (u32 k = 0; k < aLetters.size(); ++k)
            if (!used[k]) {
                unusedByKey[aItems[aLetters[k]].sizedKey].push_back(k);
                ++unused;
            }
        std::map<std::pair<s64, s64>, u32> votes;
        for (const u32 bi : open) {
            const LetterItem& b = bItems[bi];
            const auto it = unusedByKey.find(b.sizedKey);
            if (it == unusedByKey.end()) continue;
            for (const u32 k : it->second) {
                const LetterItem& a = aItems[aLetters[k]];
                if (!(distance(a, b) <= kVoteReach)) continue;
                // Each equal pair votes for its offset. A real scroll gathers a vote from each
                // letter that took part, while chance pairs of repeated letters scatter.
                ++votes[{sixteenths(b.layoutX - a.layoutX), sixteenths(b.layoutY - a.layoutY)}];
            }
        }
        u32 most = 0;
        std::pair<s64, s64> winner{0, 0};
        // The map runs through the offsets in ascending order and only a higher count replaces the
        // winner, so a tie goes to the smallest offset every time.
        for (const auto& [offset, count] : votes)
            if (count > most) {
                most = count;
                winner = offset;
            }
        // Needs three votes and a quarter of the unused A letters: with 20 unused it takes 5
        // votes, with 8 unused it takes 3.
        if (most >= 3 && u64{most} * 4 >= unused) {
            shiftX = static_cast<float>(winner.first) / 16.0f;
            shiftY = static_cast<float>(winner.second) / 16.0f;
        }
    }
    // Set for every letter of the box, even unmatched ones, because new letters are carried along
    // the scroll too. Panels keep a zero shift.
    for (const u32 bi : bLetters) m.shift[bItems[bi].record] = {shiftX, shiftY};
    if (shiftX != 0 || shiftY != 0) {
        std::vector<u32> still;
        for (const u32 bi : open) {
            // With a vertical shift of -16, a B letter at 24 is looked up at 40 in A.
            const s32 k = lookUp(bItems[bi], shiftX, shiftY);
            if (k < 0) {
                still.push_back(bi);
                continue;
            }
            used[static_cast<size_t>(k)] = 1;
            pairWith(bItems[bi], aItems[aLetters[static_cast<size_t>(k)]], kTextScrolled);
        }
        open.swap(still);
    }

    // Letters that occur once on both sides, close by.
    if (open.empty() || 2 * (bLetters.size() - open.size()) < bLetters.size()) return;
    std::unordered_map<u64, std::pair<u32, u32>> countA;  // key -> count, last letter
    std::unordered_map<u64, u32> countB;
    // Letters already used are counted as well, so a key must be single in the whole box and not
    // just among the leftovers.
    for (u32 k = 0; k < aLetters.size(); ++k) {
        auto& c = countA[aItems[aLetters[k]].sizedKey];
        ++c.first;
        c.second = k;
    }
    for (const u32 bi : bLetters) ++countB[bItems[bi].sizedKey];
    for (const u32 bi : open) {
        const LetterItem& b = bItems[bi];
        const auto ia = countA.find(b.sizedKey);
        if (ia == countA.end() || ia->second.first != 1 || countB[b.sizedKey] != 1) continue;
        const u32 k = ia->second.second;
        if (used[k] || !(distance(aItems[aLetters[k]], b) <= kNearbyReach)) continue;
        used[k] = 1;
        pairWith(b, aItems[aLetters[k]], kTextNearby);
    }
}

}  // namespace

std::shared_ptr<TextCache> buildTextCache(const Tape& a, const Tape& b) {
    auto cache = std::make_shared<TextCache>();
    cache->matches.reset(b.records.size());
    cache->groups.resize(b.textGroups.size());
    std::unordered_map<s32, std::vector<u32>> aByKey;
    // Keys can repeat within a tape: the second group with a key in B is paired with the second
    // one in A, and a surplus group gets no partner.
    for (u32 i = 0; i < a.textGroups.size(); ++i) aByKey[a.textGroups[i].key].push_back(i);
    std::unordered_map<s32, u32> seen;
    for (u32 i = 0; i < b.textGroups.size(); ++i) {
        TextGroupEntry& e = cache->groups[i];
        const u32 occurrence = seen[b.textGroups[i].key]++;
        const auto it = aByKey.find(b.textGroups[i].key);
        if (it != aByKey.end() && occurrence < it->second.size()) e.partner = static_cast<s32>(it->second[occurrence]);
        e.b = buildTextLayout(b, i);
        if (e.partner >= 0) {
            e.a = buildTextLayout(a, static_cast<u32>(e.partner));
            e.boxMap = matchBoxes(e.a.boxes, e.b.boxes);
            // Box 0 is paired with box 0 as well, so letters outside every panel also find
            // partners.
            for (size_t j = 0; j < e.boxMap.size(); ++j)
                if (e.boxMap[j] >= 0)
                    matchLetters(e.a.items, e.boxMap[j], cache->matches, e.b.items, static_cast<s32>(j));
        } else {
            e.boxMap.assign(e.b.boxes.size(), -1);
        }
        const u16 number = static_cast<u16>(i + 1);
        // The maps cover all groups of B before the first replay, so presentGroup notices a record
        // shared even with a group that is replayed after it.
        auto enter = [number](std::unordered_map<s32, std::vector<u16>>& map, s32 record) {
            if (record < 0) return;
            std::vector<u16>& numbers = map[record];
            if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
        };
        for (const LetterItem& item : e.b.items) {
            const MatrixRecord& r = b.records[item.record];
            enter(cache->byMatrix, r.slotRecord);
            enter(cache->byProjection, r.projRecord);
        }
    }
    for (u32 k = 0; k < b.groupClips.size(); ++k) {
        const u16 group = b.groupClips[k].group;
        // Group numbers are 1-based here too; a clip with group 0 belongs to no text group and is
        // never remapped.
        if (group != 0 && group <= cache->groups.size()) cache->groups[group - 1].clips.push_back(k);
    }
    return cache;
}

}  // namespace recomp::interp
