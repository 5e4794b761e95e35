// The J3D (bmd) loader: the game's own J3D loaders build the model data and
// its bck, btk, bpk and brk animations in the viewer's heap, the animations
// are attached as the game attaches them, and the model object with its two
// draw buffers is made for the drawing.
#include <cmath>
#include <cstring>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/viewer/file_words.h"
#include "src/recomp/game/viewer/guest_calls.h"
#include "src/recomp/game/viewer/guest_side.h"
#include "src/recomp/game/viewer/model_files.h"

namespace recomp::viewer {
namespace {

void putFloat(Bytes& b, std::size_t at, float v) {
    u32 bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) b[at + i] = u8(bits >> (24 - 8 * i));
}

// An address of 0 means that part was not made. animFailed is kept apart from these because a lost
// animation does not fail the load.
struct InGuest {
    u32 data = 0, model = 0, drawBufferA = 0, drawBufferB = 0;
    bool animFailed = false;
};

// The swap lasts for the whole function, so what the game's loaders allocate from the current heap
// lands in the viewer's. Without model data all the addresses stay 0.
InGuest loadInGuest(Ctx& c, const LoadEntry& entry, u32 file, LoadedPiece& piece) {
    InGuest r;
    HeapSwap swap;
    r.data = guestCall(c, "load__22J3DModelLoaderDataBaseFPCvUl", {file, 0x54020000});
    if (r.data) {
        bool jointAnimAttached = false;
        std::vector<std::pair<std::uint8_t, u32>> materialAnims;
        for (const EntryAnim& a : entry.anims) {
            if (a.kind < kBck || a.kind > kBrk) continue;
            // One joint calculator slot is written, so a second bck is passed over once one is
            // attached. The flag is set only after success, so a later bck still gets its turn
            // when an earlier one fails.
            if (a.kind == kBck && jointAnimAttached) continue;
            const u32 copy = copyToGuest(c, a.file);
            const u32 anm = copy ? guestCall(c, "load__20J3DAnmLoaderDataBaseFPCv", {copy}) : 0;
            if (!anm) {
                r.animFailed = true;
                continue;
            }
            // The count is a signed halfword: 0 or a negative value becomes one frame.
            const s32 stored = s16(rd16(anm + 2));
            PieceAnim pa{a.kind, anm, u32(std::max<s32>(1, stored)), a.name};
            wr32(anm + 4, 0);
            if (a.kind == kBck) {
                const u32 calc = guestCall(c, "fn_801CC844", {rd8(r.data + 11) & 0xFu, anm});
                if (!calc) {
                    r.animFailed = true;
                    // Leaving here skips the push below, so a bck without a calculator is neither
                    // listed in the piece nor counted in the frame range.
                    continue;
                }
                wr32(rd32(rd32(r.data + 24)) + 88, calc);
                jointAnimAttached = true;
            } else if (a.kind == kBtk) {
                guestCall(c, "searchUpdateMaterialID__19J3DAnmTextureSRTKeyFP12J3DModelData", {anm, r.data});
            } else if (a.kind == kBpk) {
                guestCall(c, "searchUpdateMaterialID__11J3DAnmColorFP12J3DModelData", {anm, r.data});
            } else {
                guestCall(c, "searchUpdateMaterialID__15J3DAnmTevRegKeyFP12J3DModelData", {anm, r.data});
            }
            piece.anims.push_back(pa);
            // Material animations are entered only after the loop below has given the materials
            // their objects, so they are gathered first.
            if (a.kind != kBck) materialAnims.emplace_back(a.kind, anm);
        }
        if (!materialAnims.empty()) {
            const u32 materials = rd16(r.data + 28), table = rd32(r.data + 32);
            for (u32 i = 0; i < materials; ++i) {
                const u32 mat = rd32(table + 4 * i);
                const u32 o = mat ? guestAlloc(c, 192) : 0;
                if (!o) {
                    r.animFailed = true;
                    break;
                }
                guestCall(c, "fn_801CA7A4", {o});
                guestCall(c, "fn_801BC7D4", {mat});
                wr32(mat + 48, o);
                // The OR sets bit 0 and keeps the other flags of the word.
                wr32(mat + 20, rd32(mat + 20) | 1);
            }
            for (const auto& [kind, anm] : materialAnims) {
                if (kind == kBrk) guestCall(c, "entryTevRegAnimator__12J3DModelDataFP15J3DAnmTevRegKey", {r.data, anm});
                else if (kind == kBpk)
                    guestCall(c, "entryMatColorAnimator__12J3DModelDataFP11J3DAnmColor", {r.data, anm});
                else guestCall(c, "fn_801C6E54", {r.data, anm});
            }
        }
        r.model = guestAlloc(c, 160);
        r.drawBufferA = guestAlloc(c, 36);
        r.drawBufferB = guestAlloc(c, 36);
        // The constructor writes into this memory, so it runs only when all three allocations
        // succeeded; loadBmd tests the same addresses again.
        if (r.model && r.drawBufferA && r.drawBufferB) {
            // The constructor's last flag word: none.
            guestCall(c, "__ct__8J3DModelFP12J3DModelDataUlUl", {r.model, r.data, 0x10000, 0});
            guestCall(c, "fn_801BFF44", {r.drawBufferA, 1024});
            guestCall(c, "fn_801BFF44", {r.drawBufferB, 1024});
        }
    }
    return r;
}

}  // namespace

// Walks the blocks from byte 32, each with its tag at +0 and its size at +4, and stops after the
// first JNT1.
void fixJointScales(Bytes& file) {
    for (u64 block = 32; block + 16 <= file.size();) {
        const u32 size = be32(file, block + 4);
        // A size below 8 is refused because 0 would keep the walk on the same block forever; a
        // block reaching past the file ends it too.
        if (size < 8 || block + size > file.size()) return;
        if (std::memcmp(file.data() + block, "JNT1", 4) == 0) {
            const u32 n = be16(file, block + 8);
            // The table offset counts from the start of the block, not of the file. Entries are 64
            // bytes with the three scales at +4, +8 and +12, so joint 2 has its x scale at entries
            // + 132.
            const u64 entries = block + be32(file, block + 12);
            for (u32 i = 0; i < n; ++i) {
                const u64 e = entries + 64ull * i;
                if (e + 16 > file.size()) break;
                for (u64 at : {e + 4, e + 8, e + 12})
                    if (std::fabs(beFloat(file, at)) < 0.001f) putFloat(file, at, 1.0f);
            }
            return;
        }
        block += size;
    }
}

bool loadBmd(Ctx& c, const LoadEntry& entry, LoadedPiece& piece) {
    GuestSide& g = guestSide();
    // The entry is const, so the scales are mended in a copy, before the game's loader sees the
    // bytes.
    Bytes copy = entry.modelFile;
    fixJointScales(copy);
    const u32 file = copyToGuest(c, copy);
    if (!file) return false;
    const InGuest r = loadInGuest(c, entry, file, piece);
    if (!r.data || !r.model || !r.drawBufferA || !r.drawBufferB) return false;
    piece.model = r.model;
    piece.drawBufferA = r.drawBufferA;
    piece.drawBufferB = r.drawBufferB;
    const u32 p = guestAlloc(c, 48);
    if (!p) return false;
    piece.placement = p;
    // A piece without a placement of its own still gets a matrix, so placement is nonzero after
    // every successful load.
    const std::array<float, 12> m = entry.hasPlacement ? entry.placement : identityPlacement();
    for (int i = 0; i < 12; ++i) wrf32(p + 4 * i, m[i]);
    // The shared count only grows: the longest animation of all the loaded pieces sets it.
    for (const PieceAnim& a : piece.anims) g.frameCount = std::max(g.frameCount, a.frameCount);
    if (r.animFailed) logf("[viewer] %s: an animation failed to load", entry.name.c_str());
    return true;
}

}  // namespace recomp::viewer
