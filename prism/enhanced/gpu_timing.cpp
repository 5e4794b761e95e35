/*
 * Measures GPU passes with timestamp queries and logs averages of the results. A TimedRun claims a
 * free slot, hands out the timestamp writes for its passes and, in finish, records the resolve and
 * the copy to a readback buffer. read_gpu_timings then maps copied slots and, in a later call,
 * collects those whose mapping has completed. The atomic state in each slot hands it from one
 * stage to the next. finish has to be recorded after the last timed pass, and the readback has to
 * follow the submission, since the mapping must see the finished copy.
 */
#include "prism/enhanced/gpu_timing.h"

#include <fmt/format.h>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "prism/base/log.h"
#include "prism/enhanced/config.h"
#include "prism/gfx/gpu.h"
#include "prism/webgpu/names.h"
#include "prism/webgpu/ref.h"
#include "support/environment.h"

namespace prism::enhanced {
namespace {

using webgpu::sv;
const LogModule kLog{"prism::enhanced"};

constexpr uint32_t kSlots = 6;
// Timestamps per set, indexed by TimingSet: three begin/end pairs for the light shadows and one
// for the flashlight.
constexpr uint32_t kStamps[2] = {6, 2};
// Slot states; a slot taken by a run that has not resolved yet is recording.
constexpr int kFree = 0, kCopied = 1, kMapping = 2, kMapped = 3, kRecording = 4;

struct Slot {
    // Two buffers, because WebGPU lets a MapRead buffer combine only with CopyDst, so queries
    // cannot resolve straight into it.
    webgpu::Ref<WGPUBuffer> resolve, readback;
    // Goes from free through recording, copied, mapping and mapped back to free; a failed mapping
    // returns directly to free.
    std::atomic<int> state{kFree};
};
struct Set {
    webgpu::Ref<WGPUQuerySet> queries;
    std::array<Slot, kSlots> slots;
    TimingAverages averages;
};
struct Timing {
    std::mutex mutex;  // creation only
    bool decided = false, enabled = false, made = false;
    Set sets[2];
};
Timing& timing() {
    static Timing* t = new Timing;  // outlives the workers at exit
    return *t;
}

// A resolved timestamp takes 8 bytes, so the sets need 48 and 16 bytes.
uint64_t bytes_of(uint32_t set) { return uint64_t(kStamps[set]) * 8; }

// Checks the switch and the device once and builds the queries and buffers on the first positive
// answer. The lock keeps two runs starting together from both creating them.
bool decide() {
    Timing& t = timing();
    std::lock_guard lock(t.mutex);
    if (!t.decided) {
        t.decided = true;
        t.enabled =
            support::envFlag("PRISM_ENH_GPU_TIMING") && gfx::gpu::device() && gfx::gpu::features().timestamp_query;
    }
    if (t.enabled && !t.made) {
        t.made = true;
        WGPUDevice dev = gfx::gpu::device();
        static const char* const kNames[2] = {"Enhanced shadow timing", "Flashlight timing"};
        for (uint32_t s = 0; s < 2; ++s) {
            WGPUQuerySetDescriptor qd{};
            qd.label = sv(kNames[s]);
            qd.type = WGPUQueryType_Timestamp;
            qd.count = kStamps[s];
            t.sets[s].queries = webgpu::adopt(wgpuDeviceCreateQuerySet(dev, &qd));
            for (Slot& slot : t.sets[s].slots) {
                WGPUBufferDescriptor bd{};
                bd.size = bytes_of(s);
                bd.usage = WGPUBufferUsage_QueryResolve | WGPUBufferUsage_CopySrc;
                slot.resolve = webgpu::adopt(wgpuDeviceCreateBuffer(dev, &bd));
                bd.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
                slot.readback = webgpu::adopt(wgpuDeviceCreateBuffer(dev, &bd));
                slot.state = kFree;
            }
        }
    }
    return t.enabled;
}

double pair_ms(uint64_t begin, uint64_t end, bool& valid) {
    // Comparing first keeps the unsigned difference from wrapping. A gap of 2,500,000 ns is valid
    // and gives 2.5 ms.
    valid = end > begin && end - begin <= 999'999'999ull;
    return valid ? double(end - begin) * 1e-6 : 0.0;
}

}  // namespace

std::string add_shadow_sample(TimingAverages& a, const uint64_t stamps[6]) {
    for (int k = 0; k < 3; ++k) {
        bool valid = false;
        a.sums[k] += pair_ms(stamps[2 * k], stamps[2 * k + 1], valid);
    }
    if (++a.count < kTimingSamples) return {};
    // The averages are taken before the next line clears the sums and the count.
    const double n = a.count, d = a.sums[0] / n, m = a.sums[1] / n, k = a.sums[2] / n;
    a = TimingAverages{};
    return fmt::format(
        "light shadows GPU (per mask, ms): depth pre-pass {:.3f}, shadow-map atlas {:.3f}, mask {:.3f}, total {:.3f}",
        d, m, k, d + m + k);
}

std::string add_flashlight_sample(TimingAverages& a, const uint64_t stamps[2], bool realistic) {
    bool valid = false;
    const double ms = pair_ms(stamps[0], stamps[1], valid);
    // Returns before the count rises, so a bad pair does not pull the average down.
    if (!valid) return {};
    a.sums[0] += ms;
    if (++a.count < kTimingSamples) return {};
    const double avg = a.sums[0] / a.count;
    a = TimingAverages{};
    return fmt::format("flashlight GPU (ms per frame): {:.3f} ({})", avg, realistic ? "realistic" : "volumetric beam");
}

TimedRun::TimedRun(TimingSet set) : set_(set) {
    if (!decide()) return;
    Set& s = timing().sets[uint32_t(set)];
    for (uint32_t i = 0; i < kSlots; ++i) {
        int expected = kFree;
        // The exchange succeeds for one run only, so two runs cannot share a slot. With all six
        // busy the run stays inactive, and its passes get null.
        if (s.slots[i].state.compare_exchange_strong(expected, kRecording)) {
            slot_ = int(i);
            break;
        }
    }
}

// Pair 1 writes queries 2 and 3. Turning off begin or end lets one pair span several passes, the
// first writing the beginning and the last the end. The result points into this object, so the run
// must stay in place until the pass has begun.
const WGPUPassTimestampWrites* TimedRun::pass(uint32_t pair, bool begin, bool end) {
    if (!active() || pair >= kStamps[uint32_t(set_)] / 2) return nullptr;
    WGPUPassTimestampWrites& w = writes_[pair];
    w.querySet = timing().sets[uint32_t(set_)].queries;
    w.beginningOfPassWriteIndex = begin ? 2 * pair : WGPU_QUERY_SET_INDEX_UNDEFINED;
    w.endOfPassWriteIndex = end ? 2 * pair + 1 : WGPU_QUERY_SET_INDEX_UNDEFINED;
    return &w;
}

// A run that claimed a slot must come here, or the slot stays in recording until
// release_gpu_timing.
void TimedRun::finish(WGPUCommandEncoder enc) {
    if (!active()) return;
    const uint32_t s = uint32_t(set_);
    Set& set = timing().sets[s];
    Slot& slot = set.slots[size_t(slot_)];
    wgpuCommandEncoderResolveQuerySet(enc, set.queries, 0, kStamps[s], slot.resolve, 0);
    wgpuCommandEncoderCopyBufferToBuffer(enc, slot.resolve, 0, slot.readback, 0, bytes_of(s));
    slot.state = kCopied;
    // Makes the run inactive, so a second finish does nothing.
    slot_ = -1;
}

void read_gpu_timings() {
    Timing& t = timing();
    if (!t.made) return;
    for (uint32_t s = 0; s < 2; ++s) {
        Set& set = t.sets[s];
        for (Slot& slot : set.slots) {
            if (slot.state.load() != kMapped) continue;
            // Sized for the larger set; the flashlight fills only the first two entries.
            uint64_t stamps[6] = {};
            const void* p = wgpuBufferGetConstMappedRange(slot.readback, 0, bytes_of(s));
            if (p) std::memcpy(stamps, p, bytes_of(s));
            // A mapped buffer may not be used in a submission, so it is unmapped before the slot
            // is offered to another run.
            wgpuBufferUnmap(slot.readback);
            slot.state = kFree;
            if (!p) continue;
            const std::string line =
                s == 0 ? add_shadow_sample(set.averages, stamps)
                       : add_flashlight_sample(set.averages, stamps, published_config().realistic_flashlight != 0);
            if (!line.empty()) log_report(kLog, kLogInfo, "{}", line);
        }
    }
    for (uint32_t s = 0; s < 2; ++s)
        for (Slot& slot : t.sets[s].slots) {
            int expected = kCopied;
            // Marked as mapping before the request, because the spontaneous callback may fire at
            // any time and its result must not be overwritten.
            if (!slot.state.compare_exchange_strong(expected, kMapping)) continue;
            WGPUBufferMapCallbackInfo info{nullptr, WGPUCallbackMode_AllowSpontaneous,
                                           [](WGPUMapAsyncStatus status, WGPUStringView, void* ud, void*) {
                                               // The slot pointer stays valid since the Timing
                                               // object is never deleted.
                                               static_cast<Slot*>(ud)->state =
                                                   status == WGPUMapAsyncStatus_Success ? kMapped : kFree;
                                           },
                                           &slot, nullptr};
            wgpuBufferMapAsync(slot.readback, WGPUMapMode_Read, 0, bytes_of(s), info);
        }
}

void release_gpu_timing() {
    Timing& t = timing();
    std::lock_guard lock(t.mutex);
    for (Set& set : t.sets) {
        set.queries.reset();
        for (Slot& slot : set.slots) {
            slot.resolve.reset();
            slot.readback.reset();
            slot.state = kFree;
        }
        set.averages = TimingAverages{};
    }
    // With both flags cleared, the next decide checks the device again and builds new queries and
    // buffers.
    t.made = false;
    t.decided = false;
}

namespace detail {
bool gpu_timing_enabled() { return decide(); }
}  // namespace detail

}  // namespace prism::enhanced
