#pragma once
// The light-shadow operation on the render worker: the casters drawn into a
// depth pre-pass at mask size, that depth copied into a float image, the
// light shadows marched through it, and the results copied into the shared
// mask buffer the lit draws of later passes read.
#include <cstdint>

#include "prism/enhanced/shadow_plan.h"
#include "prism/enhanced/target_sizes.h"
#include "prism/webgpu/webgpu.h"

namespace prism::enhanced {

// Planes of the mask buffer.
inline constexpr uint32_t kPlaneLights0 = 0, kPlaneOcclusion = 4, kPlaneDepth = 5;

void run_shadow_pass(WGPUCommandEncoder encoder, const ShadowPassPlan& plan);

// The light-shadow step alone, on a float depth image of mask size: the
// mask drawn and copied into plane 0. False when its pipeline is missing.
// `timed`: the pass's timestamp writes (null: the GPU profiler's).
bool run_light_masks(WGPUCommandEncoder encoder, const ShadowPassPlan& plan, WGPUTextureView depth,
                     const WGPUPassTimestampWrites* timed = nullptr);

// The atlas step alone, on a float depth image and a filled atlas: the four
// masks drawn, plane 0 copied and planes 1-3 as the plan's lights need.
// False when its pipeline is missing or a copy did not fit.
// `tile_flags` null: every texel is worked out; else texels away from
// flagged tiles keep what the masks held (loaded when `load_masks`).
bool run_atlas_masks(WGPUCommandEncoder encoder, const ShadowPassPlan& plan, WGPUTextureView depth,
                     WGPUTextureView atlas, WGPUTextureView tile_flags = nullptr, bool load_masks = false,
                     const WGPUPassTimestampWrites* timed = nullptr);

// "Enhanced mask tile flags" at 1 for every 8x8 mask block whose depth
// differs from `previous` (null: every block); returns its view.
WGPUTextureView mark_changed_tiles(WGPUCommandEncoder encoder, const ShadowPassPlan& plan, WGPUTextureView depth,
                                   WGPUTextureView previous);

// The occlusion's own size: the mask's, halved (rounded up) above 900 rows.
Size2 ao_size(uint32_t mask_width, uint32_t mask_height);
// The occlusion step alone, on a float depth image (and the pre-pass
// normals, null: from the depth): raw horizon occlusion, two denoise
// halves, the upsample into "Enhanced ambient occlusion mask" and plane 4.
// False when a pipeline is missing or the copy did not fit.
bool run_ao_masks(WGPUCommandEncoder encoder, const ShadowPassPlan& plan, WGPUTextureView depth,
                  WGPUTextureView normals, WGPUTextureView tile_flags = nullptr);

// Copies a mask-size texture of 4-byte texels into `plane` of the mask
// buffer; false (nothing copied) when the planes do not fit the buffer.
bool copy_to_plane(WGPUCommandEncoder encoder, const ShadowPassPlan& plan, WGPUTexture source, uint32_t plane);

}  // namespace prism::enhanced
