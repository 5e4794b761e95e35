/*
 * Runs the life of a frame between the recording thread and the render worker. begin_frame takes a
 * frame slot and a mapped staging buffer, points the packet's writers into that buffer and posts
 * the creation of the encoder. end_frame posts the job that unmaps the buffer, passes the encoder
 * to the callback, frees the slot and maps the buffer again; the map callback frees the buffer.
 * initialize must come first, and shutdown lets the worker finish before it releases anything. The
 * registries of draw and task types and the present history sit beside this, under locks of their
 * own.
 */
#include "prism/gfx/frame.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/gfx/caches.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/gpu_prof.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/render_worker.h"
#include "prism/gx/gx_frame.h"
#include "prism/webgpu/names.h"

namespace prism::gfx {

void reset_process_events_flag();

namespace detail {
FramePacket::FramePacket(FramePacket&& o) noexcept { *this = std::move(o); }
FramePacket& FramePacket::operator=(FramePacket&& o) noexcept {
    if (this == &o) return *this;
    passes = std::move(o.passes);
    ops = std::move(o.ops);
    copies = std::move(o.copies);
    uploads = std::move(o.uploads);
    tasks = std::move(o.tasks);
    // Memory this packet owns is freed before it is overwritten, and the source is left with an
    // empty writer so that its destructor doesn't free the same block. Writers that point into a
    // mapped staging buffer don't own their data.
    for (int i = 0; i < 5; ++i) {
        if (writers[i].owned) std::free(writers[i].data);
        writers[i] = std::exchange(o.writers[i], StagingWriter{});
    }
    encoder = std::move(o.encoder);
    after_submit = std::move(o.after_submit);
    sequence = o.sequence;
    gfx_frame = o.gfx_frame;
    staging_index = o.staging_index;
    stats = o.stats;
    std::copy(std::begin(o.copied), std::end(o.copied), copied);
    texture_copied = o.texture_copied;
    uploads_copied = o.uploads_copied;
    return *this;
}
// True while the op refers to staging bytes or uploads that haven't been copied yet. With 256
// bytes of range 0 copied and an op that recorded 512, the answer is true. The first four ranges
// are compared by bytes, the uploads by count.
bool FramePacket::has_pending_staging(const PassOp& op) const {
    for (uint32_t r = 0; r < 4; ++r)
        if (copied[r] < op.staging_sizes[r]) return true;
    return uploads_copied < op.upload_count;
}
FramePacket::~FramePacket() {
    for (auto& w : writers)
        if (w.owned) std::free(w.data);
}
}  // namespace detail

namespace {

constexpr LogModule kLog{"prism::gfx"};
using webgpu::sv;

// Hands out small indices from a bit mask under a lock. With a count of 2 the mask starts as 3:
// the first take gives 0, the second 1, and a third fails until one is given back. The count must
// stay below 32, the width of the mask.
class FreeSet {
public:
    explicit FreeSet(uint32_t count) : all_((1u << count) - 1), bits_(all_) {}
    bool try_take(uint32_t& index) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Also guards the next line, since __builtin_ctz is undefined for 0.
        if (!bits_) return false;
        index = static_cast<uint32_t>(__builtin_ctz(bits_));
        bits_ &= ~(1u << index);
        return true;
    }
    void give(uint32_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        bits_ |= 1u << index;
        cv_.notify_all();
    }
    void give_all() {
        std::lock_guard<std::mutex> lock(mutex_);
        bits_ = all_;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    uint32_t all_;
    uint32_t bits_;
};

FreeSet g_slot_set(kFrameSlots);
FreeSet g_staging_set(kStagingBuffers);
webgpu::Ref<WGPUBuffer> g_staging[kStagingBuffers];
// State of each staging buffer: 0 not mapped, 1 map requested, 2 mapped and writable. Atomic,
// because map callbacks may arrive on another thread.
std::atomic<int> g_staging_state[kStagingBuffers];
// How many coming successful maps are to be treated as cancelled.
std::atomic<int> g_fail_maps{0};
// Test hook: buffer sizes are divided by 2^g_size_shift (layout kept).
uint32_t g_size_shift = 0;
constexpr uint32_t kNullDeviceSizeShift = 3;
// Offsets and sizes both go through this, so the ranges keep their order and don't overlap at any
// shift. A shift of 3 turns 8 MiB into 1 MiB.
uint64_t sized(uint64_t bytes) { return bytes >> g_size_shift; }
SharedResources g_shared;
detail::FramePacket g_packets[kFrameSlots];
// Order number of the next piece of encoder work within the current frame.
uint32_t g_op_counter = 0;
std::atomic<uint32_t> g_frame{0};
uint64_t g_sequence = 0;
uint64_t g_frames_begun = 0;
bool g_initialized = false;
FrameStats g_last_stats;
std::mutex g_stats_mutex;
uint64_t g_begin_ns = 0;

std::mutex g_present_mutex;
std::deque<uint64_t> g_present_history;

// A slot table whose ids carry the generation in the upper 32 bits and the index in the lower.
// Generations start at 1, so the first id is 0x100000000 and 0 can mean "no type". Removing that
// entry and adding another gives 0x200000000 for the same slot, and the old id no longer matches.
template <typename Info>
struct Registry {
    struct Entry {
        Info info;
        uint32_t generation = 1;
        bool used = false;
    };
    std::vector<Entry> entries;
    std::vector<uint32_t> free_list;
};
std::mutex g_registry_mutex;
Registry<DrawTypeInfo> g_draw_types;
Registry<EncoderTaskInfo> g_task_types;

template <typename Info>
uint64_t reg_add(Registry<Info>& r, const Info& info) {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    uint32_t index;
    if (!r.free_list.empty()) {
        index = r.free_list.back();
        r.free_list.pop_back();
    } else {
        index = static_cast<uint32_t>(r.entries.size());
        r.entries.emplace_back();
    }
    auto& e = r.entries[index];
    e.info = info;
    e.used = true;
    return (static_cast<uint64_t>(e.generation) << 32) | index;
}

// An unknown, zero or outdated id is ignored, so removing twice does no harm: the first removal
// raised the generation. The info is cleared at once, not when the slot is reused.
template <typename Info>
void reg_remove(Registry<Info>& r, uint64_t id) {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    const uint32_t index = static_cast<uint32_t>(id);
    const uint32_t gen = static_cast<uint32_t>(id >> 32);
    if (id == 0 || index >= r.entries.size()) return;
    auto& e = r.entries[index];
    if (!e.used || e.generation != gen) return;
    e.info = Info{};
    e.used = false;
    ++e.generation;
    r.free_list.push_back(index);
}

template <typename Info>
bool reg_find(Registry<Info>& r, uint64_t id, Info* out) {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    const uint32_t index = static_cast<uint32_t>(id);
    const uint32_t gen = static_cast<uint32_t>(id >> 32);
    if (id == 0 || index >= r.entries.size()) return false;
    const auto& e = r.entries[index];
    if (!e.used || e.generation != gen || !e.info.callback) return false;
    // Copies the entry while the lock is held, so the caller can run the callback without the lock
    // and without fearing that the table moves.
    if (out) *out = e.info;
    return true;
}

// End of a map request. ud1 carries the buffer's index, and a non-null ud2 says that the index
// must return to the free set. The state is stored before the index is given back, so a
// begin_frame that takes the index sees the result and not a request still pending.
void on_staging_map(WGPUMapAsyncStatus status, WGPUStringView message, void* ud1, void* ud2) {
    const size_t index = reinterpret_cast<uintptr_t>(ud1);
    const bool give_back = ud2 != nullptr;
    // The map did succeed, so the buffer is truly unmapped before the result is turned into a
    // cancellation; otherwise a later map request would hit a buffer that is already mapped.
    if (status == WGPUMapAsyncStatus_Success && g_fail_maps.load() > 0) {
        g_fail_maps.fetch_sub(1);
        wgpuBufferUnmap(g_staging[index]);
        status = WGPUMapAsyncStatus_CallbackCancelled;
        message = sv("cancelled for a test");
    }
    switch (status) {
        case WGPUMapAsyncStatus_Success:
            g_staging_state[index].store(2);
            if (give_back) g_staging_set.give(static_cast<uint32_t>(index));
            break;
        case WGPUMapAsyncStatus_CallbackCancelled:
        case WGPUMapAsyncStatus_Aborted:
            log_report(kLog, kLogWarning, "Buffer mapping {}: {}", webgpu::map_status_name(status),
                       webgpu::to_string(message));
            // A cancelled map leaves the buffer unmapped but still returns the index, so the
            // buffer isn't lost to the ring. begin_frame asks for the map again when it takes it.
            g_staging_state[index].store(0);
            if (give_back) g_staging_set.give(static_cast<uint32_t>(index));
            break;
        default:
            log_fatal(kLog, "Buffer mapping failed: {} {}", webgpu::map_status_name(status),
                      webgpu::to_string(message));
    }
}

// The exchange from 0 to 1 lets one request through at a time; for a buffer that is pending or
// mapped the call does nothing. That is why begin_frame can call it without checking. A caller
// with give_back must hold the index and have set the state to 0 first.
void map_staging_buffer(size_t index, bool give_back) {
    int expected = 0;
    if (!g_staging_state[index].compare_exchange_strong(expected, 1)) return;
    // AllowSpontaneous lets the callback fire at any time, on any thread, so it touches only
    // atomics and locked sets besides the buffer itself.
    WGPUBufferMapCallbackInfo cb{nullptr, WGPUCallbackMode_AllowSpontaneous, on_staging_map,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(index)),
                                 give_back ? reinterpret_cast<void*>(1) : nullptr};
    wgpuBufferMapAsync(g_staging[index], WGPUMapMode_Write, 0, sized(kStagingBufferSize), cb);
}

// One step of a host-side wait: keeps Dawn's callbacks flowing while the
// worker has nothing to do.
void poll_step(std::chrono::microseconds step) {
    // Posting only when the worker's queue is empty keeps a long wait from piling up event jobs.
    if (render_worker::pending() == 0) enqueue_process_events();
    gfx::gpu::process_events();
    std::this_thread::sleep_for(step);
}

webgpu::Ref<WGPUBuffer> make_buffer(const char* label, uint64_t size, WGPUBufferUsage usage) {
    WGPUBufferDescriptor d{};
    d.label = sv(label);
    d.usage = usage;
    d.size = size;
    return webgpu::adopt(wgpuDeviceCreateBuffer(gfx::gpu::device(), &d));
}

WGPUBindGroupLayoutEntry storage_entry(uint32_t binding, WGPUShaderStage stages) {
    WGPUBindGroupLayoutEntry e{};
    e.binding = binding;
    e.visibility = stages;
    e.buffer.type = WGPUBufferBindingType_ReadOnlyStorage;
    return e;
}

}  // namespace

// Makes the shared buffers, the staging ring and the two bind groups whose buffers stay the same
// across frames. The backend is examined first, as it decides both whether a worker thread exists
// and how large sized() makes the buffers created below.
void initialize() {
    g_frame.store(0);
    reset_process_events_flag();
    {
        std::lock_guard<std::mutex> lock(g_present_mutex);
        g_present_history.clear();
    }
    // Dawn's GL back ends lose the device when another thread submits or
    // ticks: there the render work runs inline on the thread that made it.
    const WGPUBackendType backend = gfx::gpu::backend_type();
    if (backend == WGPUBackendType_OpenGL || backend == WGPUBackendType_OpenGLES)
        log_report(kLog, kLogInfo, "Render work runs on the main thread on {}", webgpu::backend_name(backend));
    else render_worker::start();
    // Dawn's null device caps its memory well below the full staging ring;
    // it draws nothing, so an eighth of each buffer (the layout kept) serves.
    if (backend == WGPUBackendType_Null && g_size_shift < kNullDeviceSizeShift) {
        g_size_shift = kNullDeviceSizeShift;
        log_report(kLog, kLogInfo, "The null device keeps its frame buffers at an eighth of their size");
    }
    const WGPULimits& limits = gfx::gpu::device_limits();
    // A limit reported as 0 falls back to 256, so alignment arithmetic never works with 0.
    g_shared.uniform_alignment = limits.minUniformBufferOffsetAlignment ? limits.minUniformBufferOffsetAlignment : 256;
    g_shared.storage_alignment = limits.minStorageBufferOffsetAlignment ? limits.minStorageBufferOffsetAlignment : 256;
    // Copy sources too: the staging mirrors can be read back (tests,
    // captures).
    g_shared.uniform = make_buffer("Shared Uniform Buffer", sized(24 * kMiB),
                                   WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc | WGPUBufferUsage_Uniform);
    g_shared.vertex = make_buffer(
        "Shared Vertex Buffer", sized(32 * kMiB),
        WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc | WGPUBufferUsage_Vertex | WGPUBufferUsage_Storage);
    g_shared.index =
        make_buffer("Shared Index Buffer", sized(8 * kMiB), WGPUBufferUsage_CopyDst | WGPUBufferUsage_Index);
    g_shared.storage =
        make_buffer("Shared Storage Buffer", sized(64 * kMiB), WGPUBufferUsage_CopyDst | WGPUBufferUsage_Storage);
    g_shared.shadow_mask = make_buffer("Enhanced Shadow Mask Buffer", sized(128 * kMiB),
                                       WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc | WGPUBufferUsage_Storage);
    for (size_t i = 0; i < kStagingBuffers; ++i) {
        const std::string label = format("Staging Buffer {}", i);
        g_staging[i] =
            make_buffer(label.c_str(), sized(kStagingBufferSize), WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc);
        g_staging_state[i].store(0);
    }
    // The free set already holds these indices at start, so these requests give nothing back.
    for (size_t i = 0; i < kStagingBuffers; ++i) map_staging_buffer(i, false);

    // Binding numbers follow the order of sbufs below: 0 vertex, 1 storage, 2 shadow mask. Vertex
    // data is bound as storage as well, which is why that buffer has the Storage usage.
    WGPUBindGroupLayoutEntry se[3] = {storage_entry(0, WGPUShaderStage_Vertex),
                                      storage_entry(1, WGPUShaderStage_Vertex | WGPUShaderStage_Fragment),
                                      storage_entry(2, WGPUShaderStage_Fragment)};
    WGPUBindGroupLayoutDescriptor sld{};
    sld.label = sv("Static bind group layout");
    sld.entryCount = 3;
    sld.entries = se;
    g_shared.static_layout = webgpu::adopt(wgpuDeviceCreateBindGroupLayout(gfx::gpu::device(), &sld));
    WGPUBindGroupEntry sge[3]{};
    const WGPUBuffer sbufs[3] = {g_shared.vertex, g_shared.storage, g_shared.shadow_mask};
    for (uint32_t i = 0; i < 3; ++i) {
        sge[i].binding = i;
        sge[i].buffer = sbufs[i];
        sge[i].size = WGPU_WHOLE_SIZE;
    }
    WGPUBindGroupDescriptor sgd{};
    sgd.label = sv("Static bind group");
    sgd.layout = g_shared.static_layout;
    sgd.entryCount = 3;
    sgd.entries = sge;
    g_shared.static_group = webgpu::adopt(wgpuDeviceCreateBindGroup(gfx::gpu::device(), &sgd));

    WGPUBindGroupLayoutEntry ue{};
    ue.binding = 0;
    ue.visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    ue.buffer.type = WGPUBufferBindingType_Uniform;
    // The group covers a window of kUniformBindingSize bytes, and the offset is given when it is
    // bound. One group thus serves uniform data anywhere in the buffer, provided each offset is a
    // multiple of uniform_alignment.
    ue.buffer.hasDynamicOffset = 1;
    ue.buffer.minBindingSize = kUniformBindingSize;
    WGPUBindGroupLayoutDescriptor uld{};
    uld.label = sv("Uniform bind group layout");
    uld.entryCount = 1;
    uld.entries = &ue;
    g_shared.uniform_layout = webgpu::adopt(wgpuDeviceCreateBindGroupLayout(gfx::gpu::device(), &uld));
    WGPUBindGroupEntry uge{};
    uge.binding = 0;
    uge.buffer = g_shared.uniform;
    uge.size = kUniformBindingSize;
    WGPUBindGroupDescriptor ugd{};
    ugd.label = sv("Uniform bind group");
    ugd.layout = g_shared.uniform_layout;
    ugd.entryCount = 1;
    ugd.entries = &uge;
    g_shared.uniform_group = webgpu::adopt(wgpuDeviceCreateBindGroup(gfx::gpu::device(), &ugd));
    gx::initialize();
    g_initialized = true;
}

// The worker must be idle and stopped before anything else goes, since its jobs use the packets,
// the staging buffers and the caches.
void shutdown() {
    render_worker::wait_idle();
    render_worker::stop();
    {
        std::lock_guard<std::mutex> lock(g_present_mutex);
        g_present_history.clear();
    }
    gx::shutdown();
    clear_caches();
    {
        std::lock_guard<std::mutex> lock(g_registry_mutex);
        g_draw_types = {};
        g_task_types = {};
    }
    for (size_t i = 0; i < kStagingBuffers; ++i) {
        // Unmapping also cancels a map still pending; its callback is then delivered by the
        // process_events call after the loop.
        if (g_staging[i]) wgpuBufferUnmap(g_staging[i]);
        g_staging[i].reset();
    }
    gfx::gpu::process_events();  // cancelled maps report now, not later
    g_shared = SharedResources{};
    for (auto& p : g_packets) p = detail::FramePacket{};
    reset_recording();
    g_frame.store(0xFFFFFFFFu);
    // A frame that was begun but not ended still holds its slot and buffer. Refilling both sets
    // lets a later initialize start with all of them.
    g_slot_set.give_all();
    g_staging_set.give_all();
    for (auto& s : g_staging_state) s.store(0);
    g_initialized = false;
}

bool initialized() { return g_initialized; }

// Returns false before initialize, or when the staging buffer can't be mapped; then no frame is
// open and nothing is held. Otherwise it blocks until a slot and a buffer are free, which limits
// how far recording can run ahead of the worker and the GPU.
bool begin_frame() {
    if (!g_initialized) return false;
    uint32_t slot = 0;
    {
        ActivityScope scope(kActivityHost, "waiting for a frame slot (the render worker still has two frames)");
        while (!g_slot_set.try_take(slot)) poll_step(std::chrono::microseconds(100));
    }
    uint32_t staging = 0;
    {
        ActivityScope scope(kActivityHost, "waiting for a staging buffer (its GPU frame to finish and map)");
        while (!g_staging_set.try_take(staging)) poll_step(std::chrono::microseconds(100));
        // Does nothing for a buffer that came back mapped. It matters after a cancelled map, when
        // the buffer returns in state 0.
        map_staging_buffer(staging, false);
        for (;;) {
            const int s = g_staging_state[staging].load();
            if (s == 2) break;
            // The request was cancelled while waiting. Both indices are given back, so the next
            // call can try again.
            if (s == 0) {
                g_staging_set.give(staging);
                g_slot_set.give(slot);
                return false;
            }
            poll_step(std::chrono::milliseconds(1));
        }
    }
    detail::FramePacket& packet = g_packets[slot];
    packet = detail::FramePacket{};
    packet.sequence = ++g_sequence;
    packet.gfx_frame = g_frame.load();
    packet.staging_index = staging;
    // Each writer starts empty at its own part of the mapped buffer. The pointers are valid only
    // until the end job unmaps it, so nothing may be written after end_frame.
    for (uint32_t r = 0; r < 5; ++r) {
        const uint64_t offset = sized(kStagingRanges[r].offset), size = sized(kStagingRanges[r].size);
        void* p = wgpuBufferGetMappedRange(g_staging[staging], offset, size);
        packet.writers[r] = StagingWriter{static_cast<uint8_t*>(p), size, 0};
    }
    g_op_counter = 0;
    begin_recording(&packet, slot);
    // The job may capture a bare pointer: packets live in a static array, and this slot isn't
    // reused until the frame's end job gives it back.
    detail::FramePacket* pk = &packet;
    render_worker::post_begin(packet.sequence, [pk] {
        WGPUCommandEncoderDescriptor d{};
        d.label = sv("Frame command encoder");
        pk->encoder = webgpu::adopt(wgpuDeviceCreateCommandEncoder(gfx::gpu::device(), &d));
        gfx::gpu_prof::begin_frame();
    });
    ++g_frames_begun;
    g_begin_ns = monotonic_ns();
    return true;
}

namespace {
std::atomic<FramePoll> g_frame_poll{nullptr};
std::atomic<FramePoll> g_timing_poll{nullptr};
}  // namespace
void set_frame_poll(FramePoll poll) { g_frame_poll.store(poll); }
void set_timing_poll(FramePoll poll) { g_timing_poll.store(poll); }

// Does nothing when no frame is open. Otherwise the caller only posts the job and goes on; the
// steps in the job depend on their order.
void end_frame(EndFrameCallback callback) {
    uint32_t slot = 0;
    detail::FramePacket* packet = end_recording(&slot);
    if (!packet) return;
    g_frame.fetch_add(1);
    const uint64_t staging = packet->staging_index;
    render_worker::post_end(packet->sequence, [packet, slot, staging, cb = std::move(callback)] {
        // WebGPU refuses a submit that uses a mapped buffer, so the unmap comes before the
        // callback receives the encoder. State 0 lets the map request further down pass its
        // exchange.
        wgpuBufferUnmap(g_staging[staging]);
        g_staging_state[staging].store(0);
        // The encoder and the after-submit list are moved out first, because the packet is emptied
        // before the callback runs.
        const webgpu::Ref<WGPUCommandEncoder> encoder = std::move(packet->encoder);
        AfterSubmitList after = std::move(packet->after_submit);
        {
            std::lock_guard<std::mutex> lock(g_stats_mutex);
            g_last_stats = packet->stats;
        }
        *packet = detail::FramePacket{};
        if (cb && encoder) cb(encoder, after);
        if (FramePoll poll = g_frame_poll.load()) poll();
        if (FramePoll poll = g_timing_poll.load()) poll();
        // From here a waiting begin_frame may take the slot and overwrite the packet, so nothing
        // below may touch it.
        g_slot_set.give(slot);
        evict_bind_groups();
        // Requested after the callback, so that the map waits for GPU work submitted there which
        // reads this buffer. The staging index therefore returns later than the slot, through
        // on_staging_map.
        map_staging_buffer(staging, true);
        {
            ActivityScope scope(kActivityRenderWorker, "processing Dawn events (Instance::ProcessEvents)");
            gfx::gpu::process_events();
        }
        after.clear();  // before the encoder goes
    });
}

// Work without an open frame is dropped silently. The order number is taken here, at the call, so
// pieces of work keep the order in which they were queued.
void enqueue_encoder_work(EncoderWork work) {
    detail::FramePacket* packet = current_packet();
    if (!packet) return;
    render_worker::post_op(packet->sequence, g_op_counter++, [packet, w = std::move(work)] {
        if (packet->encoder) w(packet->encoder);
    });
}

void reset_target_caches() { clear_bind_groups(); }

uint32_t current_frame() { return g_frame.load(); }
void debug_set_current_frame(uint32_t frame) { g_frame.store(frame); }
uint64_t frames_begun_in_core() { return g_frames_begun; }
uint64_t staging_range_offset(uint32_t range) { return range < 5 ? sized(kStagingRanges[range].offset) : 0; }
WGPUBuffer staging_buffer(size_t index) { return index < kStagingBuffers ? g_staging[index].get() : nullptr; }
int staging_state(size_t index) { return index < kStagingBuffers ? g_staging_state[index].load() : 0; }
const SharedResources& shared_resources() { return g_shared; }
void debug_fail_next_maps(int count) { g_fail_maps.store(count); }
// Set this before initialize: the buffers are created with the shift, and each later map and range
// is computed from it again.
void debug_set_buffer_size_shift(uint32_t shift) { g_size_shift = shift; }

const FrameStats& last_frame_stats() {
    std::lock_guard<std::mutex> lock(g_stats_mutex);
    return g_last_stats;
}

// Keeps the presents of the last second, in nanoseconds. With stamps at 0, 0.5 and 1.0 s all three
// stay; one at 1.1 s drops the first. Times must not run backwards, as the unsigned difference
// would wrap and discard entries.
void note_present(uint64_t t) {
    std::lock_guard<std::mutex> lock(g_present_mutex);
    g_present_history.push_back(t);
    while (!g_present_history.empty() && t - g_present_history.front() > 1'000'000'000ull)
        g_present_history.pop_front();
}

// Counts intervals, not presents: 61 stamps across one second give 60. Fewer than two stamps, or
// stamps without any span, give 0. Old entries are dropped only by note_present, so the last rate
// stays when presenting stops.
double present_rate() {
    std::lock_guard<std::mutex> lock(g_present_mutex);
    if (g_present_history.size() < 2) return 0.0;
    const double span = static_cast<double>(g_present_history.back() - g_present_history.front()) / 1e9;
    return span > 0 ? static_cast<double>(g_present_history.size() - 1) / span : 0.0;
}

// Returns 0 for a missing callback, the id that push_custom_draw and the registry lookups refuse.
// The info is copied into the table.
uint64_t register_draw_type(const DrawTypeInfo& info) {
    if (!info.callback) {
        log_report(kLog, kLogWarning, "register_draw_type: draw callback is null");
        return 0;
    }
    return reg_add(g_draw_types, info);
}
void unregister_draw_type(uint64_t id) { reg_remove(g_draw_types, id); }
bool find_draw_type(uint64_t id, DrawTypeInfo* out) { return reg_find(g_draw_types, id, out); }

uint64_t register_encoder_task_type(const EncoderTaskInfo& info) {
    if (!info.callback) {
        log_report(kLog, kLogWarning, "register_encoder_task_type: callback is null");
        return 0;
    }
    return reg_add(g_task_types, info);
}
void unregister_encoder_task_type(uint64_t id) { reg_remove(g_task_types, id); }
bool find_encoder_task_type(uint64_t id, EncoderTaskInfo* out) { return reg_find(g_task_types, id, out); }

}  // namespace prism::gfx
