// The interpolation test mode (QV_INTERP_TEST=N): the game thread waits after
// each tape until the main thread has dumped the newest tape alone ("fresh")
// and N in-between pictures of the pair before it; each dump job is repeated
// until its picture is written.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "prism/gx/extension.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/present.h"
#include "src/recomp/game/interp/replay.h"
#include "src/recomp/game/interp/replay_internal.h"
#include "src/recomp/game/interp/replay_switches.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/texwrap.h"

namespace recomp::interp {

namespace {

// A job gets one first replay plus up to 120 repeats, so it is given up when the 121st replay
// still leaves no finished picture.
constexpr u32 kMaxTries = 120;
// The poison stays inside MEM1.
constexpr u32 kMem1Size = 0x1800000;

// The two references keep their tapes alive while the job is queued, even after newer tapes push
// them out of g_triple. A null previous marks a picture made from newest alone; buffer stays 0
// until a dump has been acquired for it.
struct DumpJob {
    TapeRef previous;
    TapeRef newest;
    float alpha = 1.0f;
    std::string name;
    u64 buffer = 0;
    u32 tries = 0;
};

// The latest distinct tapes, oldest first, at most three. The front two form the pair that gets
// in-between pictures, the last one the fresh picture.
std::deque<TapeRef> g_triple;
std::deque<DumpJob> g_jobs;
std::vector<std::string> g_jobLog;

void queue(const TapeRef& previous, const TapeRef& newest, float alpha, std::string name) {
    // The log takes its copy first, because the next statement moves name away.
    g_jobLog.push_back(name);
    g_jobs.push_back(DumpJob{previous, newest, alpha, std::move(name), 0, 0});
}

bool endsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

void selfCheckReport(const DumpJob& job) {
    const Tape& b = *job.newest;
    const ReplayCounters& c = replayCounters();
    u32 unpaired[6] = {};
    u32 listed = 0;
    for (size_t i = 0; i < b.records.size(); ++i) {
        const MatrixRecord& r = b.records[i];
        // Kinds beyond kKindDraw are skipped before they can index unpaired. A record past the end
        // of partners counts as unpaired.
        if (r.kind > kKindDraw || (i < b.partners.size() && b.partners[i] >= 0)) continue;
        ++unpaired[r.kind];
        if (r.kind != kKindPosition || listed >= 6) continue;
        ++listed;
        const bool drawKnown = r.drawIndex >= 0 && static_cast<size_t>(r.drawIndex) < b.drawKeys.size();
        const u64 key = drawKnown ? b.drawKeys[static_cast<size_t>(r.drawIndex)] : 0;
        // Zero means the previous tape had no draw with this key; a higher count means the key was
        // there and the record still found no partner.
        u32 before = 0;
        if (job.previous)
            for (u64 k : job.previous->drawKeys) before += k == key;
        logf("[interp]   unpaired pos src %08X slot %u role %u draw %016llX (%u such draws before) t %.0f %.0f %.0f",
             r.source, r.slot, r.policy, static_cast<unsigned long long>(key), before, recordValue(b.bytes, r, 3),
             recordValue(b.bytes, r, 7), recordValue(b.bytes, r, 11));
    }
    logf(
        "[interp] %s: snapped pos %u nrm %u tex %u proj %u light %u verts %u; unpaired pos %u nrm %u tex %u proj %u "
        "light %u verts %u; crosscam %u%s",
        job.name.c_str(), c.snaps[0], c.snaps[1], c.snaps[2], c.snaps[3], c.snaps[4], c.snaps[5], unpaired[0],
        unpaired[1], unpaired[2], unpaired[3], unpaired[4], unpaired[5], c.crossView, b.cut ? " CUT" : "");
}

}  // namespace

// Works through one job per call and returns false only when there is no tape to show. New jobs
// are made only once the queue is empty and the game thread is waiting.
bool presentTest() {
    noteTestPresent();
    if (g_jobs.empty()) {
        // Read before the newest tape is fetched, so that a wait starting in between is not
        // answered with an older tape.
        const bool waiting = testWaiting();
        const TapeRef newest = newestTape();
        if (!newest) return false;
        if (!waiting) {
            replayBlended(nullptr, *newest, 1.0f, 0);
            return true;
        }
        // The same tape can still be newest on a later call; adding it twice would pair it with
        // itself.
        if (g_triple.empty() || g_triple.back() != newest) {
            g_triple.push_back(newest);
            while (g_triple.size() >= 4) g_triple.pop_front();
        }
        if (g_triple.size() == 3 && switches().trace && g_triple[1]->dumpCopyOffset != kNoDumpCopy)
            matchReport(*g_triple[0], *g_triple[1], *g_triple[2]);
        const TapeRef& last = g_triple.back();
        if (last->dumpCopyOffset != kNoDumpCopy)
            queue(nullptr, last, 1.0f, "f" + std::to_string(last->dumpFrame) + "_fresh");
        if (g_triple.size() == 3 && g_triple[1]->dumpCopyOffset != kNoDumpCopy) {
            const int n = switches().test;
            // With n = 4 the alphas are 0.25, 0.5, 0.75 and 1, so the last step lands on the newer
            // tape of the pair.
            for (int i = 1; i <= n; ++i)
                queue(g_triple[0], g_triple[1], static_cast<float>(i) / static_cast<float>(n),
                      "f" + std::to_string(g_triple[1]->dumpFrame) + "_s" + std::to_string(i));
        }
        // No tape here had a dump target, so no job will end the wait later; it has to be released
        // now.
        if (g_jobs.empty()) {
            releaseTestWait();
            replayBlended(nullptr, *newest, 1.0f, 0);
            return true;
        }
    }
    DumpJob& job = g_jobs.front();
    // Acquired once and kept across repeats.
    if (job.buffer == 0) job.buffer = acquireDump(job.name.c_str());
    // Only the first try of step 1 is checked, which keeps repeats from logging the report again.
    // With n = 1 that step has alpha 1 and is not checked.
    setSelfCheck(switches().trace && job.tries == 0 && job.alpha < 1.0f && endsWith(job.name, "_s1"));
    ReplayCounters& c = replayCounters();
    for (int k = 0; k < 7; ++k) c.snaps[k] = c.snapLines[k] = 0;
    c.crossView = 0;

    const ReplaySwitches& rs = replaySwitches();
    std::vector<u8> saved;
    u32 poisonAt = 0;
    if (rs.poison && job.tries == 0 && job.name == rs.poisonName && g_mem && rs.poisonOffset < kMem1Size) {
        poisonAt = rs.poisonOffset;
        // Clipped at the end of MEM1: offset 0x17FFFF0 with count 0x100 overwrites only 0x10
        // bytes.
        const u32 count = std::min(rs.poisonCount, kMem1Size - poisonAt);
        saved.assign(g_mem + poisonAt, g_mem + poisonAt + count);
        std::memset(g_mem + poisonAt, 0xA5, count);
        logf("[dbg] poisoned %08X+%X for %s", poisonAt, count, job.name.c_str());
    }
    replayBlended(job.previous.get(), *job.newest, job.alpha, job.buffer);
    handJudderPair(job.previous, job.newest);
    if (!saved.empty()) {
        // Queued commands may still read guest memory, so they must finish before the saved bytes
        // return; otherwise the replay could miss the poison.
        prism_fifo_flush_and_drain();
        std::memcpy(g_mem + poisonAt, saved.data(), saved.size());
    }
    if (selfCheck()) {
        selfCheckReport(job);
        setSelfCheck(false);
    }
    flushDumpReadbacks();
    const bool done = completeDump(job.buffer);
    if (!done) {
        // The job stays at the front, so the next call replays it into the same buffer.
        if (++job.tries <= kMaxTries) return true;
        logf("[interp] test dump %s timed out", job.name.c_str());
    }
    g_jobs.pop_front();
    // Reached after success and timeout alike, so a picture that never completes cannot hold the
    // game thread forever.
    if (g_jobs.empty()) releaseTestWait();
    return true;
}

namespace detail {

const std::vector<std::string>& testJobLog() { return g_jobLog; }

void resetTestModeForTest() {
    g_triple.clear();
    g_jobs.clear();
    g_jobLog.clear();
}

}  // namespace detail

}  // namespace recomp::interp
