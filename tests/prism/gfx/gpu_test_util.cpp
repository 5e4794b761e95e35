/*
 * Brings up the real device without a window, draws a known triangle through the whole frame path
 * and reads the resulting image back for checking. A test calls bring_up, then draws, then calls
 * tear_down; the pipeline and the frame counter are shared by all draws in between and belong to
 * that one device. Drawing code is queued as a function that runs when the frame is encoded,
 * possibly on the render worker, so it carries copies of what it needs. The remaining helpers
 * compile shaders, collect validation errors and name files and back ends.
 */
#include "tests/prism/gfx/gpu_test_util.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "prism/gfx/frame.h"
#include "prism/gfx/present.h"
#include "prism/gfx/render_worker.h"
#include "prism/webgpu/names.h"
#include "tests/support/temp_dir.h"

namespace prism::test {

namespace {
// Built by the first draw and released in tear_down. It must not outlive its device, and it is
// tied to the format and sample count that were in force when it was made.
WGPURenderPipeline g_pipeline = nullptr;
// Number of the last frame handed over; it is raised before use, so the first frame is 1.
uint64_t g_frame = 0;

// On a 320 x 240 target the apex falls at row 48 and the base runs along row 192 from column 64 to
// 256. Tests pick their sample points from these bounds, so moving a corner can break them.
const char* const kTriangle = R"(
@vertex fn vs(@builtin(vertex_index) i : u32) -> @builtin(position) vec4f {
  var p = array<vec2f, 3>(vec2f(0.0, 0.6), vec2f(-0.6, -0.6), vec2f(0.6, -0.6));
  return vec4f(p[i], 0.0, 1.0);
}
@fragment fn fs() -> @location(0) vec4f { return vec4f(1.0, 0.5, 0.0, 1.0); }
)";

WGPURenderPipeline make_pipeline() {
    WGPUShaderModule m = wgsl_module(kTriangle);
    WGPUColorTargetState target{};
    target.format = gfx::gpu::graphics_config().surface.format;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fs{};
    fs.module = m;
    fs.entryPoint = webgpu::sv("fs");
    fs.targetCount = 1;
    fs.targets = &target;
    WGPURenderPipelineDescriptor pd{};
    pd.label = webgpu::sv("test triangle");
    pd.vertex.module = m;
    pd.vertex.entryPoint = webgpu::sv("vs");
    pd.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    pd.primitive.frontFace = WGPUFrontFace_CCW;
    pd.primitive.cullMode = WGPUCullMode_None;
    // Has to equal the sample count of the pass's colour attachment, or the draw is a validation
    // error.
    pd.multisample.count = gfx::gpu::graphics_config().msaa_samples;
    pd.multisample.mask = 0xFFFFFFFFu;
    pd.fragment = &fs;
    WGPURenderPipeline p = wgpuDeviceCreateRenderPipeline(gfx::gpu::device(), &pd);
    // The pipeline keeps what it needs of the module, so this reference can go.
    wgpuShaderModuleRelease(m);
    return p;
}
}  // namespace

// Accepts binary PPM with 255 levels and nothing before or after the pixels. The output may be
// partly filled when the answer is false.
bool read_ppm(const std::string& path, Ppm& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::string magic;
    int maxval = 0;
    f >> magic >> out.width >> out.height >> maxval;
    if (magic != "P6" || maxval != 255) return false;
    // Takes exactly one separator byte after the maximum value. Skipping all white space would eat
    // pixels whose value happens to be 10 or 32.
    f.get();
    out.header_bytes = static_cast<size_t>(f.tellg());
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    f.read(reinterpret_cast<char*>(out.rgb.data()), static_cast<std::streamsize>(out.rgb.size()));
    // A short file fails the count and a long one fails the peek, so 320 x 240 needs exactly
    // 230400 pixel bytes.
    return static_cast<size_t>(f.gcount()) == out.rgb.size() && f.peek() == EOF;
}

bool bring_up(uint32_t backend, uint32_t width, uint32_t height, uint32_t msaa, bool full_buffers) {
    // Frame numbers start over with each device, also when one program runs
    // every test in turn.
    g_frame = 0;
    // Must be set before the buffers are made. A shift of 3 asks for one eighth of the size, which
    // is enough for tests that do not look at the buffers.
    gfx::debug_set_buffer_size_shift(full_buffers ? 0 : 3);
    // The final 0 keeps a value that is already set, so the environment can still override these
    // defaults.
    setenv("QV_ALLOW_CPU_GPU", "1", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    // Errors are caught only with validation on.
    setenv("PRISM_DAWN_VALIDATION", "1", 0);
    const char* allow = std::getenv("QV_ALLOW_CPU_GPU");
    gfx::gpu::Options options;
    options.offscreen_width = width;
    options.offscreen_height = height;
    options.msaa_samples = msaa;
    gfx::gpu::set_options(options);
    gfx::gpu::set_window_link({});
    // Just the exact text "1" allows a CPU adapter. On failure the frame layer is not started.
    if (!gfx::gpu::initialize(backend, allow && std::strcmp(allow, "1") == 0)) return false;
    gfx::initialize();
    return true;
}

void tear_down() {
    // Queued work holds the bare pipeline handle, so it must have run before the release below.
    gfx::render_worker::wait_idle();
    if (g_pipeline) wgpuRenderPipelineRelease(g_pipeline);
    g_pipeline = nullptr;
    gfx::stop_present_timing();
    gfx::reset_present_state();
    // Reverse order of bring_up: the frame layer gives back its objects while the device still
    // exists.
    gfx::shutdown();
    gfx::gpu::shutdown();
}

// Records one frame that clears the target and draws the triangle. It returns once the frame is
// handed over, so pixels and files are ready only after the worker is idle.
bool draw_frame(const float clear[4], const std::string& screenshot) {
    if (!g_pipeline) g_pipeline = make_pipeline();
    if (!gfx::begin_frame()) return false;
    const WGPUColor color{clear[0], clear[1], clear[2], clear[3]};
    // Copied so that the queued function does not read the global from another thread.
    WGPURenderPipeline pipe = g_pipeline;
    gfx::enqueue_encoder_work([color, pipe](WGPUCommandEncoder enc) {
        const gfx::gpu::RenderTexture& target = gfx::gpu::color_target();
        WGPURenderPassColorAttachment ca{};
        ca.view = target.view;
        // A zeroed field would name slice 0, which is not valid for a 2D view; it has to be marked
        // undefined.
        ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
        // With MSAA the samples are resolved into the frame buffer; with one sample there is
        // nothing to resolve and the field must be null.
        ca.resolveTarget =
            gfx::gpu::graphics_config().msaa_samples > 1 ? gfx::gpu::current_frame_buffer().view.get() : nullptr;
        ca.loadOp = WGPULoadOp_Clear;
        ca.storeOp = WGPUStoreOp_Store;
        ca.clearValue = color;
        WGPURenderPassDescriptor rp{};
        rp.colorAttachmentCount = 1;
        rp.colorAttachments = &ca;
        WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(enc, &rp);
        wgpuRenderPassEncoderSetPipeline(pass, pipe);
        wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
        wgpuRenderPassEncoderEnd(pass);
        wgpuRenderPassEncoderRelease(pass);
    });
    if (!screenshot.empty()) {
        // The request goes to the next frame the worker presents: let earlier ones finish.
        gfx::render_worker::wait_idle();
        gfx::request_screenshot(screenshot.c_str());
    }
    gfx::finish();
    gfx::FrameCapture cap;
    // Counted after begin_frame has succeeded, so a refused frame leaves no gap in the numbers.
    cap.frame = ++g_frame;
    gfx::end_frame([cap](WGPUCommandEncoder enc, gfx::AfterSubmitList& after) { gfx::render_frame(cap, enc, after); });
    return true;
}

// The caller owns the module and must release it. The descriptors live on the stack because they
// are read during the call.
WGPUShaderModule wgsl_module(const std::string& text) {
    WGPUShaderSourceWGSL src{};
    src.chain.sType = WGPUSType_ShaderSourceWGSL;
    src.code = webgpu::sv(text);
    WGPUShaderModuleDescriptor md{};
    md.nextInChain = &src.chain;
    return wgpuDeviceCreateShaderModule(gfx::gpu::device(), &md);
}

// Closes the innermost error scope and waits for its answer. The callback may run only inside the
// wait, so it writes to the local answer on this thread.
ScopeAnswer pop_error_scope() {
    ScopeAnswer a;
    WGPUFutureWaitInfo wi{
        wgpuDevicePopErrorScope(
            gfx::gpu::device(),
            {nullptr, WGPUCallbackMode_WaitAnyOnly,
             [](WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView msg, void* ud, void*) {
                 auto* out = static_cast<ScopeAnswer*>(ud);
                 out->answered = true;
                 // Counts as an error both when the scope caught something and when it could not
                 // be popped.
                 out->error = status != WGPUPopErrorScopeStatus_Success || type != WGPUErrorType_NoError;
                 out->message = webgpu::to_string(msg);
             },
             &a, nullptr}),
        0};
    if (wgpuInstanceWaitAny(gfx::gpu::instance(), 1, &wi, 10'000'000'000ull) != WGPUWaitStatus_Success || !a.answered) {
        a.error = true;
        a.message = "no answer from the error scope";
    }
    return a;
}

std::string temp_path(const std::string& name) {
    // One folder for the test program, removed when it ends.
    static const test_support::TempDir dir("prism_gfx_test");
    return (dir / name).string();
}

// The labels also serve as test name endings, so they hold plain letters; other back ends, the
// null one included, share "other".
const char* backend_label(uint32_t backend) {
    switch (backend) {
        case gfx::gpu::kBackendVulkan:
            return "vulkan";
        case gfx::gpu::kBackendOpenGL:
            return "opengl";
        case gfx::gpu::kBackendOpenGLES:
            return "gles";
    }
    return "other";
}

}  // namespace prism::test
