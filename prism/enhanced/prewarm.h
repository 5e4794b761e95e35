#pragma once
// The enhanced passes' prewarm thread (start_prewarm and join_prewarm are
// declared with the variants, where the pipeline cache finds them).
#include <cstdint>
#include <string>
#include <vector>

#include "prism/enhanced/records.h"
#include "prism/webgpu/webgpu.h"

namespace prism::enhanced {

// What the prewarm works from: the published record and the EFB.
struct PrewarmJob {
    EnhancedConfig config;
    uint32_t width = 0, height = 0;
    WGPUTextureFormat color_format = WGPUTextureFormat_Undefined;
    WGPUTextureFormat depth_format = WGPUTextureFormat_Depth32Float;
    uint32_t samples = 1;
};

// One render target the prewarm makes ready.
struct PrewarmTarget {
    std::string name;
    uint32_t width = 0, height = 0;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    WGPUTextureUsage usage = WGPUTextureUsage_None;
};
// The targets the passes will need for this job, in creation order.
std::vector<PrewarmTarget> prewarm_targets(const PrewarmJob& job);

// The thread's work, run in place (the thread's body; tests). Returns the
// number of targets created.
uint32_t run_prewarm(const PrewarmJob& job);

namespace detail {
// Tests: the thread fails to start.
void fail_prewarm_thread_start_for_test(bool fail);
}  // namespace detail

}  // namespace prism::enhanced
