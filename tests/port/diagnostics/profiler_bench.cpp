// The profiler's cost at its default rate (a pass over the registered
// threads about every half millisecond): the process's extra CPU time while
// it samples, as a percentage of one CPU, and how much work four busy
// sampled threads lose.
//   build/none/tests/port/diagnostics/port_profiler_bench
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "port/diagnostics/profiler.h"
#include "support/thread_services.h"

namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_phase{0};
std::atomic<long> g_work[2];

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

__attribute__((noinline)) void busyWorker() {
    port::profile::registerThread(0);
    volatile unsigned x = 1;
    while (!g_stop) {
        for (int i = 0; i < 20000; ++i) x = x * 1664525u + 1013904223u;
        ++g_work[g_phase.load()];
    }
}

std::mutex g_mutex;
std::condition_variable g_cv;
void idleWorker(bool sampled) {
    if (sampled) port::profile::registerThread(0);
    std::unique_lock lock(g_mutex);
    g_cv.wait(lock, [] { return g_stop.load(); });
}

// CPU seconds the process spends over `seconds` of wall time.
double cpuOver(double seconds) {
    const double c0 = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return cpuSeconds() - c0;
}

}  // namespace

int main() {
    const double window = 2.0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back(idleWorker, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double idleBefore = cpuOver(window);

    // Sampling from now for the next windows; the threads register as they start.
    port::profile::Spec spec;
    spec.kindMask = 0x01;
    spec.delay = 0;
    spec.seconds = 3 * window + 1;
    spec.path = "/dev/null";
    port::profile::testing::start(spec, -1);
    for (int i = 0; i < 8; ++i) threads.emplace_back(idleWorker, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double idleSampled = cpuOver(window);

    g_phase = 0;
    std::vector<std::thread> busy;
    for (int i = 0; i < 4; ++i) busy.emplace_back(busyWorker);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_work[0] = 0;
    const double busyCpu = cpuOver(window);
    const long sampledWork = g_work[0].load();
    g_stop = true;
    g_cv.notify_all();
    for (std::thread& t : busy) t.join();
    for (std::thread& t : threads) t.join();
    while (!port::profile::testing::finished()) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // The same busy work unsampled, for the loss.
    g_stop = false;
    g_phase = 1;
    std::vector<std::thread> plain;
    for (int i = 0; i < 4; ++i)
        plain.emplace_back([] {
            volatile unsigned x = 1;
            while (!g_stop) {
                for (int i = 0; i < 20000; ++i) x = x * 1664525u + 1013904223u;
                ++g_work[1];
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_work[1] = 0;
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const long plainWork = g_work[1].load();
    g_stop = true;
    for (std::thread& t : plain) t.join();

    std::printf("profiler, 8 idle registered threads: %.2f %% of a CPU (%.2f %% with 4 idle threads before sampling)\n",
                100 * idleSampled / window, 100 * idleBefore / window);
    std::printf(
        "profiler, 4 busy + 8 idle registered threads: the process used %.0f %% of a CPU; the busy threads "
        "did %.1f %% less work than unsampled\n",
        100 * busyCpu / window, 100.0 * (1.0 - static_cast<double>(sampledWork) / static_cast<double>(plainWork)));
    return 0;
}
