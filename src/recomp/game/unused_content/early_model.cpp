/*
 * Replaces a loaded model in the game's registry with a copy of the early model fitted to it.
 * apply filters the registry entry, build checks the skeleton and looks for a finished copy, and
 * buildCopy joins the early file with the textures and samplers of the loaded model. The early
 * file, the finished copies and the next free guest address live in one State. Copies are laid one
 * after another in the early model region and are kept for reuse.
 */
#include "src/recomp/game/unused_content/early_model.h"

#include <array>
#include <cstring>
#include <map>
#include <string>

#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/unused_content/model_file.h"
#include "src/recomp/game/unused_content/model_sources.h"
#include "support/environment.h"

namespace recomp::earlyModel {

using namespace models;

namespace {

// Game thread under the scheduler lock: no lock of its own.
struct State {
    bool tried = false;
    Bytes file;  // empty when the early file is missing or unexpected
    // Guest address of the copy for each model key; 0 records a build that failed.
    std::map<u64, u32> built;
    // The first address not yet taken. It moves forward only after a copy has been prepared.
    u32 next = kEarlyModelStart;
    int swapsLogged = 0;
};
State& state() {
    static State s;
    return s;
}

const Bytes& earlyFile() {
    State& s = state();
    if (s.tried) return s.file;
    // Marked before reading, so a failure is logged once and leaves the file empty.
    // hasPlayerSkeleton then refuses each model and nothing is swapped.
    s.tried = true;
    Bytes bytes;
    switch (readArchiveMember("/model/olloe.szp", "model/olloe.mdl", bytes)) {
        case MemberRead::notArchive:
            logf("[early ollo] /model/olloe.szp: not a RARC archive");
            return s.file;
        case MemberRead::ok:
            // Bytes that do not look like a player model are treated as a missing member, by the
            // fall through below.
            if (isPlayerModelFile(bytes)) {
                s.file = std::move(bytes);
                logf("[early ollo] early model read (%zu bytes)", s.file.size());
                return s.file;
            }
            [[fallthrough]];
        case MemberRead::missing:
            logf("[early ollo] /model/olloe.szp: model/olloe.mdl missing or unexpected");
    }
    return s.file;
}

// data points into the early file kept in State, not into the growing copy, whose storage moves
// when it is enlarged.
struct Texture {
    u32 type, width, height, size;
    const u8* data;
};

// Expects a target that passed hasPlayerSkeleton and modelKey, since it reads the tables without
// checking them again. New data is only appended, so the offsets inside the early file stay valid
// in the copy. Returns 0 when no copy could be made.
u32 buildCopy(Ctx& c, u32 target) {
    const Bytes& early = earlyFile();
    Bytes copy = early;
    padTo32(copy);
    // The early file's textures, then the retail ones it lacks.
    std::vector<u32> texOffsets;
    std::vector<Texture> earlyTextures;
    for (u32 t = 0, n = be16(early, kTextureCount); t < n; ++t) {
        const u32 at = be32(early, be32(early, kTextureTable) + 4ull * t);
        const u32 type = early[at], w = be16(early, at + 2ull), h = be16(early, at + 4ull);
        earlyTextures.push_back({type, w, h, textureDataSize(type, w, h), early.data() + at + kTextureHeader});
        texOffsets.push_back(at);
    }
    const u32 targetTextures = rd16(target + kTextureCount), targetSamplers = rd16(target + kSamplerCount);
    const u32 targetTexTable = rd32(target + kTextureTable), targetSamplerTable = rd32(target + kSamplerTable);
    // Maps a target texture index to its index in the copy. Entries left alone stay 0, the first
    // texture.
    std::vector<u32> match(targetTextures, 0);
    for (u32 t = 0; t < targetTextures; ++t) {
        const u32 at = rd32(targetTexTable + 4 * t);  // checked by modelKey
        const u32 type = rd8(at), w = rd16(at + 2), h = rd16(at + 4), size = textureDataSize(type, w, h);
        if (size == 0) {
            logf("[early ollo] target texture %u (palette format %u) not matched; uses texture 0", t, type);
            continue;
        }
        const u8* data = hostp(at + kTextureHeader);
        bool found = false;
        for (u32 e = 0; e < earlyTextures.size() && !found; ++e) {
            const Texture& x = earlyTextures[e];
            // The pixels must match as well as format and size, since different pictures can share
            // those. The first match wins.
            if (x.type == type && x.width == w && x.height == h && x.size == size &&
                std::memcmp(x.data, data, size) == 0)
                match[t] = e, found = true;
        }
        if (found) continue;
        // The offset is taken after the padding, so the texture starts on a 32-byte boundary. With
        // 10 early textures, the first one lacking becomes index 10 and the next 11.
        padTo32(copy);
        texOffsets.push_back(u32(copy.size()));
        copy.insert(copy.end(), hostp(at), hostp(at) + kTextureHeader + size);
        match[t] = u32(texOffsets.size() - 1);
        logf("[early ollo] target texture %u (%ux%u fmt %u) not in the early model: copied as %d", t, w, h, type,
             int(match[t]));
    }
    // The retail samplers first, on the matched textures; then the early
    // materials' samplers by their exact bytes.
    std::vector<std::array<u8, kSamplerBytes>> samplers(targetSamplers);
    // The target's samplers keep their positions, so index s means the same sampler in the copy.
    // Their first two bytes are a big-endian texture index, translated through match; an index
    // beyond the target's textures becomes 0.
    for (u32 s = 0; s < targetSamplers; ++s) {
        std::memcpy(samplers[s].data(), hostp(targetSamplerTable + kSamplerBytes * s), kSamplerBytes);
        const u32 index = u32(samplers[s][0]) << 8 | samplers[s][1];
        const u32 to = index < targetTextures ? match[index] : 0;
        samplers[s][0] = u8(to >> 8), samplers[s][1] = u8(to);
    }
    u32 repointed = 0;
    const u32 earlySamplerTable = be32(early, kSamplerTable);
    for (u32 m = 0, n = be16(early, kMaterialCount); m < n; ++m) {
        for (u32 st = 0; st < usedStages(early, m); ++st) {
            const u64 at = stageOffset(early, m, st) + 2;
            const u32 index = be16(early, at);  // below the sampler count (checked)
            std::array<u8, kSamplerBytes> bytes;
            // These bytes need no translation: the early textures come first in texOffsets, so
            // their indices still hold.
            std::memcpy(bytes.data(), early.data() + earlySamplerTable + u64(index) * kSamplerBytes, kSamplerBytes);
            // The search covers samplers appended earlier too, so one used by several stages is
            // added once. With 5 target samplers, an early sampler equal to number 2 reuses 2, and
            // the first without an equal becomes 5.
            u32 pos = 0;
            while (pos < samplers.size() && samplers[pos] != bytes) ++pos;
            if (pos == samplers.size()) samplers.push_back(bytes);
            if (pos != index) ++repointed;
            // Indices are read from the early file and written to the copy, so a changed index is
            // never taken for an original one.
            putBe16(copy, at, pos);
        }
    }
    // Both counts, and the indices into them, are stored in 16 bits.
    if (texOffsets.size() > 0xFFFF || samplers.size() > 0xFFFF) {
        logf("[early ollo] early model copy would hold %zu textures and %zu samplers; not built", texOffsets.size(),
             samplers.size());
        return 0;
    }
    padTo32(copy);
    // The new tables go at the end because they may be longer than the old ones, which stay in the
    // copy but are no longer pointed to.
    const u32 texTable = u32(copy.size());
    copy.resize(copy.size() + 4 * texOffsets.size());
    for (size_t i = 0; i < texOffsets.size(); ++i) putBe32(copy, texTable + 4 * i, texOffsets[i]);
    padTo32(copy);
    const u32 samplerTable = u32(copy.size());
    for (const auto& s : samplers) copy.insert(copy.end(), s.begin(), s.end());
    padTo32(copy);
    putBe16(copy, kTextureCount, u32(texOffsets.size()));
    putBe32(copy, kTextureTable, texTable);
    putBe16(copy, kSamplerCount, u32(samplers.size()));
    putBe32(copy, kSamplerTable, samplerTable);

    State& st = state();
    // Rounds up to a multiple of 32: an address ending in 0x21 becomes one ending in 0x40. The end
    // check below is 64-bit so the sum cannot wrap.
    const u32 address = (st.next + 31) & ~31u;
    if (u64(address) + copy.size() > kEarlyModelEnd) {
        logf("[early ollo] no room for another early model copy");
        return 0;
    }
    if (!prepareModel(c, address, copy)) {
        logf("[early ollo] the game's model preparation is missing; not built");
        return 0;
    }
    // Reached only on success, so a failed preparation uses up no room and the next build starts
    // at the same place.
    st.next = address + u32(copy.size());
    logf(
        "[early ollo] early model built at %08X (%zu bytes): %zu textures, %zu samplers (target %u/%u), %u material "
        "stages re-pointed",
        address, copy.size(), texOffsets.size(), samplers.size(), targetTextures, targetSamplers, repointed);
    return address;
}

}  // namespace

bool isRegistryEntry(u32 entry) {
    const u32 base = ver::mapped<kRegistry>();
    // The lower bound is tested first because the unsigned subtraction would wrap below base. The
    // remainder test accepts only the start of an entry, not an address inside one.
    return entry >= base && entry - base < kRegistryEntries * kRegistryEntryBytes &&
           (entry - base) % kRegistryEntryBytes == 0;
}

bool enabled() {
    // The environment is read once, the setting on each call.
    static const bool env = support::envSwitch("QV_EARLY_OLLO").value_or(false);
    return env || settingOn(modelSources().earlyOllo);
}

bool hasPlayerSkeleton(u32 m) {
    const Bytes& early = earlyFile();
    if (early.empty() || !isGuestRange(m, kMinFileBytes)) return false;
    // The loaded flag matters because the joint words are used below as guest addresses, while the
    // early file holds offsets there.
    if (rd32(m) != kFormatWord || !(rd32(m + kFlags) & kLoadedFlag)) return false;
    const u32 joints = be16(early, kJointCount);
    // Equal counts come first, so the byte comparisons below cover tables of the same length on
    // both sides.
    if (rd16(m + kJointCount) != joints || rd16(m + kJointCount2) != be16(early, kJointCount2)) return false;
    const u32 a = rd32(m + kJointsA), b = rd32(m + kJointsB);
    // Both tables must lie in guest memory before hostp is used to compare them.
    if (!isGuestRange(a, u64(joints) * kJointABytes) || !isGuestRange(b, u64(joints) * kJointBBytes)) return false;
    return std::memcmp(hostp(a), early.data() + be32(early, kJointsA), joints * kJointABytes) == 0 &&
           std::memcmp(hostp(b), early.data() + be32(early, kJointsB), joints * kJointBBytes) == 0;
}

u32 build(Ctx& c, u32 model) {
    u64 key = 0;
    // The order counts: the skeleton test checks the header's range and the loaded flag before
    // modelKey looks at the model.
    if (!hasPlayerSkeleton(model) || !modelKey(model, key)) return 0;
    State& s = state();
    auto it = s.built.find(key);
    // A result of 0 is stored too, so a model that could not be built is not tried again on each
    // call.
    if (it == s.built.end()) it = s.built.emplace(key, buildCopy(c, model)).first;
    return it->second;
}

void apply(Ctx& c, u32 entry) {
    if (!enabled() || !isRegistryEntry(entry)) return;
    const u32 model = rd32(entry + 8);
    // A model the host built (an early copy, a Brann model) is not rebuilt.
    if (inRegion(regions::kEarlyModel, model, 4) || inRegion(regions::kExtra, model, 4)) return;
    const u32 copy = build(c, model);
    if (!copy) return;
    // The entry changes only once a finished copy exists; on any failure it keeps the game's
    // model.
    wr32(entry + 8, copy);
    State& s = state();
    // Only the first 40 swaps are logged; later ones still happen.
    if (s.swapsLogged < 40) {
        ++s.swapsLogged;
        logf("[early ollo] %s %08X -> early model %08X", guestName(rd32(entry), "model").c_str(), model, copy);
    }
}

namespace detail {
// Also forgets the finished copies and returns to the region's start, so later builds reuse the
// addresses of earlier copies.
void resetForTest() { state() = State{}; }
}  // namespace detail

}  // namespace recomp::earlyModel
