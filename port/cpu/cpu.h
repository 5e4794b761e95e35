#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace port::cpu {

// Kinds of threads, each with its own priority and core policy.
enum class ThreadKind : std::uint8_t { Host = 0, RenderWorker = 1, Fifo = 2, Guest = 3, Timer = 4, Audio = 5 };
inline constexpr int kKindCount = 6;
const char* kindName(int kind);

// Which cores the time-critical threads may use.
enum class CpuSetMode { Performance = 0, Any = 1, Efficiency = 2 };

// Performance and efficiency cores of this machine, found once at start-up.
struct CoreMap {
    std::vector<std::uint32_t> performance;
    std::vector<std::uint32_t> efficiency;
    bool hybrid = false;
    std::uint8_t table[256] = {};  // by processor number: 1 performance, 2 efficiency
    std::size_t processors = 0;
};

// Reads QV_CPU_QOS, QV_CPU_SETS and QV_CPU_LOG, installs onThreadNamed and
// sampleCore as prism's thread hooks and finds the cores; call once on the
// main thread before other threads start.
void initialize();
void discoverCores();
// Core discovery from a sysfs tree (the system's is "/sys/devices").
CoreMap discoverCoresFrom(const std::filesystem::path& sysDevices, std::size_t processors);
const CoreMap& coreMap();
void disableProcessThrottling();

// Applies the policy of a kind to the calling thread.
void applyThreadPolicy(ThreadKind kind);
// Thread-name hook of the graphics platform's threads.
void onThreadNamed(const char* name);
// Counts which core type the calling thread runs on.
void sampleCore();
// Once per display frame on the main thread. `focused` is the window's input
// focus (-1 when there is no window).
void reportFocus(int focused = -1);
std::string cpuName();
// The calling thread's kind, -1 before it applied a policy.
int threadKind();

}  // namespace port::cpu
