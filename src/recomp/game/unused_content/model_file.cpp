/*
 * Checks and measures big-endian model files held as byte vectors, and hashes or installs models
 * in guest memory. checkModelFile goes from header to tables to what they refer to, so each step
 * reads only what an earlier one has bounded; the stage helpers are meant for files that passed
 * it. modelKey bounds the textures and sampler table of a loaded model in the same way, but
 * through guest addresses. prepareModel copies finished bytes into the guest and lets the game's
 * own function prepare them.
 */
#include "src/recomp/game/unused_content/model_file.h"

#include <cstring>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/memory.h"

namespace recomp::models {

namespace {
u32 ceilDiv(u32 a, u32 b) { return (a + b - 1) / b; }
constexpr u64 kFnvBasis = 0x14650FB0739D0383ull, kFnvPrime = 0x100000001B3ull;

// The running hash is carried in h, so the order in which buffers are fed changes the result.
void fnv(u64& h, const u8* p, u64 n) {
    for (u64 i = 0; i < n; ++i) h = (h ^ p[i]) * kFnvPrime;
}
}  // namespace

// Images are stored in whole blocks, so partial blocks at the edges count in full: type 4 at 10x10
// takes 2 * 32 * 3 = 192 bytes. For a type not listed the result is 0, and callers then bound only
// the header.
u32 textureDataSize(u32 type, u32 w, u32 h) {
    switch (type) {
        case 3:
        case 10:
            return ceilDiv(w, 8) * 32 * ceilDiv(h, 8);
        case 4:
        case 5:
            return ceilDiv(w, 8) * 32 * ceilDiv(h, 4);
        case 6:
        case 7:
        case 8:
            return ceilDiv(w, 4) * 32 * ceilDiv(h, 4);
        case 9:
            return ceilDiv(w, 4) * 64 * ceilDiv(h, 4);
        default:
            return 0;
    }
}

// A read past the end gives 0 instead of failing, so callers that must tell the two apart check
// the range first.
u32 be32(const Bytes& b, u64 at) {
    return at + 4 <= b.size() ? u32(b[at]) << 24 | u32(b[at + 1]) << 16 | u32(b[at + 2]) << 8 | b[at + 3] : 0;
}
u32 be16(const Bytes& b, u64 at) { return at + 2 <= b.size() ? u32(b[at]) << 8 | b[at + 1] : 0; }
// Unlike the readers, the two writers do not check the range; the bytes must already exist.
void putBe32(Bytes& b, u64 at, u32 v) {
    for (int i = 0; i < 4; ++i) b[at + u64(i)] = u8(v >> (24 - 8 * i));
}
void putBe16(Bytes& b, u64 at, u32 v) {
    b[at] = u8(v >> 8);
    b[at + 1] = u8(v);
}
// 33 bytes grow to 64, while 32 stay 32.
void padTo32(Bytes& b) { b.resize((b.size() + 31) & ~size_t(31), 0); }

bool checkModelFile(const Bytes& f, std::string& why) {
    const u64 n = f.size();
    // Compares against the space left instead of adding at and size, so a huge offset cannot wrap
    // round and pass.
    auto fits = [n](u64 at, u64 size) { return at <= n && size <= n - at; };
    if (n < kMinFileBytes) return why = "shorter than 128 bytes", false;
    if (be32(f, 0) != kFormatWord) return why = "no model format word", false;
    const u32 joints = be16(f, kJointCount);
    if (!fits(be32(f, kJointsA), u64(joints) * kJointABytes) || !fits(be32(f, kJointsB), u64(joints) * kJointBBytes))
        return why = "joint tables past the end", false;
    const u32 textures = be16(f, kTextureCount), samplers = be16(f, kSamplerCount), materials = be16(f, kMaterialCount);
    const u32 texTable = be32(f, kTextureTable);
    if (!fits(texTable, u64(textures) * 4)) return why = "texture table past the end", false;
    for (u32 t = 0; t < textures; ++t) {
        const u32 at = be32(f, texTable + 4ull * t);
        if (!fits(at, kTextureHeader)) return why = "texture header past the end", false;
        const u32 size = textureDataSize(f[at], be16(f, at + 2ull), be16(f, at + 4ull));
        if (!fits(u64(at) + kTextureHeader, size)) return why = "texture data past the end", false;
    }
    if (!fits(be32(f, kSamplerTable), u64(samplers) * kSamplerBytes)) return why = "sampler table past the end", false;
    if (!fits(be32(f, kMaterialTable), u64(materials) * kMaterialBytes))
        return why = "material table past the end", false;
    // The stages read here lie inside the material table checked above, since 32 + 8 * 32 is
    // exactly the 288 bytes of a material. With no samplers, any used stage fails.
    for (u32 m = 0; m < materials; ++m)
        for (u32 s = 0; s < usedStages(f, m); ++s)
            if (be16(f, stageOffset(f, m, s) + 2) >= samplers) return why = "a stage names no sampler", false;
    return true;
}

bool isPlayerModelFile(const Bytes& f) {
    std::string why;
    return checkModelFile(f, why) && be16(f, kJointCount) == kPlayerJoints && be16(f, kJointCount2) == kPlayerJoints;
}

// Material 1, stage 2 lies at the table plus 288 + 32 + 64 = 384.
u64 stageOffset(const Bytes& f, u32 material, u32 stage) {
    return u64(be32(f, kMaterialTable)) + u64(material) * kMaterialBytes + kStageStart + u64(stage) * kStageBytes;
}
// The count is the byte at +7 of the material; larger values are cut to 8 so that stage offsets
// stay within the material.
u32 usedStages(const Bytes& f, u32 material) {
    const u64 at = u64(be32(f, kMaterialTable)) + u64(material) * kMaterialBytes + 7;
    const u32 n = at < f.size() ? f[at] : 0;
    return n < kMaxStages ? n : kMaxStages;
}

// Every range is checked before it is hashed, and key is written only on success. The texture
// count is mixed into bits 48 to 63 and the sampler count into bits 32 to 47.
bool modelKey(u32 m, u64& key) {
    if (!isGuestRange(m, kMinFileBytes)) return false;
    const u32 textures = rd16(m + kTextureCount), samplers = rd16(m + kSamplerCount);
    const u32 texTable = rd32(m + kTextureTable), samplerTable = rd32(m + kSamplerTable);
    if (!isGuestRange(texTable, u64(textures) * 4) || !isGuestRange(samplerTable, u64(samplers) * kSamplerBytes))
        return false;
    u64 h = kFnvBasis;
    for (u32 t = 0; t < textures; ++t) {
        const u32 at = rd32(texTable + 4 * t);
        if (!isGuestRange(at, kTextureHeader)) return false;
        const u32 size = textureDataSize(rd8(at), rd16(at + 2), rd16(at + 4));
        if (!isGuestRange(at, u64(kTextureHeader) + size)) return false;
        fnv(h, hostp(at), kTextureHeader + size);
    }
    fnv(h, hostp(samplerTable), u64(samplers) * kSamplerBytes);
    key = h ^ (u64(textures) << 48) ^ (u64(samplers) << 32);
    return true;
}

// The bytes must be in place before the game's function runs on them. The call changes registers,
// so the context is put back for the caller. True means the function was called; its result is not
// looked at.
bool prepareModel(Ctx& c, u32 address, const Bytes& bytes) {
    static const u32 prepare = findGuestSymbol("fn_80061B40");
    if (!prepare || !isGuestRange(address, bytes.size())) return false;
    std::memcpy(hostp(address), bytes.data(), bytes.size());
    const Ctx saved = c;
    callGuest(c, prepare, address);
    c = saved;
    return true;
}

std::string guestName(u32 address, const char* fallback) {
    return isMainRam(address) ? mainRamText(address, 63) : fallback;
}

}  // namespace recomp::models
