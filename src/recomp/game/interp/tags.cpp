// The tagging interface: scopes, keys and the tag records of a captured frame.
#include "src/recomp/game/interp/tags.h"
#include "src/recomp/console/core/memory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/capture_state.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/vertex_values.h"
#include "src/recomp/game/lights/lights.h"

namespace recomp::interp {

using detail::Capture;
using detail::capture;

namespace {

// Cap on the address map of objectGeneration. Past it the map is emptied and the base rises by
// kGenerationStep, so an address that returns gets a number above its old one unless it had been
// bumped 65536 times or more.
constexpr u32 kMaxGenerations = 262144;
constexpr u32 kGenerationStep = 0x10000;

// Either depth is enough: inside an untagged or a snap scope, matrix loads, colours and draws
// leave no record.
bool untagged(const Capture& c) { return c.untaggedDepth + c.snapDepth > 0; }

// [offset, offset + length) lies in what the tape holds so far.
bool inTape(s64 offset, u64 length) {
    // Offsets arrive signed, and a negative one means there is no tape position. The sum is formed
    // in 64 bits so that a large length cannot wrap and pass the test.
    if (offset < 0) return false;
    const s64 end = tapeOffset();
    return end >= 0 && static_cast<u64>(offset) + length <= static_cast<u64>(end);
}

// Does no range check; callers test the range first or use the offset of a record that already
// passed.
const u8* tapeAt(s64 offset) { return capture().buffer.data() + offset; }

// The innermost stored scope (depth 1 to 64), without the peek.
const TagScope* storedScope() {
    // Scopes nested deeper than the stack are counted but have no entry, so this returns null for
    // them and keys fall back to the root.
    const Capture& c = capture();
    if (c.scopeDepth >= 1 && c.scopeDepth <= static_cast<s32>(kScopeStackSize)) return &c.scopes[c.scopeDepth - 1];
    return nullptr;
}

// Also null while no capture is open, which turns the scope setters below into no-ops at that
// time.
TagScope* storedScopeMutable() {
    Capture& c = capture();
    if (!c.open || c.scopeDepth < 1 || c.scopeDepth > static_cast<s32>(kScopeStackSize)) return nullptr;
    return &c.scopes[c.scopeDepth - 1];
}

u64 chainOrRoot() {
    const TagScope* s = currentScope();
    return s ? s->chain : rootKey();
}

bool tagLogCovers() { return capture().on && capture().tagLogFrame >= 0; }

unsigned long long tagFrame() { return static_cast<unsigned long long>(capture().tagLogFrame); }

const char* kindName(u32 kind) {
    static const char* const kNames[] = {"pos", "nrm", "tex", "proj", "light"};
    return kind < 5 ? kNames[kind] : "?";
}

// Stops at 0, so a leave without its enter cannot drive a depth negative and cancel a later enter:
// 3 becomes 2, while 1 and 0 both become 0.
void decrementDepth(s32& depth) { depth = depth < 2 ? 0 : depth - 1; }

// View noting: the game's camera matrix now, shared with equal views of
// the same chain.
u16 noteView() {
    Capture& c = capture();
    const u32 a = lights::viewMatrixAddress();
    // The matrix is twelve 4-byte floats, so its last byte is at a + 47; both ends are tested
    // before anything is read.
    if (a == 0 || !isMainRam(a) || !isMainRam(a + 47)) return kNoView;
    View v;
    for (u32 i = 0; i < 12; ++i) v[i] = flt(rd32(a + 4 * i));
    // The chain and the shadow pass are part of the key, so equal matrices from different passes
    // or view chains are kept as separate views.
    const u64 key = mix64(chainOrRoot() ^ (u64{c.shadowPass} << 48) ^ 0xCA3E7Aull);
    const size_t n = c.views.size();
    // Only the newest 16 views are searched, which bounds the cost per matrix load. A match
    // further back is stored again as a new view.
    for (size_t back = 0; back < 16 && back < n; ++back) {
        const size_t i = n - 1 - back;
        // The low byte of a stored key holds an occurrence number, so only the upper 56 bits are
        // compared.
        if (((c.viewKeys[i] ^ key) >> 8) != 0) continue;
        bool same = true;
        for (u32 k = 0; k < 12 && same; ++k) same = c.views[i][k] == v[k];
        if (same) return static_cast<u16>(i);
    }
    if (n >= kMaxViews) return kNoView;
    c.views.push_back(v);
    // Different matrices under one chain and pass are told apart by order: the first gets 0 in the
    // low byte, the second 1, wrapping after 256.
    c.viewKeys.push_back((key & ~u64{0xFF}) | (countOccurrence(2, key) & 0xFF));
    return static_cast<u16>(n);
}

void stampInScope(MatrixRecord& r) {
    const Capture& c = capture();
    r.inScope = (c.scopeDepth > 0 || c.peekActive) ? 1 : 0;
}

// One colour word at a tape offset.
void recordColor(s64 offset, u32 reg, u16 type, u32 link) {
    Capture& c = capture();
    MatrixRecord r;
    r.dataOffset = static_cast<u32>(offset);
    r.count = 1;
    r.kind = kKindColor;
    r.source = reg;
    r.stride = type;
    r.site = c.site;
    r.group = c.currentGroup;
    stampInScope(r);
    // The link is the light's record index plus one, with 0 for none.
    r.slot = link;
    // The pointer goes into the records vector and must not be used after the push_back at the
    // end, which may move the storage.
    const MatrixRecord* light = link ? &c.records[link - 1] : nullptr;
    if (light && light->key != 0) {
        // A colour that belongs to a keyed light derives its key from the light's, so it finds a
        // partner when the light does and needs no occurrence count of its own.
        r.key = mix64((u64{reg} << 20) ^ 0xC01015C01015ull ^ light->key);
        r.category = light->category;
    } else {
        r.key = recordKey(kKindColor, reg, 0, r.category);
        // Outside an object recordKey gives 0. Under an orthographic projection the colour is then
        // keyed by chain, register, call site and order of occurrence, the link to an unkeyed
        // light is dropped, and posOffset 1 marks a key made this way.
        if (r.key == 0 && c.projectionFlag == 1) {
            const u64 h = mix64(chainOrRoot() ^ (u64{reg} + 0x62DC00000000000ull) ^ (u64{c.site} << 16));
            r.key = mix64(h ^ (u64{countOccurrence(2, h) + 1} << 40));
            r.slot = 0;
            r.posOffset = 1;
        }
    }
    if (c.projectionFlag == 1) r.policy = kPolicyFlat;
    c.records.push_back(r);
}

TextGroup* newestGroupWithKey(s32 key) {
    std::vector<TextGroup>& g = capture().textGroups;
    // Searches backwards because a key can be used by several groups in one tape, and the latest
    // one is wanted.
    for (size_t i = g.size(); i-- > 0;)
        if (g[i].key == key) return &g[i];
    return nullptr;
}

void recordClip(s64 offset, u8 kind, float scale, float shift) {
    Capture& c = capture();
    // Only the untagged depth blocks a clip; a snap scope does not, unlike for matrix loads and
    // colours.
    if (offset < 0 || !capturing() || c.untaggedDepth > 0) return;
    u16 group = c.currentGroup;
    // Outside any group the clip goes to the newest group of the current owner key, if there is
    // one. Group numbers are the vector index plus one, so 0 can mean no group.
    if (group == 0 && c.groupOwnerKey != 0) {
        if (TextGroup* g = newestGroupWithKey(c.groupOwnerKey)) group = static_cast<u16>(g - c.textGroups.data() + 1);
    }
    if (group == 0) return;
    if (kind == kClipScissor) {
        // A scissor is two five-byte register commands in a row, hence 10 bytes with the second
        // 0x61 at byte 5.
        if (!inTape(offset, 10)) return;
        const u8* p = tapeAt(offset);
        if (p[0] != 0x61 || p[1] != 0x20 || p[5] != 0x61 || p[6] != 0x21) return;
    } else {
        // A viewport is a five-byte header and six floats, 5 + 24 = 29 bytes, addressed to 0x101A.
        // Other bytes at the offset mean the clip is not recorded.
        if (!inTape(offset, 29)) return;
        const u8* p = tapeAt(offset);
        if (p[0] != 0x10 || p[3] != 0x10 || p[4] != 0x1A) return;
    }
    c.groupClips.push_back({static_cast<u32>(offset), kind, group, scale, shift});
}

}  // namespace

const char* categoryName(u32 category) {
    static const char* const kNames[kDrawCategoryCount] = {"none",     "view", "world",  "object",
                                                           "particle", "hud",  "effect", "subview"};
    return category < kDrawCategoryCount ? kNames[category] : "?";
}

// ---- keys ---------------------------------------------------------------------------

u64 rootKey() { return mix64(u64{capture().shadowPass ^ 0x7A65000u} << 8); }

u64 scopeKey(u64 parent, u32 kind, u32 object, u32 type, u32 extra) {
    // The object's generation goes into the key, so an address reused after a bump gives a
    // different key. Looking it up also enters the address in the map, which is what lets a later
    // bump take effect.
    const u64 a = mix64(((u64{kind} << 56) | (u64{object} << 20)) ^ (u64{type} * 0x9E3779B97F4A7C15ull));
    const u64 b = mix64((u64{extra} << 32) | objectGeneration(object));
    return mix64(parent ^ a ^ b);
}

const TagScope* currentScope() {
    const Capture& c = capture();
    // An active peek takes priority over the stack, because it describes the single call being
    // handled now.
    if (c.peekActive) return &c.peek;
    return storedScope();
}

u64 recordKey(u32 kind, u32 source, u32 slot, u8& category) {
    const Capture& c = capture();
    const TagScope* s = currentScope();
    // The category is written on every path, including those that return key 0; it is 0 outside an
    // object.
    category = (s && s->inObject) ? s->kind : 0;
    // Outside an object only projections and lights get a key. The other kinds return before the
    // counter is touched, so a caller's fallback key does not disturb the numbering.
    if ((!s || !s->inObject) && kind != kKindProjection && kind != kKindLight) return 0;
    // Inside an object the scope's own key is the base, in a plain view scope the view chain, and
    // with no scope the root.
    const u64 base = s ? (s->inObject ? s->key : s->chain) : rootKey();
    u64 h = mix64(base ^ (u64{kind} << 56) ^ (u64{c.site} << 16) ^ (u64{c.shadowPass} << 8));
    // Slot and source separate keys only for lights. Loads of other kinds from the same site and
    // scope differ by their order alone.
    if (kind == kKindLight) h = mix64(u64{slot} ^ (u64{source} << 24) ^ h);
    // The occurrence number starts at 1: the third equal load in a tape mixes in 3 << 40. Adding a
    // recordKey call therefore shifts the keys of later loads with the same hash.
    return mix64(h ^ (u64{countOccurrence(2, h) + 1} << 40));
}

u32 objectGeneration(u32 address) {
    Capture& c = capture();
    if (c.generations.size() > kMaxGenerations) {
        c.generations.clear();
        c.generationBase += kGenerationStep;
    }
    // Reading inserts the address with count 0, so a query changes the map.
    return c.generationBase + c.generations.try_emplace(address, 0u).first->second;
}

void bumpObjectGeneration(u32 address) {
    auto& g = capture().generations;
    // Only addresses that were looked up before are bumped. An address absent from the map has no
    // earlier entry to be told apart from.
    if (auto it = g.find(address); it != g.end()) ++it->second;
}

void bumpGenerationsInRange(u32 address, u32 size) {
    auto& g = capture().generations;
    if (size == 0 || g.empty()) return;
    // The end is 64 bits wide, so a range that reaches the top of the address space does not wrap
    // to a small number and end the walk at once.
    const u64 end = u64{address} + size;
    for (auto it = g.lower_bound(address); it != g.end() && it->first < end; ++it) ++it->second;
}

u32 countOccurrence(int counter, u64 key) {
    Capture& c = capture();
    if (!c.on) return 0;
    // Returns how often the key was seen earlier in this tape: 0, then 1, then 2. Counter 1 serves
    // scopes and peeks, and any other number uses the second table. With the capture off it
    // returns 0 and counts nothing.
    u32& n = (counter == 1 ? c.count1 : c.count2).at(key, 0);
    return n++;
}

s32 scopeDepth() { return capture().scopeDepth; }

// ---- scopes -----------------------------------------------------------------------------

void pushTagScope(u8 kind, u32 object, u32 type, u32 extra) {
    Capture& c = capture();
    // Past the stack size only the depth grows. The matching pops bring it back, so the stored
    // outer scopes are still in the right place afterwards.
    if (c.scopeDepth >= static_cast<s32>(kScopeStackSize)) {
        ++c.scopeDepth;
        return;
    }
    TagScope& e = c.scopes[c.scopeDepth];
    // With no capture open the entry is blank apart from its kind, but the depth is still kept, so
    // pops stay balanced if a capture opens while this scope is active.
    if (!c.open) {
        e = TagScope{};
        e.kind = kind;
        ++c.scopeDepth;
        return;
    }
    const TagScope* parent = c.scopeDepth >= 1 ? &c.scopes[c.scopeDepth - 1] : nullptr;
    const u64 root = rootKey();
    const u64 t = scopeKey(parent ? parent->key : root, kind, object, type, extra);
    TagScope s;
    // Two siblings with the same kind, object, type and extra get occurrences 0 and 1 and so
    // different keys. They pair across tapes only while their order stays the same.
    s.key = mix64(t ^ (u64{countOccurrence(1, t)} << 44));
    s.kind = kind;
    // View scopes extend the chain and take over the parent's object state; the other kinds enter
    // an object and leave the chain alone. A subview also marks everything beneath it as having
    // its own camera, which stops recordMatrixLoad from noting the game's view.
    if (kind == static_cast<u8>(DrawCategory::View) || kind == static_cast<u8>(DrawCategory::Subview)) {
        s.inObject = parent ? parent->inObject : 0;
        s.ownCamera = kind == static_cast<u8>(DrawCategory::Subview) ? 1 : (parent ? parent->ownCamera : 0);
        const u64 chain = parent ? parent->chain : root;
        s.chain = mix64(chain ^ mix64(0x51E3000000000000ull | (u64{kind} << 40) | (u64{extra} ^ (u64{object} << 8))));
    } else {
        s.inObject = 1;
        s.ownCamera = parent ? parent->ownCamera : 0;
        s.chain = parent ? parent->chain : root;
    }
    // The values are copied at push time: a mark or point set on the parent earlier reaches this
    // scope, one set on the parent later does not.
    if (parent) {
        s.objectKey = parent->objectKey;
        s.flag0 = parent->flag0;
        s.flag1 = parent->flag1;
        s.flag2 = parent->flag2;
        s.point = parent->point;
    }
    e = s;
    ++c.scopeDepth;
}

void popTagScope() {
    Capture& c = capture();
    if (c.scopeDepth > 0) --c.scopeDepth;
}

void setScopeObjectKey(u32 address) {
    if (TagScope* s = storedScopeMutable()) s->objectKey = mix64(u64{address} + 0x6A0F000000000000ull);
}

void setScopeObjectKeyOnce(u32 address) {
    // A key inherited from the parent counts as already set, so the outermost scope that sets one
    // wins.
    if (TagScope* s = storedScopeMutable(); s && s->objectKey == 0)
        s->objectKey = mix64(u64{address} + 0x6A0F000000000000ull);
}

void markScopeStream() {
    if (TagScope* s = storedScopeMutable()) s->flag0 = s->flag2 = 1;
}

void markScopeStreamOld() {
    if (TagScope* s = storedScopeMutable()) s->flag2 = 1;
}

void markScopePoint() {
    if (TagScope* s = storedScopeMutable()) s->flag1 = 1;
}

void recordScopePoint(float x, float y, float z) {
    TagScope* s = storedScopeMutable();
    Capture& c = capture();
    // When the point list is full or a coordinate is not finite, the scope keeps the point it
    // inherited.
    if (!s || c.points.size() >= kMaxPoints) return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
    s->point = static_cast<s32>(c.points.size());
    c.points.push_back({x, y, z});
}

void addCallerTagRule(const CallerTagRule& rule) { capture().rules.push_back(rule); }

void peekCallerTag(const Ctx& ctx) {
    Capture& c = capture();
    // The call site is stored even with no capture open, and an earlier peek is dropped before any
    // return, so it cannot tag this call.
    c.site = ctx.lr;
    c.peekActive = false;
    if (!c.open) return;
    if (tagLogCovers()) {
        char part[16];
        std::snprintf(part, sizeof part, "%08X", c.site);
        c.chain = part;
        // Walks the PowerPC back chain from the stack pointer in r1: each frame's first word leads
        // to the caller's frame, and the word after that one holds the saved return address. It
        // stops after ten frames or when a link leaves main memory.
        u32 frame = ctx.r[1];
        for (int i = 0; i < 10 && isMainRam(frame); ++i) {
            const u32 next = rd32(frame);
            if (!isMainRam(next)) break;
            std::snprintf(part, sizeof part, "<%08X", rd32(next + 4));
            c.chain += part;
            frame = next;
        }
    }
    const CallerTagRule* rule = nullptr;
    // The first rule whose half-open range [start, end) contains the site wins, so where ranges
    // overlap the order of addCallerTagRule calls matters.
    for (const CallerTagRule& r : c.rules) {
        if (c.site >= r.start && c.site < r.end) {
            rule = &r;
            break;
        }
    }
    if (!rule) return;
    // A register number above 31 means the rule has no such value, and 0 is used.
    const u32 object = rule->objectReg <= 31 ? ctx.r[rule->objectReg] : 0;
    const u32 type = rule->typeReg <= 31 ? ctx.r[rule->typeReg] : 0;
    const bool valid = isMainRam(object);
    u32 e = 0;
    if (rule->memOffset >= 0 && valid) {
        const u32 w = rd16(object + static_cast<u32>(rule->memOffset));
        const u32 s = static_cast<u32>(detail::sequenceCounter());
        // Gives an object a number that stays the same while its halfword moves in step with the
        // counter. Counting down: 100 + 20 and then 101 + 19 are both 120. Counting up: 100 - 5
        // and then 101 - 6 are both 95. An object that reuses the address with a fresh count gets
        // another number.
        const u32 aged = rule->factor < 0 ? s + w : s - w;
        e = aged * 0x9E3779B1u + 0x9E3779B1u;
    }
    const TagScope* inner = storedScope();
    const u64 h = scopeKey(inner ? inner->key : rootKey(), rule->category, object, type, rule->start ^ e);
    // Consecutive calls for the same object share one key, and a new occurrence is counted only
    // when the hash changes. For objects A, A, B, A the occurrences are 0, 0, 0 and 1.
    if (h != c.lastPeekKey) {
        c.lastPeekKey = h;
        c.peekKey = mix64(h ^ (u64{countOccurrence(1, h)} << 44));
        if (const u32 n = tagPeekWords(); n > 0 && valid) {
            std::string words;
            char part[16];
            for (u32 i = 0; i < n; ++i) {
                std::snprintf(part, sizeof part, " %08X", rd32(object + 4 * i));
                words += part;
            }
            logf("[peek] f%u site %08X obj %08X type %08X%s", detail::currentGameFrame(), rule->start, object, type,
                 words.c_str());
        }
    }
    // The peek is rebuilt each time and borrows chain, camera and marks from the enclosing stored
    // scope, so a load tagged by rule still belongs to the right view.
    TagScope& p = c.peek;
    p = TagScope{};
    p.key = c.peekKey;
    p.kind = rule->category;
    p.inObject = 1;
    if (inner) {
        p.chain = inner->chain;
        p.ownCamera = inner->ownCamera;
        p.objectKey = inner->objectKey;
        p.flag0 = inner->flag0;
        p.flag1 = inner->flag1;
        p.flag2 = inner->flag2;
        p.point = inner->point;
    } else {
        p.chain = rootKey();
    }
    c.peekActive = true;
}

// ---- matrix loads ------------------------------------------------------------------------

void setProjectionFlag(u8 orthographic) { capture().projectionFlag = orthographic; }
void setShadowPass(u32 word) { capture().shadowPass = word; }
// Position matrices are addressed by row and take three rows each, so index 27 is matrix 9.
void setCurrentPosMatrix(u32 index) { capture().currentPosMatrix = index / 3; }
s32 lastProjectionRecord() { return capture().newestProjection; }

void recordMatrixLoad(s64 offset, u32 kind, u32 source, u32 slot, u32 count, u32 skip) {
    Capture& c = capture();
    const bool positionSlot = kind == kKindPosition && slot % 3 == 0 && slot < 30;
    // Cleared before any of the checks below can decline the load. Otherwise a later draw would be
    // tied to the record of a matrix that has since been replaced.
    if (positionSlot) c.slots[slot / 3] = -1;
    if (offset < 0 || !capturing() || untagged(c) || kind > kKindLight) return;
    // The load is a five-byte header starting with 0x10, then `skip` leading words that are not
    // recorded, then `count` words that are. With skip 4 the recorded data starts at offset + 21.
    if (!inTape(offset, 5 + 4 * (u64{skip} + count)) || tapeAt(offset)[0] != 0x10) return;
    // Inside a shadow-kind scope a position matrix is recorded as a texture matrix. It is keyed
    // under that kind too, and its slot stays at -1.
    const u32 stored = (kind == kKindPosition && c.shadowKindDepth > 0) ? kKindTexture : kind;
    MatrixRecord r;
    r.dataOffset = static_cast<u32>(offset + 5 + 4 * s64{skip});
    r.count = static_cast<u16>(count);
    r.kind = stored;
    r.source = source;
    r.slot = slot;
    r.site = c.site;
    r.key = recordKey(stored, source, slot, r.category);
    stampInScope(r);
    const TagScope* s = currentScope();
    if (s && r.key != 0) {
        r.instanceKey = s->objectKey;
        r.flag0 = s->flag0;
        r.flag2 = s->flag2;
        r.point = s->point;
    }
    // The shadow texture policy is tested first and wins even when the projection flag would make
    // the record flat.
    if (stored == kKindTexture && c.shadowPolicyDepth > 0) {
        r.policy = kPolicyShadowTexture;
    } else if (stored != kKindProjection && c.projectionFlag) {
        r.policy = kPolicyFlat;
    }
    r.group = c.currentGroup;
    // The index the record will have once it is appended at the end of this function. Nothing in
    // between may add to the records, or the slots would point at the wrong one.
    const s32 index = static_cast<s32>(c.records.size());
    if (stored == kKindPosition && positionSlot) {
        c.slots[slot / 3] = index;
        // The judder table takes only full 3x4 matrices of 12 floats, and only while its log is
        // open.
        if (judderLog().isOpen() && count == 12) c.judderSlots[slot / 3] = index;
    }
    if (stored == kKindProjection) c.newestProjection = index;
    r.ownCamera = s ? s->ownCamera : 0;
    // Only matrices that can depend on the game's camera get a view. Flat records and those under
    // a subview's own camera are left out, as are projections and ordinary texture matrices.
    if (r.ownCamera == 0 && r.policy != kPolicyFlat &&
        (r.policy == kPolicyShadowTexture || stored == kKindPosition || stored == kKindNormal || stored == kKindLight))
        r.view = noteView();
    if (tagLogCovers()) {
        float t[3] = {0, 0, 0};
        if (count == 12)
            for (int i = 0; i < 3; ++i) t[i] = flt(readBE32(tapeAt(r.dataOffset + 16 * i + 12)));
        const bool chain = r.key == 0 || switches().tagLogChains;
        tagLog().printfUnlocked(
            "f%llu #%u %s %s key %016llX site %08X slot %u src %08X depth %d view %d t %.1f %.1f %.1f%s%s\n",
            tagFrame(), static_cast<unsigned>(index), kindName(stored), categoryName(r.category),
            static_cast<unsigned long long>(r.key), r.site, r.slot, r.source, c.scopeDepth,
            r.view == kNoView ? -1 : static_cast<int>(r.view), t[0], t[1], t[2], chain ? " chain " : "",
            chain ? c.chain.c_str() : "");
    }
    c.records.push_back(r);
}

// ---- colours -----------------------------------------------------------------------------

void recordColorLoads(s64 offset, u32 lightObject) {
    Capture& c = capture();
    if (offset < 0 || !capturing() || untagged(c)) return;
    u32 link = 0;
    // The light must be the newest record and come from the same object, so this has to be called
    // right after the light's own load; any record in between loses the link.
    if (!c.records.empty() && c.records.back().kind == kKindLight && c.records.back().source == lightObject)
        link = static_cast<u32>(c.records.size());
    const s64 end = tapeOffset();
    s64 at = offset;
    // Steps through the commands up to the tape's end by their lengths. A truncated or unknown
    // command ends the walk, since the start of the next one cannot be found; colours recorded
    // before it are kept.
    while (at < end) {
        const u8 op = tapeAt(at)[0];
        if (op == 0x00) {
            at += 1;
        } else if (op == 0x08) {
            if (at + 6 > end) return;
            at += 6;
        } else if (op == 0x10) {
            if (at + 5 > end) return;
            const u8* p = tapeAt(at);
            // The header stores the word count minus one: a field of 3 means 4 words, and the
            // command takes 5 + 16 = 21 bytes.
            const u32 n = u32{readBE16(p + 1)} + 1;
            const u32 first = readBE16(p + 3);
            if (at + 5 + 4 * s64{n} > end) return;
            for (u32 i = 0; i < n; ++i) {
                const u32 address = first + i;
                // A load may cover several registers, so each word is tested by its own address.
                // Only light colours are linked: 0x603 passes the 0x1600 mask test, 0x100A does
                // not.
                if (xfColorRegister(address))
                    recordColor(at + 5 + 4 * s64{i}, address, kColorTransform, (address & 0x1600) == 0x600 ? link : 0);
            }
            at += 5 + 4 * s64{n};
        } else if (op == 0x61) {
            if (at + 5 > end) return;
            const u8 reg = tapeAt(at)[1];
            // The recorded word starts at the register number, not at the opcode, so blendColor
            // can compare registers in the top byte.
            if (const u16 type = bpColorType(reg)) recordColor(at + 1, reg, type, 0);
            at += 5;
        } else {
            return;
        }
    }
}

void recordListColor(s64 offset, u32 reg, u16 type) {
    Capture& c = capture();
    if (offset < 0 || !capturing() || untagged(c) || !inTape(offset, 4)) return;
    recordColor(offset, reg, type, 0);
}

bool blendColor(u32 type, const u8* a, const u8* b, float alpha, u8* out) {
    // Equal words succeed without writing `out`, so the caller must already have that word in
    // place there.
    if (std::memcmp(a, b, 4) == 0) return true;
    if (!std::isfinite(alpha)) return false;
    const u32 wa = readBE32(a), wb = readBE32(b);
    auto mixed = [alpha](int x, int y) { return static_cast<int>(std::lround((y - x) * alpha + x)); };
    u32 w;
    if (type == kColorTev) {
        // The words must name the same register and agree in bit 23, which selects how the fields
        // are read; otherwise they are not comparable and the blend is declined.
        if (a[0] != b[0] || ((wa ^ wb) & (1u << 23))) return false;
        const bool unsignedFields = (wb >> 23) & 1;
        auto field = [unsignedFields](u32 word, int shift) {
            const int v = static_cast<int>((word >> shift) & 0x7FF);
            // Extends the sign of an 11-bit field: 0x7FF becomes 0x3FF - 0x400 = -1, and 0x3FF
            // stays 1023.
            return unsignedFields ? v : (v ^ 0x400) - 0x400;
        };
        // Everything except the two 11-bit fields at bits 0 and 12 is taken from b.
        w = wb & ~(0x7FFu | (0x7FFu << 12));
        for (int shift : {0, 12}) {
            const int fa = field(wa, shift), fb = field(wb, shift);
            // A step of more than 96 counts as a jump and is not blended. Returning here is
            // harmless because `out` is written only at the very end.
            if (std::abs(fb - fa) > 96) return false;
            // An alpha outside 0 to 1 can carry a value past its field, so it is clamped before it
            // is packed; otherwise the masking would wrap it.
            const int lo = unsignedFields ? 0 : -1024, hi = unsignedFields ? 2047 : 1023;
            const int v = std::clamp(mixed(fa, fb), lo, hi);
            w |= (static_cast<u32>(v) & 0x7FF) << shift;
        }
    } else {
        const bool fog = type == kColorFog;
        if (fog && a[0] != b[0]) return false;
        const int channels = fog ? 3 : 4;
        // For fog, byte 0 is the register number and only bytes 1 to 3 are channels; other colours
        // use all four. A channel going from 40 to 80 at alpha 0.25 becomes 50.
        for (int i = 4 - channels; i < 4; ++i)
            if (std::abs(int{a[i]} - int{b[i]}) > 96) return false;
        u8 bytes[4] = {b[0], b[1], b[2], b[3]};
        for (int i = 4 - channels; i < 4; ++i) bytes[i] = static_cast<u8>(std::clamp(mixed(a[i], b[i]), 0, 255));
        w = readBE32(bytes);
    }
    writeBE32(out, w);
    return true;
}

// ---- draws -----------------------------------------------------------------------------------

void noteDrawTag(bool twoD) {
    Capture& c = capture();
    detail::PendingDrawTag& p = c.pending;
    p.suppressed = untagged(c);
    p.group = c.currentGroup;
    // Ties the coming draw to the record of the matrix it uses, or to -1 when that load was not
    // recorded or the index is past the ten slots.
    p.slotRecord = c.currentPosMatrix <= 9 ? c.slots[c.currentPosMatrix] : -1;
    if (p.suppressed) return;
    p.site = c.site;
    p.key = recordKey(kKindDraw, 0, 0, p.category);
    const TagScope* s = currentScope();
    if (p.key != 0 && s) {
        p.point = s->point;
        p.flag1 = s->flag1;
    } else {
        p.point = -1;
        p.flag1 = 0;
        // A 2-D draw outside any object still gets a key, made from chain, call site and order of
        // occurrence, so menu and text pictures can be paired.
        if (twoD && p.key == 0) {
            const u64 h = mix64(chainOrRoot() ^ (u64{c.site} << 16) ^ 0x500000000002D2Dull);
            p.key = mix64(h ^ (u64{countOccurrence(2, h) + 1} << 40));
        }
    }
    if (tagLogCovers()) p.chain = c.chain;
}

void recordDrawVertices(s64 offset, u32 count, u32 stride, u32 posOffset, u64 primitiveKey, u32 colorOffset,
                        u32 colorSize, u32 posSize, u32 posFormat, u32 texOffset, u32 texSize, s32 projRecord) {
    Capture& c = capture();
    detail::PendingDrawTag& p = c.pending;
    const bool suppressed = p.suppressed;
    // The suppression holds for one recorded draw. The key is not consumed, so several primitives
    // after one noteDrawTag share it and are told apart by primitiveKey.
    p.suppressed = false;
    if (suppressed) p.key = 0;
    if (!capturing() || suppressed || count == 0 || count > kMaxDrawVertices) return;
    // Stride and position offset are stored in 16 bits, so larger values are declined here rather
    // than cut off. The byte count is multiplied in 64 bits.
    if (stride == 0 || stride > 0xFFFF || posOffset > 0xFFFF || !inTape(offset, u64{count} * stride)) return;
    MatrixRecord r;
    r.dataOffset = static_cast<u32>(offset);
    r.count = static_cast<u16>(count);
    r.kind = kKindDraw;
    r.stride = static_cast<u16>(stride);
    r.posOffset = static_cast<u16>(posOffset);
    r.site = p.site;
    r.category = p.category;
    r.key = p.key ? mix64(p.key ^ primitiveKey) : 0;
    stampInScope(r);
    // A colour that would reach past the vertex is left out, and the record then carries no
    // colour; the texture coordinates below follow the same rule.
    if (colorSize != 0 && colorOffset + colorSize <= stride) {
        r.colorOffset = static_cast<u16>(colorOffset);
        r.colorSize = static_cast<u8>(colorSize);
    }
    // A nonzero position size is what marks a 2-D draw; the size itself is then kept in `source`.
    const bool twoD = posSize != 0;
    if (twoD) {
        r.policy = kPolicyFlat;
        r.source = posSize;
        r.posFormat = static_cast<u16>(posFormat);
        if (texSize != 0 && texOffset + texSize <= stride) {
            r.texOffset = static_cast<u16>(texOffset);
            r.texSize = static_cast<u8>(texSize);
        }
    }
    r.point = (r.key != 0 && !twoD) ? p.point : -1;
    if (r.key != 0) r.flag1 = p.flag1;
    r.group = p.group;
    p.group = 0;
    r.slotRecord = p.slotRecord;
    r.projRecord = projRecord;
    // Makes sure a draw row exists, because the next line takes the index of the newest one and an
    // empty list would give -1.
    if (c.drawKeys.empty()) detail::appendDrawRow(primitiveKey, 0);
    r.drawIndex = static_cast<s32>(c.drawKeys.size() - 1);
    const u32 index = static_cast<u32>(c.records.size());
    if (r.group != 0 && r.group <= c.textGroups.size()) {
        TextGroup& g = c.textGroups[r.group - 1];
        // The group was noted when the draw began and may have been closed since. Its end then
        // moves to include this record: end 40 and index 42 give 43. An end of -1 means the group
        // is still open and needs nothing.
        if (g.end != -1 && static_cast<u32>(g.end) <= index) g.end = static_cast<s32>(index + 1);
    }
    if (drawsLogActive()) drawsLogf("  #%u verts %u stride %u pos@%u", index, count, stride, posOffset);
    if (tagLogCovers()) {
        const u32 firstColor = r.colorSize ? readBE32(tapeAt(s64{r.dataOffset} + r.colorOffset)) : 0;
        const bool chain = r.key == 0;
        tagLog().printfUnlocked(
            "f%llu #%u verts %s key %016llX site %08X slot %u src %08X depth %d view -1 role %u clr %u@%u %08X%s%s\n",
            tagFrame(), index, categoryName(r.category), static_cast<unsigned long long>(r.key), r.site, stride, count,
            c.scopeDepth, twoD ? 2u : 0u, r.colorSize, r.colorOffset == kNoOffset ? 0u : r.colorOffset,
            r.colorSize >= 4 ? firstColor : 0u, chain ? " chain " : "", chain ? p.chain.c_str() : "");
        if (twoD && (r.posFormat & 0x100)) {
            // Starts from an inverted box so that the first vertex sets both corners.
            float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
            const std::span<const u8> bytes(c.buffer.data(), static_cast<size_t>(tapeOffset()));
            for (u32 v = 0; v < count; ++v) {
                float x, y;
                if (!readXY(bytes, r, v, x, y)) break;
                lo[0] = std::min(lo[0], x);
                lo[1] = std::min(lo[1], y);
                hi[0] = std::max(hi[0], x);
                hi[1] = std::max(hi[1], y);
            }
            const u32 uv = r.texSize >= 4 ? readBE32(tapeAt(s64{r.dataOffset} + r.texOffset)) : 0;
            tagLog().printfUnlocked("f%llu #%u 2d bounds %.2f %.2f %.2f %.2f uv %08X fmt %X n %u\n", tagFrame(), index,
                                    lo[0], lo[1], hi[0], hi[1], uv, r.posFormat, count);
        }
    }
    // Compared before the append: if every earlier record is already stamped, the mark moves past
    // this one too, otherwise it stays on the oldest record still waiting.
    const bool nothingWaiting = c.firstUnstamped == index;
    c.records.push_back(r);
    if (nothingWaiting) c.firstUnstamped = index + 1;
}

void openDrawRange(s64 start) {
    Capture& c = capture();
    if (c.drawRanges.empty()) return;
    // An end of -1 marks the range as open. pendingDraw remembers the row for the later close,
    // while setDrawRange fills in both ends and leaves nothing pending.
    c.drawRanges.back() = {static_cast<s32>(start), -1};
    c.pendingDraw = static_cast<s32>(c.drawRanges.size() - 1);
}

void setDrawRange(s64 start, s64 end) {
    Capture& c = capture();
    if (start < 0 || end < 0 || c.drawRanges.empty()) return;
    c.drawRanges.back() = {static_cast<s32>(start), static_cast<s32>(end)};
    c.pendingDraw = -1;
}

void closePipeDraw() { closeOpenDraw(tapeOffset()); }

void setDrawPoint(float x, float y, float z) {
    Capture& c = capture();
    if (!c.drawPoints.empty()) c.drawPoints.back() = {x, y, z};
}

void recordListDraw(const float points[10][3], u16 slotMask) {
    Capture& c = capture();
    if (c.drawKeys.empty()) return;
    ListDraw d;
    d.drawIndex = static_cast<s32>(c.drawKeys.size() - 1);
    d.slotMask = slotMask;
    for (int s = 0; s < 10; ++s) d.points[s] = {points[s][0], points[s][1], points[s][2]};
    c.listDraws.push_back(d);
}

void forgetSlotsInRange(u32 firstWord, u32 count) {
    if (!judderLog().isOpen() || count == 0) return;
    Capture& c = capture();
    const u64 end = u64{firstWord} + count;
    // Slot s covers words 12s to 12s + 11, and a partial overlap is enough: 8 words from word 20
    // clear slots 1 and 2. Only the judder table is touched, which is filled only while its log is
    // open.
    for (u32 s = 0; s < 10; ++s)
        if (u64{12 * s} < end && u64{12 * s + 12} > firstWord) c.judderSlots[s] = -1;
}

u64 arrayTagKey() {
    Capture& c = capture();
    if (!capturing() || untagged(c)) return 0;
    u8 category;
    // Draws from this call site and scope use the same occurrence counter, so each call here moves
    // the number of the next draw up by one.
    const u64 key = recordKey(kKindDraw, 0x41525241, 0, category);
    if (tagLogCovers())
        tagLog().printfUnlocked("f%llu array %s key %016llX site %08X depth %d chain %s\n", tagFrame(),
                                categoryName(category), static_cast<unsigned long long>(key), c.site, c.scopeDepth,
                                c.chain.c_str());
    // Outside an object the key is 0 and the result is the bare constant, so it differs from the 0
    // returned when nothing is captured.
    return key ^ 0xA77A1ull;
}

// ---- text groups and clips -------------------------------------------------------------------

void beginTextGroup(s32 key, u8 flag) {
    Capture& c = capture();
    const bool outermost = c.groupNesting == 0;
    // Counted before the checks, so endTextGroup stays balanced even when no group is made. Inner
    // groups only raise the count, and their records go to the outermost group.
    ++c.groupNesting;
    if (!outermost || !capturing() || c.untaggedDepth != 0 || c.textGroups.size() >= kMaxTextGroups) return;
    c.textGroups.push_back({key, static_cast<s32>(c.records.size()), -1, flag});
    c.currentGroup = static_cast<u16>(c.textGroups.size());
}

void resumeTextGroup(s32 key) {
    Capture& c = capture();
    const bool outermost = c.groupNesting == 0;
    ++c.groupNesting;
    if (!outermost) return;
    // When this tape has no group with the key, the current group stays as it was and nothing new
    // is created.
    if (TextGroup* g = newestGroupWithKey(key)) c.currentGroup = static_cast<u16>(g - c.textGroups.data() + 1);
}

void endTextGroup() {
    Capture& c = capture();
    if (c.groupNesting <= 0) return;
    const bool last = c.groupNesting == 1;
    --c.groupNesting;
    if (!last || c.currentGroup == 0) return;
    if (c.currentGroup <= c.textGroups.size()) {
        TextGroup& g = c.textGroups[c.currentGroup - 1];
        const s32 count = static_cast<s32>(c.records.size());
        // A resumed group already has an end; the larger value is kept so that it never shrinks.
        g.end = g.end == -1 ? count : std::max(g.end, count);
    }
    c.currentGroup = 0;
}

void enterGroupOwner(s32 key) {
    Capture& c = capture();
    // Only the outermost owner sets the key. Nested owners are counted and otherwise ignored, and
    // the key is cleared when the outermost one leaves.
    if (c.groupOwnerDepth++ == 0) c.groupOwnerKey = key;
}

void leaveGroupOwner() {
    Capture& c = capture();
    if (c.groupOwnerDepth <= 0) return;
    if (--c.groupOwnerDepth == 0) c.groupOwnerKey = 0;
}

void recordGroupViewport(s64 offset, float scale, float xShift) { recordClip(offset, kClipViewport, scale, xShift); }
void recordGroupScissor(s64 offset, float scale, float xShift) { recordClip(offset, kClipScissor, scale, xShift); }

// ---- depths -----------------------------------------------------------------------------------

void enterSnapScope() { ++capture().snapDepth; }
// Returns the depth before the decrement, so 0 tells the caller that there was no matching enter.
s32 leaveSnapScope() {
    s32& d = capture().snapDepth;
    const s32 old = d;
    decrementDepth(d);
    return old;
}
void enterUntaggedScope() { ++capture().untaggedDepth; }
s32 leaveUntaggedScope() {
    s32& d = capture().untaggedDepth;
    const s32 old = d;
    decrementDepth(d);
    return old;
}
void enterShadowKindScope() { ++capture().shadowKindDepth; }
void leaveShadowKindScope() { decrementDepth(capture().shadowKindDepth); }
void enterShadowPolicyScope() { ++capture().shadowPolicyDepth; }
s32 leaveShadowPolicyScope() {
    s32& d = capture().shadowPolicyDepth;
    const s32 old = d;
    decrementDepth(d);
    return old;
}

// ---- sky marks, beams, shadow view, the tag log --------------------------------------------------

void beginSkyMark() { capture().skyMarks.push_back(static_cast<u32>(capture().records.size())); }

void endSkyMark() {
    Capture& c = capture();
    if (c.skyMarks.empty()) return;
    // Every record added since the innermost mark is flagged, including those of marks nested
    // inside it. With no mark open, as after a tape reset in between, the function returns above.
    const u32 from = c.skyMarks.back();
    c.skyMarks.pop_back();
    for (size_t i = from; i < c.records.size(); ++i) c.records[i].sky = 1;
}

void recordBeamEntries(s64 offset, u32 count) {
    Capture& c = capture();
    // The block is a 4-byte header and 88 bytes per entry, so 3 entries need 4 + 264 = 268 bytes.
    // The count must fit the single header byte it is checked against below.
    if (!capturing() || count == 0 || count > 0xFF || !inTape(offset, 4 + 88 * u64{count})) return;
    const u8* p = tapeAt(offset);
    if (p[0] != 0x50 || p[3] != count) return;
    c.beamBlocks.push_back({static_cast<u32>(offset + 4), count});
    for (u32 i = 0; i < count; ++i) {
        const u32 w = readBE32(p + 4 + 88 * i + 36);
        const u32 owner = ((w & 0x80000000u) && (w >> 16) < 0x8180) ? w : w ^ 0x57000000u;
        const u32 g = isMainRam(owner) ? objectGeneration(owner) : 0;
        // Pushes one key per entry, 0 for an empty word, so that keys and entries keep the same
        // order. The generation makes a reused owner address count as a different beam.
        c.beamKeys.push_back(w ? mix64(g ^ (u64{w} << 20)) : 0);
    }
}

void setShadowView(const float blocks[3][12]) {
    Capture& c = capture();
    if (!capturing()) return;
    c.shadowView.valid = 1;
    std::memcpy(c.shadowView.blocks, blocks, sizeof c.shadowView.blocks);
}

bool tagLogActive() { return capturing() && capture().tagLogFrame >= 0; }

void tagLogMark(const char* text) {
    if (!tagLogActive()) return;
    tagLog().printfUnlocked("f%llu #%u mark %s\n", tagFrame(), static_cast<unsigned>(capture().records.size()), text);
}

void markCopyDisp(s64 offset, u64 destination, u32 frame) {
    if (offset < 0 || !capturing()) return;
    Capture& c = capture();
    // Only the latest mark is kept; a second call replaces the first.
    c.copyMarkOffset = offset;
    c.copyMarkValue = destination;
    c.copyMarkFrame = frame;
}

// ---- per tape -------------------------------------------------------------------------------------

namespace detail {

void resetTagsForTape() {
    Capture& c = capture();
    // Clears what refers to positions in the old tape. The scope stack, the depths and the
    // generations survive, because scopes can be open across the change.
    c.slots.fill(-1);
    c.judderSlots.fill(-1);
    c.newestProjection = -1;
    c.currentGroup = 0;
    c.groupNesting = 0;
    // Occurrence numbers restart at 0 with each tape, so the same sequence of loads yields the
    // same keys in two tapes, which is what lets their records be paired.
    c.count1.clear();
    c.count2.clear();
    c.lastPeekKey = 0;
    c.skyMarks.clear();
    c.pending = PendingDrawTag{};
}

void resetTagsForTest() {
    Capture& c = capture();
    resetTagsForTape();
    // Also drops the state that outlives a tape, so one test's open scopes, rules and generations
    // cannot change the keys of the next.
    c.untaggedDepth = c.snapDepth = c.shadowKindDepth = c.shadowPolicyDepth = c.scopeDepth = c.groupOwnerDepth = 0;
    c.groupOwnerKey = 0;
    c.currentPosMatrix = 0;
    c.shadowPass = 0;
    c.projectionFlag = 0;
    c.site = 0;
    c.peekKey = 0;
    c.peekActive = false;
    c.generations.clear();
    c.generationBase = 0;
    c.rules.clear();
    c.chain.clear();
}

}  // namespace detail

}  // namespace recomp::interp
