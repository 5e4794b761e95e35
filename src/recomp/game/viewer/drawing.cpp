// The viewer's scene over the game's picture, drawn with the game's own code
// and the SDK's GX functions (their host replacements): the backdrop, the
// pose of every piece, the camera, and the mdl, bin and J3D passes plainly,
// as ghosts or in wireframe. Every game word a pass overwrites is put back
// before the frame goes on.
#include <cmath>
#include <cstring>

#include "src/recomp/console/core/version.h"
#include "src/recomp/game/lights/lights.h"
#include "src/recomp/game/viewer/guest_calls.h"
#include "src/recomp/game/viewer/guest_side.h"

namespace recomp::viewer {
namespace {

// The SDK's GX values the viewer passes.
enum : u32 {
    kPerspective = 0,
    kOrthographic = 1,
    kColour0A0 = 4,
    kSrcReg = 0,
    kNoLight = 0,
    kNoDiffuse = 0,
    kNoAttenuation = 2,
    kNoTexCoord = 0xFF,
    kNoTexMap = 0xFF,
    kPassColour = 4,
    kBlendNone = 0,
    kBlendOne = 1,
    kBlendZero = 0,
    kLogicClear = 0,
    kAlways = 7,
    kLessEqual = 3,
    kAlphaAnd = 0,
    kCullNone = 0,
    kFogNone = 0,
    kPosition = 9,
    kDirect = 1,
    kPosXyz = 1,
    kF32 = 4,
    kQuads = 0x80,
    kMtx2x4 = 1,
    kTexSource0 = 4,
    kTexMtxIdentity = 60,
    kPostIdentity = 125,
    kLight0 = 1,
};

// These blocks lie in guest memory because the GX calls take addresses, and they are packed: the
// 16 floats of the backdrop projection end at 0x40, where the identity begins, and its 12 floats
// end at 0x70, where the first colour begins. Enlarging one means moving those after it.
constexpr u32 kBackdropProjection = 0x81810000, kIdentity = 0x81810040, kBackdropColour = 0x81810070;
constexpr u32 kGhostColour = 0x81810074, kAmbientColour = 0x81810078, kHeadlightColour = 0x8181007C;
// The projection's 64 bytes reach exactly to kSceneView. updateCamera fills both, and setSceneView
// and the model passes read them.
constexpr u32 kSceneProjection = 0x81810100, kSceneView = 0x81810140, kLight = 0x81810200;
constexpr u32 kGatherPipe = 0xCC008000;

// A hook may be empty, so each call in this file tests it first.
DrawHooks g_hooks;

void writeFloats(u32 at, const float* v, u32 n) {
    for (u32 i = 0; i < n; ++i) wrf32(at + 4 * i, v[i]);
}

// Red ends in the top byte and alpha in the lowest. Values are clamped and truncated, not rounded:
// {1, 0.5, 0, 1} gives 255, 127, 0, 255, so 0xFF7F00FF.
u32 packColour(const std::array<float, 4>& c) {
    u32 v = 0;
    for (float x : c) v = v << 8 | (u32(std::trunc(std::clamp(x, 0.0f, 1.0f) * 255)) & 0xFF);
    return v;
}
// The same level in red, green and blue with full alpha: 0.5 gives 0x7F7F7FFF.
u32 grey(float x) {
    const u32 v = u32(std::trunc(std::clamp(x, 0.0f, 1.0f) * 255));
    return v << 24 | v << 16 | v << 8 | 0xFF;
}

// Reads the projection from guest memory, so updateCamera must have run for this frame. drawScene
// calls it a second time after the ghost layer, before the bin and bmd passes.
void setSceneView(Ctx& c) {
    guestCall(c, "GXSetProjection", {kSceneProjection, kPerspective});
    guestCallFloats(c, "GXSetViewport", {}, {0, 0, 640, 480, 0, 1});
    guestCall(c, "GXSetScissor", {0, 0, 640, 480});
}

void copyWords(u32 to, u32 from, u32 n) {
    for (u32 i = 0; i < n; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}

// The game's words a pass changes, kept by value and put back.
struct SavedWords {
    u32 at = 0;
    // 21 words is the largest block kept here, the one drawBmds saves. save() does not check the
    // count, so a longer block needs a larger array.
    u32 words[21] = {};
    u32 n = 0;
    void save(u32 a, u32 count) {
        at = a, n = count;
        for (u32 i = 0; i < n; ++i) words[i] = rd32(at + 4 * i);
    }
    // Nothing calls this on scope exit. A return added between save() and restore() would leave
    // the viewer's values in the game's memory.
    void restore() const {
        for (u32 i = 0; i < n; ++i) wr32(at + 4 * i, words[i]);
    }
};

// GX light positions are in view space, so a light at 0, 0, 0 sits at the eye and turns with the
// camera. The attenuation terms 1, 0, 0 and 1, 0, 0 keep its strength the same at any angle and
// distance. The object is loaded last because the load sends what the Init calls have written into
// it.
void lightSetUp(Ctx& c, const DrawOptions& o) {
    wr32(kAmbientColour, grey(o.ambient));
    guestCall(c, "GXSetChanAmbColor", {kColour0A0, kAmbientColour});
    wr32(kHeadlightColour, grey(o.headlight));
    guestCallFloats(c, "GXInitLightPos", {kLight}, {0, 0, 0});
    guestCall(c, "GXInitLightColor", {kLight, kHeadlightColour});
    guestCallFloats(c, "GXInitLightAttn", {kLight}, {1, 0, 0, 1, 0, 0});
    guestCall(c, "GXLoadLightObjImm", {kLight, kLight0});
}

enum class BinGroup { Opaque, Translucent };

// drawPieces and drawScene call this twice per pass, with the bmd models between, so that
// translucent bin parts are blended over all solid surfaces.
void drawBins(Ctx& c, const DrawOptions& o, BinGroup group) {
    const std::vector<LoadedPiece>& pieces = guestSide().pieces;
    static const u32 view = ver::mapped<0x803A4168>();
    static const u32 flag0 = ver::mapped<0x804D8230>(), flag1 = ver::mapped<0x804D81B4>(),
                     flag2 = ver::mapped<0x804D81B6>();
    lightSetUp(c, o);
    SavedWords saved;
    // Twelve words are one 3x4 matrix. The scene's view stands in for the game's own only while
    // the bins are drawn, and the three flag bytes are swapped and put back in the same way.
    saved.save(view, 12);
    const u32 f0 = rd8(flag0), f1 = rd8(flag1), f2 = rd8(flag2);
    copyWords(view, kSceneView, 12);
    wr8(flag0, 0), wr8(flag1, 1), wr8(flag2, 0);
    for (const LoadedPiece& p : pieces) {
        if (p.kind != 1) continue;
        // A piece without an object draws with 0 here; reading offset 296 from a null object would
        // take an unrelated guest word.
        const u32 k = p.binObject ? rd32(p.binObject + 296) : 0;
        if (group == BinGroup::Opaque) {
            guestCall(c, "fn_80015CF4", {p.model, k, 0, 255});
            guestCall(c, "fn_80015CF4", {p.model, k, 1, 255});
        } else {
            // Depth is still tested but not written, so translucent surfaces are hidden by solid
            // ones without hiding each other. The call after the draw turns writing on again for
            // whatever follows.
            guestCall(c, "GXSetZMode", {1, kLessEqual, 0});
            guestCall(c, "fn_80015CF4", {p.model, k, 2, 255});
            guestCall(c, "GXSetZMode", {1, kLessEqual, 1});
        }
    }
    saved.restore();
    wr8(flag0, f0), wr8(flag1, f1), wr8(flag2, f2);
}

void drawBmds(Ctx& c) {
    const std::vector<LoadedPiece>& pieces = guestSide().pieces;
    bool any = false;
    for (const LoadedPiece& p : pieces) any |= p.kind == 2;
    // Without a bmd piece the J3D state is neither saved nor touched.
    if (!any) return;
    static const u32 sys = ver::mapped<0x804C8898>();
    SavedWords saved;
    // 21 words are 84 bytes, which covers the view matrix at the start and the words at 68, 72, 76
    // and 80 that this function sets. Writing beyond offset 83 would need a larger save.
    saved.save(sys, 21);
    wr32(sys + 80, 0xFFFFFFFF);
    for (const LoadedPiece& p : pieces) {
        if (p.kind != 2) continue;
        // The source comes first in both copies: the placement goes into the model and the scene's
        // view into the J3D state. They are repeated per piece, before the calls that work on the
        // model.
        guestCall(c, "J3DPSMtx34Copy__FPA4_fPA4_f", {p.placement, p.model + 28});
        guestCall(c, "J3DPSMtx34Copy__FPA4_fPA4_f", {kSceneView, sys});
        // Each piece has its own two draw buffers, and both are named in the J3D state before any
        // call that handles the model. The word at 76 is then 3 for buffer A and 4 for buffer B.
        wr32(sys + 68, p.drawBufferA);
        wr32(sys + 72, p.drawBufferB);
        guestCall(c, "fn_801C7814", {p.model});
        guestCall(c, "viewCalc__8J3DModelFv", {p.model});
        guestCall(c, "drawInit__6J3DSysFv", {sys});
        guestCall(c, "fn_800AAF5C");
        wr32(sys + 76, 3);
        guestCall(c, "fn_801C043C", {p.drawBufferA});
        wr32(sys + 76, 4);
        guestCall(c, "fn_801C043C", {p.drawBufferB});
        guestCall(c, "fn_801C0050", {p.drawBufferA});
        guestCall(c, "fn_801C0050", {p.drawBufferB});
    }
    saved.restore();
    guestCall(c, "GXSetCurrentMtx", {0});
}

void drawMdl(Ctx& c, const DrawOptions& o, const LoadedPiece& p, bool ghost) {
    // Sets all eight texture coordinates to pass through: coordinate i takes texture source i (i =
    // 2 gives source 6) with identity matrices.
    for (u32 i = 0; i < 8; ++i)
        guestCall(c, "GXSetTexCoordGen2", {i, kMtx2x4, kTexSource0 + i, kTexMtxIdentity, 0, kPostIdentity});
    guestCall(c, "fn_80059710", {p.model, kSceneView});
    if (ghost) {
        wr32(kGhostColour, packColour(o.ghostColour));
        // The opacity becomes a constant destination alpha, written in place of each pixel's own:
        // 0.5 is stored as 127. It is set again before the second draw call and ends at 255.
        const u32 a = u32(std::trunc(std::clamp(o.ghostAlpha, 0.0f, 1.0f) * 255));
        guestCall(c, "fn_8005DB10");
        guestCall(c, "fn_800581E8", {kGhostColour});
        guestCall(c, "GXSetDstAlpha", {1, a});
        guestCall(c, "fn_8005832C", {1});
        guestCall(c, "fn_80059C54", {p.model});
        guestCall(c, "fn_800581E8", {kGhostColour});
        guestCall(c, "GXSetDstAlpha", {1, a});
        guestCall(c, "fn_8005832C", {1});
        guestCall(c, "fn_80059F6C", {p.model});
        guestCall(c, "GXSetDstAlpha", {1, 255});
        return;
    }
    static const u32 word = ver::mapped<0x804D07C8>();
    // Kept as a raw word, not as a float, so the same bits go back after the draw. The word holds
    // 0.0 only while this model is drawn.
    const u32 saved = rd32(word);
    wrf32(word, 0.0f);
    guestCall(c, "fn_80057F90", {0});
    guestCall(c, "fn_8005DB10");
    guestCall(c, "fn_8005832C", {1});
    guestCall(c, "fn_80059C54", {p.model});
    guestCall(c, "fn_8005832C", {0});
    guestCall(c, "fn_80059F6C", {p.model});
    wr32(word, saved);
}

void drawPieces(Ctx& c, const DrawOptions& o, bool ghost) {
    setSceneView(c);
    guestCall(c, "GXSetZMode", {1, kLessEqual, 1});
    // Applies to the mdl, bin and bmd draws below and is taken back at the end, so the game's own
    // drawing keeps its textures.
    if (g_hooks.setTexturesOff) g_hooks.setTexturesOff(!o.texturesOn);
    // The address can be 0. Then there is no game camera to replace, and both the copy and the
    // restore are skipped.
    const u32 camera = lights::viewMatrixAddress();
    SavedWords savedCamera;
    if (camera) {
        savedCamera.save(camera, 12);
        copyWords(camera, kSceneView, 12);
    }
    // The current setting is read before it is forced to 1, and handed back once the mdl pieces
    // are drawn.
    const u32 kept = guestCall(c, "fn_8005C2C0") & 0xFF;
    guestCall(c, "fn_8005C2B8", {1});
    for (const LoadedPiece& p : guestSide().pieces)
        if (p.kind == 0) drawMdl(c, o, p, ghost);
    guestCall(c, "fn_8005C2B8", {kept});
    if (camera) savedCamera.restore();
    // In the ghost pass only the mdl pieces belong in the layer. drawScene draws the bins and bmds
    // itself once the layer is finished.
    if (!ghost) {
        drawBins(c, o, BinGroup::Opaque);
        drawBmds(c);
        drawBins(c, o, BinGroup::Translucent);
    }
    if (g_hooks.setTexturesOff) g_hooks.setTexturesOff(false);
}

}  // namespace

void setDrawHooks(const DrawHooks& hooks) { g_hooks = hooks; }

// With 60 frames, frame 75 becomes 15 when looping and 59 when not. Looping can give fractions
// past the last whole frame, such as 59.5. A count of 0 or 1 gives 0, which also keeps fmod from
// dividing by zero.
float wrapFrame(float frame, u32 count, bool loop) {
    if (count < 2) return 0;
    return loop ? std::fmod(frame, float(count)) : std::min(frame, float(count - 1));
}

void drawBackdrop(Ctx& c, const std::array<float, 3>& rgb) {
    // Maps 640x480 pixels to the clip range with y downwards: x = 640 gives 640 * 0.003125 - 1 =
    // 1, y = 480 gives -1. The third row is all zero, so depth comes out as 0, the far plane in
    // GX, whatever z the quad has.
    static const float kProjection[16] = {0.003125f, 0, 0, -1, 0, -0.0041666669f, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    static const float kIdentity34[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    writeFloats(kBackdropProjection, kProjection, 16);
    writeFloats(kIdentity, kIdentity34, 12);
    wr32(kBackdropColour, packColour({rgb[0], rgb[1], rgb[2], 1.0f}));
    guestCall(c, "GXSetProjection", {kBackdropProjection, kOrthographic});
    guestCallFloats(c, "GXSetViewport", {}, {0, 0, 640, 480, 0, 1});
    guestCall(c, "GXSetScissor", {0, 0, 640, 480});
    guestCall(c, "GXLoadPosMtxImm", {kIdentity, 0});
    guestCall(c, "GXSetCurrentMtx", {0});
    guestCall(c, "GXSetNumChans", {1});
    // With lighting off and both sources set to the register, the channel's colour is simply the
    // material colour set next; the single TEV stage passes it on untextured.
    guestCall(c, "GXSetChanCtrl", {kColour0A0, 0, kSrcReg, kSrcReg, kNoLight, kNoDiffuse, kNoAttenuation});
    guestCall(c, "GXSetChanMatColor", {kColour0A0, kBackdropColour});
    guestCall(c, "GXSetNumTexGens", {0});
    guestCall(c, "GXSetNumTevStages", {1});
    guestCall(c, "GXSetNumIndStages", {0});
    guestCall(c, "GXSetTevDirect", {0});
    guestCall(c, "GXSetTevOrder", {0, kNoTexCoord, kNoTexMap, kColour0A0});
    guestCall(c, "GXSetTevOp", {0, kPassColour});
    guestCall(c, "GXSetBlendMode", {kBlendNone, kBlendOne, kBlendZero, kLogicClear});
    guestCall(c, "GXSetAlphaCompare", {kAlways, 0, kAlphaAnd, kAlways, 0});
    // Passing always and writing depth resets the whole picture to the far plane. Without it,
    // depth left by the game's picture could hide the models.
    guestCall(c, "GXSetZMode", {1, kAlways, 1});
    guestCall(c, "GXSetCullMode", {kCullNone});
    guestCall(c, "GXSetColorUpdate", {1});
    guestCall(c, "GXSetAlphaUpdate", {0});
    guestCall(c, "GXSetDstAlpha", {0, 0});
    guestCall(c, "GXSetZCompLoc", {1});
    guestCallFloats(c, "GXSetFog", {kFogNone, kBackdropColour}, {0, 0, 0, 0});
    guestCall(c, "GXClearVtxDesc");
    guestCall(c, "GXSetVtxDesc", {kPosition, kDirect});
    guestCall(c, "GXSetVtxAttrFmt", {0, kPosition, kPosXyz, kF32, 0});
    // The count of 4 must match the data that follows: four vertices of three floats, 12 writes.
    // With fewer, the graphics processor would take later commands as vertex data.
    guestCall(c, "GXBegin", {kQuads, 0, 4});
    static const float kQuad[12] = {0, 0, -0.999f, 640, 0, -0.999f, 640, 480, -0.999f, 0, 480, -0.999f};
    for (float v : kQuad) mmio_wr(kGatherPipe, bits32(v), 4);
}

void poseMdlPiece(Ctx& c, const LoadedPiece& p, float frame, bool loop) {
    if (!p.noFrameControl) {
        guestCallF1(c, "fn_8005AA34", {p.model}, wrapFrame(frame, p.ownFrames, loop));
        guestCall(c, "fn_800589B0", {p.model, 0});
    }
    // Each animation wraps by its own length, so at frame 45 a looping 30-frame one shows 15 while
    // a 60-frame one shows 45. Kinds other than 1 and 2 are passed over.
    for (const PieceAnim& a : p.anims) {
        if (a.kind == 2) {
            wrf32(p.model + 268, wrapFrame(frame, a.frameCount, loop));
            guestCall(c, "fn_8005C7AC", {p.model});
        } else if (a.kind == 1) {
            // Kind 1 steps in whole frames: 12.7 is stored as 12. Kind 2 above keeps its fraction.
            wrf32(p.model + 48, std::floor(wrapFrame(frame, a.frameCount, loop)));
            guestCall(c, "fn_8005CBBC", {p.model});
        }
    }
}

void poseBinPiece(Ctx& c, const LoadedPiece& p, float frame, bool loop) {
    // Only the first attached animation poses a bin piece. With no object or no animation the
    // piece is left as it is.
    if (p.binObject == 0 || p.anims.empty()) return;
    guestCallFloats(c, "fn_8001EC34", {p.binObject, p.placement, 0},
                    {wrapFrame(frame, p.anims.front().frameCount, loop)});
}

void poseBmdPiece(const std::vector<PieceAnim>& anims, float frame, bool loop) {
    for (const PieceAnim& a : anims) wrf32(a.target + 4, wrapFrame(frame, a.frameCount, loop));
}

Camera cameraFor(const DrawOptions& o) {
    Camera cam;
    const float r = o.radius;
    std::array<float, 3> f{};
    float nearZ = 0, farZ = 0;
    if (o.cameraMode == CameraMode::Orbit) {
        const float d = 2.5f * r * o.zoom;
        for (int k = 0; k < 3; ++k) cam.eye[k] = o.centre[k];
        cam.eye[0] += d * std::sin(o.yaw) * std::cos(o.pitch);
        cam.eye[1] += d * std::sin(o.pitch);
        cam.eye[2] += d * std::cos(o.yaw) * std::cos(o.pitch);
        float len = 0;
        for (int k = 0; k < 3; ++k) f[k] = o.centre[k] - cam.eye[k], len += f[k] * f[k];
        len = std::sqrt(len);
        if (len > 0)
            for (float& v : f) v /= len;
        // With radius 100 and zoom 1, d is 250 and near is min(5, 50) = 5. At zoom 0.5, d is 125
        // and d - 2r is -75, so the last term takes over with 0.125: near must stay above zero
        // even when the eye is close in.
        nearZ = std::max(std::min(0.05f * r, d - 2 * r), 0.001f * d);
        farZ = 4 * (d + r);
    } else {
        cam.eye = o.flyPos;
        // At yaw and pitch 0 this looks along -z, as the orbit camera does, but the same yaw turns
        // the x part the other way: +sin here, -sin in orbit.
        f = {std::cos(o.pitch) * std::sin(o.yaw), std::sin(o.pitch), -std::cos(o.yaw) * std::cos(o.pitch)};
        nearZ = std::clamp(0.01f * r, 0.001f, 2.0f);
        float dist = 0;
        for (int k = 0; k < 3; ++k) dist += (o.flyPos[k] - o.centre[k]) * (o.flyPos[k] - o.centre[k]);
        farZ = std::max(1.5f * (std::sqrt(dist) + r), 20000.0f);
    }
    // The length of the horizontal part of f. Looking straight up or down makes it zero, and the
    // floor keeps the two divisions below finite.
    const float h = std::max(std::sqrt(f[0] * f[0] + f[2] * f[2]), 1e-6f);
    const std::array<float, 3> R{-f[2] / h, 0, f[0] / h};
    const std::array<float, 3> U{-f[0] * f[1] / h, h, -f[1] * f[2] / h};
    auto dot = [&](const std::array<float, 3>& a) { return a[0] * cam.eye[0] + a[1] * cam.eye[1] + a[2] * cam.eye[2]; };
    // The rows are right, up and minus forward, each with its offset from the eye. With the eye at
    // z = 250 looking along -z, the origin lands at view z = -250, since the view looks down its
    // negative z axis.
    cam.view = {R[0], R[1], R[2], -dot(R), U[0], U[1], U[2], -dot(U), -f[0], -f[1], -f[2], dot(f)};
    const float n = nearZ, fa = farZ;
    // The x scale is 3/4 of the y scale, for a 4:3 picture. The depth terms map the near plane to
    // -1 and the far plane to 0, the range GX clips to, which agrees with the backdrop's depth of
    // 0. refit uses the same y scale, so the two must change together.
    cam.projection = {1.6083802f, 0, 0, 0, 0, 2.1445069f, 0, 0, 0, 0, -n / (fa - n), -fa * n / (fa - n), 0, 0, -1, 0};
    cam.nearZ = n, cam.farZ = fa;
    return cam;
}

void updateCamera(const DrawOptions& o) {
    const Camera cam = cameraFor(o);
    writeFloats(kSceneView, cam.view.data(), 12);
    writeFloats(kSceneProjection, cam.projection.data(), 16);
}

void drawScene(Ctx& c, const DrawOptions& o) {
    const GuestSide& g = guestSide();
    if (g_hooks.setCullDisabled) g_hooks.setCullDisabled(o.backFaces);
    bool anyMdl = false;
    for (const LoadedPiece& p : g.pieces) anyMdl |= p.kind == 0;
    // The ghost layer needs an mdl piece and both buffers. If either allocation gave 0, the ghost
    // is drawn as a plain model.
    const bool ghost = o.ghostEffects && o.isGhost && anyMdl && g.ghostBufferA && g.ghostBufferB;
    if (o.wireMode != 2) {
        // Mode 1 draws the filled models and then their lines. The bias applies to the filled pass
        // alone, so the lines do not lie at the same depth as the surfaces they outline.
        if (o.wireMode == 1 && g_hooks.setDepthBias) g_hooks.setDepthBias(8, 2, 8, 2, 0);
        if (ghost) {
            static const u32 bufB = ver::mapped<0x804D86B8>(), bufA = ver::mapped<0x804D86BC>();
            // The game's two buffer pointers are replaced by the viewer's buffers for the whole
            // ghost sequence, and must be put back only after its last call.
            const u32 oldB = rd32(bufB), oldA = rd32(bufA);
            wr32(bufB, g.ghostBufferB);
            wr32(bufA, g.ghostBufferA);
            guestCall(c, "fn_8005F518");
            // Alpha writes are on only for the ghost sequence, because drawMdl's constant alpha
            // has to reach the picture; the backdrop had turned them off.
            guestCall(c, "GXSetAlphaUpdate", {1});
            guestCall(c, "fn_8005831C", {1});
            guestCall(c, "fn_8005832C", {1});
            drawPieces(c, o, true);
            guestCall(c, "fn_8005DF84");
            guestCall(c, "fn_8005831C", {1});
            guestCall(c, "fn_8005832C", {1});
            guestCall(c, "GXSetDstAlpha", {0, 0});
            guestCall(c, "fn_8005F498");
            guestCall(c, "fn_8005F5B0");
            guestCall(c, "fn_8005F280");
            guestCall(c, "GXSetAlphaUpdate", {0});
            wr32(bufB, oldB);
            wr32(bufA, oldA);
            setSceneView(c);
            drawBins(c, o, BinGroup::Opaque);
            drawBmds(c);
            drawBins(c, o, BinGroup::Translucent);
        } else {
            drawPieces(c, o, false);
        }
        if (o.wireMode == 1 && g_hooks.setDepthBias) g_hooks.setDepthBias(0, 0, 0, 0, 0);
        if (o.wireMode == 0) {
            if (g_hooks.setCullDisabled) g_hooks.setCullDisabled(false);
            return;
        }
    }
    const u32 colour = packColour(o.wireColour);
    if (g_hooks.setWireframe) g_hooks.setWireframe(true, colour);
    // The wire pass is plain even for a ghost, so the lines include the bin and bmd pieces as
    // well.
    drawPieces(c, o, false);
    if (g_hooks.setWireframe) g_hooks.setWireframe(false, colour);
    if (g_hooks.setCullDisabled) g_hooks.setCullDisabled(false);
}

}  // namespace recomp::viewer
