/*
 * Finds the texture for each map a draw samples, from an EFB copy, a copy converted through a
 * palette, a replacement or guest memory. resolve_draw_textures picks the route and stores the
 * handle in the register state; static textures are looked up by object id first, then by
 * replacement, then by a hash of their bytes. g_cache has no lock and belongs to one thread, while
 * other threads post requests through atomics and read sizes under a mutex.
 * end_texture_cache_frame must run once per frame to carry out clears, age entries and publish the
 * counts.
 */
#include "prism/draw/texture_cache.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "prism/base/log.h"
#include "prism/command_processor/state_slots.h"
#include "prism/copy/efb_ram.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/recording.h"
#include "prism/gx/guest_window.h"
#include "prism/texture/gx_decode.h"
#include "prism/texture/texture.h"

namespace prism::draw {

namespace {
constexpr LogModule kLog{"prism::gx"};
constexpr uint64_t kRefusalWarnings = 8;

// Identifies a static texture by content, so two objects with equal bytes and shape share one
// texture. KeyHash reads the struct as raw bytes, so a new field must not introduce padding. The
// palette fields stay zero for direct-colour textures.
struct TextureKey {
    uint64_t image_hash[2] = {};
    uint32_t width = 0, height = 0, format = 0, levels = 0;
    uint64_t palette_hash[2] = {};
    uint32_t palette_format = 0;
    uint32_t palette_entries = 0;
    bool operator==(const TextureKey&) const = default;
};
struct KeyHash {
    size_t operator()(const TextureKey& k) const { return XXH3_64bits(&k, sizeof k); }
};

// A colour-indexed map over an EFB copy: the copy converted through a
// palette on the GPU, once per copy and palette revision.
struct DynamicKey {
    // Compared by address. The entry's `source` handle keeps that texture alive, so the address
    // cannot pass to another texture while the key exists.
    const texture::TextureRef* source = nullptr;
    uint32_t width = 0, height = 0, format = 0;
    bool operator==(const DynamicKey&) const = default;
};
struct DynamicKeyHash {
    size_t operator()(const DynamicKey& k) const {
        // The fields are packed into words because the struct itself ends in padding on 64-bit
        // platforms, and hashing that would give equal keys different hashes.
        const uint64_t words[3] = {reinterpret_cast<uintptr_t>(k.source), uint64_t(k.width) << 32 | k.height, k.format};
        return XXH3_64bits(words, sizeof words);
    }
};
// `copy_count` and `tlut_revision` record what the last conversion read. When either differs from
// the current value, the same texture is converted again.
struct DynamicEntry {
    texture::TextureHandle texture;
    texture::TextureHandle source;  // keeps the key's texture alive
    uint32_t copy_count = 0;
    uint32_t tlut_revision = 0;
    bool converted = false;
    uint64_t last_use = 0;
};
// One loaded palette (by its object id): its texture, the dynamic textures
// made through it and the objects whose static textures used it.
struct TlutEntry {
    texture::TextureHandle palette;
    uint32_t revision = 0;
    std::unordered_map<DynamicKey, DynamicEntry, DynamicKeyHash> dynamic;
    // Links back to entries in Cache::ids, so a changed palette can drop the objects resolved
    // through it.
    std::unordered_set<uint32_t> ids;
    uint64_t last_use = 0;
};

// The quick answer for an object: its texture at one revision and one palette revision, found
// without reading guest memory. A zero tlut_id means no palette and a zero replacement_hash means
// no replacement.
struct IdEntry {
    texture::TextureHandle texture;
    uint32_t revision = 0;
    uint32_t tlut_id = 0, tlut_revision = 0;
    uint64_t replacement_hash = 0;
    uint64_t last_use = 0;
};

// Per image hash: the parts of a replacement key that need the bytes.
struct ReplacementParts {
    uint64_t texture_hash = 0;
    // Lowest starts above highest, so a texture in which no index was seen can be told apart from
    // one that uses index 0.
    uint32_t lowest = 0xFFFFFFFF, highest = 0;
};
// The same bytes read as another size or format give other parts, so the
// shape is part of the key, not only the bytes' hash.
struct PartsKey {
    uint64_t hash[2] = {};
    uint32_t width = 0, height = 0, format = 0;
    bool operator==(const PartsKey&) const = default;
};
struct PartsKeyHash {
    size_t operator()(const PartsKey& k) const {
        // A plain mix is enough here: the image hash is already well spread, and a collision
        // merely costs a comparison of the full keys.
        return static_cast<size_t>(k.hash[0] ^ k.hash[1] ^
                                   (uint64_t(k.width) << 40 | uint64_t(k.height) << 20 | k.format));
    }
};
struct ContentEntry {
    texture::TextureHandle texture;
    uint64_t bytes = 0;
    // List iterators stay valid when other nodes are moved or erased, so an entry can be brought
    // to the front without a search.
    std::list<TextureKey>::iterator lru;
};

// `content` and `lru` hold the same keys, and `content_bytes` is the sum of the entries' bytes.
// Code that adds or removes content must change the three together.
struct Cache {
    std::unordered_map<uint32_t, IdEntry> ids;
    std::unordered_map<TextureKey, ContentEntry, KeyHash> content;
    std::list<TextureKey> lru;  // most recent first
    uint64_t content_bytes = 0;
    uint64_t budget = kDefaultTextureBudget;
    // Starts at 1 because a bound_generation of 0 marks a map that has to be looked up.
    uint64_t generation = 1;
    uint64_t frame = 0;
    uint64_t bound_generation[8] = {};
    command_processor::TexMapObject bound[8];
    std::unordered_map<uint32_t, TlutEntry> tluts;
    std::unordered_map<uint64_t, std::unordered_set<uint32_t>> by_replacement;
    std::unordered_map<PartsKey, ReplacementParts, PartsKeyHash> replacement_parts;
    uint32_t last_copy_check = 0;
    TextureCacheStats stats;
    TextureCacheStats at_frame_start;  // the counters when the frame began
    TextureFrameStats last_frame;
};
Cache g_cache;
// Requests are only counted here. refresh_generation applies them on the cache's thread, so
// posting one never touches g_cache.
std::atomic<uint64_t> g_bumps{0}, g_flushes{0};
std::atomic<bool> g_clear_copies{false};
std::mutex g_sizes_mutex;
TextureCacheSizes g_sizes;

texture::TextureHandle default_creator(uint32_t w, uint32_t h, uint32_t levels, uint32_t format, const uint8_t* data,
                                       uint64_t size, const char* label) {
    return texture::new_static_texture_2d(w, h, levels, format, texture::ByteSpan{data, static_cast<uint32_t>(size)},
                                          false, label);
}
StaticTextureCreator g_creator = &default_creator;

texture::TextureHandle default_palette_creator(uint32_t entries, uint32_t tlut_format, const uint8_t* data,
                                               uint64_t size) {
    return texture::new_static_texture_2d(entries, 1, 1, texture::tlut_texture_format(tlut_format),
                                          texture::ByteSpan{data, static_cast<uint32_t>(size)}, true, "Loaded TLUT");
}
texture::TextureHandle default_dynamic_creator(uint32_t width, uint32_t height, const char* label) {
    return texture::new_dynamic_texture_2d(width, height, 6, label);
}
PaletteTextureCreator g_palette_creator = &default_palette_creator;
DynamicTextureCreator g_dynamic_creator = &default_dynamic_creator;
TextureReplacements* g_replacements = nullptr;

// Removes an object along with the links to it from its palette and replacement sets. It may erase
// from the very set a caller is walking, so callers move that set out first. The texture itself
// can live on in `content` or in a binding.
void unlink_id(uint32_t id) {
    auto it = g_cache.ids.find(id);
    if (it == g_cache.ids.end()) return;
    if (it->second.tlut_id) {
        auto t = g_cache.tluts.find(it->second.tlut_id);
        if (t != g_cache.tluts.end()) t->second.ids.erase(id);
    }
    if (it->second.replacement_hash) {
        auto r = g_cache.by_replacement.find(it->second.replacement_hash);
        if (r != g_cache.by_replacement.end()) {
            r->second.erase(id);
            if (r->second.empty()) g_cache.by_replacement.erase(r);
        }
    }
    g_cache.ids.erase(it);
}

// The key texture packs name replacements by: a hash of level 0, the size
// and format, and for colour-indexed textures the range of indices used and
// a hash of just those palette entries.
ReplacementKey make_replacement_key(const command_processor::TexMapObject& o, const uint8_t* bytes,
                                    XXH128_hash_t image_hash, const uint8_t* palette, uint32_t palette_entries) {
    ReplacementKey k;
    k.width = o.width;
    k.height = o.height;
    k.format = o.format;
    k.indexed = gx::is_color_indexed(o.format) ? 1 : 0;
    // The table is emptied as a whole once it passes its limit, which costs no more than computing
    // the parts again. This has to come before the insertion, or `parts` would refer to a removed
    // element.
    if (g_cache.replacement_parts.size() > kMaxReplacementKeys) g_cache.replacement_parts.clear();
    const PartsKey pk{{image_hash.low64, image_hash.high64}, o.width, o.height, o.format};
    auto [it, inserted] = g_cache.replacement_parts.try_emplace(pk);
    ReplacementParts& parts = it->second;
    if (inserted) {
        // Just the first level counts for the pack's key, although image_hash covers all the
        // levels.
        const uint64_t level0 = gx::tex_buffer_size(o.format, o.width, o.height, 1);
        parts.texture_hash = XXH64(bytes, level0, 0);
        g_cache.stats.hashed_bytes += level0;
        auto see = [&parts](uint32_t v) {
            parts.lowest = std::min(parts.lowest, v);
            parts.highest = std::max(parts.highest, v);
        };
        if (o.format == gx::GX_TF_C4) {
            for (uint64_t i = 0; i < level0; ++i) {
                // Two indices per byte: 0x3A gives 3 and 10.
                see(bytes[i] >> 4);
                see(bytes[i] & 0xF);
            }
        } else if (o.format == gx::GX_TF_C8) {
            for (uint64_t i = 0; i < level0; ++i) see(bytes[i]);
        } else if (o.format == gx::GX_TF_C14X2) {
            // Indices are big-endian with the top two bits unused: the bytes C1 02 give 0xC102,
            // masked to 0x0102, which is 258.
            for (uint64_t i = 0; i + 1 < level0; i += 2) see((uint32_t(bytes[i]) << 8 | bytes[i + 1]) & 0x3FFF);
        }
    }
    k.texture_hash = parts.texture_hash;
    k.lowest = parts.lowest;
    k.highest = parts.highest;
    // With indices 3 to 10 this hashes eight entries, 16 bytes from offset 6. An index past the
    // palette's end leaves tlut_hash unset, since hashing would read beyond the palette.
    if (palette && k.indexed && parts.lowest <= parts.highest && parts.highest < palette_entries)
        k.tlut_hash = XXH64(palette + uint64_t(parts.lowest) * 2, uint64_t(parts.highest - parts.lowest + 1) * 2, 0);
    k.valid = 1;
    return k;
}

void refresh_generation() {
    // Exchange reads and clears in one step, so a request posted meanwhile is either counted now
    // or kept for the next call.
    const uint64_t flushes = g_flushes.exchange(0), bumps = g_bumps.exchange(0);
    if (flushes) {
        // Everything resolved by object is looked up again.
        g_cache.ids.clear();
        g_cache.by_replacement.clear();
        for (auto& [id, t] : g_cache.tluts) t.ids.clear();
    }
    // Any increase makes the stored bound_generation of each map differ, so the next draw looks
    // its maps up again.
    g_cache.generation += flushes + bumps;
    if (g_cache.generation == 0) g_cache.generation = 1;
}

// Drops the least recently used textures until the cache fits its budget.
void evict_over_budget() {
    while (g_cache.content_bytes > g_cache.budget && !g_cache.lru.empty()) {
        // Dropping an entry releases the cache's handle alone; a texture still bound or held by an
        // IdEntry lives on outside the budget.
        auto victim = g_cache.content.find(g_cache.lru.back());
        g_cache.content_bytes -= victim->second.bytes;
        g_cache.content.erase(victim);
        g_cache.lru.pop_back();
        ++g_cache.stats.evictions;
    }
}

void store_content(const TextureKey& key, const texture::TextureHandle& tex, uint64_t bytes) {
    // Larger than the whole budget: made, never kept.
    if (!tex || bytes == 0 || bytes > g_cache.budget) return;
    // If the key is already stored, the first texture is kept and just moved to the front.
    auto it = g_cache.content.find(key);
    if (it != g_cache.content.end()) {
        g_cache.lru.splice(g_cache.lru.begin(), g_cache.lru, it->second.lru);
        return;
    }
    // The node goes in first because the entry stores an iterator to it. The new texture survives
    // the eviction below, as it sits at the front and is no larger than the budget.
    g_cache.lru.push_front(key);
    g_cache.content[key] = ContentEntry{tex, bytes, g_cache.lru.begin()};
    g_cache.content_bytes += bytes;
    evict_over_budget();
}

uint32_t mip_count(const command_processor::TexMapRegs& m) {
    // Without flag 1 the texture has a single level. Otherwise bits 8 to 15 of mode1 give the
    // highest level in sixteenths: 0x30 is 48, so level 3 and a count of 4.
    if (!(m.object.flags & 1)) return 1;
    return ((m.mode1 >> 8) & 0xFF) / 16 + 1;
}

bool refuse(const char* what, const void* p, uint64_t size) {
    // Each refusal is counted, but only the first eight are logged, so a game that repeats one
    // each frame does not flood the log.
    if (g_cache.stats.refused++ < kRefusalWarnings)
        log_report(kLog, kLogWarning, "{} at {} ({} bytes) lies outside guest memory", what, p, size);
    return false;
}

// A static texture, or with `tlut` a colour-indexed one resolved through
// that loaded palette into RGBA8.
texture::TextureHandle get_static_texture(const command_processor::TexMapRegs& m, const uint8_t* bytes,
                                          const command_processor::TlutLoad* tlut) {
    const command_processor::TexMapObject& o = m.object;
    const uint32_t tlut_id = tlut ? tlut->obj_id : 0, tlut_rev = tlut ? tlut->revision : 0;
    // An object without an id cannot be recognised again, so it goes by content each time. With an
    // id, the object's revision and the palette's id and revision must all match, since a change
    // to either can alter the picture.
    if (o.obj_id) {
        auto it = g_cache.ids.find(o.obj_id);
        if (it != g_cache.ids.end() && it->second.texture && it->second.revision == o.revision &&
            it->second.tlut_id == tlut_id && it->second.tlut_revision == tlut_rev) {
            it->second.last_use = g_cache.frame;
            if (tlut_id) {
                auto t = g_cache.tluts.find(tlut_id);
                if (t != g_cache.tluts.end()) t->second.last_use = g_cache.frame;
            }
            ++g_cache.stats.id_hits;
            return it->second.texture;
        }
    }
    // A replacement for this object comes before anything decoded here:
    // one already resolved for it, else one found by the content's key.
    texture::TextureHandle tex;
    uint64_t replacement_hash = 0;
    if (g_replacements) {
        // Asked before any byte is read, so a replacement already tied to the object costs no
        // hashing.
        if (std::optional<ReplacementHit> hit = g_replacements->find_by_handle(o)) {
            tex = hit->texture;
            replacement_hash = hit->hash;
        }
    }
    if (!tex) {
        const uint32_t levels = mip_count(m);
        const uint64_t size = gx::tex_buffer_size(o.format, o.width, o.height, levels);
        if (size == 0) return nullptr;
        // Every byte read lies inside guest memory.
        if (!gx::guest_range_ok(bytes, size)) return refuse("texture", bytes, size), nullptr;
        const uint8_t* palette = tlut ? reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(tlut->data)) : nullptr;
        const uint64_t palette_bytes = tlut ? uint64_t(tlut->entries) * 2 : 0;
        // The palette has its own range check, as it is hashed and decoded separately from the
        // image.
        if (tlut && !gx::guest_range_ok(palette, palette_bytes))
            return refuse("palette", palette, palette_bytes), nullptr;
        TextureKey key;
        // Covers all levels, so a change in a smaller level also gives a new key.
        const XXH128_hash_t h = XXH3_128bits(bytes, size);
        key.image_hash[0] = h.low64;
        key.image_hash[1] = h.high64;
        key.width = o.width;
        key.height = o.height;
        key.format = o.format;
        key.levels = levels;
        if (tlut) {
            const XXH128_hash_t ph = XXH3_128bits(palette, palette_bytes);
            key.palette_hash[0] = ph.low64;
            key.palette_hash[1] = ph.high64;
            key.palette_format = tlut->format;
            key.palette_entries = tlut->entries;
        }
        g_cache.stats.hashed_bytes += size + palette_bytes;
        // The pack key needs a second hash and a scan of the indices, so it is made just while
        // replacements are active.
        if (g_replacements && g_replacements->active()) {
            const ReplacementKey rk = make_replacement_key(o, bytes, h, palette, tlut ? tlut->entries : 0);
            if (rk.valid) {
                if (std::optional<ReplacementHit> hit = g_replacements->find_replacement(o, rk)) {
                    ++g_cache.stats.replacement_hits;
                    tex = hit->texture;
                    replacement_hash = hit->hash;
                }
            }
        }
        uint64_t tex_bytes = size;
        // Still at the end after the lookup, `c` means the texture was newly made. A replacement
        // skips this block, so it never enters `content` under the original's key.
        auto c = g_cache.content.end();
        if (!tex) {
            c = g_cache.content.find(key);
            if (c != g_cache.content.end()) {
                g_cache.lru.splice(g_cache.lru.begin(), g_cache.lru, c->second.lru);
                ++g_cache.stats.content_hits;
                tex = c->second.texture;
            } else if (tlut) {
                const texture::ConvertedTexture rgba = texture::convert_texture_with_tlut(
                    o.format, o.width, o.height, levels, texture::ByteSpan{bytes, static_cast<uint32_t>(size)},
                    tlut->format, tlut->entries, texture::ByteSpan{palette, static_cast<uint32_t>(palette_bytes)});
                if (rgba.data.empty()) return nullptr;
                // A palette texture is charged at its decoded RGBA8 size, not at the smaller size
                // of its indices.
                tex_bytes = rgba.data.size();
                tex = g_creator(o.width, o.height, levels, gx::GX_TF_RGBA8_PC, rgba.data.data(), tex_bytes,
                                "GX Static Palette Texture");
            } else {
                tex = g_creator(o.width, o.height, levels, o.format, bytes, size, "GX Static Texture");
            }
            if (!tex) return nullptr;
            if (c == g_cache.content.end()) {
                ++g_cache.stats.created;
                g_cache.stats.created_bytes += tex_bytes;
                store_content(key, tex, tex_bytes);
            }
        }
    }
    // Flag 0x80 on the object or its palette keeps the result out of `ids`, so it is looked up by
    // content at each resolve. invalidate_texture_object sets that flag on bound objects.
    const bool storable = !(o.flags & 0x80) && !(tlut && (tlut->flags & 0x80));
    if (o.obj_id && storable) {
        // The old entry may belong to another palette or replacement; unlinking it first removes
        // those links before the new ones are added.
        unlink_id(o.obj_id);
        g_cache.ids[o.obj_id] = IdEntry{tex, o.revision, tlut_id, tlut_rev, replacement_hash, g_cache.frame};
        if (replacement_hash) g_cache.by_replacement[replacement_hash].insert(o.obj_id);
        if (tlut_id) {
            TlutEntry& t = g_cache.tluts[tlut_id];
            t.ids.insert(o.obj_id);
            t.last_use = g_cache.frame;
        }
    }
    return tex;
}

// The palette of a loaded slot as a texture, kept per palette object until
// its revision changes (which also drops what was made through it).
texture::TextureHandle make_palette(const command_processor::TlutLoad& slot) {
    const uint8_t* palette = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(slot.data));
    const uint64_t bytes = uint64_t(slot.entries) * 2;
    // An empty palette gives no texture and does not count as a refusal.
    if (!slot.entries) return nullptr;
    if (!gx::guest_range_ok(palette, bytes)) return refuse("palette", palette, bytes), nullptr;
    return g_palette_creator(slot.entries, slot.format, palette, bytes);
}

texture::TextureHandle get_loaded_tlut_texture(const command_processor::TlutLoad& slot) {
    // Without an id there is nothing to keep the palette under, so it is made anew on each call.
    if (!slot.obj_id) return make_palette(slot);
    TlutEntry& e = g_cache.tluts[slot.obj_id];
    e.last_use = g_cache.frame;
    if (e.palette && e.revision == slot.revision) return e.palette;
    e.dynamic.clear();
    // unlink_id erases from this entry's set, so the ids are moved out before the walk. It never
    // removes palette entries, so `e` stays valid throughout.
    const std::unordered_set<uint32_t> ids = std::move(e.ids);
    e.ids.clear();
    for (uint32_t id : ids) unlink_id(id);
    // If this fails the entry holds a null palette, so the next call tries again even at the same
    // revision.
    e.palette = make_palette(slot);
    e.revision = slot.revision;
    return e.palette;
}

texture::TextureHandle get_dynamic_palette_texture(const command_processor::TexMapObject& o,
                                                   const efb::EfbCopyRecord& copy,
                                                   const command_processor::TlutLoad& slot) {
    // This must come first: on a new palette revision it clears the dynamic entries, which would
    // otherwise go away under the reference taken below.
    const texture::TextureHandle palette = get_loaded_tlut_texture(slot);
    if (!palette || !copy.texture) return nullptr;
    TlutEntry& e = g_cache.tluts[slot.obj_id];
    e.last_use = g_cache.frame;
    const DynamicKey key{copy.texture.get(), o.width, o.height, o.format};
    DynamicEntry& d = e.dynamic[key];
    d.last_use = g_cache.frame;
    if (!d.texture) {
        // The texture takes the copy's own size, which can differ from the object's size when the
        // copy was rendered at a higher resolution.
        d.texture =
            g_dynamic_creator(copy.texture->size.width, copy.texture->size.height, "GX Dynamic Palette Texture");
        d.source = copy.texture;
        if (!d.texture) {
            // Removed again, so a failed creation leaves no empty entry behind and is retried next
            // time.
            e.dynamic.erase(key);
            return nullptr;
        }
    }
    if (!d.converted || d.copy_count != copy.copy_count || d.tlut_revision != slot.revision) {
        // The conversion runs before the pass that samples it; without an
        // open pass there is nowhere to put it, and an unconverted texture
        // would show garbage.
        const gfx::RenderPass* pass = gfx::current_pass();
        // Nothing has been marked as converted yet, so a later call with an open pass still does
        // the work.
        if (!pass || pass->sealed) return nullptr;
        gfx::PaletteConversion c;
        c.kind = o.format == gx::GX_TF_C4 ? 2 : 1;
        c.source = copy.texture;
        c.palette = palette;
        c.destination = d.texture;
        gfx::push_palette_conversion(std::move(c));
        ++g_cache.stats.palette_conversions;
        // Recorded once the conversion is queued, so further draws reuse the result until the copy
        // or the palette changes.
        d.converted = true;
        d.copy_count = copy.copy_count;
        d.tlut_revision = slot.revision;
    }
    return d.texture;
}
}  // namespace

StaticTextureCreator set_static_texture_creator(StaticTextureCreator creator) {
    // The previous creator is returned so that a caller can put it back; null selects the default.
    return std::exchange(g_creator, creator ? creator : &default_creator);
}
void set_palette_texture_creators(PaletteTextureCreator palette, DynamicTextureCreator dynamic) {
    g_palette_creator = palette ? palette : &default_palette_creator;
    g_dynamic_creator = dynamic ? dynamic : &default_dynamic_creator;
}
TextureReplacements* set_texture_replacements(TextureReplacements* replacements) {
    // The pointer is borrowed: the object must stay alive until another one, or null, is set.
    return std::exchange(g_replacements, replacements);
}

void evict_textures_by_hash(uint64_t hash) {
    auto it = g_cache.by_replacement.find(hash);
    if (it == g_cache.by_replacement.end()) return;
    // The set is moved out and its entry erased before the walk, because unlink_id would otherwise
    // shrink and then erase the set being read. The generation is not raised here, so this call
    // alone does not make bound maps look again.
    const std::unordered_set<uint32_t> ids = std::move(it->second);
    g_cache.by_replacement.erase(it);
    for (uint32_t id : ids) unlink_id(id);
}

// Takes effect at the next refresh, not at once.
void bump_texture_generation() { g_bumps.fetch_add(1); }
void request_texture_cache_flush() { g_flushes.fetch_add(1); }
uint64_t texture_generation() {
    // Reading the generation also applies waiting requests, flushes included, so this belongs on
    // the cache's thread.
    refresh_generation();
    return g_cache.generation;
}

namespace {
// The EFB copy an object samples (none for memory it names itself), noted
// as used this frame: a copy in use every frame must not age out as if unused.
efb::EfbCopyRecord* use_efb_copy(const command_processor::TexMapObject& o) {
    // A non-zero `extra` is the object's own memory, so `image` is not looked up among the copies.
    if (o.extra) return nullptr;
    auto c = command_processor::g_register_state.efb_copies.find(o.image);
    if (c == command_processor::g_register_state.efb_copies.end() || !c->second.texture) return nullptr;
    c->second.last_use_frame = gfx::current_frame();
    return &c->second;
}

// A binding kept as it is still counts as a use of what it came from.
void touch_bound(const command_processor::TexMapObject& o) {
    auto it = g_cache.ids.find(o.obj_id);
    if (it != g_cache.ids.end()) it->second.last_use = g_cache.frame;
    command_processor::RegisterState& g = command_processor::g_register_state;
    efb::EfbCopyRecord* copy = use_efb_copy(o);
    if (!gx::is_color_indexed(o.format) || o.tlut >= 20 || !g.tluts[o.tlut].data) return;
    auto t = g_cache.tluts.find(g.tluts[o.tlut].obj_id);
    if (t == g_cache.tluts.end()) return;
    t->second.last_use = g_cache.frame;
    if (!copy) return;
    // Uses find and not the index operator, so a touch never creates an empty entry.
    auto d = t->second.dynamic.find(DynamicKey{copy->texture.get(), o.width, o.height, o.format});
    if (d != t->second.dynamic.end()) d->second.last_use = g_cache.frame;
}
}  // namespace

// Handles the maps named in `mask` and leaves the rest as they are. The result goes to both the
// map registers and tex_bindings, null included, so a failed lookup does not leave the previous
// texture bound.
void resolve_draw_textures(uint8_t mask) {
    refresh_generation();
    command_processor::RegisterState& g = command_processor::g_register_state;
    for (uint32_t i = 0; i < 8; ++i) {
        if (!(mask & (1u << i))) continue;
        command_processor::TexMapRegs& m = g.tex_maps[i];
        const command_processor::TexMapObject& o = m.object;
        // A map is kept when neither the generation nor its object has changed. An object with id
        // 0 never passes this test, so it is resolved on each draw.
        if (g_cache.bound_generation[i] == g_cache.generation && o.obj_id && o.obj_id == g_cache.bound[i].obj_id &&
            o.revision == g_cache.bound[i].revision) {
            touch_bound(o);
            continue;
        }
        texture::TextureHandle tex;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(o.extra ? o.extra : o.image));
        efb::EfbCopyRecord* copy = use_efb_copy(o);
        // Copy memory read in another format, size or offset: the copies'
        // bytes decoded on the GPU.
        if (!o.extra && !gx::is_color_indexed(o.format))
            tex = copy::efb_ram::resolve(o.image, o.width, o.height, o.format);
        // Already resolved by the GPU decode, so the other routes are skipped.
        if (tex) {
        } else if (gx::is_color_indexed(o.format)) {
            // A palette name past the 20 slots, or an unloaded slot, binds nothing.
            const command_processor::TlutLoad* slot = o.tlut < 20 && g.tluts[o.tlut].data ? &g.tluts[o.tlut] : nullptr;
            if (slot && copy) {
                tex = get_dynamic_palette_texture(o, *copy, *slot);
            } else if (slot && (o.extra || o.image >= 0x10000)) {
                // An image value below 0x10000 with no `extra` is not read as an address; if no
                // copy matches it, the map gets nothing.
                tex = get_static_texture(m, bytes, slot);
            }
        } else if (copy) {
            tex = copy->texture;
        } else if (o.extra || o.image >= 0x10000) {
            tex = get_static_texture(m, bytes, nullptr);
        }
        m.texture = tex;
        m.texture_id = o.obj_id;
        g.tex_bindings[i] = tex;
        g_cache.bound[i] = o;
        g_cache.bound_generation[i] = g_cache.generation;
    }
}

void invalidate_texture(uint64_t address) {
    command_processor::RegisterState& g = command_processor::g_register_state;
    command_processor::forget_saved_copy(address);
    // These pointers are only compared, never followed, since erasing the copy may free the
    // texture they name.
    std::vector<const texture::TextureRef*> gone;
    auto it = g.efb_copies.find(address);
    if (it != g.efb_copies.end()) {
        if (it->second.texture) gone.push_back(it->second.texture.get());
        g.efb_copies.erase(it);
    }
    auto was_gone = [&](const texture::TextureRef* t) {
        return t && std::find(gone.begin(), gone.end(), t) != gone.end();
    };
    // The pool and the palette entries can share the copy's texture, so both are searched for it.
    // One left behind would keep the texture in memory.
    for (auto p = g.copy_pool.begin(); p != g.copy_pool.end();) {
        p = was_gone(p->second.texture.get()) ? g.copy_pool.erase(p) : std::next(p);
    }
    for (auto& [id, t] : g_cache.tluts) {
        for (auto d = t.dynamic.begin(); d != t.dynamic.end();) {
            d = was_gone(d->first.source) ? t.dynamic.erase(d) : std::next(d);
        }
    }
    // Maps that were bound to the copy resolve again at the next draw.
    bump_texture_generation();
}

void invalidate_texture_object(uint32_t id) {
    // The id entry goes first; the flag then keeps the maps that still hold this object from
    // storing it again under the same id.
    unlink_id(id);
    for (command_processor::TexMapRegs& m : command_processor::g_register_state.tex_maps)
        if (m.object.obj_id == id) m.object.flags |= 0x80;
    bump_texture_generation();
}

void age_texture_cache() {
    ++g_cache.frame;
    refresh_generation();
    // Entries are stamped with the current frame, so last_use never exceeds it and the unsigned
    // difference cannot wrap.
    auto stale = [](uint64_t last_use) { return g_cache.frame - last_use > kTextureEntryMaxAge; };
    for (auto it = g_cache.ids.begin(); it != g_cache.ids.end();) {
        if (stale(it->second.last_use)) {
            const uint32_t id = it->first;
            // Steps on before the erase, because unlink_id removes the element the iterator stood
            // on.
            ++it;
            unlink_id(id);
        } else {
            ++it;
        }
    }
    for (auto t = g_cache.tluts.begin(); t != g_cache.tluts.end();) {
        for (auto d = t->second.dynamic.begin(); d != t->second.dynamic.end();) {
            d = stale(d->second.last_use) ? t->second.dynamic.erase(d) : std::next(d);
        }
        // A palette goes once nothing refers to it. Objects and converted textures are aged first,
        // so the last of them and their palette can leave in the same pass.
        const bool unused = t->second.ids.empty() && t->second.dynamic.empty() && stale(t->second.last_use);
        t = unused ? g_cache.tluts.erase(t) : std::next(t);
    }
}

void age_copy_textures() {
    const uint32_t now = gfx::current_frame();
    // Frame numbers only move forward; one behind the last check (a new
    // device restarts them) starts the count again.
    if (now < g_cache.last_copy_check) g_cache.last_copy_check = now;
    if (now - g_cache.last_copy_check < kCopyCheckInterval) return;
    g_cache.last_copy_check = now;
    command_processor::RegisterState& g = command_processor::g_register_state;
    // A copy stamped ahead of `now` counts as just used. With last 50 and now 10, plain
    // subtraction would give 4294967256 and make it the oldest.
    auto unused_for = [now](uint32_t last) { return last <= now ? now - last : 0u; };
    for (auto p = g.copy_pool.begin(); p != g.copy_pool.end();) {
        p = unused_for(p->second.last_use_frame) > kCopyPoolMaxAge ? g.copy_pool.erase(p) : std::next(p);
    }
    // Each round removes the copy unused for longest, through invalidate_texture, so that its
    // pooled and converted textures go too.
    while (g.efb_copies.size() > kMaxCopyAddresses) {
        auto oldest = g.efb_copies.begin();
        for (auto it = g.efb_copies.begin(); it != g.efb_copies.end(); ++it)
            if (unused_for(it->second.last_use_frame) > unused_for(oldest->second.last_use_frame)) oldest = it;
        invalidate_texture(oldest->first);
    }
}

// Only sets a flag; the clear itself happens at the end of the frame, on the cache's thread.
void request_copy_texture_clear() { g_clear_copies.store(true); }

namespace {

// The sizes for readers on other threads, taken where the cache's own thread
// has drained the frame.
void publish_sizes() {
    const command_processor::RegisterState& g = command_processor::g_register_state;
    TextureCacheSizes z;
    z.objects = g_cache.ids.size();
    z.content_entries = g_cache.content.size();
    z.content_bytes = g_cache.content_bytes;
    z.tluts = g_cache.tluts.size();
    z.copy_textures = g.efb_copies.size();
    z.copy_entries = g.copy_pool.size();
    // Bytes are summed over the pool alone, and a record without a texture adds nothing.
    for (const auto& [key, record] : g.copy_pool)
        if (record.texture) z.copy_bytes += record.texture->byte_size;
    // The counting is done by now, so readers are held up just for the copy of the struct.
    std::lock_guard<std::mutex> lock(g_sizes_mutex);
    g_sizes = z;
}

}  // namespace

// A requested clear and the overwritten copies are handled before ageing, so dead copies do not
// count towards the limits. Sizes are published last, after everything that can remove an entry.
void end_texture_cache_frame() {
    if (g_clear_copies.exchange(false)) clear_copy_textures();
    // Copies whose guest bytes the CPU overwrote are no longer what the
    // memory holds.
    std::vector<uint64_t> overwritten;
    // The addresses are collected first and invalidated afterwards, so the copies are not changed
    // while they are being checked.
    copy::efb_ram::check_overwrites(overwritten);
    for (uint64_t address : overwritten) invalidate_texture(address);
    age_copy_textures();
    const ReplacementDrain drained = g_replacements ? g_replacements->drain_completed() : ReplacementDrain{};
    const TextureCacheStats& now = g_cache.stats;
    const TextureCacheStats& then = g_cache.at_frame_start;
    TextureFrameStats& f = g_cache.last_frame;
    // The running counters are never reset, so the frame's share is the difference from the last
    // snapshot: 120 hits now against 100 then gives 20. The content size and entry count are
    // current levels and are taken as they are.
    f.created_bytes = now.created_bytes - then.created_bytes;
    f.hashed_bytes = now.hashed_bytes - then.hashed_bytes;
    f.id_hits = now.id_hits - then.id_hits;
    f.content_hits = now.content_hits - then.content_hits;
    f.replacement_hits = now.replacement_hits - then.replacement_hits;
    f.created = now.created - then.created;
    f.evictions = now.evictions - then.evictions;
    f.content_bytes = g_cache.content_bytes;
    f.content_entries = g_cache.content.size();
    f.replacements = drained;
    // `then` refers to this same field, so it may be overwritten only after the differences are
    // taken.
    g_cache.at_frame_start = now;
    age_texture_cache();
    publish_sizes();
}

TextureFrameStats texture_frame_stats() { return g_cache.last_frame; }

TextureCacheSizes texture_cache_sizes() {
    std::lock_guard<std::mutex> lock(g_sizes_mutex);
    return g_sizes;
}

void clear_copy_textures() {
    command_processor::RegisterState& g = command_processor::g_register_state;
    g.efb_copies.clear();
    g.copy_pool.clear();
    // Converted textures hold a handle to their source copy, so they have to go as well for its
    // memory to be freed.
    for (auto& [id, t] : g_cache.tluts) t.dynamic.clear();
    for (uint32_t i = 0; i < 8; ++i) {
        g.tex_bindings[i].reset();
        g.tex_maps[i].texture.reset();
        // The generation is never 0, so this forces a fresh lookup for the map.
        g_cache.bound_generation[i] = 0;
    }
    command_processor::clear_saved_textures();
    bump_texture_generation();
}

void set_texture_cache_budget(uint64_t bytes) {
    g_cache.budget = bytes;
    // A lower budget takes effect at once and not at the next insertion.
    evict_over_budget();
}

// Also discards requests that were not yet applied. The creators, the replacements object and the
// published sizes are left as they were.
void reset_texture_cache() {
    g_cache = Cache{};
    g_clear_copies = false;
    g_bumps = 0;
    g_flushes = 0;
}

TextureCacheStats texture_cache_stats() {
    TextureCacheStats s = g_cache.stats;
    s.id_entries = g_cache.ids.size();
    s.tlut_entries = g_cache.tluts.size();
    // The cache's own stats never hold the entry counts, so this sum starts from zero in the copy.
    for (const auto& [id, t] : g_cache.tluts) s.dynamic_entries += t.dynamic.size();
    s.content_entries = g_cache.content.size();
    s.content_bytes = g_cache.content_bytes;
    return s;
}

}  // namespace prism::draw
