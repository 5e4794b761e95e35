#pragma once
// Light-shadow planning on the FIFO thread: whenever the scene is flushed
// (before each EFB copy and at the scene end) the caster draws added since
// the last plan are taken, the shadow-map atlas is laid out, one
// view-to-atlas projection per light and cube face is written, and the
// light-shadow operation is queued for the render worker.
#include <cstdint>
#include <vector>

#include "prism/enhanced/classify.h"
#include "prism/enhanced/fx_block.h"

namespace prism::enhanced {

// What the queued operation draws and writes.
struct ShadowPassPlan {
    std::vector<EnhancedDraw> draws;  // the whole caster list at planning time
    uint64_t uniform_offset = 0;      // the plan's Fx block in the uniform stream
    uint32_t mask_buffer_offset = 0;  // plane 0 in the mask buffer
    uint32_t mask_width = 0, mask_height = 0;
    uint32_t mask_bytes_per_row = 0;
    float target_per_mask = 1;
    bool atlas = false;
    uint32_t shadow_lights = 0;  // shadowed lights in atlas mode, else 0
    uint32_t atlas_width = 0, atlas_height = 0;
    uint32_t face_records_offset = 0, face_records_size = 0;  // storage stream range
    uint64_t first_draw = 0;                                  // earlier casters are in the kept targets
    bool light_shadows = false;
    bool ambient_occlusion = false;
    bool incremental = false;
};

// The atlas of one plan: columns C, rows, face size E and its size.
struct AtlasLayout {
    uint32_t columns = 1, rows = 1, face = 128;
    uint32_t width = 0, height = 0;
};
// The layout's state kept between plans (columns and face size of the last
// plan, the row high-water mark).
struct AtlasHistory {
    uint32_t columns = 0, face = 0, high_water = 0;
};
// Lays the atlas out for `lights` shadowed lights; `reserve` is the
// configured most shadowed lights, `map_size` the configured face size,
// `limit` the texture limit (8192..16384).
AtlasLayout layout_atlas(uint32_t lights, int32_t reserve, int32_t map_size, uint32_t limit, bool grow,
                         AtlasHistory& history);
// The top-left pixel of light slot s's face j.
void face_origin(const AtlasLayout& layout, uint32_t slot, uint32_t face, uint32_t& x0, uint32_t& y0);

// One face record: four matrix rows, the tile in atlas NDC, in pixels.
struct FaceRecord {
    float rows[4][4];
    float tile_ndc[4];  // x0, y0 (bottom), x1, y1 (top)
    float tile_px[4];   // x0, y0, x0 + E, y0 + E
};
static_assert(sizeof(FaceRecord) == 96);
inline constexpr uint32_t kCubeFaces = 6;
// Face j of a light at view position `light` in the tile at (x0, y0).
FaceRecord face_record(const float light[3], float near_distance, const AtlasLayout& layout, uint32_t face, uint32_t x0,
                       uint32_t y0);
// The near distance of a light of this radius, and a face's widening.
float shadow_near(float radius);
inline float face_widening(uint32_t face_size) { return 1.0f + 48.0f / float(face_size); }

// Both flushes at once (an EFB copy is recorded): light shadows, then glow.
void flush();
// The planning step; queues at most one operation.
void flush_shadows();

namespace detail {
void reset_shadow_plan_for_test();
// The device's texture limit before the clamp (0: read the device).
void set_texture_limit_for_test(uint32_t limit);
// Growth on or off (-1: PRISM_ENH_ATLAS_GROW).
void set_atlas_growth_for_test(int grow);
// The last plan made (tests); its Fx too.
const ShadowPassPlan& last_shadow_plan();
const Fx& last_shadow_fx();
uint32_t shadow_plans_made();
}  // namespace detail

}  // namespace prism::enhanced
