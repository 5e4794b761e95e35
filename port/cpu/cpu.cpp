/*
 * Gives threads a priority and a set of cores by their kind, and measures which core type they run
 * on. initialize() has to come first, because it fixes the policy switches and the core map that
 * the other functions read without a lock. A thread then gets its kind from applyThreadPolicy(),
 * directly or through the thread-name hook. sampleCore() uses that kind to pick a pair of shared
 * counters, and reportFocus() drains the counters into one log line per interval. On a machine
 * that is not hybrid, neither core sets nor samples are used.
 */
#include "port/cpu/cpu.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <cpuid.h>
#endif

#include "port/diagnostics/crash.h"
#include "port/diagnostics/profiler.h"
#include "prism/thread/thread_options.h"
#include "src/recomp/console/core/log.h"
#include "support/clock.h"
#include "support/environment.h"
#include "support/thread_services.h"

namespace port::cpu {
namespace {

thread_local int t_kind = -1;
bool g_policyOn = true;
CpuSetMode g_mode = CpuSetMode::Performance;
double g_reportSeconds = 0;
CoreMap g_cores;
// Added to by the sampled threads and drained by reportFocus(), hence atomic.
std::atomic<std::uint64_t> g_effSamples[kKindCount];
std::atomic<std::uint64_t> g_otherSamples[kKindCount];
// One bit per kind, set once a thread of that kind has logged its policy.
std::atomic<std::uint32_t> g_loggedKinds{0};
int g_lastFocus = -1;
// Start of the current report interval in steady nanoseconds; negative until the first report
// call.
std::int64_t g_reportStart = -1;

int priorityFor(int kind) {
    // Host, timer and audio threads get the highest priority, the others above normal.
    return (kind == 0 || kind == 4 || kind == 5) ? 2 : 1;
}

}  // namespace

const char* kindName(int kind) {
    static const char* const kNames[] = {"host", "render worker", "FIFO", "guest", "timer", "audio"};
    return kind >= 0 && kind < kKindCount ? kNames[kind] : "?";
}

int threadKind() { return t_kind; }
const CoreMap& coreMap() { return g_cores; }

std::string cpuName() {
    std::string name;
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    unsigned a, b, c, d;
    // Leaf 0x80000000 returns the highest extended leaf in a. The brand string fills leaves
    // 0x80000002 to 0x80000004, so a must be above 0x80000003.
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a > 0x80000003u) {
        // Three leaves of 16 bytes make 48; the extra zero byte ends the string even when all 48
        // are used.
        char brand[49] = {};
        for (unsigned i = 0; i < 3; ++i) {
            __get_cpuid(0x80000002u + i, &a, &b, &c, &d);
            std::memcpy(brand + 16 * i, &a, 4);
            std::memcpy(brand + 16 * i + 4, &b, 4);
            std::memcpy(brand + 16 * i + 8, &c, 4);
            std::memcpy(brand + 16 * i + 12, &d, 4);
        }
        name = brand;
    }
#endif
    // Reached on other processors or when the leaves are absent; the first "model name" line is
    // enough, as the file repeats it per processor.
    if (name.empty()) {
        std::ifstream in("/proc/cpuinfo");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
                name = line.substr(line.find(':') + 1);
                break;
            }
    }
    // The name may be padded with spaces at either end; one made up of spaces becomes empty and is
    // reported as unknown.
    std::size_t first = name.find_first_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name.empty() ? "unknown CPU" : name;
}

CoreMap discoverCoresFrom(const std::filesystem::path& sys, std::size_t processors) {
    CoreMap m;
    m.processors = processors;
    // Hybrid Intel parts list their two core types as separate PMUs.
    std::vector<std::uint32_t> big = support::readCpuList(sys / "cpu_core" / "cpus");
    std::vector<std::uint32_t> little = support::readCpuList(sys / "cpu_atom" / "cpus");
    // Both lists must be present; with just one, every processor below the given count is listed
    // as a performance core and the efficiency list stays empty.
    m.hybrid = !big.empty() && !little.empty();
    if (m.hybrid) {
        m.performance = big;
        m.efficiency = little;
    } else {
        for (std::uint32_t c = 0; c < processors; ++c) m.performance.push_back(c);
    }
    for (std::uint32_t c : m.performance)
        if (c < 256) m.table[c] = 1;
    for (std::uint32_t c : m.efficiency)
        if (c < 256) m.table[c] = 2;
    // The count never ends up below the listed cores: 16 given with lists of 16 and 8 becomes 24.
    if (m.processors < m.performance.size() + m.efficiency.size())
        m.processors = m.performance.size() + m.efficiency.size();
    return m;
}

void discoverCores() {
    g_cores = discoverCoresFrom("/sys/devices", support::logicalProcessors());
    if (g_cores.hybrid)
        recomp::logf(
            "[cpu] %s: %zu logical processors, hybrid: %zu on performance cores (class %u), %zu on efficiency "
            "cores",
            cpuName().c_str(), g_cores.processors, g_cores.performance.size(), 1u, g_cores.efficiency.size());
    else recomp::logf("[cpu] %s: %zu logical processors, not hybrid", cpuName().c_str(), g_cores.processors);
}

void disableProcessThrottling() {
    // No per-process power throttling to switch off on this system.
    recomp::logf("[cpu] power throttling (EcoQoS) for the process: %s", "unchanged (not supported)");
}

void initialize() {
    g_policyOn = support::envSwitch("QV_CPU_QOS").value_or(true);
    // Only the first letter counts, in lower case; unset or any other text means performance
    // cores.
    const char* sets = support::envText("QV_CPU_SETS");
    g_mode = sets && sets[0] == 'a'   ? CpuSetMode::Any
             : sets && sets[0] == 'e' ? CpuSetMode::Efficiency
                                      : CpuSetMode::Performance;
    g_reportSeconds = support::envNumber("QV_CPU_LOG").value_or(0);
    // prism's threads report their names and finished jobs through these.
    prism::thread::set_thread_hooks(&onThreadNamed, &sampleCore);
    // Done even with the policy off, since sampleCore() and the report still need the map.
    discoverCores();
    if (!g_policyOn) {
        recomp::logf("[cpu] thread policy off (QV_CPU_QOS=0)");
        return;
    }
    disableProcessThrottling();
    if (g_cores.hybrid)
        recomp::logf("[cpu] time-critical threads: %s", g_mode == CpuSetMode::Any ? "any core (QV_CPU_SETS=any)"
                                                        : g_mode == CpuSetMode::Efficiency
                                                            ? "efficiency cores only (QV_CPU_SETS=e, test)"
                                                            : "performance cores only");
}

void applyThreadPolicy(ThreadKind kindValue) {
    int kind = static_cast<int>(kindValue);
    // Set before the policy check, so the thread's samples are counted with the policy off too.
    t_kind = kind;
    // Every thread that takes a policy gets the crash handlers' stack and
    // may be profiled, whatever the policy.
    crash::prepareThread();
    profile::registerThread(kind);
    if (!g_policyOn) return;
    bool priorityFailed = !support::setThreadPriority(priorityFor(kind));
    std::string cpuSet;
    // Without two core types there is nothing to choose between, so the thread's processor set is
    // left alone.
    if (g_mode != CpuSetMode::Any && g_cores.hybrid) {
        const std::vector<std::uint32_t>& list =
            g_mode == CpuSetMode::Efficiency ? g_cores.efficiency : g_cores.performance;
        bool ok = support::setThreadProcessors(list);
        cpuSet = !ok                                ? ", CPU set failed"
                 : g_mode == CpuSetMode::Efficiency ? ", efficiency cores"
                                                    : ", performance cores";
    }
    // fetch_or returns the mask from before, so only the first thread of a kind logs. For a guest
    // thread (kind 3) the bit is 8; a second one finds it set.
    std::uint32_t bit = 1u << kind;
    if (kind >= 0 && kind < 32 && !(g_loggedKinds.fetch_or(bit) & bit))
        recomp::logf("[cpu] %s thread: priority %s%s, power throttling %s%s", kindName(kind),
                     (kind == 0 || kind == 4 || kind == 5) ? "highest" : "above normal",
                     priorityFailed ? " (failed)" : "", "unchanged", cpuSet.c_str());
}

// The match is exact; a thread with any other name gets no policy here and keeps kind -1 unless it
// applies one itself.
void onThreadNamed(const char* name) {
    if (!name) return;
    if (std::strcmp(name, "Main thread") == 0) applyThreadPolicy(ThreadKind::Host);
    else if (std::strcmp(name, "Prism render worker") == 0) applyThreadPolicy(ThreadKind::RenderWorker);
    else if (std::strcmp(name, "Prism FIFO processor") == 0) applyThreadPolicy(ThreadKind::Fifo);
}

void sampleCore() {
    int kind = t_kind;
    if (kind < 0 || kind >= kKindCount || !g_cores.hybrid) return;
    const std::optional<support::CpuEntry> at = support::currentProcessor();
    if (!at) return;
    // Flattens group and number into one index with 64 processors to a group: group 1, number 3 is
    // 67. The table ends at 255.
    const int cpu = at->group * 64 + at->number;
    if (cpu > 255) return;
    // A processor in neither list has table value 0 and counts with the performance cores.
    if (g_cores.table[cpu] == 2) g_effSamples[kind].fetch_add(1);
    else g_otherSamples[kind].fetch_add(1);
}

void reportFocus(int focused) {
    sampleCore();
    // A negative value leaves the last known focus as it was, and the first known state is stored
    // without a log line.
    if (focused >= 0) {
        if (g_lastFocus >= 0 && focused != g_lastFocus)
            recomp::logf("[cpu] window %s the focus", focused ? "has" : "lost");
        g_lastFocus = focused;
    }
    if (!g_cores.hybrid || g_reportSeconds <= 0) return;
    std::int64_t now = support::steadyNanos();
    if (g_reportStart < 0) {
        g_reportStart = now;
        return;
    }
    if (static_cast<double>(now - g_reportStart) < g_reportSeconds * 1e9) return;
    g_reportStart = now;
    char line[512];
    int n = std::snprintf(line, sizeof line, "[cpu] samples on performance cores in the last %.0f s:", g_reportSeconds);
    for (int k = 0; k < kKindCount; ++k) {
        // Both counters are emptied before the skip below, so samples of a kind left out of the
        // line don't carry over into the next interval.
        std::uint64_t eff = g_effSamples[k].exchange(0), other = g_otherSamples[k].exchange(0);
        // Stopping at 464 leaves 48 bytes, enough for the longest entry, " render worker 100.0%",
        // at 21 characters. With 30 efficiency and 90 other samples a kind shows 75.0%.
        if (eff + other == 0 || n >= 464) continue;
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " %s %.1f%%", kindName(k),
                           static_cast<double>(other) * 100.0 / static_cast<double>(eff + other));
    }
    recomp::logf("%s", line);
}

}  // namespace port::cpu
