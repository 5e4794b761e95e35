/*
 * Creates pipelines and render targets for the enhanced passes ahead of their first use, on a
 * separate thread. start_prewarm copies the settings, sizes and formats into a job, waits for an
 * earlier thread and launches run_prewarm, which builds the pipelines the settings call for and
 * then the textures listed by prewarm_targets. Texture creation stops once the real passes have
 * started. The listed names, sizes and formats must agree with what those passes request, or the
 * early work gains nothing.
 */
#include "prism/enhanced/prewarm.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "prism/base/log.h"
#include "prism/enhanced/config.h"
#include "prism/enhanced/fx_resources.h"
#include "prism/enhanced/target_sizes.h"
#include "prism/enhanced/variants.h"
#include "prism/gfx/gpu.h"
#include "support/clock.h"
#include "support/environment.h"

namespace prism::enhanced {
namespace {

const LogModule kLog{"prism::enhanced"};

// Guards the thread handle, not the work the thread does.
std::mutex g_prewarm_mutex;
std::thread g_prewarm;
// Makes start_prewarm throw what a refused thread would throw, so a test can reach the error path.
bool g_fail_start = false;

// Unset: on; set: on only when the value starts with a non-zero number.
bool prewarm_switched_off() {
    static const bool off = [] {
        // Has to come before the number is read: an unset variable and one without a number both
        // yield no integer, yet the first means on and the second off.
        if (!support::envText("PRISM_ENH_PREWARM")) return false;
        const auto n = support::envInteger("PRISM_ENH_PREWARM");
        return !n || *n == 0;
    }();
    return off;
}

// Joins the earlier thread unless it is the caller (a callback that asks
// again): that one is let go, it ends by itself.
void join_locked() {
    // The caller holds g_prewarm_mutex. The handle must be empty before a new thread is assigned
    // to it, because assigning over a joinable std::thread ends the process.
    if (!g_prewarm.joinable()) return;
    if (g_prewarm.get_id() == std::this_thread::get_id()) g_prewarm.detach();
    else g_prewarm.join();
}

}  // namespace

std::vector<PrewarmTarget> prewarm_targets(const PrewarmJob& job) {
    const EnhancedConfig& c = job.config;
    std::vector<PrewarmTarget> out;
    auto add = [&](const char* name, Size2 s, WGPUTextureFormat f, WGPUTextureUsage u = kUsageSampledTarget) {
        // A texture side of zero is invalid in WebGPU, so each side is at least 1.
        out.push_back({name, std::max(s.width, 1u), std::max(s.height, 1u), f, u});
    };
    const Size2 full{job.width, job.height};
    const Size2 half = half_res_size(job.width, job.height);
    // True only when the occlusion is worked out in the draws; run_prewarm repeats this condition
    // for the matching pipelines.
    const bool ao = c.ssao && !ao_post() && c.ssao_intensity > 0;
    const bool shadows = c.extra_lights && c.extra_light_shadows;
    add("Enhanced scene depth", full, WGPUTextureFormat_R32Float);
    // Tested apart from the bloom intensity below, so the glow targets can be listed without the
    // bloom levels and the other way round.
    if (c.bloom && c.bloom_emissive > 0) {
        add("Enhanced glow", half, WGPUTextureFormat_RGBA16Float);
        add("Enhanced glow scene depth", full, WGPUTextureFormat_R32Float);
        add("Enhanced glow depth", half, job.depth_format, kUsageAttachmentOnly);
    }
    if (c.bloom && c.bloom_intensity > 0) {
        static const char* const kLevels[6] = {"Enhanced bloom 0", "Enhanced bloom 1", "Enhanced bloom 2",
                                               "Enhanced bloom 3", "Enhanced bloom 4", "Enhanced bloom 5"};
        Size2 s = half;
        for (const char* name : kLevels) {
            add(name, s, WGPUTextureFormat_RGBA16Float);
            // Each level halves the one before, rounding down but not below 1: 640x360 is followed
            // by 320x180, 160x90, 80x45, 40x22 and 20x11.
            s = {s.width < 3 ? 1 : s.width / 2, s.height < 3 ? 1 : s.height / 2};
        }
    }
    if (c.realistic_flashlight != 0) {
        // Settings above 3 take the size of 3.
        const Size2 s = scatter_target_size(job.width, job.height, std::min(c.realistic_flashlight, 3));
        add("Realistic flashlight", s, WGPUTextureFormat_RGBA16Float);
        add("Realistic flashlight blur", s, WGPUTextureFormat_RGBA16Float);
    }
    // Shadows and occlusion share these depth and mask targets, so either one brings them in.
    if (shadows || ao) {
        const Size2 m = mask_size(job.width, job.height, c.extra_shadow_quality, c.extra_shadow_mode);
        add("Enhanced light-shadow depth", m, job.depth_format);
        add("Enhanced light-shadow depth R 0", m, WGPUTextureFormat_R32Float, kUsageCopiedTarget);
        add("Enhanced light-shadow depth R 1", m, WGPUTextureFormat_R32Float, kUsageCopiedTarget);
        add("Enhanced light-shadow mask", m, WGPUTextureFormat_RGBA8Unorm, kUsageCopiedTarget);
        // One texel per 8x8 tile, rounded up so that the border is covered: a mask 1366 wide needs
        // 171, as 170 would reach only 1360.
        add("Enhanced mask tile flags", {(m.width + 7) / 8, (m.height + 7) / 8}, WGPUTextureFormat_R8Unorm);
        if (shadows && c.extra_shadow_mode == 1) {
            add("Enhanced light-shadow mask 2", m, WGPUTextureFormat_RGBA8Unorm, kUsageCopiedTarget);
            add("Enhanced light-shadow mask 3", m, WGPUTextureFormat_RGBA8Unorm, kUsageCopiedTarget);
            add("Enhanced light-shadow mask 4", m, WGPUTextureFormat_RGBA8Unorm, kUsageCopiedTarget);
        }
        if (ao) {
            // Above 900 lines the occlusion is worked at half size, rounded up: 1920x1080 gives
            // 960x540, while 1600x900 stays whole. The final mask keeps the full mask size either
            // way.
            const Size2 a = m.height > 900 ? Size2{(m.width + 1) / 2, (m.height + 1) / 2} : m;
            add("Enhanced ambient occlusion mask", m, WGPUTextureFormat_RGBA8Unorm, kUsageCopiedTarget);
            add("Enhanced ambient occlusion raw", a, WGPUTextureFormat_RGBA16Float);
            add("Enhanced ambient occlusion denoised", a, WGPUTextureFormat_RGBA16Float);
            add("Enhanced pre-pass normals", m, WGPUTextureFormat_RGBA8Unorm);
            add("Enhanced pre-pass color placeholder", m, WGPUTextureFormat_RGBA8Unorm, kUsageAttachmentOnly);
        }
    }
    return out;
}

// Returns the number of textures newly created, which is also 0 when the shared pipelines fail to
// build.
uint32_t run_prewarm(const PrewarmJob& job) {
    const uint64_t start = static_cast<uint64_t>(support::steadyNanos());
    if (!build_fx_pipelines()) return 0;
    // Here and below the returned pipelines are ignored; the calls are made so that the pipelines
    // exist before a pass asks for them.
    composite_pipeline(job.color_format, job.samples);
    if (job.config.bloom && job.config.bloom_emissive > 0) glow_depth_pipeline(job.depth_format);
    // The occlusion in the draws: its four passes.
    if (job.config.ssao && !ao_post() && job.config.ssao_intensity > 0) {
        for (const char* e : {"fs_aomask", "fs_aodenoise", "fs_aodenoise2"})
            lazy_fx_pipeline(e, WGPUTextureFormat_RGBA16Float);
        lazy_fx_pipeline("fs_aoblur4", WGPUTextureFormat_RGBA8Unorm);
    }
    // The light-shadow masks' pipelines, as the settings will use them.
    if (job.config.extra_lights && job.config.extra_light_shadows) {
        if (job.config.extra_shadow_mode == 1) shadow_map_pipeline();
        lazy_fx_pipeline("fs_xlshadow", WGPUTextureFormat_RGBA8Unorm);
    }
    uint32_t created = 0;
    // Without the size test, an unset size would produce a set of 1x1 textures.
    if (!passes_started() && job.width && job.height) {
        for (const PrewarmTarget& t : prewarm_targets(job)) {
            // Asked again before each texture, because rendering may begin during the loop, and
            // from then on the passes make their targets themselves.
            if (passes_started()) break;
            created += create_target_if_missing(t.name, t.width, t.height, t.format, t.usage) ? 1 : 0;
        }
    }
    log_report(kLog, kLogInfo, "prewarm: enhanced lighting passes ready in {:.1f} ms ({} render targets at {}x{})",
               static_cast<double>(static_cast<uint64_t>(support::steadyNanos()) - start) / 1e6, created, job.width,
               job.height);
    return created;
}

// Returns false if the effects are disabled, the switch is off, there is no device or the thread
// cannot start; done is not called in these cases.
bool start_prewarm(std::function<void()> done) {
    PrewarmJob job;
    job.config = published_config();
    if (!job.config.enabled || prewarm_switched_off() || !gfx::gpu::device()) return false;
    // Size and formats are copied now, so a later resize does not change what the thread works
    // with.
    const gfx::gpu::RenderTexture& color = gfx::gpu::color_target();
    job.width = color.size.width;
    job.height = color.size.height;
    job.color_format = color.format;
    job.depth_format = gfx::gpu::graphics_config().depth_format;
    job.samples = std::max(gfx::gpu::graphics_config().msaa_samples, 1u);
    std::lock_guard lock(g_prewarm_mutex);
    // May block the caller until the earlier run and its callback have finished.
    join_locked();
    // The thread owns its job and callback, so neither depends on this call's lifetime.
    auto owned = std::make_unique<std::pair<PrewarmJob, std::function<void()>>>(job, std::move(done));
    try {
        if (g_fail_start) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        g_prewarm = std::thread([work = std::move(owned)] {
            run_prewarm(work->first);
            // Runs on the prewarm thread, and also after run_prewarm gave up early; an empty
            // callback is skipped.
            if (work->second) work->second();
        });
    } catch (const std::system_error& e) {
        // The handle is still empty here, so a later start or join finds nothing to wait for.
        log_report(kLog, kLogError, "prewarm: the thread did not start ({})", e.what());
        return false;
    }
    return true;
}

// Needed before exit if a thread was started, because destroying a joinable std::thread ends the
// process. Does nothing when there is none.
void join_prewarm() {
    std::lock_guard lock(g_prewarm_mutex);
    join_locked();
}

namespace detail {
void fail_prewarm_thread_start_for_test(bool fail) { g_fail_start = fail; }
}  // namespace detail

}  // namespace prism::enhanced
