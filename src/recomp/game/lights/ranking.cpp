/*
 * Picks the lights to send and those among them that cast a shadow, and keeps both choices steady
 * from frame to frame. Each call of chooseShadowSlots is one pass: it culls and scores the
 * records, stages the heaviest, shares out the shadow slots, turns slot ownership into a fading
 * weight and copies the result over the front of the caller's array. What it remembers between
 * passes is keyed by light id, so a light with id 0 gets no smoothing and no shadow. The pass
 * stamp serves as the clock for holding, reserving and pruning.
 */
#include "src/recomp/game/lights/ranking.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/lights/light_list.h"
#include "support/environment.h"

namespace recomp::lights {

namespace {

using prism::enhanced::ExtraLight;
using prism::enhanced::kExtraLightShadow;
using prism::enhanced::kExtraLightWeightMask;
using prism::enhanced::kExtraLightWeightShift;
using prism::enhanced::kMaxExtraLights;

constexpr float kVisibilitySlope = 2.5f;
constexpr float kDistanceScale = 800.0f;
constexpr float kSmoothing = 0.2f;
constexpr float kPeakDecay = 0.985f;
constexpr float kKeptBonus = 1.25f;
constexpr float kHandOverRatio = 1.35f;
constexpr u32 kMinimumHold = 45;
constexpr u32 kReservation = 20;
constexpr float kFadeStep = 0.25f;
constexpr u32 kPruneEvery = 64;
constexpr u32 kPruneAfter = 61;

// The memory of one light id. Records in a pass need distinct ids, since two with the same id
// would share and overwrite one entry.
struct LightScore {
    float smoothed = 0;
    // Rises with the smoothed score at once but sinks by at most 1.5 percent a pass; slots are
    // decided on it, so a brief flicker does not cost a light its shadow.
    float peak = 0;
    u32 slotStamp = 0;
    float fade = 0;
    bool selected = false;
    // May stay true for a light that is out of sight, which reserves its slot for a while.
    bool holdsSlot = false;
    u32 lastSeen = 0;
};

struct Candidate {
    float weight;
    u32 index;
};

struct State {
    std::unordered_map<u32, LightScore> scores;
    u32 passStamp = 0;
    std::vector<Candidate> candidates;
    ExtraLight staged[kMaxExtraLights];
    std::vector<u32> shadowed;  // staged positions with a shadow request and an id
    std::vector<u32> free;
};
State& state() {
    // Never freed, so it remains usable while static objects are destroyed at exit.
    static State* s = new State;
    return *s;
}

// Unset gives 0; a set value that is below 2 or not a number, even "0", gives 1.
int readSelectLog() {
    if (!support::envText("QV_LIGHT_SELECT_LOG")) return 0;
    const std::int64_t v = support::envInteger("QV_LIGHT_SELECT_LOG").value_or(0);
    return v < 2 ? 1 : int(v);
}

float length3(const float p[3]) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

}  // namespace

int lightSelectLog() {
    static const int level = readSelectLog();
    return level;
}

u32 chooseShadowSlots(ExtraLight* records, u32 count) {
    State& st = state();
    const u32 stamp = ++st.passStamp;
    st.candidates.clear();

    // Scores.
    for (u32 i = 0; i < count; ++i) {
        const ExtraLight& l = records[i];
        const float x = l.position[0], y = l.position[1], z = l.position[2];
        const float r = l.radius, intensity = l.intensity;
        // The negated tests also drop NaN. A z greater than the radius means the whole sphere is
        // behind the camera.
        if (!(intensity > 0) || !(r > 0) || !(z <= r)) continue;
        // The view is taken as widening by 2.5 units per unit of depth: a light of radius 100 at z
        // -400 is kept up to 1100 units off the axis.
        const float bound = std::max(0.0f, -z) * kVisibilitySlope + r;
        if (!(std::fabs(x) <= bound) || !(std::fabs(y) <= bound)) continue;
        // Distance counts from the edge of the light's sphere. Intensity 1.5 and radius 450 weigh
        // 675 with the camera inside, and half of that at distance 1250.
        float weight = intensity * r / (std::max(0.0f, length3(l.position) - r) / kDistanceScale + 1.0f);
        if (l.id != 0) {
            LightScore& e = st.scores[l.id];
            // Smoothing applies only to a light scored in the previous pass: 100 moves to 120 when
            // the new weight is 200. After a gap it restarts from the raw weight, so old values do
            // not linger.
            if (e.lastSeen + 1 == stamp) {
                const float t = e.smoothed + (weight - e.smoothed) * kSmoothing;
                e.smoothed = t;
                const float decayed = e.peak * kPeakDecay;
                e.peak = decayed > t ? decayed : t;
            } else {
                e.smoothed = weight;
                e.peak = weight;
            }
            e.lastSeen = stamp;
            // The selected flag still tells of the previous pass here, as it is cleared only after
            // sorting. The bonus means a newcomer must outweigh a light already sent by more than
            // a quarter.
            weight = e.smoothed * (e.selected ? kKeptBonus : 1.0f);
        }
        st.candidates.push_back({weight, i});
    }
    std::stable_sort(st.candidates.begin(), st.candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.weight > b.weight; });

    // The records sent.
    for (auto& [id, e] : st.scores) e.selected = false;
    const u32 kept = u32(std::min<size_t>(kMaxExtraLights, st.candidates.size()));
    for (u32 k = 0; k < kept; ++k) {
        // Staged in a separate array because writing into the records directly would overwrite
        // lights that are still to be copied.
        st.staged[k] = records[st.candidates[k].index];
        if (st.staged[k].id != 0) st.scores[st.staged[k].id].selected = true;
    }

    // Shadow slots.
    const u32 budget = shadowLightBudget();
    st.shadowed.clear();
    for (u32 k = 0; k < kept; ++k)
        if ((st.staged[k].flags & kExtraLightShadow) && st.staged[k].id != 0) st.shadowed.push_back(k);
    const auto entry = [&](u32 k) -> LightScore& { return st.scores[st.staged[k].id]; };

    u32 reserved = 0;
    // A light missing from this pass keeps its slot reserved for up to 20 passes, while one that
    // was scored but not selected loses it at once.
    for (auto& [id, e] : st.scores) {
        if (e.lastSeen != stamp) {
            e.fade = 0;
            if (stamp - e.lastSeen > kReservation) e.holdsSlot = false;
            else if (e.holdsSlot) ++reserved;
        } else if (!e.selected) {
            e.holdsSlot = false;
            e.fade = 0;
        }
    }
    // A light that no longer asks for a shadow gives up its slot immediately.
    for (u32 k = 0; k < kept; ++k)
        if (st.staged[k].id != 0 && !(st.staged[k].flags & kExtraLightShadow)) {
            LightScore& e = entry(k);
            e.holdsSlot = false;
            e.fade = 0;
        }

    u32 holders = 0;
    for (u32 k : st.shadowed) holders += entry(k).holdsSlot ? 1 : 0;
    // The weakest holder in list order, or the strongest waiting light.
    const auto weakestHolder = [&]() -> int {
        int best = -1;
        for (u32 k : st.shadowed)
            if (entry(k).holdsSlot && (best < 0 || entry(k).peak < entry(u32(best)).peak)) best = int(k);
        return best;
    };
    // Holders can exceed the budget after it shrinks; the weakest then lose their shadows without
    // a fade.
    while (holders > budget) {
        LightScore& o = entry(u32(weakestHolder()));
        o.holdsSlot = false;
        o.fade = 0;
        --holders;
    }
    {
        const int o = weakestHolder();
        int t = -1;
        for (u32 k : st.shadowed)
            if (!entry(k).holdsSlot && (t < 0 || entry(k).peak > entry(u32(t)).peak)) t = int(k);
        if (holders >= budget && o >= 0 && t >= 0) {
            LightScore& oe = entry(u32(o));
            const LightScore& te = entry(u32(t));
            // At most one slot changes hands per pass, and only if the holder has had it for 45
            // passes and the challenger's peak is over 1.35 times as high: 136 beats 100, 134 does
            // not. The challenger gets nothing yet, as the old shadow must fade out first.
            if (te.peak > oe.peak * kHandOverRatio && stamp - oe.slotStamp >= kMinimumHold) {
                oe.holdsSlot = false;
                if (lightSelectLog())
                    logf("[lights] f%u shadow slot: %08X (%.0f) yields to %08X (%.0f)", gx::copyDispCount(),
                         st.staged[o].id, double(oe.peak), st.staged[t].id, double(te.peak));
            }
        }
    }
    u32 occupied = reserved;
    // A shadow still fading out counts as occupied, so fading and new shadows together stay within
    // the budget.
    for (u32 k : st.shadowed) occupied += (entry(k).holdsSlot || entry(k).fade > 0) ? 1 : 0;
    st.free.clear();
    for (u32 k : st.shadowed)
        if (!entry(k).holdsSlot && !(entry(k).fade > 0)) st.free.push_back(k);
    std::stable_sort(st.free.begin(), st.free.end(), [&](u32 a, u32 b) { return entry(a).peak > entry(b).peak; });
    for (u32 k : st.free) {
        if (occupied >= budget) break;
        LightScore& e = entry(k);
        e.holdsSlot = true;
        e.slotStamp = stamp;
        ++occupied;
        if (lightSelectLog())
            logf("[lights] f%u shadow slot: %08X (%.0f) gains a slot", gx::copyDispCount(), st.staged[k].id,
                 double(e.peak));
    }

    // Fades and the flags sent.
    constexpr u32 kShadowBits = kExtraLightShadow | kExtraLightWeightMask;
    for (u32 k = 0; k < kept; ++k) {
        ExtraLight& l = st.staged[k];
        if (!(l.flags & kExtraLightShadow) || l.id == 0) {
            l.flags &= ~kShadowBits;
            continue;
        }
        LightScore& e = entry(k);
        const float target = e.holdsSlot ? 1.0f : 0.0f;
        // Covers a quarter of the remaining way each pass, and the snaps below end the approach: a
        // full fade in or out takes 13 passes.
        e.fade += (target - e.fade) * kFadeStep;
        if (e.holdsSlot && e.fade > 0.97f) e.fade = 1;
        if (!e.holdsSlot && e.fade < 0.03f) e.fade = 0;
        const u32 strength = (l.flags & kExtraLightWeightMask) >> kExtraLightWeightShift;
        l.flags &= ~kShadowBits;
        // A weight of 0 from the producer means full strength. Weight 128 at fade 0.5 is sent as
        // 64.
        const float w = e.fade * (strength ? float(strength) / 255.0f : 1.0f);
        if (w > 0) {
            const u32 b = u32(w * 255.0f + 0.5f);
            // Kept at 1 or more, because a weight of 0 beside the shadow flag would read as full
            // strength.
            const u32 byte = b >= 256 ? 255 : std::max<u32>(b, 1);
            l.flags |= kExtraLightShadow | byte << kExtraLightWeightShift;
        }
    }
    if (lightSelectLog() >= 2) {
        char head[64];
        std::snprintf(head, sizeof head, "[lights] f%u n %u shadows:", gx::copyDispCount(), kept);
        std::string line = head;
        for (u32 k = 0; k < kept && line.size() < 440; ++k) {
            if (!(st.staged[k].flags & kExtraLightShadow)) continue;
            char part[24];
            std::snprintf(part, sizeof part, " %08X:%u", st.staged[k].id,
                          (st.staged[k].flags & kExtraLightWeightMask) >> kExtraLightWeightShift);
            line += part;
        }
        logf("%s", line.c_str());
    }
    // The age limit is well above the 20 passes of a reservation, so pruning cannot drop a slot
    // that is still reserved.
    if (stamp % kPruneEvery == 0)
        for (auto it = st.scores.begin(); it != st.scores.end();)
            it = stamp - it->second.lastSeen >= kPruneAfter ? st.scores.erase(it) : std::next(it);
    std::memcpy(static_cast<void*>(records), st.staged, kept * sizeof(ExtraLight));
    // Records past this count are left as they were, so the caller must use only the first ones.
    return kept;
}

namespace detail {
ScoreView scoreOf(u32 id) {
    ScoreView v;
    // Uses find, because indexing would create an entry for an unknown id.
    const auto it = state().scores.find(id);
    if (it == state().scores.end()) return v;
    const LightScore& e = it->second;
    v = {true, e.smoothed, e.peak, e.fade, e.selected, e.holdsSlot, e.lastSeen, e.slotStamp};
    return v;
}
u32 passStamp() { return state().passStamp; }
size_t scoreEntries() { return state().scores.size(); }
void resetRankingForTest() {
    State& st = state();
    st.scores.clear();
    st.passStamp = 0;
}
}  // namespace detail

}  // namespace recomp::lights
