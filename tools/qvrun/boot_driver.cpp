/*
 * Boots the guest and steps it one host frame at a time, either bare until the game ends
 * (runGuestMain) or with a graphics frame around each step until enough game frames are done
 * (runGuestFrames). The second way needs startGameFrameRoad to have succeeded first, and it takes
 * the road down itself at the end. Both stop the guest's threads before they return. The result of
 * main reaches runGuestMain through an atomic that the hook from installMainHook fills, so the
 * hook has to be registered before the boot.
 */
#include "tools/qvrun/boot_driver.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "port/app/widescreen_settings_bridge.h"
#include "port/boot/boot.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/render_worker.h"
#include "prism/prism.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/console/vi/vi.h"
#include "src/recomp/game/gx/widescreen.h"
#include "src/recomp/game/lights/frame_config.h"
#include "tools/qvrun/frame_road.h"

namespace qvrun {

namespace {

std::atomic<recomp::u32> gMainResult{0};

// main runs as written; the hook only keeps its result.
void mainHook(recomp::Ctx& c) {
    recomp::callOriginal(c, "main");
    gMainResult.store(c.r[3]);
}

// The picture's size the widescreen unit follows: the window's, or the
// headless road's own.
void (*gPictureSize)(uint32_t* width, uint32_t* height) = &frameRoadSize;

void followPicture(Road road) {
    gPictureSize = road == Road::Window ? &prism_get_framebuffer_size : &frameRoadSize;
    port::applyWidescreenSettings();
}

void stopGuest() {
    recomp::frame::shutdown();
    recomp::vi::stopRetraceThread();
}

}  // namespace

void installMainHook() { recomp::hleRegister("main", mainHook); }

recomp::u32 runGuestMain() {
    recomp::frame::start(port::boot::bootThreadMain);
    while (recomp::frame::hostStep()) {}
    stopGuest();
    return gMainResult.load();
}

// followPicture runs inside the start, when the width is settled but no device exists yet.
support::Result<> startGameFrameRoad(Road road, float aspect) { return startFrameRoad(road, aspect, &followPicture); }

support::Result<> runGuestFrames(unsigned frames, const std::string& screenshot, FrameRoadFigures* figures,
                                 FrameClock* clock) {
    const auto loopStart = std::chrono::steady_clock::now();
    recomp::frame::start(port::boot::bootThreadMain);
    bool ok = true;
    std::string error;
    for (uint64_t hostFrame = 1;; ++hostFrame) {
        // A frame whose staging buffer is not mapped yet is tried again; the
        // game waits at its frame end meanwhile.
        int tries = 0;
        while (!beginHostFrame()) {
            if (++tries == 1000) {
                error = "the graphics platform could not begin a frame";
                ok = false;
                break;
            }
            // Lets the graphics library deliver finished buffer mappings; without it the retries
            // could all fail alike.
            prism::gfx::gpu::process_events();
        }
        if (!ok) break;
        uint32_t width = 0, height = 0;
        gPictureSize(&width, &height);
        recomp::widescreen::update(width, height);
        // As the menu's frame driver does once a host frame.
        recomp::lights::publishFrameConfig();
        const bool goesOn = recomp::frame::hostStep();
        const unsigned done = recomp::frame::gameFrames();
        if (clock) clock->sample();
        // Known only after the step, yet before the frame is closed, so that the picture request
        // goes with the frame that completes the count. With frames at 0 the first pass is already
        // the last.
        const bool last = done >= frames;
        endHostFrame(hostFrame, last ? screenshot : std::string());
        if (hostFrame == 1 && figures) {
            // Draining the worker makes the time cover the picture's rendering, not just its
            // recording.
            prism::gfx::render_worker::wait_idle();
            const auto now = std::chrono::steady_clock::now();
            figures->first_frame_s = std::chrono::duration<double>(now - frameRoadStart()).count();
            figures->first_frame_in_loop_s = std::chrono::duration<double>(now - loopStart).count();
        }
        // Tested before goesOn, so a title that ends exactly on the wanted frame still counts as a
        // success.
        if (last) break;
        if (!goesOn) {
            error = "the title ended after " + std::to_string(done) + " frames, before frame " + std::to_string(frames);
            ok = false;
            break;
        }
    }
    prism::gfx::render_worker::wait_idle();
    if (ok && !screenshot.empty()) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(screenshot, ec);
        if (ec || size == 0) {
            error = "no picture was written to " + screenshot + " for frame " + std::to_string(frames);
            ok = false;
        }
    }
    if (figures) {
        figures->at_start = pipelineStatusAtStart();
        prism::pipeline::get_pipeline_cache_status(&figures->at_end);
    }
    // The guest goes first, so no game thread is still drawing while the road's FIFO and device
    // are shut down.
    stopGuest();
    stopFrameRoad();
    if (!ok) return support::fail(error);
    return {};
}

}  // namespace qvrun
