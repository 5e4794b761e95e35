#pragma once
// The one way to create a WebGPU instance.
#include "prism/webgpu/webgpu.h"

namespace prism::webgpu {

// wgpuCreateInstance; in ASan builds it first keeps Mesa's CPU Vulkan driver
// and its EGL loaded for good. The loaders unload them before exit, and what
// their globals still hold would then look leaked.
WGPUInstance create_instance(const WGPUInstanceDescriptor* descriptor);

}  // namespace prism::webgpu
