#include "prism/gx/fifo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fifo = prism::gx::fifo;

namespace {

// What the processor saw: every byte and the stream position of each step.
struct Capture {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> step_positions;
    uint64_t next_position = 0;
    bool positions_contiguous = true;
    // Split every step after this many bytes, to exercise partial progress.
    uint32_t step_limit = 0;
    // Report a sync point after the byte 0xEE.
    bool sync_on_ee = false;
};
Capture g_cap;
int g_sync_calls = 0;

uint64_t capture_process(const uint8_t* data, uint32_t size, uint64_t position) {
    if (position != g_cap.next_position) g_cap.positions_contiguous = false;
    g_cap.step_positions.push_back(position);
    uint32_t n = size;
    if (g_cap.step_limit && n > g_cap.step_limit) n = g_cap.step_limit;
    uint64_t flags = 0;
    if (g_cap.sync_on_ee) {
        for (uint32_t i = 0; i < n; ++i) {
            if (data[i] == 0xEE) {
                n = i + 1;
                flags = fifo::kSyncPoint;
                break;
            }
        }
    }
    g_cap.bytes.insert(g_cap.bytes.end(), data, data + n);
    g_cap.next_position = position + n;
    return flags | n;
}

void on_sync() { ++g_sync_calls; }

class FifoTest : public ::testing::TestWithParam<fifo::Mode> {
protected:
    void SetUp() override {
        g_cap = Capture{};
        g_sync_calls = 0;
        fifo::set_processor({capture_process, nullptr});
        fifo::detail::reinit(GetParam());
        fifo::begin_frame();
    }
    void TearDown() override {
        fifo::end_frame();
        fifo::drain();
        fifo::set_sync_callback(nullptr);
        fifo::shutdown();
        fifo::set_processor({});
    }
};

// A fixed sequence of commands and publishes; returns the bytes written.
std::vector<uint8_t> write_sequence() {
    std::vector<uint8_t> expect;
    auto put = [&](std::initializer_list<uint8_t> b) {
        for (uint8_t v : b) expect.push_back(v);
    };
    fifo::append_u8(0x61);
    fifo::append_u32(0x45000002);
    put({0x61, 0x45, 0x00, 0x00, 0x02});
    fifo::publish();
    fifo::append_u8(0x08);
    fifo::append_u8(0x50);
    fifo::append_u32(0x00000200);
    put({0x08, 0x50, 0x00, 0x00, 0x02, 0x00});
    fifo::append_u16(0xBEEF);
    fifo::append_u64(0x0102030405060708ull);
    fifo::append_f32(1.0f);
    put({0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 0x3F, 0x80, 0x00, 0x00});
    fifo::publish_after_draw();
    // More than the initial capacity: the buffer grows while published bytes
    // are still pending on the processor.
    std::vector<uint8_t> big(fifo::kInitialCapacity + 1234);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + 3);
    for (size_t i = 0; i < big.size(); i += 1000) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(1000, big.size() - i));
        fifo::append(big.data() + i, n);
        if (i % 5000 == 0) fifo::publish();
    }
    expect.insert(expect.end(), big.begin(), big.end());
    fifo::append_u8(0x48);
    put({0x48});
    return expect;
}

TEST_P(FifoTest, ProcessorSeesEveryByteOnceInOrder) {
    const std::vector<uint8_t> expect = write_sequence();
    fifo::drain();
    EXPECT_EQ(g_cap.bytes, expect);
    EXPECT_TRUE(g_cap.positions_contiguous);
    EXPECT_EQ(fifo::processed_position(), expect.size());
    EXPECT_EQ(fifo::published_position(), expect.size());
    // The drain rebased the buffer: positions go on from the old end.
    EXPECT_EQ(fifo::buffer_size(), 0u);
    EXPECT_EQ(fifo::stream_position(), expect.size());
    fifo::append_u8(0x00);
    fifo::drain();
    EXPECT_EQ(g_cap.bytes.size(), expect.size() + 1);
    EXPECT_EQ(fifo::processed_position(), expect.size() + 1);
}

TEST_P(FifoTest, PartialStepsAndSyncPointsContinueWithTheRest) {
    g_cap.step_limit = 3;
    g_cap.sync_on_ee = true;
    fifo::set_sync_callback(on_sync);
    const uint8_t bytes[] = {1, 2, 0xEE, 4, 5, 6, 7, 0xEE, 9, 10};
    fifo::append(bytes, sizeof bytes);
    fifo::drain();
    EXPECT_EQ(g_cap.bytes, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    EXPECT_EQ(g_sync_calls, 2);
    // Steps: [1 2 EE] [4 5 6] [7 EE] [9 10]
    EXPECT_EQ(g_cap.step_positions, (std::vector<uint64_t>{0, 3, 6, 8}));
}

TEST_P(FifoTest, PublishingOnlyInsideAFrameAndOnlyNewBytes) {
    fifo::append_u8(0x48);
    fifo::publish();
    fifo::drain();  // settle the threaded processor
    const uint32_t wakes = fifo::state().wake.load();
    fifo::publish();  // nothing new: nobody is woken
    EXPECT_EQ(fifo::state().wake.load(), wakes);
    EXPECT_EQ(fifo::published_position(), 1u);

    fifo::end_frame();
    fifo::append_u8(0x48);
    fifo::publish();
    fifo::publish_after_draw();
    EXPECT_EQ(fifo::published_position(), 1u);
    fifo::drain();  // drain publishes regardless of the frame
    EXPECT_EQ(fifo::processed_position(), 2u);
    EXPECT_EQ(g_cap.bytes.size(), 2u);
}

TEST_P(FifoTest, PatchRewritesUnpublishedBytes) {
    fifo::append_u8(0x61);
    fifo::append_u32(0);
    fifo::patch_u32(1, 0x45000002);
    fifo::drain();
    EXPECT_EQ(g_cap.bytes, (std::vector<uint8_t>{0x61, 0x45, 0x00, 0x00, 0x02}));
}

TEST_P(FifoTest, ReplayAppendsAndPublishes) {
    const uint8_t bytes[] = {0x48, 0x00, 0x48};
    fifo::replay(bytes, 3);
    EXPECT_EQ(fifo::published_position(), 3u);
    fifo::drain();
    EXPECT_EQ(g_cap.bytes, std::vector<uint8_t>(bytes, bytes + 3));
}

TEST_P(FifoTest, ClearDropsOnlyUnpublishedBytes) {
    fifo::append_u8(0x01);
    fifo::publish();
    fifo::drain();
    fifo::end_frame();
    fifo::append_u8(0x02);  // never published
    fifo::clear_buffer();
    EXPECT_EQ(fifo::buffer_size(), 0u);
    fifo::begin_frame();
    fifo::append_u8(0x03);
    fifo::drain();
    EXPECT_EQ(g_cap.bytes, (std::vector<uint8_t>{0x01, 0x03}));
    EXPECT_TRUE(g_cap.positions_contiguous);
}

uint64_t draining_process(const uint8_t* data, uint32_t size, uint64_t position) {
    // A command that reaches a drain from inside the processor: it must return
    // at once instead of waiting for itself.
    fifo::drain();
    return capture_process(data, size, position);
}

TEST_P(FifoTest, DrainInsideTheProcessorIsANoOp) {
    fifo::set_processor({draining_process, nullptr});
    fifo::append_u8(0x48);
    fifo::publish();
    fifo::append_u8(0x00);
    fifo::drain();
    EXPECT_EQ(g_cap.bytes, (std::vector<uint8_t>{0x48, 0x00}));
}

TEST_P(FifoTest, RecordingKeepsBytesOutOfTheFifo) {
    uint8_t list[64];
    std::memset(list, 0xAA, sizeof list);
    fifo::Recorder* r = fifo::begin_recording(list, sizeof list);
    ASSERT_EQ(r, &fifo::recorder());
    EXPECT_TRUE(fifo::is_recording());
    for (int i = 0; i < 8; ++i) fifo::append_u32(0x61000000u | i);
    fifo::append_u64(0x1122334455667788ull);
    EXPECT_EQ(fifo::recording_size(), 40u);
    fifo::publish();  // not while recording
    EXPECT_EQ(fifo::published_position(), 0u);
    EXPECT_EQ(fifo::buffer_size(), 0u);
    EXPECT_EQ(fifo::end_recording(), 64u);
    EXPECT_FALSE(fifo::recording_overflowed());
    EXPECT_FALSE(fifo::is_recording());
    EXPECT_EQ(list[0], 0x61);
    EXPECT_EQ(list[39], 0x88);
    for (int i = 40; i < 64; ++i) EXPECT_EQ(list[i], 0) << i;
}

// One thread kept for a test: run() executes a step on it and waits, so a
// thread-local setting carries from one step to the next.
class Worker {
public:
    Worker() : thread_([this] { loop(); }) {}
    ~Worker() {
        run(nullptr);
        thread_.join();
    }
    void run(std::function<void()> step) {
        std::unique_lock<std::mutex> lock(mutex_);
        step_ = std::move(step);
        pending_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return !pending_; });
    }

private:
    void loop() {
        for (bool more = true; more;) {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return pending_; });
            more = static_cast<bool>(step_);
            if (more) step_();
            pending_ = false;
            cv_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::function<void()> step_;
    bool pending_ = false;
    std::thread thread_;
};

// A thread that shares recordings follows the ones other threads start and
// end after it began sharing: into the recording while one runs, into the
// FIFO before and after.
TEST_P(FifoTest, SharingThreadFollowsRecordingsStartedElsewhere) {
    Worker sharer;
    sharer.run([] {
        fifo::share_recording(true);
        EXPECT_FALSE(fifo::is_recording());
        fifo::append_u8(0x01);
    });
    uint8_t list[64] = {};
    fifo::begin_recording(list, sizeof list);
    sharer.run([] {
        EXPECT_TRUE(fifo::is_recording());
        fifo::append_u8(0x02);
    });
    fifo::append_u8(0x03);
    EXPECT_EQ(fifo::end_recording(), 32u);
    sharer.run([] {
        EXPECT_FALSE(fifo::is_recording());
        fifo::append_u8(0x04);
        fifo::share_recording(false);
    });
    // The sharer's own recording stays its own once it stopped sharing.
    uint8_t own[32] = {};
    sharer.run([&own] {
        fifo::begin_recording(own, sizeof own);
        fifo::append_u8(0x05);
    });
    fifo::append_u8(0x06);
    sharer.run([] { fifo::end_recording(); });
    fifo::drain();
    EXPECT_EQ(list[0], 0x02);
    EXPECT_EQ(list[1], 0x03);
    EXPECT_EQ(own[0], 0x05);
    EXPECT_EQ(g_cap.bytes, (std::vector<uint8_t>{0x01, 0x04, 0x06}));
}

// Each publish reaches the processor whether it was still busy, about to
// sleep or asleep: none is left waiting for the next one.
TEST_P(FifoTest, EveryPublishIsProcessedWithoutALaterOne) {
    for (int i = 0; i < 3000; ++i) {
        fifo::append_u8(static_cast<uint8_t>(i));
        fifo::publish_after_draw();
        if (i % 3 == 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (fifo::processed_position() < fifo::published_position() && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            ASSERT_EQ(fifo::processed_position(), fifo::published_position()) << "publish " << i;
        }
        if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    fifo::drain();
    EXPECT_EQ(g_cap.bytes.size(), 3000u);
}

INSTANTIATE_TEST_SUITE_P(Modes, FifoTest, ::testing::Values(fifo::Mode::Inline, fifo::Mode::Threaded),
                         [](const auto& info) { return info.param == fifo::Mode::Inline ? "Inline" : "Threaded"; });

// Recording sizes: (bytes appended, capacity) -> returned size, overflowed,
// bytes kept in the buffer.
struct RecordCase {
    uint32_t appended;
    uint32_t capacity;
    uint32_t result;
    bool overflowed;
};

TEST(FifoRecording, PaddedSizeNeverPassesTheBuffer) {
    const RecordCase cases[] = {
        {0, 64, 0, false},    // nothing recorded
        {32, 32, 32, false},  // exact fit, no padding
        {40, 64, 64, false},  // padded with NOPs
        {40, 48, 0, true},    // padding would pass the end: unusable
        {70, 64, 0, true},    // bytes overflowed
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.appended << " in " << c.capacity);
        std::vector<uint8_t> buf(c.capacity + 16, 0xAA);
        fifo::begin_recording(buf.data(), c.capacity);
        for (uint32_t i = 0; i < c.appended; ++i) fifo::append_u8(0x48);
        EXPECT_EQ(fifo::end_recording(), c.result);
        EXPECT_EQ(fifo::recording_overflowed(), c.overflowed);
        // Nothing is ever written past the capacity.
        for (size_t i = c.capacity; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xAA) << i;
    }
}

TEST(FifoRecording, OverflowDropsTheAppendAndEveryLaterOne) {
    uint8_t buf[8] = {};
    fifo::begin_recording(buf, 6);
    fifo::append_u32(0x01020304);
    fifo::append_u32(0x05060708);  // does not fit: dropped
    fifo::append_u8(0x09);         // would fit, but the recording is spoilt
    EXPECT_EQ(fifo::recording_size(), 6u);
    EXPECT_EQ(fifo::end_recording(), 0u);
    EXPECT_TRUE(fifo::recording_overflowed());
    EXPECT_EQ(buf[4], 0);
    EXPECT_EQ(buf[6], 0);
}

TEST(FifoRecording, AnotherThreadCanShareTheRecording) {
    uint8_t buf[64] = {};
    fifo::begin_recording(buf, sizeof buf);
    fifo::append_u8(0x11);
    std::thread other([] {
        fifo::share_recording(true);
        fifo::append_u8(0x22);
        fifo::share_recording(false);
    });
    other.join();
    fifo::append_u8(0x33);
    EXPECT_EQ(fifo::end_recording(), 32u);
    EXPECT_EQ(buf[0], 0x11);
    EXPECT_EQ(buf[1], 0x22);
    EXPECT_EQ(buf[2], 0x33);
}

uint64_t no_progress(const uint8_t*, uint32_t, uint64_t) { return 0; }
uint64_t too_much(const uint8_t*, uint32_t size, uint64_t) { return size + 1; }

class FifoDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        fifo::set_processor({});
        fifo::detail::reinit(fifo::Mode::Inline);
        fifo::begin_frame();
    }
    void TearDown() override {
        fifo::end_frame();
        fifo::shutdown();
        fifo::set_processor({});
    }
};

TEST_F(FifoDeathTest, PatchOutsideTheBufferOrBelowTheWatermark) {
    fifo::append_u32(0);
    EXPECT_DEATH(fifo::patch_u32(1, 5), "fifo::patch_u32: invalid patch offset 1 \\(buffer size 4\\)");
    fifo::publish();
    fifo::append_u32(0);
    EXPECT_DEATH(fifo::patch_u32(0, 5), "fifo::patch_u32: offset 0 is below the published watermark");
    fifo::patch_u32(4, 5);  // still unpublished
    uint8_t buf[32];
    fifo::begin_recording(buf, 32);
    EXPECT_DEATH(fifo::patch_u32(4, 5), "fifo::patch_u32: invalid patch offset 4");
    EXPECT_DEATH(fifo::replay(buf, 1), "fifo::replay: called while recording");
    fifo::end_recording();
}

TEST_F(FifoDeathTest, ClearWithPendingCommands) {
    fifo::detail::reinit(fifo::Mode::Threaded);
    fifo::stop_thread();  // nothing takes the published byte
    fifo::begin_frame();
    fifo::append_u8(0x48);
    fifo::publish();
    EXPECT_DEATH(fifo::clear_buffer(), "fifo::clear_buffer: published commands are still pending");
    fifo::drain();
}

TEST_F(FifoDeathTest, ProcessorThatMakesNoOrTooMuchProgress) {
    fifo::append_u8(0x48);
    fifo::set_processor({no_progress, nullptr});
    EXPECT_DEATH(fifo::drain(), "FIFO processor made invalid progress: processed 0 of 1 remaining bytes");
    fifo::set_processor({too_much, nullptr});
    EXPECT_DEATH(fifo::drain(), "FIFO processor made invalid progress: processed 2 of 1 remaining bytes");
}

TEST_F(FifoDeathTest, ProcessingOutsideTheBufferedRange) {
    fifo::append_u8(0x48);
    fifo::drain();  // rebased: the buffer now starts at stream position 1
    fifo::append_u8(0x48);
    fifo::state().processed.store(0);  // a position the buffer no longer holds
    EXPECT_DEATH(fifo::drain(), "FIFO processing range \\[0, 2\\) is outside buffered range \\[1, 2\\)");
    fifo::state().processed.store(1);
}

}  // namespace
