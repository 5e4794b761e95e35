/*
 * Measures how long each EFB resolve takes on the GPU and logs an average. begin hands out a
 * Readback whose two query slots the resolve's passes stamp, and end records the commands that
 * carry the stamps into a mappable buffer. close_frame and finish_timing then move it on to an
 * asynchronous map, and on_map adds the time to the totals and puts the Readback on the free list.
 * finish_timing has to follow the submit, since WebGPU rejects a submit that uses a buffer with a
 * map pending. One mutex guards the shared state.
 */
#include "prism/copy/efb_blend6_timing.h"

#include <mutex>
#include <vector>

#include "prism/base/log.h"
#include "prism/gfx/gpu.h"
#include "prism/webgpu/names.h"
#include "prism/webgpu/ref.h"
#include "support/environment.h"

namespace prism::copy::efb_blend6_timing {

constexpr LogModule kLog{"prism::gfx"};

// Two stamps of one resolve and the buffers that carry them out; reused
// once their map has come back.
struct Readback {
    webgpu::Ref<WGPUQuerySet> queries;
    webgpu::Ref<WGPUBuffer> resolve;
    webgpu::Ref<WGPUBuffer> readback;
    uint64_t pixels = 0;
    bool mixed = false;
    uint64_t generation = 0;
};

namespace {

struct State {
    std::mutex mutex;
    bool on = false;
    uint64_t generation = 0;  // a shutdown makes earlier maps' answers void
    std::vector<std::shared_ptr<Readback>> free, recorded, closed;
    Totals totals;
};
State& state() {
    static State s;
    return s;
}

std::shared_ptr<Readback> make_readback(WGPUDevice device) {
    auto r = std::make_shared<Readback>();
    WGPUQuerySetDescriptor qd{};
    qd.label = webgpu::sv("EFB blend6 timestamps");
    qd.type = WGPUQueryType_Timestamp;
    qd.count = 2;
    r->queries = webgpu::adopt(wgpuDeviceCreateQuerySet(device, &qd));
    WGPUBufferDescriptor bd{};
    bd.label = webgpu::sv("EFB blend6 timestamp resolve");
    // Two 64-bit stamps take 16 bytes. They need two buffers because WebGPU allows MapRead to be
    // combined with CopyDst alone, so queries cannot resolve straight into the mapped one.
    bd.usage = WGPUBufferUsage_QueryResolve | WGPUBufferUsage_CopySrc;
    bd.size = 16;
    r->resolve = webgpu::adopt(wgpuDeviceCreateBuffer(device, &bd));
    bd.label = webgpu::sv("EFB blend6 timestamp readback");
    bd.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    r->readback = webgpu::adopt(wgpuDeviceCreateBuffer(device, &bd));
    if (!r->queries || !r->resolve || !r->readback) return nullptr;
    return r;
}

void on_map(WGPUMapAsyncStatus status, WGPUStringView, void* userdata, void*) {
    std::unique_ptr<std::shared_ptr<Readback>> held(static_cast<std::shared_ptr<Readback>*>(userdata));
    Readback& r = **held;
    uint64_t ns = 0;
    if (status == WGPUMapAsyncStatus_Success) {
        // Stamps that are equal or run backwards give 0 instead of wrapping the unsigned
        // difference, and Totals::add ignores 0.
        if (const auto* t = static_cast<const uint64_t*>(wgpuBufferGetConstMappedRange(r.readback, 0, 16)))
            ns = t[1] > t[0] ? t[1] - t[0] : 0;
        wgpuBufferUnmap(r.readback);
    }
    State& s = state();
    std::optional<std::string> line;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // A map begun before a shutdown carries an older generation. Dropping it keeps its time
        // out of the new totals and its buffers off the new free list.
        if (!s.on || r.generation != s.generation) return;
        line = s.totals.add(ns, r.pixels, r.mixed);
        if (status == WGPUMapAsyncStatus_Success) s.free.push_back(*held);
    }
    if (line) log_report(kLog, kLogInfo, "{}", *line);
}

}  // namespace

// Sums stay integers until the report: 600 resolves adding up to 90,000,000 ns print as 90 ms /
// 600 = 0.1500 ms each.
std::optional<std::string> Totals::add(uint64_t ns, uint64_t pixels, bool mixed) {
    if (ns == 0) return std::nullopt;
    ++count_;
    ns_ += ns;
    pixels_ += pixels;
    mixed_ += mixed ? 1 : 0;
    if (count_ < kEvery) return std::nullopt;
    const double n = static_cast<double>(count_);
    std::string line =
        prism::format("[efb-blend6] {} resolves: {:.4f} ms each ({:.2f} Mpx each, {} with mixed dither)", count_,
                      static_cast<double>(ns_) / 1e6 / n, static_cast<double>(pixels_) / 1e6 / n, mixed_);
    *this = Totals{};
    return line;
}

void initialize() {
    // Has to come before the lock below, because shutdown takes the same non-recursive mutex.
    shutdown();
    if (!support::envFlag("PRISM_EFB_BLEND6_TIMING")) return;
    if (!gfx::gpu::features().timestamp_query) {
        log_report(kLog, kLogInfo, "[efb-blend6] the device has no timestamp queries; resolves are not timed");
        return;
    }
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.on = true;
}

void shutdown() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.on = false;
    ++s.generation;
    s.free.clear();
    s.recorded.clear();
    s.closed.clear();
    s.totals = Totals{};
}

bool enabled() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.on;
}

std::optional<Resolve> begin(uint64_t pixels, bool mixed) {
    State& s = state();
    std::shared_ptr<Readback> r;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.on) return std::nullopt;
        generation = s.generation;
        if (!s.free.empty()) {
            r = std::move(s.free.back());
            s.free.pop_back();
        }
    }
    if (!r) r = make_readback(gfx::gpu::device());
    if (!r) return std::nullopt;
    r->pixels = pixels;
    r->mixed = mixed;
    r->generation = generation;
    Resolve out;
    out.readback = r;
    // The undefined index leaves one end of a pass unstamped: `begin` writes slot 0 when its pass
    // starts and `end` writes slot 1 when its pass finishes, so a resolve of several passes is
    // timed as a whole.
    out.begin = WGPUPassTimestampWrites{nullptr, r->queries, 0, WGPU_QUERY_SET_INDEX_UNDEFINED};
    out.end = WGPUPassTimestampWrites{nullptr, r->queries, WGPU_QUERY_SET_INDEX_UNDEFINED, 1};
    return out;
}

void end(WGPUCommandEncoder encoder, const Resolve& resolve) {
    Readback& r = *resolve.readback;
    wgpuCommandEncoderResolveQuerySet(encoder, r.queries, 0, 2, r.resolve, 0);
    wgpuCommandEncoderCopyBufferToBuffer(encoder, r.resolve, 0, r.readback, 0, 16);
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.on && r.generation == s.generation) s.recorded.push_back(resolve.readback);
}

void close_frame() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& r : s.recorded) s.closed.push_back(std::move(r));
    s.recorded.clear();
}

void finish_timing() {
    State& s = state();
    std::vector<std::shared_ptr<Readback>> closed;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Taken out under the lock but mapped without it: a spontaneous callback may run inside
        // wgpuBufferMapAsync, and on_map locks the same mutex.
        closed.swap(s.closed);
    }
    for (auto& r : closed) {
        WGPUBuffer buffer = r->readback;
        auto* held = new std::shared_ptr<Readback>(std::move(r));
        wgpuBufferMapAsync(
            buffer, WGPUMapMode_Read, 0, 16,
            WGPUBufferMapCallbackInfo{nullptr, WGPUCallbackMode_AllowSpontaneous, on_map, held, nullptr});
    }
}

}  // namespace prism::copy::efb_blend6_timing
