// The guest window and the host ranges our own runtime trusts besides it:
// what lies inside either is read, anything else is refused, and trust ends
// when the range is removed. Checks run on the processor thread while the
// game thread adds and removes ranges.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "prism/gx/guest_window.h"

namespace {

using namespace prism::gx;

class GuestWindow : public ::testing::Test {
protected:
    void SetUp() override { set_guest_window(guest_.data(), guest_.size()); }
    void TearDown() override { set_guest_window(nullptr, 0); }
    std::vector<uint8_t> guest_ = std::vector<uint8_t>(4096);
    std::vector<uint8_t> copy_ = std::vector<uint8_t>(256);
    std::vector<uint8_t> other_ = std::vector<uint8_t>(256);
};

TEST_F(GuestWindow, TrustedRangesAreReadInsideOnly) {
    const TrustedHostRange trust(copy_.data() + 16, 128);
    const uint8_t* c = copy_.data() + 16;
    struct Case {
        const char* what;
        const uint8_t* ptr;
        uint64_t length;
        bool ok;
        uint64_t available;  // of 1000 wanted
    };
    const Case cases[] = {
        {"guest memory", guest_.data() + 100, 200, true, 1000},
        {"guest memory to its end", guest_.data() + 4000, 96, true, 96},
        {"past the window's end", guest_.data() + 4000, 97, false, 96},
        {"a whole trusted range", c, 128, true, 128},
        {"inside it", c + 100, 28, true, 28},
        {"straddling its end", c + 100, 29, false, 28},
        {"at its end, empty", c + 128, 0, true, 0},
        {"just before it", c - 1, 1, false, 0},
        {"past its end", c + 129, 0, false, 0},
        {"host memory never trusted", other_.data(), 1, false, 0},
        {"null", nullptr, 0, false, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(guest_range_ok(k.ptr, k.length), k.ok) << k.what;
        EXPECT_EQ(guest_bytes_available(k.ptr, 1000), k.available) << k.what;
    }
    // Where the renderer writes, only the window counts.
    EXPECT_TRUE(guest_window_holds(guest_.data() + 4000, 96));
    EXPECT_FALSE(guest_window_holds(guest_.data() + 4000, 97));
    EXPECT_FALSE(guest_window_holds(c, 1)) << "our copies are never a copy target";
}

TEST_F(GuestWindow, TrustEndsWhenTheRangeIsRemoved) {
    {
        TrustedHostRange a(copy_.data(), copy_.size());
        TrustedHostRange b(other_.data(), other_.size());
        EXPECT_TRUE(guest_range_ok(copy_.data(), copy_.size()));
        EXPECT_TRUE(guest_range_ok(other_.data(), other_.size()));
        TrustedHostRange moved = std::move(a);  // moving keeps one registration
        a.reset();
        EXPECT_TRUE(guest_range_ok(copy_.data(), copy_.size()));
        b.reset();
        EXPECT_FALSE(guest_range_ok(other_.data(), 1));
        EXPECT_TRUE(guest_range_ok(copy_.data(), copy_.size()));
    }
    EXPECT_FALSE(guest_range_ok(copy_.data(), 1));
    untrust_host_range(copy_.data());  // never registered now: nothing happens
    // Without a window everything is read, as host-only programs expect.
    set_guest_window(nullptr, 0);
    EXPECT_TRUE(guest_range_ok(other_.data(), 1));
    EXPECT_EQ(guest_bytes_available(other_.data(), 7), 7u);
}

TEST_F(GuestWindow, ChecksRunWhileAnotherThreadTrustsAndRemovesRanges) {
    const TrustedHostRange kept(copy_.data(), copy_.size());
    std::atomic<bool> stop{false};
    std::thread game([&] {
        std::vector<std::vector<uint8_t>> buffers(32, std::vector<uint8_t>(64));
        while (!stop.load()) {
            std::vector<TrustedHostRange> trust;
            for (auto& b : buffers) trust.emplace_back(b.data(), b.size());
        }
    });
    uint64_t refused = 0;
    for (int i = 0; i < 50000; ++i)
        if (!guest_range_ok(copy_.data() + (i % 200), 56) || guest_range_ok(other_.data(), 1)) ++refused;
    stop = true;
    game.join();
    EXPECT_EQ(refused, 0u);
}

}  // namespace
