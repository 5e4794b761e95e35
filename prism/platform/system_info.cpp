/*
 * Writes a few log lines describing the processor, memory, architecture, system and graphics
 * adapters. The values come from per-platform probes, except that an installed adapter source
 * takes the place of probe_adapters; it must be set before the report runs to have an effect.
 */
#include "prism/platform/system_info.h"

#include <mutex>
#include <utility>

#include "prism/base/log.h"

namespace prism::platform::system_info {

namespace {
constexpr LogModule kLog{"prism::system_info"};
std::mutex g_mutex;
std::function<std::vector<std::string>()> g_adapter_source;
}  // namespace

void set_adapter_source(std::function<std::vector<std::string>()> source) {
    std::lock_guard lock(g_mutex);
    g_adapter_source = std::move(source);
}

const char* architecture() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    return "x86";
#else
    return "unknown";
#endif
}

void log_system_info() {
    // No step stops the start-up: each logs its failure and the report goes on.
    Probe cpu = probe_cpu_model();
    if (!cpu.error.empty()) log_report(kLog, kLogError, "{}", cpu.error);
    log_report(kLog, kLogInfo, "CPU model: {}", cpu.value.empty() ? std::string("Unknown") : cpu.value);
    // Shifting by 20 turns bytes into MiB, so 17179869184 is logged as 16384; a failed probe shows
    // as 0.
    log_report(kLog, kLogInfo, "Memory: {} MiB", probe_memory_bytes() >> 20);
    log_report(kLog, kLogInfo, "Architecture: {}", architecture());
    Probe os = probe_os();
    if (!os.error.empty()) log_report(kLog, kLogError, "{}", os.error);
    log_report(kLog, kLogInfo, "OS: {}", os.value.empty() ? std::string("Unknown") : os.value);
    std::function<std::vector<std::string>()> source;
    {
        // The source is copied under the lock and called after its release, so a slow enumeration
        // blocks nobody and the source may itself call set_adapter_source.
        std::lock_guard lock(g_mutex);
        source = g_adapter_source;
    }
    for (const std::string& name : source ? source() : probe_adapters())
        log_report(kLog, kLogInfo, "Detected GPU: {}", name);
}

}  // namespace prism::platform::system_info
