// Vertex-array copies of a captured frame. Indexed attributes are read by
// the command processor from guest arrays; a tape replayed a game frame
// later would read whatever the game has written there since. So every
// array a captured draw indexes is copied, up to the highest element any
// draw of the frame reads, at the moment of that draw, and at the end of
// the frame the array loads in the tape are pointed at the copies, with
// the copy's size so that no index reads past it.
//
// Game thread only (inside the host bodies of the GX calls); nothing here
// is locked.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "prism/gx/gx.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/interp/array_scan.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/capture_state.h"
#include "src/recomp/game/interp/gx_capture.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/tags.h"
#include "src/recomp/game/interp/vertex_values.h"

namespace recomp::interp {

namespace {

constexpr u32 kSlots = detail::kArraySlots;
using detail::ScanRange;
constexpr u32 kFirstArrayAttr = 9, kLastIndexedAttr = 20;
// The copies of one tape stop growing here; later arrays are read live.
constexpr u64 kArrayBudget = 32ull << 20;
constexpr u32 kOutsideReports = 8;
constexpr u32 kScanReports = 20, kUnparsedTraces = 3;
constexpr u32 kListSlots = 10;

struct ArraySlot {
    u32 base = 0;
    u32 stride = 0;
    bool active = false;
    u64 key = 0;
    s32 record = -1;  // the slot's current load in the frame
};

// One array load in the tape.
struct ArrayRecord {
    u32 offset = 0;  // tape offset before the load
    s32 copy = -1;
    u64 key = 0;
    s32 format = -1;
    u32 base = 0;
    u16 stride = 0;
    u8 count = 0;
    u8 type = 0xFF;
    u8 frac = 0;
};

struct ArrayCopy {
    u32 base = 0;
    std::vector<u8> bytes;
    bool live = false;  // refused by the budget: its loads read guest memory
};

struct Frame {
    std::vector<ArrayRecord> records;
    std::vector<ArrayCopy> copies;
    std::unordered_map<u32, s32> byBase;
    u64 bytes = 0;
    // The GXBegin draw whose index bytes are being gathered.
    bool drawArmed = false;
    u32 drawFormat = 0, drawCount = 0, drawSize = 0;
    std::vector<u8> draw;
    // Pipe bytes outside a GXBegin draw: commands the game writes itself.
    std::vector<u8> raw;
    size_t rawPos = 0;
    s32 lastFormat = 0;
    // What the walks over lists and raw writes met this frame.
    struct {
        u32 unparsed = 0, prism = 0, layout = 0, matrices = 0, indexed = 0;
        u32 lastBad = 0;
    } scan;
};

// What a display-list walk of the captured frame tells the tagging: where
// the list lies in the tape (for its colour loads) and the bounds of the
// positions its draws read, overall and per position-matrix slot.
struct ListNotes {
    s64 tape = -1;
    bool any = false;
    float lo[3], hi[3];
    u16 mask = 0;
    float slotLo[kListSlots][3], slotHi[kListSlots][3];
};

ArraySlot g_slots[kSlots];
Frame g_frame;
u32 g_outsideReports = 0;
bool g_budgetReported = false;
u32 g_scanReports = 0;
u32 g_unparsedTraces = 0;
ListNotes* g_list = nullptr;  // the display list being walked while capturing

u32 slotOf(u32 attr) {
    if (attr == 25) return 1;
    if (attr < kFirstArrayAttr || attr > kFirstArrayAttr + kSlots - 1) return kSlots;
    return attr - kFirstArrayAttr;
}

// Guest base to MEM1 offset: the cached and uncached mirrors of MEM1 only.
bool mem1Offset(u32 base, u32& offset) {
    if ((base & 0xB0000000u) != 0x80000000u) return false;
    offset = base & 0x1FFFFFFu;
    return offset < kMem1Size;
}

void addRecord(u32 slot, s64 tape) {
    ArraySlot& s = g_slots[slot];
    s.record = static_cast<s32>(g_frame.records.size());
    ArrayRecord r;
    r.offset = static_cast<u32>(tape);
    r.key = s.key;
    r.base = s.base;
    r.stride = static_cast<u16>(s.stride);
    g_frame.records.push_back(r);
}

// Issues the slot's load again into the tape, as a new record.
void reissue(u32 slot) {
    ArraySlot& s = g_slots[slot];
    const s64 tape = tapeOffset();
    GXSetArray(slot + kFirstArrayAttr, hostp(s.base), 0, static_cast<u8>(s.stride));
    if (tape >= 0) addRecord(slot, tape);
}

void reportOutside(u32 slot, u32 base) {
    if (g_outsideReports >= kOutsideReports) return;
    ++g_outsideReports;
    logf("[interp] vertex array %u at %08X lies outside guest memory: not copied, its draws read it live",
         slot + kFirstArrayAttr, base);
}

// A draw reads elements [.., highest] of a slot's array: the slot's copy
// grows to cover them, with the bytes as they are now.
void noteArrayRange(u32 slot, u32 highest, u32 elementBytes) {
    if (slot >= kSlots) return;
    ArraySlot& s = g_slots[slot];
    if (!s.active || s.record < 0) return;
    u32 offset;
    if (!mem1Offset(s.base, offset)) return reportOutside(slot, s.base);
    const u64 want = u64{elementBytes} + u64{highest} * s.stride;
    const u32 extent = static_cast<u32>(std::min<u64>(want, kMem1Size - offset));
    ArrayRecord& r = g_frame.records[static_cast<size_t>(s.record)];
    if (slot == 0 && r.format < 0) {
        r.format = g_frame.lastFormat;
        if (!detail::vtxAttrFmt(static_cast<u32>(r.format), kFirstArrayAttr, r.count, r.type, r.frac)) r.type = 0xFF;
    }
    if (r.copy < 0) {
        auto [it, fresh] = g_frame.byBase.try_emplace(s.base, static_cast<s32>(g_frame.copies.size()));
        if (fresh) g_frame.copies.push_back({s.base, {}, false});
        r.copy = it->second;
    }
    ArrayCopy& c = g_frame.copies[static_cast<size_t>(r.copy)];
    if (c.live || c.bytes.size() >= extent) return;
    const size_t had = c.bytes.size();
    if (g_frame.bytes + (extent - had) > kArrayBudget) {
        g_frame.bytes -= had;
        c.live = true;
        c.bytes = {};
        if (!g_budgetReported) {
            g_budgetReported = true;
            logf("[interp] vertex-array copies of game frame %u passed %llu MiB: later arrays read live",
                 detail::currentGameFrame(), static_cast<unsigned long long>(kArrayBudget >> 20));
        }
        return;
    }
    c.bytes.resize(extent);
    std::memcpy(c.bytes.data() + had, hostp(s.base) + had, extent - had);
    g_frame.bytes += extent - had;
}

// An array read: into the scan table when one is given, else into the
// frame's copies.
void noteRange(ScanRange* ranges, u32 slot, u32 lowest, u32 highest, u32 elementBytes) {
    if (!ranges) return noteArrayRange(slot, highest, elementBytes);
    if (slot >= kSlots) return;
    ScanRange& r = ranges[slot];
    if (r.highest < 0) {
        r.lowest = lowest;
        r.highest = highest;
    } else {
        r.lowest = std::min<s64>(r.lowest, lowest);
        r.highest = std::max<s64>(r.highest, highest);
    }
    r.elementBytes = std::max(r.elementBytes, elementBytes);
}

}  // namespace

namespace {

void widen(float* lo, float* hi, const float* v, bool first) {
    for (int k = 0; k < 3; ++k) {
        lo[k] = first ? v[k] : std::min(lo[k], v[k]);
        hi[k] = first ? v[k] : std::max(hi[k], v[k]);
    }
}

// Positions of a list's draw, read through their indices from the live
// array: every (count / 64)-th vertex, overall and under its position-matrix
// slot. Null indices and elements past MEM1 are skipped; a value that is not
// finite ends the draw's sampling.
void samplePositions(ListNotes& notes, u32 format, const detail::VertexLayout& l, const u8* vertices, u32 count,
                     u32 size, bool wide) {
    u32 base, stride, offset;
    u8 comps, type, frac;
    if (!detail::arraySlot(0, base, stride) || !mem1Offset(base, offset) ||
        !detail::vtxAttrFmt(format, kFirstArrayAttr, comps, type, frac))
        return;
    const u32 width = componentSize(type);
    const float scale = std::ldexp(1.0f, -static_cast<int>(frac));
    const u32 n = comps ? 3 : 2;
    const bool matrixIndex = detail::vtxDescType(0) == 1 && l.size(0) == 1;
    const u32 step = std::max(1u, count / 64);
    for (u32 v = 0; v < count; v += step) {
        const u8* p = vertices + u64{v} * size;
        const u8* q = p + l.start[kFirstArrayAttr];
        const u32 i = wide ? (u32{q[0]} << 8 | q[1]) : q[0];
        if (i == (wide ? 0xFFFFu : 0xFFu)) continue;
        const u64 at = u64{offset} + u64{i} * stride;
        if (at + u64{width} * n > kMem1Size) continue;
        float pos[3] = {0, 0, 0};
        for (u32 k = 0; k < n; ++k) pos[k] = readScaledComponent(g_mem + at + width * k, type, scale);
        if (!std::isfinite(pos[0]) || !std::isfinite(pos[1]) || !std::isfinite(pos[2])) return;
        widen(notes.lo, notes.hi, pos, !notes.any);
        notes.any = true;
        if (!matrixIndex || p[l.start[0]] > 29) continue;
        const u32 slot = p[l.start[0]] / 3u;
        widen(notes.slotLo[slot], notes.slotHi[slot], pos, !(notes.mask >> slot & 1));
        notes.mask = static_cast<u16>(notes.mask | 1u << slot);
    }
}

// The list's centre and the centre under each slot it used, for the
// tagging; from the draw opener once the list is walked.
void noteListBounds(const ListNotes& notes) {
    if (!notes.any) return;
    setDrawPoint((notes.lo[0] + notes.hi[0]) / 2, (notes.lo[1] + notes.hi[1]) / 2, (notes.lo[2] + notes.hi[2]) / 2);
    if (!notes.mask) return;
    float points[kListSlots][3] = {};
    for (u32 s = 0; s < kListSlots; ++s)
        if (notes.mask >> s & 1)
            for (int k = 0; k < 3; ++k) points[s][k] = (notes.slotLo[s][k] + notes.slotHi[s][k]) / 2;
    recordListDraw(points, notes.mask);
}

// The first bytes of a stream the walk could not size, for the trace.
void traceUnparsed(const u8* p, size_t n, bool raw, size_t at) {
    if (!switches().trace || g_unparsedTraces >= kUnparsedTraces) return;
    ++g_unparsedTraces;
    std::string hex;
    char b[3];
    for (size_t i = 0; i < std::min<size_t>(n, 96); ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        hex += b;
    }
    logf("[interp] unparsed %s stream at +%u: %s", raw ? "raw" : "list", static_cast<unsigned>(at), hex.c_str());
}

}  // namespace

// The indices of `count` vertices of a format: for every indexed array the
// lowest and highest element read (null indices skipped).
void detail::scanIndices(u32 format, const u8* vertices, u32 count, u32 size, ScanRange* ranges) {
    g_frame.lastFormat = static_cast<s32>(format);
    const detail::VertexLayout l = detail::vertexLayout(format);
    if (!l.ok) return;
    for (u32 a = kFirstArrayAttr; a <= kLastIndexedAttr; ++a) {
        const u8 desc = detail::vtxDescType(a);
        if ((desc != 2 && desc != 3) || l.size(a) == 0) continue;
        const bool wide = desc == 3;
        if (a == kFirstArrayAttr && g_list && !ranges) samplePositions(*g_list, format, l, vertices, count, size, wide);
        const u32 null = wide ? 0xFFFF : 0xFF;
        // Normals with three indices (normal, binormal, tangent) read each.
        const u32 per = l.size(a) / (wide ? 2 : 1);
        s64 highest = -1, lowest = 0x10000;
        for (u32 v = 0; v < count; ++v) {
            const u8* p = vertices + u64{v} * size + l.start[a];
            for (u32 k = 0; k < per; ++k) {
                const u32 i = wide ? (u32{p[2 * k]} << 8 | p[2 * k + 1]) : p[k];
                if (i == null) continue;
                highest = std::max<s64>(highest, i);
                lowest = std::min<s64>(lowest, i);
            }
        }
        // Three elements more and 36 bytes cover any element size.
        if (highest >= 0)
            noteRange(ranges, a - kFirstArrayAttr, static_cast<u32>(lowest), static_cast<u32>(highest) + 3, 36);
    }
}

// Walks GX commands: the draws' indices and the indexed matrix and light
// loads. Stops at a command it cannot size (an extension command or a bad
// opcode). In a list a truncated command ends the walk; a raw stream waits
// for the rest of it. Without a range table (the captured frame) the walk
// also counts what it met and tells the tagging of the matrix loads and,
// inside a list, of the colour loads.
size_t detail::parseStream(const u8* p, size_t n, bool raw, ScanRange* ranges, StreamWalk* walk) {
    const bool capture = ranges == nullptr;
    auto& counts = g_frame.scan;
    const s64 tape = capture && g_list && !raw ? g_list->tape : -1;
    const auto stop = [&](size_t consumed, size_t at) {
        if (walk) walk->unparsed = true;
        if (capture) {
            ++counts.unparsed;
            traceUnparsed(p, n, raw, at);
        }
        return consumed;
    };
    size_t at = 0;
    while (at < n) {
        const u8 op = p[at];
        size_t len = 0;
        if (op >= 0x80 && op < 0xC0) {
            if (at + 3 > n) break;
            const u32 format = op & 7u;
            const u32 count = u32{p[at + 1]} << 8 | p[at + 2];
            const u32 size = vertexSize(format);
            if (walk) walk->formats = static_cast<u8>(walk->formats | 1u << format);
            if (count && size == 0) return stop(raw ? n : at, at);
            len = 3 + size_t{size} * count;
            if (at + len > n) break;
            scanIndices(format, p + at + 3, count, size, ranges);
        } else {
            switch (op & 0xF8) {
                case 0x00:
                case 0x48:
                    len = 1;
                    break;
                case 0x08:
                    len = 6;
                    if (capture && at + 2 <= n && p[at + 1] >= 0x50 && p[at + 1] <= 0xBF) ++counts.layout;
                    break;
                case 0x10: {
                    if (at + 5 > n) return raw ? at : stop(n, at);
                    const u32 words = u32{readBE16(p + at + 1)} + 1;
                    const u32 address = readBE16(p + at + 3);
                    len = 5 + 4 * size_t{words};
                    if (!capture || at + len > n) break;
                    if (address < 0x600) {
                        ++counts.matrices;
                        forgetSlotsInRange(address, words);
                    }
                    if (tape >= 0)
                        for (u32 w = 0; w < words; ++w)
                            if (xfColorRegister(address + w))
                                recordListColor(tape + static_cast<s64>(at + 5 + 4 * w), address + w, kColorTransform);
                    break;
                }
                case 0x20:
                case 0x28:
                case 0x30:
                case 0x38: {
                    if (at + 5 > n) return raw ? at : stop(n, at);
                    const u32 index = u32{p[at + 1]} << 8 | p[at + 2];
                    const u32 words = (p[at + 3] >> 4) + 1u;
                    noteRange(ranges, 12 + ((op & 0x38u) - 0x20u) / 8, index, index, words * 4);
                    len = 5;
                    if (!capture) break;
                    ++counts.indexed;
                    if ((op & 0xF8) == 0x20) {
                        ++counts.matrices;
                        forgetSlotsInRange((u32{p[at + 3]} & 0xF) << 8 | p[at + 4], words);
                    }
                    break;
                }
                case 0x40:
                    len = 9;
                    break;
                case 0x60:
                    len = 5;
                    if (op != 0x61 || tape < 0 || at + len > n) break;
                    if (const u16 type = bpColorType(p[at + 1]))
                        recordListColor(tape + static_cast<s64>(at + 1), p[at + 1], type);
                    break;
                default:
                    // An extension command or a byte no command starts with:
                    // the rest cannot be sized.
                    if (capture) {
                        if (op == 0x50) ++counts.prism;
                        else counts.lastBad = u32{raw} << 8 | static_cast<u32>(at) << 12 | op;
                    }
                    return stop(raw ? n : at, at);
            }
        }
        if (at + len > n) break;
        at += len;
    }
    if (raw) return at;
    return at < n ? stop(n, at) : n;
}

namespace {

void finishRawStream() {
    Frame& f = g_frame;
    if (f.rawPos >= f.raw.size()) return;
    const size_t used = detail::parseStream(f.raw.data() + f.rawPos, f.raw.size() - f.rawPos, true, nullptr, nullptr);
    f.rawPos += used;
    if (f.rawPos >= f.raw.size() || f.rawPos > 0x100000) {
        f.raw.erase(f.raw.begin(), f.raw.begin() + static_cast<std::ptrdiff_t>(f.rawPos));
        f.rawPos = 0;
    }
}

// The draw whose bytes are gathered ends: an open-ended one (count 0xFFFF,
// sized at GXEnd) is scanned over the whole vertices it wrote.
void finishDraw() {
    Frame& f = g_frame;
    if (!f.drawArmed) return;
    f.drawArmed = false;
    if (f.drawCount == 0xFFFF && f.drawSize) {
        const u32 whole = static_cast<u32>(f.draw.size() / f.drawSize);
        if (whole) detail::scanIndices(f.drawFormat, f.draw.data(), whole, f.drawSize, nullptr);
    }
}

void putBE(u8* p, u64 v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<u8>(v >> (8 * (bytes - 1 - i)));
}

}  // namespace

void noteVertexArray(s64 tape, u32 attr, u32 base, u32 stride) {
    if (attr == kFirstArrayAttr) detail::notePositionBase(base);
    const u32 slot = slotOf(attr);
    if (slot >= kSlots) return;
    ArraySlot& s = g_slots[slot];
    s.base = base;
    s.stride = stride;
    s.active = base != 0;
    s.key = attr == kFirstArrayAttr && capturing() ? arrayTagKey() : 0;
    s.record = -1;
    detail::clearRedirect(slot);
    if (capturing() && tape >= 0 && s.active) addRecord(slot, tape);
}

void invalidateVertexSnapshots() {
    detail::clearLiveCopies();
    detail::finishDrawCapture();
    if (!capturing()) return;
    finishDraw();
    finishRawStream();
    // Later draws copy the arrays afresh: the game has changed them.
    g_frame.byBase.clear();
    for (u32 i = 0; i < kSlots; ++i) {
        const ArraySlot& s = g_slots[i];
        if (s.active && s.record >= 0 && g_frame.records[static_cast<size_t>(s.record)].copy >= 0) reissue(i);
    }
}

namespace detail {

bool arraySlot(u32 slot, u32& base, u32& stride) {
    if (slot >= kSlots || !g_slots[slot].active) return false;
    base = g_slots[slot].base;
    stride = g_slots[slot].stride;
    return true;
}

void startArrayCapture() {
    g_frame = Frame{};
    for (u32 i = 0; i < kSlots; ++i) {
        g_slots[i].record = -1;
        if (g_slots[i].active) reissue(i);
    }
}

void armArrayDraw(u32 format, u32 count, u32 size) {
    finishDraw();
    finishRawStream();
    Frame& f = g_frame;
    if (count && !size) ++f.scan.unparsed;
    if (count == 0 || size == 0) return;
    f.drawArmed = true;
    f.drawFormat = format & 7;
    f.drawCount = count;
    f.drawSize = size;
    f.draw.clear();
}

void arrayPipeBytes(u32 value, int size) {
    Frame& f = g_frame;
    u8 b[4];
    putBE(b, value, size);
    if (!f.drawArmed) {
        f.raw.insert(f.raw.end(), b, b + size);
        if (f.raw.size() - f.rawPos >= 4096) finishRawStream();
        return;
    }
    f.draw.insert(f.draw.end(), b, b + size);
    if (f.drawCount != 0xFFFF && f.draw.size() >= u64{f.drawCount} * f.drawSize) {
        f.drawArmed = false;
        scanIndices(f.drawFormat, f.draw.data(), f.drawCount, f.drawSize, nullptr);
    }
}

void scanListArrays(const void* list, u32 size, s64 tape) {
    finishDraw();
    finishRawStream();
    if (!list || !size) return;
    ListNotes notes;
    notes.tape = tape;
    g_list = &notes;
    parseStream(static_cast<const u8*>(list), size, false, nullptr, nullptr);
    g_list = nullptr;
    noteListBounds(notes);
}

ArrayCapture finishArrayCapture(u8* bytes, u32 length) {
    finishDraw();
    finishRawStream();
    Frame& f = g_frame;
    ArrayCapture out;
    out.copies.reserve(f.copies.size());
    for (ArrayCopy& c : f.copies) {
        out.bytes += c.bytes.size();
        out.copies.push_back(std::move(c.bytes));
    }
    if (switches().arrays) {
        std::vector<bool> trusted(out.copies.size(), false);
        for (const ArrayRecord& r : f.records) {
            if (r.copy < 0 || f.copies[static_cast<size_t>(r.copy)].live) continue;
            const std::vector<u8>& copy = out.copies[static_cast<size_t>(r.copy)];
            if (copy.empty() || u64{r.offset} + 12 > length) continue;
            u8 live[8];
            putBE(live, reinterpret_cast<uintptr_t>(hostp(r.base)), 8);
            // The pointer lies within 16 bytes of where the load began.
            for (u64 p = r.offset; p < u64{r.offset} + 16 && p + 12 <= length; ++p) {
                if (std::memcmp(bytes + p, live, 8) != 0) continue;
                putBE(bytes + p, reinterpret_cast<uintptr_t>(copy.data()), 8);
                putBE(bytes + p + 8, copy.size(), 4);
                if (!trusted[static_cast<size_t>(r.copy)]) {
                    trusted[static_cast<size_t>(r.copy)] = true;
                    out.trust.emplace_back(copy.data(), copy.size());
                }
                if (r.key && r.format >= 0 && r.type <= 4)
                    out.records.push_back({r.key, r.copy, static_cast<u32>(p), r.stride, r.count, r.type, r.frac});
                break;
            }
        }
    }
    const auto& n = f.scan;
    if ((n.unparsed | n.prism | n.layout | n.matrices | n.indexed) && g_scanReports < kScanReports) {
        ++g_scanReports;
        logf(
            "[interp] vertex scan: %u unparsed streams (%u with Prism commands), %u CP layout writes, %u matrix "
            "loads and %u indexed loads in lists/raw writes (last bad op %X)",
            n.unparsed, n.prism, n.layout, n.matrices, n.indexed, n.lastBad);
    }
    g_frame = Frame{};
    for (ArraySlot& s : g_slots) s.record = -1;
    return out;
}

void resetArraysForTest() {
    g_frame = Frame{};
    for (ArraySlot& s : g_slots) s = ArraySlot{};
    g_outsideReports = 0;
    g_budgetReported = false;
    g_scanReports = 0;
    g_unparsedTraces = 0;
}

}  // namespace detail

}  // namespace recomp::interp
