/*
 * Finishes a captured frame on the render worker: it submits the frame's commands, draws the image
 * and the ImGui overlay onto the surface and presents. Around that path sit three helpers, each
 * with its own global state: present timing, screenshots and a GPU keep-warm load. For timing,
 * track_submitted_frame queues a record with a completion flag, a waiter thread polls the flag,
 * and the finished record goes to a ring that pop_present_timings drains. A screenshot passes from
 * requested to pending when its copy is recorded, and is read back once that copy has been
 * submitted. The timing state is guarded by t.mutex and the screenshot state by shot.mutex.
 */
#include "prism/gfx/present.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/gfx/gpu_prof.h"
#include "prism/gfx/postfx.h"
#include "prism/gfx/render_worker.h"
#include "prism/webgpu/names.h"
#include "support/environment.h"

namespace prism::gfx {

namespace {

constexpr LogModule kLog{"prism"};
using webgpu::sv;

// ---- present timing --------------------------------------------------------
struct Pending {
    PresentTiming record;
    std::shared_ptr<std::atomic<bool>> done;
};

struct Timing {
    std::mutex mutex;
    std::condition_variable cv;
    bool on = false;
    std::deque<Pending> pending;
    // Finished records, oldest first. Beyond 512 the oldest are dropped, so a client that never
    // pops does not make it grow without end.
    std::deque<PresentTiming> ring;
    // Highest frame number regarded as finished; it only rises until reset_present_state clears
    // it.
    uint64_t last_completed = 0;
    // Frames whose completion did not show up within limit_ns.
    uint64_t unreported = 0;
    bool stop = false;
    std::thread waiter;
    std::function<bool(uint64_t)> poll_override;
    uint64_t limit_ns = 5'000'000'000ull;
};
Timing t;

// Handles pending frames strictly one at a time and in order. The mutex is released between polls,
// so the render worker can queue new frames in the meantime.
void waiter_loop() {
    for (;;) {
        Pending p;
        {
            std::unique_lock<std::mutex> lock(t.mutex);
            t.cv.wait(lock, [] { return t.stop || !t.pending.empty(); });
            if (t.stop) return;
            // Copied and left in the queue while it is polled. The front stays the same frame
            // because others only append, and stop_present_timing clears the queue after this
            // thread has ended.
            p = t.pending.front();
        }
        bool completed = false;
        {
            ActivityScope scope(kActivityPresentWaiter, "polling a frame's GPU completion (OnSubmittedWorkDone)");
            const uint64_t start = monotonic_ns();
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(t.mutex);
                    // Checked on every round, so a stop does not have to wait for the frame in
                    // hand to finish or time out.
                    if (t.stop) return;
                }
                completed = t.poll_override ? t.poll_override(p.record.frame) : p.done->load();
                // Dawn runs its callbacks on the worker: the GL back ends have no
                // context on this thread.
                if (!completed) gfx::enqueue_process_events();
                if (completed || monotonic_ns() - start >= t.limit_ns) break;
                // The polling step bounds how exact completion_ns can be: the time is taken after
                // the flag is seen, which may be a step or more after the GPU finished.
                std::this_thread::sleep_for(std::chrono::microseconds(250));
            }
        }
        std::lock_guard<std::mutex> lock(t.mutex);
        if (completed) {
            p.record.completion_ns = monotonic_ns();
        } else {
            // Zero marks a record whose completion was not seen in time; it still goes to the
            // ring.
            p.record.completion_ns = 0;
            ++t.unreported;
            // Logs the first such frame and then every hundredth, so a GPU that stops reporting
            // does not flood the log.
            if (t.unreported == 1 || t.unreported % 100 == 0)
                log_report(kLog, kLogWarning,
                           "Present timing: frame {} not reported finished by the GPU within 5 s ({} such frames)",
                           p.record.frame, t.unreported);
        }
        if (!t.pending.empty()) t.pending.pop_front();
        t.ring.push_back(p.record);
        while (t.ring.size() > 512) t.ring.pop_front();
        // Done for timed-out frames too, so callers of wait_frame_completed are not held up by a
        // frame that is never reported.
        if (p.record.frame > t.last_completed) t.last_completed = p.record.frame;
        t.cv.notify_all();
    }
}

// Runs on whichever thread processes WebGPU events, so it touches nothing but the atomic flag. It
// owns the heap-allocated shared_ptr made by track_submitted_frame and frees it after use.
void on_work_done(WGPUQueueWorkDoneStatus, WGPUStringView, void* ud, void*) {
    auto* flag = static_cast<std::shared_ptr<std::atomic<bool>>*>(ud);
    (*flag)->store(true);
    delete flag;
}

// ---- screenshots ------------------------------------------------------------
struct Screenshot {
    std::mutex mutex;
    // Path asked for by the client but not yet taken up; a new request may replace it while an
    // earlier screenshot is still pending.
    std::string requested;
    // Path of the screenshot whose copy has been recorded; it is cleared once the readback has
    // ended, with or without success.
    std::string pending;
    webgpu::Ref<WGPUBuffer> buffer;
    uint32_t width = 0, height = 0, pitch = 0;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
};
Screenshot shot;

// Records the copy of the frame buffer into a readback buffer. It has to go into the encoder
// before the submission that screenshot_readback follows.
void screenshot_copy(WGPUCommandEncoder encoder) {
    std::lock_guard<std::mutex> lock(shot.mutex);
    if (shot.requested.empty() || !shot.pending.empty()) return;
    shot.pending = std::move(shot.requested);
    shot.requested.clear();
    const gfx::gpu::RenderTexture fb = gfx::gpu::current_frame_buffer();
    if (!fb.texture || (fb.format != WGPUTextureFormat_RGBA8Unorm && fb.format != WGPUTextureFormat_BGRA8Unorm)) {
        // A frame buffer that is absent or not in one of the two 8-bit formats drops the request;
        // it is not tried again on the next frame.
        shot.pending.clear();
        return;
    }
    shot.width = fb.size.width;
    shot.height = fb.size.height;
    // WebGPU wants rows of a texture-to-buffer copy aligned to 256 bytes. A width of 100 needs 400
    // bytes and gets a pitch of 512; a width of 64 fits exactly in 256.
    shot.pitch = (shot.width * 4 + 255) / 256 * 256;
    shot.format = fb.format;
    WGPUBufferDescriptor d{};
    d.label = sv("Screenshot readback");
    d.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    d.size = static_cast<uint64_t>(shot.pitch) * shot.height;
    shot.buffer = webgpu::adopt(wgpuDeviceCreateBuffer(gfx::gpu::device(), &d));
    WGPUTexelCopyTextureInfo src{fb.texture, 0, {0, 0, 0}, WGPUTextureAspect_All};
    WGPUTexelCopyBufferInfo dst{{0, shot.pitch, shot.height}, shot.buffer};
    WGPUExtent3D ext{shot.width, shot.height, 1};
    wgpuCommandEncoderCopyTextureToBuffer(encoder, &src, &dst, &ext);
}

void on_screenshot_map(WGPUMapAsyncStatus status, WGPUStringView, void* ud, void*) {
    *static_cast<WGPUMapAsyncStatus*>(ud) = status;
}

// Maps the buffer and writes the file, blocking the caller until the map is done. It must run
// after the copy was submitted, and does nothing when no copy is pending.
void screenshot_readback() {
    std::lock_guard<std::mutex> lock(shot.mutex);
    if (shot.pending.empty() || !shot.buffer) return;
    WGPUMapAsyncStatus status = WGPUMapAsyncStatus_Error;
    const size_t size = static_cast<size_t>(shot.pitch) * shot.height;
    WGPUFutureWaitInfo wi{wgpuBufferMapAsync(shot.buffer, WGPUMapMode_Read, 0, size,
                                             WGPUBufferMapCallbackInfo{nullptr, WGPUCallbackMode_WaitAnyOnly,
                                                                       on_screenshot_map, &status, nullptr}),
                          0};
    // The callback writes to `status` on this stack frame, so the wait has no timeout: returning
    // earlier would leave the callback with a dangling pointer.
    wgpuInstanceWaitAny(gfx::gpu::instance(), 1, &wi, UINT64_MAX);
    if (status == WGPUMapAsyncStatus_Success) {
        const auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(shot.buffer, 0, size));
        if (p)
            write_ppm(shot.pending, p, shot.width, shot.height, shot.pitch,
                      shot.format == WGPUTextureFormat_BGRA8Unorm);
        // Reached even when no mapped range came back, as the map itself succeeded.
        wgpuBufferUnmap(shot.buffer);
    } else {
        log_report(kLog, kLogWarning, "Screenshot readback failed ({})", shot.pending);
    }
    shot.buffer.reset();
    shot.pending.clear();
}

// ---- keep-warm ---------------------------------------------------------------
struct KeepWarm {
    std::atomic<uint32_t> count{0};
    // Set when creation failed, so it is not attempted on every frame; reset_present_state allows
    // another try.
    bool failed = false;
    webgpu::Ref<WGPUComputePipeline> pipeline;
    webgpu::Ref<WGPUBuffer> data;
    webgpu::Ref<WGPUBuffer> params;
    webgpu::Ref<WGPUBindGroup> group;
};
KeepWarm warm;

const char* const kKeepWarmShader = R"(
struct Params {
  iterations : u32,
  mask : u32,
  pad0 : u32,
  pad1 : u32,
};
@group(0) @binding(0) var<storage, read_write> data : array<vec4f>;
@group(0) @binding(1) var<uniform> params : Params;
@compute @workgroup_size(128) fn cs_main(@builtin(global_invocation_id) gid : vec3u) {
  let x = gid.x;
  var v = vec4f(0.0);
  for (var i = 0u; i < params.iterations; i++) {
    v = v * 0.5 + data[(x + i * 1048573u) & params.mask] * 0.25;
  }
  data[x] = v;
}
)";

struct ScopeResult {
    bool error = false;
};
// A scope that could not be popped counts as an error as well, since nothing is then known about
// the objects made inside it.
void on_scope(WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView, void* ud, void*) {
    static_cast<ScopeResult*>(ud)->error = status != WGPUPopErrorScopeStatus_Success || type != WGPUErrorType_NoError;
}

bool create_keep_warm() {
    WGPUDevice dev = gfx::gpu::device();
    // The scope covers the shader module and the pipeline. It is popped and waited for before the
    // buffers are made, so a rejected shader costs no buffer memory.
    wgpuDevicePushErrorScope(dev, WGPUErrorFilter_Validation);
    const auto module = gfx::gpu::make_module("GPU keep-warm", kKeepWarmShader);
    WGPUComputePipelineDescriptor cd{};
    cd.label = sv("GPU keep-warm");
    cd.compute.module = module;
    cd.compute.entryPoint = sv("cs_main");
    warm.pipeline = webgpu::adopt(wgpuDeviceCreateComputePipeline(dev, &cd));
    ScopeResult r;
    WGPUFutureWaitInfo wi{wgpuDevicePopErrorScope(dev, {nullptr, WGPUCallbackMode_WaitAnyOnly, on_scope, &r, nullptr}),
                          0};
    wgpuInstanceWaitAny(gfx::gpu::instance(), 1, &wi, UINT64_MAX);
    if (r.error || !warm.pipeline) return false;
    WGPUBufferDescriptor bd{};
    bd.label = sv("GPU keep-warm data");
    bd.usage = WGPUBufferUsage_Storage;
    // Room for 4194304 vec4f of 16 bytes each. This size, the index mask and the workgroup count
    // in keep_warm_pass belong together and must change together.
    bd.size = 64 * gfx::kMiB;
    warm.data = webgpu::adopt(wgpuDeviceCreateBuffer(dev, &bd));
    bd.label = sv("GPU keep-warm params");
    bd.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    bd.size = 16;
    warm.params = webgpu::adopt(wgpuDeviceCreateBuffer(dev, &bd));
    if (!warm.data || !warm.params) return false;
    // The layout the pipeline derived from its shader.
    const auto layout = webgpu::adopt(wgpuComputePipelineGetBindGroupLayout(warm.pipeline, 0));
    WGPUBindGroupEntry e[2]{};
    e[0].binding = 0;
    e[0].buffer = warm.data;
    e[0].size = WGPU_WHOLE_SIZE;
    e[1].binding = 1;
    e[1].buffer = warm.params;
    e[1].size = 16;
    WGPUBindGroupDescriptor gd{};
    gd.layout = layout;
    gd.entryCount = 2;
    gd.entries = e;
    warm.group = webgpu::adopt(wgpuDeviceCreateBindGroup(dev, &gd));
    return warm.group != nullptr;
}

void keep_warm_pass(WGPUCommandEncoder encoder) {
    const uint32_t count = warm.count.load();
    if (count == 0 || warm.failed) return;
    // The pipeline is the first object made, so on its own it does not prove that creation
    // finished; the failed flag, tested above, covers a creation that stopped halfway.
    if (!warm.pipeline && !create_keep_warm()) {
        warm.failed = true;
        return;
    }
    // Iterations are capped at 400, so a request for 1000 runs 400. The mask is 4194304 - 1, which
    // keeps every index the shader computes inside the data buffer.
    const uint32_t params[4] = {std::min<uint32_t>(count, 400), 0x3FFFFF, 0, 0};
    wgpuQueueWriteBuffer(gfx::gpu::queue(), warm.params, 0, params, sizeof params);
    WGPUComputePassDescriptor cd{};
    cd.label = sv("GPU keep-warm");
    const auto pass = webgpu::adopt(wgpuCommandEncoderBeginComputePass(encoder, &cd));
    wgpuComputePassEncoderSetPipeline(pass, warm.pipeline);
    wgpuComputePassEncoderSetBindGroup(pass, 0, warm.group, 0, nullptr);
    // 32768 workgroups of 128 invocations make 4194304, one for each element of the data buffer.
    wgpuComputePassEncoderDispatchWorkgroups(pass, 32768, 1, 1);
    wgpuComputePassEncoderEnd(pass);
}

// A status to use in place of the next acquired one, for debugging; 0 means none.
std::atomic<uint32_t> g_forced_status{0};

// Finishes the encoder and submits its commands. Nothing can be recorded in a finished encoder,
// which is why render_frame makes another one for presenting after an early submission.
void submit(WGPUQueue queue, WGPUCommandEncoder encoder, const char* label) {
    WGPUCommandBufferDescriptor d{};
    d.label = sv(label);
    const auto commands = webgpu::adopt(wgpuCommandEncoderFinish(encoder, &d));
    const WGPUCommandBuffer list[1] = {commands};
    wgpuQueueSubmit(queue, 1, list);
}

// Decides what becomes of the surface when no texture could be drawn to. A timeout keeps it for
// the next frame, an outdated or suboptimal one asks for reconfiguration, and a lost or failed one
// is released.
void handle_unpresented(WGPUSurfaceGetCurrentTextureStatus status) {
    const char* name = webgpu::surface_status_name(status);
    switch (status) {
        case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal:
        case WGPUSurfaceGetCurrentTextureStatus_Outdated:
            log_report(kLog, kLogInfo, "Surface texture is {}, reconfiguring swapchain", name);
            gfx::gpu::request_surface_reconfigure();
            break;
        case WGPUSurfaceGetCurrentTextureStatus_Timeout:
            log_report(kLog, kLogWarning, "Surface texture acquisition timed out");
            break;
        case WGPUSurfaceGetCurrentTextureStatus_Lost:
            log_report(kLog, kLogWarning, "Surface texture is {}, releasing surface", name);
            gfx::gpu::release_surface();
            break;
        case WGPUSurfaceGetCurrentTextureStatus_Error:
            log_report(kLog, kLogWarning, "Surface texture is {}, dropping surface", name);
            gfx::gpu::release_surface();
            break;
        default:
            // Also reached with a status that has no case above. If the window has meanwhile
            // become unpresentable, the surface is released without logging an error.
            if (!gfx::gpu::window_presentable()) gfx::gpu::release_surface();
            else log_report(kLog, kLogError, "Failed to get surface texture: {}", name);
    }
}

// Test aid that sleeps before the acquisition of one chosen frame. The variable holds a frame
// number and optional seconds: "120,5" stalls frame 120 for 5 seconds, and "120" alone for 40.
void acquire_stall(uint64_t frame) {
    static const struct Stall {
        uint64_t frame = 0;
        double seconds = 40;
        // Kept apart from the frame number, because 0 may itself be the frame to stall.
        bool on = false;
        Stall() {
            const char* e = support::envText("PRISM_TEST_ACQUIRE_STALL");
            if (!e) return;
            char* end = nullptr;
            frame = std::strtoull(e, &end, 10);
            if (end && *end == ',') seconds = std::atof(end + 1);
            on = true;
        }
    } stall;
    if (stall.on && stall.frame == frame) std::this_thread::sleep_for(std::chrono::duration<double>(stall.seconds));
}

}  // namespace

// Writes a binary PPM, which has three bytes per pixel, so alpha is left out. `pitch` is the
// distance between source rows and may be larger than width * 4.
bool write_ppm(const std::string& path, const uint8_t* texels, uint32_t width, uint32_t height, uint32_t pitch,
               bool bgra) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%u %u\n255\n", width, height);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    bool ok = true;
    for (uint32_t y = 0; y < height && ok; ++y) {
        const uint8_t* src = texels + static_cast<size_t>(y) * pitch;
        for (uint32_t x = 0; x < width; ++x) {
            // For BGRA texels red is the third byte and blue the first, so the two are swapped;
            // green is in the same place in both formats.
            row[x * 3 + 0] = bgra ? src[x * 4 + 2] : src[x * 4 + 0];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = bgra ? src[x * 4 + 0] : src[x * 4 + 2];
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    // fclose stands first so that the file is closed even when a row failed, and so that an error
    // while flushing also gives false.
    return std::fclose(f) == 0 && ok;
}

void render_frame(const FrameCapture& capture, WGPUCommandEncoder encoder, gfx::AfterSubmitList& after_submit) {
    ActivityScope scope(kActivityRenderWorker, "finishing the frame (keep-warm, submit)");
    // Read once per process; changing the variable later has no effect.
    static const bool late = support::envFlag("PRISM_LATE_SUBMIT");
    WGPUDevice dev = gfx::gpu::device();
    WGPUQueue queue = gfx::gpu::queue();
    // Both helpers record into the frame's encoder and therefore have to come before its
    // submission.
    keep_warm_pass(encoder);
    screenshot_copy(encoder);
    // Late submission presents with the frame's own encoder; otherwise the
    // frame goes first and the present blit gets an encoder of its own.
    webgpu::Ref<WGPUCommandEncoder> own_encoder;
    if (!late) {
        submit(queue, encoder, "Frame command buffer");
        // Needs the submission just above. Mapping the buffer before the copy is submitted would
        // make WebGPU refuse that submission.
        screenshot_readback();
        // These callbacks belong to the frame's own commands. The list is emptied here so that the
        // run at the end holds only what is added from now on.
        for (auto& fn : after_submit) fn();
        after_submit.clear();
        WGPUCommandEncoderDescriptor ed{};
        ed.label = sv("Present command encoder");
        own_encoder = webgpu::adopt(wgpuDeviceCreateCommandEncoder(dev, &ed));
    }
    const WGPUCommandEncoder present_encoder = late ? encoder : own_encoder.get();

    WGPUSurface surface = gfx::gpu::surface();
    const bool presentable = gfx::gpu::window_presentable() && surface;
    WGPUSurfaceTexture st{};
    webgpu::Ref<WGPUTexture> surface_texture;
    webgpu::Ref<WGPUTextureView> view;
    if (presentable) {
        ActivityScope acquire(kActivityRenderWorker, "acquiring the swap chain texture (GetCurrentTexture)");
        acquire_stall(capture.frame);
        wgpuSurfaceGetCurrentTexture(surface, &st);
        // Takes over the reference that the call returned, so it is released when the function
        // ends, also when the texture is not drawn to.
        surface_texture = webgpu::adopt(st.texture);
        if (const uint32_t forced = g_forced_status.exchange(0))
            st.status = static_cast<WGPUSurfaceGetCurrentTextureStatus>(forced);
        // Only an optimal texture is drawn to. A suboptimal one is skipped for this frame and
        // leads to a reconfiguration in handle_unpresented.
        if (st.status == WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal && st.texture)
            view = webgpu::adopt(wgpuTextureCreateView(st.texture, nullptr));
    }

    if (view) {
        const uint32_t tw = wgpuTextureGetWidth(st.texture), th = wgpuTextureGetHeight(st.texture);
        gfx::gpu::Viewport vp = capture.viewport;
        // A capture without a usable viewport fills the whole surface texture.
        if (vp.width <= 0 || vp.height <= 0)
            vp = gfx::gpu::Viewport{0, 0, static_cast<float>(tw), static_cast<float>(th), 0, 1};
        // The post-process chain's passes go before the present pass; its last
        // pass then stands in for the plain blit.
        const float chain_viewport[4] = {vp.x, vp.y, vp.width, vp.height};
        // Has to be called before the present pass begins, because it opens render passes of its
        // own on this encoder and WebGPU allows one open pass at a time.
        const bool chain = gfx::postfx::render(present_encoder, chain_viewport);
        const auto pass =
            gfx::gpu::begin_single_target_pass(present_encoder, view, "EFB copy render pass", "Present blit");
        // The scissor is the viewport grown to whole pixels and cut to the texture, as WebGPU
        // rejects one that reaches outside. With x = 10.5 and width 100 on a large enough surface
        // it runs from 10 to 111.
        const float x0 = std::max(0.0f, std::floor(vp.x)), y0 = std::max(0.0f, std::floor(vp.y));
        const float x1 = std::min(static_cast<float>(tw), std::ceil(vp.x + vp.width));
        const float y1 = std::min(static_cast<float>(th), std::ceil(vp.y + vp.height));
        // A viewport that lies wholly outside the texture draws nothing, but the pass is still
        // begun and ended.
        if (x1 > x0 && y1 > y0) {
            wgpuRenderPassEncoderSetViewport(pass, vp.x, vp.y, vp.width, vp.height, vp.znear, vp.zfar);
            wgpuRenderPassEncoderSetScissorRect(pass, static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                                                static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0));
            if (chain) {
                gfx::postfx::draw_final_pass(pass);
            } else if (const auto group = gfx::gpu::present_bind_group(vp.width, vp.height)) {
                wgpuRenderPassEncoderSetPipeline(pass, gfx::gpu::present_resample_pipeline());
                wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
                wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
            }
        }
        wgpuRenderPassEncoderEnd(pass);

        const auto ipass =
            gfx::gpu::begin_single_target_pass(present_encoder, view, "ImGui render pass", "ImGui", false);
        // The overlay uses the full surface, not the image's viewport, so it can also draw over
        // the borders.
        wgpuRenderPassEncoderSetViewport(ipass, 0, 0, static_cast<float>(tw), static_cast<float>(th), 0, 1);
        if (capture.draw_imgui) capture.draw_imgui(ipass);
        wgpuRenderPassEncoderEnd(ipass);
    } else if (surface || gfx::gpu::has_window()) {
        log_report(kLog, kLogInfo, "Skipping present; window not presentable");
    }

    // Must be recorded before the submission below finishes the encoder; the matching after_submit
    // call may then add its callback to the list.
    gfx::gpu_prof::resolve(present_encoder);
    uint64_t submit_ns;
    {
        ActivityScope submitting(kActivityRenderWorker, "submitting the present blit (Queue::Submit)");
        submit(queue, present_encoder, "Redraw command buffer");
        // Taken right after the submission, so the recorded time does not include the present
        // call.
        submit_ns = monotonic_ns();
    }
    gfx::gpu_prof::after_submit(after_submit);
    if (late) screenshot_readback();  // the one submission holds the copy

    if (view) {
        ActivityScope presenting(kActivityRenderWorker, "presenting (Surface::Present)");
        // The surface is looked up again, because the texture belongs to the one it was acquired
        // from. If it was replaced meanwhile, this frame is not presented.
        if (gfx::gpu::surface() == surface) {
            wgpuSurfacePresent(surface);
            const uint64_t now = monotonic_ns();
            gfx::note_present(now);
            track_submitted_frame(capture.frame, submit_ns, now);
        } else {
            log_report(kLog, kLogWarning, "Surface present failed");
            gfx::gpu::release_surface();
            track_submitted_frame(capture.frame, submit_ns, 0);
        }
    } else {
        // The frame is tracked even though nothing was shown, with a present time of 0, so that
        // callers waiting for its completion still get an answer.
        track_submitted_frame(capture.frame, submit_ns, 0);
        if (surface && presentable) handle_unpresented(st.status);
    }

    {
        ActivityScope callbacks(kActivityRenderWorker, "after-submit callbacks (readback maps)");
        for (auto& fn : after_submit) fn();
        after_submit.clear();
    }
}

void track_submitted_frame(uint64_t frame, uint64_t submit_ns, uint64_t present_ns) {
    std::unique_lock<std::mutex> lock(t.mutex);
    // With timing off there is no completion query: the frame counts as finished as soon as it is
    // submitted, and waiting callers are woken.
    if (!t.on) {
        if (frame > t.last_completed) t.last_completed = frame;
        t.cv.notify_all();
        return;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    // A second owner of the flag on the heap, passed through the C callback's void pointer;
    // on_work_done deletes it.
    auto* ud = new std::shared_ptr<std::atomic<bool>>(done);
    wgpuQueueOnSubmittedWorkDone(
        gfx::gpu::queue(),
        WGPUQueueWorkDoneCallbackInfo{nullptr, WGPUCallbackMode_AllowSpontaneous, on_work_done, ud, nullptr});
    // The thread starts with the first timed frame, and again after stop_present_timing. It cannot
    // miss the record pushed below, since it needs the mutex held here.
    if (!t.waiter.joinable()) {
        t.stop = false;
        t.waiter = std::thread(waiter_loop);
    }
    t.pending.push_back(Pending{PresentTiming{frame, submit_ns, present_ns, 0}, done});
    t.cv.notify_all();
}

void stop_present_timing() {
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.stop = true;
        t.cv.notify_all();
    }
    // Joined without holding the mutex, because the waiter has to take it to see the stop flag;
    // joining under the lock would deadlock.
    if (t.waiter.joinable()) t.waiter.join();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.pending.clear();
}

// Returns timing and keep-warm to their starting state. The waiter is stopped first, so it no
// longer uses the poll function and limit that are reset here. Screenshot state is not touched.
void reset_present_state() {
    stop_present_timing();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.stop = false;
    t.ring.clear();
    t.last_completed = 0;
    t.unreported = 0;
    t.on = false;
    t.poll_override = nullptr;
    t.limit_ns = 5'000'000'000ull;
    warm.group.reset();
    warm.params.reset();
    warm.data.reset();
    warm.pipeline.reset();
    warm.failed = false;
    warm.count = 0;
}

void set_present_timing(bool on) {
    std::lock_guard<std::mutex> lock(t.mutex);
    t.on = on;
}

void set_gpu_keep_warm(uint32_t iterations) { warm.count.store(iterations); }
// Applies the same cap as keep_warm_pass and gives 0 once creation has failed, so it tells the
// load that runs, not the one asked for.
uint32_t keep_warm_iterations_used() {
    const uint32_t c = warm.count.load();
    return warm.failed || c == 0 ? 0 : std::min<uint32_t>(c, 400);
}

// Moves up to n records out, oldest first, and returns how many were written; each record is
// handed out once.
size_t pop_present_timings(PresentTiming* out, size_t n) {
    std::lock_guard<std::mutex> lock(t.mutex);
    size_t i = 0;
    for (; i < n && !t.ring.empty(); ++i) {
        out[i] = t.ring.front();
        t.ring.pop_front();
    }
    return i;
}

uint64_t frames_unreported() {
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.unreported;
}

// With a timeout of 0 this is a plain query that neither waits nor processes events.
bool wait_frame_completed(uint64_t frame, uint64_t timeout_ns) {
    std::unique_lock<std::mutex> lock(t.mutex);
    if (t.last_completed >= frame) return true;
    if (timeout_ns == 0) return false;
    // Waits in short steps, letting Dawn run callbacks on this thread when it
    // may (the GL back ends tick only on their own thread).
    const uint64_t deadline = monotonic_ns() + timeout_ns;
    for (;;) {
        if (t.last_completed >= frame || t.stop) return true;
        const uint64_t now = monotonic_ns();
        if (now >= deadline) return t.last_completed >= frame;
        // Released while callbacks run, so the waiter and the render worker can record progress in
        // the meantime.
        lock.unlock();
        gfx::gpu::process_events();
        lock.lock();
        // Waits at most 1 ms at a time, so events are processed again even if nobody signals the
        // condition variable.
        t.cv.wait_for(lock, std::chrono::nanoseconds(std::min<uint64_t>(deadline - now, 1'000'000ull)),
                      [&] { return t.last_completed >= frame || t.stop; });
    }
}

// Only notes the path; the copy is recorded by a later frame. Null or an empty path withdraws a
// request not yet taken up, but not a screenshot already pending.
void request_screenshot(const char* path) {
    std::lock_guard<std::mutex> lock(shot.mutex);
    shot.requested = path ? path : "";
}

bool screenshot_pending() {
    std::lock_guard<std::mutex> lock(shot.mutex);
    return !shot.requested.empty() || !shot.pending.empty();
}

void debug_force_acquire_status(uint32_t status) { g_forced_status.store(status); }
// An empty function brings back polling of the real completion flag. The limit applies in either
// case.
void debug_set_completion_poll(std::function<bool(uint64_t)> poll, uint64_t limit_ns) {
    std::lock_guard<std::mutex> lock(t.mutex);
    t.poll_override = std::move(poll);
    t.limit_ns = limit_ns;
}

}  // namespace prism::gfx
