// Ollo's joint modifiers on the game's skinning-matrix routine.
#include "src/recomp/game/silly/joints.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/options/silly_outfit.h"
#include "src/recomp/game/unused_content/play_as_brann.h"

namespace recomp::silly {

namespace {

// Recognises the player's model by its cap texture or by brann::isBrannModel, and the carried
// model by texture hashes, then scales, flattens or wobbles their joint matrices in place.
// prepareModelDraw is the way in: it checks the addresses, skips an array that already holds its
// changes and hands the rest to transformJoints, which takes the cached analysis from
// findNeckJoint and combines a head change about the neck with a body change about joint 0.
// Analyses are kept by model, changes and springs by instance. The inner functions read guest
// memory relying on the range checks made at the entry.
constexpr u32 kModelKind = 0x04B40000;
constexpr u32 kCmpr = 14;
// A map is emptied as a whole when a new key arrives while it holds more than its limit. The
// springs, for instance, can reach 257 entries before the next new instance clears them.
constexpr size_t kChangeLimit = 1024, kAnalysisLimit = 512, kWobbleLimit = 256;
constexpr int kAnalysisLogs = 24;

const u64 kGameCarriedHashes[] = {0x234BB0F052809EBCull, 0x2FF2E4CE2C6D3ECAull, 0xA79FE99763FA2CAAull,
                                  0xCAB78D8155BD4C00ull, 0xF72720A9044CFF17ull};
// A mutable copy of the constant list, so that tests can append hashes and resetJoints can restore
// the original five.
std::vector<u64> g_carriedHashes(std::begin(kGameCarriedHashes), std::end(kGameCarriedHashes));

// Checks one address only. Use validRange for an object of known size; its sum is 64-bit, so a
// large size cannot wrap round to a low address and pass.
bool valid(u32 a) { return a >= 0x80000000u && a <= 0x83FEFFFFu; }
// The whole object [a, a + n) inside the accepted range.
bool validRange(u32 a, u64 n) { return valid(a) && u64(a) + n <= 0x83FF0000ull; }
// The word goes through rd32 and its bits are then copied into the float, which keeps guest byte
// order in one place and avoids an aliasing cast.
float rdf(u32 a) {
    const u32 v = rd32(a);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
void wrf(u32 a, float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    wr32(a, v);
}

// An analysis together with what it was made from. It is reused only while the four header words
// and the second-character flag still match, because another model can later occupy the same
// address.
struct Cached {
    u32 signature[4];
    bool second;
    ModelAnalysis result;
};
std::unordered_map<u32, Cached> g_analyses;
// The state an instance's array was left in after the last change. If the fingerprint still
// matches at the next draw, the array has not been rewritten since, and changing it again would
// compound the scale: 1.5 would become 2.25.
struct Change {
    u32 model;
    u64 fingerprint;
};
std::unordered_map<u32, Change> g_changes;
// Keyed by instance rather than by model, so two instances sharing one model data block swing
// independently.
std::unordered_map<u32, Wobble> g_wobbles;
// The last unit facing taken from a 65-joint player model. The carried model is flattened along
// this direction, not along one of its own, so both become thin in the same plane.
float g_facing[3] = {0, 0, 1};
int g_analysisLogs = 0;

Mat34 readMat(u32 a) {
    Mat34 m;
    for (int i = 0; i < 12; ++i) m[size_t(i)] = rdf(a + 4 * u32(i));
    return m;
}
void writeMat(u32 a, const Mat34& m) {
    for (int i = 0; i < 12; ++i) wrf(a + 4 * u32(i), m[size_t(i)]);
}
// a·b as affine maps.
Mat34 mul(const Mat34& a, const Mat34& b) {
    Mat34 r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The implicit last row 0 0 0 1 means that a's translation enters the fourth column
            // alone. The order matters: the result applies b first and then a.
            float s = j == 3 ? a[size_t(i * 4 + 3)] : 0.0f;
            for (int k = 0; k < 3; ++k) s += a[size_t(i * 4 + k)] * b[size_t(k * 4 + j)];
            r[size_t(i * 4 + j)] = s;
        }
    }
    return r;
}
// The 3x3 m about the point p: q -> m (q - p) + p.
Mat34 about(const float m[9], const float p[3]) {
    Mat34 r{};
    for (int i = 0; i < 3; ++i) {
        // The translation is p - m p, which keeps p fixed. Doubling about a point at height 10
        // gives 10 - 20 = -10, so height 10 maps to 20 - 10 = 10 and height 12 maps to 14.
        float t = p[i];
        for (int k = 0; k < 3; ++k) {
            r[size_t(i * 4 + k)] = m[i * 3 + k];
            t -= m[i * 3 + k] * p[k];
        }
        r[size_t(i * 4 + 3)] = t;
    }
    return r;
}
void translation(const Mat34& m, float out[3]) {
    out[0] = m[3];
    out[1] = m[7];
    out[2] = m[11];
}
float length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

u64 fingerprint(u32 array, u32 joints) {
    u64 h = 0xCBF29CE484222325ull;
    const u8* p = hostp(array);
    // A 48-byte matrix is six 64-bit words. They are read in host order without conversion, which
    // is enough because the hash is only compared with others made here.
    for (u32 i = 0; i < joints * 48 / 8; ++i) {
        u64 w;
        std::memcpy(&w, p + 8 * i, 8);
        h = (h ^ w) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    return h;
}

// Sizes are rounded up to whole 32-byte blocks, of 4 x 4 texels for format 7 and 8 x 8 for format
// 10. A 128 x 128 texture in format 10 takes 16 * 16 * 32 = 8192 bytes. Other formats give 0,
// which the caller treats as a texture to skip.
u32 textureBytes(u32 format, u32 w, u32 h) {
    if (format == 7) return (w + 3) / 4 * ((h + 3) / 4) * 32;
    if (format == 10) return (w + 7) / 8 * ((h + 7) / 8) * 32;
    return 0;
}

// The cap texture: CMPR 128 x 128 whose bytes are a known cap row's.
bool isCapTexture(u32 header) {
    // The cheap header tests come first, so 8192 bytes are hashed only for a texture of the right
    // format and size. The header's format 10 corresponds to kCmpr in the table of known textures.
    if (!validRange(header, 32) || rd8(header) != 10 || rd16(header + 2) != 128 || rd16(header + 4) != 128)
        return false;
    if (!validRange(header + 32, 8192)) return false;
    const u64 hash = fnv1a64(hostp(header + 32), 8192);
    for (const KnownTexture& row : knownTextures())
        if (row.classifier == 0 && row.format == kCmpr && row.width == 128 && row.height == 128 && row.hash == hash)
            return true;
    return false;
}

// A joint's bind position is the point its inverse bind matrix sends to the origin, so p = R^-1
// (-t). A full inverse is used instead of a transpose, which keeps the result right when R
// contains scale.
void bindPosition(u32 inverseBinds, u32 joint, float out[3]) {
    const Mat34 m = readMat(inverseBinds + 48 * joint);
    // R p + t = 0.
    const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    out[0] = out[1] = out[2] = 0;
    // A singular matrix has no such point; the output then stays at the origin, set just above.
    if (std::fabs(det) < 1e-12) return;
    const double inv[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                           (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                           (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    const double t[3] = {-m[3], -m[7], -m[11]};
    for (int r = 0; r < 3; ++r) out[r] = float(inv[r * 3] * t[0] + inv[r * 3 + 1] * t[1] + inv[r * 3 + 2] * t[2]);
}

ModelAnalysis analyse(u32 md, bool second) {
    ModelAnalysis out;
    // A block that fails these tests gives the default analysis, neither player nor carried, and
    // transformJoints leaves such a model alone.
    if (rd32(md) != kModelKind || !(rd32(md + 72) & 0x80000000u)) return out;
    const u32 jc = rd16(md + 8), ec = rd16(md + 12);
    const u32 nodes = rd32(md + 48), inverse = rd32(md + 56), textures = rd32(md + 96);
    if (jc < 1 || jc > 512 || !validRange(nodes, 16ull * jc) || !validRange(inverse, 48ull * jc) || !valid(textures))
        return out;
    out.joints = jc;
    const u32 tc = rd16(md + 32);
    // The carried model is recognised by its first two textures and needs no skeleton, so the
    // analysis ends here with an empty head mask. The second character skips this test.
    if (!second) {
        for (u32 t = 0; t < std::min<u32>(2, tc); ++t) {
            const u32 header = rd32(textures + 4 * t);
            if (!validRange(header, 32)) continue;
            const u32 n = textureBytes(rd8(header), rd16(header + 2), rd16(header + 4));
            if (n < 1 || n > 16384 || !validRange(header + 32, n)) continue;
            const u64 hash = fnv1a64(hostp(header + 32), n);
            if (std::find(g_carriedHashes.begin(), g_carriedHashes.end(), hash) != g_carriedHashes.end()) {
                out.carried = true;
                return out;
            }
        }
    }
    int cap = -1;
    if (validRange(textures, 4ull * tc))
        for (u32 t = 0; t < tc && cap < 0; ++t)
            if (isCapTexture(rd32(textures + 4 * t))) cap = int(t);
    // Without the cap the model is not the player's, unless the caller already knows it to be the
    // second character's.
    if (cap < 0 && !second) return out;
    out.player = true;

    // Parents from the scene graph.
    std::vector<int> parent(jc, -1);
    std::vector<std::pair<int, int>> stack{{0, -1}};
    // The limit on pops ends the walk even if the links form a loop. The later walks up the
    // parents count their steps for the same reason.
    for (u32 pops = 0; !stack.empty() && pops < 4 * jc; ++pops) {
        const auto [node, up] = stack.back();
        stack.pop_back();
        if (node < 0 || u32(node) >= jc) continue;
        const u32 n = nodes + 16 * u32(node);
        const u32 joint = rd16(n);
        if (joint >= jc) continue;
        parent[joint] = up;
        // Links are signed offsets from the current node, and 0 means none. A sibling keeps the
        // same parent while a child gets this joint: from node 3, next 4 leads to node 7 and child
        // 1 to node 4. Parents are stored as joint numbers, which may differ from node numbers.
        const s16 child = s16(rd16(n + 2)), next = s16(rd16(n + 4));
        if (next) stack.push_back({node + next, up});
        if (child) stack.push_back({node + child, int(joint)});
    }

    // Seeds: the joints the cap's draws use, or Brann's head joints.
    std::vector<u8> seed(jc, 0);
    if (cap >= 0) {
        const u32 packets = rd32(md + 52), envJoints = rd32(md + 64), envSizes = rd32(md + 68);
        const u32 materials = rd32(md + 104), slots = rd32(md + 108), shapes = rd32(md + 112), pairs = rd32(md + 116);
        const u32 pc = rd16(md + 42);
        if (valid(packets) && valid(materials) && valid(slots) && valid(shapes) && validRange(pairs, 4ull * pc)) {
            for (u32 p = 0; p < pc; ++p) {
                // A pair holds a material index and a shape index. The material leads through its
                // slot to a texture number, so only shapes drawn with the cap texture go on to
                // supply joints.
                const u32 mat = materials + 288 * rd16(pairs + 4 * p), shape = shapes + 8 * rd16(pairs + 4 * p + 2);
                if (!validRange(mat, 288) || !validRange(shape, 8) || rd8(mat + 7) == 0) continue;
                const u32 slot = slots + 8 * rd16(mat + 34);
                if (!validRange(slot, 8) || rd16(slot) != u32(cap)) continue;
                const u32 count = rd16(shape + 4), first = rd16(shape + 6);
                for (u32 k = 0; k < count; ++k) {
                    const u32 packet = packets + 32 * (first + k);
                    if (!validRange(packet, 32)) break;
                    // Ten 16-bit entries from offset 12 end exactly at byte 32, so the cap keeps
                    // the reads inside the packet.
                    const u32 used = std::min<u32>(10, rd16(packet + 10));
                    for (u32 s = 0; s < used; ++s) {
                        // Numbers below jc name a joint directly; the next ec numbers name
                        // envelopes, which blend several joints. Larger ones are ignored.
                        const u32 v = rd16(packet + 12 + 2 * s);
                        if (v < jc) {
                            seed[v] = 1;
                        } else if (v - jc < ec && valid(envJoints) && validRange(envSizes, ec)) {
                            // Envelope joints lie end to end, so an envelope starts after the sum
                            // of the sizes before it. With sizes 2, 3 and 4, envelope 2 starts at
                            // entry 5, which is byte 10.
                            u32 at = 0;
                            for (u32 e = 0; e < v - jc; ++e) at += rd8(envSizes + e);
                            const u32 size = rd8(envSizes + (v - jc));
                            if (!validRange(envJoints + 2 * at, 2ull * size)) continue;
                            for (u32 j = 0; j < size; ++j)
                                if (rd16(envJoints + 2 * (at + j)) < jc) seed[rd16(envJoints + 2 * (at + j))] = 1;
                        }
                    }
                }
            }
        }
    } else if (jc == 65) {
        // A second-character model with a different joint count gets no seeds, hence no neck, and
        // only the body changes apply to it.
        seed[56] = seed[57] = seed[58] = 1;
    }
    std::vector<int> seeds;
    for (u32 j = 0; j < jc; ++j)
        if (seed[j]) seeds.push_back(int(j));
    if (!seeds.empty()) {
        auto chainOf = [&](int j) {
            std::vector<int> chain;
            for (int k = j; k >= 0 && chain.size() <= jc; k = parent[size_t(k)]) chain.push_back(k);
            return chain;
        };
        // Finds the deepest joint that is an ancestor of all the seeds, or a seed itself. Joints
        // drop off the front until the front also lies on the other seed's chain: 7, 5, 2, 0
        // against 9, 5, 2, 0 leaves 5 in front. What is common to the earlier seeds stays common
        // further up.
        std::vector<int> chain = chainOf(seeds.front());
        for (int s : seeds) {
            const std::vector<int> own = chainOf(s);
            while (!chain.empty() && std::find(own.begin(), own.end(), chain.front()) == own.end())
                chain.erase(chain.begin());
        }
        if (!chain.empty()) {
            out.headRoot = chain.front();
            auto height = [&](int j) {
                float p[3];
                bindPosition(inverse, u32(j), p);
                return p[1];
            };
            float top = -1e30f;
            for (int s : seeds) top = std::max(top, height(s));
            const float base = height(0), span = std::max(1.0f, top - base);
            // Climbs from the head root to the first joint that stands clearly above its parent
            // and clearly below the highest seed. With joint 0 at height 0 and the top at 200, it
            // must be more than 5 above its parent and lower than 176. The root joint cannot be
            // chosen, having no parent to compare with.
            for (int l = out.headRoot, steps = 0; l >= 0 && steps <= int(jc); l = parent[size_t(l)], ++steps) {
                const int up = parent[size_t(l)];
                if (up < 0) break;
                const float h = height(l);
                if (h > height(up) + 0.025f * span && h < top - 0.12f * span) {
                    out.neck = l;
                    break;
                }
            }
        }
    }
    out.headMask.assign(jc, 0);
    size_t headJoints = 0;
    // Marks the neck and everything that hangs from it. Without a neck the mask stays zero, but it
    // still has one entry per joint.
    if (out.neck >= 0)
        for (u32 j = 0; j < jc; ++j) {
            int steps = 0;
            for (int k = int(j); k >= 0 && steps <= int(jc); k = parent[size_t(k)], ++steps)
                if (k == out.neck) {
                    out.headMask[j] = 1;
                    ++headJoints;
                    break;
                }
        }
    if (g_analysisLogs < kAnalysisLogs) {
        ++g_analysisLogs;
        logf("[silly] Ollo model %08X: %u joints, neck joint %d, %zu head joints", md, jc, out.neck, headJoints);
    }
    return out;
}

// The body's 3x3 (scale and paper) with a facing direction f (null: none).
void bodyMatrix(const PlayerSettings& s, const float* f, float out[9]) {
    // Starts from the identity and takes away 94% of the component along f, which must be a unit
    // vector. For f = (0, 0, 1) and a body scale of 2 the diagonal becomes 2, 2, 0.12.
    for (int i = 0; i < 9; ++i) out[i] = i % 4 == 0 ? 1.0f : 0.0f;
    if (s.paper && f)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) out[i * 3 + j] -= 0.94f * f[i] * f[j];
    if (s.bodyScale != 1.0f)
        for (int i = 0; i < 9; ++i) out[i] *= s.bodyScale;
}

}  // namespace

void stepWobble(Wobble& w, const float n[3], s64 g) {
    const float d[3] = {n[0] - w.p1[0], n[1] - w.p1[1], n[2] - w.p1[2]};
    // A first step or a jump of more than 120 units puts the spring at rest in the new place.
    // Without this a teleport would count as a huge acceleration and fling the head.
    if (!w.initialised || length(d) > 120.0f) {
        w.initialised = true;
        for (int i = 0; i < 3; ++i) {
            w.p1[i] = w.p2[i] = n[i];
            w.x[i] = w.v[i] = 0;
        }
        w.lastFrame = g;
        return;
    }
    // An instance can be drawn more than once in a game frame; the spring then advances once and
    // the later draws reuse its offset.
    if (g == w.lastFrame) return;
    w.lastFrame = g;
    for (int i = 0; i < 3; ++i) {
        // The second difference of the neck position is its acceleration, which pushes the spring
        // the opposite way. From rest, a move of 10 gives a = 10 and v = x = -16; if the neck then
        // stops, a = -10 and x returns to -11.2. Velocity is updated before the offset that uses
        // it.
        const float a = n[i] - 2 * w.p1[i] + w.p2[i];
        w.p2[i] = w.p1[i];
        w.p1[i] = n[i];
        w.v[i] = w.v[i] - 0.16f * w.x[i] - 0.14f * w.v[i] - 1.6f * a;
        w.x[i] += w.v[i];
    }
    const float len = length(w.x);
    if (len > 80.0f)
        for (float& c : w.x) c *= 80.0f / len;
}

void headMatrix(const float x[3], const float u[3], float strength, float scale, float out[9]) {
    const float along = x[0] * u[0] + x[1] * u[1] + x[2] * u[2];
    // Splits the offset into a part along the neck axis, which stretches, and a part across it,
    // which tilts. At strength 1 an offset of 10 along u stretches by 1.12, and the limit of 1.3
    // is reached at 25. The axis u has to be of unit length.
    const float f = 1.0f + std::clamp(0.012f * strength * along, -0.3f, 0.3f);
    float w[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) w[i * 3 + j] = (i == j ? 1.0f : 0.0f) + (f - 1.0f) * u[i] * u[j];
    const float perp[3] = {x[0] - along * u[0], x[1] - along * u[1], x[2] - along * u[2]};
    const float pl = length(perp);
    // With no sideways offset there is no tilt direction, and normalising would divide by zero.
    if (pl > 0.001f) {
        const float d[3] = {perp[0] / pl, perp[1] / pl, perp[2] / pl};
        float axis[3] = {u[1] * d[2] - u[2] * d[1], u[2] * d[0] - u[0] * d[2], u[0] * d[1] - u[1] * d[0]};
        const float al = length(axis);
        if (al > 1e-4f) {
            for (float& c : axis) c /= al;
            // The axis is u x d, so a positive angle turns u towards the offset. At strength 1 an
            // offset of 20 tilts by 0.44 radians; past about 34 the angle stays at 0.75.
            const float angle = std::min(0.75f, 0.022f * strength * pl);
            const float cs = std::cos(angle), sn = std::sin(angle), t = 1 - cs;
            const float r[9] = {t * axis[0] * axis[0] + cs,
                                t * axis[0] * axis[1] - sn * axis[2],
                                t * axis[0] * axis[2] + sn * axis[1],
                                t * axis[0] * axis[1] + sn * axis[2],
                                t * axis[1] * axis[1] + cs,
                                t * axis[1] * axis[2] - sn * axis[0],
                                t * axis[0] * axis[2] - sn * axis[1],
                                t * axis[1] * axis[2] + sn * axis[0],
                                t * axis[2] * axis[2] + cs};
            // The rotation multiplies from the left, so the head is stretched along its untilted
            // axis first. The product needs its own array because w is still being read.
            float rw[9];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    rw[i * 3 + j] = r[i * 3] * w[j] + r[i * 3 + 1] * w[3 + j] + r[i * 3 + 2] * w[6 + j];
            std::memcpy(w, rw, sizeof w);
        }
    }
    for (int i = 0; i < 9; ++i) out[i] = w[i] * scale;
}

const ModelAnalysis& findNeckJoint(u32 md) {
    const bool second = brann::isBrannModel(md);
    // These words cover the kind, the joint count and the node and texture pointers. The reference
    // returned below points into the map and lasts until the entry is replaced or the map is
    // cleared, so it should not be kept across calls.
    const u32 sig[4] = {rd32(md), rd32(md + 8), rd32(md + 48), rd32(md + 96)};
    auto it = g_analyses.find(md);
    if (it != g_analyses.end() && std::memcmp(it->second.signature, sig, sizeof sig) == 0 &&
        it->second.second == second)
        return it->second.result;
    if (it == g_analyses.end() && g_analyses.size() > kAnalysisLimit) g_analyses.clear();
    Cached c{{sig[0], sig[1], sig[2], sig[3]}, second, analyse(md, second)};
    return g_analyses.insert_or_assign(md, std::move(c)).first->second.result;
}

void transformJoints(u32 instance) {
    const PlayerSettings s = playerSettings();
    const u32 md = rd32(instance + 4), array = rd32(instance + 20);
    const ModelAnalysis& a = findNeckJoint(md);
    const bool bodyActive = s.bodyScale != 1.0f || s.paper;
    if (a.carried) {
        if (!bodyActive) return;
        const u32 jc = rd16(md + 8);
        if (!validRange(array, 48ull * jc)) return;
        float bm[9], pivot[3];
        bodyMatrix(s, g_facing, bm);
        // The pivot is joint 0's position, read before the loop overwrites that matrix.
        translation(readMat(array), pivot);
        const Mat34 b = about(bm, pivot);
        for (u32 j = 0; j < jc; ++j) writeMat(array + 48 * j, mul(b, readMat(array + 48 * j)));
        return;
    }
    if (!a.player) return;
    const u32 jc = a.joints;
    // The matrices are copied first, so the neck, facing and feet below come from unchanged values
    // whatever the order of writing.
    std::vector<Mat34> m(jc);
    for (u32 j = 0; j < jc; ++j) m[j] = readMat(array + 48 * j);
    Mat34 h{};
    bool headChanged = false;
    if (a.neck >= 0) {
        // The neck axis runs from the neck to the head root. When both are the same joint the
        // distance is zero and u keeps its default, straight up.
        float n[3], r[3], u[3] = {0, 1, 0};
        translation(m[size_t(a.neck)], n);
        translation(m[size_t(a.headRoot)], r);
        const float d[3] = {r[0] - n[0], r[1] - n[1], r[2] - n[2]};
        if (length(d) > 0.001f)
            for (int i = 0; i < 3; ++i) u[i] = d[i] / length(d);
        float k[9];
        if (!s.wobble) {
            const float zero[3] = {0, 0, 0};
            headMatrix(zero, u, 1.0f, s.headScale, k);
            headChanged = s.headScale != 1.0f;
        } else {
            headChanged = true;
            // The clearing has to come before the reference is taken, or w would dangle. An
            // instance that now shows a different model starts with a fresh spring.
            if (g_wobbles.size() > kWobbleLimit && !g_wobbles.count(instance)) g_wobbles.clear();
            Wobble& w = g_wobbles[instance];
            if (w.model != md) w = Wobble{md};
            stepWobble(w, n, s64(frame::gameFrames()));
            headMatrix(w.x, u, s.wobbleStrength, s.headScale, k);
        }
        h = about(k, n);
    }
    Mat34 b{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    if (bodyActive) {
        // The third column of joint 0's rotation is its z axis, used as the facing. It is
        // normalised because scale in the joint would make the flattening too strong or too weak;
        // a degenerate axis turns the flattening off.
        float f[3] = {m[0][2], m[0][6], m[0][10]};
        const float fl = length(f);
        const bool facing = fl > 1e-4f;
        if (facing)
            for (float& c : f) c /= fl;
        if (facing && jc == 65) std::memcpy(g_facing, f, sizeof f);
        float bm[9], feet[3];
        bodyMatrix(s, facing ? f : nullptr, bm);
        translation(m[0], feet);
        b = about(bm, feet);
    }
    if (headChanged) {
        // Head joints get the head change first and the body change over it, so the head follows
        // the scaled body. Both are built from the unscaled pose, and the neck pivot n would be
        // wrong in the opposite order.
        const Mat34 bh = mul(b, h);
        for (u32 j = 0; j < jc; ++j) {
            if (a.headMask[j]) writeMat(array + 48 * j, mul(bh, m[j]));
            else if (bodyActive) writeMat(array + 48 * j, mul(b, m[j]));
        }
    } else if (bodyActive) {
        for (u32 j = 0; j < jc; ++j) writeMat(array + 48 * j, mul(b, m[j]));
    }
}

void prepareModelDraw(Ctx& c, u32 instance) {
    // Runs before the early return, so it happens even when the modifiers are at their defaults.
    brann::checkPlayer2(c, instance);
    const PlayerSettings s = playerSettings();
    if ((s.headScale == 1.0f && s.bodyScale == 1.0f && !s.wobble && !s.paper) || viewerOpen()) return;
    // 24 bytes cover the pointers at 4 and 20, and 120 bytes of model data cover the last header
    // field, at 116. transformJoints and the analysis read those fields without checking them
    // again.
    if (!validRange(instance, 24)) return;
    const u32 md = rd32(instance + 4), array = rd32(instance + 20);
    if (!validRange(md, 120) || !valid(array)) return;
    const u32 jc = rd16(md + 8);
    if (jc < 1 || jc > 512 || !validRange(array, 48ull * jc)) return;
    auto it = g_changes.find(instance);
    if (it != g_changes.end() && it->second.model == md && it->second.fingerprint == fingerprint(array, jc)) return;
    transformJoints(instance);
    if (it == g_changes.end() && g_changes.size() > kChangeLimit) g_changes.clear();
    // The fingerprint is taken after the change, so it describes the array as written here. Once
    // the game writes a new pose the hashes differ and the joints are changed again.
    g_changes.insert_or_assign(instance, Change{md, fingerprint(array, jc)});
}

namespace {
void onPlayerModelDraw(Ctx& c) {
    prepareModelDraw(c, c.r[3]);
    callOriginal(c, "fn_80058850");
}
}  // namespace

void connectJoints() { hleRegister("fn_80058850", onPlayerModelDraw); }

namespace testing {
void addCarriedHash(u64 hash) { g_carriedHashes.push_back(hash); }
// The qualifier selects the function in the enclosing namespace; a plain analyse would find this
// one and recurse.
ModelAnalysis analyse(u32 modelData, bool secondCharacter) { return silly::analyse(modelData, secondCharacter); }
void resetJoints() {
    g_analyses.clear();
    g_changes.clear();
    g_wobbles.clear();
    g_facing[0] = g_facing[1] = 0;
    g_facing[2] = 1;
    g_analysisLogs = 0;
    g_carriedHashes.assign(std::begin(kGameCarriedHashes), std::end(kGameCarriedHashes));
}
}  // namespace testing

}  // namespace recomp::silly
