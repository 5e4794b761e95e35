#pragma once
// The game's model files (big-endian): the header counts and tables that the
// early player model, Brann and the restored models read and rebuild. In a
// disc file the table references are byte offsets from the file's start; in
// a loaded model (flags bit 31) they are guest addresses.
//
// Every reader here is bounded: a file is taken only when each table, each
// texture's header and data and each material stage's sampler lie inside it.
// The layouts come from the game's own files and are unverified against
// every retail model.
#include <cstdint>
#include <string>
#include <vector>

#include "src/recomp/ctx.h"

namespace recomp::models {

using Bytes = std::vector<u8>;

inline constexpr u32 kFormatWord = 0x04B40000;
inline constexpr u32 kPlayerJoints = 65;
inline constexpr u32 kMinFileBytes = 128;  // a file of 127 bytes or less is no model
inline constexpr u32 kLoadedFlag = 0x80000000;

// Header fields.
inline constexpr u32 kJointCount = 8, kJointCount2 = 12, kTextureCount = 32, kSamplerCount = 36, kMaterialCount = 40,
                     kJointsA = 48, kJointsB = 56, kFlags = 72, kTextureTable = 96, kMaterialTable = 104,
                     kSamplerTable = 108;
inline constexpr u32 kJointABytes = 16, kJointBBytes = 48, kMaterialBytes = 288, kSamplerBytes = 8, kTextureHeader = 32,
                     kStageStart = 32, kStageBytes = 32, kMaxStages = 8;

// The image bytes after a texture's 32-byte header; 0 for the palette formats.
u32 textureDataSize(u32 type, u32 width, u32 height);

u32 be32(const Bytes& b, u64 at);
u32 be16(const Bytes& b, u64 at);
void putBe32(Bytes& b, u64 at, u32 v);
void putBe16(Bytes& b, u64 at, u32 v);
// Zeros up to the next multiple of 32.
void padTo32(Bytes& b);

// A disc model file whose every table lies inside it. why: the first fault.
bool checkModelFile(const Bytes& file, std::string& why);
// checkModelFile, the format word and 65 joints (both counts).
bool isPlayerModelFile(const Bytes& file);

// The stages of material m of a checked file that are used (at most 8).
u32 usedStages(const Bytes& file, u32 material);
// Offset of stage s of material m (its u16 at +2 is the sampler index).
u64 stageOffset(const Bytes& file, u32 material, u32 stage);

// A loaded model's key: FNV-1a 64 over its textures (header and data) and
// sampler table, mixed with the two counts. False when a texture or the
// table is not inside guest memory.
bool modelKey(u32 model, u64& key);

// The copy's bytes into the guest at address and the game's model
// preparation (fn_80061B40) on a copy of the context; false without it.
bool prepareModel(Ctx& c, u32 address, const Bytes& bytes);

// A guest string of at most 63 characters, or fallback when the address is
// not main RAM.
std::string guestName(u32 address, const char* fallback);

}  // namespace recomp::models
