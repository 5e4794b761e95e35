// Parts of the frame core that need no GPU: render-worker ordering and
// blocking, activity slots and the stall report, the log front end,
// registries and the device-choice rules.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/gpu_prof.h"
#include "prism/gfx/render_worker.h"
#include "tests/prism/gfx/log_capture.h"

namespace rw = prism::gfx::render_worker;
using namespace std::chrono_literals;

TEST(RenderWorker, BeforeStartAndAfterStopJobsRunInlineOnThePoster) {
    const auto me = std::this_thread::get_id();
    std::thread::id ran_on;
    rw::post_task([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, me);
    rw::wait_idle();  // returns at once

    rw::start();
    rw::post_task([&] { ran_on = std::this_thread::get_id(); });
    // The wait is also what makes it sound to read ran_on here, because the job has finished
    // writing it on the other thread.
    rw::wait_idle();
    EXPECT_NE(ran_on, me);
    rw::stop();
    EXPECT_FALSE(rw::started());
    // After a stop there is no thread to hand the job to, so it must run before post_task returns,
    // or it would be lost.
    rw::post_task([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, me);
    rw::wait_idle();
    EXPECT_EQ(rw::pending(), 0);
}

TEST(RenderWorker, JobsRunInPostingOrderAndNestedPostsRunInline) {
    rw::start();
    std::vector<int> order;
    bool nested_was_worker = false;
    for (int i = 0; i < 100; ++i) {
        if (i == 50) {
            // This job is queued between the tasks 49 and 50. Its inner post must not go to the
            // back of the queue, and its inner wait must return, since the worker would otherwise
            // wait for itself.
            rw::post_op(1, 0, [&] {
                // A post from the worker runs at once; waiting for idle there returns.
                rw::post_task([&] { order.push_back(-1); });
                rw::wait_idle();
                nested_was_worker = rw::is_render_worker_thread();
            });
        }
        // The index is captured by value because the loop moves on before the worker runs the
        // task.
        rw::post_task([&order, i] { order.push_back(i); });
    }
    rw::wait_idle();
    rw::stop();
    // The vector is written only on the worker and read after the stop, so it needs no lock. The
    // assert protects the indexing below if entries are missing.
    ASSERT_EQ(order.size(), 101u);
    EXPECT_TRUE(nested_was_worker);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    // The nested entry lands at index 50 and moves each later task up by one, so task 50 is found
    // at 51.
    EXPECT_EQ(order[50], -1);
    for (int i = 50; i < 100; ++i) EXPECT_EQ(order[i + 1], i);
}

TEST(RenderWorker, The257thPostBlocksUntilTheWorkerTakesAJob) {
    rw::start();
    std::mutex gate;
    // The gate is locked before the blocking job is posted, so the worker is sure to get stuck on
    // it.
    std::unique_lock<std::mutex> hold(gate);
    std::atomic<bool> blocker_running{false};
    rw::post_task([&] {
        blocker_running = true;
        std::lock_guard<std::mutex> wait(gate);
    });
    while (!blocker_running) std::this_thread::sleep_for(1ms);
    // The loop above has seen the blocker running, so it no longer takes a place in the queue and
    // these posts fill it exactly without blocking this thread.
    for (size_t i = 0; i < rw::kQueueCapacity; ++i) rw::post_task([] {});
    std::atomic<bool> posted{false};
    // The extra post needs its own thread, because this one has to stay free to open the gate.
    std::thread poster([&] {
        rw::post_task([] {});
        posted = true;
    });
    // The pause gives the poster time to reach the full queue. A slow machine can only leave
    // posted false for longer, so the check does not fail from bad timing.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(posted.load());
    // Once the gate opens, the worker finishes the blocker and takes the next job, which frees the
    // place the poster waits for.
    hold.unlock();
    poster.join();
    EXPECT_TRUE(posted.load());
    rw::wait_idle();
    rw::stop();
}

TEST(RenderWorker, StopDropsNothingPostedBeforeIt) {
    rw::start();
    std::atomic<int> runs{0};
    // The short sleeps keep jobs in the queue when stop is called, so the count of 20 shows that
    // stop runs what is left before it returns.
    for (int i = 0; i < 20; ++i)
        rw::post_task([&] {
            std::this_thread::sleep_for(1ms);
            ++runs;
        });
    rw::stop();
    EXPECT_EQ(runs.load(), 20);
}

TEST(ActivityScope, NestedScopesRestoreTheOuterTextAndStart) {
    EXPECT_EQ(prism::activity_text(prism::kActivityHost), nullptr);
    {
        prism::ActivityScope outer(prism::kActivityHost, "outer");
        // An early start makes the outer scope look long busy. The inner scope sets its own start,
        // and the outer one must come back with the text, or the report below would find nothing
        // over the threshold.
        prism::set_activity_start(prism::kActivityHost, 12345);
        {
            prism::ActivityScope inner(prism::kActivityHost, "inner");
            EXPECT_STREQ(prism::activity_text(prism::kActivityHost), "inner");
        }
        EXPECT_STREQ(prism::activity_text(prism::kActivityHost), "outer");
        char buf[256];
        ASSERT_GT(prism_stall_report(buf, sizeof buf, 1000), 0u);  // start 12345 ns: long ago
        // Searching backwards from position 0 is a prefix test; the duration after it depends on
        // the clock and is not compared.
        EXPECT_EQ(std::string(buf).rfind("host: outer for ", 0), 0u);
    }
    EXPECT_EQ(prism::activity_text(prism::kActivityHost), nullptr);
}

TEST(StallReport, ListsBusySlotsInOrderWithOneDecimal) {
    // The old content shows that a report with nothing to say still writes an empty string.
    char buf[256] = "junk";
    EXPECT_EQ(prism_stall_report(nullptr, 10, 0), 0u);
    EXPECT_EQ(prism_stall_report(buf, sizeof buf, 1000), 0u);
    EXPECT_STREQ(buf, "");
    // One reading of the clock serves both starts, so the two durations differ by exactly half a
    // second.
    const uint64_t now = prism::monotonic_ns();
    prism::ActivityScope host(prism::kActivityHost, "prism_begin_frame");
    prism::ActivityScope worker(prism::kActivityRenderWorker, "encoding a frame");
    // This slot keeps its real start, far below the threshold of 1000 ms, and so has to be missing
    // from the report.
    prism::ActivityScope fifo(prism::kActivityFifo, "just started");
    prism::set_activity_start(prism::kActivityHost, now - 2'000'000'000ull);
    prism::set_activity_start(prism::kActivityRenderWorker, now - 1'500'000'000ull);
    const size_t n = prism_stall_report(buf, sizeof buf, 1000);
    const std::string text(buf);
    EXPECT_EQ(n, text.size());
    EXPECT_EQ(text.rfind("host: prism_begin_frame for 2.0 s; render worker: encoding a frame for 1.5 s", 0), 0u)
        << text;
    EXPECT_EQ(text.find("GX FIFO"), std::string::npos);
    // A first item that does not fit gives nothing, a later one is left out whole.
    char tiny[10];
    EXPECT_EQ(prism_stall_report(tiny, sizeof tiny, 1000), 0u);
    // The first item takes 33 characters and the second, with its separator, 43 more. Sixty bytes
    // hold the first and its terminator but not both, and no part of the second may appear.
    char mid[60];
    const size_t m = prism_stall_report(mid, sizeof mid, 1000);
    EXPECT_EQ(std::string(mid), "host: prism_begin_frame for 2.0 s");
    EXPECT_EQ(m, std::string(mid).size());
}

namespace {
// Counts how often libfmt formats it, to see what a filtered line costs.
struct FormatCounter {
    // The count lives outside the object, so it is still seen when the logger copies the argument
    // or passes it as const.
    int* formatted;
};
}  // namespace

template <>
struct fmt::formatter<FormatCounter> : fmt::formatter<int> {
    // The value printed is the count after this call, so a line formatted once shows 1.
    auto format(const FormatCounter& c, fmt::format_context& ctx) const {
        return fmt::formatter<int>::format(++*c.formatted, ctx);
    }
};

namespace {
// The placeholder avoids calling back() on an empty list and gives a readable mismatch when
// nothing was logged.
std::string last_line() {
    const auto lines = prism::test::log_lines();
    return lines.empty() ? std::string("<no line>") : lines.back().text;
}
}  // namespace

TEST(Log, NothingIsFormattedBelowTheMinimumLevel) {
    prism::set_log_min_level(prism::kLogWarning);
    prism::test::clear_log();
    const prism::LogModule mod{"prism::test"};
    int formatted = 0;
    prism::log_report(mod, prism::kLogInfo, "hidden {}", FormatCounter{&formatted});
    EXPECT_EQ(formatted, 0);
    prism::log_report(mod, prism::kLogWarning, "shown {} {}", "a", FormatCounter{&formatted});
    // The level is global, so it is lowered again before the checks; a failing assert would
    // otherwise leave later tests without their info lines.
    prism::set_log_min_level(prism::kLogDebug);
    // The counter stands at 1 after two calls, so the hidden line never reached the formatter and
    // the shown one reached it once.
    EXPECT_EQ(formatted, 1);
    const auto lines = prism::test::log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "shown a 1");
    EXPECT_EQ(lines[0].module, "prism::test");
    EXPECT_EQ(lines[0].level, prism::kLogWarning);
}

TEST(Log, FormatsTheArgumentKindsOfTheCallSites) {
    enum class Kind : uint8_t { kSeven = 7 };
    const prism::LogModule mod{"prism::test"};
    int object = 0;
    const char* no_text = nullptr;
    const std::string text = "str";
    // Pairing each call with its text keeps the compile-time check of the format strings. The
    // value 3.25 is exact in binary, so one decimal rounds the tie to the even digit and gives
    // 3.2.
    const struct {
        std::function<void()> log;
        std::string want;
    } cases[] = {
        {[&] {
             prism::log_report(mod, prism::kLogInfo, "create: {} took {:.2f} ms (thread {:x})", "x", 1.234, 0xbeefu);
         },
         "create: x took 1.23 ms (thread beef)"},
        {[&] { prism::log_report(mod, prism::kLogInfo, "{:<6}|{:7.3f}|x{:.1f}|{:.0f}%", "ab", 2.5, 3.25, 99.6); },
         "ab    |  2.500|x3.2|100%"},
        {[&] {
             prism::log_report(mod, prism::kLogInfo, "{:016x} {:02X} 0x{:04x} {:>4}|{:*^5}", 0xabcull, 10, 0x1fu, 42,
                               1);
         },
         "0000000000000abc 0A 0x001f   42|**1**"},
        {[&] { prism::log_report(mod, prism::kLogInfo, "{} {} {} {} {}", -5, true, 0.5, 'c', uint8_t{200}); },
         "-5 true 0.5 c 200"},
        {[&] {
             // libfmt by itself rejects a null C string and has no default formatter for a scoped
             // enum, so the front end has to turn them into (null) and the underlying number.
             prism::log_report(mod, prism::kLogInfo, "{} {} {} {}", text, std::string_view("view"), no_text,
                               Kind::kSeven);
         },
         "str view (null) 7"},
        {[&] { prism::log_report(mod, prism::kLogInfo, "{}", &object); },
         [&] {
             // The address changes from run to run, so the expected text is built here from the
             // same object.
             char want[32];
             std::snprintf(want, sizeof want, "0x%llx",
                           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&object)));
             return std::string(want);
         }()},
        {[&] { prism::log_report(mod, prism::kLogInfo, "{{}} {}", "braces {} stay"); }, "{} braces {} stay"},
    };
    for (const auto& c : cases) {
        // Clearing first means that a case which logs nothing ends up with the placeholder and not
        // with the line of the case before.
        prism::test::clear_log();
        c.log();
        EXPECT_EQ(last_line(), c.want);
    }
}

TEST(Log, AFormatErrorAtRunTimeLogsTheRawText) {
    const prism::LogModule mod{"prism::test"};
    prism::test::clear_log();
    // The runtime wrapper skips the compile-time check, so the broken string reaches the formatter
    // and its exception has to be caught inside the logger.
    EXPECT_NO_THROW(prism::log_report(mod, prism::kLogError, fmt::runtime("unclosed {"), 1));
    EXPECT_EQ(last_line(), "unclosed {");
    // This string passes the compile-time check, since only the value of the width argument, -1,
    // makes it invalid.
    EXPECT_NO_THROW(prism::log_report(mod, prism::kLogError, "width {:>{}}", "x", -1));
    EXPECT_EQ(last_line(), "width {:>{}}");
    // The plain formatting function follows the same rule: with an argument missing, it returns
    // the format string unchanged.
    EXPECT_EQ(prism::format(fmt::runtime("{} {}"), 1), "{} {}");
    EXPECT_EQ(prism::format("MSAA {}x", 4u), "MSAA 4x");
}

TEST(LogDeathTest, FatalReportsAndAborts) {
    // The statement runs in a child process whose error output is matched, so the message has to
    // be written there before the abort.
    EXPECT_DEATH(prism::log_fatal(prism::LogModule{"prism"}, "boom {}", 7), "boom 7");
}

TEST(Registries, FreedIndexIsReusedWithTheNextGeneration) {
    prism::gfx::EncoderTaskInfo info{"task", [](WGPUCommandEncoder, const void*, uint64_t, uint64_t) {}, 1, 2};
    const uint64_t a = prism::gfx::register_encoder_task_type(info);
    // Registering the same description twice gives two separate ids; entries are not merged by
    // content.
    const uint64_t b = prism::gfx::register_encoder_task_type(info);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, a);
    prism::gfx::EncoderTaskInfo found;
    ASSERT_TRUE(prism::gfx::find_encoder_task_type(a, &found));
    EXPECT_EQ(found.user1, 2u);
    prism::gfx::unregister_encoder_task_type(a);
    EXPECT_FALSE(prism::gfx::find_encoder_task_type(a, nullptr));
    const uint64_t c = prism::gfx::register_encoder_task_type(info);
    // The low half of an id is the index and the high half its generation. Reusing the index with
    // a higher generation is what keeps the old id a from finding the new entry c.
    EXPECT_EQ(static_cast<uint32_t>(c), static_cast<uint32_t>(a));
    EXPECT_EQ(c >> 32, (a >> 32) + 1);
    EXPECT_FALSE(prism::gfx::find_encoder_task_type(a, nullptr));
    EXPECT_TRUE(prism::gfx::find_encoder_task_type(c, nullptr));
    prism::gfx::unregister_encoder_task_type(a);  // stale id: no effect
    EXPECT_TRUE(prism::gfx::find_encoder_task_type(c, nullptr));

    prism::test::clear_log();
    // Id 0 means failure. A missing callback is refused at registration with a warning, and
    // looking up 0 finds nothing.
    EXPECT_EQ(prism::gfx::register_draw_type({"null", nullptr, nullptr}), 0u);
    EXPECT_TRUE(prism::test::log_contains("register_draw_type: draw callback is null", prism::kLogWarning));
    EXPECT_EQ(prism::gfx::register_encoder_task_type({"null", nullptr, 0, 0}), 0u);
    EXPECT_TRUE(prism::test::log_contains("register_encoder_task_type: callback is null"));
    EXPECT_FALSE(prism::gfx::find_draw_type(0, nullptr));
}

TEST(DeviceChoices, SurfaceFormatPrefersLinearEightBitForms) {
    using prism::gfx::gpu::choose_surface_format;
    // An sRGB entry is answered with its linear counterpart, even when the list itself does not
    // contain that one.
    EXPECT_EQ(prism::gfx::gpu::choose_surface_format({WGPUTextureFormat_BGRA8UnormSrgb}), WGPUTextureFormat_BGRA8Unorm);
    EXPECT_EQ(prism::gfx::gpu::choose_surface_format({WGPUTextureFormat_RGBA16Float}), WGPUTextureFormat_RGBA16Float);
    // The 8-bit format wins although the float one is listed first; with the float format alone,
    // that one is taken.
    EXPECT_EQ(prism::gfx::gpu::choose_surface_format({WGPUTextureFormat_RGBA16Float, WGPUTextureFormat_RGBA8UnormSrgb}),
              WGPUTextureFormat_RGBA8Unorm);
}

TEST(DeviceChoices, PresentModeFollowsVsyncAndBackend) {
    using prism::gfx::gpu::choose_present_mode;
    const std::vector<WGPUPresentMode> all{WGPUPresentMode_Fifo, WGPUPresentMode_FifoRelaxed, WGPUPresentMode_Immediate,
                                           WGPUPresentMode_Mailbox};
    // With vsync the relaxed mode is preferred and plain Fifo is the fallback.
    EXPECT_EQ(prism::gfx::gpu::choose_present_mode(all, true, WGPUBackendType_Vulkan), WGPUPresentMode_FifoRelaxed);
    EXPECT_EQ(prism::gfx::gpu::choose_present_mode({WGPUPresentMode_Fifo}, true, WGPUBackendType_Vulkan),
              WGPUPresentMode_Fifo);
    EXPECT_EQ(prism::gfx::gpu::choose_present_mode(all, false, WGPUBackendType_Vulkan), WGPUPresentMode_Mailbox);
    // Without vsync Vulkan takes Mailbox, whereas Metal takes Immediate even with Mailbox listed
    // first, so the order of the list does not decide.
    EXPECT_EQ(prism::gfx::gpu::choose_present_mode({WGPUPresentMode_Mailbox, WGPUPresentMode_Immediate}, false,
                                                   WGPUBackendType_Metal),
              WGPUPresentMode_Immediate);
    EXPECT_EQ(prism::gfx::gpu::choose_present_mode({WGPUPresentMode_Fifo}, false, WGPUBackendType_Vulkan),
              WGPUPresentMode_Fifo);
}

TEST(DeviceChoices, MsaaCounts) {
    using prism::gfx::gpu::choose_msaa;
    struct Case {
        uint32_t requested;
        bool core;
        WGPUBackendType backend;
        uint32_t count, mask;
    };
    // The mask is the sum of the supported counts: 5 is 1 + 4 and 15 is 1 + 2 + 4 + 8. A request
    // goes down to the nearest supported count, so 2 becomes 1 on Vulkan, and a request of 0 also
    // gives 1.
    const Case cases[] = {
        {8, true, WGPUBackendType_Vulkan, 4, 5},  {2, true, WGPUBackendType_Vulkan, 1, 5},
        {8, true, WGPUBackendType_D3D12, 8, 15},  {2, true, WGPUBackendType_D3D12, 2, 15},
        {4, false, WGPUBackendType_OpenGL, 1, 1}, {4, true, WGPUBackendType_Null, 1, 1},
        {0, true, WGPUBackendType_Vulkan, 1, 5},
    };
    for (const auto& c : cases) {
        const auto m = prism::gfx::gpu::choose_msaa(c.requested, c.core, c.backend);
        EXPECT_EQ(m.count, c.count) << c.requested;
        EXPECT_EQ(m.supported_mask, c.mask) << c.requested;
    }
}

TEST(DeviceChoices, FitAspectViewport) {
    // The 4:3 picture is limited by the height here: 1080 x 4 / 3 = 1440 wide, with (1920 - 1440)
    // / 2 = 240 on each side.
    const auto v = prism::gfx::gpu::fit_aspect_viewport(1920, 1080, 640, 480);
    EXPECT_EQ(v.x, 240);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.width, 1440);
    EXPECT_EQ(v.height, 1080);
    EXPECT_EQ(v.zfar, 1.0f);
    // Now the width is the limit, and the 520 spare rows are split into 260 above and below.
    const auto tall = prism::gfx::gpu::fit_aspect_viewport(640, 1000, 640, 480);
    EXPECT_EQ(tall.width, 640);
    EXPECT_EQ(tall.height, 480);
    EXPECT_EQ(tall.y, 260);
    // An empty window gives an empty viewport and not a division by zero.
    const auto zero = prism::gfx::gpu::fit_aspect_viewport(0, 1080, 640, 480);
    EXPECT_EQ(zero.width, 0);
    EXPECT_EQ(zero.height, 0);
}

TEST(DeviceChoices, BackendNamesAndMapping) {
    using namespace prism::gfx::gpu;
    EXPECT_EQ(prism::gfx::gpu::backend_from_name("vulkan"), 4u);
    EXPECT_EQ(prism::gfx::gpu::backend_from_name("opengl"), 5u);
    EXPECT_EQ(prism::gfx::gpu::backend_from_name("gles"), 6u);
    EXPECT_EQ(prism::gfx::gpu::backend_from_name("d3d12"), 2u);
    // An unknown name and a null pointer both give 0, which map_backend turns into the null
    // backend, as it does for numbers out of range.
    EXPECT_EQ(prism::gfx::gpu::backend_from_name("metal"), 0u);
    EXPECT_EQ(prism::gfx::gpu::backend_from_name(nullptr), 0u);
    EXPECT_EQ(prism::gfx::gpu::map_backend(4), WGPUBackendType_Vulkan);
    EXPECT_EQ(prism::gfx::gpu::map_backend(6), WGPUBackendType_OpenGLES);
    EXPECT_EQ(prism::gfx::gpu::map_backend(0), WGPUBackendType_Null);
    EXPECT_EQ(prism::gfx::gpu::map_backend(99), WGPUBackendType_Null);
    // An invalid mode reads back as 0. The setting is global, so the test ends by putting 0 back.
    prism::gfx::gpu::set_resample_mode(5);
    EXPECT_EQ(prism::gfx::gpu::resample_mode(), 0u);
    prism::gfx::gpu::set_resample_mode(1);
    EXPECT_EQ(prism::gfx::gpu::resample_mode(), 1u);
    prism::gfx::gpu::set_resample_mode(0);
}

TEST(GpuProfiler, IntervalFromEnvironment) {
    using prism::gfx::gpu_prof::interval_from_env;
    EXPECT_EQ(interval_from_env(std::nullopt), 0.0);  // unset, or not a number ("yes")
    EXPECT_EQ(interval_from_env(2.5), 2.5);
    // Zero means that profiling is off, so a number that is set but not positive becomes the 5
    // second default and does not switch it off.
    EXPECT_EQ(interval_from_env(-1.0), 5.0);
    EXPECT_EQ(interval_from_env(0.0), 5.0);
    EXPECT_EQ(prism::gfx::gpu_prof::pass_timestamps("off"), nullptr);
}

// Busy counts time under at least one zone once; span is first begin to last
// end with the gaps. Expected figures worked out by hand (microseconds).
TEST(GpuProfiler, BusyAndSpanOfAFrame) {
    struct Case {
        const char* what;
        std::vector<uint64_t> stamps;  // begin, end pairs in ns
        double busy_ms, span_ms;
    };
    // A pair with equal stamps counts as unwritten; a begin of 0 alone does not, as the gap case
    // shows. The overlap runs from 1 ms to 5 ms once the pairs are ordered by begin, so the shared
    // half millisecond counts once.
    const Case cases[] = {
        {"one pass", {1000000, 3000000}, 2.0, 2.0},
        {"passes with a gap", {0, 1000000, 3000000, 4000000}, 2.0, 4.0},
        {"nested zone", {0, 4000000, 1000000, 2000000}, 4.0, 4.0},
        {"overlap, out of order", {2500000, 5000000, 1000000, 3000000}, 4.0, 4.0},
        {"unwritten pair skipped", {0, 0, 2000000, 2500000, 7, 7}, 0.5, 0.5},
        {"nothing written", {0, 0}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        // The function takes the number of begin and end pairs, which is half the number of
        // stamps.
        const auto t = prism::gfx::gpu_prof::frame_times(c.stamps.data(), static_cast<uint32_t>(c.stamps.size() / 2));
        EXPECT_DOUBLE_EQ(t.busy_ms, c.busy_ms) << c.what;
        EXPECT_DOUBLE_EQ(t.span_ms, c.span_ms) << c.what;
    }
}
