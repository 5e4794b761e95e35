// The light-shadow operation on the real device (Dawn on Mesa's CPU Vulkan
// driver): a floor and a box as a float depth image worked out here, one
// light, the mask marched through it and read back from the mask buffer
// against a ray-box test done here; the whole operation without casters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "prism/enhanced/fx_block.h"
#include "prism/enhanced/fx_resources.h"
#include "prism/enhanced/shadow_pass.h"
#include "prism/enhanced/shadow_plan.h"
#include "prism/enhanced/target_sizes.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "tests/prism/enhanced/fx_device_rig.h"
#include "tests/prism/gfx/gpu_test_util.h"
#include "tests/prism/gfx/log_capture.h"

// The leak suppressions come with fx_device_test.cpp (one binary).

using namespace prism;
using namespace prism::enhanced;

namespace {

constexpr uint32_t kW = 160, kH = 120;
// The camera: x scale 0.75, y scale 1, reversed depth 1 at z = -1, 0 at -10000.
constexpr float kP00 = 0.75f, kP11 = 1.0f, kNear = 1.0f, kFar = 10000.0f;
constexpr float kB = kNear * kFar / (kNear - kFar), kA = kB / kFar;

struct Box {
    float lo[3], hi[3];
};
// The floor below the camera, a box standing on it, a light low beside it:
// the box's shadow falls on the floor behind it, in sight over its top.
constexpr float kFloorY = -300;
constexpr Box kBox{{-60, -300, -700}, {60, -180, -460}};
constexpr float kLight[3] = {0, -150, -300};

// The ray through mask texel (x, y) from the camera.
void camera_ray(uint32_t x, uint32_t y, float dir[3]) {
    const float nx = (float(x) + 0.5f) / kW * 2 - 1, ny = 1 - (float(y) + 0.5f) / kH * 2;
    dir[0] = nx / kP00;
    dir[1] = ny / kP11;
    dir[2] = -1;
}

// Entry distance of the segment o + t d, t in (t0, t1), into the box; -1 none.
float slab(const float o[3], const float d[3], const Box& b, float t0, float t1) {
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(d[k]) < 1e-9f) {
            if (o[k] < b.lo[k] || o[k] > b.hi[k]) return -1;
            continue;
        }
        float a = (b.lo[k] - o[k]) / d[k], c = (b.hi[k] - o[k]) / d[k];
        if (a > c) std::swap(a, c);
        t0 = std::max(t0, a);
        t1 = std::min(t1, c);
        if (t0 > t1) return -1;
    }
    return t0;
}

Box grown(const Box& b, float by) {
    Box g = b;
    for (int k = 0; k < 3; ++k) {
        g.lo[k] -= by;
        g.hi[k] += by;
    }
    return g;
}

// The scene's view z per texel (0: nothing) and whether the floor is seen.
struct Scene {
    std::vector<float> z, depth;
    std::vector<uint8_t> floor;
};
Scene make_scene() {
    Scene s;
    s.z.assign(kW * kH, 0);
    s.depth.assign(kW * kH, 0);
    s.floor.assign(kW * kH, 0);
    const float o[3] = {0, 0, 0};
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            float d[3];
            camera_ray(x, y, d);
            float t = 1e30f;
            const float tb = slab(o, d, kBox, 0, 1e30f);
            if (tb > 0) t = tb;
            bool floor = false;
            if (d[1] < 0) {
                const float tf = kFloorY / d[1];
                if (tf < t && -d[2] * tf < kFar) {
                    t = tf;
                    floor = true;
                }
            }
            if (t >= 1e29f) continue;
            const size_t i = size_t(y) * kW + x;
            s.z[i] = -t;
            s.depth[i] = kA + kB / (-t);
            s.floor[i] = floor;
        }
    return s;
}

Fx mask_fx() {
    Fx fx{};
    fx.size[0] = kW;
    fx.size[1] = kH;
    fx.size[2] = 1.0f / kW;
    fx.size[3] = 1.0f / kH;
    fx.vp[2] = kW;
    fx.vp[3] = kH;
    fx.proj[0] = kP00;
    fx.proj[1] = kP11;
    fx.projz[0] = kA;
    fx.projz[1] = kB;
    fx.dr[1] = 1;
    fx.pp[0] = 16;
    fx.pp[1] = 1;
    fx.pp[2] = 1;
    for (int k = 0; k < 3; ++k) fx.xl[0][k] = kLight[k];
    fx.xl[0][3] = 2000;
    return fx;
}

ShadowPassPlan mask_plan() {
    ShadowPassPlan p;
    p.mask_width = kW;
    p.mask_height = kH;
    p.mask_bytes_per_row = mask_pitch(kW) * 4;
    p.target_per_mask = 1;
    p.light_shadows = true;
    return p;
}

using prism::test::encoder;
using prism::test::submit;
using prism::test::view_of;

// A sampled float image, of the picture's size unless told.
webgpu::Ref<WGPUTexture> float_image(const std::vector<float>& values, uint32_t w = kW, uint32_t h = kH) {
    auto t = prism::test::texture_2d(w, h, WGPUTextureFormat_R32Float,
                                     WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    prism::test::write_texture(t, values.data(), 4);
    return t;
}

// `planes` planes of the mask buffer, rows packed to the mask width.
std::vector<uint32_t> read_planes(const ShadowPassPlan& p, uint32_t planes) {
    const uint64_t plane = uint64_t(p.mask_bytes_per_row) * p.mask_height;
    WGPUBufferDescriptor bd{};
    bd.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    bd.size = plane * planes;
    auto buf = webgpu::adopt(wgpuDeviceCreateBuffer(gfx::gpu::device(), &bd));
    auto enc = encoder();
    wgpuCommandEncoderCopyBufferToBuffer(enc, gfx::shared_resources().shadow_mask, 0, buf, 0, bd.size);
    submit(enc);
    std::vector<uint32_t> out(size_t(p.mask_width) * p.mask_height * planes);
    const uint8_t* bytes = prism::test::map_read(buf, bd.size);
    if (!bytes) return out;
    for (uint32_t k = 0; k < planes; ++k)
        for (uint32_t y = 0; y < p.mask_height; ++y)
            std::memcpy(&out[(size_t(k) * p.mask_height + y) * p.mask_width],
                        bytes + k * plane + y * p.mask_bytes_per_row, p.mask_width * 4);
    wgpuBufferUnmap(buf);
    return out;
}

void fill_planes(const ShadowPassPlan& p, uint32_t planes, uint8_t value) {
    std::vector<uint8_t> bytes(size_t(p.mask_bytes_per_row) * p.mask_height * planes, value);
    wgpuQueueWriteBuffer(gfx::gpu::queue(), gfx::shared_resources().shadow_mask, 0, bytes.data(), bytes.size());
}

class ShadowDevice : public prism::test::FxDeviceSuite<kW, kH> {
protected:
    void SetUp() override {
        FxDeviceSuite::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(build_fx_pipelines());
    }
};

TEST_F(ShadowDevice, TheBoxShadowsTheFloorBehindItAndNothingInFront) {
    const Scene scene = make_scene();
    auto depth = float_image(scene.depth);
    const Fx fx = mask_fx();
    wgpuQueueWriteBuffer(gfx::gpu::queue(), gfx::shared_resources().uniform, 0, &fx, sizeof fx);
    const ShadowPassPlan plan = mask_plan();
    fill_planes(plan, 1, 0x55);

    wgpuDevicePushErrorScope(gfx::gpu::device(), WGPUErrorFilter_Validation);
    auto enc = encoder();
    auto view = view_of(depth);
    ASSERT_TRUE(run_light_masks(enc, plan, view));
    submit(enc);
    const auto answer = prism::test::pop_error_scope();
    EXPECT_FALSE(answer.error) << answer.message;
    const std::vector<uint32_t> mask = read_planes(plan, 1);

    // Floor texels whose way to the light crosses the box's core are to be
    // shadowed; those in front of the box whose way misses it widely are lit.
    const Box core = grown(kBox, -12), wide = grown(kBox, 30);
    uint32_t behind = 0, behind_dark = 0, front = 0, front_lit = 0, sky = 0, sky_zero = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const size_t i = size_t(y) * kW + x;
            const float occ = float(mask[i] & 0xFF) / 255.0f;
            if (scene.z[i] == 0) {
                ++sky;
                sky_zero += mask[i] == 0;
                continue;
            }
            if (!scene.floor[i]) continue;
            float ray[3];
            camera_ray(x, y, ray);
            const float t = scene.z[i] / -1.0f;
            const float p[3] = {ray[0] * t, kFloorY, -t};
            const float to[3] = {kLight[0] - p[0], kLight[1] - p[1], kLight[2] - p[2]};
            if (slab(p, to, core, 0, 1) >= 0) {
                ++behind;
                behind_dark += occ > 0.5f;
            } else if (p[2] > kBox.hi[2] + 20 && slab(p, to, wide, 0, 1) < 0) {
                ++front;
                front_lit += mask[i] == 0;
            }
        }
    ASSERT_GT(behind, 50u);
    ASSERT_GT(front, 500u);
    ASSERT_GT(sky, 500u);
    EXPECT_GE(behind_dark * 10, behind * 9) << behind_dark << " of " << behind << " texels behind the box";
    EXPECT_EQ(front_lit, front) << "in front of the box nothing is shadowed";
    EXPECT_EQ(sky_zero, sky) << "where nothing was drawn: 0";
    for (uint32_t i = 0; i < kW * kH; ++i) ASSERT_EQ(mask[i] >> 8, 0u) << "only the first light's channel";
}

// ---- the shadow-map atlas -----------------------------------------------------

// The scene's stored depth seen from the light through the atlas tiles of
// slot 0, traced here: near / axis distance of the first hit, 0 for none.
std::vector<float> trace_atlas(const float L[3], float near_distance, const AtlasLayout& a) {
    std::vector<float> out(size_t(a.width) * a.height, 0);
    for (uint32_t j = 0; j < kCubeFaces; ++j) {
        uint32_t x0, y0;
        face_origin(a, 0, j, x0, y0);
        const FaceRecord r = face_record(L, near_distance, a, j, x0, y0);
        // Row 3 is the face's forward axis; rows 0 and 1 less their forward
        // share are its right and up axes scaled.
        const float cx = (float(x0) + a.face / 2.0f) * 2 / a.width - 1,
                    cy = 1 - (float(y0) + a.face / 2.0f) * 2 / a.height;
        const float sx = float(a.face) / (face_widening(a.face) * a.width);
        const float sy = float(a.face) / (face_widening(a.face) * a.height);
        float f[3], rt[3], up[3];
        for (int k = 0; k < 3; ++k) {
            f[k] = r.rows[3][k];
            rt[k] = (r.rows[0][k] - cx * f[k]) / sx;
            up[k] = (r.rows[1][k] - cy * f[k]) / sy;
        }
        for (uint32_t y = y0; y < y0 + a.face; ++y)
            for (uint32_t x = x0; x < x0 + a.face; ++x) {
                const float nx = (float(x) + 0.5f) * 2 / a.width - 1, ny = 1 - (float(y) + 0.5f) * 2 / a.height;
                const float u = (nx - cx) / sx, v = (ny - cy) / sy;
                const float d[3] = {f[0] + u * rt[0] + v * up[0], f[1] + u * rt[1] + v * up[1],
                                    f[2] + u * rt[2] + v * up[2]};
                float t = 1e30f;
                const float tb = slab(L, d, kBox, 0, 1e30f);
                if (tb > 0) t = tb;
                if (d[1] < 0 && L[1] > kFloorY) t = std::min(t, (kFloorY - L[1]) / d[1]);
                if (d[1] > 0 && L[1] < kFloorY) t = std::min(t, (kFloorY - L[1]) / d[1]);
                if (t < 1e29f && t > near_distance) out[size_t(y) * a.width + x] = near_distance / t;
            }
    }
    return out;
}

// Writes a float image into a depth texture through a pass of our own.
void upload_depth(WGPUTexture target, const std::vector<float>& values) {
    auto src = float_image(values, wgpuTextureGetWidth(target), wgpuTextureGetHeight(target));
    const WGPUDepthStencilState ds =
        prism::test::depth_state(WGPUTextureFormat_Depth32Float, true, WGPUCompareFunction_Always);
    webgpu::Ref<WGPUBindGroupLayout> bgl;
    auto pipeline = prism::test::make_pipeline(prism::test::fullscreen_vs() + R"(
@group(0) @binding(0) var img: texture_2d<f32>;
@fragment fn fs(@builtin(position) pos: vec4f) -> @builtin(frag_depth) f32 {
    return textureLoad(img, vec2i(pos.xy), 0).r;
}
)",
                                               nullptr, &ds, &bgl);
    auto view = view_of(src);
    auto group = prism::test::texture_group(bgl, view);
    auto target_view = view_of(target);
    auto enc = encoder();
    prism::test::depth_pass(enc, target_view, 0, pipeline, group);
    submit(enc);
}

// A depth texture of the atlas's size, drawn into and sampled.
webgpu::Ref<WGPUTexture> atlas_texture(const AtlasLayout& a) {
    return prism::test::texture_2d(a.width, a.height, WGPUTextureFormat_Depth32Float,
                                   WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
}

// The camera's floor texels sorted by the light's way: through the box's
// core (to be shadowed) or widely past it and in front of the box (lit).
struct FloorSets {
    std::vector<size_t> behind, front;
};
FloorSets floor_sets(const Scene& scene, const float L[3]) {
    FloorSets out;
    const Box core = grown(kBox, -12), wide = grown(kBox, 30);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const size_t i = size_t(y) * kW + x;
            if (!scene.floor[i]) continue;
            float ray[3];
            camera_ray(x, y, ray);
            const float t = -scene.z[i];
            const float p[3] = {ray[0] * t, kFloorY, -t};
            const float to[3] = {L[0] - p[0], L[1] - p[1], L[2] - p[2]};
            // Within the light's reach (2000) by a margin.
            if (std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]) > 1900) continue;
            if (slab(p, to, core, 0, 1) >= 0) out.behind.push_back(i);
            else if (p[2] > kBox.hi[2] + 20 && slab(p, to, wide, 0, 1) < 0) out.front.push_back(i);
        }
    return out;
}

TEST_F(ShadowDevice, TheAtlasShadowsWhatTheLightCannotSee) {
    const Scene scene = make_scene();
    auto depth = float_image(scene.depth);
    auto depth_view = view_of(depth);
    struct Case {
        const char* what;
        float light[3];
        uint32_t lights;
        bool traced;  // the atlas holds the scene, else it is empty
        bool shadow_behind;
        bool incremental = false;  // the plan's masks follow the tile flags
    };
    const Case cases[] = {
        {"one light beside the box", {0, -150, -300}, 1, true, true},
        {"five lights: planes 0 and 1 written", {0, -150, -300}, 5, true, true},
        {"no shadow map: all lit", {0, -150, -300}, 1, false, false},
        // The floor's underside is in the map: only the facing test keeps
        // the near floor lit.
        {"a light below the floor, which faces away from it", {0, -420, -400}, 1, true, false},
        {"an incremental plan without changed-depth flags: every texel", {0, -150, -300}, 1, true, true, true},
    };
    for (const Case& c : cases) {
        AtlasHistory h;
        const AtlasLayout a = layout_atlas(c.lights, 1, 256, 8192, false, h);
        const float near_distance = shadow_near(2000);
        std::vector<FaceRecord> records(size_t(c.lights) * kCubeFaces);
        Fx fx = mask_fx();
        fx.pp[2] = float(c.lights);
        fx.ao[2] = c.incremental ? 8.0f : 0.0f;
        for (uint32_t s = 0; s < c.lights; ++s) {
            // The other lights stand far off with a small reach.
            const float far_off[3] = {5000.0f + 100 * s, 0, -300};
            const float* L = s == 0 ? c.light : far_off;
            for (int k = 0; k < 3; ++k) fx.xl[s][k] = L[k];
            fx.xl[s][3] = s == 0 ? 2000 : 50;
            fx.xl[16 + s][0] = near_distance;
            fx.xl[16 + s][1] = face_widening(a.face);
            fx.xl[16 + s][2] = float(a.face);
            for (uint32_t j = 0; j < kCubeFaces; ++j) {
                uint32_t x0, y0;
                face_origin(a, s, j, x0, y0);
                records[s * kCubeFaces + j] = face_record(L, near_distance, a, j, x0, y0);
            }
        }
        fx.xl[32][0] = float(a.width);
        fx.xl[32][1] = float(a.height);
        fx.xl[32][2] = 12;
        fx.xl[32][3] = 1.5f;
        fx.xl[33][0] = 14;
        fx.xl[33][1] = 1;
        wgpuQueueWriteBuffer(gfx::gpu::queue(), gfx::shared_resources().uniform, 0, &fx, sizeof fx);
        wgpuQueueWriteBuffer(gfx::gpu::queue(), gfx::shared_resources().storage, 0, records.data(),
                             records.size() * sizeof(FaceRecord));
        auto atlas = atlas_texture(a);
        upload_depth(atlas, c.traced ? trace_atlas(c.light, near_distance, a)
                                     : std::vector<float>(size_t(a.width) * a.height, 0));
        ShadowPassPlan plan = mask_plan();
        plan.atlas = true;
        plan.shadow_lights = c.lights;
        plan.atlas_width = a.width;
        plan.atlas_height = a.height;
        plan.face_records_size = uint32_t(records.size() * sizeof(FaceRecord));
        fill_planes(plan, 4, 0x55);
        wgpuDevicePushErrorScope(gfx::gpu::device(), WGPUErrorFilter_Validation);
        auto enc = encoder();
        auto atlas_view = view_of(atlas);
        ASSERT_TRUE(run_atlas_masks(enc, plan, depth_view, atlas_view)) << c.what;
        submit(enc);
        const auto answer = prism::test::pop_error_scope();
        EXPECT_FALSE(answer.error) << c.what << ": " << answer.message;
        const std::vector<uint32_t> planes = read_planes(plan, 4);
        const size_t n = size_t(kW) * kH;

        const FloorSets sets = floor_sets(scene, c.light);
        if (c.shadow_behind) {
            ASSERT_GT(sets.behind.size(), 20u) << c.what;
        }
        ASSERT_GT(sets.front.size(), 500u) << c.what;
        uint32_t dark = 0, lit = 0;
        for (size_t i : sets.behind) dark += (planes[i] & 0xFF) > 128;
        for (size_t i : sets.front) lit += (planes[i] & 0xFF) < 13;
        if (c.shadow_behind) {
            EXPECT_GE(dark * 10, sets.behind.size() * 9) << c.what << ": " << dark << " of " << sets.behind.size();
        } else {
            EXPECT_EQ(dark, 0u) << c.what;
        }
        EXPECT_EQ(lit, sets.front.size()) << c.what << ": in front of the box nothing is shadowed";

        for (size_t i = 0; i < n; ++i) {
            if (scene.z[i] == 0) {
                ASSERT_EQ(planes[i], 0u) << c.what << ": nothing drawn, no shadow";
            }
            if (!c.traced) {
                ASSERT_EQ(planes[i] & 0xFF, 0u) << c.what << " at " << i;
            }
            ASSERT_EQ(planes[i] >> 8, 0u) << c.what << ": the far lights shadow nothing";
            ASSERT_EQ(planes[n + i], c.lights > 4 ? 0u : 0x55555555u) << c.what << ": plane 1";
            ASSERT_EQ(planes[2 * n + i], 0x55555555u) << c.what << ": plane 2 keeps older data";
            ASSERT_EQ(planes[3 * n + i], 0x55555555u) << c.what << ": plane 3 keeps older data";
        }
    }
}

// A second flush with a changed patch of depth: the tiles around the patch
// are flagged and only they are worked out again, the rest keeps what the
// masks held. From the first scene's masks that equals a full run on the
// second scene; from another scene's masks the untouched tiles keep that.
TEST_F(ShadowDevice, AnIncrementalRunEqualsAFullRun) {
    const Scene a = make_scene();
    Scene b = a;
    // A raised patch of floor behind the box, 24 x 12 texels.
    for (uint32_t y = 70; y < 82; ++y)
        for (uint32_t x = 100; x < 124; ++x) {
            const size_t i = size_t(y) * kW + x;
            if (b.z[i] != 0) b.depth[i] *= 1.05f;
        }
    const std::vector<float> empty(size_t(kW) * kH, 0);
    auto depth_a = float_image(a.depth), depth_b = float_image(b.depth), depth_empty = float_image(empty);
    auto view_a = view_of(depth_a);
    auto view_b = view_of(depth_b);
    auto view_empty = view_of(depth_empty);

    AtlasHistory h;
    const AtlasLayout layout = layout_atlas(1, 1, 256, 8192, false, h);
    const float L[3] = {0, -150, -300};
    const float near_distance = shadow_near(2000);
    std::vector<FaceRecord> records(kCubeFaces);
    for (uint32_t j = 0; j < kCubeFaces; ++j) {
        uint32_t x0, y0;
        face_origin(layout, 0, j, x0, y0);
        records[j] = face_record(L, near_distance, layout, j, x0, y0);
    }
    wgpuQueueWriteBuffer(gfx::gpu::queue(), gfx::shared_resources().storage, 0, records.data(),
                         records.size() * sizeof(FaceRecord));
    Fx fx = mask_fx();
    fx.xl[16][0] = near_distance;
    fx.xl[16][1] = face_widening(layout.face);
    fx.xl[16][2] = float(layout.face);
    fx.xl[32][0] = float(layout.width);
    fx.xl[32][1] = float(layout.height);
    fx.xl[32][2] = 12;
    fx.xl[32][3] = 1.5f;
    fx.xl[33][0] = 14;
    fx.xl[33][1] = 1;
    Fx incremental = fx;
    incremental.ao[2] = 8;
    wgpuQueueWriteBuffer(gfx::gpu::queue(), gfx::shared_resources().uniform, 0, &fx, sizeof fx);
    wgpuQueueWriteBuffer(gfx::gpu::queue(), gfx::shared_resources().uniform, 1280, &incremental, sizeof incremental);
    auto atlas = atlas_texture(layout);
    upload_depth(atlas, trace_atlas(L, near_distance, layout));
    auto atlas_view = view_of(atlas);
    ShadowPassPlan full = mask_plan();
    full.atlas = true;
    full.shadow_lights = 1;
    full.atlas_width = layout.width;
    full.atlas_height = layout.height;
    full.face_records_size = uint32_t(records.size() * sizeof(FaceRecord));
    ShadowPassPlan inc = full;
    inc.uniform_offset = 1280;
    inc.incremental = true;

    wgpuDevicePushErrorScope(gfx::gpu::device(), WGPUErrorFilter_Validation);
    auto run = [&](const ShadowPassPlan& p, WGPUTextureView depth, WGPUTextureView flags, bool load) {
        auto enc = encoder();
        EXPECT_TRUE(run_atlas_masks(enc, p, depth, atlas_view, flags, load));
        submit(enc);
        return read_planes(p, 1);
    };
    // The masks as a full run on `masks_of` left them, then an incremental
    // run on the second scene with the tiles changed against the first.
    auto incremental_after = [&](WGPUTextureView masks_of) {
        run(full, masks_of, nullptr, false);
        auto enc = encoder();
        WGPUTextureView flags = mark_changed_tiles(enc, inc, view_b, view_a);
        EXPECT_TRUE(run_atlas_masks(enc, inc, view_b, atlas_view, flags, true));
        submit(enc);
        return read_planes(inc, 1);
    };
    const std::vector<uint32_t> want = run(full, view_b, nullptr, false);
    const std::vector<uint32_t> from_a = incremental_after(view_a);
    const std::vector<uint32_t> from_empty = incremental_after(view_empty);
    const auto answer = prism::test::pop_error_scope();
    EXPECT_FALSE(answer.error) << answer.message;

    EXPECT_EQ(from_a, want) << "from the first scene's masks";
    // Over an empty scene's masks (all zero) only the tiles around the patch
    // were worked out: 8x8 blocks 11..16 by 7..11 at most, with one around.
    size_t kept = 0, outside_differs = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const size_t i = size_t(y) * kW + x;
            const bool near_patch =
                x / 8 + 1 >= 100 / 8 && x / 8 <= 123 / 8 + 1 && y / 8 + 1 >= 70 / 8 && y / 8 <= 81 / 8 + 1;
            if (near_patch) {
                EXPECT_EQ(from_empty[i], want[i]) << x << "," << y << ": a flagged tile is worked out";
            } else {
                ASSERT_EQ(from_empty[i], 0u) << x << "," << y << ": an untouched tile keeps the old value";
                kept += 1;
                outside_differs += want[i] != 0;
            }
        }
    EXPECT_GT(outside_differs, 50u) << "the untouched tiles would have changed in a full run";
    EXPECT_GT(kept, 10000u);
}

// No caster drawn: the pre-pass is cleared, so plane 5 (the depth) and
// plane 0 (no occlusion) are zero over whatever was there.
TEST_F(ShadowDevice, AnOperationWithoutCastersLeavesEmptyDepthAndNoShadow) {
    const Fx fx = mask_fx();
    wgpuQueueWriteBuffer(gfx::gpu::queue(), gfx::shared_resources().uniform, 0, &fx, sizeof fx);
    ShadowPassPlan plan = mask_plan();
    plan.ambient_occlusion = true;
    fill_planes(plan, kPlaneDepth + 1, 0x55);
    wgpuDevicePushErrorScope(gfx::gpu::device(), WGPUErrorFilter_Validation);
    auto enc = encoder();
    run_shadow_pass(enc, plan);
    submit(enc);
    const auto answer = prism::test::pop_error_scope();
    EXPECT_FALSE(answer.error) << answer.message;
    const std::vector<uint32_t> planes = read_planes(plan, kPlaneDepth + 1);
    const size_t n = size_t(kW) * kH;
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(planes[i], 0u) << "plane 0 at " << i;
        ASSERT_EQ(planes[kPlaneDepth * n + i], 0u) << "plane 5 at " << i;
        ASSERT_EQ(planes[n + i], 0x55555555u) << "plane 1 is not this operation's";
    }
}

}  // namespace

// ---- ambient occlusion in the draws -------------------------------------------

namespace {

// A floor, a wall across the view at z = -800, or both meeting in a crease:
// per texel the stored depth, whether it is wall, and the world distance to
// the crease line.
struct CreaseScene {
    std::vector<float> depth, to_crease;
    std::vector<uint8_t> drawn, wall;
};
constexpr float kWallZ = -800;
CreaseScene crease_scene(bool floor, bool wall) {
    CreaseScene s;
    s.depth.assign(kW * kH, 0);
    s.to_crease.assign(kW * kH, 1e9f);
    s.drawn.assign(kW * kH, 0);
    s.wall.assign(kW * kH, 0);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            float d[3];
            camera_ray(x, y, d);
            float t = 1e30f;
            bool on_wall = false;
            if (floor && d[1] < 0) t = kFloorY / d[1];
            if (wall && kWallZ / d[2] < t) {
                t = kWallZ / d[2];
                on_wall = true;
            }
            if (t >= 1e29f || -d[2] * t >= kFar) continue;
            const size_t i = size_t(y) * kW + x;
            s.depth[i] = kA + kB / (d[2] * t);
            s.drawn[i] = 1;
            s.wall[i] = on_wall;
            if (floor && wall) s.to_crease[i] = std::hypot(d[1] * t - kFloorY, d[2] * t - kWallZ);
        }
    return s;
}

// The horizon occlusion of the wall alone at mask texel (x, y), as the
// occlusion pass works it out, averaged over the 4 x 4 noise block around
// it (what the denoise's tent averages on a plane); its darkening.
float wall_darkening(uint32_t x0, uint32_t y0, float radius, float intensity) {
    using V = std::array<double, 3>;
    auto dot = [](const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto add = [](const V& a, const V& b, double s) { return V{a[0] + b[0] * s, a[1] + b[1] * s, a[2] + b[2] * s}; };
    auto unit = [&](const V& a) {
        const double l = std::sqrt(dot(a, a));
        return V{a[0] / l, a[1] / l, a[2] / l};
    };
    auto cross = [](const V& a, const V& b) {
        return V{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto on_wall = [](double px, double py) {
        const double w = -kWallZ;
        return V{(px / kW * 2 - 1) * w / kP00, (1 - py / kH * 2) * w / kP11, kWallZ};
    };
    auto smooth = [](double a, double b, double x) {
        const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
        return t * t * (3 - 2 * t);
    };
    static const int kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    const double kHalfPi = 1.5707963267948966;
    double sum = 0;
    for (uint32_t j = 0; j < 4; ++j)
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t mx = (x0 & ~3u) + i, my = (y0 & ~3u) + j;
            const V p = on_wall(mx + 0.5, my + 0.5);
            const V v = unit(add(V{0, 0, 0}, p, -1));
            V n{0, 0, 1};
            if (dot(n, v) < 0.04) n = unit(add(n, v, 0.04 - dot(n, v)));
            const double rpx = std::min(radius * (kP11 * 0.5 * kH) / std::max(-p[2], 1.0), 0.15 * kH);
            const int bv = kBayer[(my % 4) * 4 + mx % 4];
            const double noise = (bv + 0.5) / 16, jitter = (((bv * 7 + 5) % 16) + 0.5) / 16;
            const V hb = add(V{0, 0, 0}, n, 0.1 * radius + 0.004 * std::fabs(p[2]));
            double vis = 0;
            for (int sl = 0; sl < 2; ++sl) {
                const double phi = (sl + noise) * kHalfPi, dx = std::cos(phi), dy = std::sin(phi);
                const V dv{dx, -dy, 0};
                const V ortho = unit(add(dv, v, -dot(dv, v)));
                const V axis = cross(ortho, v);
                const V pn = add(n, axis, -dot(n, axis));
                const double pl = std::sqrt(dot(pn, pn));
                const double cn = std::clamp(dot(pn, v) / pl, -1.0, 1.0);
                const double na = (dot(pn, ortho) >= 0 ? 1 : -1) * std::acos(cn);
                double h[2];
                for (int side = 0; side < 2; ++side) {
                    const double sign = side == 0 ? 1 : -1, start = std::cos(na + sign * kHalfPi);
                    h[side] = start;
                    for (int k = 0; k < 6; ++k) {
                        const double t = (k + jitter) / 6, off = std::max(t * t * rpx, double(k + 1));
                        const double sx = mx + 0.5 + sign * dx * off, sy = my + 0.5 + sign * dy * off;
                        if (sx < 0 || sy < 0 || sx >= kW || sy >= kH) break;
                        const V dl = add(add(on_wall(std::floor(sx) + 0.5, std::floor(sy) + 0.5), p, -1), hb, -1);
                        const double l2 = dot(dl, dl), along = dot(dl, v);
                        const double c = along / std::sqrt(std::max(l2, 1e-8));
                        const double dist = std::sqrt(l2 + std::max(along, 0.0) * std::max(along, 0.0));
                        const double shc = start + (c - start) * (1 - smooth(0.5 * radius, radius, dist));
                        h[side] = shc > h[side] ? shc : h[side] + (shc - h[side]) * 0.12;
                    }
                }
                const double h1 = std::min(std::acos(std::clamp(h[0], -1.0, 1.0)) + 0.12, na + kHalfPi);
                const double h0 = std::max(-std::acos(std::clamp(h[1], -1.0, 1.0)) - 0.12, na - kHalfPi);
                const double sn = std::sin(na);
                vis += pl * ((cn + 2 * h0 * sn - std::cos(2 * h0 - na)) / 4 +
                             (cn + 2 * h1 * sn - std::cos(2 * h1 - na)) / 4);
            }
            sum += vis * 0.5;
        }
    const double vis = std::clamp(sum / 16, 0.0, 1.0);
    return float(1 - std::pow(vis, 1 + 2 * intensity));
}
}  // namespace

// A wall alone in open space: no darkening where it faces the camera
// square, and towards the view's corners what the horizon integral worked
// out here gives (two slices of it fall short of 1 on a slanted view). Where
// a floor meets the wall the crease darkens against the same surfaces
// apart, most at the join; nothing changes beyond twice the radius or where
// nothing is drawn.
TEST_F(ShadowDevice, OcclusionLeavesAnOpenWallAndDarkensTheCreaseWithAFloor) {
    Fx fx = mask_fx();
    fx.ao[0] = 0.4f;
    fx.ao[1] = 60;
    fx.ao[3] = 1;
    wgpuQueueWriteBuffer(gfx::gpu::queue(), gfx::shared_resources().uniform, 0, &fx, sizeof fx);
    ShadowPassPlan plan = mask_plan();
    plan.light_shadows = false;
    plan.ambient_occlusion = true;
    struct Result {
        std::vector<float> dark;
        CreaseScene scene;
        uint32_t plane0 = 0;
    };
    auto run = [&](bool floor, bool wall) {
        Result r;
        r.scene = crease_scene(floor, wall);
        auto depth = float_image(r.scene.depth);
        fill_planes(plan, 5, 0x55);
        wgpuDevicePushErrorScope(gfx::gpu::device(), WGPUErrorFilter_Validation);
        auto enc = encoder();
        auto view = view_of(depth);
        EXPECT_TRUE(run_ao_masks(enc, plan, view, nullptr));
        submit(enc);
        const auto answer = prism::test::pop_error_scope();
        EXPECT_FALSE(answer.error) << answer.message;
        const std::vector<uint32_t> planes = read_planes(plan, 5);
        r.dark.resize(kW * kH);
        for (size_t i = 0; i < size_t(kW) * kH; ++i) r.dark[i] = float(planes[4 * kW * kH + i] & 0xFF) / 255.0f;
        r.plane0 = planes[0];
        return r;
    };
    const Result wall = run(false, true), floor = run(true, false), both = run(true, true);
    // The open wall against the horizon integral worked out here: none where
    // it faces the camera square, some towards the corners of the view.
    struct Probe {
        uint32_t x, y;
        float want;
    };
    std::vector<Probe> probes;
    for (const uint32_t x : {20u, 44u, 80u, 116u, 140u})
        for (const uint32_t y : {16u, 60u, 104u}) probes.push_back({x, y, wall_darkening(x, y, 60, 0.4f)});
    EXPECT_LT(probes[7].want, 0.005f) << "the centre";
    EXPECT_GT(probes[0].want, 0.1f) << "a corner";
    for (const Probe& q : probes)
        EXPECT_NEAR(wall.dark[q.y * kW + q.x], q.want, 0.04f) << "open wall at " << q.x << "," << q.y;
    uint32_t sky = 0, sky_zero = 0;
    for (size_t i = 0; i < size_t(kW) * kH; ++i)
        if (!floor.scene.drawn[i]) {
            ++sky;
            sky_zero += floor.dark[i] == 0;
        }
    ASSERT_GT(sky, 1000u);
    EXPECT_EQ(sky_zero, sky) << "nothing drawn: no darkening";
    EXPECT_EQ(both.plane0, 0x55555555u) << "the occlusion writes plane 4 alone";

    double near_sum = 0, mid_sum = 0;
    uint32_t near = 0, mid = 0, far = 0, far_same = 0;
    for (size_t i = 0; i < size_t(kW) * kH; ++i) {
        if (!both.scene.drawn[i]) continue;
        const float apart = both.scene.wall[i] ? wall.dark[i] : floor.dark[i];
        const float extra = both.dark[i] - apart, c = both.scene.to_crease[i];
        if (c < 15) {
            ++near;
            near_sum += extra;
        } else if (c > 30 && c < 50) {
            ++mid;
            mid_sum += extra;
        } else if (c > 150) {
            ++far;
            far_same += std::fabs(extra) <= 2.5f / 255;
        }
    }
    ASSERT_GT(near, 40u);
    ASSERT_GT(mid, 40u);
    ASSERT_GT(far, 2000u);
    EXPECT_GT(near_sum / near, 0.05) << "the crease darkens";
    EXPECT_GT(near_sum / near, mid_sum / mid + 0.03) << "most at the join";
    EXPECT_EQ(far_same, far) << "beyond twice the radius nothing changes";
}
