#pragma once
// The frame road qvrun and the native frame benchmark share: the graphics
// platform on a headless device (or in its window), the platform's frame
// around each game frame, and the CPU time of the threads a frame runs on.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "prism/pipeline/pipeline_cache.h"
#include "support/result.h"

namespace qvrun {

// The frame road: the GX FIFO and its command processor, and one lockstep
// game frame per host frame, each recorded, submitted and presented by the
// render worker. Headless: the graphics device with no window (640 x 480).
// Window: the program's own path, the platform's window (640 x 480) with its
// surface, events and present. With an aspect above 0 the picture is that
// much wider (480 high).
enum class Road { Headless, Window };
// Brings the device up; fails when there is none. The shader and pipeline
// caches are the program's (port::cacheDir: QV_CACHE_DIR or the data
// folder), so a second run of a title finds the pipelines of the first.
// beforeDevice runs once the picture's size is known, before the device
// comes up.
support::Result<> startFrameRoad(Road road, float aspect = 0, void (*beforeDevice)(Road road) = nullptr);
// The offscreen picture's size.
void frameRoadSize(uint32_t* width, uint32_t* height);
// When startFrameRoad began, and the pipeline cache's status once the device
// was up (the known configurations loaded from the cache).
std::chrono::steady_clock::time_point frameRoadStart();
const prism::pipeline::PipelineCacheStatus& pipelineStatusAtStart();
// What the platform does around a game frame; false when the frame cannot
// begin yet (try again).
bool beginHostFrame();
void endHostFrame(uint64_t frame, const std::string& screenshot);
void stopFrameRoad();

// CPU time so far of the threads a frame runs on, in nanoseconds: the game
// thread (the calling thread's own clock when `game` is empty, else the
// process's threads of that name), the FIFO's command processor and the
// render worker.
struct ThreadTimes {
    uint64_t game = 0;
    uint64_t processor = 0;
    uint64_t renderer = 0;
};
ThreadTimes sampleThreadTimes(const char* game);
// CPU time of the calling thread.
uint64_t threadCpuNow();

// Frame times kept by qvrun and the native benchmark: a sample after each
// game frame, and the figures printed from them.
class FrameClock {
public:
    // `game`: see sampleThreadTimes. The clock starts here.
    explicit FrameClock(const char* game);
    // After each game frame, in order.
    void sample();
    // Lines prefixed with `who`: the first frames one by one (the first-time
    // costs: the start up to the first frame's end, pipelines built as
    // draws first need them), then the steady frames (the second half) on
    // average.
    std::string report(const char* who) const;

private:
    struct Sample {
        double wall = 0;  // seconds since the clock started
        ThreadTimes cpu;
    };
    const char* game_;
    Sample start_;
    std::vector<Sample> samples_;
};

}  // namespace qvrun
