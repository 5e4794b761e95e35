/*
 * Turns decoded GX draws into recorded GPU draws. Vertex bytes and the used part of indexed arrays
 * are staged, then the draw is either appended to the last recorded one or dispatched, which
 * redoes only what dirty bits and cache keys call for: pipeline, then textures, then uniforms,
 * then range fog. A global cache without a lock carries the results from draw to draw, but its
 * staged ranges last one frame, so decoding starts by syncing the frame. A step that breaks the
 * run of draws must forget the last draw, or a later one could be merged across the break.
 */
#include "prism/draw/draw_path.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "prism/base/log.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/uniform_block.h"
#include "prism/command_processor/uniform_layout.h"
#include "prism/command_processor/vertex_formats.h"
#include "prism/copy/depth_peek.h"
#include "prism/draw/draw_log.h"
#include "prism/draw/draw_observer.h"
#include "prism/draw/early_z.h"
#include "prism/draw/index_gen.h"
#include "prism/draw/pipeline_variants.h"
#include "prism/draw/populate.h"
#include "prism/draw/range_fog.h"
#include "prism/draw/texture_bindings.h"
#include "prism/draw/texture_cache.h"
#include "prism/enhanced/classify.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/gpu_timing.h"
#include "prism/enhanced/scene_end.h"
#include "prism/enhanced/shadow_plan.h"
#include "prism/enhanced/uniforms.h"
#include "prism/gfx/draw_params.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/staging.h"
#include "prism/gx/accuracy.h"
#include "prism/gx/extension.h"
#include "prism/gx/guest_window.h"
#include "prism/gx/gx_frame.h"
#include "prism/texture/texture_bind.h"

namespace prism::draw {

namespace {
constexpr LogModule kLog{"prism::gx::fifo"};
constexpr uint32_t kMaxMergedVertices = 65536;  // u16 indices
// Shared by both bad-array messages for the life of the process; later cases are counted but not
// logged.
constexpr uint64_t kBadArrayWarnings = 8;

// One staged copy of an array. capacity is the size last staged, from which the next growth
// doubles.
struct ArrayUpload {
    gfx::Range range;
    uint64_t capacity = 0;
};

// What the last dispatches worked out, kept so that an unchanged draw can reuse it. The pipeline
// holds as long as its keys match, the staged ranges only as long as frame_sequence does.
struct DispatchCache {
    command_processor::PipelineConfig config;
    bool valid = false;
    uint32_t last_format = command_processor::kNoVertexFormat;  // of the last dispatched draw; merges follow it
    uint8_t last_class = 0;
    // Kept apart from last_format so that forgetting the last draw stops merging without forcing a
    // pipeline rebuild.
    uint32_t built_format = command_processor::kNoVertexFormat;  // the pipeline's keys
    uint8_t built_class = 0;
    uint64_t layout_hash = 0;
    command_processor::UniformLayout uniform_layout;
    gfx::PipelineId pipeline = 0;
    uint64_t bind_group = 0;
    uint32_t group_maps = 0;  // maps the bind group was made for
    gfx::Range uniforms;
    // The staged range-fog table and what it was made from.
    RangeFogKey fog_key;
    gfx::Range fog_table;
    uint32_t accuracy = 0;
    bool accuracy_seen = false;
    uint64_t texture_generation = 0;
    // The two pipelines of the last early-depth split.
    gfx::PipelineId split_prepass = 0, split_color = 0;
    // True while the two pipelines above belong to the current config; a rebuild clears it, and
    // the next split resolves them again.
    bool split = false;
    // Frame the staged ranges above belong to.
    uint64_t frame_sequence = 0;
    // Keyed by the array's address, so attributes bound to the same address share one staged
    // range.
    std::unordered_map<const void*, ArrayUpload> array_uploads;
};
DispatchCache g_cache;
DrawPathStats g_stats;
uint64_t g_bad_arrays = 0;
// Scratch space kept between draws. generate_indices appends, so each user has to leave its
// builder empty.
IndexBuilder g_merge_indices, g_plain_indices, g_wire_tri, g_wire_lines;
DrawConsumer g_consumer;

command_processor::RegisterState& gs() { return command_processor::g_register_state; }

// Staged ranges live in one frame's staging: a new frame forgets them.
void sync_frame() {
    gfx::detail::FramePacket* pk = gfx::current_packet();
    // The added 1 keeps packet sequence 0 apart from having no packet, which counts as 0.
    const uint64_t seq = pk ? pk->sequence + 1 : 0;
    if (seq == g_cache.frame_sequence) return;
    g_cache.frame_sequence = seq;
    g_cache.array_uploads.clear();
    g_cache.uniforms = {};
    g_cache.fog_table = {};
    g_cache.last_format = command_processor::kNoVertexFormat;
    // The packed ranges point into the old frame's staging, and 0 stands for not uploaded. The
    // dirty bits below keep the frame's first draw from merging and make it stage its uniforms
    // again.
    for (command_processor::ArrayBinding& a : gs().arrays) a.upload_cache = 0;
    gs().dirty |= command_processor::kDirtyUniforms | command_processor::kDirtyArrays;
}

void forget_last_draw() { g_cache.last_format = command_processor::kNoVertexFormat; }

// The dropped draw's bytes may already be staged behind the last draw, so a later draw would no
// longer continue that one; hence it is forgotten too.
void drop_draw() {
    ++g_stats.dropped;
    forget_last_draw();
}

bool wireframe_applies(uint8_t primitive) { return gs().wireframe && primitive_class(primitive) == 0; }

struct AttrSlot {
    uint32_t offset = 0;
    uint32_t kind = 0;
    bool nbt3 = false;
};

// Offsets of attributes 0-20 in one vertex, from the descriptor.
void vertex_slots(uint32_t fmt, AttrSlot (&slots)[command_processor::kAttrTex7 + 1]) {
    const command_processor::VtxFmt& vf = gs().vtx_fmts[fmt & 7];
    uint32_t off = 0;
    for (uint32_t a = 0; a <= command_processor::kAttrTex7; ++a) {
        const uint32_t kind = gs().vtx_desc[a];
        slots[a] = {off, kind, a == command_processor::kAttrNrm && vf.attrs[a].cnt == command_processor::kNrmNbt3};
        if (kind == command_processor::kAttrDirect) {
            // A direct matrix index is one byte. Other direct attributes take component count
            // times component size, so three 16-bit components advance the offset by 6.
            off += a < command_processor::kAttrPos ? 1
                                                   : command_processor::comp_cnt_count(a, vf.attrs[a].cnt) *
                                                         command_processor::comp_type_size(a, vf.attrs[a].type);
        } else if (kind == command_processor::kAttrIndex8 || kind == command_processor::kAttrIndex16) {
            // With nbt3 the vertex holds three indices in a row, so a 16-bit one takes 6 bytes
            // instead of 2.
            off += (kind == command_processor::kAttrIndex8 ? 1 : 2) * (slots[a].nbt3 ? 3 : 1);
        }
    }
}

// Indexed arrays: upload as much as the largest index used needs, grown in
// powers of two and never read past guest memory or a known array size (a
// guest array's size is only a bound: the rest of its memory region).
void upload_indexed_arrays(uint32_t fmt, uint32_t count, const uint8_t* vertices, uint32_t vertex_size) {
    if (count == 0) return;
    AttrSlot slots[command_processor::kAttrTex7 + 1];
    vertex_slots(fmt, slots);
    for (uint32_t a = command_processor::kAttrPos; a <= command_processor::kAttrTex7; ++a) {
        command_processor::ArrayBinding& arr = gs().arrays[a];
        const AttrSlot& s = slots[a];
        if ((s.kind != command_processor::kAttrIndex8 && s.kind != command_processor::kAttrIndex16) || !arr.data)
            continue;
        // A sized array outside guest memory is left to the dispatch, which drops the draw.
        if (arr.size && !gx::guest_range_ok(arr.data, arr.size)) continue;
        const uint32_t per = s.nbt3 ? 3 : 1;
        // Starting at -1 tells a draw whose indices are all skipped from one that uses index 0.
        int64_t largest = -1;
        for (uint32_t v = 0; v < count; ++v) {
            const uint8_t* p = vertices + uint64_t(v) * vertex_size + s.offset;
            for (uint32_t k = 0; k < per; ++k) {
                const uint32_t idx =
                    s.kind == command_processor::kAttrIndex8 ? p[k] : uint32_t(p[2 * k]) << 8 | p[2 * k + 1];
                // All ones means no vertex; counting it would size a 16-bit upload for 65536
                // elements.
                if (idx == (s.kind == command_processor::kAttrIndex8 ? 0xFFu : 0xFFFFu)) continue;
                largest = std::max<int64_t>(largest, idx);
            }
        }
        if (largest < 0) continue;
        const uint64_t stride = arr.stride ? arr.stride : 1;
        // Sized one past the largest index: index 100 with stride 12 needs 101 * 12 = 1212 bytes,
        // which the doubling from 256 below rounds up to 2048.
        const uint64_t need = uint64_t(largest + 1) * stride + (s.nbt3 ? 2 * stride : 0);
        const gfx::Range current = gfx::Range::unpack(arr.upload_cache);
        // The bound range already covers this draw. Returning to the loop without raising a dirty
        // bit is what leaves the draw free to merge.
        if (need <= current.size) continue;
        ArrayUpload& e = g_cache.array_uploads[arr.data];
        // The address may already be staged far enough, for another attribute or an earlier
        // binding; then only upload_cache needs setting.
        if (need > e.range.size) {
            uint64_t cap = std::max<uint64_t>(e.capacity, 256);
            while (cap < need) cap *= 2;
            // Only bytes inside guest memory are read; an index past its end reads
            // zeros.
            uint64_t avail = gx::guest_bytes_available(arr.data, cap);
            if (arr.size) avail = std::min<uint64_t>(avail, arr.size);
            // Compared with need, not cap: the rounded-up size may well pass the end of a region,
            // and only missing bytes that the draw uses are worth a message.
            if (avail < need && g_bad_arrays++ < kBadArrayWarnings)
                log_report(kLog, kLogWarning, "array of attribute {} at {} reaches past guest memory ({} of {} bytes)",
                           a, arr.data, avail, need);
            std::vector<uint8_t> bytes(cap, 0);
            if (avail) std::memcpy(bytes.data(), arr.data, avail);
            const gfx::Range r = gfx::push_storage(bytes.data(), cap);
            if (r.size == 0) continue;  // refused; the draw reads no array
            e.capacity = cap;
            e.range = r;
            ++g_stats.array_uploads;
        }
        arr.upload_cache = e.range.packed();
        // Array offsets travel in the immediates of a recorded draw, so a new range needs a
        // dispatch; the dirty bit makes try_merge refuse.
        gs().dirty |= command_processor::kDirtyArrays;
    }
}

// Class 0 is drawn as one instance and the others as one per primitive: 6 vertices give 3
// instances in class 1 (pairs), 5 in class 2 (a strip) and 6 in class 3. The zero test keeps an
// empty strip from wrapping to 4294967295.
uint32_t instance_count(uint8_t primitive, uint32_t n) {
    switch (primitive_class(primitive)) {
        case 1:
            return n / 2;
        case 2:
            return n ? n - 1 : 0;
        case 3:
            return n;
        default:
            return 1;
    }
}

// Index generation and dispatch of a draw that did not merge.
void finish_draw(uint8_t primitive, uint32_t fmt, uint32_t count, gfx::Range vertices) {
    // Wireframe works in two steps, first triangle indices for the primitive, then lines made from
    // those. No lines, or a refused upload, drops the draw.
    if (wireframe_applies(primitive)) {
        generate_indices(g_wire_tri, primitive, 0, count);
        to_wireframe_indices(g_wire_lines, g_wire_tri.data(), static_cast<uint32_t>(g_wire_tri.size()));
        const uint32_t n = static_cast<uint32_t>(g_wire_lines.size());
        const gfx::Range r = n ? gfx::push_indices(g_wire_lines.data(), n * 2u, 4) : gfx::Range{};
        g_wire_tri.clear();
        g_wire_lines.clear();
        if (n == 0 || r.size == 0) return drop_draw();
        return dispatch_draw(primitive, fmt, count, vertices, r, n);
    }
    // A triangle list is drawn straight from its vertices. Its index count of 0 is also how
    // try_merge later recognises an unindexed draw.
    if (primitive == kPrimTriangles) return dispatch_draw(primitive, fmt, count, vertices, {}, 0);
    generate_indices(g_plain_indices, primitive, 0, count);
    const uint32_t n = static_cast<uint32_t>(g_plain_indices.size());
    const gfx::Range r = n ? gfx::push_indices(g_plain_indices.data(), n * 2u, 4) : gfx::Range{};
    // Cleared before the early return, so a dropped draw leaves no indices behind for the next
    // one.
    g_plain_indices.clear();
    if (n == 0 || r.size == 0) return drop_draw();
    dispatch_draw(primitive, fmt, count, vertices, r, n);
}

uint64_t range_end(gfx::Range r) { return uint64_t(r.offset) + r.size; }

// Appends the draw to the last recorded one when it continues it exactly.
bool try_merge(uint8_t primitive, uint32_t fmt, uint32_t count, const uint8_t* vertices, uint32_t vertex_size) {
    const uint8_t cls = primitive_class(primitive);
    // A pending state change means the recorded draw's pipeline, bindings or immediates may not
    // fit this one. This relies on the caller having raised its dirty bits before the call.
    if (gs().dirty || gs().wireframe || cls != 0) return false;
    // forget_last_draw takes effect here: it sets last_format to kNoVertexFormat, so the formats
    // differ.
    if (fmt != g_cache.last_format || g_cache.last_class != 0) return false;
    // New texture lookups (a bump or flush) need a dispatch of their own.
    if (texture_generation() != g_cache.texture_generation) return false;
    gfx::DrawParams* last = gfx::last_gx_draw();
    if (!last || last->instance_count != 1) return false;
    // Added in 64 bits, so a huge count cannot wrap below the limit. Exactly 65536 vertices still
    // fit, with 65535 as the highest index.
    if (uint64_t(last->vertex_count) + count > kMaxMergedVertices) return false;
    gfx::detail::FramePacket* pk = gfx::current_packet();
    // The new bytes must land right behind the last draw's (nothing was
    // staged in between, e.g. by a dropped draw).
    if (pk->writers[gfx::kRangeVertex].used != range_end(last->vertex_range)) return false;
    // Two unindexed triangle lists join without indices. Any other pairing needs them, and
    // existing indices must then also end where the writer stands.
    const bool needs_indices = last->index_count != 0 || primitive != kPrimTriangles;
    if (last->index_count != 0 && pk->writers[gfx::kRangeIndex].used != range_end(last->index_range)) return false;

    const uint64_t bytes = uint64_t(count) * vertex_size;
    // Alignment 0 asks for no padding: the merged draw reads its vertices as one run, and a gap
    // would shift the appended ones.
    const gfx::Range vr = gfx::push_verts(vertices, bytes, 0);
    if (vr.size == 0 && bytes) {
        drop_draw();
        // True although nothing is drawn: the draw has been dealt with, and decode_draw must not
        // stage it a second time.
        return true;
    }
    uint32_t new_index_count = last->index_count;
    gfx::Range ir = last->index_range;
    if (needs_indices) {
        // An unindexed last draw first gets indices of its own. With 6 vertices there and a quad
        // here, the indices for vertices 0 to 5 come first, then the quad's, based at vertex 6.
        if (last->index_count == 0) generate_indices(g_merge_indices, kPrimTriangles, 0, last->vertex_count);
        generate_indices(g_merge_indices, primitive, last->vertex_count, count);
        const uint32_t n = static_cast<uint32_t>(g_merge_indices.size());
        // Indices that extend a range must follow it without a gap; a first range starts on 4
        // bytes instead.
        const gfx::Range pushed = gfx::push_indices(g_merge_indices.data(), n * 2u, last->index_count ? 0 : 4);
        g_merge_indices.clear();
        if (pushed.size == 0 && n) {
            // The vertices went in but the draw cannot reference them.
            drop_draw();
            return true;
        }
        if (last->index_count == 0) {
            ir = pushed;
        } else {
            ir.size += pushed.size;
        }
        new_index_count += n;
    }
    // The recorded draw is changed only after both uploads went through, so a refusal above leaves
    // it as it was.
    last->vertex_range.size += vr.size;
    last->vertex_count += count;
    last->index_range = ir;
    last->index_count = new_index_count;
    // An early-depth pair grows together.
    gfx::DrawParams* prev = gfx::previous_gx_draw();
    // The dst_alpha value is the mark dispatch_draw puts on a prepass draw. Together with the two
    // pipeline tests it makes sure that the draw before the last one is really the other half of
    // the pair. Without this update the prepass would lack the appended vertices.
    if (g_cache.split && prev && last->pipeline == g_cache.split_color && prev->pipeline == g_cache.split_prepass &&
        prev->dst_alpha == 0xFFFFFFFFu) {
        prev->vertex_range = last->vertex_range;
        prev->index_range = last->index_range;
        prev->vertex_count = last->vertex_count;
        prev->index_count = last->index_count;
    }
    gfx::count_merged_draw();
    ++g_stats.merged;
    return true;
}

// The shader reads the per-column table only for a fogged draw.
bool wants_range_fog(const command_processor::ShaderConfig& s) {
    return (s.flags2 & command_processor::kFlags2RangeFog) && (s.flags0 & command_processor::kFlags0FogTypeMask);
}

bool early_z_decision(const command_processor::PipelineConfig& config) {
    const command_processor::RegisterState& g = gs();
    if (!early_z_split_allowed(prism_get_accuracy_flags())) return false;
    // The prepass drops the alpha test: that matches the console only when
    // depth is tested before texturing, else cut-outs would occlude.
    if (!g.z_comp_before_tex) return false;
    if (!g.depth_compare) return false;
    // Depth must be both tested and written, otherwise a depth prepass has nothing to contribute.
    return config.depth_test && config.depth_update;
}
}  // namespace

DrawPathStats draw_path_stats() { return g_stats; }

void reset_draw_caches() {
    // This also returns frame_sequence to 0 and accuracy_seen to false, so the next decode in an
    // open frame clears the arrays' upload ranges and the next dispatch rebuilds the pipeline.
    g_cache = DispatchCache{};
    gs().dirty = command_processor::kDirtyAll;
}

namespace {
// A newly published enhanced configuration can change the variants: a draw
// after it neither merges nor keeps the old pipeline.
void sync_enhanced() {
    if (enhanced::sync_config()) gs().dirty |= command_processor::kDirtyPipeline;
}
}  // namespace

void decode_draw(uint8_t primitive, uint32_t fmt, uint32_t count, const uint8_t* vertices, uint32_t vertex_size) {
    // Has to come first, because the steps below would otherwise rely on ranges from an earlier
    // frame's staging.
    sync_frame();
    sync_enhanced();
    // Called before the count test, so an observer is told of empty draws as well.
    observe_draw(primitive, fmt, count, vertices, vertex_size);
    if (count == 0) return;
    // Runs before try_merge, since an array that had to grow raises the dirty bit tested there.
    upload_indexed_arrays(fmt, count, vertices, vertex_size);
    if (try_merge(primitive, fmt, count, vertices, vertex_size)) return;
    const uint64_t bytes = uint64_t(count) * vertex_size;
    const gfx::Range vr = gfx::push_verts(vertices, bytes, 4);
    // An empty range counts as a refusal only when there were bytes to stage.
    if (vr.size == 0 && bytes) return drop_draw();
    finish_draw(primitive, fmt, count, vr);
}

// The indices are taken as they are, as u16 values in host byte order. This path does not try to
// merge, but a following decode_draw may append to the draw recorded here.
void decode_indexed_draw(uint8_t primitive, uint32_t fmt, uint32_t count, const uint8_t* vertices, uint32_t vertex_size,
                         const uint8_t* indices, uint32_t index_count) {
    sync_frame();
    sync_enhanced();
    observe_draw(primitive, fmt, count, vertices, vertex_size);
    if (count == 0 || index_count == 0) return;
    upload_indexed_arrays(fmt, count, vertices, vertex_size);
    const uint64_t bytes = uint64_t(count) * vertex_size;
    const gfx::Range vr = gfx::push_verts(vertices, bytes, 4);
    if (vr.size == 0 && bytes) return drop_draw();
    std::vector<uint16_t> tri(index_count);
    // Copied out because the byte pointer need not be aligned for u16 access.
    std::memcpy(tri.data(), indices, index_count * 2u);
    gfx::Range ir;
    uint32_t n = index_count;
    if (wireframe_applies(primitive)) {
        n = to_wireframe_indices(g_wire_lines, tri.data(), index_count);
        ir = n ? gfx::push_indices(g_wire_lines.data(), n * 2u, 4) : gfx::Range{};
        g_wire_lines.clear();
    } else {
        ir = gfx::push_indices(tri.data(), n * 2u, 4);
    }
    if (n == 0 || ir.size == 0) return drop_draw();
    dispatch_draw(primitive, fmt, count, vr, ir, n);
}

void dispatch_draw(uint8_t primitive, uint32_t fmt, uint32_t count, gfx::Range vertices, gfx::Range indices,
                   uint32_t index_count) {
    command_processor::RegisterState& g = gs();
    const uint8_t cls = primitive_class(primitive);
    // Cull mode 3 removes class 0 draws altogether; the other classes are still drawn.
    if ((g.cull_mode == 3 && cls == 0) || g.draws_suppressed) return drop_draw();

    gfx::DrawParams d{};
    // Sized arrays no index reached go up whole, once per frame; one outside
    // guest memory drops the draw.
    for (uint32_t a = command_processor::kAttrPos; a <= command_processor::kAttrTex7; ++a) {
        command_processor::ArrayBinding& arr = g.arrays[a];
        const uint32_t kind = g.vtx_desc[a];
        if (kind != command_processor::kAttrIndex8 && kind != command_processor::kAttrIndex16) continue;
        if (arr.size && arr.data && gfx::Range::unpack(arr.upload_cache).size == 0) {
            if (!gx::guest_range_ok(arr.data, arr.size)) {
                if (g_bad_arrays++ < kBadArrayWarnings)
                    log_report(kLog, kLogWarning, "array of attribute {} at {} ({} bytes) lies outside guest memory", a,
                               arr.data, arr.size);
                return drop_draw();
            }
            const gfx::Range r = gfx::push_storage(arr.data, arr.size);
            if (r.size == 0) return drop_draw();
            arr.upload_cache = r.packed();
            ++g_stats.array_uploads;
        }
        d.immediates.array_offsets[a - command_processor::kAttrPos] = gfx::Range::unpack(arr.upload_cache).offset;
    }

    sync_enhanced();
    const uint32_t accuracy = prism_get_accuracy_flags();
    // accuracy_seen covers the first dispatch, when flags of 0 would equal the cached default and
    // look unchanged.
    if (!g_cache.accuracy_seen || accuracy != g_cache.accuracy) g.dirty |= command_processor::kDirtyPipeline;
    g_cache.accuracy = accuracy;
    g_cache.accuracy_seen = true;

    const gfx::RenderTargetLayout layout = gfx::current_render_target_layout();
    // The pipeline depends on the vertex format, the primitive class and the render target layout
    // as well as on registers, so a change in any of these rebuilds it even with no dirty bit set.
    if (!g_cache.valid || (g.dirty & command_processor::kDirtyPipeline) || fmt != g_cache.built_format ||
        cls != g_cache.built_class || layout.id != g_cache.layout_hash) {
        draw::populate_pipeline_config(g_cache.config, primitive, fmt, g, g.enhanced_variant);
        gx_audit(primitive, g);
        std::string error;
        if (!command_processor::compute_uniform_layout(g_cache.config.shader, gfx::shared_resources().uniform_alignment,
                                                       g_cache.uniform_layout, &error)) {
            log_report(kLog, kLogWarning, "draw dropped: {}", error);
            // The config has already been overwritten but has no matching layout or pipeline, so
            // the next draw must not reuse it.
            g_cache.valid = false;
            return drop_draw();
        }
        g_cache.pipeline = draw::resolve_gx_draw(g_cache.config, layout);
        g_cache.built_format = fmt;
        g_cache.built_class = cls;
        g_cache.layout_hash = layout.id;
        g_cache.valid = true;
        g_cache.split = false;
        ++g_stats.pipelines_built;
        // The uniform block follows the shader's layout, so a new pipeline needs a new block even
        // if no uniform value changed.
        g.dirty =
            static_cast<uint8_t>((g.dirty & ~command_processor::kDirtyPipeline) | command_processor::kDirtyUniforms);
        // A shader that samples other maps needs a group over those.
        const uint32_t maps = (g_cache.uniform_layout.tex_maps | g_cache.uniform_layout.ind_tex_maps) & 0xFF;
        if (maps != g_cache.group_maps) g.dirty |= command_processor::kDirtyTextures;
    }
    const uint64_t generation = texture_generation();
    if ((g.dirty & command_processor::kDirtyTextures) || generation != g_cache.texture_generation) {
        // One bit for each map the shader samples: stages using maps 0 and 2 give 0x05. Map
        // numbers from 8 up select none of the eight maps and add no bit.
        uint8_t mask = 0;
        const command_processor::ShaderConfig& sc = g_cache.config.shader;
        for (uint32_t i = 0; i < sc.stage_count; ++i)
            if (sc.stages[i].tex_map < 8) mask |= static_cast<uint8_t>(1u << sc.stages[i].tex_map);
        for (uint32_t i = 0; i < sc.ind_stage_count; ++i)
            if (sc.ind_stages[i].tex_map < 8) mask |= static_cast<uint8_t>(1u << sc.ind_stages[i].tex_map);
        resolve_draw_textures(mask);
        // Read again after resolving, so a bump made in the meantime does not cause another round
        // on the next draw.
        g_cache.texture_generation = texture_generation();
        for (uint32_t i = 0; i < 8; ++i) {
            const command_processor::TexMapRegs& m = g.tex_maps[i];
            const texture::TextureBind bind{m.texture.get(), m.mode0, m.mode1};
            // Maps the shader does not sample get an empty handle, which replaces whatever an
            // earlier draw had bound there.
            set_texture_binding(i, (mask & (1u << i)) ? m.texture : texture::TextureHandle{},
                                bind.sampler_descriptor());
        }
        g_cache.bind_group = bindings_initialized() ? texture_bind_group(g_cache.uniform_layout) : 0;
        // Remembered so that a later pipeline which samples other maps is noticed and gets a new
        // group.
        g_cache.group_maps = (g_cache.uniform_layout.tex_maps | g_cache.uniform_layout.ind_tex_maps) & 0xFF;
        g.dirty =
            static_cast<uint8_t>((g.dirty & ~command_processor::kDirtyTextures) | command_processor::kDirtyUniforms);
    }
    // The size is 0 after sync_frame forgot the block of an earlier frame, or before the first one
    // was staged.
    if ((g.dirty & command_processor::kDirtyUniforms) || g_cache.uniforms.size == 0) {
        std::vector<uint8_t> block;
        block.reserve(command_processor::kMaxUniformBlockSize);
        enhanced::EnhancedUniforms enhanced{};
        const bool lit = (g_cache.uniform_layout.flags & command_processor::kUniformEnhanced) != 0;
        // The enhanced values are computed only when the layout has room for them; otherwise the
        // block builder is given null.
        if (lit) enhanced = enhanced::make_uniforms(g_cache.config, g);
        command_processor::build_uniform_block(g_cache.config.shader, g_cache.uniform_layout, g, block,
                                               lit ? enhanced.data() : nullptr);
        const gfx::Range r = gfx::push_uniform(block.data(), block.size());
        if (r.size == 0) return drop_draw();
        g_cache.uniforms = r;
        // Cleared only once the block is staged. After a refusal the bit stays set and the next
        // draw tries again.
        g.dirty = static_cast<uint8_t>(g.dirty & ~command_processor::kDirtyUniforms);
    }
    if (wants_range_fog(g_cache.config.shader)) {
        const RangeFogKey key = range_fog_key(g, gfx::current_target_size().width);
        // The key takes in the target width, so a table can be reused only within one frame and
        // while the key is unchanged.
        if (g_cache.fog_table.size == 0 || !(key == g_cache.fog_key)) {
            const std::vector<float> table = range_fog_table(key);
            const gfx::Range r = table.empty() ? gfx::Range{} : gfx::push_storage(table.data(), table.size() * 4);
            if (r.size == 0) return drop_draw();
            // Key and range are stored together after a successful upload, so the key always
            // describes the staged table.
            g_cache.fog_key = key;
            g_cache.fog_table = r;
            ++g_stats.fog_tables;
        }
        // The base counts floats, not bytes: a table at byte offset 512 has base 128.
        d.immediates.fog_table_base = g_cache.fog_table.offset / 4;
    }
    // The array offsets are now in this draw's immediates, so a following draw no longer has to be
    // kept from merging.
    g.dirty = static_cast<uint8_t>(g.dirty & ~command_processor::kDirtyArrays);

    d.pipeline = g_cache.pipeline;
    d.bind_group = g_cache.bind_group;
    d.vertex_range = vertices;
    d.index_range = indices;
    d.uniform_range = g_cache.uniforms;
    d.immediates.vertex_offset = vertices.offset;
    // The matrix index fills the low byte and state_flag starts at bit 8: matrix 3 with a
    // state_flag of 1 gives 0x103.
    d.immediates.flags = (g.current_pn_mtx & 0xFF) | uint32_t(g.state_flag) << 8;
    if (accuracy & gx::kAccuracySmoothBanding) d.immediates.flags |= 0x10000;
    constexpr uint32_t kSmoothWithNoise = gx::kAccuracySmoothBanding | gx::kAccuracySmoothBandingNoise;
    // Needs both bits; the noise bit without the smoothing bit sets nothing here.
    if ((accuracy & kSmoothWithNoise) == kSmoothWithNoise) d.immediates.flags |= 0x20000;
    d.vertex_count = count;
    d.index_count = index_count;
    d.instance_count = instance_count(primitive, count);
    d.dst_alpha = g_cache.config.dst_alpha;
    // Asked only after the caches are up to date, so a skipped draw leaves no state change behind.
    // Merged draws do not come this way and get no number of their own.
    if (draw_log_step(primitive, count, g)) return drop_draw();
    // The enhanced renderer may hide the draw or keep a copy of it; a kept
    // copy would not follow later draws merged into this one.
    bool kept = false;
    if (enhanced::config().enabled == 1) {
        // The return value only says whether the draw is hidden, so a change in the combined list
        // sizes shows that a copy was kept.
        const size_t before = enhanced::glow_draws().size() + enhanced::shadow_casters().size();
        // A hidden draw is not recorded, and counts neither as dropped nor as dispatched.
        if (enhanced::classify_draw(g_cache.config, g.enhanced_variant, count, d)) {
            forget_last_draw();
            return;
        }
        kept = enhanced::glow_draws().size() + enhanced::shadow_casters().size() != before;
    }
    // From here on later draws may merge into this one, unless a forget_last_draw below takes that
    // back.
    g_cache.last_format = fmt;
    g_cache.last_class = cls;

    command_processor::PipelineConfig prepass, color;
    if (early_z_decision(g_cache.config) && split_early_z(g_cache.config, prepass, color)) {
        if (!g_cache.split) {
            g_cache.split_prepass = draw::resolve_gx_draw(prepass, layout);
            g_cache.split_color = draw::resolve_gx_draw(color, layout);
            g_cache.split = true;
        }
        // Both halves use the same ranges and differ in pipeline and in the dst_alpha mark that
        // try_merge looks for. The prepass is recorded first, so that its depth is there for the
        // color draw.
        gfx::DrawParams pre = d;
        pre.pipeline = g_cache.split_prepass;
        pre.dst_alpha = 0xFFFFFFFFu;
        d.pipeline = g_cache.split_color;
        gfx::push_gx_draw(pre);
        gfx::push_gx_draw(d);
        ++g_stats.early_z_pairs;
        if (auto line = early_z_report().count_split(gfx::current_frame())) log_report(kLog, kLogInfo, "{}", *line);
        // When merging is not allowed for these flags, each split draw stays a pair of its own.
        if (!early_z_merge_allowed(accuracy)) forget_last_draw();
    } else {
        gfx::push_gx_draw(d);
    }
    if (const uint8_t blend6 = deferred_blend6()) gfx::mark_pass_blend6(blend6);
    if (kept) forget_last_draw();
    // Counts an early-depth pair once, as it comes from one GX draw.
    ++g_stats.dispatched;
}

void DrawConsumer::draw(uint8_t opcode, uint32_t count, uint32_t vertex_size, const uint8_t* vertices) {
    // The low three bits of the opcode are the vertex format and the rest is the primitive: 0x9B
    // is primitive 0x98 with format 3.
    decode_draw(opcode & 0xF8, opcode & 7, count, vertices, vertex_size);
}
void DrawConsumer::draw_indexed(uint8_t opcode, uint32_t count, uint32_t vertex_size, const uint8_t* vertices,
                                const uint8_t* indices, uint32_t index_count) {
    decode_indexed_draw(opcode & 0xF8, opcode & 7, count, vertices, vertex_size, indices, index_count);
}
void DrawConsumer::record_viewport(const command_processor::Rect4f& px) { gfx::set_viewport(px); }
void DrawConsumer::record_scissor(const command_processor::RectI& px) { gfx::set_scissor(px); }
// From the stream: out-of-order requests are reported, not fatal.
void DrawConsumer::begin_offscreen(uint32_t width, uint32_t height) {
    if (!width || !height || !gfx::current_pass()) {
        log_report(kLog, kLogWarning, "begin offscreen {}x{} ignored: no open pass or an empty size", width, height);
        return;
    }
    gfx::begin_offscreen(width, height);
    // The last draw belongs to the pass just left, so nothing more may be appended to it.
    forget_last_draw();
}
void DrawConsumer::end_offscreen() {
    if (!gfx::offscreen_active()) {
        log_report(kLog, kLogWarning, "end offscreen ignored: no offscreen pass is active");
        return;
    }
    gfx::end_offscreen();
    forget_last_draw();
}
command_processor::TargetSize DrawConsumer::render_target_size() {
    const gfx::TargetExtent e = gfx::current_target_size();
    // If either side is 0, the default size is returned instead of a half-valid one.
    if (e.width == 0 || e.height == 0) return {};
    return {e.width, e.height};
}
// The prefix is needed: inside the class the plain name finds this method, which would then call
// itself. The same holds for the two forwarders below that use it.
void DrawConsumer::reset_draw_caches() { draw::reset_draw_caches(); }

void DrawConsumer::forget_texture(uint32_t id) { invalidate_texture_object(id); }
void DrawConsumer::invalidate_texture(uint64_t guest_address) { draw::invalidate_texture(guest_address); }
void DrawConsumer::bump_texture_generation() { draw::bump_texture_generation(); }
void DrawConsumer::depth_peek() { copy::depth_peek::request(); }
bool DrawConsumer::enhanced_enabled() { return enhanced::config().enabled != 0; }
void DrawConsumer::set_extra_lights(const uint32_t* words, uint32_t count) {
    enhanced::ExtraLight records[enhanced::kMaxExtraLights];
    // Limited before the copy, so the fixed array bounds the bytes as well, and lights past the
    // limit are ignored. words must hold that many whole records.
    count = std::min(count, enhanced::kMaxExtraLights);
    // An empty list (a frame without lights) comes with no words at all.
    if (count != 0) std::memcpy(static_cast<void*>(records), words, count * sizeof(enhanced::ExtraLight));
    enhanced::set_extra_lights(records, count);
}
void DrawConsumer::scene_end() { enhanced::scene_end(); }

namespace {
void frame_end() { draw_log_end_frame(); }
void efb_copy(float fraction, bool color, bool depth) {
    // The casters so far are planned before the copy's clear can drop them.
    enhanced::flush();
    // A copy that clears neither color nor depth is not noted, though the flush above still
    // happens.
    if (color || depth) enhanced::note_efb_clear(fraction, color, depth);
}
}  // namespace

// Only addresses are handed out, of a global and of plain functions, so they stay valid. A hook
// added here needs its reset in uninstall_draw_path.
void install_draw_path() {
    command_processor::set_consumer(&g_consumer);
    gfx::set_frame_end_hook(&frame_end);
    gfx::set_frame_begin_hook(&enhanced::begin_frame);
    gfx::set_efb_copy_hook(&efb_copy);
    enhanced::set_derived_pipeline_resolver(&resolve_gx_draw);
    gfx::set_timing_poll(&enhanced::read_gpu_timings);
    gx::set_texture_cache_end_frame(&draw::end_texture_cache_frame);
}

void uninstall_draw_path() {
    // Another consumer put in since stays.
    command_processor::CommandConsumer* previous = command_processor::set_consumer(nullptr);
    if (previous != &g_consumer) set_consumer(previous);
    gfx::set_frame_end_hook(nullptr);
    gfx::set_frame_begin_hook(nullptr);
    gfx::set_efb_copy_hook(nullptr);
    enhanced::set_derived_pipeline_resolver(nullptr);
    gfx::set_timing_poll(nullptr);
    gx::set_texture_cache_end_frame(nullptr);
}

}  // namespace prism::draw
