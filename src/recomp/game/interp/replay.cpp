// The blended replay: the order of its phases, the patched copy, the
// self-check, and the hand-over to prism.
#include "src/recomp/game/interp/replay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include "prism/gx/extension.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/instances.h"
#include "src/recomp/game/interp/judder.h"
#include "src/recomp/game/interp/matrix.h"
#include "src/recomp/game/interp/replay_hooks.h"
#include "src/recomp/game/interp/replay_internal.h"
#include "src/recomp/game/interp/replay_switches.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/text_groups.h"
#include "src/recomp/game/interp/texwrap.h"
#include "src/recomp/game/interp/vertex_values.h"
#include "src/recomp/game/interp/view_pairs.h"

namespace recomp::interp {

namespace {

void prismRestore(u8 slot) { prism::gx::restore_state(slot); }
void prismEfb(u8 flags) { prism::gx::set_efb_copy_mode(flags); }
void prismReplay(const void* bytes, u32 size) { prism_fifo_replay(bytes, size); }
void prismSave(u8 slot) { prism::gx::save_state(slot); }
void prismReplayOwn(const void* bytes, u32 size, const u32* commands, u32 count) {
    prism_fifo_replay_own(bytes, size, commands, count);
}
// The initialiser is positional, and restore, copy mode and save share one signature, so a swapped
// pair would still compile.
const ReplayOutput kPrismOutput{prismRestore, prismEfb, prismReplay, prismSave, prismReplayOwn};

const ReplayOutput* g_output = &kPrismOutput;
ReplayCounters g_counters;
std::vector<u8> g_patched;
// Per draw of B: the paired draw of A, -1 for none, -2 when the draw's records point at different
// draws.
std::vector<s32> g_drawPairs;
// One entry per replay, empty or not, so age is counted in replays: the buffers made by replay N
// are released during replay N + 8.
std::deque<std::vector<std::shared_ptr<std::vector<u8>>>> g_retained;
std::vector<std::shared_ptr<std::vector<u8>>> g_made;
// Sequence number of the tape whose end state each slot holds, indexed by sequence % 4. Zero means
// nothing saved.
u64 g_slots[4] = {};
u64 g_replays = 0;
bool g_selfCheck = false;
u32 g_presentCount = 0;
bool g_mainBlendValid = false;
float g_mainBlend[12] = {};

constexpr u32 kRetainedReplays = 8;

// Rebuilds B's paired matrices at alpha 1, where the blend should give back B's own values, and
// logs those that do not. It leaves the view pairs and the shadow camera set up for alpha 1, so it
// has to run before blendPhases, which sets both up again.
void runSelfCheck(const Tape& a, const Tape& b) {
    resetViewPairs(b);
    blendShadowCamera(a, b, 1.0f);
    collectShadowTexMatrices(a, 0);
    collectShadowTexMatrices(b, 1);
    u32 rebuilt = 0, differing = 0;
    for (u32 i = 0; i < b.records.size(); ++i) {
        const MatrixRecord& rb = b.records[i];
        const s32 p = i < b.partners.size() ? b.partners[i] : -1;
        // Draw and colour records hold no float matrix, and the count limit matches the 16-float
        // arrays below.
        if (p < 0 || static_cast<size_t>(p) >= a.records.size() || rb.kind == kKindDraw || rb.kind == kKindColor ||
            rb.count > 16)
            continue;
        const MatrixRecord& ra = a.records[static_cast<size_t>(p)];
        float va[16], vb[16], out[16];
        if (!detail::readValues(a, ra, va, rb.count) || !detail::readValues(b, rb, vb, rb.count)) continue;
        const bool made = rb.policy == kPolicyShadowTexture
                              ? blendShadowTexMatrix(ra.slot, ra.drawIndex, b, rb, vb, 1.0f, out)
                              : blendMatrixRecord(a, ra.view, va, b, rb, vb, 1.0f, out);
        if (!made) continue;
        ++rebuilt;
        float worst = 0;
        for (u32 k = 0; k < rb.count; ++k) {
            // The added 1 keeps values near zero from giving huge ratios: 0.004 against 0 scores
            // 0.004 and passes, 101 against 100 scores about 0.0099 and is reported.
            const float err = std::fabs(out[k] - vb[k]) / (std::fabs(vb[k]) + 1.0f);
            // std::max would drop a NaN error and keep the old worst, so NaN is turned into a huge
            // number first.
            worst = std::isnan(err) ? 1e30f : std::max(worst, err);
        }
        if (!(worst > 0.005f)) continue;
        // Counting goes on for the summary, but only the first six differences get a line.
        if (++differing > 6) continue;
        char line[600];
        int n = std::snprintf(line, sizeof line, "[interp]   self-check kind %u role %u slot %u err %.4f:", rb.kind,
                              rb.policy, rb.slot, worst);
        // snprintf returns the untruncated length, so n is tested before each write; below 560 at
        // least 41 bytes remain and the size cannot wrap.
        for (u32 k = 0; k < rb.count && n < 560; ++k)
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %.2f/%.2f", out[k], vb[k]);
        logf("%s", line);
    }
    logf("[interp]   self-check: %u of %u rebuilt values differ at alpha 1", differing, rebuilt);
}

// Collects the object matrices that have a partner in A, with both poses taken out of their
// camera's space, so that camera motion does not count as object motion. A record that fails a
// test is just left out of the member list.
void buildMembers(const Tape& a, const Tape& b, float alpha) {
    const bool screw = switches().screwBlend;
    const bool shadowValid = shadowCameraValid();
    for (u32 i = 0; i < b.records.size(); ++i) {
        const MatrixRecord& r = b.records[i];
        if (r.instanceKey == 0 || r.kind != kKindPosition || r.count != 12 || r.policy != kPolicyNormal ||
            r.ownCamera || r.category == static_cast<u8>(DrawCategory::World))
            continue;
        const s32 p = i < b.partners.size() ? b.partners[i] : -1;
        if (p < 0 || static_cast<size_t>(p) >= a.records.size()) continue;
        if (shadowValid && r.drawIndex >= 0 && static_cast<size_t>(r.drawIndex) < b.drawShadowPass.size() &&
            b.drawShadowPass[static_cast<size_t>(r.drawIndex)])
            continue;
        const MatrixRecord& ra = a.records[static_cast<size_t>(p)];
        // Both records must have been drawn under views that are partners of each other; otherwise
        // the inverses below would come from unrelated cameras.
        if (r.view == kNoView || ra.view == kNoView || r.view >= b.viewPartners.size() ||
            b.viewPartners[r.view] != static_cast<s32>(ra.view))
            continue;
        const ViewPair* pair = pairViews(a, ra.view, b, r.view, alpha);
        if (!pair || !pair->valid || pair->cut) continue;
        float va[12], vb[12];
        if (!detail::readValues(a, ra, va, 12) || !detail::readValues(b, r, vb, 12)) continue;
        MemberEntry e;
        e.index = i;
        e.partner = static_cast<u32>(p);
        concat34(pair->inverseA, va, e.worldA);
        concat34(pair->inverseB, vb, e.worldB);
        const std::optional<Point> anchor = anchorPoint(b, r);
        e.distance = eyeDistance(vb, anchor);
        // With an anchor and the screw blend on, the member's position is the anchor carried into
        // the world; otherwise it is the matrix translation, elements 3, 7 and 11 of the row-major
        // 3x4.
        if (anchor && screw) {
            float w[3];
            transformPoint(e.worldB, anchor->data(), w);
            e.position = {w[0], w[1], w[2]};
        } else {
            e.position = {e.worldB[3], e.worldB[7], e.worldB[11]};
        }
        pushMemberEntry(e);
    }
}

// Derives draw pairs from record pairs. If the records of draw 5 have partners in draw 7 only,
// entry 5 becomes 7; one partner in 7 and another in 9 make it -2, and it stays so.
void pairDraws(const Tape& a, const Tape& b) {
    g_drawPairs.assign(b.drawKeys.size(), -1);
    for (u32 i = 0; i < b.records.size(); ++i) {
        const MatrixRecord& r = b.records[i];
        if (r.kind != kKindPosition && r.kind != kKindDraw) continue;
        const s32 p = i < b.partners.size() ? b.partners[i] : -1;
        if (p < 0 || static_cast<size_t>(p) >= a.records.size()) continue;
        if (r.drawIndex < 0 || static_cast<size_t>(r.drawIndex) >= g_drawPairs.size()) continue;
        const s32 other = a.records[static_cast<size_t>(p)].drawIndex;
        s32& e = g_drawPairs[static_cast<size_t>(r.drawIndex)];
        if (e == -1) e = other;
        else if (e != other) e = -2;
    }
}

// Runs the passes in a fixed order on state they share. The view pairs and shadow matrices are set
// up first because buildMembers asks for both, and the record pass state is reset before any pass
// runs.
void blendPhases(const Tape& a, Tape& b, float alpha) {
    resetViewPairs(b);
    blendShadowCamera(a, b, alpha);
    collectShadowTexMatrices(a, 0);
    collectShadowTexMatrices(b, 1);
    detail::resetRecordPass(b);
    buildMembers(a, b, alpha);
    detail::runInstancePass(a, b);
    pairDraws(a, b);
    detail::runRecordPass(a, b, alpha);
    detail::writeGroupCompanion(b);
    replayTextGroups(a, b, alpha);
    detail::runUnpairedProjections(b);
    if (!b.beamBlocks.empty() && !(replaySwitches().noBlend & 0x80)) detail::runExtraLightPass(a, b, alpha);
    detail::runArrayPass(a, b, alpha, g_made);
    // The main view is copied out, so lastMainViewBlend can answer after this replay has ended; a
    // matrix with a non-finite element counts as none.
    if (const ViewPair* main = mainViewPair(b)) {
        std::memcpy(g_mainBlend, main->blended, sizeof g_mainBlend);
        g_mainBlendValid = allFinite(g_mainBlend, 12);
    }
}

// Logs the sky records of selected frames: B's values, the patched ones, and A's when paired. The
// patched values are read from g_patched, so this has to follow the blend phases.
void skyLines(const Tape* a, const Tape& b, float alpha, bool blending) {
    LogFile& log = skyLog();
    if (!log.isOpen() || !replaySwitches().skyFrames.contains(b.gameFrame)) return;
    log.printf("P f%u seq %llu alpha %.3f a %d\n", b.gameFrame, static_cast<unsigned long long>(b.sequence), alpha,
               blending ? 1 : 0);
    if (blending && g_mainBlendValid) {
        char line[256];
        int n = std::snprintf(line, sizeof line, "V");
        for (float v : g_mainBlend) n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %.4f", v);
        log.printf("%s\n", line);
    }
    for (u32 i = 0; i < b.records.size(); ++i) {
        const MatrixRecord& r = b.records[i];
        if (!r.sky) continue;
        const s32 p = (blending && i < b.partners.size()) ? b.partners[i] : -1;
        const bool paired = a && p >= 0 && static_cast<size_t>(p) < a->records.size();
        std::string line;
        char part[96];
        std::snprintf(part, sizeof part, "S %u kind %u slot %u site %08X view %u cat %u j %d n %u", i, r.kind, r.slot,
                      r.site, r.view, r.category, paired ? p : -1, r.count);
        line = part;
        if (r.kind == kKindColor) {
            if (r.dataOffset + 4 <= b.bytes.size() && r.dataOffset + 4 <= g_patched.size()) {
                const u8* bb = b.bytes.data() + r.dataOffset;
                const u8* pb = g_patched.data() + r.dataOffset;
                std::snprintf(part, sizeof part, " b %02X%02X%02X%02X out %02X%02X%02X%02X", bb[0], bb[1], bb[2], bb[3],
                              pb[0], pb[1], pb[2], pb[3]);
                line += part;
                const MatrixRecord* ra = paired ? &a->records[static_cast<size_t>(p)] : nullptr;
                if (ra && ra->dataOffset + 4 <= a->bytes.size()) {
                    const u8* ab = a->bytes.data() + ra->dataOffset;
                    std::snprintf(part, sizeof part, " a %02X%02X%02X%02X", ab[0], ab[1], ab[2], ab[3]);
                    line += part;
                }
            }
        } else if (r.kind != kKindDraw && r.count <= 16) {
            float vb[16], vo[16], va[16];
            if (detail::readValues(b, r, vb, r.count)) {
                line += " b";
                for (u32 k = 0; k < r.count; ++k) {
                    std::snprintf(part, sizeof part, " %.4f", vb[k]);
                    line += part;
                }
                line += " out";
                for (u32 k = 0; k < r.count; ++k) {
                    // readValues has just checked this range against B's bytes, and g_patched was
                    // assigned from them; a pass that shortened the copy would break this read.
                    vo[k] = flt(readBE32(g_patched.data() + r.dataOffset + 4 * k));
                    std::snprintf(part, sizeof part, " %.4f", vo[k]);
                    line += part;
                }
                if (paired && detail::readValues(*a, a->records[static_cast<size_t>(p)], va, r.count)) {
                    line += " a";
                    for (u32 k = 0; k < r.count; ++k) {
                        std::snprintf(part, sizeof part, " %.4f", va[k]);
                        line += part;
                    }
                }
            }
        }
        log.printf("%s\n", line.c_str());
    }
    log.flush();
}

}  // namespace

ReplayCounters& replayCounters() { return g_counters; }

// Patches a copy of the newest tape towards the previous one, submits it and returns its sequence
// number. Without a usable previous tape, or at alpha 1 and above, no blending is done. The same
// tape may be replayed several times with different alphas, since its own bytes stay unchanged.
u64 replayBlended(const Tape* previous, const Tape& newest, float alpha, u64 dumpTag) {
    // Only the replay-state arrays and `replayed` of B are written.
    Tape& b = const_cast<Tape&>(newest);
    // Counts one replay only, whereas cutReplays keeps adding up.
    g_counters.crossView = 0;
    g_mainBlendValid = false;
    g_patched.assign(b.bytes.begin(), b.bytes.end());
    // Sized at the tape's first replay, blended or not: the next tape reads
    // it as the previous motion.
    if (b.record2dMotion.size() != b.records.size())
        b.record2dMotion.assign(b.records.size(), {std::nanf(""), std::nanf("")});
    const Tape* a = previous;
    // The partner indices refer to the tape B was paired with, and would pick unrelated records in
    // any other.
    if (a && b.pairedWith != a) a = nullptr;
    if (a && b.cut) {
        a = nullptr;
        ++g_counters.cutReplays;
    }
    // NaN already fails the comparison; isfinite also stops minus infinity.
    const bool blending = a && alpha < 1.0f && std::isfinite(alpha);
    if (blending && g_selfCheck) runSelfCheck(*a, b);
    g_made.clear();
    if (blending) blendPhases(*a, b, alpha);
    g_retained.push_back(std::move(g_made));
    g_made = {};
    while (g_retained.size() > kRetainedReplays) g_retained.pop_front();
    skyLines(a, b, alpha, blending);

    // The tag goes in as eight big-endian bytes, high word first. The sum is widened so that a
    // large offset cannot wrap past the check.
    if (dumpTag != 0 && b.dumpCopyOffset != kNoDumpCopy && u64{b.dumpCopyOffset} + 8 <= g_patched.size()) {
        writeBE32(g_patched.data() + b.dumpCopyOffset, static_cast<u32>(dumpTag >> 32));
        writeBE32(g_patched.data() + b.dumpCopyOffset + 4, static_cast<u32>(dumpTag));
    }

    const u64 s = b.sequence;
    // Starts from the state left by the preceding tape, so repeated replays of one tape begin
    // alike. Tape 6 restores slot 1 if that still holds 5; after a gap in the sequence nothing is
    // restored. The s > 1 test keeps tape 1 from taking an empty slot, marked 0, for a saved tape
    // 0.
    if (s > 1 && g_slots[(s - 1) % 4] == s - 1) g_output->restoreState(static_cast<u8>((s - 1) % 4));
    const u8 old = b.replayed.exchange(1);
    // Bit 0x40 marks a repeat and the low two bits carry the slot: tape 6 gives 0x82 the first
    // time and 0xC2 afterwards.
    g_output->setEfbCopyMode(static_cast<u8>((old ? 0x40 : 0) | (s % 4) | 0x80));
    sampleJudder(a, b, blending ? alpha : 1.0f);
    beginReplayRingEntry(g_replays++, static_cast<u32>(g_patched.size()), b);
    if (!g_patched.empty()) {
        const u32 size = static_cast<u32>(g_patched.size());
        if (g_output->replayOwn)
            g_output->replayOwn(g_patched.data(), size, b.hostCommands.data(), static_cast<u32>(b.hostCommands.size()));
        else g_output->replay(g_patched.data(), size);
    }
    g_output->saveState(static_cast<u8>(s % 4));
    // Stamped only after the save; a repeat of the same tape overwrites its own slot.
    g_slots[s % 4] = s;
    return s;
}

void setSelfCheck(bool on) { g_selfCheck = on; }
bool selfCheck() { return g_selfCheck; }
void setReplayPresentCount(u32 count) { g_presentCount = count; }
u32 replayPresentCount() { return g_presentCount; }
void resetStateSlots() {
    for (u64& s : g_slots) s = 0;
}

// Returns false and leaves out untouched unless the latest replay blended a finite main view.
bool lastMainViewBlend(float out[12]) {
    if (!g_mainBlendValid) return false;
    std::memcpy(out, g_mainBlend, sizeof g_mainBlend);
    return true;
}

namespace detail {

// The next replay reassigns this buffer, so pointers into it must not be kept across replays.
std::vector<u8>& patchedCopy() { return g_patched; }

// Decodes big-endian floats from the tape. It refuses more than 16 values or a range past the end,
// before writing anything: offset 100 with 12 values needs 148 bytes.
bool readValues(const Tape& t, const MatrixRecord& r, float* out, u32 count) {
    if (count > 16 || u64{r.dataOffset} + 4 * u64{count} > t.bytes.size()) return false;
    for (u32 k = 0; k < count; ++k) out[k] = flt(readBE32(t.bytes.data() + r.dataOffset + 4 * k));
    return true;
}

// Writes to the patched copy, never to the tape, and changes nothing when the range does not fit.
bool writeValues(const MatrixRecord& r, const float* values, u32 count) {
    if (u64{r.dataOffset} + 4 * u64{count} > g_patched.size()) return false;
    for (u32 k = 0; k < count; ++k) storeFloatBE(g_patched.data() + r.dataOffset + 4 * k, values[k]);
    return true;
}

const std::vector<s32>& drawPairs() { return g_drawPairs; }

// Null selects prism again. Only the pointer is stored, so the table must outlive its use.
void setReplayOutputForTest(const ReplayOutput* output) { g_output = output ? output : &kPrismOutput; }

// The output chosen by setReplayOutputForTest stays in force.
void resetReplayForTest() {
    g_counters = ReplayCounters{};
    g_patched.clear();
    g_drawPairs.clear();
    g_retained.clear();
    resetStateSlots();
    g_replays = 0;
    g_selfCheck = false;
    g_presentCount = 0;
    g_mainBlendValid = false;
}

const std::vector<u8>& lastPatchedCopy() { return g_patched; }
u64 replayCount() { return g_replays; }
size_t retainedReplays() { return g_retained.size(); }

void resetSnapLines() {
    for (u32& n : g_counters.snapLines) n = 0;
}

}  // namespace detail

}  // namespace recomp::interp
