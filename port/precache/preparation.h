#pragma once
// The shader-preparation screen's rules, apart from the window and the
// clock so that tests can script them: whether a frame is held while known
// pipelines build, what the preparation window says, how held frames are
// paced, and the "[precache]" log lines. precache.h runs one of these for
// the program with the real pipeline cache, clock and ImGui.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "prism/pipeline/pipeline_cache.h"

namespace port::precache {

// The start-up switches (QV_...), each read once.
struct Switches {
    std::uint32_t threads = 0;         // QV_PIPELINE_THREADS; 0: the worker default
    double crashAt = 0;                // QV_CRASH_AT; 0: no crash test
    bool crashOverflow = false;        // QV_CRASH_KIND=overflow
    bool log = false;                  // QV_PIPELINE_LOG
    bool pipelineWait = true;          // QV_PIPELINE_WAIT
    bool precache = true;              // QV_PRECACHE
    std::filesystem::path list;        // QV_PIPELINE_LIST; empty: pipelines.bin beside the program
    bool precacheWait = true;          // QV_PRECACHE_WAIT
    bool warm = false;                 // QV_PRECACHE_WARM
    bool boost = true;                 // QV_PIPELINE_BOOST
    std::filesystem::path exportPath;  // QV_PIPELINE_EXPORT
    bool exportExit = false;           // QV_PIPELINE_EXPORT_EXIT
    // QV_HOLD_FPS: automatic, a rate, "off" (every 8 ms) or none (0 or less).
    enum class Hold { kAutomatic, kRate, kOff, kNone } hold = Hold::kAutomatic;
    double holdFps = 0;
};
Switches readSwitches();

// What the preparation needs of the rest of the program.
struct Services {
    std::function<void(prism::pipeline::PipelineCacheStatus&)> status;
    std::function<std::int64_t()> now;  // steady nanoseconds
    std::function<void(const std::string&)> log;
    std::function<void(bool all)> setBoost;
    std::function<bool(const std::filesystem::path&)> exportList;
    std::function<void()> exitAfterExport;
    std::function<void(std::int64_t deadlineNs)> sleepUntil;
    std::function<float()> refreshRate;  // Hz, 0 when unknown
    std::function<std::size_t(std::uint64_t thresholdNs, char* buffer, std::size_t capacity)> stuckBuilds;
};

// What the preparation window shows this frame.
struct ProgressView {
    bool visible = false;
    std::string title;  // "Compiling shaders ... %u / %u", "Loading shaders... %u / %u" or "Loading..."
    bool bar = false;
    float fraction = 0;
    std::string reason;  // why this happens, while compiling
};

// The small note over a running game while shaders are still compiled.
struct CompilingNote {
    bool visible = false;
    std::string text;
};

class Preparation {
public:
    Preparation(Services services, Switches switches, std::int64_t startupNs);

    // True when this frame is held (the game does not run).
    bool holdOrContinue();
    // Counts a drawing of the screen and says what it shows.
    ProgressView progressView();
    // Sleeps until the next held frame.
    void paceHeldFrame(double beginMs);
    // Once per frame, held or not.
    CompilingNote reportFrame();
    // Known configurations in the high 32 bits, ready pipelines in the low.
    std::uint64_t progress();

    bool started() const { return started_; }
    // The interval of held frames in nanoseconds (0: no pacing).
    std::int64_t holdInterval();

private:
    struct Figures;
    Figures read();
    void resetBatch(const Figures& f, std::int64_t now);
    void summary(const char* when, const Figures& f);
    void line(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    Services s_;
    Switches sw_;
    std::int64_t startup_;

    // The batch: one settings rebuild's work.
    bool batchKnown_ = false;
    std::uint32_t batch_ = 0;
    std::int64_t batchStart_ = 0;
    bool background_ = false, incomplete_ = false, backgroundLogged_ = false;
    std::uint32_t bgFrames_ = 0;
    double bgWorstMs_ = 0;
    std::uint32_t snapReady_ = 0, snapLoaded_ = 0, snapMissed_ = 0, snapStored_ = 0;
    bool newSettings_ = false;

    // The hold.
    bool started_ = false, heldLast_ = false, heldAfterStart_ = false;
    std::int64_t holdStart_ = 0, firstHoldStart_ = 0;
    std::uint32_t maxPending_ = 0;
    bool gaveUp_ = false;
    std::uint64_t key_ = ~0ull;
    std::int64_t keyTime_ = 0, lastStallLine_ = 0, lastProgressLine_ = 0;
    bool stallLogged_ = false;
    bool boost_ = false, boostKnown_ = false;
    std::uint32_t drawn_ = 0;

    // Pacing.
    std::int64_t nextDeadline_ = 0;
    std::int64_t paceWindowStart_ = 0;
    int paceFrames_ = 0;
    double paceBeginSum_ = 0, paceBeginMax_ = 0;

    // Frame reports.
    std::int64_t lastReport_ = 0, firstReport_ = 0, lastStatusLine_ = 0;
    std::uint32_t slowFrames_ = 0;
    bool allReadyLogged_ = false;
    double windowWorstMs_ = 0;
    std::uint32_t windowFrames_ = 0;
};

}  // namespace port::precache
