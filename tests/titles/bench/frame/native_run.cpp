// The frame benchmark's title built natively, on the frame road qvrun runs
// the recompiled build on: the headless device, the FIFO and its command
// processor, the render worker. The title runs on a game thread of its own,
// one game frame per host frame in lockstep (its VISetNextFrameBuffer ends
// a frame), and the frame clock prints the same figures qvrun --stats does.
//   bench_frame_native [--frames n]      (default 60)
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "prism/gfx/gpu.h"
#include "prism/gfx/render_worker.h"
#include "support/thread_services.h"
#include "tools/qvrun/frame_road.h"

extern "C" int bench_title_main(void);

namespace {

constexpr const char* kGameThread = "native game";

std::mutex g_mutex;
std::condition_variable g_cv;
bool g_run = false;  // the game may run its frame

void waitForFrame() {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_cv.wait(lock, [] { return g_run; });
}

}  // namespace

extern "C" {
// The frame's end, as VISetNextFrameBuffer is on the console: the host takes
// over until it lets the next frame start.
void VISetNextFrameBuffer(void*) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_run = false;
    }
    g_cv.notify_all();
    waitForFrame();
}
void VIWaitForRetrace(void) {}
void OSReport(const char* msg, ...) { std::fputs(msg, stdout); }
}

int main(int argc, char** argv) {
    unsigned frames = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0)
            frames = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    if (frames < 1 || frames > 100000) {
        std::fprintf(stderr, "bench_frame_native: --frames needs a whole number from 1 to 100000\n");
        return 2;
    }
    qvrun::FrameClock clock(kGameThread);
    if (const auto up = qvrun::startFrameRoad(qvrun::Road::Headless); !up) {
        std::fprintf(stderr, "bench_frame_native: %s\n", up.error().c_str());
        return 1;
    }
    std::thread game([] {
        support::setThreadName(kGameThread);
        waitForFrame();
        bench_title_main();
    });
    game.detach();
    for (unsigned frame = 1; frame <= frames; ++frame) {
        int tries = 0;
        while (!qvrun::beginHostFrame()) {
            if (++tries == 1000) {
                std::fprintf(stderr, "bench_frame_native: the graphics platform could not begin a frame\n");
                return 1;
            }
            prism::gfx::gpu::process_events();
        }
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            g_run = true;
            g_cv.notify_all();
            g_cv.wait(lock, [] { return !g_run; });
        }
        clock.sample();
        qvrun::endHostFrame(frame, std::string());
    }
    prism::gfx::render_worker::wait_idle();
    std::fputs(clock.report("native").c_str(), stderr);
    std::fflush(stderr);
    // The game thread waits for a frame that never comes.
    std::_Exit(0);
}
