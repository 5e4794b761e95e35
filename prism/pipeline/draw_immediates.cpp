/*
 * Hands each draw a slot in a ring of uniform buffer chunks, writes the draw's words there and
 * binds the slot through a dynamic offset. Initialisation fixes the slot stride and makes the bind
 * group layout; chunks are added only when a draw needs one, and they are kept from frame to
 * frame. One mutex guards the ring's state, but the queue write and the bind happen after it is
 * released.
 */
#include "prism/pipeline/draw_immediates.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "prism/base/log.h"
#include "prism/gfx/gpu.h"
#include "prism/webgpu/names.h"

namespace prism::pipeline {
namespace {

const LogModule kLog{"prism::gfx::gx"};

// 4096 slots at the usual 256-byte alignment; past kMaxChunks chunks the
// slots go round from the first again.
constexpr uint64_t kChunkSize = 1024 * 1024;
// With 4096 slots to a chunk, the ring holds at most 16 * 4096 = 65536 slots.
constexpr uint32_t kMaxChunks = 16;

struct Chunk {
    webgpu::Ref<WGPUBuffer> buffer;
    webgpu::Ref<WGPUBindGroup> group;
};

std::mutex g_mu;
webgpu::Ref<WGPUBindGroupLayout> g_layout;
std::vector<Chunk> g_chunks;
uint32_t g_stride = 256;
uint32_t g_slots_per_chunk = 0;
uint64_t g_next = 0;         // next slot
uint64_t g_since_frame = 0;  // slots handed out since the frame began
bool g_wrap_logged = false;

// Expects g_mu to be held. A chunk joins the list only once both its buffer and its bind group
// exist, so a failure leaves the ring unchanged.
bool add_chunk() {
    WGPUBufferDescriptor bd{};
    bd.label = webgpu::sv("GX Draw Immediates");
    bd.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    bd.size = kChunkSize;
    Chunk c;
    c.buffer = webgpu::adopt(wgpuDeviceCreateBuffer(gfx::gpu::device(), &bd));
    if (!c.buffer) return false;
    WGPUBindGroupEntry e{};
    e.binding = 0;
    e.buffer = c.buffer;
    // The group covers one slot, not the whole chunk; the dynamic offset moves this 64-byte
    // window.
    e.size = kDrawImmediateSize;
    WGPUBindGroupDescriptor gd{};
    gd.label = webgpu::sv("GX Draw Immediates Bind Group");
    gd.layout = g_layout;
    gd.entryCount = 1;
    gd.entries = &e;
    c.group = webgpu::adopt(wgpuDeviceCreateBindGroup(gfx::gpu::device(), &gd));
    if (!c.group) return false;
    g_chunks.push_back(std::move(c));
    return true;
}

void release_all() {
    g_chunks.clear();
    g_layout.reset();
    g_next = 0;
}

}  // namespace

void initialize_draw_immediates() {
    std::lock_guard lock(g_mu);
    // Old chunks go too, since their bind groups were made with the previous layout and stride.
    release_all();
    g_since_frame = 0;
    g_stride = immediate_slot_stride(gfx::gpu::device_limits().minUniformBufferOffsetAlignment);
    g_slots_per_chunk = static_cast<uint32_t>(kChunkSize / g_stride);
    g_wrap_logged = false;
    WGPUBindGroupLayoutEntry e{};
    e.binding = 0;
    e.visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    e.buffer.type = WGPUBufferBindingType_Uniform;
    e.buffer.hasDynamicOffset = 1;
    e.buffer.minBindingSize = kDrawImmediateSize;
    WGPUBindGroupLayoutDescriptor ld{};
    ld.label = webgpu::sv("GX Draw Immediates Layout");
    ld.entryCount = 1;
    ld.entries = &e;
    g_layout = webgpu::adopt(wgpuDeviceCreateBindGroupLayout(gfx::gpu::device(), &ld));
}

void shutdown_draw_immediates() {
    std::lock_guard lock(g_mu);
    release_all();
}

WGPUBindGroupLayout draw_immediates_layout() {
    std::lock_guard lock(g_mu);
    return g_layout;
}

void begin_draw_immediates_frame() {
    std::lock_guard lock(g_mu);
    // Only the position goes back; the chunks stay for the new frame.
    g_next = 0;
    g_since_frame = 0;
}

bool bind_draw_immediates(WGPURenderPassEncoder pass, const void* data, size_t size) {
    uint8_t words[kDrawImmediateSize] = {};
    // Shorter data leaves the remaining words zero, and longer data is cut at 64 bytes.
    std::memcpy(words, data, size < sizeof words ? size : sizeof words);
    WGPUBindGroup group = nullptr;
    WGPUBuffer buffer = nullptr;
    uint32_t offset = 0;
    {
        std::lock_guard lock(g_mu);
        if (!g_layout || g_slots_per_chunk == 0) return false;
        // With 4096 slots of 256 bytes, slot 5000 lies in chunk 1 at offset (5000 - 4096) * 256 =
        // 231424.
        const uint64_t chunk = g_next / g_slots_per_chunk;
        if (chunk >= g_chunks.size()) {
            // A failed allocation is treated like a full ring as long as some chunk exists: with
            // two chunks, the slots go round after 8192.
            if (chunk >= kMaxChunks || !add_chunk()) {
                if (g_chunks.empty()) return false;
                // Slots from before the frame began are free again (their
                // command buffer is submitted); this frame's are not.
                if (g_since_frame >= g_next && !g_wrap_logged) {
                    log_report(kLog, kLogWarning, "GX draw immediates: more than {} draws in one frame; slots reused",
                               g_next);
                    g_wrap_logged = true;
                }
                g_next = 0;
            }
        }
        const uint64_t slot = g_next++;
        ++g_since_frame;
        const Chunk& c = g_chunks[slot / g_slots_per_chunk];
        // Plain handles are copied out for use after the lock; the references stay with g_chunks.
        group = c.group;
        buffer = c.buffer;
        offset = static_cast<uint32_t>(slot % g_slots_per_chunk) * g_stride;
    }
    wgpuQueueWriteBuffer(gfx::gpu::queue(), buffer, offset, words, sizeof words);
    wgpuRenderPassEncoderSetBindGroup(pass, 3, group, 1, &offset);
    return true;
}

DrawImmediateStats draw_immediate_stats() {
    std::lock_guard lock(g_mu);
    return {g_stride, static_cast<uint32_t>(g_chunks.size()), static_cast<uint32_t>(g_since_frame)};
}

}  // namespace prism::pipeline
