// The VI replacement: registered calls, register reads, retrace callbacks and
// waits on real guest threads, and the retrace rate measured over 2 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "port/app/runtime_hooks.h"
#include "port/base/settings.h"
#include "src/recomp/console/core/host_clock.h"
#include "src/recomp/console/core/thread_stack.h"
#include "src/recomp/console/core/version.h"
#include "tests/recomp/console/sched/guest_harness.h"

namespace {

// The shell's settings, run log and recovery reach the runtime as in the program.
const bool kRuntimeConnected = (port::connectRuntime(), true);

using namespace th;

constexpr u32 kPre = 0x80012000, kPost = 0x80012010, kStall = 0x80012020, kPalFn = 0x80007844;

std::mutex g_cbMutex;
std::vector<std::pair<char, u32>> g_calls;
std::atomic<int> g_palOriginal{0};

void fnPre(Ctx& c) {
    std::lock_guard<std::mutex> l(g_cbMutex);
    g_calls.push_back({'a', c.r[3]});
}
void fnPost(Ctx& c) {
    std::lock_guard<std::mutex> l(g_cbMutex);
    g_calls.push_back({'b', c.r[3]});
}
void fnPalOriginal(Ctx&) { ++g_palOriginal; }

// Retrace callback that holds the retrace thread once (a host stall) and
// notes the time of every retrace and the stack of the thread running it.
std::vector<s64> g_times;
std::atomic<int> g_stackMiB{-1};
std::atomic<bool> g_onGuestThread{true};
constexpr int kStallMs = 300;
void fnStall(Ctx&) {
    std::uintptr_t lo = 0, hi = 0;
    g_stackMiB = currentThreadStack(lo, hi) ? static_cast<int>((hi - lo) >> 20) : -2;
    g_onGuestThread = sched::currentThread() != nullptr;
    std::lock_guard<std::mutex> l(g_cbMutex);
    g_times.push_back(hostNanos());
    if (g_times.size() == 2) std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs));
}

Module& module() {
    static Module m = [] {
        Module x({{kPre, fnPre, nullptr}, {kPost, fnPost, nullptr}, {kStall, fnStall, nullptr}});
        x.addOriginal("palfn_80007844", kPalFn, fnPalOriginal);
        return x;
    }();
    return m;
}

class Vi : public ::testing::Test {
protected:
    void SetUp() override {
        freshMemory();
        module().install();
        g_calls.clear();
        ver::current().release = ver::Release::Usa;
        port::settings().video.pal60 = false;
    }
    void TearDown() override {
        resetWorld();
        ver::current().release = ver::Release::Usa;
    }
};

TEST_F(Vi, RegisteredCallsAndRegisterReads) {
    Ctx c;
    EXPECT_EQ(call(c, "VIGetNextField"), 1u);
    EXPECT_EQ(call(c, "VIGetCurrentLine", 5), 0u);
    EXPECT_EQ(call(c, "VIGetDTVStatus", 5), 0u);
    EXPECT_EQ(call(c, "VIGetTvFormat"), 0u);
    call(c, "VISetBlack", 1);
    EXPECT_TRUE(vi::blackFlag());
    call(c, "VISetBlack", 0);
    EXPECT_FALSE(vi::blackFlag());
    EXPECT_EQ(rd32(0xCC00202C), 0x10000u);  // beam position
    EXPECT_EQ(rd16(0xCC00202C), 1u);
    EXPECT_EQ(rd32(0xCC002000), 0u);
    EXPECT_EQ(rd16(0xCC002FFE), 0u);
    EXPECT_DOUBLE_EQ(vi::retraceRate(), 60000.0 / 1001.0);
    ver::current().release = ver::Release::Europe;
    EXPECT_EQ(call(c, "VIGetTvFormat"), 1u);
    EXPECT_DOUBLE_EQ(vi::retraceRate(), 50.0);
    port::settings().video.pal60 = true;
    EXPECT_DOUBLE_EQ(vi::retraceRate(), 60000.0 / 1001.0);
    EXPECT_EQ(call(c, "VIGetTvFormat"), 1u);
}

TEST_F(Vi, PalFrameCountFollowsTheGamesRetracesPerFrame) {
    ver::current().release = ver::Release::Europe;
    const std::pair<u32, u32> steps[] = {{3, 3}, {1, 4}, {6, 10}, {0, 12}, {7, 14}, {2, 16}};
    for (auto [word, total] : steps) {
        wr32(0x80390864, word);
        EXPECT_EQ(vi::frameRetraceCount(), total) << word;
    }
    // The European-only fix-up copies one word, then runs the game's body.
    wr32(0x804C56FC, 0x12345678);
    Ctx c;
    call(c, "palfn_80007844");
    EXPECT_EQ(rd32(0x804C5700), 0x12345678u);
    EXPECT_EQ(g_palOriginal.load(), 1);
}

TEST_F(Vi, CallbacksRunPreThenPostWithTheNewCountAndWaitsWake) {
    runBoot([](Ctx& c) {
        EXPECT_EQ(call(c, "VISetPreRetraceCallback", kPre), 0u);
        EXPECT_EQ(call(c, "VISetPostRetraceCallback", kPost), 0u);
        EXPECT_EQ(call(c, "VISetPostRetraceCallback", kPost), kPost);
        vi::startRetraceThread();
        const u32 start = call(c, "VIGetRetraceCount");
        for (int i = 0; i < 5; ++i) call(c, "VIWaitForRetrace");
        EXPECT_GE(call(c, "VIGetRetraceCount"), start + 5);
        vi::stopRetraceThread();
    });
    std::lock_guard<std::mutex> l(g_cbMutex);
    ASSERT_GE(g_calls.size(), 10u);
    for (size_t i = 0; i + 1 < g_calls.size(); i += 2) {
        EXPECT_EQ(g_calls[i].first, 'a');
        EXPECT_EQ(g_calls[i + 1].first, 'b');
        EXPECT_EQ(g_calls[i].second, g_calls[i + 1].second);
        EXPECT_EQ(g_calls[i].second, static_cast<u32>(i / 2 + 1));
    }
}

TEST_F(Vi, AfterAStallRetracesRestartOnePeriodLaterOnADeepStack) {
    // No guest thread holds the turn, so the retrace thread runs the handler
    // itself; the callback holding it is a host stall of many periods.
    g_times.clear();
    Ctx c;
    call(c, "VISetPreRetraceCallback", kStall);
    vi::startRetraceThread();
    for (int i = 0; i < 400; ++i) {
        {
            std::lock_guard<std::mutex> l(g_cbMutex);
            if (g_times.size() >= 12) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    vi::stopRetraceThread();
    std::lock_guard<std::mutex> l(g_cbMutex);
    ASSERT_GE(g_times.size(), 8u);
    // Catching up on the missed deadlines would give some 18 retraces at
    // once; after the stall they come one period apart again.
    const s64 stallEnd = g_times[1] + s64(kStallMs) * 1000000;
    int within50ms = 0;
    for (s64 t : g_times)
        if (t >= stallEnd && t < stallEnd + 50000000) ++within50ms;
    EXPECT_LE(within50ms, 6);
    EXPECT_FALSE(g_onGuestThread.load());
    EXPECT_GE(g_stackMiB.load(), 15);
}

TEST_F(Vi, StoppingCutsTheRetraceSleepShort) {
    // Stopped right after a start, the thread is at the start of a 16.7 ms
    // sleep; waiting that out would end every run up to a frame late. The
    // shortest of a few stops keeps a loaded machine from failing this.
    double best = 1.0;
    for (int i = 0; i < 5; ++i) {
        vi::startRetraceThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto t0 = std::chrono::steady_clock::now();
        vi::stopRetraceThread();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    EXPECT_LT(best, 0.008);
}

double measureRate() {
    vi::startRetraceThread();
    const u32 c0 = vi::retraceCount();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const u32 c1 = vi::retraceCount();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    vi::stopRetraceThread();
    return (c1 - c0) / secs;
}

TEST_F(Vi, RetraceRateNtsc) {
    const double hz = measureRate();
    EXPECT_NEAR(hz, 59.94, 59.94 * 0.03);
}

TEST_F(Vi, RetraceRatePal) {
    ver::current().release = ver::Release::Europe;
    const double hz = measureRate();
    EXPECT_NEAR(hz, 50.0, 50.0 * 0.03);
}

}  // namespace
