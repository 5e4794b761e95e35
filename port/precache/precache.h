#pragma once
// The pipeline precache as the start screen sees it: how many of the known
// pipelines are built, and when the program started.
#include <cstdint>

namespace port::precache {

// Built pipelines in the low 32 bits, known pipelines in the high 32 bits.
std::uint64_t progress();
// For the pipeline machinery to call as it learns of and builds pipelines.
// Nothing calls it yet (the pipeline cache stores nothing and builds nothing
// ahead): both counts stay 0 and the start screen never waits for shaders.
void setProgress(std::uint32_t built, std::uint32_t known);

// Steady-clock nanoseconds taken once while static data is initialised.
extern const std::int64_t startTime;

}  // namespace port::precache
