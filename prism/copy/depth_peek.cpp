/*
 * Samples the EFB depth in a compute pass and brings the values back to the CPU without waiting on
 * the GPU. Each peek takes one slot of g round a cycle: run_pass records the dispatch and the
 * buffer copy, poll asks for the mapping, and on_map stores the values and frees the slot. poll
 * has to run after the encoder given to run_pass is submitted, because WebGPU rejects a submit
 * that uses a buffer with a map pending. g.mutex is not recursive, so it is released before the
 * map call.
 */
#include "prism/copy/depth_peek.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/command_processor/register_state.h"
#include "prism/copy/copy_gpu.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/gpu_prof.h"
#include "prism/gfx/render_worker.h"
#include "prism/webgpu/names.h"

namespace prism::copy::depth_peek {

namespace {

constexpr LogModule kLog{"prism::gfx::depth_peek"};

// Depth 1.0 becomes 0 and depth 0.0 becomes 0xFFFFFF. In f32, 16777215.0 + 0.5 rounds up to
// 16777216, so the min is what holds the result to 24 bits. Flooring the scaled pixel centre picks
// one texel without filtering, and the clamp keeps the load inside the source. Rows are packed
// dstSize.x values apart, the layout value_at indexes.
constexpr const char* kShader = R"(
struct Params {
    dstSize: vec2u,
    srcSize: vec2u,
    offset: vec2f,
    scale: vec2f,
};
@group(0) @binding(0) var src: texture_depth_2d;
@group(0) @binding(1) var<storage, read_write> out_z: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

// The host depth runs reversed against GX Z.
fn gx_z24(depth: f32) -> u32 {
    return min(u32(clamp(1.0 - depth, 0.0, 1.0) * 16777215.0 + 0.5), 0x00ffffffu);
}

@compute @workgroup_size(8, 8, 1)
fn cs_main(@builtin(global_invocation_id) id: vec3u) {
    if (id.x >= params.dstSize.x || id.y >= params.dstSize.y) {
        return;
    }
    let dstCenter = vec2f(id.xy) + 0.5;
    let p = floor(params.offset + dstCenter * params.scale);
    let s = vec2i(clamp(p, vec2f(0.0), vec2f(params.srcSize) - 1.0));
    out_z[id.y * params.dstSize.x + id.x] = gx_z24(textureLoad(src, s, 0));
}
)";

// state goes 0 to 1 in run_pass, 1 to 2 in poll and back to 0 in on_map. Only a slot in state 0
// may have its buffers replaced.
struct Slot {
    webgpu::Ref<WGPUBuffer> storage, readback, params;
    uint32_t width = 0, height = 0;
    uint64_t bytes = 0;
    uint8_t state = 0;  // 0 free, 1 copy recorded, 2 mapping
};

struct State {
    std::mutex mutex;
    webgpu::Ref<WGPUBindGroupLayout> layout;
    webgpu::Ref<WGPUComputePipeline> pipeline;
    bool initialized = false;
    bool requested = false;
    int64_t next_allowed_ns = 0;
    uint32_t ring = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> values;
    Slot slots[3];
};
State g;

// Needs g.mutex held and a free slot. Buffers are reused while the size stays the same; 1280x720
// takes 3,686,400 bytes. An empty size, or one whose byte count does not fit 32 bits, is refused.
bool make_buffers(Slot& s, uint32_t w, uint32_t h) {
    const uint64_t bytes = uint64_t(w) * h * 4;
    if (bytes == 0 || bytes > 0xFFFFFFFFull) return false;
    if (s.storage && s.width == w && s.height == h) return true;
    s.storage =
        copy::copy_gpu::make_buffer("Depth Peek Storage", WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, bytes);
    // A WebGPU buffer with MapRead may otherwise only have CopyDst, so the shader cannot write
    // here directly and needs the storage buffer in between.
    s.readback =
        copy::copy_gpu::make_buffer("Depth Peek Readback", WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, bytes);
    s.params = copy::copy_gpu::make_buffer("Depth Peek Params", WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, 32);
    if (!s.storage || !s.readback || !s.params) {
        // Clearing the whole slot keeps a half-made set from passing the reuse test above on the
        // next call.
        s = Slot{};
        return false;
    }
    s.width = w;
    s.height = h;
    s.bytes = bytes;
    return true;
}

// ud carries the slot index, not a pointer. The slot is freed whatever the status, so a failed
// mapping loses one result and the previous values stay readable.
void on_map(WGPUMapAsyncStatus status, WGPUStringView message, void* ud, void*) {
    const uint32_t index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ud));
    std::lock_guard<std::mutex> lock(g.mutex);
    if (index >= 3) return;
    Slot& s = g.slots[index];
    if (status == WGPUMapAsyncStatus_Success) {
        if (const void* p = wgpuBufferGetConstMappedRange(s.readback, 0, s.bytes)) {
            g.width = s.width;
            g.height = s.height;
            g.values.resize(size_t(s.width) * s.height);
            std::memcpy(g.values.data(), p, s.bytes);
        }
        // Runs even when no range came back: a buffer left mapped could not be the target of the
        // next copy.
        wgpuBufferUnmap(s.readback);
    } else if (status != WGPUMapAsyncStatus_CallbackCancelled && status != WGPUMapAsyncStatus_Aborted) {
        log_report(kLog, kLogWarning, "Depth Peek readback mapping failed {}: {}", webgpu::map_status_name(status),
                   std::string_view(message.data ? message.data : "", message.data ? message.length : 0));
    }
    s.state = 0;
}

}  // namespace

// Mode 0 uses the smaller scale on both axes and centres the area read. For a 640x480 EFB and a
// 1280x720 render size, sx is 0.5 and sy is 0.667, so the scale is 0.5 and the offset is (0, (480
// - 360) / 2) = (0, 60): rows 60 to 419 are read.
Params make_params(uint32_t efb_w, uint32_t efb_h, uint32_t render_w, uint32_t render_h, int32_t mode) {
    Params p;
    p.dst_size[0] = render_w;
    p.dst_size[1] = render_h;
    p.src_size[0] = efb_w;
    p.src_size[1] = efb_h;
    // Mode 2 keeps the default offset 0 and scale 1. The zero tests prevent the divisions below
    // from dividing by zero.
    if (mode == 2 || !render_w || !render_h) return p;
    const float sx = float(efb_w) / float(render_w), sy = float(efb_h) / float(render_h);
    if (mode == 1) {
        p.scale[0] = sx;
        p.scale[1] = sy;
        return p;
    }
    const float s = std::min(sx, sy);
    p.scale[0] = p.scale[1] = s;
    p.offset[0] = (float(efb_w) - float(render_w) * s) / 2;
    p.offset[1] = (float(efb_h) - float(render_h) * s) / 2;
    return p;
}

void initialize() {
    // Must come before the lock, since shutdown takes the same mutex.
    shutdown();
    if (!gfx::gpu::features().core) return;
    std::lock_guard<std::mutex> lock(g.mutex);
    g.layout = copy::copy_gpu::make_layout(
        "Depth Peek Bind Group Layout",
        {copy::copy_gpu::texture_entry(0, WGPUShaderStage_Compute, WGPUTextureSampleType_Depth),
         copy::copy_gpu::buffer_entry(1, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage),
         copy::copy_gpu::buffer_entry(2, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform)});
    const auto module = gfx::gpu::make_module("Depth Peek Shader", kShader);
    g.pipeline =
        copy::copy_gpu::make_compute_pipeline("Depth Peek Pipeline", "pipeline depth_peek.cpp:163", module, g.layout);
    // While this is false, request leaves no mark and run_pass returns at once.
    g.initialized = static_cast<bool>(g.pipeline);
}

void shutdown() {
    std::lock_guard<std::mutex> lock(g.mutex);
    g.initialized = false;
    g.requested = false;
    g.width = g.height = 0;
    g.values.clear();
    g.pipeline.reset();
    g.layout.reset();
    for (Slot& s : g.slots) s = Slot{};
}

void request() {
    std::lock_guard<std::mutex> lock(g.mutex);
    if (g.initialized) g.requested = true;
}

bool is_requested() {
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.requested;
}

void run_pass(WGPUCommandEncoder encoder, WGPUTextureView depth_view, uint32_t efb_w, uint32_t efb_h,
              uint32_t sample_count) {
    const int64_t now = static_cast<int64_t>(monotonic_ns());
    Slot* slot = nullptr;
    webgpu::Ref<WGPUBuffer> storage, readback, params_buffer;
    uint64_t bytes = 0;
    Params p;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        // A request that comes too early stays set: after a peek at 0 ms, one made at 10 ms is
        // served by the first pass from about 33.3 ms on.
        if (!g.initialized || !g.requested || now < g.next_allowed_ns) return;
        // The request and its time interval are used up from here on, even if a return below means
        // that no peek is recorded.
        g.requested = false;
        g.next_allowed_ns = now + int64_t(kMinIntervalNs);
        if (sample_count > 1) {
            log_report(kLog, kLogWarning, "Depth Peek from multisampled EFB targets is not supported");
            return;
        }
        const gfx::gpu::RenderTexture& color = gfx::gpu::color_target();
        const uint32_t rw = color.size.width, rh = color.size.height;
        if (!depth_view || !rw || !rh || !efb_w || !efb_h) return;
        p = make_params(efb_w, efb_h, rw, rh, command_processor::g_register_state.viewport_mode);
        for (uint32_t i = 0; i < 3 && !slot; ++i) {
            // The search starts after the slot used last: with ring 2 it tries 2, 0, 1, and taking
            // slot 0 sets ring to 1. A slot whose buffers cannot be made is passed over.
            const uint32_t k = (g.ring + i) % 3;
            if (g.slots[k].state == 0 && make_buffers(g.slots[k], rw, rh)) {
                slot = &g.slots[k];
                g.ring = (k + 1) % 3;
            }
        }
        if (!slot) return;
        // Claimed under the lock. The local references then keep the buffers alive after it is
        // released, even if the slot is cleared.
        slot->state = 1;
        storage = slot->storage;
        readback = slot->readback;
        params_buffer = slot->params;
        bytes = slot->bytes;
    }
    if (!gfx::render_worker::is_render_worker_thread() && gfx::render_worker::started())
        log_fatal(kLog, "Depth peek queue write must run on the render worker");
    // Byte layout of the shader's Params: four pairs of 32-bit values at offsets 0, 8, 16 and 24.
    uint8_t raw[32];
    std::memcpy(raw, p.dst_size, 8);
    std::memcpy(raw + 8, p.src_size, 8);
    std::memcpy(raw + 16, p.offset, 8);
    std::memcpy(raw + 24, p.scale, 8);
    // A queue write takes effect ahead of command buffers submitted later, so the dispatch
    // recorded below sees these values.
    wgpuQueueWriteBuffer(gfx::gpu::queue(), params_buffer, 0, raw, 32);
    const auto group = copy::copy_gpu::make_group(
        "Depth Peek Bind Group", g.layout,
        {copy::copy_gpu::bind_texture(0, depth_view), copy::copy_gpu::bind_buffer(1, storage, bytes),
         copy::copy_gpu::bind_buffer(2, params_buffer, 32)});
    WGPUComputePassDescriptor cd{};
    cd.label = webgpu::sv("Depth Peek Compute Pass");
    const auto pass = webgpu::adopt(wgpuCommandEncoderBeginComputePass(encoder, &cd));
    wgpuComputePassEncoderSetPipeline(pass, g.pipeline);
    wgpuComputePassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
    // Rounds up to whole 8x8 groups: a width of 1284 gives 161 groups, or 1288 columns, and the
    // shader returns early for the 4 extra ones.
    wgpuComputePassEncoderDispatchWorkgroups(pass, (p.dst_size[0] + 7) / 8, (p.dst_size[1] + 7) / 8, 1);
    wgpuComputePassEncoderEnd(pass);
    wgpuCommandEncoderCopyBufferToBuffer(encoder, storage, 0, readback, 0, bytes);
}

void poll() {
    // Collected under the lock but mapped after it: AllowSpontaneous lets on_map run inside
    // wgpuBufferMapAsync, and on_map locks g.mutex.
    std::vector<std::pair<uint32_t, webgpu::Ref<WGPUBuffer>>> maps;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        for (uint32_t i = 0; i < 3; ++i)
            if (g.slots[i].state == 1) {
                g.slots[i].state = 2;
                maps.emplace_back(i, g.slots[i].readback);
            }
    }
    for (auto& [index, buffer] : maps) {
        const uint64_t size = wgpuBufferGetSize(buffer);
        wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, size,
                           WGPUBufferMapCallbackInfo{nullptr, WGPUCallbackMode_AllowSpontaneous, on_map,
                                                     reinterpret_cast<void*>(uintptr_t(index)), nullptr});
    }
}

std::optional<uint32_t> value_at(uint32_t x, uint32_t y) {
    std::lock_guard<std::mutex> lock(g.mutex);
    // Before the first result and after shutdown the width is 0, so every position gives nullopt.
    if (x >= g.width || y >= g.height || g.values.empty()) return std::nullopt;
    return g.values[size_t(y) * g.width + x] & 0xFFFFFF;
}

void set_result(uint32_t width, uint32_t height, std::vector<uint32_t> values) {
    std::lock_guard<std::mutex> lock(g.mutex);
    // A list that does not match its size is ignored and the earlier result stays, which keeps the
    // index in value_at within bounds.
    if (values.size() != size_t(width) * height) return;
    g.width = width;
    g.height = height;
    g.values = std::move(values);
}

}  // namespace prism::copy::depth_peek
