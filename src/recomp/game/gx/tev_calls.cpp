// TEV, indirect texturing, pixel engine, fog and copies, with the mirrors the
// traces read, the fog table, the display-copy line count and the display
// copy that counts (and on PAL timing ends) the game frame.
#include <atomic>
#include <cmath>
#include <mutex>

#include "prism/gx/gx.h"
#include "prism/gx/tex_copy.h"
#include "src/recomp/console/core/host_hooks.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/console/vi/vi.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/calls.h"
#include "src/recomp/game/gx/guest_memory.h"
#include "src/recomp/game/gx/traces.h"
#include "src/recomp/game/interp/gx_capture.h"
#include "support/environment.h"

namespace recomp::gx {

namespace {

// While this is set, the TEV operation and colour-input calls below are rewritten so that texture
// colour drops out; texture alpha inputs pass through unchanged.
bool g_texturesOff = false;
// Holds what the guest asked for, not what the renderer was told: QV_IND_OFF and QV_IND_EXP change
// the calls passed on and leave these values alone, so the traces still show the game's own setup.
TevMirror g_tev;
// Written by the game's GX calls, read by the main thread's frame update.
DispCopyState g_dispCopy;
std::mutex g_dispCopyMutex;
u32 g_texCopySrc[4] = {};
u32 g_texCopyDst[4] = {};  // width, height, format, mipmap
// Guest offsets of texture-copy destinations, oldest first; only the first g_recentCount entries
// count.
u32 g_recentCopies[64] = {};
u32 g_recentCount = 0;

bool indirectOff() {
    static const bool off = support::envSwitch("QV_IND_OFF").value_or(false);
    return off;
}
bool indirectPattern() {
    static const bool on = support::envSwitch("QV_IND_PATTERN").value_or(false);
    return on;
}
int indirectExpBias() {
    static const int bias = static_cast<int>(support::envInteger("QV_IND_EXP").value_or(0));
    return bias;
}

// Packs one stage's indirect setup into a word: ind in bits 0-1, format 2-3, bias 4-6, alpha 7-8,
// mtx 9-12, the wraps 13-15 and 16-18, lod 19, add 20. The indirect trace takes the word apart
// with the same shifts, so change both together. A word of 0 stands for a direct stage.
u32 packIndirect(u32 ind, u32 format, u32 bias, u32 alpha, u32 mtx, u32 ws, u32 wt, u32 lod, u32 add) {
    return (ind & 3) | (format & 3) << 2 | (bias & 7) << 4 | (alpha & 3) << 7 | (mtx & 15) << 9 | (ws & 7) << 13 |
           (wt & 7) << 16 | (lod & 1) << 19 | (add & 1) << 20;
}

// Red is the top byte of the word and alpha the lowest, so 0x11223344 gives r=0x11 and a=0x44.
GXColor colourAt(u32 a) {
    const u32 v = rd32(a);
    return {u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)};
}

}  // namespace

void setTexturesOff(bool off) { g_texturesOff = off; }

// The comparison is exact, so the caller must pass an offset already reduced with kHostMemMask,
// which is how body_GXCopyTex stores them.
bool isRecentCopy(u32 offset) {
    for (u32 i = 0; i < g_recentCount; ++i)
        if (g_recentCopies[i] == offset) return true;
    return false;
}

const TevMirror& tevMirror() { return g_tev; }

// Clears the indirect part of the mirror and keeps the TEV stage count and the TEV order; resetTev
// clears the whole mirror.
void resetIndirectMirror() {
    g_tev.numIndStages = 0;
    for (int i = 0; i < 4; ++i) g_tev.indCoord[i] = g_tev.indMap[i] = g_tev.indScaleS[i] = g_tev.indScaleT[i] = 0;
    for (u32& w : g_tev.tevIndirect) w = 0;
    for (auto& m : g_tev.indMtx)
        for (auto& r : m)
            for (float& v : r) v = 0;
    for (u8& e : g_tev.indMtxExp) e = 0;
}

// Returns a copy made under the lock, so the reader cannot see a setting half written, such as a
// filter with some old and some new weights.
DispCopyState dispCopyState() {
    std::lock_guard<std::mutex> lock(g_dispCopyMutex);
    return g_dispCopy;
}

u32 dispCopyLines(float scale, u32 sourceHeight) {
    // The vertical step is 256/scale with the fraction cut off, kept to 9 bits. Scale 1.0 gives s
    // = 256, and 480 source lines give (122880 - 256) / 256 + 1 = 480. Scale 1.2 gives s = 213 and
    // 122624 / 213 + 1 = 576 lines.
    const double inv = 256.0 / static_cast<double>(scale);
    // Out-of-range quotients (zero or huge scales) keep the source height.
    const u32 s = std::isfinite(inv) && inv >= 0 && inv < 4294967296.0 ? static_cast<u32>(inv) & 0x1FF : 0;
    // Besides the out-of-range case, a quotient whose low 9 bits are zero ends here, such as 512
    // from scale 0.5. The test also keeps the division below and the halving loop from meeting a
    // zero.
    if (s == 0) return sourceHeight;
    u32 count = (256 * sourceHeight - 256) / s + 1;
    // When stretching by less than two, one more line is counted if the source height is a
    // multiple of the odd part of s. For s = 192 the odd part is 3, which divides 480, so 639
    // becomes 640.
    if (s > 128 && s < 256) {
        u32 stripped = s;
        while ((stripped & 1) == 0) stripped >>= 1;
        if (sourceHeight % stripped == 0) ++count;
    }
    return count < 1024 ? count : 1024;
}

void body_GXSetNumTevStages(Ctx& c) {
    g_tev.numTevStages = static_cast<u8>(c.r[3]);
    GXSetNumTevStages(static_cast<uint8_t>(c.r[3]));
}

void body_GXSetTevOp(Ctx& c) {
    u32 mode = c.r[4];
    // Modes 0, 1 and 3 are modulate, decal and replace; they become 4, which passes the incoming
    // colour through. Blend, mode 2, is left as it is.
    if (g_texturesOff && (mode == 0 || mode == 1 || mode == 3)) mode = 4;
    GXSetTevOp(c.r[3], mode);
}

void body_GXSetTevOrder(Ctx& c) {
    if (c.r[3] < 16) {
        g_tev.tevCoord[c.r[3]] = static_cast<u8>(c.r[4]);
        // Bit 0x100 is GX's flag for a disabled texture map. It is stored as 255, the same value a
        // null map leaves after the cast, so the traces can treat every map above 7 as no texture.
        g_tev.tevMap[c.r[3]] = (c.r[5] & 0x100) ? 255 : static_cast<u8>(c.r[5]);
    }
    GXSetTevOrder(c.r[3], c.r[4], c.r[5], c.r[6]);
}

void body_GXSetTevColorIn(Ctx& c) {
    u32 in[4] = {c.r[4], c.r[5], c.r[6], c.r[7]};
    // Inputs 8 and 9 are the texture's colour and alpha; 12 is the constant one. A stage that
    // multiplies by its texture therefore behaves as if the texture were white.
    if (g_texturesOff)
        for (u32& v : in)
            if (v == 8 || v == 9) v = 12;
    GXSetTevColorIn(c.r[3], in[0], in[1], in[2], in[3]);
}

void body_GXSetTevAlphaIn(Ctx& c) { GXSetTevAlphaIn(c.r[3], c.r[4], c.r[5], c.r[6], c.r[7]); }
void body_GXSetTevColorOp(Ctx& c) { GXSetTevColorOp(c.r[3], c.r[4], c.r[5], c.r[6], c.r[7] ? 1 : 0, c.r[8]); }
void body_GXSetTevAlphaOp(Ctx& c) { GXSetTevAlphaOp(c.r[3], c.r[4], c.r[5], c.r[6], c.r[7] ? 1 : 0, c.r[8]); }
void body_GXSetTevColor(Ctx& c) {
    // The tape offset is read before the call and handed over after it, so it marks where this
    // call began. The other colour setters and the fog call keep the same order; reading it later
    // would lose that start.
    const s64 tape = interp::tapeOffset();
    GXSetTevColor(c.r[3], rd32(c.r[4]));
    interp::recordColorLoads(tape);
}

void body_GXSetTevColorS10(Ctx& c) {
    const u32 a = c.r[4];
    auditLog("GXSetTevColorS10 reg=%u", c.r[3]);
    const s64 tape = interp::tapeOffset();
    // The four components are 16-bit values two bytes apart, and the cast restores their sign:
    // 0xFFFF becomes -1.
    GXSetTevColorS10(c.r[3], static_cast<int16_t>(rd16(a)), static_cast<int16_t>(rd16(a + 2)),
                     static_cast<int16_t>(rd16(a + 4)), static_cast<int16_t>(rd16(a + 6)));
    interp::recordColorLoads(tape);
}

void body_GXSetTevKColor(Ctx& c) {
    const s64 tape = interp::tapeOffset();
    GXSetTevKColor(c.r[3], rd32(c.r[4]));
    interp::recordColorLoads(tape);
}
void body_GXSetTevKColorSel(Ctx& c) { GXSetTevKColorSel(c.r[3], c.r[4]); }
void body_GXSetTevKAlphaSel(Ctx& c) { GXSetTevKAlphaSel(c.r[3], c.r[4]); }
void body_GXSetTevSwapMode(Ctx& c) { GXSetTevSwapMode(c.r[3], c.r[4], c.r[5]); }
void body_GXSetTevSwapModeTable(Ctx& c) {
    auditLog("GXSetTevSwapModeTable %u %u%u%u%u", c.r[3], c.r[4], c.r[5], c.r[6], c.r[7]);
    GXSetTevSwapModeTable(c.r[3], c.r[4], c.r[5], c.r[6], c.r[7]);
}

void body_GXSetAlphaCompare(Ctx& c) {
    GXSetAlphaCompare(c.r[3], static_cast<uint8_t>(c.r[4]), c.r[5], c.r[6], static_cast<uint8_t>(c.r[7]));
}

void body_GXSetZTexture(Ctx& c) { GXSetZTexture(c.r[3], c.r[4], c.r[5]); }

void body_GXSetNumIndStages(Ctx& c) {
    // The mirror keeps the game's count even when QV_IND_OFF makes the renderer receive 0.
    g_tev.numIndStages = static_cast<u8>(c.r[3] & 7);
    GXSetNumIndStages(indirectOff() ? 0 : static_cast<uint8_t>(c.r[3]));
}

void body_GXSetIndTexOrder(Ctx& c) {
    // There are four indirect stages; the check keeps a larger index from writing past the
    // mirror's arrays, while the call itself is passed on unchanged.
    if (c.r[3] < 4) {
        g_tev.indCoord[c.r[3]] = static_cast<u8>(c.r[4]);
        g_tev.indMap[c.r[3]] = static_cast<u8>(c.r[5]);
    }
    GXSetIndTexOrder(c.r[3], c.r[4], c.r[5]);
}

void body_GXSetIndTexCoordScale(Ctx& c) {
    if (c.r[3] < 4) {
        g_tev.indScaleS[c.r[3]] = static_cast<u8>(c.r[4]);
        g_tev.indScaleT[c.r[3]] = static_cast<u8>(c.r[5]);
    }
    GXSetIndTexCoordScale(c.r[3], c.r[4], c.r[5]);
}

void body_GXSetIndTexMtx(Ctx& c) {
    const u32 id = c.r[3];
    float m[2][3];
    // The guest matrix is two rows of three floats, so a row is 12 bytes and element [1][2] lies
    // at offset 20.
    for (u32 r = 0; r < 2; ++r)
        for (u32 k = 0; k < 3; ++k) m[r][k] = rdf32(c.r[4] + 12 * r + 4 * k);
    const int exp = static_cast<int8_t>(c.r[5]);
    // Ids 1 to 3 are the three full matrices and map to mirror slots 0 to 2. Other ids go to the
    // renderer without being mirrored.
    if (id >= 1 && id <= 3) {
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 3; ++k) g_tev.indMtx[id - 1][r][k] = m[r][k];
        // The signed exponent is kept as a byte and the trace casts it back, so -1 is stored as
        // 255 and printed as -1. The QV_IND_EXP bias is left out here.
        g_tev.indMtxExp[id - 1] = static_cast<u8>(exp);
    }
    GXSetIndTexMtx(id, m, static_cast<int8_t>(exp + indirectExpBias()));
}

void body_GXSetTevDirect(Ctx& c) {
    if (c.r[3] < 16) g_tev.tevIndirect[c.r[3]] = 0;
    GXSetTevDirect(c.r[3]);
}

void body_GXSetTevIndWarp(Ctx& c) {
    const u32 stage = c.r[3];
    const bool sign = c.r[5] != 0, replace = c.r[6] != 0;
    // Spells the warp out as a general indirect setup: a signed offset biases S, T and U (7), and
    // replacing the coordinate wraps both axes to 0 (6). Indirect stage 0, signed, replacing, with
    // matrix 1 packs to 0x6C270.
    if (stage < 16)
        g_tev.tevIndirect[stage] =
            packIndirect(c.r[4], 0, sign ? 7 : 0, 0, c.r[7], replace ? 6 : 0, replace ? 6 : 0, 0, 0);
    // The stripes overwrite the game's own image in guest memory and are not taken back. The
    // mirror's indMap supplies the map, so the indirect order must have been set before; an image
    // offset of 0 means there is nothing to write to.
    if (indirectPattern() && c.r[4] < 4) {
        // Stripes of 128 bytes in the image the warp reads, to see its effect.
        const u32 image = mapImageOffset(g_tev.indMap[c.r[4]]);
        if (image)
            for (u32 k = 0; k < 4096; ++k) wr8(image + k, (k & 0x80) ? 0x00 : 0x0F);
    }
    // The stage has to be made direct explicitly, since otherwise the renderer would keep the
    // indirect setup it had from an earlier call.
    if (indirectOff()) {
        GXSetTevDirect(stage);
        return;
    }
    GXSetTevIndWarp(stage, c.r[4], sign ? 1 : 0, replace ? 1 : 0, c.r[7]);
}

void body_GXSetTevIndirect(Ctx& c) {
    const u32 stage = c.r[3];
    // The call has ten arguments and r3 to r10 carry the first eight, so the last two are read
    // from the caller's stack frame at r1+8 and r1+12.
    const u32 lod = rd32(c.r[1] + 8), alpha = rd32(c.r[1] + 12);
    if (stage < 16)
        g_tev.tevIndirect[stage] = packIndirect(c.r[4], c.r[5], c.r[6], alpha, c.r[7], c.r[8], c.r[9], lod, c.r[10]);
    if (indirectOff()) {
        GXSetTevDirect(stage);
        return;
    }
    GXSetTevIndirect(stage, c.r[4], c.r[5], c.r[6], c.r[7], c.r[8], c.r[9], c.r[10] ? 1 : 0, lod ? 1 : 0, alpha);
}

void body_GXSetColorUpdate(Ctx& c) { GXSetColorUpdate(c.r[3] ? 1 : 0); }
void body_GXSetAlphaUpdate(Ctx& c) { GXSetAlphaUpdate(c.r[3] ? 1 : 0); }
void body_GXSetZMode(Ctx& c) { GXSetZMode(c.r[3] ? 1 : 0, c.r[4], c.r[5] ? 1 : 0); }
void body_GXSetPixelFmt(Ctx& c) {
    auditLog("GXSetPixelFmt %u z=%u", c.r[3], c.r[4]);
    GXSetPixelFmt(c.r[3], c.r[4]);
}
void body_GXSetDither(Ctx& c) {
    auditLog("GXSetDither %u", c.r[3]);
    GXSetDither(c.r[3] ? 1 : 0);
}
void body_GXSetZCompLoc(Ctx& c) {
    auditLog("GXSetZCompLoc %u", c.r[3]);
    GXSetZCompLoc(c.r[3] ? 1 : 0);
}
void body_GXSetBlendMode(Ctx& c) {
    // Type 2 is the logic-op blend. Its line includes the call chain, and since the audit log
    // drops repeated text, it appears once for each distinct chain and set of arguments.
    if (c.r[3] == 2) {
        auditLog("GXSetBlendMode %u %u %u %u from %s", c.r[3], c.r[4], c.r[5], c.r[6], callerChain(c).c_str());
    } else {
        auditLog("GXSetBlendMode %u %u %u %u", c.r[3], c.r[4], c.r[5], c.r[6]);
    }
    GXSetBlendMode(c.r[3], c.r[4], c.r[5], c.r[6]);
}
namespace {
std::atomic<GhostDrawObserver> g_ghostDraw{nullptr};
}  // namespace
// The release store pairs with the acquire load in body_GXSetDstAlpha, so whatever the installing
// thread wrote before is visible when the observer runs. A null observer switches the report off.
void setGhostDrawObserver(GhostDrawObserver observer) { g_ghostDraw.store(observer, std::memory_order_release); }

void body_GXSetDstAlpha(Ctx& c) {
    GXSetDstAlpha(c.r[3] ? 1 : 0, static_cast<uint8_t>(c.r[4]));
    const GhostDrawObserver ghost = g_ghostDraw.load(std::memory_order_acquire);
    // Two call sites are recognised by their return address. r21 is no argument of this call but a
    // value its caller holds there, so it means something only behind this test.
    if (ghost && (c.lr == ver::mapped<0x800611C4u>() || c.lr == ver::mapped<0x800611D4u>()))
        ghost(c.r[21], c.r[4] & 0xFF);
}

void body_GXSetFog(Ctx& c) {
    auditLog("GXSetFog type=%u start=%.1f end=%.1f near=%.1f far=%.1f", c.r[3], static_cast<float>(c.f[1]),
             static_cast<float>(c.f[2]), static_cast<float>(c.f[3]), static_cast<float>(c.f[4]));
    const s64 tape = interp::tapeOffset();
    GXSetFog(c.r[3], static_cast<float>(c.f[1]), static_cast<float>(c.f[2]), static_cast<float>(c.f[3]),
             static_cast<float>(c.f[4]), rd32(c.r[4]));
    interp::recordColorLoads(tape);
}

void body_GXSetFogRangeAdj(Ctx& c) {
    auditLog("GXSetFogRangeAdj en=%u center=%u", c.r[3], c.r[4] & 0xFFFF);
    uint16_t table[10] = {};
    // A null table pointer leaves ten zero entries, so the renderer still gets a full table.
    if (c.r[5])
        for (u32 i = 0; i < 10; ++i) table[i] = static_cast<uint16_t>(rd16(c.r[5] + 2 * i));
    GXSetFogRangeAdj(c.r[3] ? 1 : 0, static_cast<uint16_t>(c.r[4]), table);
}

// Fills ten 16-bit factors, one for every 32 pixels from the centre, from the 4x4 projection at m.
// A factor is the length of the view ray relative to the central one, with 256 standing for 1.0.
void body_GXInitFogAdjTable(Ctx& c) {
    const u32 table = c.r[3], width = c.r[4] & 0xFFFF, m = c.r[5];
    auto at = [&](u32 r, u32 k) { return static_cast<double>(rdf32(m + 16 * r + 4 * k)); };
    double xi, iw;
    // A zero in the last element marks a perspective projection. There xi is the near distance
    // taken from the depth row, and iw the half width at that distance. An orthographic matrix has
    // no such distance, so xi is set to the square root of 3 times the half width.
    if (at(3, 3) == 0) {
        xi = at(2, 3) / (at(2, 2) - 1);
        iw = xi / at(0, 0);
    } else {
        iw = 1 / at(0, 0);
        xi = 1.73205 * iw;
    }
    for (u32 i = 1; i <= 10; ++i) {
        u32 entry = 0;
        // A zero width or a degenerate projection gives no finite factor: 0.
        if (width != 0) {
            // x is the sideways distance of column 32*i on the near plane. With an orthographic
            // matrix, width 640 and i = 10, x equals iw, so v = sqrt(1/3 + 1) * 256 = 295.6 and
            // the entry is 295.
            const double x = (2.0 / width) * (32.0 * i) * iw;
            const double v = std::sqrt(x * x / (xi * xi) + 1) * 256;
            // A division by zero above shows up here as infinity or NaN. The check has to come
            // before the cast, because converting such a value to an integer is undefined.
            if (std::isfinite(v) && v >= 0 && v < 65536.0) entry = static_cast<u16>(v) & 0xFFF;
        }
        wr16(table + 2 * (i - 1), entry);
    }
}

void body_GXSetCopyClear(Ctx& c) { GXSetCopyClear(colourAt(c.r[3]), c.r[4]); }

void body_GXSetDispCopySrc(Ctx& c) {
    auditLog("GXSetDispCopySrc %u %u %u %u", c.r[3], c.r[4], c.r[5], c.r[6]);
    // A height of 0 does not replace the stored one, which dispCopyLines goes on using; the
    // renderer still receives the 0.
    if (c.r[6] & 0xFFFF) {
        std::lock_guard<std::mutex> lock(g_dispCopyMutex);
        g_dispCopy.sourceHeight = static_cast<u16>(c.r[6]);
    }
    GXSetDispCopySrc(static_cast<uint16_t>(c.r[3]), static_cast<uint16_t>(c.r[4]), static_cast<uint16_t>(c.r[5]),
                     static_cast<uint16_t>(c.r[6]));
}

void body_GXSetDispCopyDst(Ctx& c) {
    auditLog("GXSetDispCopyDst %u %u", c.r[3], c.r[4]);
    GXSetDispCopyDst(static_cast<uint16_t>(c.r[3]), static_cast<uint16_t>(c.r[4]));
}

void body_GXSetDispCopyYScale(Ctx& c) {
    const float scale = static_cast<float>(c.f[1]);
    auditLog("GXSetDispCopyYScale %.4f", scale);
    GXSetDispCopyYScale(scale);
    // r3 is the guest's return register, so the game gets the line count as the call's result. It
    // depends on the last source height, so GXSetDispCopySrc has to come first.
    c.r[3] = dispCopyLines(scale, g_dispCopy.sourceHeight);
}

void body_GXSetDispCopyGamma(Ctx& c) {
    auditLog("GXSetDispCopyGamma %u", c.r[3]);
    {
        std::lock_guard<std::mutex> lock(g_dispCopyMutex);
        // There are three gamma settings, 0 to 2, and a larger value is mirrored as 2. The
        // renderer gets the game's value unchanged.
        g_dispCopy.gamma = static_cast<u8>(c.r[3] < 2 ? c.r[3] : 2);
    }
    GXSetDispCopyGamma(c.r[3]);
}

void body_GXSetCopyClamp(Ctx& c) {
    auditLog("GXSetCopyClamp %u", c.r[3]);
    {
        std::lock_guard<std::mutex> lock(g_dispCopyMutex);
        g_dispCopy.clamp = static_cast<u8>(c.r[3] & 3);
    }
    GXSetCopyClamp(c.r[3]);
}

void body_GXSetCopyFilter(Ctx& c) {
    uint8_t pattern[12][2] = {}, vfilter[7] = {};
    // The 24 bytes are twelve x,y pairs, so byte 5 becomes pattern[2][1].
    if (c.r[4])
        for (u32 i = 0; i < 24; ++i) pattern[i / 2][i % 2] = static_cast<uint8_t>(rd8(c.r[4] + i));
    if (c.r[6]) {
        for (u32 i = 0; i < 7; ++i) vfilter[i] = static_cast<uint8_t>(rd8(c.r[6] + i));
        auditLog("GXSetCopyFilter aa=%u vf=%u vfilter=%u,%u,%u,%u,%u,%u,%u", c.r[3], c.r[5], vfilter[0], vfilter[1],
                 vfilter[2], vfilter[3], vfilter[4], vfilter[5], vfilter[6]);
    }
    {
        std::lock_guard<std::mutex> lock(g_dispCopyMutex);
        for (int i = 0; i < 12; ++i) {
            g_dispCopy.samplePattern[i][0] = pattern[i][0];
            g_dispCopy.samplePattern[i][1] = pattern[i][1];
        }
        // Weights used while the vertical filter is off or has no table. They add up to 64, the
        // weight of a whole line, so a reader can apply the mirror without knowing whether the
        // filter was on.
        static const u8 kOff[7] = {0, 0, 21, 22, 21, 0, 0};
        for (int i = 0; i < 7; ++i) g_dispCopy.verticalFilter[i] = (c.r[6] && c.r[5]) ? vfilter[i] & 0x3F : kOff[i];
    }
    GXSetCopyFilter(c.r[3] ? 1 : 0, pattern, c.r[5] ? 1 : 0, vfilter);
}

namespace {

// The frame dump's picture of this display copy: the whole EFB as RGBA8,
// unfiltered, then the guest's filter and texture-copy settings again.
void captureFrame(void* dest) {
    static const uint8_t kNoPattern[12][2] = {};
    // With the filter off the captured pixels are not blended with neighbouring lines. Format 6
    // below is RGBA8.
    GXSetCopyFilter(0, kNoPattern, 0, nullptr);
    GXSetTexCopySrc(0, 0, 640, 480);
    GXSetTexCopyDst(640, 480, 6, 0);
    const s64 tape = interp::tapeOffset();
    // The clear argument is 0 because the display copy that follows still needs the picture in the
    // EFB.
    GXCopyTex(dest, 0);
    interp::markCopyDisp(tape, dest, copyDispCount());
    // The filter can be passed as on here, since the mirror holds the neutral weights when the
    // guest had it off.
    GXSetCopyFilter(0, kNoPattern, 1, g_dispCopy.verticalFilter);
    GXSetTexCopySrc(static_cast<uint16_t>(g_texCopySrc[0]), static_cast<uint16_t>(g_texCopySrc[1]),
                    static_cast<uint16_t>(g_texCopySrc[2]), static_cast<uint16_t>(g_texCopySrc[3]));
    GXSetTexCopyDst(static_cast<uint16_t>(g_texCopyDst[0]), static_cast<uint16_t>(g_texCopyDst[1]), g_texCopyDst[2],
                    static_cast<uint8_t>(g_texCopyDst[3]));
}

}  // namespace

void body_GXCopyDisp(Ctx& c) {
    // Counted before anything else, so the frame dump and the tape mark below use this copy's own
    // number. Skipped frames are counted as well.
    countCopyDisp();
    // The capture must run before GXCopyDisp, which may clear the EFB when r4 is set.
    if (!drawSkipped())
        if (void* dest = host::frameDumpArmCapture(copyDispCount())) captureFrame(dest);
    // The display copy's size is the renderer's to know; its start must lie
    // in guest memory (a refused one is shown, not copied to RAM), and the
    // renderer keeps the rest inside the window.
    if (!drawSkipped()) GXCopyDisp(checkedRange("GXCopyDisp", c.r[3], 1, c.lr), c.r[4] ? 1 : 0);
    // Outside the drawSkipped test, so on PAL a frame whose drawing is skipped still ends.
    if (vi::isPal()) frame::endGameFrame(c, c.r[3], vi::blackFlag());
}

void body_GXSetTexCopySrc(Ctx& c) {
    // Kept so that captureFrame can put the guest's copy source back after using its own.
    for (int i = 0; i < 4; ++i) g_texCopySrc[i] = c.r[3 + i] & 0xFFFF;
    wsTraceLine("copy src (%u,%u %ux%u)", g_texCopySrc[0], g_texCopySrc[1], g_texCopySrc[2], g_texCopySrc[3]);
    GXSetTexCopySrc(static_cast<uint16_t>(c.r[3]), static_cast<uint16_t>(c.r[4]), static_cast<uint16_t>(c.r[5]),
                    static_cast<uint16_t>(c.r[6]));
}

void body_GXSetTexCopyDst(Ctx& c) {
    g_texCopyDst[0] = c.r[3] & 0xFFFF;
    g_texCopyDst[1] = c.r[4] & 0xFFFF;
    g_texCopyDst[2] = c.r[5];
    g_texCopyDst[3] = c.r[6] ? 1 : 0;
    GXSetTexCopyDst(static_cast<uint16_t>(c.r[3]), static_cast<uint16_t>(c.r[4]), c.r[5], c.r[6] ? 1 : 0);
}

void body_GXCopyTex(Ctx& c) {
    // Comes before the early return so that a copy dropped with a skipped frame still appears in
    // the copy log, marked as such.
    noteCopy(c, c.r[3], g_texCopySrc, g_texCopyDst, c.r[4] != 0, drawSkipped());
    if (drawSkipped()) return;
    const u32 dest = c.r[3], offset = dest & kHostMemMask;
    if (!isRecentCopy(offset)) {
        // When the list is full the oldest entry is shifted out and the new one takes slot 63. An
        // offset already present keeps its place, so the entry lost is the one first seen longest
        // ago.
        if (g_recentCount == 64) {
            for (u32 i = 1; i < 64; ++i) g_recentCopies[i - 1] = g_recentCopies[i];
            --g_recentCount;
        }
        g_recentCopies[g_recentCount++] = offset;
    }
    const u32 size = GXGetTexBufferSize(static_cast<uint16_t>(g_texCopyDst[0]), static_cast<uint16_t>(g_texCopyDst[1]),
                                        g_texCopyDst[2], 0, 0);
    // A destination whose copy would not fit guest memory is not written.
    u8* host = checkedRange("GXCopyTex", dest, size, c.lr);
    // Must precede the notes below, so that a refused copy is not recorded as a written range.
    if (!host) return;
    interp::noteCopyRange(dest, size);
    host::frameDumpNoteTextureRead(dest, g_texCopyDst[0], g_texCopyDst[1], g_texCopyDst[2]);
    GXCopyTex(host, c.r[4] ? 1 : 0);
}

namespace detail {
void resetTev() {
    g_texturesOff = false;
    g_tev = TevMirror{};
    {
        std::lock_guard<std::mutex> lock(g_dispCopyMutex);
        g_dispCopy = DispCopyState{};
    }
    // Setting the count to 0 is enough, as isRecentCopy does not look past it.
    g_recentCount = 0;
}
}  // namespace detail

}  // namespace recomp::gx
