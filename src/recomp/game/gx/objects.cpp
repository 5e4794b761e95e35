// Guest texture, palette and light objects. The host keeps texture and
// palette objects of its own layout: each guest record is stamped with a tag
// and a slot number naming the host object, and the tables are collected by
// scanning written guest memory for live stamps. Light objects live in the
// guest's own 64-byte storage in the host layout.
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "prism/gx/gx.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/calls.h"
#include "src/recomp/game/gx/guest_memory.h"
#include "src/recomp/game/gx/traces.h"
#include "src/recomp/game/interp/gx_capture.h"
#include "src/recomp/game/options/silly.h"
#include "src/recomp/game/options/silly_outfit.h"
#include "support/environment.h"

namespace recomp::gx {

namespace {

// Carries the guest's texture, palette and light calls over to the host library. An init call on a
// texture or palette claims a slot in a table and marks the guest record with it; later calls
// reach the host object through that mark and do nothing to the table if it does not check out.
// Texture loads also remember which guest image sits on each map, which the held-draw
// classification reads to tell pictures from copies. Load calls note the tape offset before
// calling the host, so a capture knows where the load's commands begin. Light calls keep no table:
// they check the address and let the host work on the record directly.
constexpr u32 kLightObjectSize = 64;
static_assert(sizeof(GXLightObj) <= kLightObjectSize, "the host light must fit the guest's storage");

// objects, owner, imageOffset and held are parallel arrays indexed by slot and must grow together.
// A slot is never removed, only put on freeList and handed out again, so slot numbers stamped in
// guest memory stay within range.
template <class HostObject>
struct ObjectTable {
    u32 tag;
    std::deque<HostObject> objects;  // never moves: the host holds pointers
    std::vector<u32> owner;
    std::vector<u32> imageOffset;
    // A host image the object was made from (a recoloured texture), kept
    // alive while the object can be loaded.
    std::vector<std::shared_ptr<const void>> held;
    std::vector<u32> freeList;
    // Slots handed out since the last collection, not slots in use.
    u32 allocations = 0;
    // Set by collect() and not touched by allocate(), so it is the figure as of the last
    // collection.
    u32 live = 0;
    u32 collections = 0;

    explicit ObjectTable(u32 t) : tag(t) {}

    u32 count() const { return static_cast<u32>(owner.size()); }

    // The slot stamped into record r when it is r's own, else -1.
    s64 find(u32 r) const {
        if (rd32(r) != tag) return -1;
        const u32 slot = rd32(r + 4);
        // Both directions must agree: the record names the slot and the slot names the record. A
        // stamped record copied to another address carries the same two words but is not the
        // owner, so it yields -1.
        if (slot >= count() || owner[slot] != r) return -1;
        return slot;
    }

    u32 allocate(u32 r) {
        // A record initialised again keeps its slot, so rebuilding the same texture every frame
        // does not grow the table.
        if (const s64 own = find(r); own >= 0) return static_cast<u32>(own);
        // The scan is put off until no slot is free and enough have been handed out since the last
        // one; until then the table simply grows. It may refill freeList, which is why the list is
        // tested again below.
        if (freeList.empty() && allocations > kCollectAfter) collect();
        ++allocations;
        u32 slot;
        if (freeList.empty()) {
            slot = count();
            objects.emplace_back();
            owner.push_back(r);
            imageOffset.push_back(0);
            held.emplace_back();
        } else {
            slot = freeList.back();
            freeList.pop_back();
            // A reused slot starts from a fresh host object and lets go of the held image, so
            // nothing of the previous owner carries over.
            objects[slot] = HostObject{};
            owner[slot] = r;
            imageOffset[slot] = 0;
            held[slot].reset();
        }
        // These two words are what find() and the scan look for. Once the game overwrites them,
        // the record no longer holds its slot.
        wr32(r, tag);
        wr32(r + 4, slot);
        return slot;
    }

    struct Scan {
        u32 tagBytes;  // the tag as it lies in memory
        std::vector<u8>* marks;
        u32 slots;
    };

    // Marks the slots whose stamps lie in one written range. The address of a stamp is not
    // compared with the owner, so a copied record also keeps the slot alive, and a chance match
    // only delays its reuse.
    static void scanRange(u32 offset, u32 length, void* user) {
        Scan& s = *static_cast<Scan*>(user);
        // Tested first so that the subtraction below cannot wrap.
        if (offset >= kHostMemSize) return;
        if (length > kHostMemSize - offset) length = kHostMemSize - offset;
        const u8* base = g_mem + offset;
        const u32 words = length / 4;
        auto word = [&](u32 i) {
            u32 w;
            std::memcpy(&w, base + 4 * i, 4);
            return w;
        };
        auto check = [&](u32 i) {
            if (word(i) != s.tagBytes) return;
            const u64 next = u64{offset} + 4 * u64{i} + 4;
            // The slot number may lie just past this range, so it is bounded by the end of guest
            // memory and not by length.
            if (next + 4 > kHostMemSize) return;
            u32 slot;
            std::memcpy(&slot, g_mem + next, 4);
            slot = bswap32(slot);
            // A stale or accidental number beyond the table is ignored; it would index outside
            // marks.
            if (slot < s.slots) (*s.marks)[slot] = 1;
        };
        u32 i = 0;
        // 64 words at a time: a stamp is rare, most blocks hold none.
        for (; i + 64 <= words; i += 64) {
            bool any = false;
            for (u32 k = 0; k < 64; ++k) any |= word(i + k) == s.tagBytes;
            if (!any) continue;
            for (u32 k = 0; k < 64; ++k) check(i + k);
        }
        for (; i < words; ++i) check(i);
    }

    // Mark and sweep over the stamps: a slot without one in written memory becomes free. Its
    // object and owner stay in place until allocate() reuses it.
    void collect() {
        const auto start = std::chrono::steady_clock::now();
        std::vector<u8> marks(count(), 0);
        // Swapping the tag once lets the scan compare raw memory words without swapping each of
        // them.
        Scan scan{bswap32(tag), &marks, count()};
        forEachDirtyRange(&scanRange, &scan);
        freeList.clear();
        // Walks down so that pop_back hands out the lowest slot first: with 2 and 5 free the list
        // is 5, 2 and the next allocation gets 2.
        for (u32 slot = count(); slot-- > 0;)
            if (!marks[slot]) freeList.push_back(slot);
        live = count() - static_cast<u32>(freeList.size());
        allocations = 0;
        ++collections;
        if (support::envFlag("QV_OBJ_TABLE_LOG")) {
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            logf("[gx] object table %08X collection %u: %u entries, %u live, %u free (%.2f ms)", tag, collections,
                 count(), live, static_cast<u32>(freeList.size()), ms);
        }
    }

    TableStats stats() const { return {count(), static_cast<u32>(freeList.size()), collections, live}; }
};

ObjectTable<GXTexObj_> g_textures{kTexTag};
ObjectTable<GXTlutObj_> g_tluts{kTlutTag};
// Guest memory offset of the image last loaded on each map; 0 for none or for the empty texture.
u32 g_mapImage[8] = {};
GXTexObj_ g_emptyTexture;
bool g_emptyBuilt = false;
u32 g_unknownLoads = 0;
u32 g_unalignedLights = 0;

float arg(const Ctx& c, int n) { return static_cast<float>(c.f[n]); }

// The image pointer of a texture: the base level must lie in guest memory.
void* imagePointer(const char* call, const Ctx& c) {
    const u32 size = GXGetTexBufferSize(static_cast<uint16_t>(c.r[5]), static_cast<uint16_t>(c.r[6]), c.r[7], 0, 0);
    return checkedRange(call, c.r[4], size, c.lr);
}

GXLightObj* lightPointer(const char* call, const Ctx& c) {
    // The host writes its light layout in place: words need word alignment.
    if (c.r[3] & 3) {
        // Caps the log at 16 lines; the call is refused either way.
        if (g_unalignedLights < 16) {
            ++g_unalignedLights;
            logf("[gx] %s: light object %08X is not word-aligned; refused (lr %08X)", call, c.r[3], c.lr);
        }
        return nullptr;
    }
    return reinterpret_cast<GXLightObj*>(checkedRange(call, c.r[3], kLightObjectSize, c.lr));
}

}  // namespace

TableStats textureTableStats() { return g_textures.stats(); }
TableStats tlutTableStats() { return g_tluts.stats(); }

void objectTableStats(u32& textures, u32& freeTextures, u32& tluts, u32& freeTluts) {
    textures = g_textures.count();
    freeTextures = static_cast<u32>(g_textures.freeList.size());
    tluts = g_tluts.count();
    freeTluts = static_cast<u32>(g_tluts.freeList.size());
}

// A map above 7 reads as 0, the same answer as a map with no image.
u32 mapImageOffset(u32 map) { return map < 8 ? g_mapImage[map] : 0; }

void body_GXInitTexObj(Ctx& c) {
    const u32 slot = g_textures.allocate(c.r[3]);
    auto recoloured = silly::recolouredImage(c.r[4], c.r[5] & 0xFFFF, c.r[6] & 0xFFFF, c.r[7]);
    // A recoloured image is host memory, so it does not go through the guest range check. The
    // pointer must be taken before the move below empties recoloured.
    void* image = recoloured ? const_cast<u8*>(recoloured->data()) : imagePointer("GXInitTexObj", c);
    // Storing null here also releases the image of an earlier init of the same record.
    g_textures.held[slot] = std::move(recoloured);
    GXInitTexObj(&g_textures.objects[slot], image, static_cast<uint16_t>(c.r[5]), static_cast<uint16_t>(c.r[6]), c.r[7],
                 c.r[8], c.r[9], c.r[10] ? 1 : 0);
    // The game's own image address is recorded even when a recoloured one is loaded, so lookups by
    // guest offset still match.
    g_textures.imageOffset[slot] = c.r[4] & kHostMemMask;
    if (textureLabelsOn()) noteTextureInfo(c.r[4] & kHostMemMask, c.r[5] & 0xFFFF, c.r[6] & 0xFFFF, c.r[7]);
    copyOverlapLog("INIT", c.r[3], c.r[4], c.r[5] & 0xFFFF, c.r[6] & 0xFFFF, c.r[7], c.lr);
}

void body_GXInitTexObjCI(Ctx& c) {
    const u32 slot = g_textures.allocate(c.r[3]);
    // Eight arguments fill r3 to r10; the ninth is read from the guest stack at r1 + 8.
    GXInitTexObjCI(&g_textures.objects[slot], imagePointer("GXInitTexObjCI", c), static_cast<uint16_t>(c.r[5]),
                   static_cast<uint16_t>(c.r[6]), c.r[7], c.r[8], c.r[9], c.r[10] ? 1 : 0, rd32(c.r[1] + 8));
    g_textures.imageOffset[slot] = c.r[4] & kHostMemMask;
    // The record may have held a recoloured image before. It is released only after the host
    // object has been pointed at the new one.
    g_textures.held[slot].reset();
    copyOverlapLog("INITCI", c.r[3], c.r[4], c.r[5] & 0xFFFF, c.r[6] & 0xFFFF, c.r[7], c.lr);
}

void body_GXInitTexObjLOD(Ctx& c) {
    const s64 slot = g_textures.find(c.r[3]);
    // Only amends a texture that was already initialised; a record without a valid stamp is passed
    // over silently.
    if (slot < 0) return;
    auditLog("GXInitTexObjLOD min=%u mag=%u lod=%.2f..%.2f bias=%.2f clamp=%u edge=%u aniso=%u", c.r[4], c.r[5],
             arg(c, 1), arg(c, 2), arg(c, 3), c.r[6], c.r[7], c.r[8]);
    GXInitTexObjLOD(&g_textures.objects[static_cast<size_t>(slot)], c.r[4], c.r[5], arg(c, 1), arg(c, 2), arg(c, 3),
                    c.r[6] ? 1 : 0, c.r[7] ? 1 : 0, c.r[8]);
}

void body_GXLoadTexObj(Ctx& c) {
    const u32 r = c.r[3], map = c.r[4];
    const s64 tape = interp::tapeOffset();
    if (const s64 slot = g_textures.find(r); slot >= 0) {
        GXLoadTexObj(&g_textures.objects[static_cast<size_t>(slot)], map);
        interp::noteTextureLoad(tape, map);
        // Updated only along with a host load: an unknown record leaves the map's previous image
        // in place.
        if (map <= 7) g_mapImage[map] = g_textures.imageOffset[static_cast<size_t>(slot)];
        return;
    }
    bool zero = true;
    for (u32 i = 0; i < 8 && zero; ++i) zero = rd32(r + 4 * i) == 0;
    if (zero) {
        if (!g_emptyBuilt) {
            // Built on first use. The start of guest memory serves as its image so that the
            // pointer is not null.
            GXInitTexObj(&g_emptyTexture, g_mem, 1, 1, 0, 0, 0, 0);
            GXInitTexObjLOD(&g_emptyTexture, 0, 0, 0, 0, 0, 0, 0, 0);
            g_emptyBuilt = true;
        }
        GXLoadTexObj(&g_emptyTexture, map);
        interp::noteTextureLoad(tape, map);
        if (map <= 7) g_mapImage[map] = 0;
        return;
    }
    if (g_unknownLoads < 16) {
        ++g_unknownLoads;
        logf("[gx] GXLoadTexObj: unknown texture object %08X", r);
    }
}

void body_GXGetTexBufferSize(Ctx& c) {
    c.r[3] = GXGetTexBufferSize(static_cast<uint16_t>(c.r[3]), static_cast<uint16_t>(c.r[4]), c.r[5], c.r[6] ? 1 : 0,
                                static_cast<uint8_t>(c.r[7]));
}

void body_GXInitTlutObj(Ctx& c) {
    const u32 slot = g_tluts.allocate(c.r[3]);
    const uint16_t entries = static_cast<uint16_t>(c.r[6]);
    // A palette entry takes two bytes, so 256 entries check a range of 512.
    GXInitTlutObj(&g_tluts.objects[slot], checkedRange("GXInitTlutObj", c.r[4], 2u * entries, c.lr), c.r[5], entries);
}

void body_GXLoadTlut(Ctx& c) {
    const s64 slot = g_tluts.find(c.r[3]);
    if (slot < 0) return;
    const s64 tape = interp::tapeOffset();
    GXLoadTlut(&g_tluts.objects[static_cast<size_t>(slot)], c.r[4]);
    interp::noteTlutLoad(tape);
}

// lightPointer gives null for a refused record and the host call is then skipped; the light calls
// below follow the same pattern.
void body_GXInitLightPos(Ctx& c) {
    if (GXLightObj* l = lightPointer("GXInitLightPos", c)) GXInitLightPos(l, arg(c, 1), arg(c, 2), arg(c, 3));
}
void body_GXInitLightDir(Ctx& c) {
    if (GXLightObj* l = lightPointer("GXInitLightDir", c)) GXInitLightDir(l, arg(c, 1), arg(c, 2), arg(c, 3));
}
void body_GXInitSpecularDir(Ctx& c) {
    auditLog("GXInitSpecularDir");
    if (GXLightObj* l = lightPointer("GXInitSpecularDir", c)) GXInitSpecularDir(l, arg(c, 1), arg(c, 2), arg(c, 3));
}
void body_GXInitLightColor(Ctx& c) {
    // The colour arrives by address: r4 points at a 32-bit word in guest memory.
    if (GXLightObj* l = lightPointer("GXInitLightColor", c)) GXInitLightColor(l, rd32(c.r[4]));
}
void body_GXInitLightSpot(Ctx& c) {
    auditLog("GXInitLightSpot cutoff=%.1f fn=%u", arg(c, 1), c.r[4]);
    if (GXLightObj* l = lightPointer("GXInitLightSpot", c)) GXInitLightSpot(l, arg(c, 1), c.r[4]);
}
void body_GXInitLightDistAttn(Ctx& c) {
    auditLog("GXInitLightDistAttn ref=%.1f bright=%.2f fn=%u", arg(c, 1), arg(c, 2), c.r[4]);
    if (GXLightObj* l = lightPointer("GXInitLightDistAttn", c)) GXInitLightDistAttn(l, arg(c, 1), arg(c, 2), c.r[4]);
}
void body_GXInitLightAttn(Ctx& c) {
    auditLog("GXInitLightAttn a=%.3f %.3f %.3f k=%.4f %.4f %.6f", arg(c, 1), arg(c, 2), arg(c, 3), arg(c, 4), arg(c, 5),
             arg(c, 6));
    if (GXLightObj* l = lightPointer("GXInitLightAttn", c))
        GXInitLightAttn(l, arg(c, 1), arg(c, 2), arg(c, 3), arg(c, 4), arg(c, 5), arg(c, 6));
}
void body_GXLoadLightObjImm(Ctx& c) {
    if (GXLightObj* l = lightPointer("GXLoadLightObjImm", c)) {
        const ViewMirror& v = viewMirror();
        // The flag is 1 only for a projection that is known and orthographic, and is set before
        // the load is recorded.
        interp::setProjectionFlag(v.projectionKnown && v.projectionType == 1 ? 1 : 0);
        const s64 tape = interp::tapeOffset();
        GXLoadLightObjImm(l, c.r[4]);
        lightTrace(c, c.r[3], c.r[4]);
        // r4 is a light bit mask and the record wants an index: mask 4 gives 2. The extra bit
        // keeps the count of trailing zeros defined for mask 0, which gives 8.
        const u32 mask = c.r[4] | 0x100;
        interp::recordMatrixLoad(tape, 4, c.r[3], static_cast<u32>(__builtin_ctz(mask)), 6, 10);
        interp::recordColorLoads(tape, c.r[3]);
    }
}

namespace detail {
void resetObjectTables() {
    // Destroying and rebuilding in place returns every member to its initial value, counters
    // included. Pointers to the old host objects are invalid from here on.
    g_textures.~ObjectTable();
    new (&g_textures) ObjectTable<GXTexObj_>(kTexTag);
    g_tluts.~ObjectTable();
    new (&g_tluts) ObjectTable<GXTlutObj_>(kTlutTag);
    for (u32& m : g_mapImage) m = 0;
    g_emptyBuilt = false;
    g_unknownLoads = 0;
    g_unalignedLights = 0;
}
}  // namespace detail

}  // namespace recomp::gx
