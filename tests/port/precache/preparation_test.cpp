// The shader-preparation rules against a scripted pipeline-cache status and
// a clock the test moves: when the game is held and when it starts, the
// give-up after 90 s without progress, the stall lines, the warm-cache
// start, holds after a settings change, the window's texts, held-frame
// pacing, the thread boost and the export at game start.
#include "port/precache/preparation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace port::precache {
namespace {

// The test clock and all deadlines are in nanoseconds.
constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kS = 1000 * kMs;

// Each test scripts the pipeline cache through `st` and the time through `now`, then drives a
// Preparation with frame() and reads what it did from the recorded lines, sleeps, boosts and
// exports. The services capture the fixture by pointer, so a Preparation must not outlive it.
class PreparationTest : public ::testing::Test {
protected:
    PreparationTest() {
        // These two values reappear in the expected log lines as "4 threads" and "launch 3".
        st.active_workers = 4;
        st.blob_cache.session = 3;
    }
    Services services() {
        Services s;
        // The status is copied on each call, so a change a test makes to `st` is seen at the next
        // poll without telling the Preparation.
        s.status = [this](prism::pipeline::PipelineCacheStatus& out) { out = st; };
        s.now = [this] { return now; };
        s.log = [this](const std::string& line) { lines.push_back(line); };
        s.setBoost = [this](bool all) { boosts.push_back(all); };
        s.exportList = [this](const std::filesystem::path& p) {
            exported.push_back(p.string());
            return true;
        };
        s.exitAfterExport = [this] { ++exits; };
        // Sleeping only moves the clock, so no test really waits. The maximum keeps a deadline
        // already past from turning time back; such a call would be recorded with a negative
        // length.
        s.sleepUntil = [this](std::int64_t deadline) {
            sleeps.push_back(deadline - now);
            now = std::max(now, deadline);
        };
        s.refreshRate = [this] { return refresh; };
        // An empty `stuck` reports no running creation and leaves the buffer untouched. Otherwise
        // one creation is reported, its text cut to the capacity if needed.
        s.stuckBuilds = [this](std::uint64_t, char* buffer, std::size_t capacity) -> std::size_t {
            if (stuck.empty()) return 0;
            std::snprintf(buffer, capacity, "%s", stuck.c_str());
            return 1;
        };
        return s;
    }
    // The last argument is the startup time, 0, while the clock begins at 1 s; this is why log
    // lines count about a second more since startup than since preparation began.
    Preparation make(Switches sw = {}) { return Preparation(services(), sw, 0); }

    // One held frame the way the main loop runs it; returns whether it held.
    bool frame(Preparation& p, std::int64_t step = 16 * kMs) {
        // Time passes before the decision, so the first frame of a test already runs one step
        // after the clock's start.
        now += step;
        const bool held = p.holdOrContinue();
        if (held) {
            // The view is taken for held frames only. After a release `last_view` still holds the
            // view of the last held frame.
            last_view = p.progressView();
            p.reportFrame();
        } else {
            p.reportFrame();
        }
        return held;
    }
    bool logged(const std::string& needle) const {
        for (const std::string& l : lines)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }
    size_t count(const std::string& needle) const {
        size_t n = 0;
        // The comparison adds 0 or 1, so a line that contains the text twice counts once.
        for (const std::string& l : lines) n += l.find(needle) != std::string::npos;
        return n;
    }
    // A batch of work: a settings rebuild that queued `n` pipelines.
    void batch(std::uint32_t n) {
        // The rebuild counter goes up even for batch(0), which stands for a settings rebuild that
        // found nothing to queue.
        ++st.rebuilds;
        st.background_queued += n;
        st.queued_or_building += n;
    }
    void build(std::uint32_t n) {
        // Finished work moves from pending to done and the queued total stays. The counters are
        // unsigned, so `n` must not exceed what is pending. The blob-cache counts are separate: a
        // test that wants loads or misses sets them itself.
        st.background_done += n;
        st.queued_or_building -= n;
    }

    prism::pipeline::PipelineCacheStatus st{};
    std::int64_t now = 1 * kS;
    // 0 stands for an unknown refresh rate.
    float refresh = 0;
    std::string stuck;
    std::vector<std::string> lines, exported;
    std::vector<bool> boosts;
    std::vector<std::int64_t> sleeps;
    int exits = 0;
    ProgressView last_view;
};

TEST_F(PreparationTest, WithNothingToBuildTheGameStartsAfterTheThirdPreparationFrame) {
    Preparation p = make();
    batch(0);
    EXPECT_TRUE(frame(p));
    EXPECT_TRUE(frame(p));
    EXPECT_TRUE(frame(p));
    // With steps of 16 ms the first frame is at 1.016 s and this fourth one at 1.064 s. The log
    // therefore gives 0.05 s of preparation and 1.06 s since startup.
    EXPECT_FALSE(frame(p));
    EXPECT_TRUE(p.started());
    EXPECT_TRUE(
        logged("[precache] game starts after 0.05 s of shader preparation (1.06 s after startup; 0 pipelines "
               "built, 0 loading in the background, 4 threads)"));
    EXPECT_TRUE(
        logged("[precache] shader cache at game start: 0 loaded, 0 missed, 0 compiled and stored (file: 0 "
               "entries at start, launch 3)"));
    // The start is final here: with no new work the next frame is not held either.
    EXPECT_FALSE(frame(p));
}

TEST_F(PreparationTest, WithoutWaitingTheGameStartsAfterOneFrame) {
    Switches sw;
    sw.precacheWait = false;
    Preparation p = make(sw);
    batch(50);
    // One frame is held even without waiting, and the 50 pending pipelines do not extend it.
    EXPECT_TRUE(frame(p));
    EXPECT_FALSE(frame(p));
    EXPECT_TRUE(logged(" (QV_PRECACHE_WAIT=0: not waited for)"));
    // Not held later either.
    batch(20);
    EXPECT_FALSE(frame(p));
}

TEST_F(PreparationTest, TheGameIsHeldWhileKnownPipelinesBuild) {
    Preparation p = make();
    batch(100);
    // Ten rounds of 9 finish 90 of the 100 pipelines, and the game stays held on each of them.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(frame(p));
        build(9);
    }
    EXPECT_TRUE(frame(p));  // 10 still pending
    build(10);
    EXPECT_FALSE(frame(p));
    EXPECT_TRUE(logged("100 pipelines built, 0 loading in the background"));
    // Finished and total counts are packed into the two halves of one 64-bit value. The cast comes
    // before the shift because shifting a 32-bit int by 32 is undefined. Both halves are 100 here,
    // so this check does not tell which is which.
    EXPECT_EQ(p.progress(), (std::uint64_t(100) << 32) | 100);
}

TEST_F(PreparationTest, NinetySecondsWithoutProgressEndTheHold) {
    Preparation p = make();
    batch(10);
    build(5);
    // A frame a second while nothing finishes.
    int held = 0;
    // The loop ends at the first frame that is not held. The first frame starts the wait, so frame
    // 90 comes 89 s into it and is still held, and frame 91 comes at 90 s and is released.
    for (int s = 0; s < 100 && frame(p, kS); ++s) ++held;
    EXPECT_EQ(held, 90);
    EXPECT_EQ(count("[precache] no pipeline finished for"), 4u);  // at 20, 40, 60 and 80 s
    EXPECT_TRUE(
        logged("[precache] no pipeline finished for 20 s: 5 pending, 4 threads; no creation running (the "
               "pipeline workers are not taking work)"));
    EXPECT_TRUE(
        logged("[precache] gave up waiting after 90 s without progress: the game continues, 5 pipelines are "
               "still pending (a draw that needs one waits for it)"));
    EXPECT_TRUE(p.started());
    // The same work does not hold the game again.
    for (int s = 0; s < 200; ++s) EXPECT_FALSE(frame(p, kS));
    // New work (a settings change) holds it again.
    batch(3);
    // The new hold covers everything pending: the 5 pipelines given up on before plus the 3 new
    // ones, which makes the 8 in the log.
    EXPECT_TRUE(frame(p));
    EXPECT_TRUE(logged("[precache] game held for 8 pipelines"));
}

TEST_F(PreparationTest, AStallNamesTheCreationsRunningInTheDriverAndItsEnd) {
    Preparation p = make();
    batch(10);
    // This text is returned by the stuckBuilds service and takes the place of the "no creation
    // running" ending in the stall line.
    stuck = "config 00000000000000aa (type 1) for 12 s";
    for (int s = 0; s < 25; ++s) ASSERT_TRUE(frame(p, kS));
    EXPECT_TRUE(
        logged("[precache] no pipeline finished for 20 s: 10 pending, 4 threads; creations running for over "
               "10 s (graphics driver): config 00000000000000aa (type 1) for 12 s"));
    // The 25 frames so far reach 24 s after the first, so the next frame sees the progress at 25
    // s, with 10 - 2 = 8 pending.
    build(2);
    EXPECT_TRUE(frame(p, kS));
    EXPECT_TRUE(logged("[precache] pipelines are being built again after 25 s (8 pending)"));
    // The clock starts over: no give-up at 90 s from the start.
    for (int s = 0; s < 70; ++s) ASSERT_TRUE(frame(p, kS));
}

TEST_F(PreparationTest, AWarmCacheStartsTheGameWhileTheRestLoads) {
    Switches sw;
    sw.warm = true;
    sw.log = true;
    Preparation p = make(sw);
    batch(1000);
    EXPECT_TRUE(frame(p));
    // The pipelines finish and the same number count as loaded from the cache, with no miss. That
    // makes the cache warm while 1000 - 256 = 744 are still pending.
    build(256);
    st.blob_cache.loaded = 256;
    EXPECT_TRUE(frame(p));  // warm from here on
    EXPECT_TRUE(frame(p));  // the third preparation frame
    // Being warm does not shorten the minimum of three preparation frames; the release comes on
    // the fourth.
    EXPECT_FALSE(frame(p));
    EXPECT_TRUE(
        logged("[precache] shader cache warm (256 pipelines loaded, none compiled): the other 744 load in the "
               "background"));
    EXPECT_TRUE(logged("256 pipelines built, 744 loading in the background"));
    // Too many lookups miss: the game is held for the rest.
    st.blob_cache.missed = 8;
    EXPECT_TRUE(frame(p));
    EXPECT_TRUE(
        logged("[precache] shader cache incomplete (8 lookups missed): game held while the remaining 744 "
               "pipelines are built"));
    EXPECT_TRUE(logged("[precache] game held for 744 pipelines"));
    // Once held again, the game waits for all of the rest and not just for another warm share. The
    // loaded count stays at 256 in the last line because build() does not change it.
    build(744);
    EXPECT_FALSE(frame(p));
    EXPECT_TRUE(logged("[precache] resumed after "));
    EXPECT_TRUE(logged("[precache] shader cache now: 256 loaded, 8 missed"));
}

TEST_F(PreparationTest, BackgroundLoadingThatCompletesSaysSo) {
    Switches sw;
    sw.warm = true;
    Preparation p = make(sw);
    batch(600);
    EXPECT_TRUE(frame(p));
    build(300);
    st.blob_cache.loaded = 300;
    EXPECT_TRUE(frame(p));
    EXPECT_TRUE(frame(p));
    EXPECT_FALSE(frame(p));
    // These steps give the "worst 40.0 ms" in the log; the frames before and after them move the
    // clock by only 16 ms.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(frame(p, 40 * kMs));
    build(300);
    EXPECT_FALSE(frame(p));
    EXPECT_TRUE(logged("[precache] background loading done after "));
    EXPECT_TRUE(logged("(game frames meanwhile: 6, worst 40.0 ms)"));
    EXPECT_TRUE(logged("[precache] shader cache after loading: 300 loaded"));
}

TEST_F(PreparationTest, TheWindowSaysWhyShadersAreCompiled) {
    struct Case {
        // `rows` is the number of entries in the cache file when it was opened, `previous_run`
        // above 0 marks a session that ended early, and `reason` is only the beginning of the
        // expected text.
        const char* what;
        std::uint32_t rows, loaded, missed, previous_run;
        bool unusable, cleared, after_start;
        const char* reason;
    };
    // Some rows meet several conditions and so fix which reason wins. "unclean end" differs from
    // "new shaders" only in previous_run. "unusable file" and "caches cleared" also have no rows,
    // as a first start does, and the cleared one has an unclean end as well. For another card the
    // misses far outnumber the loads, 40 to 1, while new shaders are 5 misses to 40 loads.
    const Case cases[] = {
        {"first start", 0, 0, 5, 0, false, false, false, "First start with this shader cache: this happens once."},
        {"new shaders", 50, 40, 5, 0, false, false, false,
         "Some shaders are new (new graphics settings or a game update)"},
        {"another card", 50, 1, 40, 0, false, false, false, "The shader cache is from another graphics card or driver"},
        {"unclean end", 50, 40, 5, 1, false, false, false, "The last session ended before all shaders were built"},
        {"unusable file", 0, 0, 0, 0, true, false, false, "The shader cache file cannot be used"},
        {"caches cleared", 0, 0, 5, 2, false, true, false, "The game crashed at startup several times in a row"},
        {"settings change", 50, 40, 5, 0, false, false, true,
         "New graphics settings: the game continues when this is done."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one fixture, so the counters of the row before must go. This also drops
        // the worker and session values set in the constructor, which no check here reads.
        st = prism::pipeline::PipelineCacheStatus{};
        st.blob_cache.rows_at_open = c.rows;
        st.blob_cache.unusable = c.unusable;
        st.previous_run = c.previous_run;
        st.caches_cleared = c.cleared;
        Preparation p = make();
        // An empty batch lets the game start on the fourth frame, so the batch that follows is a
        // hold in a running game and not startup preparation.
        if (c.after_start) {
            batch(0);
            for (int i = 0; i < 4; ++i) frame(p);
            ASSERT_TRUE(p.started());
        }
        batch(20);
        st.blob_cache.loaded = c.loaded;
        // This frame begins the hold. The misses are raised only after it, so that they count as
        // new since the hold's start.
        ASSERT_TRUE(frame(p));
        st.blob_cache.missed = c.missed;  // misses of this batch
        EXPECT_FALSE(p.progressView().visible) << "nothing within 0.3 s of the hold's start";
        // 5 of 20 pipelines give the title's count and the bar's 0.25. The 400 ms step then passes
        // the 0.3 s during which nothing is shown.
        build(5);
        ASSERT_TRUE(frame(p, 400 * kMs));
        EXPECT_TRUE(last_view.visible);
        EXPECT_EQ(last_view.title, "Compiling shaders for your graphics card... 5 / 20");
        EXPECT_TRUE(last_view.bar);
        EXPECT_FLOAT_EQ(last_view.fraction, 0.25f);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the text may go on after it. The whole text is printed on failure.
        EXPECT_EQ(last_view.reason.rfind(c.reason, 0), 0u) << last_view.reason;
    }
}

TEST_F(PreparationTest, LoadingFromTheCacheShowsACountOnlyForLongWaits) {
    Preparation p = make();
    batch(40);
    ASSERT_TRUE(frame(p));
    // No lookup has missed, so the window speaks of loading and not of compiling. After 0.5 s it
    // is visible but has neither bar nor count.
    ASSERT_TRUE(frame(p, 500 * kMs));
    EXPECT_EQ(last_view.title, "Loading...");
    EXPECT_FALSE(last_view.bar);
    ASSERT_TRUE(frame(p, 3 * kS));
    EXPECT_EQ(last_view.title, "Loading...") << "fewer than 64 pipelines";
    batch(200);  // a new batch: its own hold
    // A fresh Preparation finds all 40 + 200 pipelines pending and starts its own clock, so 3 s
    // later it shows 100 of 240.
    Preparation q = make();
    ASSERT_TRUE(frame(q));
    build(100);
    ASSERT_TRUE(frame(q, 3 * kS));
    EXPECT_EQ(last_view.title, "Loading shaders... 100 / 240");
    EXPECT_TRUE(last_view.reason.empty());
}

TEST_F(PreparationTest, HeldFramesArePaced) {
    struct Case {
        const char* what;
        Switches::Hold hold;
        double fps;
        float refresh;
        std::int64_t interval;
    };
    // At 30 Hz the automatic interval is two refreshes, 2 / 30 s, cut to whole nanoseconds. At 144
    // Hz two refreshes would be only 13.9 ms, and 50 ms applies, as it does with no known rate.
    // "off" still paces at 8 ms; only "none" does not sleep at all.
    const Case cases[] = {
        {"automatic, 144 Hz", Switches::Hold::kAutomatic, 0, 144, 50 * kMs},
        {"automatic, 30 Hz", Switches::Hold::kAutomatic, 0, 30, 66666666},
        {"automatic, no rate", Switches::Hold::kAutomatic, 0, 0, 50 * kMs},
        {"20 per second", Switches::Hold::kRate, 20, 144, 50 * kMs},
        {"off", Switches::Hold::kOff, 0, 144, 8 * kMs},
        {"none", Switches::Hold::kNone, 0, 144, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Switches sw;
        sw.hold = c.hold;
        sw.holdFps = c.fps;
        refresh = c.refresh;
        Preparation p = make(sw);
        EXPECT_EQ(p.holdInterval(), c.interval);
        sleeps.clear();
        p.paceHeldFrame(1.0);
        p.paceHeldFrame(1.0);
        if (c.interval == 0) {
            EXPECT_TRUE(sleeps.empty());
            continue;
        }
        // The fake sleep leaves the clock exactly on the deadline, so the second call has a full
        // interval ahead of it again.
        ASSERT_EQ(sleeps.size(), 2u);
        EXPECT_EQ(sleeps[0], c.interval);
        EXPECT_EQ(sleeps[1], c.interval);
    }
    // A frame that comes late starts the count anew instead of catching up.
    Preparation p = make();
    refresh = 0;
    sleeps.clear();
    // This call sleeps 50 ms and sets the first deadline. A frame 30 ms after it aims at 50 ms
    // after that deadline, so 20 ms remain. One 200 ms after its deadline is 150 ms too late for
    // the next, and gets a full 50 ms from the current time.
    p.paceHeldFrame(0);
    now += 30 * kMs;  // within one interval of the last deadline
    p.paceHeldFrame(0);
    EXPECT_EQ(sleeps.back(), 20 * kMs);
    now += 200 * kMs;  // far behind
    p.paceHeldFrame(0);
    EXPECT_EQ(sleeps.back(), 50 * kMs);
}

TEST_F(PreparationTest, AllThreadsBuildWhileTheGameIsHeldForCachedShaders) {
    Switches sw;
    sw.log = true;
    Preparation p = make(sw);
    batch(30);
    EXPECT_TRUE(frame(p));
    // The comparison is with the whole list, so it also shows that the boost was requested once.
    ASSERT_EQ(boosts, std::vector<bool>({true}));
    EXPECT_TRUE(logged("[precache] creation threads: all but one, max 16 (held, loading from the cache)"));
    st.blob_cache.missed = 1;  // compiling: the game's threads keep theirs
    EXPECT_TRUE(frame(p));
    // A single miss is enough to give up the boost, even though the game is still held.
    ASSERT_EQ(boosts, std::vector<bool>({true, false}));
    EXPECT_TRUE(logged("[precache] creation threads: default"));
}

TEST_F(PreparationTest, TheExportRunsWhenTheGameStarts) {
    Switches sw;
    sw.exportPath = "/tmp/list.bin";
    sw.exportExit = true;
    Preparation p = make(sw);
    batch(0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(frame(p));
    // Nothing may be exported while the game is held; the list is written on the frame that starts
    // it.
    EXPECT_TRUE(exported.empty());
    EXPECT_FALSE(frame(p));
    EXPECT_EQ(exported, std::vector<std::string>({"/tmp/list.bin"}));
    // The service only counts the request to exit, so the test goes on after it.
    EXPECT_EQ(exits, 1);
}

TEST_F(PreparationTest, AfterTheStartARunningGameShowsWhatIsStillCompiled) {
    Switches sw;
    // Without waiting, the game runs from the second frame with all 10 pipelines pending, the
    // state this test needs.
    sw.precacheWait = false;
    sw.log = true;
    Preparation p = make(sw);
    batch(10);
    EXPECT_TRUE(frame(p));
    st.blob_cache.missed = 2;
    EXPECT_FALSE(frame(p));
    // The clock is moved and reportFrame() called directly, without frame(), so that one game
    // frame lasts 5000 ms and the returned note can be checked.
    now += 5 * kS;
    CompilingNote note = p.reportFrame();
    EXPECT_TRUE(note.visible);
    EXPECT_EQ(note.text, "Compiling shaders: 10 left");
    EXPECT_TRUE(logged("[precache] slow frame 1: 5000.0 ms"));
    build(10);
    now += 16 * kMs;
    // With nothing pending the note disappears, and the same call writes the summary. Its 3 frames
    // are those reported since the start: the released one, the slow one and this one. The held
    // frame is not among them.
    EXPECT_FALSE(p.reportFrame().visible);
    EXPECT_TRUE(logged("[precache] all 10 known pipelines ready after "));
    EXPECT_TRUE(
        logged("s: precache 0/10, pending 10, demand-created 0, stalled draws 0 (0.0 ms total, max 0.0 ms), "
               "dropped draws 0, worst frame 5000.0 ms over 3 frames, 4 threads"));
}

}  // namespace
}  // namespace port::precache
