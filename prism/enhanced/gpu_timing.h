#pragma once
// The enhanced passes' own GPU timing (PRISM_ENH_GPU_TIMING on a device with
// timestamp queries): the light-shadow operation's three passes and the
// flashlight's passes write timestamps into six readback slots per set; the
// render worker reads them back after each frame's submission and logs the
// averages every 240 timed runs. Without the switch or the feature nothing
// is timed and the passes take their timestamps from the GPU profiler.
#include <cstdint>
#include <string>

#include "prism/webgpu/webgpu.h"

namespace prism::enhanced {

enum class TimingSet : uint32_t { kLightShadows = 0, kFlashlight = 1 };

// One timed run of a set: the slot it will resolve into, or none.
class TimedRun {
public:
    TimedRun() = default;
    explicit TimedRun(TimingSet set);  // takes the first free slot, if any
    bool active() const { return slot_ >= 0; }
    // Timestamp writes for pair `pair` (light shadows: 0 pre-pass, 1 atlas,
    // 2 mask; flashlight: 0): the beginning and/or end written. Null when
    // the run is not timed.
    const WGPUPassTimestampWrites* pass(uint32_t pair, bool begin = true, bool end = true);
    // Resolves the run's queries into its slot (after the last timed pass).
    void finish(WGPUCommandEncoder encoder);

private:
    TimingSet set_ = TimingSet::kLightShadows;
    int slot_ = -1;
    WGPUPassTimestampWrites writes_[3] = {};
};

// The render worker's readback, once per frame after the submission.
void read_gpu_timings();
// At the pipeline cache's shutdown: the query sets and slots released.
void release_gpu_timing();

// Averaging, apart from the device. A light-shadow sample is three begin/end
// pairs (a pair whose end is not after its begin, or more than 999,999,999 ns
// apart, adds 0 but counts); a flashlight sample is one pair (such a pair
// does not count). After 240 counted samples the log line is returned (and
// the sums start again); otherwise an empty string.
struct TimingAverages {
    double sums[3] = {};
    uint32_t count = 0;
};
std::string add_shadow_sample(TimingAverages& a, const uint64_t stamps[6]);
std::string add_flashlight_sample(TimingAverages& a, const uint64_t stamps[2], bool realistic);
inline constexpr uint32_t kTimingSamples = 240;

namespace detail {
// Whether timing is on (decided once, on the first timed run).
bool gpu_timing_enabled();
}  // namespace detail

}  // namespace prism::enhanced
