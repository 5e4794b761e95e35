#pragma once
// The GX texture cache: the texture maps a draw uses become GPU textures
// without re-decoding guest memory, through an ID map (object id and data
// revision), a content cache keyed by a hash of the bytes (with a byte
// budget), and EFB copy textures found by address. Runs on the thread that
// runs the command processor.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "prism/command_processor/register_state.h"
#include "prism/gx/tex_format.h"

namespace prism::draw {

// Creates the static texture of a map (the texture module's creator by
// default; tests give a fake).
using StaticTextureCreator = texture::TextureHandle (*)(uint32_t width, uint32_t height, uint32_t levels,
                                                        uint32_t format, const uint8_t* data, uint64_t size,
                                                        const char* label);
StaticTextureCreator set_static_texture_creator(StaticTextureCreator creator);
// Palette textures (entries x 1 of a TLUT format) and the RGBA8 targets of
// GPU palette conversions; null restores the texture module's.
using PaletteTextureCreator = texture::TextureHandle (*)(uint32_t entries, uint32_t tlut_format, const uint8_t* data,
                                                         uint64_t size);
using DynamicTextureCreator = texture::TextureHandle (*)(uint32_t width, uint32_t height, const char* label);
void set_palette_texture_creators(PaletteTextureCreator palette, DynamicTextureCreator dynamic);

// Replacement textures (texture packs), asked before anything is decoded;
// without a provider there are none.
struct ReplacementKey {
    uint64_t texture_hash = 0;  // XXH64 (seed 0) of level 0 as it lies in guest memory
    uint64_t tlut_hash = 0;     // XXH64 (seed 0) of the palette entries used (0: none)
    uint32_t width = 0, height = 0, format = 0;
    uint32_t lowest = 0xFFFFFFFF, highest = 0;  // indices used (none: all ones, 0)
    uint8_t indexed = 0;
    uint8_t valid = 0;
};
struct ReplacementHit {
    texture::TextureHandle texture;  // empty while it loads: the game's own is drawn
    uint64_t hash = 0;               // the registration, for evict_textures_by_hash
};
// What one frame end's publishing did.
struct ReplacementDrain {
    uint64_t in_flight = 0, created = 0, upload_bytes = 0;
};
class TextureReplacements {
public:
    virtual ~TextureReplacements() = default;
    // Any replacement registered (or dumping on): keys are worth making.
    virtual bool active() = 0;
    // The replacement already resolved for this texture object.
    virtual std::optional<ReplacementHit> find_by_handle(const command_processor::TexMapObject& object) = 0;
    // The replacement for this content; it may start loading one.
    virtual std::optional<ReplacementHit> find_replacement(const command_processor::TexMapObject& object,
                                                           const ReplacementKey& key) = 0;
    // Frame end: publish what finished loading.
    virtual ReplacementDrain drain_completed() { return {}; }
};
TextureReplacements* set_texture_replacements(TextureReplacements* replacements);
// Forgets every object that used the replacement with this hash.
void evict_textures_by_hash(uint64_t hash);
inline constexpr size_t kMaxReplacementKeys = 32767;

// Binds the maps whose bit is set in `mask` (into the GX state's maps).
void resolve_draw_textures(uint8_t mask);
void bump_texture_generation();
void request_texture_cache_flush();
uint64_t texture_generation();
void invalidate_texture(uint64_t address);
void invalidate_texture_object(uint32_t id);
// Frame end, after the FIFO drain: copy upkeep, then aging.
void end_texture_cache_frame();
// Ages ID entries, dynamic palette textures and palettes by cache frames.
void age_texture_cache();
// Every 64 frames: copy-pool entries unused for 1800 frames go, and the
// least recently used copy addresses beyond 128.
void age_copy_textures();
// Drops every copy texture and binding, also those saved with the state
// slots (shutdown: no texture may outlive the device).
void clear_copy_textures();
// From any thread (a render-target resize): the copies go at the next frame
// end, when the FIFO is drained and nothing is using them.
void request_copy_texture_clear();
void set_texture_cache_budget(uint64_t bytes);
void reset_texture_cache();

inline constexpr uint64_t kDefaultTextureBudget = 134217728;  // 128 MiB
inline constexpr uint64_t kTextureEntryMaxAge = 600;          // cache frames
inline constexpr uint32_t kCopyCheckInterval = 64;            // frames
inline constexpr uint32_t kCopyPoolMaxAge = 1800;             // frames
inline constexpr size_t kMaxCopyAddresses = 128;

struct TextureCacheStats {
    uint64_t id_hits = 0, content_hits = 0, created = 0, created_bytes = 0, hashed_bytes = 0;
    uint64_t evictions = 0, refused = 0;  // refused: outside guest memory
    uint64_t replacement_hits = 0, palette_conversions = 0;
    uint64_t id_entries = 0, content_entries = 0, content_bytes = 0;
    uint64_t tlut_entries = 0, dynamic_entries = 0;
};
TextureCacheStats texture_cache_stats();

// What the last ended frame did (the counters of that frame alone) and the
// content cache's size at its end.
struct TextureFrameStats {
    uint64_t created_bytes = 0, hashed_bytes = 0, id_hits = 0, content_hits = 0, replacement_hits = 0;
    uint64_t created = 0, evictions = 0;
    uint64_t content_bytes = 0, content_entries = 0;
    ReplacementDrain replacements;
};
TextureFrameStats texture_frame_stats();

// The cache's objects and bytes as the last frame end left them (any
// thread): texture objects, content entries and bytes, TLUTs, copy
// textures by address, the copy pool's entries and bytes.
struct TextureCacheSizes {
    uint64_t objects = 0, content_entries = 0, content_bytes = 0, tluts = 0;
    uint64_t copy_textures = 0, copy_entries = 0, copy_bytes = 0;
};
TextureCacheSizes texture_cache_sizes();

}  // namespace prism::draw
