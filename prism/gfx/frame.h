#pragma once
// The frame core: run-long shared buffers, two frame slots, five staging
// buffers through which per-frame data reaches the GPU, and the registries
// of custom draw types and encoder tasks.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "prism/gfx/render_pass.h"
#include "prism/gfx/stable_list.h"
#include "prism/webgpu/ref.h"
#include "prism/webgpu/webgpu.h"

namespace prism::gfx {

inline constexpr uint32_t kFrameSlots = 2;
inline constexpr uint32_t kStagingBuffers = 5;
inline constexpr uint64_t kMiB = 1024ull * 1024ull;
inline constexpr uint64_t kStagingBufferSize = 152 * kMiB;  // 159,383,552 bytes
inline constexpr uint64_t kUniformBindingSize = 3840;

enum StagingRange : uint32_t {
    kRangeVertex = 0,
    kRangeUniform = 1,
    kRangeIndex = 2,
    kRangeStorage = 3,
    kRangeTexture = 4
};
struct RangeLayout {
    uint64_t offset;
    uint64_t size;
};
inline constexpr std::array<RangeLayout, 5> kStagingRanges{
    {{0, 32 * kMiB}, {32 * kMiB, 24 * kMiB}, {56 * kMiB, 8 * kMiB}, {64 * kMiB, 64 * kMiB}, {128 * kMiB, 24 * kMiB}}};

struct StagingWriter {
    uint8_t* data = nullptr;
    uint64_t size = 0;  // capacity
    uint64_t used = 0;
    bool owned = false;  // heap memory the writer allocated (not mapped)
};

struct FrameStats {
    uint32_t draws = 0;
    uint32_t merged_draws = 0;
    uint32_t staging_bytes[5] = {};
};

using AfterSubmitList = std::vector<std::function<void()>>;
// Encodes work of the frame on the render worker.
using EncoderWork = std::function<void(WGPUCommandEncoder)>;

namespace detail {
struct FramePacket {
    std::deque<RenderPass> passes;  // element addresses stay valid while appending
    // Indexed by the render worker while the recorder appends.
    StableList<PassOp> ops;
    std::deque<TextureCopy> copies;
    StableList<TextureUpload> uploads;
    std::deque<EncoderTask> tasks;
    StagingWriter writers[5];
    webgpu::Ref<WGPUCommandEncoder> encoder;
    AfterSubmitList after_submit;
    uint64_t sequence = 0;
    uint32_t gfx_frame = 0;
    uint64_t staging_index = 0;
    FrameStats stats;
    // What the render worker has copied to the GPU so far this frame: bytes
    // of the vertex, uniform, index and storage ranges, texture staging
    // bytes consumed, and uploads performed.
    uint32_t copied[4] = {};
    uint32_t texture_copied = 0;
    uint64_t uploads_copied = 0;

    bool has_pending_staging(const PassOp& op) const;

    FramePacket() = default;
    FramePacket(FramePacket&& other) noexcept;
    FramePacket& operator=(FramePacket&& other) noexcept;
    ~FramePacket();
};
}  // namespace detail

struct SharedResources {
    webgpu::Ref<WGPUBuffer> vertex;
    webgpu::Ref<WGPUBuffer> uniform;
    webgpu::Ref<WGPUBuffer> index;
    webgpu::Ref<WGPUBuffer> storage;
    webgpu::Ref<WGPUBuffer> shadow_mask;
    webgpu::Ref<WGPUBindGroupLayout> static_layout;
    webgpu::Ref<WGPUBindGroup> static_group;
    webgpu::Ref<WGPUBindGroupLayout> uniform_layout;
    webgpu::Ref<WGPUBindGroup> uniform_group;
    uint32_t uniform_alignment = 256;
    uint32_t storage_alignment = 256;
};

// After the device exists (starts the render worker).
void initialize();
void shutdown();
bool initialized();

// Host thread. False when no staging buffer could be mapped: skip the frame.
bool begin_frame();
using EndFrameCallback = std::function<void(WGPUCommandEncoder, AfterSubmitList&)>;
void end_frame(EndFrameCallback callback);

// The packet being recorded (host side, between begin and end).
detail::FramePacket* current_packet();
// Appends work to the open frame; it runs on the render worker, in order,
// with the frame's command encoder, before the end job.
void enqueue_encoder_work(EncoderWork work);

// Runs on the render worker once a frame, after the frame's submission
// (readback maps); null: nothing.
using FramePoll = void (*)();
void set_frame_poll(FramePoll poll);
// The enhanced passes' GPU timing readback, run right after the frame poll.
void set_timing_poll(FramePoll poll);

uint32_t current_frame();
uint64_t frames_begun_in_core();
WGPUBuffer staging_buffer(size_t index);
// Byte offset of a staging range in the staging buffer (scaled as the
// buffers are); the shared buffer of the same kind mirrors the range from 0.
uint64_t staging_range_offset(uint32_t range);
int staging_state(size_t index);  // 0 unmapped, 1 mapping requested, 2 mapped
const SharedResources& shared_resources();
double present_rate();
void note_present(uint64_t time_ns);
const FrameStats& last_frame_stats();

// Test hook: divides every run-long buffer's size by 2^shift, keeping the
// layout (before initialize; CPU devices in tests need less memory).
void debug_set_buffer_size_shift(uint32_t shift);
// Test hook: sets the gfx frame number.
void debug_set_current_frame(uint32_t frame);
// Test hook: makes the next map requests of staging buffers end as if the
// map had been cancelled (the warning path).
void debug_fail_next_maps(int count);

// Custom draw types and encoder tasks: ids are generation << 32 | index;
// 0 is invalid.
struct DrawTypeInfo {
    std::string name;
    void (*callback)(void* pass, const void* payload, void* user) = nullptr;
    void* user = nullptr;
};
struct EncoderTaskInfo {
    std::string name;
    void (*callback)(WGPUCommandEncoder encoder, const void* payload, uint64_t user0, uint64_t user1) = nullptr;
    uint64_t user0 = 0;
    uint64_t user1 = 0;
};
uint64_t register_draw_type(const DrawTypeInfo& info);
void unregister_draw_type(uint64_t id);
bool find_draw_type(uint64_t id, DrawTypeInfo* out);
uint64_t register_encoder_task_type(const EncoderTaskInfo& info);
void unregister_encoder_task_type(uint64_t id);
bool find_encoder_task_type(uint64_t id, EncoderTaskInfo* out);

// The frame's recording (recording.h has the rest).
void begin_recording(detail::FramePacket* packet, uint32_t slot);
detail::FramePacket* end_recording(uint32_t* slot);
void finish();
void reset_target_caches();

}  // namespace prism::gfx
