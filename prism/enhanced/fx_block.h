#pragma once
// The records the enhanced passes share between the FIFO thread, which plans
// them, and the render worker, which runs them: the uniform block of the FX
// shaders and the scene end's plan. Planning fills a zeroed record, pushes
// it to the frame's uniform stream and keeps the offset; both layouts are
// pinned here because the WGSL side declares the same block.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace prism::enhanced {

// The FX shaders' uniform block: 68 rows of four f32.
struct Fx {
    float size[4];       // target width, height, 1/width, 1/height
    float vp[4];         // the game's 3D viewport in target pixels (w, h at least 1)
    float proj[4];       // P00, P11, P02, P12
    float projz[4];      // A, B (stored depth = A + B / z_view), P03, P13
    float dr[4];         // reversed depth range, frame counter mod 64, effect mask
    float lpos[4];       // flashlight position (w 1 when the scene has one)
    float ldir[4];       // flashlight direction
    float lcos[4];       // GX cosine attenuation
    float ldist[4];      // GX distance attenuation
    float lcol[4];       // flashlight colour
    float bloom[4];      // intensity, threshold, knee, flashlight suppression
    float vol[4];        // volumetric intensity, steps, maximum distance, time
    float ao[4];         // intensity, radius, incremental-mask flag, scale
    float pp[4];         // per-pass parameters
    float bloom2[4];     // scene highlight, emissive, 0, 0
    float glowdepth[4];  // target-to-glow scale x, y, reversed-depth flag, bias
    float xl[36][4];     // light-shadow parameters
    float beam[16][4];   // the realistic flashlight's rows (update_beam)
};
static_assert(sizeof(Fx) == 1088);
static_assert(offsetof(Fx, xl) == 256);
static_assert(offsetof(Fx, beam) == 832);
static_assert(std::is_trivially_copyable_v<Fx>);

// Effect-mask bits of the scene end (also Fx::dr[3]).
enum : uint32_t {
    kEffectBloom = 1,
    kEffectVolumetric = 2,
    kEffectPostAo = 4,
    kEffectDebugTexture = 8,
    kEffectDebugGlowDepth = 16,
    kEffectRealisticFlashlight = 32,
    kEffectBeamAlone = 64,
    kEffectMotesAlone = 128,
};

// What the scene end's operation is handed by value (the flashlight's shadow
// map travels beside it as a texture reference). Offsets are uniform-stream
// offsets of Fx copies.
struct SceneEndPlan {
    uint32_t mask = 0;
    uint32_t bloom_levels = 0;  // 6 with bloom, else 0
    uint8_t glow_present = 0;
    uint8_t pad0[3] = {};
    uint32_t volumetric_divisor = 2;  // 4 at volumetric quality 0
    uint64_t uniform_main = 0;
    uint64_t uniform_bright = 0;
    uint64_t uniform_down[5] = {};
    uint64_t uniform_up[5] = {};
    uint64_t uniform_ao_blur = 0;
    uint32_t beam_target_size[2] = {};
    uint64_t uniform_beam_blur_h = 0;
    uint64_t uniform_beam_blur_v = 0;
    uint8_t scissor_valid = 0;
    uint8_t pad1[3] = {};
    uint32_t scissor[4] = {};  // x, y, width, height in target pixels
    uint32_t pad2 = 0;
};
static_assert(sizeof(SceneEndPlan) == 168);
static_assert(offsetof(SceneEndPlan, uniform_main) == 16);
static_assert(offsetof(SceneEndPlan, beam_target_size) == 120);
static_assert(offsetof(SceneEndPlan, scissor) == 148);
static_assert(std::is_trivially_copyable_v<SceneEndPlan>);

}  // namespace prism::enhanced
