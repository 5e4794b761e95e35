// Judder measurement (QV_JUDDER_LOG): on sampled interpolated presents the
// replayed stream is tagged draw by draw, the command processor reports
// each tagged draw it renders, and a worker thread compares where the draw
// landed with where blending the two tapes at the present's alpha puts it.
//
// Threads: the sampler and the tape hand-over run on the main thread (in
// the replay), the per-draw observer on the command processor's thread, the
// judging on the worker. The sample mutex guards the sample queue, the
// present mutex the queue of sampled presents; the worker never holds
// either while judging. The worker runs until stopJudder (or the end of the
// program), which stops and joins it.
#include "src/recomp/interp/judder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "prism/draw/draw_observer.h"
#include "src/recomp/interp/matrix.h"
#include "src/recomp/interp/replay_internal.h"
#include "src/recomp/interp/switches.h"

namespace recomp::interp {

namespace {

constexpr u32 kUnsampled = 0xFFFFF;
constexpr size_t kSampleLimit = 0x3FFFF + 1;
constexpr size_t kPresentsKept = 32;
constexpr size_t kSequencesKept = 256;

struct PresentRecord {
    u32 sequence = 0;
    TapeRef older, newer;
    float alpha = 1.0f;
    u32 count = 0;
};

struct Judder {
    std::mutex sampleMutex;
    std::vector<DrawSample> samples;
    std::mutex presentMutex;
    std::deque<PresentRecord> presents;
    std::atomic<bool> pairWanted{false};
    u32 counter = 0;       // main thread
    u32 interpolated = 0;  // main thread
    // Written by the worker, read by anyone.
    std::atomic<u64> presentsJudged{0}, judged{0}, flagged{0};
    std::atomic<float> worst{0.0f};
    std::mutex stopMutex;
    std::condition_variable stopCv;
    bool stop = false;
    std::thread worker;
    // At the end of the program: no draw may reach the observer once the
    // queues are gone.
    ~Judder() {
        stopWorker();
        if (counter) prism::gx::fifo::set_draw_observer({});
    }
    void stopWorker() {
        {
            std::lock_guard<std::mutex> lock(stopMutex);
            stop = true;
        }
        stopCv.notify_all();
        if (worker.joinable()) worker.join();
    }
};

Judder& judder() {
    static Judder j;
    return j;
}

void putBE32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

void tagCommand(std::vector<u8>& out, u32 tag) {
    const u8 head[3] = {0x50, 0x00, 0x68};
    out.insert(out.end(), head, head + 3);
    u8 b[4];
    putBE32(b, tag);
    out.insert(out.end(), b, b + 4);
}

// The screen point of a model-space origin under a 3x4 matrix, a GX
// projection and a viewport; false when it does not project.
bool screenPoint(const float* m, const float (&p)[4][4], const float* viewport, float& x, float& y) {
    const float v[3] = {m[3], m[7], m[11]};
    float clip[4];
    for (int r = 0; r < 4; ++r) clip[r] = p[r][0] * v[0] + p[r][1] * v[1] + p[r][2] * v[2] + p[r][3];
    if (!(clip[3] > 1.0f)) return false;
    x = viewport[0] + (clip[0] / clip[3] + 1.0f) * 0.5f * viewport[2];
    y = viewport[1] + (1.0f - clip[1] / clip[3]) * 0.5f * viewport[3];
    return std::isfinite(x) && std::isfinite(y);
}

void judgePresent(const PresentRecord& p, const std::vector<DrawSample>& samples) {
    const Tape& b = *p.newer;
    const Tape* a = p.older.get();
    if (!a || b.pairedWith != a || b.cut) return;
    LogFile& log = judderLog();
    Judder& j = judder();
    u32 judged = 0, flagged = 0;
    for (const DrawSample& s : samples) {
        const u32 draw = s.tag & kUnsampled;
        if (draw >= b.drawKeys.size() || !s.validBounds) continue;
        const bool perspective =
            s.projection[3][0] == 0 && s.projection[3][1] == 0 && s.projection[3][2] == -1 && s.projection[3][3] == 0;
        const u32 slot = s.matrixIndex / 3;
        if (!perspective || slot > 9 || draw >= b.drawSlots.size() || b.drawShadowPass[draw]) continue;
        const s32 record = b.drawSlots[draw][slot];
        if (record < 0 || static_cast<size_t>(record) >= b.partners.size()) continue;
        const s32 partner = b.partners[static_cast<size_t>(record)];
        const MatrixRecord& rb = b.records[static_cast<size_t>(record)];
        if (partner < 0 || rb.count != 12) continue;
        const MatrixRecord& ra = a->records[static_cast<size_t>(partner)];
        float ma[12], mb[12], blended[12];
        if (ra.count != 12 || !detail::readValues(*a, ra, ma, 12) || !detail::readValues(b, rb, mb, 12) ||
            !blendMatrix(ma, mb, 4, p.alpha, blended))
            continue;
        float ix, iy, ax, ay;
        if (!screenPoint(blended, s.projection, s.viewport, ix, iy) ||
            !screenPoint(&s.matrix[0][0], s.projection, s.viewport, ax, ay))
            continue;
        const float deviation = std::hypot(ix - ax, iy - ay);
        ++judged;
        if (!(deviation > switches().judderPx)) continue;
        ++flagged;
        if (deviation > j.worst.load()) j.worst.store(deviation);
        log.printf("J %u %llu %.3f blend %.2f key %016llX site %08X slot %u draw %u act %.0f %.0f ideal %.0f %.0f\n",
                   p.count, static_cast<unsigned long long>(b.sequence), p.alpha, deviation,
                   static_cast<unsigned long long>(rb.key), rb.site, slot, draw, ax, ay, ix, iy);
    }
    j.judged += judged;
    j.flagged += flagged;
    log.printf("R %u %llu %.3f judged %u flagged %u\n", p.count, static_cast<unsigned long long>(b.sequence), p.alpha,
               judged, flagged);
}

void workerLoop() {
    Judder& j = judder();
    std::unordered_map<u32, std::vector<DrawSample>> bySequence;
    u32 passes = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(j.stopMutex);
            if (j.stopCv.wait_for(lock, std::chrono::milliseconds(4), [&] { return j.stop; })) return;
        }
        drainJudderSamples(bySequence);
        if (++passes % 64 == 0) judderLog().flush();
    }
}

}  // namespace

void queueJudderSample(const prism::gx::DrawRecord& r) {
    if ((r.draw_tag & kUnsampled) == kUnsampled) return;
    DrawSample s;
    s.tag = r.draw_tag;
    s.primitive = r.primitive;
    s.matrixIndex = r.matrix_index;
    s.validBounds = r.projected > 0;
    std::memcpy(s.matrix, r.pos_mtx, sizeof s.matrix);
    std::memcpy(s.projection, r.projection, sizeof s.projection);
    std::memcpy(s.viewport, r.viewport, sizeof s.viewport);
    s.bounds[0] = r.min_x;
    s.bounds[1] = r.min_y;
    s.bounds[2] = r.max_x;
    s.bounds[3] = r.max_y;
    Judder& j = judder();
    std::lock_guard<std::mutex> lock(j.sampleMutex);
    if (j.samples.size() < kSampleLimit) j.samples.push_back(s);
}

void sampleJudder(const Tape* older, const Tape& newer, float alpha) {
    if (!judderLog().isOpen()) return;
    Judder& j = judder();
    if (!j.worker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(j.stopMutex);
            j.stop = false;
        }
        prism::gx::fifo::set_draw_observer(&queueJudderSample);
        j.worker = std::thread(workerLoop);
    }
    const u32 seq = j.counter & 0xFFF;
    ++j.counter;
    std::vector<u8>& stream = detail::patchedCopy();
    if (older && alpha < 1.0f && ++j.interpolated % static_cast<u32>(std::max(1, switches().judderEvery)) == 0) {
        {
            std::lock_guard<std::mutex> lock(j.presentMutex);
            j.presents.push_back({seq, nullptr, nullptr, alpha, j.counter});
        }
        j.pairWanted.store(true);
        // Each draw of the newer tape between its own tag and the unsampled
        // tag; insertion points in offset order, equal offsets as listed.
        struct Point {
            u32 at;
            u32 tag;
        };
        std::vector<Point> points;
        for (size_t d = 0; d < newer.drawRanges.size(); ++d) {
            const DrawRange& r = newer.drawRanges[d];
            if (r.start < 0 || r.end < 0 || r.start >= r.end || static_cast<size_t>(r.end) > stream.size()) continue;
            points.push_back({static_cast<u32>(r.start), seq << 20 | (static_cast<u32>(d) & kUnsampled)});
            points.push_back({static_cast<u32>(r.end), seq << 20 | kUnsampled});
        }
        std::stable_sort(points.begin(), points.end(), [](const Point& x, const Point& y) { return x.at < y.at; });
        std::vector<u8> tagged;
        tagged.reserve(stream.size() + points.size() * 7);
        u32 from = 0;
        for (const Point& p : points) {
            tagged.insert(tagged.end(), stream.begin() + from, stream.begin() + p.at);
            tagCommand(tagged, p.tag);
            from = p.at;
        }
        tagged.insert(tagged.end(), stream.begin() + from, stream.end());
        stream = std::move(tagged);
        return;
    }
    // Not sampled: the present's draws report nothing.
    std::vector<u8> tagged;
    tagCommand(tagged, seq << 20 | kUnsampled);
    stream.insert(stream.begin(), tagged.begin(), tagged.end());
}

void takeJudderPair(const TapeRef& previous, const TapeRef& newest) {
    Judder& j = judder();
    if (!j.pairWanted.exchange(false)) return;
    std::lock_guard<std::mutex> lock(j.presentMutex);
    if (j.presents.empty()) return;
    j.presents.back().older = previous;
    j.presents.back().newer = newest;
}

void drainJudderSamples(std::unordered_map<u32, std::vector<DrawSample>>& bySequence) {
    if (!judderLog().isOpen()) return;
    Judder& j = judder();
    std::vector<DrawSample> taken;
    {
        std::lock_guard<std::mutex> lock(j.sampleMutex);
        taken.swap(j.samples);
    }
    for (const DrawSample& s : taken) bySequence[s.tag >> 20].push_back(s);
    for (;;) {
        PresentRecord ready;
        {
            std::lock_guard<std::mutex> lock(j.presentMutex);
            if (j.presents.size() < 2) break;
            // The processor works in order: once a later present has samples,
            // the front one's are all in.
            bool later = j.presents.size() >= kPresentsKept;
            for (size_t i = 1; i < j.presents.size() && !later; ++i)
                later = bySequence.count(j.presents[i].sequence) != 0;
            if (!later) break;
            ready = std::move(j.presents.front());
            j.presents.pop_front();
        }
        auto it = bySequence.find(ready.sequence);
        if (it == bySequence.end()) continue;
        if (ready.newer) {
            judgePresent(ready, it->second);
            ++j.presentsJudged;
        }
        bySequence.erase(it);
    }
    if (bySequence.size() > kSequencesKept) bySequence.clear();
}

void stopJudder() {
    Judder& j = judder();
    j.stopWorker();
    if (j.counter) prism::gx::fifo::set_draw_observer({});
}

JudderCounts judderCounts() {
    const Judder& j = judder();
    return {j.presentsJudged.load(), j.judged.load(), j.flagged.load(), j.worst.load()};
}

bool judderRunning() { return judder().worker.joinable(); }

namespace detail {
void resetJudderForTest() {
    stopJudder();
    Judder& j = judder();
    j.worker = std::thread();
    j.samples.clear();
    j.presents.clear();
    j.pairWanted = false;
    j.counter = j.interpolated = 0;
    j.presentsJudged = j.judged = j.flagged = 0;
    j.worst = 0.0f;
}
}  // namespace detail

}  // namespace recomp::interp
