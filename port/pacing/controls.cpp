// The controls that keep paced frames steady: the present hold, the adaptive
// floor, the frame-ahead limit and GPU keep-warm.
#include <algorithm>
#include <cmath>
#include <vector>

#include "port/pacing/pacer.h"

namespace port::pacing {

namespace {

// Feeds measured frame times back into the waits that follow. waitBeforeFrame runs the frame-ahead
// limit and then the floor update, the present hold comes later in the same frame, and keep-warm
// is steered as finished GPU timings are matched to their frames. All of them share the Pacer's
// state: floor_ lengthens the period the next wait picks, needs_ from the timing code can end a
// slowdown early, and the hold measures from the frameStart_ and period_ that the wait has set.
constexpr s64 kSecond = 1000000000;
constexpr size_t kReadyKept = 60;
constexpr u64 kAheadTimeout = 50000000;
constexpr u32 kMissesOff = 8, kReportsOn = 30;
constexpr u32 kMaxWarmUnits = 400;

s64 toNanos(double seconds) { return static_cast<s64>(seconds * 1e9); }

// The element at `index` of the sorted samples.
double nth(const std::deque<double>& samples, size_t index) {
    std::vector<double> v(samples.begin(), samples.end());
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(index), v.end());
    return v[index];
}

}  // namespace

// Fewer than 8 samples give 0, which composeStatus reads as no measurement yet. An even count
// yields the upper of the two middle samples.
double Pacer::median(const std::deque<double>& samples) {
    return samples.size() < 8 ? 0.0 : nth(samples, samples.size() / 2);
}

void Pacer::markGuestStart() { rec_.opened = svc_.now(); }
void Pacer::markGuestEnd() { rec_.guestEnd = svc_.now(); }

void Pacer::presentHold() {
    if (sw_.stallMs > 0) {
        const s64 now = svc_.now();
        const double at = secondsSinceStart(now);
        if (at >= sw_.stallStart && at < sw_.stallStart + sw_.stallWindow)
            svc_.sleepUntil(now + toNanos(sw_.stallMs / 1000));
    }
    // Read again so that a stall slept above counts towards this frame's ready time.
    const s64 now = svc_.now();
    rec_.holdStart = now;
    if (!sw_.presentHold || !interpolatingNow_ || rec_.mode != static_cast<char>(Mode::Grid)) {
        ready_.clear();
        return;
    }
    const double ready = static_cast<double>(now - frameStart_) / 1e9;
    if (ready < 0 || ready > 4 * period_) {
        ready_.clear();
        return;
    }
    // The hold aims at the 90th percentile of recent ready times, sorted index 54 of 60, capped at
    // 85 % of the period. With a 16.7 ms period and a percentile of 10 ms, a frame ready after 7
    // ms sleeps 3 ms, while one ready after 11 ms goes straight on.
    if (ready_.size() >= 16) {
        const double q = nth(ready_, ready_.size() * 9 / 10);
        const double h = std::min(0.85 * period_, q);
        if (ready < h) {
            svc_.sleepUntil(now + toNanos(h - ready));
            rec_.hold = h - ready;
        }
    }
    // The time before the sleep is stored. Storing the held time would let the hold feed on
    // itself.
    ready_.push_back(ready);
    if (ready_.size() > kReadyKept) ready_.pop_front();
}

void Pacer::updateFloor(s64 a, double p, double t, bool same) {
    // The stamp is replaced before the early return, so the interval across a mode change is
    // dropped and the next one is measured normally.
    const s64 prev = prevStamp_;
    prevStamp_ = a;
    if (!same || p <= 0 || prev == 0) return;
    const double l = static_cast<double>(a - prev) / 1e9;
    while (!lateness_.empty() && a - lateness_.front().time > kSecond) lateness_.pop_front();

    // A single long gap is a hitch and must not raise the floor, so the window is emptied. The
    // limit is 66.7 ms at a 16.7 ms period and 100 ms at 33.3 ms.
    if (l > std::max(p + 0.05, 3 * p)) {
        ++hitches_;
        graceUntil_ = std::max(graceUntil_, a + kSecond);
        std::deque<Late>().swap(lateness_);
        return;
    }
    if (sw_.grace && a < graceUntil_) {
        lateness_.clear();
        return;
    }
    lateness_.push_back(Late{a, l, l > 1.08 * p, l > 1.25 * p});
    const size_t n = lateness_.size();
    size_t late = 0, veryLate = 0;
    for (const Late& r : lateness_) {
        late += r.late;
        veryLate += r.veryLate;
    }

    // With 20 samples, 10 late or 5 very late ones are enough; with 15 it takes 4 very late ones.
    if ((n >= 20 && 2 * late >= n) || (n >= 15 && veryLate >= std::max<size_t>(n / 4, 4))) {
        double sum = 0;
        size_t recent = 0;
        for (const Late& r : lateness_)
            if (a - r.time <= kSecond / 2) {
                sum += r.interval;
                ++recent;
            }
        const double avg = recent ? sum / static_cast<double>(recent) : l;
        // At a 16.7 ms period and 20 ms achieved, the floor becomes 20.6 ms, about 48.5 fps. The
        // 1.05 factor makes each slowdown a real step even when the average is barely late.
        const double raised = std::max({1.03 * avg, 1.05 * p, floor_});
        logLine(
            "[pacing] frame rate not sustained (%zu of %zu frames late in 1 s, %zu by >25%%; %.1f ms achieved vs "
            "%.1f ms): limited to %.1f fps",
            late, n, veryLate, avg * 1000, p * 1000, 1 / raised);
        floor_ = raised;
        holdMin_ = 0.97 * floor_;
        holdUntil_ = a + 10 * kSecond;
        decayStart_ = a + kSecond;
        graceUntil_ = a + kSecond;
        lateness_.clear();
        ++slowdowns_;
        return;
    }
    // Ends the ten-second hold early once the median need drops under three quarters of the
    // target. Moving holdUntil_ to now also disables the holdMin_ clamp below.
    if (sw_.floorRelease && floor_ > 0 && decayStart_ <= a && a < holdUntil_ && needs_.size() >= 15) {
        const double need = nth(needs_, needs_.size() / 2);
        if (need < 0.75 * t) {
            holdUntil_ = a;
            logLine("[pacing] frames cost %.1f ms again (target %.1f ms): the rate climbs back from %.1f fps",
                    need * 1000, t * 1000, 1 / floor_);
        }
    }
    // The floor shrinks 2 % per qualifying frame. After the hold, 20 ms falls to a 16.7 ms target
    // in nine such frames, and 0 then means no floor.
    if (floor_ > 0 && a >= decayStart_ && veryLate == 0 && 3 * late < n) {
        floor_ *= 0.98;
        if (a < holdUntil_) floor_ = std::max(floor_, holdMin_);
        if (floor_ <= 1.005 * t) floor_ = 0;
    }
}

void Pacer::frameAheadLimit(u64 n) {
    if (!aheadOff_) {
        if (svc_.waitFrameCompleted(n, kAheadTimeout)) {
            misses_ = 0;
        } else if (++misses_ >= kMissesOff) {
            aheadOff_ = true;
            reports_ = 0;
            logLine(
                "[pacing] %u frames in a row were not reported finished by the GPU within 50 ms (a slow GPU, or "
                "present timing not working: %llu frames never reported): frames are paced by the timer alone, "
                "without the frame-ahead limit",
                misses_, static_cast<unsigned long long>(svc_.framesUnreported()));
        }
        return;
    }
    if (!svc_.waitFrameCompleted(n, 0)) {
        reports_ = 0;
    } else if (++reports_ >= kReportsOn) {
        aheadOff_ = false;
        misses_ = 0;
        logLine("[pacing] GPU frame completions are reported again: frame-ahead limit back on");
    }
}

void Pacer::steerKeepWarm(double a, double b) {
    if (b <= 0 || a <= 0 || !keepWarmWanted()) {
        if (warmUnits_ != 0) setKeepWarm(0);
        return;
    }
    // heavy_ moves only while no units run, so it remains a fixed reference for the steering
    // below.
    if (warmUnits_ == 0) {
        heavy_ *= std::exp2(-b / 20);  // a half-life of 20 s of frame time
        if (a < b) heavy_ = std::max(a, heavy_);
    }
    u32 units;
    if (heavy_ < 0.003 || a > 0.9 * b) {
        units = 0;
    } else {
        // With r at 5 ms, a GPU time above 8 ms stops the units, above 5.75 ms trims an eighth,
        // below 3.75 ms adds about a fifth, and anything between leaves them alone.
        const double r = std::min(b * sw_.keepWarmCap, heavy_);
        if (a > 1.6 * r) units = 0;
        else if (a > 1.15 * r) units = 7 * warmUnits_ / 8;
        else if (a < 0.75 * r) units = warmUnits_ == 0 ? 2 : std::min(warmUnits_ + warmUnits_ / 5 + 1, kMaxWarmUnits);
        else return;
    }
    if (units != warmUnits_) setKeepWarm(units);
}

void Pacer::setKeepWarm(u32 units) {
    if (units != 0 && warmUnits_ == 0) {
        ++warmStarts_;
        const s64 now = svc_.now();
        if (!warmEverLogged_ || now - warmLogged_ > 60 * kSecond) {
            logLine("[pacing] GPU keep-warm running (%u starts since the last line; %u units, heavy %.1f ms)",
                    warmStarts_, units, heavy_ * 1000);
            warmStarts_ = 0;
            warmLogged_ = now;
            warmEverLogged_ = true;
        }
    }
    warmUnits_ = units;
    svc_.setGpuKeepWarm(units);
}

}  // namespace port::pacing
