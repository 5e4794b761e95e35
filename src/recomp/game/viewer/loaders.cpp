// The loaders of the game's own two model formats: mdl models with their
// joint, texture-pattern and colour animations, and bin room and furniture
// models with their action animation. The game's routines build the objects
// in the viewer's heap; the loaders fix what is passed and read back what
// the drawing needs.
#include <cmath>
#include <cstring>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/viewer/file_words.h"
#include "src/recomp/game/viewer/guest_calls.h"
#include "src/recomp/game/viewer/guest_side.h"
#include "src/recomp/game/viewer/model_files.h"

namespace recomp::viewer {
namespace {

constexpr u32 kMdlObjectSize = 276;
constexpr u32 kBinObjectSize = 124;
constexpr u32 kBinAnimObjectSize = 792;
constexpr u32 kBinAnimSize = 36;

// One bad coordinate drops the whole point: (5, NaN, 2) leaves x and z alone too, so a broken
// matrix cannot blow up the box.
void widen(Box& b, const std::array<float, 3>& p) {
    for (float v : p)
        if (!std::isfinite(v) || std::fabs(v) >= 1e7f) return;
    for (int i = 0; i < 3; ++i) {
        b.min[i] = std::fmin(b.min[i], p[i]);
        b.max[i] = std::fmax(b.max[i], p[i]);
    }
}

// Matrices are 3x4 floats in row order, so the fourth column lies at bytes 12, 28 and 44.
std::array<float, 3> translation(u32 matrix) { return {rdf32(matrix + 12), rdf32(matrix + 28), rdf32(matrix + 44)}; }

void widenWithJoints(Box& b, u32 mats, u32 joints) {
    for (u32 i = 0; i < joints; ++i) widen(b, translation(mats + 48 * i));
}

// Columns of a joint's rotation shorter than 0.001 (but not zero) made unit
// length, so that a degenerate bind pose still draws.
void normaliseColumns(u32 matrix) {
    // Column 1, for example, is read from bytes 4, 20 and 36; (0, 0.0005, 0) becomes (0, 1, 0). A
    // zero column has no direction and would divide by zero, so it stays.
    for (u32 col = 0; col < 3; ++col) {
        float v[3];
        for (u32 row = 0; row < 3; ++row) v[row] = rdf32(matrix + 16 * row + 4 * col);
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (len > 0 && len < 0.001f)
            for (u32 row = 0; row < 3; ++row) wrf32(matrix + 16 * row + 4 * col, v[row] / len);
    }
}

// The frame goes in f1 to the first call and the second then works on the model. Callers read the
// joint matrices at model + 20 afterwards, so those belong to the last frame posed.
void pose(Ctx& c, u32 model, double frame) {
    guestCallF1(c, "fn_8005AA34", {model}, frame);
    guestCall(c, "fn_800589B0", {model, 0});
}

// The count is the halfword at byte 6. Data too short to hold it gives 0, which the callers raise
// to 1.
u32 mdlFrames(const Bytes& anim) { return anim.size() >= 8 ? be16(anim, 6) : 0; }

}  // namespace

// Builds a motion of one frame whose values are all zero: the joint count at byte 2, the frame
// count at 6, and five offset words that all say 32, just past the header. The size is 36 bytes a
// joint plus 96, but at least 160: one joint takes 160, two take 168.
Bytes makeBindPoseMotion(u32 jointCount) {
    const u64 body = 36ull * jointCount;
    Bytes b(body < 68 ? 160 : body + 96, 0);
    b[2] = u8(jointCount >> 8), b[3] = u8(jointCount);
    b[7] = 1;
    for (u32 at : {12u, 16u, 20u, 24u, 28u}) b[at + 3] = 32;
    return b;
}

void writeGuestWords(u32 address, const u32* words, u32 count) {
    for (u32 i = 0; i < count; ++i) wr32(address + 4 * i, words[i]);
}

// Reads the matrices as they stand, so the model must be posed first. No joints gives the origin
// instead of a division by zero.
std::array<float, 3> jointCentre(u32 model, u32 jointCount) {
    std::array<float, 3> sum{0, 0, 0};
    if (jointCount == 0) return sum;
    const u32 mats = rd32(model + 20);
    for (u32 i = 0; i < jointCount; ++i) {
        const std::array<float, 3> t = translation(mats + 48 * i);
        for (int k = 0; k < 3; ++k) sum[k] += t[k] / float(jointCount);
    }
    return sum;
}

bool loadMdl(Ctx& c, const LoadEntry& entry, LoadedPiece& piece) {
    GuestSide& g = guestSide();
    const Bytes& file = entry.modelFile;
    // Covers the header fields read below, the last of them the word at byte 56.
    if (file.size() < 128) return false;
    const u32 joints = be16(file, 8);
    const bool bindPose = entry.motionFile.empty();
    const Bytes motionBytes = bindPose ? makeBindPoseMotion(joints) : entry.motionFile;

    const u32 f = copyToGuest(c, file), motion = copyToGuest(c, motionBytes);
    const u32 model = guestAlloc(c, kMdlObjectSize);
    if (!f || !motion || !model) return false;
    guestCall(c, "fn_80061B40", {f});
    guestCall(c, "fn_80061A24", {motion});
    {
        // Only the constructor runs with the viewer's heap as the current one; the closing brace
        // puts the game's heap back before the next call.
        HeapSwap swap;
        guestCall(c, "__ct__8S3DModelFll", {model, f, 0});
    }
    guestCall(c, "fn_8005AA3C", {model, motion});
    const u32 mats = rd32(model + 20), inv = rd32(f + 56);

    u32 frames = 1;
    bool sceneDone = false;
    if (bindPose) {
        for (u32 i = 0; i < joints; ++i) {
            // The file's matrices are inverse bind matrices, so inverting them gives the joints'
            // places: a pure shift of -5 comes back as +5. A file without them gets identities.
            if (inv) guestCall(c, "PSMTXInverse", {inv + 48 * i, mats + 48 * i});
            else guestCall(c, "PSMTXIdentity", {mats + 48 * i});
        }
        for (u32 i = 0; i < joints; ++i) normaliseColumns(mats + 48 * i);
        guestCall(c, "fn_80058850", {model});
        piece.noFrameControl = true;
        g.follow = false;
    } else {
        pose(c, model, 0.0);
        frames = std::max(1u, mdlFrames(entry.motionFile));
        g.follow = false;
        if (inv) {
            // bind holds the joints at rest, animBox the joints over the sampled frames, and path
            // the way their mean travels.
            Box bind, animBox, path;
            std::array<float, 3> bindMean{0, 0, 0};
            for (u32 i = 0; i < joints; ++i) {
                guestCall(c, "PSMTXInverse", {inv + 48 * i, kScratchMatrix});
                const std::array<float, 3> t = translation(kScratchMatrix);
                widen(bind, t);
                for (int k = 0; k < 3; ++k) bindMean[k] += t[k] / float(joints);
            }
            // How far the scene box reaches beyond the resting joints at its widest side: a box
            // maximum of 12 over a joint maximum of 10 gives 2. It starts at 0, so it never
            // shrinks a box.
            float pad = 0;
            if (!bind.empty() && !g.box.empty())
                for (int k = 0; k < 3; ++k)
                    pad = std::max({pad, g.box.max[k] - bind.max[k], bind.min[k] - g.box.min[k]});
            // At most 24 poses, spread evenly from the first frame to the last: 100 frames are
            // sampled about every 4.3, ending on 99. A single sample divides by 1, not by 0.
            const u32 samples = std::min(frames, 24u);
            const double d = samples == 1 ? 1.0 : double(samples - 1);
            for (u32 s = 0; s < samples; ++s) {
                pose(c, model, double(s) * double(frames - 1) / d);
                widenWithJoints(animBox, mats, joints);
                widen(path, jointCentre(model, joints));
            }
            if (!path.empty() && !bind.empty() && !g.box.empty()) {
                float travel = 0, size = 0;
                for (int k = 0; k < 3; ++k) {
                    travel = std::max(travel, path.max[k] - path.min[k]);
                    size = std::max(size, g.box.max[k] - g.box.min[k]);
                }
                // Following starts when the mean joint moves more than one and a half box sizes
                // along an axis: for a box 100 wide, 160 does and 150 does not. The offset leads
                // from the mean resting joint to the middle of the box.
                if (travel > 1.5f * size) {
                    g.follow = true;
                    for (int k = 0; k < 3; ++k) g.followOffset[k] = (g.box.min[k] + g.box.max[k]) / 2 - bindMean[k];
                }
            }
            // Joints alone understate the model's extent, so the animated box gets the same margin
            // on every side.
            if (!animBox.empty())
                for (int k = 0; k < 3; ++k) animBox.min[k] -= pad, animBox.max[k] += pad;
            // Sampling left the model in its last pose; this returns it to frame 0 before the
            // joints are read again.
            pose(c, model, 0.0);
            if (!animBox.empty() && !g.follow) {
                // The animated box replaces the scene box instead of widening it. A followed model
                // keeps the old box, which the line after this branch widens with its joints at
                // frame 0.
                g.box = animBox;
                sceneDone = true;
            }
        }
    }
    if (!sceneDone) widenWithJoints(g.box, mats, joints);

    piece.model = model;
    piece.motion = motion;
    piece.ownFrames = frames;
    piece.jointCount = joints;
    g.frameCount = std::max(g.frameCount, frames);

    // Clears bytes 44 to 171, which include the slot for a kind 1 animation. It must come before
    // the loop below, which fills that slot and the one at 272.
    std::memset(hostp(model + 44), 0, 128);
    wr32(model + 272, 0);
    wr32(model + 268, 0);

    for (const EntryAnim& a : entry.anims) {
        if (a.kind != 1 && a.kind != 2) continue;
        if (!animFitsModel(a.kind, a.file, file)) {
            logf("[viewer] %s does not fit this model's materials: skipped", a.name.c_str());
            continue;
        }
        const u32 at = copyToGuest(c, a.file);
        // A refused allocation fails the whole load, while an animation that does not fit is only
        // skipped.
        if (!at) return false;
        if (a.kind == 1) {
            guestCall(c, "fn_8005C8E4", {at});
            wr32(model + 44, at);
        } else {
            guestCall(c, "fn_8005C920", {at});
            wr32(model + 272, at);
        }
        const u32 n = std::max(1u, mdlFrames(a.file));
        piece.anims.push_back({a.kind, at, n, a.name});
        g.frameCount = std::max(g.frameCount, n);
    }
    g.summaryText = std::to_string(joints) + " joints, " +
                    (bindPose ? std::string("bind pose") : std::to_string(frames) + " frames");
    return true;
}

// The placement is copied into the model's own matrix at b + 84 first, because the later calls
// take that copy. The two halfwords are sign-extended, so 0xFFFF is passed as -1.
void applyBinPlacement(Ctx& c, u32 object, u32 placement) {
    const u32 b = rd32(object + 60);
    guestCall(c, "PSMTXCopy", {placement, b + 84});
    guestCall(c, "fn_8001D96C", {object, 0, b + 84});
    guestCall(c, "fn_8001CFB4", {object, 0, u32(s32(s16(rd16(b + 4)))), placement});
    guestCall(c, "fn_8001CFB4", {object, 0, u32(s32(s16(rd16(b + 2)))), b + 84});
}

bool loadBin(Ctx& c, const LoadEntry& entry, LoadedPiece& piece) {
    GuestSide& g = guestSide();
    const u32 f = copyToGuest(c, entry.modelFile), obj = guestAlloc(c, kBinObjectSize);
    if (!f || !obj) return false;
    std::memset(hostp(obj), 0, kBinObjectSize);
    guestCall(c, "fn_8001CF64", {obj});
    guestCall(c, "fn_8001D3F4", {obj, f, u32(entry.modelFile.size())});
    // The object's first byte tells whether the game accepted the file; any value but 2 ends the
    // load.
    if (rd8(obj) != 2) return false;

    const EntryAnim* anim = nullptr;
    for (const EntryAnim& a : entry.anims)
        if (a.kind == 7) {
            anim = &a;
            break;
        }
    // An animated model gets a matrix even without a placement, and then it is the identity. Only
    // a hasPlacement of exactly 1 is also applied to the object here.
    if (entry.hasPlacement || anim) {
        const u32 p = guestAlloc(c, 48);
        if (!p) return false;
        piece.placement = p;
        const std::array<float, 12> m = entry.hasPlacement ? entry.placement : identityPlacement();
        u32 words[12];
        for (int i = 0; i < 12; ++i) words[i] = bits32(m[i]);
        writeGuestWords(p, words, 12);
        if (entry.hasPlacement == 1) applyBinPlacement(c, obj, p);
    }
    piece.model = obj;
    if (anim) {
        const u32 m = guestAlloc(c, kBinAnimObjectSize), o = guestAlloc(c, kBinAnimSize);
        const u32 d = copyToGuest(c, anim->file);
        if (!m || !o || !d) return false;
        std::memset(hostp(m), 0, kBinAnimObjectSize);
        {
            HeapSwap swap;
            guestCall(c, "fn_8001E7EC", {m});
            guestCall(c, "fn_8001E8EC", {m, obj});
            guestCall(c, "fn_8001E938", {m});
        }
        guestCall(c, "fn_8001DE1C", {o});
        guestCall(c, "fn_8001DE90", {o, d, u32(anim->file.size())});
        guestCall(c, "fn_8001E908", {m, o, d});
        // The game's calls return nothing that is checked, so success is read from the object: bit
        // 0 of its first word and a nonzero word at 296.
        if ((rd32(m) & 1) == 0 || rd32(m + 296) == 0) return false;
        // The count is read from the animation object, so it is valid only after the calls above
        // have filled it; 0 counts as one frame.
        const u32 n = std::max(1u, rd32(o + 16));
        piece.anims.push_back({7, o, n, anim->name});
        g.frameCount = std::max(g.frameCount, n);
        piece.binObject = m;
    }
    return true;
}

}  // namespace recomp::viewer
