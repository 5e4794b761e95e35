// Live vertex-array copies and the race check. Outside capture the command
// processor runs behind the game on its own thread: a draw's arrays are
// read some time after the game issued it, and a game that rewrites an
// array for its next draw changes what the earlier one shows. With vertex
// snapshots on (QV_VTX_SNAP), the bytes each indexed draw and display list
// reads are copied into a short-lived arena when they are issued and the
// draw's array loads point at the copies, with the copy's size so no index
// reads past it. The race check (QV_VTX_RACE) keeps the guest ranges that
// unprocessed draws still read live and reports game stores into them.
//
// Game thread only (the host bodies of the GX calls and the guest store
// watch). The FIFO's published and processed positions are read from its
// atomics; an arena is reused only once the processor has passed every
// draw that read from it.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>

#include <xxhash.h>

#include "prism/gx/fifo.h"
#include "prism/gx/guest_window.h"
#include "prism/gx/gx.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/interp/array_scan.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/capture_state.h"
#include "src/recomp/game/interp/gx_capture.h"
#include "src/recomp/game/interp/interp.h"
#include "src/recomp/game/interp/switches.h"
#include "support/environment.h"

namespace recomp::interp {

namespace {

namespace fifo = prism::gx::fifo;
using detail::kArraySlots;
using detail::ScanRange;

constexpr u32 kFirstAttr = 9, kLastIndexedAttr = 20, kIndexedSlots = kLastIndexedAttr - kFirstAttr + 1;
constexpr u32 kChunk = 1u << 20, kOwnBlock = 256u << 10;
// Arena memory the processor has not yet passed, kept aside; past this the
// game thread waits for the processor instead.
constexpr u64 kHeldLimit = 64ull << 20;
constexpr size_t kRaceQueueLimit = 1u << 16;
constexpr u32 kRaceReports = 40;
constexpr u32 kListVariants = 4;
constexpr size_t kListsKept = 50000;

// Arena memory, trusted by the renderer for as long as it lives: it is freed
// only once the processor has passed every draw that read it.
struct Memory {
    std::unique_ptr<u8[]> bytes;
    prism::gx::TrustedHostRange trust;  // after `bytes`: removed before they are freed
    u8* get() const { return bytes.get(); }
};

Memory zeroed(size_t n) {
    Memory m{std::unique_ptr<u8[]>(new u8[n]()), {}};
    m.trust = {m.get(), n};
    return m;
}

struct Arena {
    std::vector<Memory> chunks;
    size_t chunk = 0;
    u32 used = 0;
    std::vector<Memory> blocks;
    u64 lastUse = 0;  // FIFO stream position after the last frame that used it
    u64 bytes() const { return u64{chunks.size()} * kChunk; }
};

struct Held {
    u64 position = 0;
    u64 bytes = 0;
    std::vector<Memory> memory;
};

struct LiveCopy {
    u8* copy = nullptr;
    u32 size = 0;
};

struct RaceEntry {
    u32 start = 0, end = 0;
    u64 position = 0;
};

struct Pending {
    bool armed = false;
    u32 format = 0, count = 0, size = 0;
    s64 load[kIndexedSlots];  // FIFO buffer offset of the load issued for each slot, -1 none
    std::vector<u8> indices;
};

// What a display list of one layout reads, kept so that a list drawn again
// is not walked again. The layout hash covers every byte of the list (a
// list whose indices changed reads other elements) and the vertex
// descriptors and attribute sizes of the formats its draws use.
struct ListVariant {
    u64 hash = 0;
    u8 formats = 0;
    bool unparsable = false;
    ScanRange ranges[kArraySlots];
};

// Variants grow as layouts come (most lists keep one).
struct ListEntry {
    std::vector<ListVariant> variants;
    u8 next = 0;  // the oldest, overwritten once all are used
};

struct Stats {
    u32 frames = 0, draws = 0, hits = 0, live = 0, loads = 0;
    u64 bytes = 0, nanos = 0, races = 0;
};

struct State {
    bool envSet = false;
    bool snap = false;
    bool race = false;
    bool log = false;
    Arena arenas[3];
    int current = 0;
    std::deque<Held> held;
    u64 heldBytes = 0;
    std::unordered_map<u32, LiveCopy> copies;
    u8* redirect[kArraySlots] = {};
    u32 redirectSize[kArraySlots] = {};
    Pending pending;
    ScanRange ranges[kArraySlots];
    std::unordered_map<u64, ListEntry> lists;
    std::deque<RaceEntry> queue;
    u32 queueLow = 0xFFFFFFFF, queueHigh = 0;
    std::vector<RaceEntry> waiting;
    Stats period;
    u64 raceTotal = 0;
    u32 reportFrame = 0;
    u32 reportsThisPeriod = 0;
    u32 waits = 0;
};

State makeState() {
    State s;
    const char* snap = support::envText("QV_VTX_SNAP");
    s.envSet = snap && *snap;
    s.snap = s.envSet && snap[0] != '0';
    const char* race = support::envText("QV_VTX_RACE");
    s.race = race && *race && race[0] != '0';
    s.log = s.race || support::envFlag("QV_VTX_SNAP_LOG");
    return s;
}

State& state() {
    static State s = makeState();
    return s;
}

bool (*g_setting)() = nullptr;

bool validBase(u32 base) { return (base & 0xB0000000u) == 0x80000000u; }

bool snapshotsWanted() { return state().snap && !capturing() && !fifo::is_recording(); }

// A draw or list whose arrays were seen to, and the time it took.
void countDraw(bool readLive, s64 began) {
    Stats& p = state().period;
    ++p.draws;
    if (readLive) ++p.live;
    p.nanos += static_cast<u64>(steadyNanos() - began);
}

void setRedirect(u32 slot, const LiveCopy& c) {
    State& s = state();
    s.redirect[slot] = c.copy;
    s.redirectSize[slot] = c.size;
}

// Frees arena memory kept aside once the processor has passed it.
void releaseHeld(u64 processed) {
    State& s = state();
    while (!s.held.empty() && s.held.front().position <= processed) {
        s.heldBytes -= s.held.front().bytes;
        s.held.pop_front();
    }
}

u8* allocate(u32 size) {
    State& s = state();
    Arena& a = s.arenas[s.current];
    size = (size + 31) & ~31u;
    if (size > kOwnBlock) {
        a.blocks.push_back(zeroed(size));
        return a.blocks.back().get();
    }
    if (a.chunk < a.chunks.size() && a.used + size > kChunk) {
        ++a.chunk;
        a.used = 0;
    }
    if (a.chunk >= a.chunks.size()) {
        a.chunks.push_back(zeroed(kChunk));
        a.chunk = a.chunks.size() - 1;
        a.used = 0;
    }
    u8* p = a.chunks[a.chunk].get() + a.used;
    a.used += size;
    return p;
}

// A copy of the first `extent` bytes of a slot's array, made now (or
// earlier this frame when that copy is long enough); null when the array
// cannot be copied.
LiveCopy liveArrayCopy(u32 slot, u64 extent) {
    u32 base, stride;
    if (!detail::arraySlot(slot, base, stride) || !validBase(base)) return {};
    const u32 offset = base & 0x1FFFFFFu;
    if (offset >= kMem1Size || extent == 0) return {};
    const u32 n = static_cast<u32>(std::min<u64>(extent, kMem1Size - offset));
    State& s = state();
    auto it = s.copies.find(base);
    if (it != s.copies.end() && it->second.size >= n) return it->second;
    u32 size = 256;
    while (size < n) size <<= 1;
    u8* copy = allocate(size);
    std::memcpy(copy, hostp(base), n);
    s.period.bytes += n;
    const LiveCopy c{copy, size};
    s.copies[base] = c;
    return c;
}

void noteRaceRange(u32 slot, const ScanRange& r) {
    State& s = state();
    if (!s.race) return;
    u32 base, stride;
    if (!detail::arraySlot(slot, base, stride) || !validBase(base)) return;
    const u64 offset = base & 0x1FFFFFFu;
    const u64 start = offset + u64{stride} * static_cast<u64>(r.lowest);
    const u64 end = offset + r.elementBytes + static_cast<u64>(r.highest) * stride;
    s.waiting.push_back(
        {static_cast<u32>(std::min<u64>(start, 0xFFFFFFFF)), static_cast<u32>(std::min<u64>(end, 0xFFFFFFFF)), 0});
}

void issueLoad(u32 slot, const u8* data, u32 size) {
    u32 base, stride;
    if (!detail::arraySlot(slot, base, stride)) stride = 0;
    GXSetArray(slot + kFirstAttr, data, size, static_cast<u8>(stride));
}

// Points every redirected load back at guest memory.
void restoreRedirects() {
    State& s = state();
    for (u32 i = 0; i < kArraySlots; ++i) {
        if (!s.redirect[i]) continue;
        u32 base, stride;
        setRedirect(i, {});
        if (detail::arraySlot(i, base, stride)) issueLoad(i, hostp(base), 0);
    }
}

// Rewrites the pointer and size of an unpublished array load in the FIFO.
bool patchLoad(s64 at, u32 slot, const LiveCopy& c) {
    u32 base, stride;
    if (!detail::arraySlot(slot, base, stride)) return false;
    const u8* buffer = fifo::buffer_data();
    const u32 size = fifo::buffer_size();
    const u64 live = reinterpret_cast<uintptr_t>(hostp(base));
    for (u64 p = static_cast<u64>(at); p < static_cast<u64>(at) + 16 && p + 12 <= size; ++p) {
        u64 v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | buffer[p + i];
        if (v != live) continue;
        const u64 copy = reinterpret_cast<uintptr_t>(c.copy);
        fifo::patch_u32(static_cast<u32>(p), static_cast<u32>(copy >> 32));
        fifo::patch_u32(static_cast<u32>(p + 4), static_cast<u32>(copy));
        fifo::patch_u32(static_cast<u32>(p + 8), c.size);
        return true;
    }
    return false;
}

void rotateArena() {
    State& s = state();
    const u64 processed = fifo::processed_position();
    s.arenas[s.current].lastUse = fifo::stream_position();
    s.current = (s.current + 1) % 3;
    Arena& next = s.arenas[s.current];
    if (next.lastUse > processed) {
        // The processor has not passed the draws that read this arena yet:
        // its memory is kept aside, and the arena starts afresh.
        Held h{next.lastUse, next.bytes(), {}};
        for (Memory& m : next.chunks) h.memory.push_back(std::move(m));
        for (Memory& m : next.blocks) h.memory.push_back(std::move(m));
        s.heldBytes += h.bytes;
        s.held.push_back(std::move(h));
        next.chunks.clear();
        ++s.waits;
        if (s.heldBytes > kHeldLimit) {
            fifo::drain();
            releaseHeld(fifo::processed_position());
        }
    }
    next.blocks.clear();
    next.chunk = 0;
    next.used = 0;
    releaseHeld(processed);
}

constexpr u64 kFnvPrime = 0x100000001B3ull;

u64 fnvByte(u64 h, u8 b) { return (h ^ b) * kFnvPrime; }

// The layout hash of a list whose bytes hash to `content`, under the
// formats of `mask`.
u64 layoutHash(u64 content, u32 size, u8 mask) {
    u64 h = 0xCBF29CE484222325ull ^ size;
    for (int i = 0; i < 8; ++i) h = fnvByte(h, static_cast<u8>(content >> (8 * i)));
    for (u32 a = 0; a <= kLastIndexedAttr; ++a) h = fnvByte(h, detail::vtxDescType(a));
    for (u32 f = 0; f < 8; ++f) {
        if (!(mask >> f & 1)) continue;
        for (u32 a = 0; a <= kLastIndexedAttr; ++a) h = fnvByte(h, static_cast<u8>(detail::vtxAttrSize(f, a) + 1));
    }
    return h;
}

// The ranges a list reads under the current vertex layout: from the cache
// when a variant of it matches, else walked and kept.
const ListVariant& listRanges(const u8* list, u32 size) {
    State& s = state();
    const u64 key = static_cast<u64>(reinterpret_cast<uintptr_t>(list)) ^ (u64{size} << 48);
    const u64 content = XXH3_64bits(list, size);
    auto found = s.lists.find(key);
    if (found != s.lists.end()) {
        for (const ListVariant& v : found->second.variants) {
            if (v.hash != layoutHash(content, size, v.formats)) continue;
            ++s.period.hits;
            return v;
        }
    }
    ListVariant v;
    detail::StreamWalk walk;
    detail::parseStream(list, size, false, v.ranges, &walk);
    v.formats = walk.formats;
    v.unparsable = walk.unparsed;
    v.hash = layoutHash(content, size, v.formats);
    if (found == s.lists.end()) {
        if (s.lists.size() > kListsKept) s.lists.clear();
        found = s.lists.try_emplace(key).first;
    }
    ListEntry& e = found->second;
    if (e.variants.size() < kListVariants) {
        e.variants.push_back(v);
        return e.variants.back();
    }
    ListVariant& oldest = e.variants[e.next];
    e.next = static_cast<u8>((e.next + 1) % kListVariants);
    oldest = v;
    return oldest;
}

}  // namespace

bool vtxRaceWatch() { return state().race; }

bool checkVertexRace(u32 address, int size) {
    State& s = state();
    if (s.queue.empty()) return false;
    const u64 start = address & 0x1FFFFFFu, end = start + static_cast<u32>(size);
    if (end <= s.queueLow || start >= s.queueHigh) return false;
    const u64 processed = fifo::processed_position();
    while (!s.queue.empty() && s.queue.front().position <= processed) s.queue.pop_front();
    if (s.queue.empty()) {
        s.queueLow = 0xFFFFFFFF;
        s.queueHigh = 0;
        return false;
    }
    for (const RaceEntry& e : s.queue) {
        if (!(e.start < end && start < e.end)) continue;
        ++s.period.races;
        if (s.reportsThisPeriod < kRaceReports) {
            ++s.reportsThisPeriod;
            logf("[vtxrace] frame %u: store to %08X, read by a draw %llu bytes ahead of Prism (range %08X-%08X)",
                 s.reportFrame, address, static_cast<unsigned long long>(e.position - processed), e.start | 0x80000000u,
                 e.end | 0x80000000u);
        }
        return true;
    }
    return false;
}

void noteWatchedStore(u32 address, int size) {
    if (!vtxRaceWatch() || !checkVertexRace(address, size)) return;
    u32 fn = 0, caller = 0;
    lastCall(fn, caller);
    logf("[vtxrace] store%d %08X while an unprocessed draw reads it live, in %08X (thread %08X)", size * 8, address, fn,
         currentGuestThreadAddress());
}

void snapshotDrawArrays(u32 format, u32 count) {
    State& s = state();
    Pending& d = s.pending;
    d.armed = false;
    const bool want = snapshotsWanted();
    if (!want && !s.race) return;
    if (capturing() || fifo::is_recording()) return;
    format &= 7;
    const u32 size = vertexSize(format);
    bool indexed = false;
    for (u32 a = kFirstAttr; a <= kLastIndexedAttr; ++a) {
        const u32 slot = a - kFirstAttr;
        d.load[slot] = -1;
        const u8 desc = detail::vtxDescType(a);
        if (desc != 2 && desc != 3) continue;
        indexed = true;
        if (!want) continue;
        u32 base, stride;
        if (detail::arraySlot(slot, base, stride) && validBase(base)) {
            // Issued again right before the draw, so that it can be pointed
            // at the copy while it is still unpublished.
            d.load[slot] = fifo::buffer_size();
            issueLoad(slot, hostp(base), 0);
            s.redirect[slot] = nullptr;
        } else if (s.redirect[slot]) {
            if (detail::arraySlot(slot, base, stride)) issueLoad(slot, hostp(base), 0);
            s.redirect[slot] = nullptr;
        }
    }
    if (!indexed || count == 0 || size == 0) return;
    d.armed = true;
    d.format = format;
    d.count = count;
    d.size = size;
    d.indices.clear();
}

void pipeIndexBytes(u32 value, int size) {
    Pending& d = state().pending;
    if (!d.armed) return;
    for (int i = size - 1; i >= 0; --i) d.indices.push_back(static_cast<u8>(value >> (8 * i)));
}

bool pipeIndexArmed() { return state().pending.armed; }

void finishDrawSnapshot() {
    State& s = state();
    Pending& d = s.pending;
    if (!d.armed) return;
    d.armed = false;
    const s64 began = steadyNanos();
    for (ScanRange& r : s.ranges) r = ScanRange{};
    if (d.indices.size() < u64{d.count} * d.size) return;
    detail::scanIndices(d.format, d.indices.data(), d.count, d.size, s.ranges);
    const bool want = snapshotsWanted();
    const u64 bufferBase = fifo::stream_position() - fifo::buffer_size();
    bool readLive = false;
    for (u32 slot = 0; slot < kIndexedSlots; ++slot) {
        const ScanRange& r = s.ranges[slot];
        if (r.highest < 0) continue;
        bool copied = false;
        if (want && d.load[slot] >= 0 && fifo::published_position() <= bufferBase + static_cast<u64>(d.load[slot])) {
            u32 base, stride;
            detail::arraySlot(slot, base, stride);
            const LiveCopy c = liveArrayCopy(slot, r.elementBytes + static_cast<u64>(r.highest) * stride);
            if (c.copy && patchLoad(d.load[slot], slot, c)) {
                setRedirect(slot, c);
                ++s.period.loads;
                copied = true;
            }
        }
        if (!copied) {
            readLive = true;
            noteRaceRange(slot, r);
        }
    }
    countDraw(readLive, began);
}

void snapshotDisplayListArrays(const void* list, u32 size) {
    State& s = state();
    const bool want = snapshotsWanted();
    if (!want && !s.race) return;
    if (capturing() || fifo::is_recording() || !list || size == 0) return;
    const s64 began = steadyNanos();
    const ListVariant& v = listRanges(static_cast<const u8*>(list), size);
    const bool unparsed = v.unparsable;
    bool readLive = false;
    for (u32 slot = 0; slot < kArraySlots; ++slot) {
        u32 base, stride;
        if (!detail::arraySlot(slot, base, stride)) continue;
        ScanRange r = v.ranges[slot];
        if (unparsed) {
            // Which elements the list reads is not known: it reads live.
            r = {0, stride ? 0x10000 / stride : 0x10000, 0};
        } else if (r.highest < 0) {
            continue;
        }
        LiveCopy c;
        if (want && !unparsed) c = liveArrayCopy(slot, r.elementBytes + static_cast<u64>(r.highest) * stride);
        if (c.copy) {
            if (s.redirect[slot] != c.copy || s.redirectSize[slot] != c.size) {
                issueLoad(slot, c.copy, c.size);
                setRedirect(slot, c);
                ++s.period.loads;
            }
            continue;
        }
        if (s.redirect[slot]) {
            issueLoad(slot, hostp(base), 0);
            setRedirect(slot, {});
        }
        readLive = true;
        noteRaceRange(slot, r);
    }
    countDraw(readLive, began);
}

void queueRaceRanges() {
    State& s = state();
    if (!s.race || s.waiting.empty()) return;
    const u64 position = fifo::stream_position();
    for (RaceEntry e : s.waiting) {
        e.position = position;
        s.queue.push_back(e);
        s.queueLow = std::min(s.queueLow, e.start);
        s.queueHigh = std::max(s.queueHigh, e.end);
    }
    s.waiting.clear();
    while (s.queue.size() > kRaceQueueLimit) s.queue.pop_front();
}

void vtxSnapFrameEnd() {
    State& s = state();
    s.pending.armed = false;
    if (!s.envSet && g_setting) s.snap = g_setting();
    if (capturing()) {
        for (u32 i = 0; i < kArraySlots; ++i) setRedirect(i, {});
    } else if (!fifo::is_recording()) {
        restoreRedirects();
    }
    s.copies.clear();
    rotateArena();
    ++s.period.frames;
    ++s.reportFrame;
    if (s.log && s.period.frames >= 300) {
        const Stats& p = s.period;
        s.raceTotal += p.races;
        logf(
            "[vtxsnap] %s: %u frames, %u draws (%u parsed, %u read live), %u loads, %.1f KiB/frame copied, %.3f "
            "ms/frame; stores into unprocessed live arrays: %llu (total %llu)",
            s.snap ? "on" : "off", p.frames, p.draws, p.draws - p.hits, p.live, p.loads,
            static_cast<double>(p.bytes) / 1024.0 / p.frames, static_cast<double>(p.nanos) / 1e6 / p.frames,
            static_cast<unsigned long long>(p.races), static_cast<unsigned long long>(s.raceTotal));
        s.period = Stats{};
        s.reportsThisPeriod = 0;
    }
}

void setVertexSnapshotSetting(bool (*reader)()) { g_setting = reader; }

namespace detail {

void clearRedirect(u32 slot) {
    if (slot < kArraySlots) setRedirect(slot, {});
}

void clearLiveCopies() { state().copies.clear(); }

void setLiveSnapshotsForTest(bool snap, bool race) {
    State& s = state();
    s = State{};
    s.envSet = true;
    s.snap = snap;
    s.race = race;
}

LiveSnapshotCounts liveSnapshotCounts() {
    const State& s = state();
    return {s.period.draws, s.period.live, s.period.loads, s.period.races, s.period.bytes,
            s.heldBytes,    s.waits,       s.period.hits,  s.lists.size()};
}

}  // namespace detail

}  // namespace recomp::interp
