/*
 * Feeds cache counts into the gfx memory report. link_memory_stats() registers four sources: the
 * two functions defined here, which copy texture and EFB-RAM numbers into a gfx::MemoryStats, and
 * two that the pipeline module supplies itself.
 */
#include "prism/memory_stats.h"

#include "prism/copy/efb_ram.h"
#include "prism/draw/texture_cache.h"
#include "prism/gfx/caches.h"
#include "prism/pipeline/gx_pipeline_build.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/texture/texture.h"

namespace prism {

namespace {

void textureCounts(gfx::MemoryStats& s) {
    s.live_textures = texture::live_texture_count();
    s.texture_bytes = texture::live_texture_bytes();
    // One snapshot supplies the entry and byte counts below, so they all come from the same call.
    const draw::TextureCacheSizes z = draw::texture_cache_sizes();
    s.texture_objects = z.objects;
    s.content_entries = z.content_entries;
    s.content_bytes = z.content_bytes;
    s.tluts = z.tluts;
    s.copy_textures = z.copy_textures;
    s.copy_entries = z.copy_entries;
    s.copy_bytes = z.copy_bytes;
}

void efbRamCounts(gfx::MemoryStats& s) {
    copy::efb_ram::EfbRamStats e;
    copy::efb_ram::get_memory_stats(e);
    s.efb_ram_copies = e.efb_ram_records;
    s.byte_buffers = e.efb_ram_buffers;
    s.byte_buffer_bytes = e.efb_ram_buffer_bytes;
    s.decoded = e.efb_ram_decoded;
    s.written = e.efb_ram_written;
    s.guest_copies = e.efb_ram_notes;
}

}  // namespace

// Registration stores functions rather than numbers, so nothing is counted at this point.
void link_memory_stats() {
    gfx::add_stats_source(textureCounts);
    gfx::add_stats_source(efbRamCounts);
    gfx::add_stats_source(pipeline::get_pipeline_stats);
    gfx::add_stats_source(pipeline::shader_module_cache_size);
}

}  // namespace prism
