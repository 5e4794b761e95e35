// Custom draws, encoder tasks, scene operations, palette conversions and
// texture copies placed among the recorded passes.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "prism/base/log.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/recording_state.h"
#include "prism/gfx/render_worker.h"
#include "prism/gx/fifo.h"

namespace prism::gfx {

namespace {
constexpr LogModule kLog{"prism::gfx"};

detail::RecordingState& rec() { return detail::recording_state(); }

// Null when no frame is being recorded, when no pass is current, or when the index is past the
// pass list. The pointer refers to the packet's own element, so it must not be kept beyond the
// recording of the frame.
RenderPass* open_pass() {
    detail::RecordingState& r = rec();
    if (!r.packet || r.pass == kNoPass || r.pass >= r.packet->passes.size()) return nullptr;
    return &r.packet->passes[r.pass];
}

// A pass with nothing to encode: no copy, snapshot, draw or clear.
bool nothing_to_encode(const RenderPass& p) {
    // Callers use this to mark a pass as skipped just before closing it. A clear counts as work
    // even without draws, because dropping the pass would lose the clear.
    if (p.copy_dest || p.snapshot_color || p.snapshot_depth || p.snapshot_normal || p.has_draws || p.depth_clear)
        return false;
    for (uint32_t i = 0; i < p.color_count && i < kMaxColorAttachments; ++i)
        if (p.colors[i].clear) return false;
    return true;
}

// Shared check of the inline payloads. A length of exactly kCustomPayloadSize passes, and a null
// pointer is accepted only with length 0, which lets the callers guard their memcpy on the length
// alone.
bool check_payload(const char* fn, const void* payload, uint64_t length) {
    if (length > kCustomPayloadSize) {
        log_report(kLog, kLogWarning, "{}: payload size {} exceeds inline payload size {}", fn, length,
                   kCustomPayloadSize);
        return false;
    }
    if (!payload && length != 0) {
        log_report(kLog, kLogWarning, "{}: non-zero payload size with null payload", fn);
        return false;
    }
    return true;
}

// Per frame slot: snapshot targets reused from the start every frame.
struct SnapshotTargets {
    gfx::gpu::RenderTexture color, depth, normal;
};
// Entries below used belong to the frame being recorded; those above keep their textures from
// earlier frames and are handed out again. There is one pool per frame slot, so a new frame
// doesn't overwrite targets that a frame in another slot may still need.
struct SnapshotPool {
    std::vector<SnapshotTargets> entries;
    size_t used = 0;
};
SnapshotPool g_pools[kFrameSlots];
uint64_t g_pool_slot = 0;
bool g_depth_snapshots = true;
bool g_enhanced_normals = false;

// Grows by half, at least by one: 0, 1, 2, 3, 4, 6, 9 entries. Growing may move the entries, so a
// returned reference holds only until the next call.
SnapshotTargets& next_snapshot_targets() {
    SnapshotPool& pool = g_pools[g_pool_slot % kFrameSlots];
    if (pool.used == pool.entries.size())
        pool.entries.resize(pool.entries.size() + std::max<size_t>(1, pool.entries.size() / 2));
    return pool.entries[pool.used++];
}

// (Re)makes `t` when it is missing or of another size or format.
void ensure_target(gfx::gpu::RenderTexture& t, const char* label, uint32_t w, uint32_t h, WGPUTextureFormat format,
                   WGPUTextureUsage usage) {
    // The usage is not compared. Each of the three textures of an entry is requested in one place
    // with a fixed usage, so a new caller with another usage would have to extend this test.
    if (t.texture && t.size.width == w && t.size.height == h && t.format == format) return;
    // Drops the pool's hold on the old texture before the new one is made, so the pool doesn't
    // keep both at once.
    t = {};
    t = detail::make_render_target(label, w, h, format, usage);
}

// Appends an op to the packet and hands it to the render worker. The copy or task must already be
// in its list, because the op stores a pointer to that element, which has to stay in place until
// the op has run.
void post(PassOpKind kind, uint32_t index) {
    detail::FramePacket* pk = rec().packet;
    PassOp op;
    op.kind = kind;
    op.index = index;
    if (kind == PassOpKind::TextureCopy) op.copy = &pk->copies[index];
    if (kind == PassOpKind::EncoderTask) op.task = &pk->tasks[index];
    // Records how far each staging range and the upload list had been filled at this point.
    // FramePacket::has_pending_staging compares these marks with what was already copied, to tell
    // whether this op still waits for staging data.
    for (uint32_t r = 0; r < 5; ++r) op.staging_sizes[r] = static_cast<uint32_t>(pk->writers[r].used);
    op.upload_count = pk->uploads.size();
    pk->ops.push_back(std::move(op));
    // Comes last: the op is passed on by its index, so it must be complete and in the list first.
    enqueue_op(static_cast<uint32_t>(pk->ops.size() - 1));
}
}  // namespace

// Records a draw of a registered type into the current pass. The arguments are checked before the
// FIFO is drained, so a rejected call leaves the GX work as it was. The thread and the pass are
// checked after the drain, against the state that the earlier GX commands leave behind.
bool push_custom_draw(uint64_t draw_type, const void* payload, uint64_t length) {
    if (draw_type == 0) {
        log_report(kLog, kLogWarning, "push_custom_draw: invalid draw type");
        return false;
    }
    if (!check_payload("push_custom_draw", payload, length)) return false;
    // Only asks whether the type exists, hence the null output.
    if (!find_draw_type(draw_type, nullptr)) {
        log_report(kLog, kLogWarning, "push_custom_draw: unregistered draw type 0x{:x}", draw_type);
        return false;
    }
    gx::fifo::drain();  // earlier GX draws first
    if (!detail::recording_thread_ok("push_custom_draw")) return false;
    if (!open_pass()) {
        log_report(kLog, kLogWarning, "push_custom_draw: called outside an active render pass");
        return false;
    }
    uint8_t bytes[kCommandPayloadSize] = {};
    // The payload is copied into the command, so the caller may free its memory on return. The
    // rest of the buffer stays zero, and CustomDrawPayload must fit in kCommandPayloadSize.
    CustomDrawPayload c{};
    c.draw_type = draw_type;
    c.length = static_cast<uint32_t>(length);
    if (length) std::memcpy(c.data, payload, length);
    std::memcpy(bytes, &c, sizeof c);
    if (!push_command(CommandKind::CustomDraw, bytes)) return false;
    // Counted only once the command has really been pushed.
    ++rec().draws;
    return true;
}

// Places a task between two passes: the current EFB pass is closed, the task is posted, and a
// further EFB pass carries on. Closing, posting and continuing must keep this order, or the task
// would run on the wrong side of the draws recorded around it.
bool push_encoder_task(uint64_t task_type, const void* payload, uint64_t length) {
    if (task_type == 0) {
        log_report(kLog, kLogWarning, "push_encoder_task: invalid encoder task type");
        return false;
    }
    if (!check_payload("push_encoder_task", payload, length)) return false;
    if (!find_encoder_task_type(task_type, nullptr)) {
        log_report(kLog, kLogWarning, "push_encoder_task: unregistered encoder task type 0x{:x}", task_type);
        return false;
    }
    gx::fifo::drain();
    if (!detail::recording_thread_ok("push_encoder_task")) return false;
    RenderPass* p = open_pass();
    if (!p) {
        log_report(kLog, kLogWarning, "push_encoder_task: called outside an active render pass");
        return false;
    }
    // Only the EFB pass is split here, since continue_efb_pass below resumes the EFB and not an
    // offscreen target.
    if (rec().offscreen) {
        log_report(kLog, kLogWarning, "push_encoder_task: unsupported while an offscreen pass is active");
        return false;
    }
    // Must be decided before the close, while the pass is still the current one. If nothing was
    // recorded since the last split, there is no use in encoding an empty pass ahead of the task.
    if (nothing_to_encode(*p)) p->skip = 1;
    close_current_pass(rec().pass);
    detail::FramePacket* pk = rec().packet;
    EncoderTask& t = pk->tasks.emplace_back();
    t.type = task_type;
    t.length = length;
    if (length) std::memcpy(t.payload, payload, length);
    post(PassOpKind::EncoderTask, static_cast<uint32_t>(pk->tasks.size() - 1));
    continue_efb_pass();
    return true;
}

// Attaches an operation to the current EFB pass and then splits the pass, so that later draws come
// after the operation. Unlike the other entry points it refuses without logging: the caller must
// look at the result. It needs an EFB colour attachment and both copy sources, because the
// operation is given all of them.
bool push_scene_op(SceneOp op) {
    RenderPass* p = open_pass();
    if (!p || rec().offscreen || p->colors[0].role != AttachmentRole::Efb || !p->copy_source_color ||
        !p->copy_source_depth)
        return false;
    // The targets live as long as the operation does.
    auto targets = std::make_shared<RenderPass>();
    // A RenderPass serves here as a holder for just the handles the operation needs. The callback
    // runs later, when the packet's pass may be gone, so it captures this copy and the sample
    // count and never p.
    targets->colors[0] = p->colors[0];
    targets->copy_source_color = p->copy_source_color;
    targets->copy_source_depth = p->copy_source_depth;
    const uint32_t samples = p->sample_count;
    p->post_ops.push_back([op = std::move(op), targets, samples](WGPUCommandEncoder encoder) {
        const ColorAttachment& a = targets->colors[0];
        ScenePassTargets t;
        t.color_view = a.view.get();
        t.resolve_view = a.resolve_view.get();
        t.color_format = a.format;
        t.color_texture = targets->copy_source_color.get();
        t.depth_view = targets->copy_source_depth.get();
        t.sample_count = samples;
        t.width = a.extent[0];
        t.height = a.extent[1];
        op(encoder, t);
    });
    p->has_scene_ops = 1;
    // The pass may have no draws at all, yet it must not be skipped, because the operation hangs
    // on it.
    p->skip = 0;
    close_current_pass(rec().pass);
    continue_efb_pass();
    return true;
}

namespace detail {
// Rewinds the slot's pool without freeing anything, so a frame that takes as many snapshots of the
// same size and format as the last one in this slot makes no textures.
void begin_snapshot_frame(uint64_t slot) {
    g_pool_slot = slot;
    g_pools[slot % kFrameSlots].used = 0;
}
void reset_snapshots() {
    for (SnapshotPool& pool : g_pools) pool = SnapshotPool{};
}
bool enhanced_normals() { return g_enhanced_normals; }

// Recording is allowed from within FIFO processing, or once everything published has been
// processed. With 96 published and 64 processed, the rest is still in progress elsewhere and the
// call is refused. The acquire loads make the recording state written before those counters were
// released visible here.
bool recording_thread_ok(const char* entry) {
    if (gx::fifo::in_processing()) return true;
    const gx::fifo::FifoState& f = gx::fifo::state();
    if (f.processed.load(std::memory_order_acquire) >= f.published.load(std::memory_order_acquire)) return true;
    log_report(kLog, kLogWarning, "{}: the GX FIFO is being processed on another thread", entry);
    return false;
}
}  // namespace detail

void set_depth_snapshots_supported(bool supported) { g_depth_snapshots = supported; }
void set_enhanced_normals(bool on) { g_enhanced_normals = on; }
size_t snapshot_pool_size(uint32_t slot) { return g_pools[slot % kFrameSlots].entries.size(); }

// Asks for copies of the current pass's attachments and ends the pass, so the caller can sample
// them in what it records next. True doesn't mean that each requested part was delivered: depth
// may be unsupported and normals may be absent, so callers must test the views in out. The size is
// filled in even if no copy was requested.
bool resolve_pass(const SnapshotRequest& request, PassSnapshot& out) {
    out = PassSnapshot{};
    gx::fifo::drain();
    if (!detail::recording_thread_ok("resolve_pass")) return false;
    RenderPass* p = open_pass();
    if (!p) {
        log_report(kLog, kLogWarning, "resolve_pass: called outside an active render pass");
        return false;
    }
    detail::RecordingState& r = rec();
    bool depth = request.depth != 0;
    if (depth && !g_depth_snapshots) {
        log_report(kLog, kLogWarning, "resolve_pass: depth snapshots are unsupported on this device");
        depth = false;
    }
    bool normal = false;
    if (request.normal) {
        normal = static_cast<bool>(p->scene_normal);
        // The current pass has no normals to give unless scene_normal is set. This flag only notes
        // that a normal target is wanted; the present call still returns without normals.
        if (!r.offscreen && !gfx::gpu::scene_normals_target().texture && g_enhanced_normals)
            r.normal_target_request = true;
    }
    const uint32_t w = p->colors[0].extent[0], h = p->colors[0].extent[1];
    const bool color = request.color != 0;
    if (color || depth || normal) {
        // A target of no size is not a texture WebGPU can make.
        if (w == 0 || h == 0) {
            log_report(kLog, kLogWarning, "resolve_pass: the pass has no size ({}x{})", w, h);
            return false;
        }
        // One pool entry serves the whole request. It is taken after the size check, so a refused
        // request uses up none.
        SnapshotTargets& t = next_snapshot_targets();
        if (color) {
            ensure_target(t.color, "Pass Snapshot Color", w, h, gfx::gpu::color_target().format,
                          WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
            p->snapshot_color = t.color.texture;
            out.color_texture = t.color.texture;
            out.color_view = t.color.view;
            out.color_format = t.color.format;
        }
        // Depth differs from the other two: its target is an R32Float texture that is rendered
        // into, not copied to. Hence the RenderAttachment usage, and a view instead of a texture
        // in the pass.
        if (depth) {
            ensure_target(
                t.depth, "Pass Snapshot Depth", w, h, WGPUTextureFormat_R32Float,
                WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
            p->snapshot_depth = t.depth.view;
            out.depth_texture = t.depth.texture;
            out.depth_view = t.depth.view;
        }
        if (normal) {
            ensure_target(t.normal, "Pass Snapshot Normal", w, h, WGPUTextureFormat_RGB10A2Unorm,
                          WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
            p->snapshot_normal = t.normal.texture;
            out.normal_texture = t.normal.texture;
            out.normal_view = t.normal.view;
        }
    }
    out.width = w;
    out.height = h;
    // An offscreen pass is ended outright and no EFB pass is continued from here.
    if (r.offscreen) {
        end_offscreen();
        return true;
    }
    // Runs after the snapshot fields are set, so a pass whose only work is a snapshot is not
    // skipped.
    if (nothing_to_encode(*p)) p->skip = 1;
    close_current_pass(r.pass);
    continue_efb_pass();
    return true;
}

// Misuse here is fatal, not a refused call. log_fatal must not return, as the following lines
// dereference p.
void push_palette_conversion(PaletteConversion conversion) {
    RenderPass* p = open_pass();
    if (!p) log_fatal(kLog, "Attempted to append palette conversion outside a render pass");
    if (p->sealed) log_fatal(kLog, "Attempted to append palette conversion to sealed render pass {}", rec().pass);
    p->palette_conversions.push_back(std::move(conversion));
}

void queue_texture_copy(const TextureCopyEnd& source, const TextureCopyEnd& destination, const uint32_t (&extent)[3]) {
    detail::RecordingState& r = rec();
    if (!r.packet) {
        log_report(kLog, kLogWarning, "queue_texture_copy: called outside an active frame");
        return;
    }
    // The copy goes between passes, so the open one ends first. No pass is continued afterwards,
    // unlike in push_encoder_task; whoever draws next needs a new pass.
    end_pass();
    TextureCopy& c = r.packet->copies.emplace_back();
    // The ends and the extent are copied into the packet because the caller's structures may be
    // gone when the worker encodes the copy.
    auto fill = [](TextureCopy::End& e, const TextureCopyEnd& in) {
        e.texture = webgpu::share(in.texture);
        e.mip_level = in.mip_level;
        std::memcpy(e.origin, in.origin, sizeof e.origin);
        e.aspect = in.aspect;
    };
    fill(c.source, source);
    fill(c.destination, destination);
    std::memcpy(c.extent, extent, sizeof c.extent);
    post(PassOpKind::TextureCopy, static_cast<uint32_t>(r.packet->copies.size() - 1));
}

}  // namespace prism::gfx
