// The present driver, the present clock, reset and the statistics.
#include "src/recomp/game/interp/present.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/judder.h"
#include "src/recomp/game/interp/pairing.h"
#include "src/recomp/game/interp/replay.h"
#include "src/recomp/game/interp/replay_hooks.h"
#include "src/recomp/game/interp/replay_internal.h"
#include "src/recomp/game/interp/replay_switches.h"
#include "src/recomp/game/interp/switches.h"

namespace recomp::interp {

namespace {

// Each display frame picks two tapes and an alpha, hands them to the replay, and keeps the books
// on what was shown. A present copies tape handles under the publication lock, lets the clock
// choose the pair from that private list, replays it, then writes the logs and five-second
// statistics. The clock runs in a fixed order: smooth the present time, date new tapes, measure
// latency, move the shown position, then find the bracketing pair. State lives in file globals, so
// the tape list has to be filled before the clock is asked.
constexpr double kOldestWindow = 0.1;
// Counts handles, not presents: a blended present pushes two, so 8 entries cover the last four
// such presents.
constexpr u32 kKeepAlive = 8;
// The trim loop runs while the retired queue has at least this many entries, which leaves at most
// kRetiredKept of them.
constexpr u32 kRetiredTrim = kRetiredKept + 1;

PresentClock g_clock;
bool g_clockBased = false;
// Scratch copy of the published history. It is filled at the start of a clocked present, read by
// presentClock and cleared once the pair is chosen, so it holds no tapes between presents.
std::vector<TapeRef> g_list;
std::deque<TapeRef> g_keepAlive;
s64 (*g_presentTime)() = nullptr;
u64 (*g_frameCount)() = nullptr;
FrameDumps g_dumps;

// What lastPresentInfo reports; the menu reads it on the main thread, the
// pacing too.
std::mutex g_infoMutex;
PresentInfo g_info;

// Sums since the last printed line. The per-tape figures grow once for each newly shown tape, the
// per-present ones on each present, so the two groups are divided by different counts.
struct Stats {
    s64 lastTime = 0;       // steady ns of the last statistics, 0 none yet
    u64 lastPublished = 0;  // newest published sequence then
    bool published = false;
    u32 presents = 0, tapes = 0;
    u32 lastRetraces = 0xFFFFFFFF;
    double bytes = 0, arrays = 0, textures = 0, paired = 0, unpaired = 0, untagged = 0;
    double close = 0, arraysUs = 0, copy = 0, pairing = 0, identity = 0, cut = 0;
    double presentMicros = 0;
    u32 cutPresents = 0;
    s64 lastTrace = 0;
};
Stats g_stats;
u32 g_presentCount = 0;

// Takes its argument by value because nth_element reorders it. The queue must not be empty, or the
// last line would index past the end. For an even count it gives the upper middle value: 1, 2, 3,
// 4 yields 3.
double median(std::deque<u32> values) {
    std::vector<u32> v(values.begin(), values.end());
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

template <typename T>
void pushBounded(std::deque<T>& q, T v, size_t cap) {
    q.push_back(std::move(v));
    while (q.size() > cap) q.pop_front();
}

// The base is read on first use rather than at static initialisation, and it is the judder log's
// own base, so clock times and log times can be compared directly.
PresentClock& clock() {
    if (!g_clockBased) {
        g_clockBased = true;
        g_clock.base = interpJudderBase();
    }
    return g_clock;
}

double secondsSince(s64 base, s64 ns) { return static_cast<double>(ns - base) / 1e9; }

void storeInfo(const PresentInfo& info) {
    std::lock_guard<std::mutex> lock(g_infoMutex);
    g_info = info;
}

void printStatistics(s64 now, u64 newestPublished) {
    Stats& s = g_stats;
    ReplayCounters& c = replayCounters();
    PresentClock& k = clock();
    // The floor keeps the divisions below finite, and the counts are raised to at least 1 for the
    // same reason.
    const double secs = std::max(1e-9, static_cast<double>(now - s.lastTime) / 1e9);
    const double presents = std::max<u32>(s.presents, 1), tapes = std::max<u32>(s.tapes, 1);
    // The sequences are unsigned, so the smaller one is subtracted; a newest sequence below the
    // remembered one gives 0 instead of wrapping to a huge rate.
    const double published =
        s.published ? static_cast<double>(newestPublished - std::min(newestPublished, s.lastPublished)) / secs : 0.0;
    const double lag = k.clockPresents ? k.totalLag / k.clockPresents * 1000.0 : 0.0;
    logf(
        "[interp] presented %.1f fps, game %.1f fps (shown %.1f), tape %.0f KiB + arrays %.0f KiB + new texture copies "
        "%.0f KiB, per tape %.0f paired / %.0f unpaired / %.0f untagged values; per present %u blended / %u snapped / "
        "%u from the newest frame under the camera; %u cut presents; tape close %.2f ms (guest: arrays %.2f, copy "
        "%.2f, pairing %.2f, identity check %.2f, cut %.2f), replay %.2f ms (host); shown %.1f ms behind the newest "
        "game frame, %u stalls, %u resyncs; phase lock +%.1f ms (%u wraps)",
        s.presents / secs, published, s.tapes / secs, s.bytes / tapes / 1024, s.arrays / tapes / 1024,
        s.textures / tapes / 1024, s.paired / tapes, s.unpaired / tapes, s.untagged / tapes,
        static_cast<u32>(c.blended / presents), static_cast<u32>(c.snapped / presents),
        static_cast<u32>(c.rebuilt / presents), s.cutPresents, s.close / tapes / 1000, s.arraysUs / tapes / 1000,
        s.copy / tapes / 1000, s.pairing / tapes / 1000, s.identity / tapes / 1000, s.cut / tapes / 1000,
        s.presentMicros / presents / 1000, lag, k.lateCount, k.resyncCount,
        k.phaseOffset > 0 ? (k.phaseOffset - k.latency) * 1000 : 0.0, k.phaseWraps);
    k.phaseWraps = 0;
    k.totalLag = 0;
    k.clockPresents = 0;
    k.lateCount = 0;
    k.resyncCount = 0;
    logJudderStatistics();
    if (c.lightsPaired || c.lightsNew)
        logf(
            "[interp] extra lights per present: %.1f blended by identity, %.1f without partner (%.2f whose identity "
            "jumped >200 units)",
            c.lightsPaired / presents, c.lightsNew / presents, c.lightsRejected / presents);
    c.lightsPaired = c.lightsNew = c.lightsRejected = 0;
    if (c.projectionCopies)
        logf("[interp] unpaired projections per present given an identical projection's blend: %.2f",
             c.projectionCopies / presents);
    c.projectionCopies = 0;
    if (c.coloursBlended + c.coloursSwitched)
        logf(
            "[interp] colour registers per present: %.1f blended, %.1f switched (jumped); model instances blended "
            "linearly %.1f, switched %.1f; particles shown at the game frame (turned back) %.1f; born moving along "
            "their step %.1f",
            c.coloursBlended / presents, c.coloursSwitched / presents, c.instancesLinear / presents,
            c.instancesSwitched / presents, c.turnedBack / presents, c.stepSnaps / presents);
    c.coloursBlended = c.coloursSwitched = 0;
    c.instancesLinear = c.instancesSwitched = 0;
    c.turnedBack = c.stepSnaps = 0;
    if (c.skinnedLinear || c.rigidPivoted)
        logf(
            "[interp] own-camera scenes per present: %.1f skinned model instances blended entrywise, %.1f rigid model "
            "matrices blended about their draw",
            c.skinnedLinear / presents, c.rigidPivoted / presents);
    c.skinnedLinear = c.rigidPivoted = 0;
    if (c.pictures2dBlended || c.pictures2dCaptured)
        logf(
            "[interp] 2D pictures that moved, per present: %.2f blended, %.2f as captured (not the same picture, "
            "glyph-sized or jumped)",
            c.pictures2dBlended / presents, c.pictures2dCaptured / presents);
    c.pictures2dBlended = c.pictures2dCaptured = 0;
    if (c.textBoxes)
        logf(
            "[interp] text boxes per present: %.2f blended as one layout (box moving %.2f, text scrolling %.2f, "
            "letters fading in %.2f)",
            c.textBoxes / presents, c.textBoxesMoving / presents, c.textBoxesScrolling / presents,
            c.textBoxesFading / presents);
    c.textBoxes = c.textBoxesMoving = c.textBoxesScrolling = c.textBoxesFading = 0;
    if (c.arraysBlended)
        logf("[interp] %.1f CPU-deformed position arrays blended per present", c.arraysBlended / presents);
    c.arraysBlended = 0;
    c.blended = c.snapped = c.rebuilt = 0;
    // Clearing the whole struct also forgets the last trace time and the last retrace stamp. The
    // tape on screen is therefore counted again in the next window, and the next trace line shows
    // a dt of 0.
    const s64 keepTime = now;
    s = Stats{};
    s.lastTime = keepTime;
    s.lastPublished = newestPublished;
    s.published = true;
}

void noteStatistics(const Tape& newest, s64 started, u64 newestPublished) {
    Stats& s = g_stats;
    const s64 now = steadyNanos();
    s.presentMicros += static_cast<double>(now - started) / 1000.0;
    ReplayCounters& c = replayCounters();
    if (switches().trace) {
        const double dt = s.lastTrace ? static_cast<double>(now - s.lastTrace) / 1e6 : 0.0;
        s.lastTrace = now;
        logf(
            "[interp] alpha %.3f dt %.1f ms tape %u%s, snapped pos %u nrm %u tex %u proj %u light %u verts %u, paired "
            "%u unpaired %u untagged %u",
            g_info.alpha, dt, newest.retraces, newest.cut ? " (cut)" : "", c.snaps[0], c.snaps[1], c.snaps[2],
            c.snaps[3], c.snaps[4], c.snaps[5], newest.pairedCount, newest.unpairedCount, newest.untaggedCount);
        // These counts are cleared after each trace line, so while tracing they describe a single
        // present.
        for (int k = 0; k < 6; ++k) c.snaps[k] = 0;
    }
    ++s.presents;
    // One tape is usually shown by several presents: at four presents per game frame its sizes and
    // timings must enter the sums once, not four times. A changed retrace stamp marks a new tape.
    if (newest.retraces != s.lastRetraces) {
        s.lastRetraces = newest.retraces;
        ++s.tapes;
        s.bytes += static_cast<double>(newest.bytes.size());
        s.arrays += static_cast<double>(newest.arrayBytes);
        s.textures += static_cast<double>(newest.textureBytes);
        s.paired += newest.pairedCount;
        s.unpaired += newest.unpairedCount;
        s.untagged += newest.untaggedCount;
        s.close += newest.closeMicros;
        s.arraysUs += newest.arraysMicros;
        s.copy += newest.copyMicros;
        s.pairing += newest.pairingMicros;
        s.identity += newest.identityMicros;
        s.cut += newest.cutMicros;
    }
    // The first present opens the measuring window and prints nothing, since there is no earlier
    // time to measure from.
    if (s.lastTime == 0) {
        s.lastTime = now;
        s.lastPublished = newestPublished;
        return;
    }
    if (now - s.lastTime >= 5'000'000'000LL) printStatistics(now, newestPublished);
}

}  // namespace

// ---- the clock ---------------------------------------------------------------------

double PresentClock::displayTime(const Tape& t) const {
    // Searched from the newest end because the tapes being shown are the recent ones. A tape
    // without a noted arrival falls back to its unsmoothed retrace stamp.
    for (auto it = arrivals.rbegin(); it != arrivals.rend(); ++it)
        if (it->first == t.sequence) return it->second;
    return t.retraces * kFieldSeconds;
}

void PresentClock::noteArrivals(const std::vector<TapeRef>& list) {
    for (const TapeRef& t : list) {
        // The list overlaps from present to present, so a tape is dated once, on first sight; its
        // moment then stays fixed while it is being blended.
        if (!t || t->sequence <= lastArrivalSeq) continue;
        double e = t->retraces * kFieldSeconds;
        // Smoothing needs an unbroken run of sequences. After a gap the recent frame lengths no
        // longer apply, so they are dropped and the raw stamp is taken.
        if (lastArrivalSeq != 0 && t->sequence == lastArrivalSeq + 1 && !arrivals.empty()) {
            pushBounded(retraceDeltas, t->retraces - lastArrivalRetraces, 15);
            const double v = median(retraceDeltas);
            // The typical frame length in seconds, capped at 0.1001, which is six fields; a median
            // of 0 counts as one field.
            const double w = v > 6 ? 0.1001 : (v > 0 ? v * kFieldSeconds : kFieldSeconds);
            const double pred = arrivals.back().second + w;
            // Within one and a half fields of the prediction, a tape moves a tenth of the way to
            // its stamp. With a median of 2 fields and the last tape at 1.0000, the prediction is
            // 1.0334; a stamp of 1.0501 becomes about 1.0350. A larger difference is taken as real
            // and the stamp stands.
            if (!(std::fabs(e - pred) > 0.025025)) e = pred + 0.1 * (e - pred);
        } else {
            retraceDeltas.clear();
        }
        pushBounded(arrivals, std::make_pair(t->sequence, e), 32);
        lastArrivalSeq = t->sequence;
        lastArrivalRetraces = t->retraces;
    }
}

ClockPick PresentClock::pick(s64 ns, const std::vector<TapeRef>& list, bool phaseLock) {
    ClockPick out;
    if (list.empty()) return out;
    // The present time is smoothed first, since the position later advances by the smoothed step
    // rather than by the raw interval.
    const double t = secondsSince(base, ns);
    double step = 0;
    if (lastRaw < 0) {
        smoothed = t;
    } else {
        const double dt = t - lastRaw;
        // Pauses of 0.1 s or more and backward times do not teach the period. Other intervals pull
        // it by 5 percent, limited to between 2 ms and a fifteenth of a second.
        if (dt > 0 && dt < 0.1) period += (std::clamp(dt, 0.002, 1.0 / 15.0) - period) * 0.05;
        const double predicted = smoothed + period;
        const double err = t - predicted;
        // Up to 4 ms of error is treated as jitter: a present 2 ms late shifts the smoothed time
        // by 0.2 ms. Beyond that the clock jumps to the real time.
        smoothed = std::fabs(err) > 0.004 ? t : predicted + 0.1 * err;
        step = smoothed - prevSmoothed;
    }
    prevSmoothed = smoothed;
    lastRaw = t;

    noteArrivals(list);
    const size_t n = list.size();
    for (size_t i = 1; i < n; ++i) {
        if (list[i]->sequence <= lastSampledSeq) continue;
        lastSampledSeq = list[i]->sequence;
        // One sample per tape: the delay from the older tape's moment to the newer one's capture.
        // If the older stands at 1.000 and the newer is captured at 1.045, the sample is 0.045;
        // showing 45 ms behind then reaches the older tape just as the newer becomes available.
        if (list[i]->pairedWith == list[i - 1].get())
            pushBounded(latencySamples, secondsSince(base, list[i]->captureTime) - displayTime(*list[i - 1]), 90);
    }
    if (!latencySamples.empty()) {
        std::vector<double> sorted(latencySamples.begin(), latencySamples.end());
        std::sort(sorted.begin(), sorted.end());
        const double m = sorted[sorted.size() / 2];
        double hi = m;
        // The slowest ordinary delay counts, not the average, so that the newer tape is usually
        // there in time. Samples more than 50 ms above the median are ignored: 40, 42, 50 and 200
        // ms have the median 50 and give 50 ms, plus a 1.5 ms margin.
        for (double v : sorted)
            if (v <= m + 0.05) hi = std::max(hi, v);
        latency = hi + 0.0015;
    }
    double target = smoothed - latency;
    const double newestTime = displayTime(*list.back());
    if (phaseLock && retraceDeltas.size() >= 4 && period > 0) {
        // Presents per game frame. Two fields per frame at 60 presents a second gives about 2.002,
        // close enough to 2 to lock. A ratio near 1, or one far from a whole number, cancels the
        // lock.
        const double ratio = median(retraceDeltas) * kFieldSeconds / period;
        const double r = std::round(ratio);
        if (r >= 2 && r <= 16 && std::fabs(ratio - r) < 0.08) {
            double off = phaseOffset > 0 ? phaseOffset : latency;
            const double c = (smoothed - off - newestTime) / period;
            // Steers the presents towards the middle of a period measured from the newest tape,
            // where jitter is least likely to push one across a frame boundary. A fractional part
            // of 0.8 lengthens the offset by 0.03 periods, which brings the next one nearer to
            // 0.5.
            off += 0.1 * (c - std::floor(c) - 0.5) * period;
            // The offset is brought back near the measured latency in whole periods, which leaves
            // the phase unchanged. At most four steps are taken per present in each direction.
            for (int k = 0; k < 4 && off < latency - 0.25 * period; ++k) {
                off += period;
                ++phaseWraps;
            }
            for (int k = 0; k < 4 && off > latency + period; ++k) {
                off -= period;
                ++phaseWraps;
            }
            phaseOffset = off;
            target = smoothed - off;
        } else {
            phaseOffset = 0;
        }
    }
    if (locked) {
        const double expected = position + step;
        // More than 0.1 s from the target the position jumps. Otherwise it advances with the
        // present step and corrects by a tenth of the error, at most 5 percent of the step. With a
        // 16 ms step, a target 20 ms ahead asks for 2 ms and gets 0.8, so the speed of motion
        // changes little.
        if (std::fabs(target - expected) > 0.1) {
            ++resyncCount;
            position = target;
        } else {
            // A step backwards (the present time went back) bounds the same way.
            const double bound = 0.05 * std::fabs(step);
            position = expected + std::clamp(0.1 * (target - expected), -bound, bound);
        }
    } else {
        position = target;
        locked = 1;
    }
    // A non-finite position would poison later presents through the sum above, so the newest
    // tape's moment is used and the next present starts again from its target.
    if (!std::isfinite(position)) {
        position = newestTime;
        locked = 0;
    }
    ++clockPresents;
    lateNow = position > newestTime;
    totalLag += std::max(newestTime - position, 0.0);
    // Nothing exists beyond the newest tape, so the position stops there. After 31 late presents
    // in a row the latency samples are discarded and the lock released; the old latency stays in
    // use until a new sample arrives.
    if (position > newestTime) {
        position = newestTime;
        ++lateCount;
        if (++consecutiveLate >= 31) {
            latencySamples.clear();
            consecutiveLate = 0;
            locked = 0;
        }
    } else {
        consecutiveLate = 0;
    }
    // The position lies more than kOldestWindow before the oldest tape held, so the next present
    // goes straight to its target instead of creeping forward.
    if (displayTime(*list.front()) - kOldestWindow > position) locked = 0;
    // Leaves index at -1, but only after the clock has advanced, so the timing is already running
    // when a second tape arrives.
    if (n < 2) return out;
    size_t j = 1;
    while (position > displayTime(*list[j]) && j < n - 1) ++j;
    const double a = displayTime(*list[j - 1]), b = displayTime(*list[j]);
    if (a < b) {
        // Across a gap longer than six fields the blend covers just the last 33 ms. With tapes at
        // 1.0 and 1.5 it starts near 1.467: at 1.2 alpha is 0 and the older tape holds, at 1.483
        // it is about 0.5. Equal moments skip this and keep alpha 1.
        const double start = b - a > 0.1001 ? b - 0.033366667 : a;
        out.alpha = static_cast<float>(std::clamp((position - start) / (b - start), 0.0, 1.0));
    }
    out.index = static_cast<s32>(j);
    return out;
}

void PresentClock::reset() {
    // The base survives because the judder log goes on writing times relative to it.
    const s64 keep = base;
    *this = PresentClock{};
    base = keep;
}

PresentClock& presentClockState() { return clock(); }

// Relies on the list that present has just filled; with an empty list it returns the default pick
// and leaves the clock untouched.
ClockPick presentClock(s64 ns) { return clock().pick(ns, g_list, switches().phaseLock); }

// ---- seams ---------------------------------------------------------------------------

void setPresentTimeSource(s64 (*source)()) { g_presentTime = source; }
s64 presentTimeNow() { return g_presentTime ? g_presentTime() : steadyNanos(); }
void setFrameCountSource(u64 (*source)()) { g_frameCount = source; }
void installFrameDumps(const FrameDumps& dumps) { g_dumps = dumps; }
u64 acquireDump(const char* name) { return g_dumps.acquire ? g_dumps.acquire(name) : 0; }
// Without an installed service a dump counts as complete, so a caller waiting for completion is
// not held up.
bool completeDump(u64 buffer) { return g_dumps.complete ? g_dumps.complete(buffer) : true; }
void flushDumpReadbacks() {
    if (g_dumps.flushReadbacks) g_dumps.flushReadbacks();
}
void handJudderPair(const TapeRef& previous, const TapeRef& newest) { takeJudderPair(previous, newest); }

// ---- the driver ----------------------------------------------------------------------

bool present(bool alone) {
    // Test mode replaces the whole present, but a request to show a tape alone still takes the
    // normal path.
    if (!alone && switches().test) return presentTest();
    const s64 now = steadyNanos();
    float alpha = 1.0f;
    TapeRef previous, newest;
    const bool old = alone || switches().pacingOld;
    if (old) {
        withPublication([&](Publication& p) {
            previous = p.previous;
            newest = p.newest;
        });
        if (!newest) return false;
        if (previous && !alone) {
            // The stamps are unsigned, so the conversion to double comes before the subtraction.
            // Two fields apart is about 33.4 ms; 10 ms after the newest capture alpha is then
            // about 0.3. The limits keep the interval usable when stamps are equal or far apart.
            const double interval =
                std::clamp((static_cast<double>(newest->retraces) - previous->retraces) * kFieldSeconds, 0.008, 0.1);
            alpha = static_cast<float>(
                std::clamp(static_cast<double>(now - newest->captureTime) / 1e9 / interval, 0.0, 1.0));
        }
    } else {
        withPublication([&](Publication& p) { g_list.assign(p.history.begin(), p.history.end()); });
        if (g_list.empty()) return false;
        const ClockPick pick = presentClock(presentTimeNow());
        alpha = pick.alpha;
        // With a single tape there is no pair: previous stays null and the tape is shown as
        // captured.
        if (pick.index < 0) {
            newest = g_list.back();
        } else {
            newest = g_list[static_cast<size_t>(pick.index)];
            previous = g_list[static_cast<size_t>(pick.index) - 1];
            if (pick.index >= 2) {
                const u64 keepFrom = previous->sequence;
                // Declared outside the locked section so that the last handles are released after
                // the lock is gone; freeing a tape there would hold up whoever publishes the next
                // one.
                std::vector<TapeRef> dropped;
                withPublication([&](Publication& p) {
                    // Tapes before the pair's older one are no longer needed for blending. They
                    // move to the retired queue rather than being dropped at once.
                    while (!p.history.empty() && p.history.front()->sequence < keepFrom) {
                        p.retired.push_back(std::move(p.history.front()));
                        p.history.pop_front();
                    }
                    while (p.retired.size() >= kRetiredTrim) {
                        dropped.push_back(std::move(p.retired.front()));
                        p.retired.pop_front();
                    }
                });
            }
        }
        g_list.clear();
    }
    const bool blend = !alone && previous;
    PresentInfo info;
    {
        std::lock_guard<std::mutex> lock(g_infoMutex);
        info = g_info;
    }
    info.presentCount = ++g_presentCount;
    info.shownSequence = newest->sequence;
    info.newestFrame = newest->gameFrame;
    info.alpha = blend ? alpha : 1.0f;
    info.late = clock().lateNow;
    // Cleared after it is copied, so a present that does not run the clock does not report an
    // earlier present's lateness.
    clock().lateNow = 0;
    u64 newestPublished = 0;
    // Read again here because a newer tape may have been published than the one being shown.
    withPublication([&](Publication& p) {
        if (!p.newest) return;
        info.newestSequence = p.newest->sequence;
        info.newestCaptureSeconds = static_cast<double>(p.newest->captureTime) / 1e9;
        newestPublished = p.newest->sequence;
    });
    storeInfo(info);

    LogFile& judder = interpJudderLog();
    if (judder.isOpen()) {
        // The shown moment in retraces: between tapes at 100 and 102 with alpha 0.25 it is 100.5.
        const double pos =
            blend ? previous->retraces + (static_cast<double>(newest->retraces) - previous->retraces) * alpha
                  : newest->retraces;
        judder.printf(
            "R %.1f %llu %llu %.4f %.3f %.2f %u %llu\n", static_cast<double>(now - interpJudderBase()) / 1000.0,
            static_cast<unsigned long long>(newest->sequence),
            static_cast<unsigned long long>(blend ? previous->sequence : 0), info.alpha, pos, clock().latency * 1000.0,
            info.presentCount, static_cast<unsigned long long>(g_frameCount ? g_frameCount() : 0));
    }
    u64 dump = 0;
    if (replaySwitches().presentDump && newest->dumpCopyOffset != kNoDumpCopy) {
        char name[64];
        // Frame 120 in present 45 at alpha 0.5 gives f00120_p000045_a0500.
        std::snprintf(name, sizeof name, "f%05u_p%06u_a%04d", newest->dumpFrame, info.presentCount,
                      static_cast<int>(std::lroundf(info.alpha * 1000.0f)));
        dump = acquireDump(name);
    }
    setReplayPresentCount(info.presentCount);
    // A null older tape asks for the newest as captured, which is how the alone case avoids
    // blending although a previous tape may exist.
    replayBlended(alone ? nullptr : previous.get(), *newest, alpha, dump);
    handJudderPair(previous, newest);
    if (!alone) {
        // The first matching reason is logged, but a cut is counted separately below, so a cut
        // tape without a predecessor also enters the count.
        const char* status = !previous                              ? "no-a"
                             : newest->cut                          ? "cut"
                             : newest->pairedWith != previous.get() ? "not-consecutive"
                                                                    : nullptr;
        if (status) {
            trackLog().printf("HC %u %llu f%u %.3f %s\n", info.presentCount,
                              static_cast<unsigned long long>(newest->sequence), newest->gameFrame, alpha, status);
            if (newest->cut) ++g_stats.cutPresents;
        }
    }
    float view[12];
    if (previous && !alone && alpha < 1 && judder.isOpen() && lastMainViewBlend(view))
        judder.printf("V %u %.5f %.5f %.5f %.3f %.5f %.5f %.5f %.3f %.5f %.5f %.5f %.3f\n", info.presentCount, view[0],
                      view[1], view[2], view[3], view[4], view[5], view[6], view[7], view[8], view[9], view[10],
                      view[11]);
    // The handles outlive this call because the replayed commands may still refer to tape memory.
    pushBounded(g_keepAlive, newest, kKeepAlive);
    if (previous) pushBounded(g_keepAlive, previous, kKeepAlive);
    noteStatistics(*newest, now, newestPublished);
    return true;
}

void reset() {
    resetStateSlots();
    retirePublished();
    clock().reset();
}

PresentInfo lastPresentInfo() {
    std::lock_guard<std::mutex> lock(g_infoMutex);
    return g_info;
}

// ---- the interp judder log -----------------------------------------------------------

namespace {
u32 g_phaseLines = 0;
}

void logLoopPhase(int phase) {
    LogFile& log = interpJudderLog();
    if (!log.isOpen()) return;
    log.printf("H %d %.1f\n", phase, static_cast<double>(steadyNanos() - interpJudderBase()) / 1000.0);
    // Flushing on every 256th line of phase 4 bounds how much of the log is buffered without
    // paying for a flush in each loop.
    if (phase == 4 && ++g_phaseLines % 256 == 0) log.flush();
}

void logFrameTimes(u64 frame, s64 t1, s64 t2, s64 t3) {
    LogFile& log = interpJudderLog();
    if (!log.isOpen()) return;
    // A time of 0 means it was not taken and is logged as 0.0, not as a large negative offset from
    // the base.
    auto us = [](s64 t) { return t ? static_cast<double>(t - interpJudderBase()) / 1000.0 : 0.0; };
    log.printf("P %llu %.1f %.1f %.1f\n", static_cast<unsigned long long>(frame), us(t1), us(t2), us(t3));
}

bool judderLogOpen() { return interpJudderLog().isOpen(); }

namespace detail {

void resetPresentForTest() {
    // Makes the next use of the clock fetch its base again; the fresh clock on the next line has a
    // base of 0.
    g_clockBased = false;
    g_clock = PresentClock{};
    g_list.clear();
    g_keepAlive.clear();
    g_stats = Stats{};
    g_presentCount = 0;
    storeInfo(PresentInfo{});
    resetTestModeForTest();
}

size_t keptAlive() { return g_keepAlive.size(); }

}  // namespace detail

}  // namespace recomp::interp
