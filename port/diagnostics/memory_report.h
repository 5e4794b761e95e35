#pragma once
// The memory report for developers and players' logs: every QV_MEM_LOG
// seconds (60; 0 or less: never) the process's memory, the heap, the
// renderer's resource counts and the guest GX object tables as "[mem]"
// lines, then the tracked allocations' report when QV_MEM_TRACK records.
#include <cstdint>
#include <functional>

namespace port::mem {

// Each figure in MiB, -1 while unknown.
struct MemorySnapshot {
    double privateBytes = -1;
    double workingSet = -1;
    double peakWorkingSet = -1;
    double gpuLocal = -1;
    double gpuShared = -1;
    double heapTotal = -1;
};

// The renderer's counts, in the order the report prints them.
struct RendererCounters {
    std::uint64_t textures = 0, textureBytes = 0, textureObjects = 0, contentCacheEntries = 0, contentCacheBytes = 0,
                  tluts = 0, copyTextures = 0, copyCacheEntries = 0, copyCacheBytes = 0, bindGroups = 0, samplers = 0,
                  pipelines = 0, shaderModules = 0, efbToRamCopies = 0, byteBuffers = 0, byteBufferBytes = 0,
                  decoded = 0, written = 0, guestCopies = 0;
};

// Once per main-loop frame (the frame pacing's first step); the report
// decides itself whether its period has passed.
void report();
// QV_MEM_LOG in seconds, 60 while unset.
double reportPeriod();
void takeSnapshot(MemorySnapshot& snapshot);

// After the window is up: heap mode starts recording, and the mode is logged.
void startTracking();
// The tracked allocations' lines (nothing while tracking is off).
void reportTracked();

namespace testing {
// Where the report takes its clock and counts from; an empty member keeps
// the real one.
struct Sources {
    std::function<std::int64_t()> clockNanos;
    std::function<void(RendererCounters&)> renderer;
    std::function<void(std::uint32_t&, std::uint32_t&, std::uint32_t&, std::uint32_t&)> objectTables;
    std::function<std::uint32_t()> gameFrames;
};
void setSources(Sources sources);
// Forgets the period and the start, as in a new run.
void restart();
}  // namespace testing

}  // namespace port::mem
