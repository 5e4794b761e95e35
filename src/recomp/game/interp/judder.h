#pragma once
// Judder measurement (QV_JUDDER_LOG): whether interpolated presents put
// each draw where the blend of the two tapes says it should be. Nothing of
// it starts while the judder log is closed.

#include <unordered_map>
#include <vector>

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/tape.h"

namespace prism::draw {
struct DrawRecord;
}

namespace recomp::interp {

// What the worker keeps of a rendered tagged draw.
struct DrawSample {
    u32 tag = 0;  // present sequence << 20 | draw index
    u8 primitive = 0;
    bool validBounds = false;
    u32 matrixIndex = 0;
    float matrix[3][4] = {};
    float projection[4][4] = {};
    float viewport[6] = {};
    float bounds[4] = {};  // min x, min y, max x, max y
};

// Why a draw may sit away from the blend: 0 blend, 1 turn, 2 camera, 3
// not-noted, 4 other, 5 switch, 6 jump, 7 unknown.
inline constexpr u32 kJudderReasons = 8;

struct JudderCounts {
    u64 presents = 0;  // sampled presents whose draws were judged
    u64 judged = 0;
    u64 flagged = 0;
    float worst = 0.0f;
    // Draws whose deviation a turn, a switched instance or a jump explains,
    // by reason: all, and those visible on a full-size view.
    u64 explained[kJudderReasons] = {};
    u64 explainedVisible[kJudderReasons] = {};
    // Flagged draws by their label: blend, camera, and every other label;
    // all, and those visible on a full-size view.
    u64 defects[3] = {};
    u64 defectsVisible[3] = {};
    float worstVisible = 0.0f;
};

// What the track log's judging found (QV_TRACK_LOG).
struct TrackCounts {
    u64 presents = 0;  // in-betweens tracked
    u64 nearJudged = 0, nearOff = 0;
    float worst = 0.0f;  // near the player or the nozzle
    u64 nozzleJudged = 0, nozzleOff = 0;
    // Full-view draws without a matrix record for their slot, and those
    // whose record has no partner in the older tape.
    u64 withoutMatrix = 0, unpaired = 0;
};

// Main thread, for every replayed present just before its bytes go to the
// renderer: on every QV_JUDDER_EVERY-th interpolated present the replayed
// stream gets a draw tag before each draw of the newer tape (and the
// unsampled tag after it); other presents are tagged unsampled. Starts the
// draw observer and the worker the first time.
void sampleJudder(const Tape* older, const Tape& newer, float alpha);
// After the present's replay: the sampled present takes its two tapes.
void takeJudderPair(const TapeRef& previous, const TapeRef& newest);
// The draw observer (command processor thread).
void queueJudderSample(const prism::draw::DrawRecord& record);
// One pass of the worker: queued samples by present, and every present
// whose draws are all in judged into the judder log.
void drainJudderSamples(std::unordered_map<u32, std::vector<DrawSample>>& bySequence);
// Stops and joins the worker and removes the draw observer (also done at
// the end of the program).
void stopJudder();
bool judderRunning();
// What the worker has judged so far (any thread).
JudderCounts judderCounts();
TrackCounts trackCounts();
// The statistics' "[judder]" line (judder log open, something judged) and
// "[track]" line (track log open, something tracked); both sets of counts
// are zeroed, the jerk log's totals keep running. Main thread.
void logJudderStatistics();

namespace detail {
void resetJudderForTest();
}

}  // namespace recomp::interp
