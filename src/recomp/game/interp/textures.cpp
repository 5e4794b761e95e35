// Texture and palette copies of a captured frame. The loads in a tape point
// at guest memory, which the game may have rewritten by the time the tape
// is replayed; so each captured load gets a copy of the bytes it reads
// (shared between loads and frames when the bytes are the same), and the
// load in the tape is pointed at the copy. Textures an EFB copy wrote stay
// as they are: the renderer serves those from the copy itself.
//
// Game thread only; nothing here is locked. Copies reach the present side
// inside the tapes, by shared ownership, and never change after creation.
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "prism/gx/guest_window.h"
#include "prism/gx/gx.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/capture_state.h"
#include "src/recomp/game/interp/gx_capture.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/vertex_values.h"

namespace recomp::interp {

struct TextureSnapshot {
    std::vector<u8> bytes;
    prism::gx::TrustedHostRange trust;  // after `bytes`: removed before they are freed
};

namespace {

using SnapshotRef = std::shared_ptr<const TextureSnapshot>;

constexpr u32 kNoOffset32 = 0xFFFFFFFF;
constexpr size_t kMaxCopyRanges = 128;
constexpr u16 kTextureLoad = 0x0030, kPaletteLoad = 0x0031;

struct Entry {
    SnapshotRef snapshot;
    u32 stamp = 0;    // frame of last use
    u32 checked = 0;  // frame the guest bytes were last compared with the copy
};

struct CopyRange {
    u32 start = 0, end = 0;
    u64 hash = 0;
    u32 checked = 0;
};

struct State {
    std::unordered_map<u64, Entry> byObject, byContent;
    std::vector<std::pair<u64, SnapshotRef>> retained;
    std::vector<CopyRange> ranges;
    u32 mapKeys[8] = {};
    u32 frame = 0;
    u32 loads = 0, copyBacked = 0, fromCopies = 0;
    u64 copied = 0;
    State() {
        byObject.max_load_factor(1.0f);
        byContent.max_load_factor(1.0f);
        byObject.reserve(8);
        byContent.reserve(8);
    }
};

State& state() {
    static State s;
    return s;
}

u64 be64(const u8* p) { return u64{readBE32(p)} << 32 | readBE32(p + 4); }
void putBE64(u8* p, u64 v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<u8>(v >> (56 - 8 * i));
}

// A host pointer as a MEM1 offset, kNoOffset32 outside.
u32 guestOffset(u64 host) {
    const u64 base = reinterpret_cast<uintptr_t>(g_mem);
    if (!g_mem || host < base || host - base >= kMem1Size) return kNoOffset32;
    return static_cast<u32>(host - base);
}

u64 hashBytes(u32 offset, u32 size) { return XXH3_64bits(g_mem + offset, size); }

// The payload of the first extension command `sub` within 255 bytes of a
// tape offset, with `need` payload bytes all in the tape; null when none.
u8* findPrismCommand(s64 offset, u16 sub, u32 need) {
    const s64 end = tapeOffset();
    if (offset < 0 || end < 0 || offset >= 0xFFFFFF00 || offset + 3 > end) return nullptr;
    u8* bytes = detail::capture().buffer.data();
    for (s64 p = offset; p < offset + 255 && p + 3 <= end; ++p) {
        if (bytes[p] != 0x50 || bytes[p + 1] != (sub >> 8) || bytes[p + 2] != (sub & 0xFF)) continue;
        return p + 3 + need <= end ? bytes + p + 3 : nullptr;
    }
    return nullptr;
}

// True when an EFB copy still backs bytes of [offset, offset + size): every
// overlapping range is checked once a frame, and dropped once the game has
// written other bytes there.
bool isCopyBacked(u32 offset, u32 size) {
    State& s = state();
    bool backed = false;
    for (size_t i = 0; i < s.ranges.size();) {
        CopyRange& r = s.ranges[i];
        if (!(r.start < u64{offset} + size && offset < r.end)) {
            ++i;
            continue;
        }
        if (r.checked != s.frame) {
            r.checked = s.frame;
            if (hashBytes(r.start, r.end - r.start) != r.hash) {
                s.ranges.erase(s.ranges.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
        }
        backed = true;
        ++i;
    }
    return backed;
}

u32 textureByteSize(u32 width, u32 height, u32 format, bool mipmapped) {
    u32 levels = 1;
    const u32 largest = std::max(width, height);
    if (mipmapped && largest >= 2) levels = static_cast<u32>(31 - __builtin_clz(largest)) + 1;
    return GXGetTexBufferSize(static_cast<u16>(width), static_cast<u16>(height), format, mipmapped ? 1 : 0,
                              static_cast<u8>(levels));
}

// The copy of [offset, offset + size) for an object key: the object's copy
// while the guest bytes still match it (compared once a frame, so a texture
// the game rewrites in place under the same object is copied again), else
// the copy of the same bytes under any key, else a new one.
const u8* snapshotTextureBytes(u64 key, u32 offset, u32 size) {
    State& s = state();
    const u32 n = std::min(size, kMem1Size - offset);
    const u8* guest = g_mem + offset;
    auto found = s.byObject.find(key);
    Entry* object = found != s.byObject.end() ? &found->second : nullptr;
    bool reuse = object && object->snapshot && object->snapshot->bytes.size() >= n;
    if (reuse && object->checked != s.frame) {
        reuse = std::memcmp(object->snapshot->bytes.data(), guest, n) == 0;
        if (reuse) object->checked = s.frame;
    }
    if (!reuse) {
        const u64 content = XXH3_64bits(guest, n) ^ (u64{n} << 40);
        Entry& e = s.byContent[content];
        if (!e.snapshot || e.snapshot->bytes.size() < n) {
            auto fresh = std::make_shared<TextureSnapshot>();
            fresh->bytes.assign(guest, guest + n);
            fresh->trust = {fresh->bytes.data(), fresh->bytes.size()};
            e.snapshot = std::move(fresh);
            s.copied += n;
        }
        e.stamp = s.frame;
        object = &s.byObject[key];  // may rehash: the content entry is in the other map
        object->snapshot = e.snapshot;
        object->checked = s.frame;
    }
    object->stamp = s.frame;
    if (s.retained.empty() || s.retained.back().second != object->snapshot)
        s.retained.emplace_back(key, object->snapshot);
    return object->snapshot->bytes.data();
}

}  // namespace

void noteTextureLoad(s64 tape, u32 map) {
    if (!capturing()) return;
    u8* p = findPrismCommand(tape, kTextureLoad, 42);
    if (!p) return;
    State& s = state();
    const u32 offset = guestOffset(be64(p + 1));
    const u32 width = readBE32(p + 9), height = readBE32(p + 13), format = readBE32(p + 17);
    const bool mipmapped = p[25] != 0;
    const u32 id = readBE32(p + 26), word = readBE32(p + 30);
    s.mapKeys[map & 7] = offset ^ format ^ (width << 20) ^ (height << 8);
    if (width == 0 || height == 0 || width > 1024 || height > 1024 || offset == kNoOffset32 || id == 0) return;
    const u32 size = textureByteSize(width, height, format, mipmapped);
    ++s.loads;
    const bool backed = size != 0 && isCopyBacked(offset, size);
    if (drawsLogActive())
        drawsLogf("texture %08X %ux%u fmt %u size %X%s", offset | 0x80000000u, width, height, format, size,
                  backed ? " copy-backed" : "");
    if (size == 0 || backed) {
        ++s.copyBacked;
        return;
    }
    ++s.fromCopies;
    const u8* copy = snapshotTextureBytes(u64{id} << 32 | word, offset, size);
    putBE64(p + 34, reinterpret_cast<uintptr_t>(copy));
}

void noteTlutLoad(s64 tape) {
    if (!capturing()) return;
    u8* p = findPrismCommand(tape, kPaletteLoad, 23);
    if (!p) return;
    const u32 offset = guestOffset(be64(p + 1));
    const u32 entries = readBE16(p + 13);
    const u32 id = readBE32(p + 15), word = readBE32(p + 19);
    if (offset == kNoOffset32 || id == 0 || entries == 0) return;
    if (isCopyBacked(offset, entries * 2)) return;
    const u8* copy = snapshotTextureBytes(u64{id} << 32 | (word | 0x80000000u), offset, entries * 2);
    putBE64(p + 1, reinterpret_cast<uintptr_t>(copy));
}

void noteCopyRange(u32 destination, u32 size) {
    const u32 start = destination & 0x1FFFFFFu;
    if (!capturing() || size == 0 || start >= kMem1Size) return;
    State& s = state();
    const u32 end = start + std::min(size, kMem1Size - start);
    std::erase_if(s.ranges, [&](const CopyRange& r) { return r.start >= start && r.end <= end; });
    if (s.ranges.size() >= kMaxCopyRanges) s.ranges.erase(s.ranges.begin());
    // The bytes before the copy lands: the copy's own write is checked by
    // the renderer's refresh.
    s.ranges.push_back({start, end, hashBytes(start, end - start), s.frame});
}

void refreshCopyRanges(const void* host, u32 size) {
    const u32 offset = guestOffset(reinterpret_cast<uintptr_t>(host));
    if (offset == kNoOffset32) return;
    for (CopyRange& r : state().ranges)
        if (r.start < u64{offset} + size && offset < r.end) r.hash = hashBytes(r.start, r.end - r.start);
}

u64 textureKey(u32 map) { return state().mapKeys[map & 7]; }

namespace detail {

void finishTextureFrame(std::vector<std::pair<u64, std::shared_ptr<const TextureSnapshot>>>& out, u64& bytes) {
    State& s = state();
    out = std::move(s.retained);
    s.retained.clear();
    bytes = s.copied;
    if (switches().trace)
        logf("[interp] textures: %u loads, %u copy-backed, %u from copies (%llu bytes newly copied), %zu copy ranges",
             s.loads, s.copyBacked, s.fromCopies, static_cast<unsigned long long>(s.copied), s.ranges.size());
    s.loads = s.copyBacked = s.fromCopies = 0;
    s.copied = 0;
    ++s.frame;
    if (s.frame % 32 == 0) {
        const auto stale = [&](const auto& kv) { return s.frame - kv.second.stamp >= 121; };
        std::erase_if(s.byObject, stale);
        std::erase_if(s.byContent, stale);
    }
}

size_t textureSnapshotCount() { return state().byObject.size() + state().byContent.size(); }

void resetTexturesForTest() { state() = State{}; }

}  // namespace detail

}  // namespace recomp::interp
