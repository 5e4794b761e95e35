#pragma once
// The post-process chain: a client hands over one WGSL text and up to 16
// full-screen passes, each a fragment entry point of that text that reads the
// frame buffer and/or earlier passes' outputs. Every pass but the last runs
// in a render pass of its own before presentation; the last one is drawn
// onto the surface in the present pass, in place of the plain blit.
//
// Clients call set_chain / set_user_uniforms / is_active from any thread (the
// main thread in practice). The render worker calls render and
// draw_final_pass for every frame it presents; a changed chain is compiled
// there on the next presented frame, outside the chain's lock, so a client
// never waits for a compile.
//
// The WGSL the client writes sees this prelude before its own text:
//   struct PrismPostFx { output_size : vec2f, source_size : vec2f,
//                        viewport : vec4f, surface_size : vec2f, frame : u32 }
//   @group(0) @binding(0) var<uniform> prism_postfx : PrismPostFx;
//   @group(0) @binding(2) var prism_linear : sampler;   // bilinear, clamped
//   struct PrismPostFxVertex { @builtin(position) position, @location(0) uv }
// and declares its own uniform block at binding 1 and one 2D float texture
// per input at bindings 3, 4, ... Entry points take a PrismPostFxVertex and
// return vec4f at location 0; uv runs 0..1 left to right, top to bottom.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "prism/webgpu/webgpu.h"

namespace prism::gfx::postfx {

// How a pass's width or height is found ("dimension": width or height).
enum PostFxSize : uint32_t {
    kSizeViewport = 0,  // scale x the present viewport's dimension
    kSizeSource = 1,    // scale x the source's dimension (also any unknown value)
    kSizeInput = 2,     // scale x the first input's dimension (the source's without inputs)
    kSizePixels = 3,    // scale itself, in pixels
    kSizeAspect = 4,    // from the other dimension through the source's aspect ratio
};

inline constexpr size_t kMaxPasses = 16;
inline constexpr uint32_t kMaxInputs = 4;
inline constexpr size_t kMaxUserBytes = 4096;
inline constexpr uint32_t kMaxDimension = 8192;
// The builtin uniform record of each pass, 256 bytes apart.
inline constexpr size_t kBuiltinBytes = 48;
inline constexpr size_t kBuiltinStride = 256;

// One pass as the client describes it. Input 0 is the source (the frame
// buffer that would otherwise be presented); k >= 1 the output of pass k - 1.
struct PostFxPassDesc {
    const char* entry = nullptr;  // null reads as the empty name
    uint32_t width_mode = kSizeSource;
    float width_scale = 1.0f;
    uint32_t height_mode = kSizeSource;
    float height_scale = 1.0f;
    uint8_t high_precision = 0;  // bit 0: the pass's target is RGBA16Float
    uint32_t input_count = 0;    // above 4 reads as 4
    uint32_t inputs[kMaxInputs] = {};
};

// Replaces the chain: `wgsl` NUL-terminated (null = empty), `passes` an array
// of `count` descriptions (null allowed; at most 16 are kept). An empty text
// or no passes empties the chain. Setting the chain it already holds changes
// nothing (a failed chain is not retried).
void set_chain(const char* wgsl, const PostFxPassDesc* passes, size_t count);
// The bytes of the client's uniform block (at most 4096 are kept); equal
// bytes change nothing.
void set_user_uniforms(const void* bytes, size_t length);
// A chain is set and its last compile did not fail.
bool is_active();

// Render worker, once per frame it presents from the frame buffer, before
// the present pass: compiles a changed chain, uploads changed user bytes and
// encodes every pass but the last. `viewport` is x, y, width, height in
// surface pixels. True when the caller must draw the last pass (with
// draw_final_pass) in place of the plain blit.
bool render(WGPUCommandEncoder encoder, const float viewport[4]);
// Draws the last pass into the caller's present render pass.
void draw_final_pass(WGPURenderPassEncoder pass);
// Graphics shutdown, after the render worker stopped: releases every object
// of the chain; the chain itself (text, passes) is kept.
void shutdown();

// ---- the rules, open for tests ------------------------------------------------

struct Size {
    uint32_t width = 0, height = 0;
    bool operator==(const Size&) const = default;
};
// A computed dimension rounded half away from zero and clamped to 1 .. 8192.
uint32_t clamp_dimension(double value);
// The output size of every pass, the last one's being the viewport's.
std::vector<Size> pass_sizes(const std::vector<PostFxPassDesc>& passes, Size source, float viewport_width,
                             float viewport_height);
// The user uniform buffer's contents for these bytes: rounded up to a
// multiple of 16 (at least 16), zero-padded, at most 4096 bytes.
std::vector<uint8_t> user_uniform_block(const uint8_t* bytes, size_t length);
// The first pass that reads a pass that has not run yet, as the error line
// names it; empty when the order is sound.
std::string order_error(const std::vector<PostFxPassDesc>& passes, const std::vector<std::string>& names);

// The chain as it is held: its text, passes (entry names owned) and
// generation, for tests.
struct HeldPass {
    std::string entry;
    PostFxPassDesc desc;  // desc.entry is null: the name is `entry`
};
struct HeldChain {
    std::string text;
    std::vector<HeldPass> passes;
    uint64_t generation = 0;
    uint64_t user_generation = 0;
    std::vector<uint8_t> user_bytes;
};
HeldChain held_chain();
// Chain executions so far (the builtin `frame` of the next one).
uint32_t frames_run();
// Called at the start of every compile, outside the chain's lock (tests slow
// it down on purpose); empty: none.
void debug_set_compile_hook(std::function<void()> hook);

}  // namespace prism::gfx::postfx
