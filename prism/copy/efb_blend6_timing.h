#pragma once
// GPU time of the 6-bit EFB resolves (PRISM_EFB_BLEND6_TIMING): each
// resolve's passes write a begin and an end timestamp, the frame resolves
// them into a readback, and once the frame is submitted the readbacks are
// mapped; every 600 resolves one line gives the average. Recording runs on
// the render worker; map callbacks come from Dawn's event processing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "prism/webgpu/webgpu.h"

namespace prism::copy::efb_blend6_timing {

// The running totals and the line they give every kEvery resolves.
class Totals {
public:
    static constexpr uint64_t kEvery = 600;
    // One resolve of `pixels` that took `ns` (ignored when 0: its stamps
    // were not written); the report line when one is due (then it restarts).
    std::optional<std::string> add(uint64_t ns, uint64_t pixels, bool mixed);
    uint64_t count() const { return count_; }

private:
    uint64_t count_ = 0, ns_ = 0, pixels_ = 0, mixed_ = 0;
};

// On when the switch is set and the device has timestamp queries.
void initialize();
void shutdown();
bool enabled();

struct Readback;
// A resolve about to be recorded (null when off): its passes take the
// begin and end writes; `end` resolves the stamps in the same encoder.
struct Resolve {
    std::shared_ptr<Readback> readback;
    WGPUPassTimestampWrites begin{}, end{};
};
std::optional<Resolve> begin(uint64_t pixels, bool mixed);
void end(WGPUCommandEncoder encoder, const Resolve& resolve);
// The frame's encoder is closed: what it resolved goes out with it.
void close_frame();
// After the frame's submission: the closed readbacks are mapped.
void finish_timing();

}  // namespace prism::copy::efb_blend6_timing
