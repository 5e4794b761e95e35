/*
 * Measures GPU time per named zone with timestamp queries and logs averages per frame. A frame
 * runs begin_frame, pass_timestamps for the passes to measure, resolve on the encoder after those
 * passes, then after_submit once the commands are queued. after_submit asks to map the readback
 * buffer, and on_map adds the results to the zone totals and prints the report when it is due.
 * Only one readback is in flight at a time, so frames that arrive while it is pending are not
 * measured.
 */
#include "prism/gfx/gpu_prof.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/webgpu/names.h"
#include "prism/webgpu/ref.h"
#include "support/environment.h"

namespace prism::gfx::gpu_prof {

namespace {

constexpr LogModule kLog{"prism::gpu_prof"};
// Zones per frame, not frames in flight. A slot takes two 8-byte timestamps, so 8 slots need 16
// queries and 8 * 16 = 128 bytes of buffer.
constexpr uint32_t kRing = 8;

struct Zone {
    double total_ms = 0;
    uint64_t count = 0;
};

struct State {
    bool on = false;
    double interval = 0;
    WGPUDevice device = nullptr;
    webgpu::Ref<WGPUQuerySet> queries;
    webgpu::Ref<WGPUBuffer> resolve_buffer;
    webgpu::Ref<WGPUBuffer> readback;
    WGPUPassTimestampWrites writes[kRing]{};
    std::string names[kRing];
    // names and used belong to the frame being recorded; the pending_ copies belong to the frame
    // whose stamps are being read back, so begin_frame can reuse the slots before on_map runs.
    uint32_t used = 0;
    uint32_t pending_used = 0;
    std::string pending_names[kRing];
    // Set by resolve and cleared by on_map: the readback buffer is taken. mapping covers the
    // shorter stretch from the map request to its callback, so a second after_submit does not map
    // the same buffer again.
    bool readback_busy = false;
    bool mapping = false;
    std::mutex mutex;
    std::map<std::string, Zone> zones;
    uint64_t frames = 0;
    double busy_ms = 0;
    double span_ms = 0;
    uint64_t period_start = 0;
};

State g;

// Runs inside on_map with the mutex held, so a report can only follow a successful readback. The
// frames test also keeps the divisions below from dividing by zero.
void report_if_due() {
    const uint64_t now = monotonic_ns();
    const double secs = static_cast<double>(now - g.period_start) / 1e9;
    if (secs < g.interval || g.frames == 0) return;
    const double busy = g.busy_ms / static_cast<double>(g.frames);
    const double span = g.span_ms / static_cast<double>(g.frames);
    log_report(kLog, kLogInfo,
               "GPU profile: {} frames in {:.1f} s ({:.1f} fps), busy {:.3f} ms/frame (= {:.0f}% of wall time), span "
               "{:.3f} ms/frame",
               g.frames, secs, g.frames / secs, busy, 100.0 * g.busy_ms / (secs * 1000.0), span);
    std::vector<std::pair<std::string, Zone>> list(g.zones.begin(), g.zones.end());
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a.second.total_ms != b.second.total_ms ? a.second.total_ms > b.second.total_ms : a.first < b.first;
    });
    // Both figures are per measured frame. A zone used twice a frame at 1 ms each, over 10 frames,
    // has total_ms 20 and count 20 and prints 2.000 ms x2.0.
    for (const auto& [name, z] : list)
        log_report(kLog, kLogInfo, "{:<34} {:7.3f} ms  x{:.1f}", name, z.total_ms / g.frames,
                   static_cast<double>(z.count) / g.frames);
    g.zones.clear();
    g.frames = 0;
    g.busy_ms = 0;
    g.span_ms = 0;
    g.period_start = now;
}

void on_map(WGPUMapAsyncStatus status, WGPUStringView, void*, void*) {
    std::lock_guard<std::mutex> lock(g.mutex);
    if (status == WGPUMapAsyncStatus_Success && g.readback) {
        const auto* t = static_cast<const uint64_t*>(wgpuBufferGetConstMappedRange(g.readback, 0, kRing * 16));
        // Only the first pending_used pairs belong to this frame; the copy brings over the whole
        // buffer, so later pairs may be left from an earlier one.
        for (uint32_t i = 0; t && i < g.pending_used; ++i) {
            // The stamps are unsigned, so an end before its begin would wrap to a huge time; such
            // a pair adds 0 ms but still counts as a use.
            const double ms = t[2 * i + 1] > t[2 * i] ? static_cast<double>(t[2 * i + 1] - t[2 * i]) / 1e6 : 0.0;
            Zone& z = g.zones[g.pending_names[i]];
            z.total_ms += ms;
            ++z.count;
        }
        const FrameTimes frame = t ? frame_times(t, g.pending_used) : FrameTimes{};
        wgpuBufferUnmap(g.readback);
        ++g.frames;
        g.busy_ms += frame.busy_ms;
        g.span_ms += frame.span_ms;
        report_if_due();
    }
    // Cleared on failure too, otherwise one failed map would stop all later measurements.
    g.readback_busy = false;
    g.mapping = false;
}

}  // namespace

// Sorts the spans by begin and merges those that overlap or touch into runs. With spans 0-4, 2-6
// and 9-10 ms the runs are 0-6 and 9-10, giving busy 7 ms and span 10 ms.
FrameTimes frame_times(const uint64_t* stamps, uint32_t pairs) {
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (uint32_t i = 0; i < pairs; ++i)
        if (stamps[2 * i + 1] > stamps[2 * i]) spans.emplace_back(stamps[2 * i], stamps[2 * i + 1]);
    FrameTimes out;
    if (spans.empty()) return out;
    std::sort(spans.begin(), spans.end());
    uint64_t covered = 0, last_end = 0;
    uint64_t run_begin = spans[0].first, run_end = spans[0].second;
    for (const auto& [b, e] : spans) {
        if (b > run_end) {
            covered += run_end - run_begin;
            run_begin = b;
            run_end = e;
        } else {
            run_end = std::max(run_end, e);
        }
        last_end = std::max(last_end, e);
    }
    // The last run has no successor to close it, so it is added here.
    covered += run_end - run_begin;
    out.busy_ms = static_cast<double>(covered) / 1e6;
    out.span_ms = static_cast<double>(last_end - spans[0].first) / 1e6;
    return out;
}

double interval_from_env(std::optional<double> seconds) {
    if (!seconds) return 0.0;
    return *seconds > 0 ? *seconds : 5.0;
}

void initialize(WGPUDevice device, bool has_timestamps) {
    g.interval = interval_from_env(support::envNumber("PRISM_GPU_PROFILE"));
    if (g.interval <= 0) return;
    if (!has_timestamps) {
        log_report(kLog, kLogInfo, "Timestamp queries unsupported; GPU profiling disabled");
        return;
    }
    g.device = device;
    WGPUQuerySetDescriptor qd{};
    qd.label = webgpu::sv("GPU profiler timestamps");
    qd.type = WGPUQueryType_Timestamp;
    qd.count = kRing * 2;
    g.queries = webgpu::adopt(wgpuDeviceCreateQuerySet(device, &qd));
    WGPUBufferDescriptor rd{};
    // Two buffers are needed because WebGPU lets a MapRead buffer have no other usage than
    // CopyDst, so queries cannot be resolved straight into it.
    rd.label = webgpu::sv("GPU profiler resolve");
    rd.usage = WGPUBufferUsage_QueryResolve | WGPUBufferUsage_CopySrc;
    rd.size = kRing * 16;
    g.resolve_buffer = webgpu::adopt(wgpuDeviceCreateBuffer(device, &rd));
    rd.label = webgpu::sv("GPU profiler readback");
    rd.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    g.readback = webgpu::adopt(wgpuDeviceCreateBuffer(device, &rd));
    // Slot i writes queries 2i and 2i + 1. The entries hold the query set's handle, so they are
    // filled after it is created.
    for (uint32_t i = 0; i < kRing; ++i) g.writes[i] = WGPUPassTimestampWrites{nullptr, g.queries, 2 * i, 2 * i + 1};
    g.used = 0;
    g.period_start = monotonic_ns();
    g.on = true;
    log_report(kLog, kLogInfo, "GPU profiling enabled ({} zones max)", kRing);
}

void shutdown() {
    std::lock_guard<std::mutex> lock(g.mutex);
    g.queries.reset();
    g.resolve_buffer.reset();
    g.readback.reset();
    g.on = false;
    g.zones.clear();
}

bool enabled() { return g.on; }

const WGPUPassTimestampWrites* pass_timestamps(const char* name) {
    if (!g.on || g.used >= kRing) return nullptr;
    g.names[g.used] = name ? name : "";
    // The pointer leads into the static State, so it stays valid after the call, and the slot's
    // index ties the name to its pair of stamps.
    return &g.writes[g.used++];
}

void begin_frame() { g.used = 0; }

void resolve(WGPUCommandEncoder encoder) {
    if (!g.on || g.used == 0) return;
    std::lock_guard<std::mutex> lock(g.mutex);
    if (g.readback_busy) return;  // the previous frame's numbers are still on their way
    wgpuCommandEncoderResolveQuerySet(encoder, g.queries, 0, g.used * 2, g.resolve_buffer, 0);
    wgpuCommandEncoderCopyBufferToBuffer(encoder, g.resolve_buffer, 0, g.readback, 0, kRing * 16);
    g.pending_used = g.used;
    for (uint32_t i = 0; i < g.used; ++i) g.pending_names[i] = g.names[i];
    g.readback_busy = true;
}

void after_submit(gfx::AfterSubmitList&) {
    if (!g.on) return;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        if (!g.readback_busy || !g.readback || g.mapping) return;
        g.mapping = true;
    }
    wgpuBufferMapAsync(g.readback, WGPUMapMode_Read, 0, kRing * 16,
                       WGPUBufferMapCallbackInfo{nullptr, WGPUCallbackMode_AllowSpontaneous, on_map, nullptr, nullptr});
}

}  // namespace prism::gfx::gpu_prof
