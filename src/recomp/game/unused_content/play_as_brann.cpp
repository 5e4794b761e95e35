/*
 * Builds Brann models from one archive file and points registry entries or player 2's instance at
 * them. The file is read once and kept unmodified; modelFor() keeps one build per sampler count of
 * the model being replaced. Addresses of finished builds go into a shared set, which tells the
 * other functions, including the morph hook, whether a model is already Brann's.
 */
#include "src/recomp/game/unused_content/play_as_brann.h"

#include <map>
#include <set>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/unused_content/early_model.h"
#include "src/recomp/game/unused_content/model_file.h"
#include "src/recomp/game/unused_content/model_sources.h"
#include "support/environment.h"

namespace recomp::brann {

using namespace models;

namespace {

constexpr u32 kFaceMaterial = 4, kOtherFaceMaterial = 6;

// Game threads under the scheduler lock: no lock of its own.
struct State {
    bool tried = false;
    Bytes file;
    // A failed build is stored as 0 too, so it is not tried again for that count.
    std::map<u32, u32> built;  // by the player model's sampler count
    std::set<u32> models;
    // Set when checkPlayer2 has swapped the instance, so that it still runs to undo the swap after
    // the option goes off.
    bool player2Brann = false;
    int registryLogged = 0, player2Logged = 0;
};
State& state() {
    static State s;
    return s;
}

const Bytes& brannFile() {
    State& s = state();
    if (s.tried) return s.file;
    // Set before the read, so a missing or unsuitable file is tried and logged once; the empty
    // buffer then means failure to buildFor.
    s.tried = true;
    Bytes bytes;
    const MemberRead r = readArchiveMember("/model/bbrann.szp", "model/bbrann.mdl", bytes);
    if (r == MemberRead::notArchive) {
        logf("[brann] /model/bbrann.szp: not a RARC archive");
    } else if (r == MemberRead::ok && isPlayerModelFile(bytes)) {
        s.file = std::move(bytes);
        logf("[brann] bbrann.mdl read (%zu bytes)", s.file.size());
    } else {
        logf("[brann] model/bbrann.mdl missing or not a 65-joint model");
    }
    return s.file;
}

u32 buildFor(Ctx& c, u32 n) {
    const Bytes& file = brannFile();
    if (file.empty()) return 0;
    const u32 materials = be16(file, kMaterialCount), count = be16(file, kSamplerCount);
    // Material 6 is inspected below as well, so the file needs at least seven materials, and
    // material 4 needs a stage to take the sampler from.
    if (materials <= kOtherFaceMaterial || usedStages(file, kFaceMaterial) == 0) {
        logf("[brann] bbrann.mdl has no face material 4; not built");
        return 0;
    }
    const u32 s = be16(file, stageOffset(file, kFaceMaterial, 0) + 2);  // below count (checked)
    const int other =
        usedStages(file, kOtherFaceMaterial) ? int(be16(file, stageOffset(file, kOtherFaceMaterial, 0) + 2)) : -1;
    // -1 stands for a material 6 without stages, which also logs this line; the build goes on with
    // material 4's sampler.
    if (other != int(s)) logf("[brann] materials 4/6 use different samplers (%d/%d); 4's is used", int(s), other);
    // The stage indices grow by n: the sum must stay a 16-bit count.
    if (u64(n) + count > 0xFFFF) {
        logf("[brann] %u Ollo samplers and %u of Brann's do not fit one table; not built", n, count);
        return 0;
    }
    // The edits go to a copy because the original file is the source for builds with other sampler
    // counts.
    Bytes copy = file;
    for (u32 m = 0; m < materials; ++m)
        for (u32 st = 0; st < usedStages(file, m); ++st) {
            const u64 at = stageOffset(file, m, st) + 2;
            // Brann's own samplers move up behind n filler entries: with n = 10, a stage that used
            // sampler 3 now uses 13.
            putBe16(copy, at, be16(file, at) + n);
        }
    padTo32(copy);
    // The new table starts at the padded end of the copy, so the existing data keeps its offsets.
    const u32 table = u32(copy.size());
    const u8* samplers = file.data() + be32(file, kSamplerTable);
    // Slots 0 to n-1 all repeat sampler s, so an index meant for the player's table still finds an
    // entry. Brann's own samplers follow from slot n, matching the shifted stage indices.
    for (u32 i = 0; i < n; ++i)
        copy.insert(copy.end(), samplers + s * kSamplerBytes, samplers + (s + 1) * kSamplerBytes);
    copy.insert(copy.end(), samplers, samplers + u64(count) * kSamplerBytes);
    padTo32(copy);
    // With n = 10 and 5 samplers of Brann's, the header now says 15.
    putBe16(copy, kSamplerCount, n + count);
    putBe32(copy, kSamplerTable, table);
    const u32 address = allocExtraGuestMemory(u32(copy.size()), 32);
    if (!address) return 0;
    if (!prepareModel(c, address, copy)) {
        logf("[brann] the game's model preparation is missing; not built");
        return 0;
    }
    // Recorded only after preparation succeeded, so isBrannModel never matches a half-built model.
    state().models.insert(address);
    logf("[brann] Brann model built at %08X for %u Ollo samplers (%zu samplers)", address, n, size_t(n + count));
    return address;
}

bool player2ShownAsBrann() {
    static const bool env = support::envSwitch("QV_BRANN_P2").value_or(false);
    const ModelSources& s = modelSources();
    return env || settingOn(s.brannP2) || settingOn(s.online);
}

const HleRegistrar s_morph("fn_8005C760", hle_fn_8005C760);

}  // namespace

bool playingAsBrann() {
    static const bool env = support::envSwitch("QV_PLAY_AS_BRANN").value_or(false);
    return env || settingOn(modelSources().playAsBrann);
}

u32 modelFor(Ctx& c, u32 model) {
    // A model already swapped is turned away first, so no Brann model is built on top of another;
    // 0 tells callers to leave the pointer as it is.
    if (isBrannModel(model) || !earlyModel::hasPlayerSkeleton(model)) return 0;
    const u32 n = rd16(model + kSamplerCount);
    State& s = state();
    auto it = s.built.find(n);
    // buildFor finishes before the entry is inserted, and its result is stored even when it is 0.
    if (it == s.built.end()) it = s.built.emplace(n, buildFor(c, n)).first;
    return it->second;
}

bool isBrannModel(u32 model) { return state().models.count(model) != 0; }

void registerModel(Ctx& c, u32 entry) {
    if (!playingAsBrann() || !earlyModel::isRegistryEntry(entry)) return;
    const u32 b = modelFor(c, rd32(entry + 8));
    if (!b) return;
    wr32(entry + 8, b);
    State& s = state();
    if (s.registryLogged < 20) {
        ++s.registryLogged;
        logf("[brann] registry %s: Brann model %08X", guestName(rd32(entry), "?").c_str(), b);
    }
}

void checkPlayer2(Ctx& c, u32 instance) {
    State& s = state();
    const ModelSources& src = modelSources();
    const bool wanted = player2ShownAsBrann();
    // Goes on while the option is off only if an earlier swap has to be undone.
    if ((!wanted && !s.player2Brann) || !settingOn(src.twoPlayer) || !src.player2) return;
    const u32 actor = src.player2();
    if (!isGuestRange(actor, 8, regions::kMainRam)) return;
    const u32 inst = rd32(actor + 4);
    // A non-zero instance limits the call to that one; perGuestFrame passes 0 and takes whatever
    // player 2's actor holds.
    if (!isGuestRange(inst, 8, regions::kMainRam) || (instance && inst != instance)) return;
    const u32 model = rd32(inst + 4);
    if (wanted) {
        if (isBrannModel(model)) return;
        const u32 b = modelFor(c, model);
        if (!b) return;
        wr32(inst + 4, b);
        s.player2Brann = true;
        if (s.player2Logged < 3) {
            ++s.player2Logged;
            logf("[brann] player 2 (%08X) is Brann", actor);
        }
    } else if (isBrannModel(model) && !playingAsBrann()) {
        // The normal model comes from the first registry entry, at the same +8 field that
        // registerModel rewrites. While playing as Brann that entry may itself hold a Brann model,
        // so this branch is not taken then.
        wr32(inst + 4, rd32(ver::mapped<earlyModel::kRegistry>() + 8));
        s.player2Brann = false;
    }
}

void hle_fn_8005C760(Ctx& c) {
    const u32 inst = c.r[3];
    // Returning without callOriginal is what skips the morph; any other instance, or an address
    // outside main memory, goes to the game's code.
    if (isGuestRange(inst, 8, regions::kMainRam) && isBrannModel(rd32(inst + 4))) return;
    callOriginal(c, "fn_8005C760");
}

namespace detail {
void resetForTest() { state() = State{}; }
}  // namespace detail

}  // namespace recomp::brann
