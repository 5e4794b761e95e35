// The frame history, the renderer's present timings matched to it, the
// pacing log and the "[perf]" summary.
#include <algorithm>
#include <string>

#include "port/pacing/pacer.h"

namespace port::pacing {

namespace {

// Turns each frame's stamps and the renderer's later timings into costs. endFrame stores the
// finished record, and takePresentTimings, run at the start of a later wait, finds it by frame
// number and derives GPU, host and worker times. These feed the cost queues behind the floor and
// the status text, the keep-warm steering, the log and the periodic summary. Timings are
// subtracted directly from the Pacer's own stamps, so both must come from the same clock in
// nanoseconds.
constexpr size_t kHistory = 16;
constexpr size_t kBatch = 32;
constexpr size_t kCostKept = 30, kNeedKept = 15, kGpuKept = 30;

void pushBounded(std::deque<double>& q, double v, size_t cap) {
    q.push_back(v);
    while (q.size() > cap) q.pop_front();
}

// Sorts the caller's vector in place and must not get an empty one. With 30 samples it prints the
// elements at 15, 28 and 29.
std::string spread(std::vector<float>& v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    char text[64];
    std::snprintf(text, sizeof text, "%.1f/%.1f/%.1f", double(v[n / 2]), double(v[95 * n / 100]), double(v.back()));
    return text;
}

}  // namespace

// A zero stamp means the event was not recorded and prints as 0, not as a large negative time.
double Pacer::msSinceStart(s64 ns) const { return ns ? static_cast<double>(ns - programStart_) / 1e6 : 0.0; }
double Pacer::secondsSinceStart(s64 ns) const { return static_cast<double>(ns - programStart_) / 1e9; }

void Pacer::endFrame() {
    // Without interpolation, a log or keep-warm, nothing reads the records, so none is kept and
    // present timing is not switched on here.
    if (!interpolatingNow_ && !log_ && !keepWarmWanted()) return;
    rec_.frame = svc_.frameCount();
    rec_.costStart = interpolatingNow_ && !starts_.empty() ? starts_.back() : rec_.started;
    rec_.ended = svc_.now();
    if (log_) {
        const PresentSnapshot p = svc_.lastPresent();
        rec_.tape = p.tape;
        rec_.newestTape = p.newestTape;
        rec_.alpha = p.alpha;
        rec_.newestCapture = p.newestCapture;
        rec_.stalled = p.stalled;
        rec_.warmUnits = warmUnits_;
    }
    // A timing that arrives after 16 newer records finds no match and yields no cost.
    history_.push_back(rec_);
    while (history_.size() > kHistory) history_.pop_front();
    if (!timingOn_ && sw_.presentTiming) {
        timingOn_ = true;
        svc_.setPresentTiming(true);
    }
}

void Pacer::takePresentTimings() {
    PresentTimingRecord batch[kBatch];
    // Drains the queue completely, so the cost queues are current before this frame's period is
    // chosen.
    for (size_t n; (n = svc_.popPresentTimings(batch, kBatch)) != 0;) {
        for (size_t i = 0; i < std::min(n, kBatch); ++i) {
            const PresentTimingRecord& t = batch[i];
            svc_.logPresent(t.frame, static_cast<s64>(t.submit), static_cast<s64>(t.present), static_cast<s64>(t.done));
            // Without a completion time there is no GPU cost, and lastDone_ must stay as it is.
            if (t.done == 0) continue;
            const double done = static_cast<double>(t.done) / 1e9;
            // Searched from the newest record backwards.
            auto it = std::find_if(history_.rbegin(), history_.rend(),
                                   [&](const FrameRecord& e) { return e.frame == t.frame; });
            if (it != history_.rend()) {
                FrameRecord& e = *it;
                e.done = done;
                const double ended = static_cast<double>(e.ended) / 1e9;
                // A frame without a submit stamp counts from the end of its host work.
                const double s = t.submit ? static_cast<double>(t.submit) / 1e9 : ended;
                // Work queued behind an earlier frame counts from that frame's end.
                const double gpu = done - std::max(lastDone_, s);
                const double cpu = static_cast<double>(e.ended - e.costStart) / 1e9;
                const double worker = t.submit ? std::max(s - ended, 0.0) : 0.0;
                // The slowest stage sets the cost. With 14 ms host time including a 5 ms hold, 8
                // ms GPU and no worker time, the cost is 14 ms, but the need below is 9 ms because
                // the hold is only waiting.
                const double cost = std::max({gpu, cpu, worker});
                e.gpu = gpu;
                if (e.mode != static_cast<char>(Mode::Lockstep)) {
                    pushBounded(costs_, cost, kCostKept);
                    pushBounded(needs_, std::max({gpu, cpu - e.hold, worker}), kNeedKept);
                    pushBounded(gpus_, gpu, kGpuKept);
                }
                logFrame(e, t, cost, cpu, gpu);
                addPerfSample(e, t, cpu, worker, gpu);
                // Unlimited frames have a target of 0, so the frame rate setting supplies the
                // period there.
                steerKeepWarm(gpu, e.target > 0 ? e.target : 1.0 / std::max(svc_.targetFps(), 1));
            }
            // Moved on only after the GPU time above was taken from the old value, and also for
            // timings without a matching record. The maximum keeps it from going back.
            lastDone_ = std::max(lastDone_, done);
        }
    }
}

// Each call adds to all three vectors, so they keep equal lengths and perfSummary needs to test
// only one.
void Pacer::addPerfSample(const FrameRecord& e, const PresentTimingRecord& t, double cpu, double worker, double gpu) {
    if (e.mode == static_cast<char>(Mode::Lockstep)) return;
    perfHost_.push_back(static_cast<float>(std::max(cpu - e.hold, 0.0) * 1000));
    perfWorker_.push_back(static_cast<float>(worker * 1000));
    perfGpu_.push_back(static_cast<float>(gpu * 1000));
    if (!t.present) return;
    const double present = static_cast<double>(t.present) / 1e9;
    // At a 16.7 ms target a gap above 25 ms counts. prevPresent_ survives the summary's reset, so
    // a gap across two periods is still seen.
    if (prevPresent_ > 0 && e.target > 0 && present - prevPresent_ > 1.5 * e.target) ++over15_;
    if (presents_++ == 0) firstPresent_ = present;
    lastPresent_ = prevPresent_ = present;
}

void Pacer::perfSummary() {
    if (!(sw_.perfPeriod > 0)) return;
    const s64 now = svc_.now();
    // The first call only takes the starting values; the counters run on, and each summary prints
    // differences.
    if (!perfStarted_) {
        perfStarted_ = true;
        perfStart_ = now;
        perfGames_ = svc_.gameFrames();
        perfSlowdowns_ = slowdowns_;
        perfHitches_ = hitches_;
        return;
    }
    const double l = static_cast<double>(now - perfStart_) / 1e9;
    if (l < sw_.perfPeriod) return;
    const u32 games = svc_.gameFrames();
    // A period with fewer than 30 samples prints no line, but its counters are still reset below.
    if (perfHost_.size() >= 30) {
        const std::string host = spread(perfHost_), worker = spread(perfWorker_), gpu = spread(perfGpu_);
        // Presents enclose one interval fewer than their count: 61 of them over one second are 60
        // fps.
        const double presented =
            presents_ >= 2 && lastPresent_ > firstPresent_ ? (presents_ - 1) / (lastPresent_ - firstPresent_) : 0.0;
        logLine(
            "[perf] last %.0f s: %.1f fps presented (target %d%s), game %.1f fps, %u intervals over 1.5x; ms per frame "
            "median/p95/max: host %s, render worker %s, GPU %s; slowdowns %u, hitches %u",
            l, presented, svc_.targetFps(), floor_ > 0 ? ", limited now" : "", (games - perfGames_) / l, over15_,
            host.c_str(), worker.c_str(), gpu.c_str(), slowdowns_ - perfSlowdowns_, hitches_ - perfHitches_);
    }
    perfStart_ = now;
    perfGames_ = games;
    perfSlowdowns_ = slowdowns_;
    perfHitches_ = hitches_;
    perfHost_.clear();
    perfWorker_.clear();
    perfGpu_.clear();
    presents_ = 0;
    over15_ = 0;
}

void Pacer::logFrame(const FrameRecord& e, const PresentTimingRecord& t, double cost, double cpu, double gpu) {
    if (!log_) return;
    auto ms = [this](u64 ns) { return msSinceStart(static_cast<s64>(ns)); };
    // newestCapture is in seconds, unlike the nanosecond stamps beside it.
    const double age = e.newestCapture != 0 ? (static_cast<double>(e.opened) / 1e9 - e.newestCapture) * 1000 : 0.0;
    const double replay = e.guestEnd ? static_cast<double>(e.guestEnd - e.opened) / 1e6 : 0.0;
    const double menu = e.guestEnd && e.holdStart ? static_cast<double>(e.holdStart - e.guestEnd) / 1e6 : 0.0;
    // The hold lies between holdStart and ended, so it is taken out to leave the work of ending
    // the frame.
    const double endframe = e.holdStart ? static_cast<double>(e.ended - e.holdStart) / 1e6 - e.hold * 1000 : 0.0;
    std::fprintf(log_,
                 "F %llu %c %.3f %.3f %.3f | %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f | %.3f %.3f %.3f | %llu %llu "
                 "%.2f %.3f %d %u %.3f %.3f %.3f %.3f\n",
                 static_cast<unsigned long long>(e.frame), e.mode, e.target * 1000, e.need * 1000, e.period * 1000,
                 msSinceStart(e.enter), msSinceStart(e.sched), msSinceStart(e.woke), msSinceStart(e.started),
                 msSinceStart(e.opened), msSinceStart(e.ended), ms(t.submit), ms(t.present), ms(t.done), cost * 1000,
                 cpu * 1000, gpu * 1000, static_cast<unsigned long long>(e.tape),
                 static_cast<unsigned long long>(e.newestTape), age, double(e.alpha), int(e.stalled), e.warmUnits,
                 replay, menu, e.hold * 1000, endframe);

    Second& s = sec_;
    const double ended = secondsSinceStart(e.ended);
    if (!s.open) {
        s.open = true;
        s.start = ended;
    }
    // Shared by presents and completions. A zero stamp is skipped, so the next interval spans the
    // gap it leaves.
    auto interval = [&](u64 ns, double& prev, double& first, double& last, u32& count, double& maxIv, u32& over) {
        if (!ns) return;
        const double at = secondsSinceStart(static_cast<s64>(ns));
        if (prev > 0) {
            maxIv = std::max(maxIv, at - prev);
            if (e.target > 0 && at - prev > 1.5 * e.target) ++over;
        }
        if (count++ == 0) first = at;
        last = prev = at;
    };
    interval(t.present, s.prevPresent, s.firstPresent, s.lastPresent, s.presents, s.maxPresentIv, s.overPresent);
    interval(t.done, s.prevDone, s.firstDone, s.lastDone, s.dones, s.maxDoneIv, s.overDone);
    ++s.frames;
    s.stalled += e.stalled;
    s.cost += cost;
    s.need += e.need;
    s.period += e.period;
    s.waitSched += static_cast<double>(e.woke - e.enter) / 1e9;
    s.waitGpu += static_cast<double>(e.started - e.woke) / 1e9;
    s.begin += static_cast<double>(e.opened - e.started) / 1e9;
    s.cpu += cpu;
    s.maxCost = std::max(s.maxCost, cost);
    if (s.modes.find(e.mode) == std::string::npos) s.modes += e.mode;
    s.target = e.target;
    // The totals gather until a frame ends at least one second after the one that opened them, so
    // the divisor below is at least 2.
    if (ended - s.start < 1.0) return;

    auto rate = [](u32 n, double first, double last) {
        return n >= 2 && last > first ? (n - 1) / (last - first) : 0.0;
    };
    const double f = s.frames;
    std::fprintf(
        log_, "S %.1f %u %.2f %.2f %.2f/%.2f %u/%u %.2f/%.2f %.2f %.2f %.2f %.2f %.2f %.2f %u %s target %.2f\n", ended,
        s.frames, rate(s.presents, s.firstPresent, s.lastPresent), rate(s.dones, s.firstDone, s.lastDone),
        s.maxPresentIv * 1000, s.maxDoneIv * 1000, s.overPresent, s.overDone, s.cost * 1000 / f, s.maxCost * 1000,
        s.need * 1000 / f, s.period * 1000 / f, s.waitSched * 1000 / f, s.waitGpu * 1000 / f, s.begin * 1000 / f,
        s.cpu * 1000 / f, s.stalled, s.modes.c_str(), s.target * 1000);
    std::fflush(log_);
    // Only the previous stamps carry over. The longest gap can thus cross the boundary, while the
    // rates use stamps from the new second alone.
    Second next;
    next.prevPresent = s.prevPresent;
    next.prevDone = s.prevDone;
    s = next;
}

}  // namespace port::pacing
