// Presentation while interpolation is on, until the blended present driver
// is in place: every newly published tape is replayed once, in the order the
// game made them, so the picture keeps coming (one game frame late, without
// in-between frames) and the GX state carries from tape to tape as it did
// when the game wrote the FIFO itself.
#include <atomic>
#include <vector>

#include "prism/gx/extension.h"
#include "src/recomp/interp/capture.h"
#include "src/recomp/interp/interp.h"

namespace recomp::interp {

namespace {

u64 g_replays = 0;  // replay counter of the ring (main thread)
// What lastPresentInfo reports; read by the menu on the main thread too.
std::atomic<u32> g_presents{0}, g_newestShown{0};

void replay(const Tape& t) {
    beginReplayRingEntry(g_replays++, static_cast<u32>(t.bytes.size()), t);
    if (!t.bytes.empty()) prism_fifo_replay(t.bytes.data(), static_cast<u32>(t.bytes.size()));
}

}  // namespace

bool present(bool alone) {
    std::vector<TapeRef> fresh;
    withPublication([&](Publication& p) {
        if (alone) {
            if (p.newest && !p.newest->replayed.load()) fresh.push_back(p.newest);
            return;
        }
        for (const TapeRef& t : p.history)
            if (!t->replayed.load()) fresh.push_back(t);
    });
    for (const TapeRef& t : fresh) {
        if (t->replayed.exchange(1)) continue;
        replay(*t);
        g_newestShown.store(static_cast<u32>(t->sequence));
    }
    g_presents.fetch_add(1);
    return !fresh.empty();
}

// Every tape is shown alone until blended presents exist.
PresentInfo lastPresentInfo() { return {g_presents.load(), g_newestShown.load(), 1.0f}; }

void reset() { retirePublished(); }

}  // namespace recomp::interp
