#pragma once
// The audio DMA thread: the game's only audio clock. It plays one AI block
// per period, keeps the device queue near a target by stretching the period,
// waits (bounded) for the game's mix, hands the block to the output and
// posts the game's AI callback as an interrupt on a guest thread.

#include <atomic>
#include <cstdint>

namespace recomp::audio {

// The largest AI DMA block: a 15-bit count of 32-byte units.
inline constexpr std::uint32_t kMaxDmaBytes = 0x7FFF * 32;

// AI state shared with the replacements; each a single atomic word.
struct AiState {
    std::atomic<std::uint32_t> dmaStart{0}, dmaLength{0}, dspRate{0}, callback{0}, streamCallback{0};
    std::atomic<bool> running{false}, mixPending{false};
};
AiState& ai();

double aiRate();
int extraBlocksSetting();
bool waitForMix(double seconds);

// The pacing rules, apart from the clock and the device, so that they can be
// driven by a scripted queue.
class Pacer {
public:
    // logging: keep the statistics and log them every 10 s.
    explicit Pacer(int configuredExtra = -1, bool logging = false) : configured_(configuredExtra), logging_(logging) {}
    // Time (ns) of the next block after one round; q = queued seconds.
    std::int64_t nextBlock(std::int64_t now, std::int64_t next, double period, bool deviceOpen, double q);
    // Book-keeping after a block was played with the device open.
    void afterBlock(std::int64_t now, double period, double q, double waitSeconds, bool gaveUp = false);
    // The DMA (re)started or the output was paused.
    void restart() {
        blocks_ = 0;
        lastBlock_ = 0;
    }
    int extra() const { return configured_ >= 0 ? configured_ : adaptive_; }
    double target(double period) const;
    double smoothed() const { return smoothed_; }
    std::uint32_t dryRuns() const { return drySinceStart_; }

private:
    int configured_;
    int adaptive_ = 0;
    double smoothed_ = -1;
    std::uint32_t blocks_ = 0;
    std::int64_t lastBlock_ = 0, lastAdjust_ = 0, windowStart_ = 0;
    std::uint32_t dryWindow_ = 0, drySinceStart_ = 0;
    double longestWait_ = 0, longestGap_ = 0;
    bool logging_;
    struct Stats {
        unsigned long long blocks = 0, shortGaps = 0, empty = 0, below4ms = 0, gaveUp = 0;
        double minGap = 1e9, maxGap = 0, queueSum = 0, queueMin = 1e9, waitSum = 0, waitMax = 0;
        std::int64_t lastLog = 0;
    } stats_;
    void logStats(std::int64_t now, double period, double q, double wait, double gap, bool gaveUp);
};

// Starts the thread once (later calls do nothing).
void startDmaThread();
// Stops the thread and joins it (shutdown and tests); it may start again.
void stopDmaThread();
bool dmaThreadRunning();
// Dry runs of the device queue since the thread started.
std::uint32_t dmaDryRuns();

}  // namespace recomp::audio
