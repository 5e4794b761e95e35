/*
 * Frames are held or released here from the counters the pipeline cache reports; clock, log, sleep
 * and display rate come in through callbacks. holdOrContinue makes the decision and keeps the
 * state behind it: the batch snapshot, the start of the hold and the stall timer. progressView and
 * reportFrame read that state, so they belong after it in a frame. progressView also feeds back,
 * because the number of screens it has drawn decides when the first game frame may run. Loaded,
 * missed, stored and ready figures are compared with a snapshot taken when a batch begins, which
 * separates one batch's work from the totals.
 */
#include "port/precache/preparation.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/environment.h"

namespace port::precache {

namespace {

constexpr std::int64_t kSecond = 1000000000LL;
constexpr std::int64_t kMs = 1000000LL;
constexpr std::int64_t kGiveUpNs = 90 * kSecond;
constexpr std::int64_t kStallLineNs = 20 * kSecond;
constexpr std::uint64_t kStuckBuildNs = 10ull * 1000000000ull;
constexpr std::int64_t kProgressLineNs = 5 * kSecond;
// Compared with a plain greater-than, so at least 256 pipelines of the batch must be ready before
// the cache counts as warm.
constexpr std::uint32_t kWarmReady = 255;
constexpr std::uint32_t kIncompleteMisses = 8;

double seconds(std::int64_t ns) { return static_cast<double>(ns) / 1e9; }
double millis(std::uint64_t ns) { return static_cast<double>(ns) / 1e6; }

// A switch that yields no value takes the fallback, so each caller states its own default.
bool on(const char* name, bool fallback) { return support::envSwitch(name).value_or(fallback); }

}  // namespace

Switches readSwitches() {
    Switches s;
    // Clamped as a signed 64-bit number before the narrowing, so -5 becomes 0 and 100 becomes 32
    // instead of wrapping to a huge thread count.
    s.threads = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(support::envInteger("QV_PIPELINE_THREADS").value_or(0), 0, 32));
    s.crashAt = support::envNumber("QV_CRASH_AT").value_or(0);
    if (const char* kind = support::envText("QV_CRASH_KIND")) s.crashOverflow = std::string(kind) == "overflow";
    s.log = support::envFlag("QV_PIPELINE_LOG");
    s.pipelineWait = on("QV_PIPELINE_WAIT", true);
    s.precache = on("QV_PRECACHE", true);
    s.list = support::envPath("QV_PIPELINE_LIST");
    s.precacheWait = on("QV_PRECACHE_WAIT", true);
    s.warm = on("QV_PRECACHE_WARM", false);
    s.boost = on("QV_PIPELINE_BOOST", true);
    s.exportPath = support::envPath("QV_PIPELINE_EXPORT");
    s.exportExit = support::envFlag("QV_PIPELINE_EXPORT_EXIT");
    // A first letter of 'o' is enough for kOff. Otherwise "30" gives kRate with holdFps 30, "0" or
    // "-1" gives kNone, and text strtod finds no number in leaves end at fps, which keeps the
    // automatic setting.
    if (const char* fps = support::envText("QV_HOLD_FPS")) {
        char* end = nullptr;
        const double v = std::strtod(fps, &end);
        if (fps[0] == 'o') {
            s.hold = Switches::Hold::kOff;
        } else if (end != fps) {
            s.hold = v > 0 ? Switches::Hold::kRate : Switches::Hold::kNone;
            s.holdFps = v;
        }
    }
    return s;
}

// A copy of the cache's counters at one moment, with times already in milliseconds. Each public
// method that needs figures reads its own, so two calls in the same frame can see different
// numbers.
struct Preparation::Figures {
    std::uint32_t known = 0, ready = 0, pending = 0, demand = 0, waits = 0, dropped = 0, threads = 0;
    double waitTotalMs = 0, waitMaxMs = 0;
    std::uint32_t loaded = 0, missed = 0, stored = 0, rows = 0, session = 0;
    bool unusable = false;
    std::uint32_t batch = 0;
    bool prewarm = false;
    std::uint32_t previousRun = 0;
    bool cachesCleared = false;
    double wgslMs = 0, moduleMs = 0, pipelineMs = 0, readMs = 0, writeMs = 0;
    std::uint32_t reuses = 0;
};

// startupNs must come from the same clock as the now service, since the two are subtracted for the
// log. The now service must be set: it is called without a test, while the other services are
// tested before use.
Preparation::Preparation(Services services, Switches switches, std::int64_t startupNs)
    : s_(std::move(services)), sw_(std::move(switches)), startup_(startupNs) {}

// Text beyond 1023 characters is cut off by vsnprintf. Without a log service the line is dropped.
void Preparation::line(const char* fmt, ...) {
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (s_.log) s_.log(buf);
}

Preparation::Figures Preparation::read() {
    prism::pipeline::PipelineCacheStatus st;
    if (s_.status) s_.status(st);
    Figures f;
    f.known = st.background_queued;
    f.ready = st.background_done;
    f.pending = st.queued_or_building;
    f.demand = st.demand_misses;
    f.waits = st.waits;
    f.waitTotalMs = millis(st.wait_total_ns);
    f.waitMaxMs = millis(st.wait_longest_ns);
    f.dropped = st.skipped_draws;
    f.threads = st.active_workers;
    f.loaded = st.blob_cache.loaded;
    f.missed = st.blob_cache.missed;
    f.stored = st.blob_cache.stored;
    f.unusable = st.blob_cache.unusable != 0;
    f.rows = st.blob_cache.rows_at_open;
    f.session = st.blob_cache.session;
    f.batch = st.rebuilds;
    f.prewarm = st.prewarm_pending != 0;
    f.previousRun = st.previous_run;
    f.cachesCleared = st.caches_cleared != 0;
    f.wgslMs = millis(st.wgsl_ns);
    f.moduleMs = millis(st.module_ns);
    f.pipelineMs = millis(st.pipeline_ns);
    f.readMs = millis(st.blob_cache.load_ns);
    f.writeMs = millis(st.blob_cache.store_ns);
    f.reuses = st.module_reuses;
    return f;
}

// Runs on the first holdOrContinue and again whenever the rebuild count changes. The snapshots
// make later differences count this batch alone: with 40 misses at the snapshot and 43 now, the
// batch has 3. A batch that begins once the game has started is taken as a settings change, which
// selects the reason shown on the screen.
void Preparation::resetBatch(const Figures& f, std::int64_t now) {
    batchKnown_ = true;
    batch_ = f.batch;
    batchStart_ = now;
    background_ = incomplete_ = backgroundLogged_ = false;
    bgFrames_ = 0;
    bgWorstMs_ = 0;
    snapReady_ = f.ready;
    snapLoaded_ = f.loaded;
    snapMissed_ = f.missed;
    snapStored_ = f.stored;
    newSettings_ = started_;
    // A new batch is new work: a hold given up on the old one may hold again.
    gaveUp_ = false;
}

void Preparation::summary(const char* when, const Figures& f) {
    line(
        "[precache] shader cache %s: %u loaded, %u missed, %u compiled and stored%s (file: %u entries at start, "
        "launch %u); thread time: WGSL %.0f ms, modules %.0f ms (%u reused), pipelines %.0f ms (cache reads %.0f ms, "
        "writes %.0f ms)",
        when, f.loaded, f.missed, f.stored, f.unusable ? " (cache file unusable: see above)" : "", f.rows, f.session,
        f.wgslMs, f.moduleMs, f.reuses, f.pipelineMs, f.readMs, f.writeMs);
    // True when misses are more than twice the loads: 100 loaded and 250 missed logs the line, 100
    // and 150 does not. The 64-bit cast keeps the doubling from overflowing, and a file that was
    // empty at start is left out because it had nothing to match.
    if (f.rows > 0 && std::uint64_t(f.loaded) * 2 < f.missed) {
        line(
            "[precache] most of the %u cached shaders did not match: another graphics card or driver version wrote "
            "the cache",
            f.rows);
    }
}

// Works in a fixed order: batch reset, warm or incomplete cache, the hold decision, the stall
// timer, then the log lines and the thread boost. The stall timer may still turn a hold into a
// release, so whatever depends on the final answer comes after it.
bool Preparation::holdOrContinue() {
    const Figures f = read();
    const std::int64_t now = s_.now();
    // Must come before any difference from the snapshot is taken, or the first frame of a new
    // batch would be judged by the old batch's misses.
    if (!batchKnown_ || f.batch != batch_) resetBatch(f, now);
    const std::uint32_t missed = f.missed - snapMissed_;

    if (f.pending > 0) {
        const std::uint32_t readyNow = f.ready - snapReady_;
        // One miss in the batch, an unusable file or a pending prewarm is enough to keep the game
        // held. While background_ is set, pending pipelines no longer hold the game.
        if (sw_.warm && !background_ && !incomplete_ && missed == 0 && !f.unusable && !f.prewarm &&
            readyNow > kWarmReady) {
            background_ = true;
            line(
                "[precache] shader cache warm (%u pipelines loaded, none compiled): the other %u load in the "
                "background",
                readyNow, f.pending);
        }
        // Up to 7 misses are tolerated while the game runs; the eighth brings the hold back.
        // incomplete_ then bars the warm path until the next batch, so the game can't flip between
        // the two states.
        if (background_ && missed >= kIncompleteMisses) {
            background_ = false;
            incomplete_ = true;
            line(
                "[precache] shader cache incomplete (%u lookups missed): game held while the remaining %u pipelines "
                "are built",
                missed, f.pending);
        }
    }
    if (background_ && f.pending == 0 && !backgroundLogged_) {
        backgroundLogged_ = true;
        line("[precache] background loading done after %.2f s (game frames meanwhile: %u, worst %.1f ms)",
             seconds(now - batchStart_), bgFrames_, bgWorstMs_);
        summary("after loading", f);
        background_ = false;
    }

    // The game starts: the export, the start line and the summary.
    const auto startGame = [&] {
        // Set before anything else here, so later frames take the started branch and the export
        // and start lines come once.
        started_ = true;
        if (!sw_.exportPath.empty()) {
            if (s_.exportList) s_.exportList(sw_.exportPath);
            if (sw_.exportExit && s_.exitAfterExport) s_.exitAfterExport();
        }
        // firstHoldStart_ is still 0 if no frame was ever held, and the preparation time is then
        // given as 0 instead of the whole clock value.
        line(
            "[precache] game starts after %.2f s of shader preparation (%.2f s after startup; %u pipelines built, %u "
            "loading in the background, %u threads)%s",
            seconds(firstHoldStart_ ? now - firstHoldStart_ : 0), seconds(now - startup_), f.ready,
            background_ ? f.pending : 0, f.threads, sw_.precacheWait ? "" : " (QV_PRECACHE_WAIT=0: not waited for)");
        summary("at game start", f);
    };

    bool hold;
    if (started_) {
        // After the start a hold needs pending work that is neither loading in the background nor
        // given up on, and QV_PRECACHE_WAIT must be on.
        hold = f.pending > 0 && !background_ && sw_.precacheWait && !gaveUp_;
    } else if ((drawn_ >= 1 && !sw_.precacheWait) || (drawn_ >= 3 && (f.pending == 0 || background_))) {
        // drawn_ is counted by progressView, so the first call always holds and the caller has to
        // draw the screen to get further. One drawing is enough when waiting is switched off;
        // otherwise it takes three, and the work must be finished or in the background.
        startGame();
        hold = false;
    } else {
        hold = true;
    }

    // A fingerprint of progress, used only to see whether anything moved since the last frame.
    // Ready sits in the high half and pending in the low half, so 3 ready and 5 pending with
    // nothing loaded give 0x300000005; loaded is mixed in so that cache loads count as progress
    // too.
    const std::uint64_t key = ((std::uint64_t(f.ready) << 32) | f.pending) ^ (std::uint64_t(f.loaded) << 16);
    // The first frame of a hold restarts its timers. Storing the key with the current time makes
    // the stall count from here, and maxPending_ is filled again at the end of this same call.
    if (hold && !heldLast_) {
        holdStart_ = now;
        if (!firstHoldStart_) firstHoldStart_ = now;
        maxPending_ = 0;
        lastProgressLine_ = now;
        key_ = key;
        keyTime_ = now;
        if (started_) {
            heldAfterStart_ = true;
            line("[precache] game held for %u pipelines", f.pending);
        }
    }
    if (!hold) {
        // Given up stays given up while the same work is pending; the game
        // is not held again for it.
        if (f.pending == 0) gaveUp_ = false;
        // The key is kept current while the game runs, so time spent outside a hold can't count as
        // a stall.
        key_ = key;
        keyTime_ = now;
        stallLogged_ = false;
        lastStallLine_ = 0;
    } else if (key != key_) {
        // Logged before keyTime_ is overwritten, since the old value gives the length of the
        // stall.
        if (stallLogged_) {
            line("[precache] pipelines are being built again after %.0f s (%u pending)", seconds(now - keyTime_),
                 f.pending);
        }
        key_ = key;
        keyTime_ = now;
        stallLogged_ = false;
        lastStallLine_ = 0;
    } else {
        // With frames coming steadily, an unchanged key logs a line at about 20, 40, 60 and 80
        // seconds, and at 90 the hold is given up.
        const std::int64_t stalled = now - keyTime_;
        if (stalled >= kGiveUpNs) {
            gaveUp_ = true;
            line(
                "[precache] gave up waiting after %.0f s without progress: the game continues, %u pipelines are "
                "still pending (a draw that needs one waits for it)",
                seconds(stalled), f.pending);
            // Giving up before the first game frame has to go through startGame too; otherwise
            // started_ would stay false and the next call would hold again.
            if (!started_) startGame();
            hold = false;
        } else if (stalled >= kStallLineNs && (lastStallLine_ == 0 || now - lastStallLine_ >= kStallLineNs)) {
            lastStallLine_ = now;
            stallLogged_ = true;
            char stuck[512] = "";
            const std::size_t n = s_.stuckBuilds ? s_.stuckBuilds(kStuckBuildNs, stuck, sizeof stuck) : 0;
            line("[precache] no pipeline finished for %.0f s: %u pending, %u threads; %s%s", seconds(stalled),
                 f.pending, f.threads,
                 n ? "creations running for over 10 s (graphics driver): " : "no creation running",
                 n ? stuck : " (the pipeline workers are not taking work)");
        }
    }

    // heldAfterStart_ leaves out the start-up hold, which startGame reports itself.
    if (!hold && heldLast_ && heldAfterStart_) {
        line("[precache] resumed after %.2f s", seconds(now - holdStart_));
        summary("now", f);
        heldAfterStart_ = false;
    }

    // Extra threads are asked for only while a held batch loads without a miss. The first miss, or
    // the end of the hold, takes them back, and the service is called only when the answer
    // changes.
    const bool boost = hold && sw_.boost && f.pending > 0 && missed == 0 && !f.unusable;
    if (boost != boost_) {
        boost_ = boost;
        if (s_.setBoost) s_.setBoost(boost);
        if (sw_.log) {
            line("[precache] creation threads: %s",
                 boost ? "all but one, max 16 (held, loading from the cache)" : "default");
        }
    }

    if (hold && f.pending > 0 && now - lastProgressLine_ >= kProgressLineNs) {
        lastProgressLine_ = now;
        line(
            "[precache] preparing shaders: %u pending, %.0f s so far; this batch: %u loaded from the cache, %u "
            "compiled (%u threads)",
            f.pending, seconds(now - holdStart_), f.loaded - snapLoaded_, f.stored - snapStored_, f.threads);
    }

    // Both are updated last: the code above compares this frame with the previous one through
    // heldLast_, and progressView uses the highest pending count as the total of its bar.
    maxPending_ = std::max(maxPending_, f.pending);
    heldLast_ = hold;
    return hold;
}

// The drawing is counted even when nothing becomes visible, because holdOrContinue waits for that
// count. Call it after holdOrContinue, which sets holdStart_ and maxPending_.
ProgressView Preparation::progressView() {
    ++drawn_;
    ProgressView v;
    const Figures f = read();
    const std::int64_t now = s_.now();
    const std::int64_t held = now - holdStart_;
    // Nothing is shown for the first 300 ms, so a shorter hold passes without a window.
    if (held < 300 * kMs) return v;
    v.visible = true;
    // At least 1, so the fraction can't divide by zero. A peak of 200 with 50 pending shows 150 /
    // 200 and a bar at 0.75. If pending has grown past the peak since holdOrContinue ran, done is
    // 0 instead of wrapping.
    const std::uint32_t total = std::max<std::uint32_t>(maxPending_, 1);
    const std::uint32_t done = total > f.pending ? total - f.pending : 0;
    const std::uint32_t missed = f.missed - snapMissed_;
    char text[160];
    // A single miss in the batch switches the wording from loading to compiling, and only this
    // branch gives a reason.
    if (missed > 0 || f.unusable) {
        std::snprintf(text, sizeof text, "Compiling shaders for your graphics card... %u / %u", done, total);
        v.title = text;
        v.bar = true;
        v.fraction = static_cast<float>(done) / static_cast<float>(total);
        const bool mostMissed = std::uint64_t(f.loaded) * 2 < f.missed;
        // The first matching reason wins, so the order matters: a settings change comes before a
        // cleared cache, and an interrupted last session is named only if the file had entries and
        // most of them were not missed.
        if (newSettings_) {
            v.reason = "New graphics settings: the game continues when this is done.";
        } else if (f.cachesCleared) {
            v.reason =
                "The game crashed at startup several times in a row, so the shader cache was cleared to rule it out. "
                "It is rebuilt once.";
        } else if (f.previousRun != 0 && f.rows > 0 && !mostMissed) {
            v.reason =
                "The last session ended before all shaders were built (closed, killed or crashed): only the missing "
                "ones are compiled; the rest load from the cache.";
        } else if (f.unusable) {
            v.reason = "The shader cache file cannot be used, so this happens at every start (details in the log).";
        } else if (f.rows > 0) {
            v.reason = mostMissed ? "The shader cache is from another graphics card or driver version, so the shaders "
                                    "are compiled again, once."
                                  : "Some shaders are new (new graphics settings or a game update) and are compiled "
                                    "once; the rest load from the cache.";
        } else {
            v.reason =
                "First start with this shader cache: this happens once. Later starts load the shaders from the cache "
                "in a few seconds at most.";
        }
        return v;
    }
    // Under 2 seconds, or with a peak below 64 pipelines, the title stands alone without a bar or
    // numbers.
    if (held < 2 * kSecond || maxPending_ < 64) {
        v.title = "Loading...";
        return v;
    }
    std::snprintf(text, sizeof text, "Loading shaders... %u / %u", done, total);
    v.title = text;
    v.bar = true;
    v.fraction = static_cast<float>(done) / static_cast<float>(total);
    return v;
}

std::int64_t Preparation::holdInterval() {
    switch (sw_.hold) {
        case Switches::Hold::kRate:
            // Divides by holdFps, which readSwitches makes positive whenever it picks kRate; 30
            // gives about 33.3 ms.
            return static_cast<std::int64_t>(1e9 / sw_.holdFps);
        case Switches::Hold::kNone:
            return 0;
        case Switches::Hold::kOff:
            return 8 * kMs;
        case Switches::Hold::kAutomatic:
            break;
    }
    const float rate = s_.refreshRate ? s_.refreshRate() : 0.0f;
    if (rate <= 0) return 50 * kMs;
    // Two display periods but at least 50 ms: 60 Hz would give 33.3 ms and is raised to 50, while
    // 30 Hz gives 66.7 ms. An unknown rate uses the same 50 ms.
    return std::max<std::int64_t>(static_cast<std::int64_t>(2e9 / rate), 50 * kMs);
}

void Preparation::paceHeldFrame(double beginMs) {
    const std::int64_t now = s_.now();
    const std::int64_t interval = holdInterval();
    if (interval > 0) {
        std::int64_t deadline;
        // Deadlines follow on from the last one so that small delays don't add up: with a 50 ms
        // interval and a last deadline at 100 ms, a call at 110 aims for 150, not 160. A call at
        // 160 is more than one interval late and starts afresh at 210, so missed frames are not
        // caught up in a burst. kOff always waits its 8 ms from now.
        if (sw_.hold == Switches::Hold::kOff) deadline = now + interval;
        else if (nextDeadline_ != 0 && now - nextDeadline_ <= interval) deadline = nextDeadline_ + interval;
        else deadline = now + interval;
        nextDeadline_ = deadline;
        if (s_.sleepUntil) s_.sleepUntil(deadline);
    }
    // Everything below only gathers figures for the log. An interval of 0 skips the sleep but is
    // still counted here.
    if (!sw_.log) return;
    if (!paceWindowStart_) paceWindowStart_ = now;
    ++paceFrames_;
    paceBeginSum_ += beginMs;
    paceBeginMax_ = std::max(paceBeginMax_, beginMs);
    // At least one frame has been counted by this point, so the average can't divide by zero.
    if (now - paceWindowStart_ >= kSecond) {
        const float rate = s_.refreshRate ? s_.refreshRate() : 0.0f;
        line(
            "[precache] hold frames: %d in %.1f s (every %.0f ms, display %.0f Hz), prism_begin_frame %.2f ms avg, "
            "%.1f max",
            paceFrames_, seconds(now - paceWindowStart_), static_cast<double>(interval) / 1e6,
            static_cast<double>(rate), paceBeginSum_ / paceFrames_, paceBeginMax_);
        paceWindowStart_ = now;
        paceFrames_ = 0;
        paceBeginSum_ = paceBeginMax_ = 0;
    }
}

// Measures a frame as the time between two calls, so it has to run on held frames too, or the
// first frame after a hold would seem as long as the whole hold. The first call has nothing to
// measure from and reports 0 ms.
CompilingNote Preparation::reportFrame() {
    const std::int64_t now = s_.now();
    const double frameMs = lastReport_ ? static_cast<double>(now - lastReport_) / 1e6 : 0.0;
    lastReport_ = now;
    if (!firstReport_) {
        firstReport_ = now;
        lastStatusLine_ = now;
    }
    const Figures f = read();
    // heldLast_ is this frame's answer if holdOrContinue ran first. The counts end up in the line
    // that closes background loading.
    if (background_ && !heldLast_) {
        ++bgFrames_;
        bgWorstMs_ = std::max(bgWorstMs_, frameMs);
    }
    // Stops after 599 lines, so a game that runs slowly throughout can't fill the log.
    if (started_ && !heldLast_ && sw_.log && frameMs > 34.0 && slowFrames_ < 599) {
        ++slowFrames_;
        line("[precache] slow frame %u: %.1f ms%s", slowFrames_, frameMs,
             background_ ? " (loading in the background)" : "");
    }
    windowWorstMs_ = std::max(windowWorstMs_, frameMs);
    ++windowFrames_;
    if (sw_.log) {
        if (!allReadyLogged_ && f.known > 0 && f.ready >= f.known) {
            allReadyLogged_ = true;
            line("[precache] all %u known pipelines ready after %.2f s (%u threads)", f.known, seconds(now - startup_),
                 f.threads);
        }
        if (now - lastStatusLine_ >= kProgressLineNs) {
            line(
                "[precache] %.0fs: precache %u/%u, pending %u, demand-created %u, stalled draws %u (%.1f ms total, "
                "max %.1f ms), dropped draws %u, worst frame %.1f ms over %u frames, %u threads",
                seconds(now - startup_), f.ready, f.known, f.pending, f.demand, f.waits, f.waitTotalMs, f.waitMaxMs,
                f.dropped, windowWorstMs_, windowFrames_, f.threads);
            lastStatusLine_ = now;
            // The worst frame and the frame count start again after each status line, so they
            // describe about five seconds; the other figures in the line are running totals or
            // current values.
            windowWorstMs_ = 0;
            windowFrames_ = 0;
        }
    }
    CompilingNote note;
    const std::uint32_t missed = f.missed - snapMissed_;
    // Shown only over a running game, for a batch that really compiles, and not in the first 4
    // seconds after the first report. Work that only loads from a usable cache shows no note.
    if (!heldLast_ && f.pending > 0 && (missed > 0 || f.unusable) && now - firstReport_ > 4 * kSecond) {
        note.visible = true;
        char text[64];
        std::snprintf(text, sizeof text, "Compiling shaders: %u left", f.pending);
        note.text = text;
    }
    return note;
}

std::uint64_t Preparation::progress() {
    const Figures f = read();
    // known is widened before the shift, since shifting a 32-bit value by 32 is undefined. With
    // 300 known and 120 ready, the halves read 300 and 120.
    return (std::uint64_t(f.known) << 32) | f.ready;
}

}  // namespace port::precache
