// Custom draws, encoder tasks, scene operations, palette conversions and
// texture copies placed among the recorded passes.
#include <cstring>
#include <utility>

#include "prism/gfx/log.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/recording_state.h"
#include "prism/gfx/render_worker.h"
#include "prism/gx/fifo.h"

namespace prism::gfx {

namespace {
constexpr LogModule kLog{"prism::gfx"};

detail::RecordingState& rec() { return detail::recording_state(); }

RenderPass* open_pass() {
    detail::RecordingState& r = rec();
    if (!r.packet || r.pass == kNoPass || r.pass >= r.packet->passes.size()) return nullptr;
    return &r.packet->passes[r.pass];
}

// A pass with nothing to encode: no copy, snapshot, draw or clear.
bool nothing_to_encode(const RenderPass& p) {
    if (p.copy_dest || p.snapshot_color || p.snapshot_depth || p.snapshot_normal || p.has_draws || p.depth_clear)
        return false;
    for (uint32_t i = 0; i < p.color_count && i < kMaxColorAttachments; ++i)
        if (p.colors[i].clear) return false;
    return true;
}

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

void post(PassOpKind kind, uint32_t index) {
    detail::FramePacket* pk = rec().packet;
    PassOp op;
    op.kind = kind;
    op.index = index;
    if (kind == PassOpKind::TextureCopy) op.copy = &pk->copies[index];
    if (kind == PassOpKind::EncoderTask) op.task = &pk->tasks[index];
    for (uint32_t r = 0; r < 5; ++r) op.staging_sizes[r] = static_cast<uint32_t>(pk->writers[r].used);
    op.upload_count = pk->uploads.size();
    pk->ops.push_back(std::move(op));
    enqueue_op(static_cast<uint32_t>(pk->ops.size() - 1));
}
}  // namespace

bool push_custom_draw(uint64_t draw_type, const void* payload, uint64_t length) {
    if (draw_type == 0) {
        log_report(kLog, kLogWarning, "push_custom_draw: invalid draw type");
        return false;
    }
    if (!check_payload("push_custom_draw", payload, length)) return false;
    if (!find_draw_type(draw_type, nullptr)) {
        log_report(kLog, kLogWarning, "push_custom_draw: unregistered draw type 0x{:x}", draw_type);
        return false;
    }
    gx::fifo::drain();  // earlier GX draws first
    if (!open_pass()) {
        log_report(kLog, kLogWarning, "push_custom_draw: called outside an active render pass");
        return false;
    }
    uint8_t bytes[kCommandPayloadSize] = {};
    CustomDrawPayload c{};
    c.draw_type = draw_type;
    c.length = static_cast<uint32_t>(length);
    if (length) std::memcpy(c.data, payload, length);
    std::memcpy(bytes, &c, sizeof c);
    if (!push_command(CommandKind::CustomDraw, bytes)) return false;
    ++rec().draws;
    return true;
}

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
    RenderPass* p = open_pass();
    if (!p) {
        log_report(kLog, kLogWarning, "push_encoder_task: called outside an active render pass");
        return false;
    }
    if (rec().offscreen) {
        log_report(kLog, kLogWarning, "push_encoder_task: unsupported while an offscreen pass is active");
        return false;
    }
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

bool push_scene_op(SceneOp op) {
    RenderPass* p = open_pass();
    if (!p || rec().offscreen || p->colors[0].role != AttachmentRole::Efb || !p->copy_source_color ||
        !p->copy_source_depth)
        return false;
    // The targets live as long as the operation does.
    auto targets = std::make_shared<RenderPass>();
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
    p->skip = 0;
    close_current_pass(rec().pass);
    continue_efb_pass();
    return true;
}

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
    end_pass();
    TextureCopy& c = r.packet->copies.emplace_back();
    auto fill = [](TextureCopy::End& e, const TextureCopyEnd& in) {
        e.texture = WgpuRef<WGPUTexture>::share(in.texture);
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
