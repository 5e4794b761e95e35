/*
 * Decides whether two matrices, given as plain float arrays, may be interpolated and computes the
 * in-between one. A rigid matrix is split into rotation, scale and shear, each part is blended on
 * its own and the result is put together again, while a texture matrix has its own tests and
 * blends. The gate, mayBlend, is separate from the blends: blendMatrix and the texture blends make
 * their own smaller checks and do not call it. The two repair functions edit one matrix of a pair
 * in place, so they have to run before the pair is blended. Matrices are stored row by row, with a
 * stride of 4 when each row ends in a translation and 3 when it does not.
 */
#include "src/recomp/game/interp/matrix.h"

#include <algorithm>
#include <cmath>

#include "src/recomp/game/interp/switches.h"

namespace recomp::interp {

namespace {

// Degrees per radian. Angles are computed in radians and converted only for tests and results in
// degrees.
constexpr float kDegrees = 57.2958f;

struct V3 {
    float x, y, z;
};

V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(float s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(V3 a) { return std::sqrt(dot(a, a)); }
bool finite(V3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// Elements j of the three rows lie one stride apart, so the same code reads the 3x3 part of both
// layouts.
V3 column(const float* m, int stride, int j) { return {m[j], m[stride + j], m[2 * stride + j]}; }
// Valid for stride 4 only; a nine-element matrix has no element 11.
V3 translation(const float* m) { return {m[3], m[7], m[11]}; }

struct Quat {
    float x, y, z, w;
};

// Quaternion product: the result turns by b first and then by a, so swapping the arguments gives a
// different rotation.
Quat mul(Quat a, Quat b) {
    return {a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y, a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z,
            a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// The inverse rotation, provided q has unit length.
Quat conj(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }
float qdot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Rows of the rotation of a unit quaternion.
void quatMatrix(Quat q, float r[3][3]) {
    // The formula holds for unit length only; any other length would add scale to the result, so
    // callers normalize first.
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    r[0][0] = 1 - 2 * (yy + zz);
    r[0][1] = 2 * (xy - wz);
    r[0][2] = 2 * (xz + wy);
    r[1][0] = 2 * (xy + wz);
    r[1][1] = 1 - 2 * (xx + zz);
    r[1][2] = 2 * (yz - wx);
    r[2][0] = 2 * (xz - wy);
    r[2][1] = 2 * (yz + wx);
    r[2][2] = 1 - 2 * (xx + yy);
}

V3 rotate(const float r[3][3], V3 v) {
    return {r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z, r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z,
            r[2][0] * v.x + r[2][1] * v.y + r[2][2] * v.z};
}

Quat quatOf(const MatrixParts& p) { return {p.qx, p.qy, p.qz, p.qw}; }

// A column's length, failing below 1e-7 or when not finite.
bool unitOf(V3 c, float& len, V3& unit) {
    // len is written even on failure, but unit is set only on success. The second test is negated
    // so that a NaN length fails as well.
    len = length(c);
    if (!std::isfinite(len) || !(len > 1e-7f)) return false;
    unit = (1.0f / len) * c;
    return true;
}

// Quaternion of the rotation with columns e0, e1, e2 (trace method).
Quat quatFromColumns(V3 e0, V3 e1, V3 e2) {
    const float r00 = e0.x, r11 = e1.y, r22 = e2.z;
    const float r01 = e1.x, r02 = e2.x, r10 = e0.y, r12 = e2.y, r20 = e0.z, r21 = e1.z;
    // Each branch computes first the component that is surely not small and divides by it. The
    // identity has trace 3, so s is 0.25 and w is 1. A half turn about x has trace -1, where the
    // first formula would divide by zero; the r00 branch gives s = 4 and x = 1 instead.
    const float trace = r00 + r11 + r22;
    Quat q;
    if (trace > 0) {
        const float s = 0.5f / std::sqrt(trace + 1.0f);
        q = {(r21 - r12) * s, (r02 - r20) * s, (r10 - r01) * s, 0.25f / s};
    } else if (r00 > r11 && r00 > r22) {
        const float s = 2.0f * std::sqrt(1.0f + r00 - r11 - r22);
        q = {0.25f * s, (r01 + r10) / s, (r02 + r20) / s, (r21 - r12) / s};
    } else if (r11 > r22) {
        const float s = 2.0f * std::sqrt(1.0f + r11 - r00 - r22);
        q = {(r01 + r10) / s, 0.25f * s, (r12 + r21) / s, (r02 - r20) / s};
    } else {
        const float s = 2.0f * std::sqrt(1.0f + r22 - r00 - r11);
        q = {(r02 + r20) / s, (r12 + r21) / s, 0.25f * s, (r10 - r01) / s};
    }
    // Rounding leaves the columns slightly off unit length, so the quaternion is normalized before
    // quatMatrix or an arc cosine relies on it.
    const float n = std::sqrt(qdot(q, q));
    if (n > 0) q = {q.x / n, q.y / n, q.z / n, q.w / n};
    return q;
}

float maxAbs3(float a, float b, float c) { return std::max({std::fabs(a), std::fabs(b), std::fabs(c)}); }

// Compares sizes only, without regard to sign. Two scales of at most 0.05 always pass, so a part
// shrinking to nothing is not rejected for its ratio; otherwise the larger may be about 16 times
// the smaller. For example 1 and 0.1 pass, while 1 and 0.05 fail because 16 * 0.05 is only 0.8.
bool scalesComparable(float a, float b) {
    const float ma = std::fabs(a), mb = std::fabs(b);
    if (std::max(ma, mb) <= 0.05f) return true;
    return !(ma > 16.0f * mb + 0.0001f || mb > 16.0f * ma + 0.0001f);
}

bool mayBlendRigid(u32 kind, const float* a, const float* b, u32 count, float turnAllowance) {
    // Kind 0 carries a translation in every fourth element; kind 1 is a bare 3x3.
    const int stride = kind == 0 ? 4 : 3;
    MatrixParts pa, pb;
    if (!decomposeMatrix(a, stride, pa) || !decomposeMatrix(b, stride, pb)) {
        // With no rotation to compare, for instance when a column is zero, the elements are
        // compared one by one. Translations get a far wider limit than the 3x3 elements because
        // they are distances, not factors.
        for (u32 i = 0; i < count; ++i) {
            const float limit = (kind == 0 && i % 4 == 3) ? 400.0f : 0.35f;
            if (!(std::fabs(a[i] - b[i]) <= limit)) return false;
        }
        return true;
    }
    // decomposeMatrix puts mirroring into the sign of scaleZ. Blending between opposite signs
    // would pass through a flattened matrix.
    if ((pa.scaleZ < 0) != (pb.scaleZ < 0)) return false;
    // The dot product is the cosine of half the turn, so 0.26 stands for a turn of about 150
    // degrees. Its absolute value is used because q and -q are the same rotation. An allowance
    // above 60 skips this test entirely.
    if (!(turnAllowance > 60.0f) && std::fabs(qdot(quatOf(pa), quatOf(pb))) < 0.26f) return false;
    if (!scalesComparable(pa.scaleX, pb.scaleX) || !scalesComparable(pa.scaleY, pb.scaleY) ||
        !scalesComparable(pa.scaleZ, pb.scaleZ))
        return false;
    if (kind == 1) return true;
    const V3 ta = translation(a), tb = translation(b);
    // The allowed move grows with the distance from the origin: translations of length 1000 and
    // 600 may differ by 500, while short ones may still differ by 200.
    const float limit = std::max(200.0f, 0.5f * std::max(length(ta), length(tb)));
    return length(tb - ta) <= limit;
}

bool mayBlendTexture(const float* a, const float* b, u32 count) {
    if (count == 0) return true;
    bool zeroA = true, zeroB = true;
    for (u32 i = 0; i < count; ++i) {
        zeroA = zeroA && a[i] == 0.0f;
        zeroB = zeroB && b[i] == 0.0f;
    }
    // An all-zero matrix pairs only with another all-zero one; blending it with a real matrix
    // would show a collapsed mapping.
    if (zeroA || zeroB) return zeroA && zeroB;
    float angA, scaleA, angB, scaleB;
    if (count == 8 && rotationScale2D(a, angA, scaleA) && rotationScale2D(b, angB, scaleB)) {
        // When both are plain 2D rotations with uniform scale, this answer is final: at most 2.6
        // radians (about 149 degrees) of turn and a factor of two in scale. Translation is not
        // looked at here.
        return std::fabs(angleDelta(angA, angB)) <= 2.6f && !(scaleA > 2.0f * scaleB) && !(scaleB > 2.0f * scaleA);
    }
    bool small = true;
    // Only b decides whether the stricter absolute limits below apply.
    for (u32 i = 0; i < count; ++i) small = small && std::fabs(b[i]) <= 4.0f;
    if (small) {
        // For these counts only every fourth element, the translation of each row, is held to 0.5;
        // the other elements are left to the row test below. For other counts each element is held
        // to it.
        const bool translationsOnly = count == 8 || count == 12 || count == 13 || count == 14;
        for (u32 i = 0; i < count; ++i) {
            if (translationsOnly && i % 4 != 3) continue;
            if (!(std::fabs(a[i] - b[i]) <= 0.5f)) return false;
        }
    }
    // Eight elements are two rows of four. Otherwise there are three rows and the integer division
    // drops extras, so 12, 13 and 14 all give rows of four and 9 gives rows of three.
    const u32 rowLength = count == 8 ? 4 : count / 3;
    const u32 rows = count == 8 ? 2 : 3;
    const u32 used = std::min(rowLength, 3u);
    for (u32 r = 0; r < rows; ++r) {
        float d2 = 0, la2 = 0, lb2 = 0;
        for (u32 k = 0; k < used; ++k) {
            const float va = a[r * rowLength + k], vb = b[r * rowLength + k];
            d2 += (va - vb) * (va - vb);
            la2 += va * va;
            lb2 += vb * vb;
        }
        // Two opposite rows of equal length are 2 lengths apart, so 1.9 rejects rows that nearly
        // reverse: for equal lengths, a turn beyond about 144 degrees. The small constant lets two
        // zero rows pass.
        const float limit = 1.9f * std::max(std::sqrt(la2), std::sqrt(lb2)) + 0.000001f;
        if (!(std::sqrt(d2) <= limit)) return false;
    }
    return true;
}

}  // namespace

bool allFinite(const float* v, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Gram-Schmidt on the columns: each one loses its part along the earlier axes, and what is left
// gives the next axis and scale. The result means M = R * U, with U upper triangular, holding
// scales on the diagonal and shears above it. Columns (2,0,0), (1,3,0), (0,0,-4) give scales 2, 3,
// -4, shearXY 1 and no rotation. It fails when a column is nearly zero or depends on the earlier
// ones, and out then holds default parts.
bool decomposeMatrix(const float* m, int stride, MatrixParts& out) {
    out = MatrixParts{};
    const V3 c0 = column(m, stride, 0), c1 = column(m, stride, 1), c2 = column(m, stride, 2);
    float sx, sy, sz;
    V3 e0, e1, e2;
    if (!unitOf(c0, sx, e0)) return false;
    const float sxy = dot(e0, c1);
    if (!unitOf(c1 - sxy * e0, sy, e1)) return false;
    const float sxz = dot(e0, c2), syz = dot(e1, c2);
    if (!unitOf(c2 - sxz * e0 - syz * e1, sz, e2)) return false;
    // A quaternion cannot hold a mirroring. Flipping the third axis together with its scale keeps
    // the product the same and makes the rotation proper, so scaleX and scaleY are positive and
    // scaleZ alone shows the handedness.
    if (dot(e0, cross(e1, e2)) < 0) {
        sz = -sz;
        e2 = -1.0f * e2;
    }
    const Quat q = quatFromColumns(e0, e1, e2);
    out.qx = q.x;
    out.qy = q.y;
    out.qz = q.z;
    out.qw = q.w;
    out.scaleX = sx;
    out.shearXY = sxy;
    out.shearXZ = sxz;
    out.scaleY = sy;
    out.shearYZ = syz;
    out.scaleZ = sz;
    return true;
}

// The inverse of decomposeMatrix. Only the 3x3 part is written; with stride 4 the caller has to
// fill the translation column.
void recomposeMatrix(const MatrixParts& p, int stride, float* out) {
    float r[3][3];
    quatMatrix(quatOf(p), r);
    const float u[3][3] = {{p.scaleX, p.shearXY, p.shearXZ}, {0, p.scaleY, p.shearYZ}, {0, 0, p.scaleZ}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i * stride + j] = r[i][0] * u[0][j] + r[i][1] * u[1][j] + r[i][2] * u[2][j];
}

// The signed volume spanned by the columns; a negative value means the matrix mirrors.
float determinant3(const float* m, int stride) {
    const V3 c0 = column(m, stride, 0), c1 = column(m, stride, 1), c2 = column(m, stride, 2);
    return dot(c0, cross(c1, c2));
}

// Divides the volume by that of a box with the same edge lengths, so uniform or uneven scale does
// not matter: perpendicular columns give 1 and coplanar ones 0. Below 0.1 counts as flat. Expects
// stride 4.
bool isFlat(const float* m) {
    const float l = length(column(m, 4, 0)) * length(column(m, 4, 1)) * length(column(m, 4, 2));
    // A zero column is as flat as a matrix gets.
    if (!(l > 0)) return true;
    const float d = std::fabs(determinant3(m, 4));
    if (!std::isfinite(d)) return false;
    return d < 0.1f * l;
}

// True when some pair of columns has a cosine beyond 0.25 either way, that is an angle outside
// roughly 75.5 to 104.5 degrees. Multiplying by the lengths instead of dividing keeps zero columns
// harmless.
bool isSkewed(const float* m, int stride) {
    const V3 c[3] = {column(m, stride, 0), column(m, stride, 1), column(m, stride, 2)};
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& p : pairs) {
        if (std::fabs(dot(c[p[0]], c[p[1]])) > 0.25f * length(c[p[0]]) * length(c[p[1]])) return true;
    }
    return false;
}

// Needs both conditions: exactly one matrix mirrors, and at least one of the two is skewed. The
// switch turns the test off for all pairs.
bool isSkewFlipPair(const float* a, const float* b, int stride) {
    if (switches().skewFlipSuppressed) return false;
    if ((determinant3(a, stride) < 0) == (determinant3(b, stride) < 0)) return false;
    return isSkewed(a, stride) || isSkewed(b, stride);
}

// A determinant of zero counts as not mirrored.
bool flipsHandedness(bool enabled, const float* a, const float* b) {
    return enabled && (determinant3(a, 4) < 0) != (determinant3(b, 4) < 0);
}

// A matrix that cannot be decomposed, or is flat, is reported as sheared. Otherwise the largest
// shear is measured against the largest scale, so the 8 percent limit does not depend on the
// object's size.
bool isSheared(const float* m) {
    MatrixParts p;
    if (!decomposeMatrix(m, 4, p) || isFlat(m)) return true;
    const float shear = maxAbs3(p.shearXY, p.shearXZ, p.shearYZ);
    const float scale = std::max(maxAbs3(p.scaleX, p.scaleY, p.scaleZ), 0.000001f);
    return shear > 0.08f * scale;
}

// The shorter turn in degrees, from 0 to 180. It is also 0 when either matrix cannot be
// decomposed, so a small result alone does not prove that the rotations agree. The clamp keeps
// rounding from pushing the arc cosine out of its domain.
float rotationAngleBetween(const float* a, const float* b, int stride) {
    MatrixParts pa, pb;
    if (!decomposeMatrix(a, stride, pa) || !decomposeMatrix(b, stride, pb)) return 0.0f;
    return 2.0f * std::acos(std::min(std::fabs(qdot(quatOf(pa), quatOf(pb))), 1.0f)) * kDegrees;
}

// Checking for finite values first lets the tests below use plain comparisons. The kind picks the
// test, and an unknown kind never blends.
bool mayBlend(u32 kind, const float* a, const float* b, u32 count, float turnAllowance) {
    if (!allFinite(a, count) || !allFinite(b, count)) return false;
    switch (kind) {
        case 0:
        case 1:
            return mayBlendRigid(kind, a, b, count, turnAllowance);
        case 2:
            return mayBlendTexture(a, b, count);
        case 3:
            for (u32 i = 0; i < count; ++i) {
                // Each value may change by a quarter of the larger magnitude: 1.0 to 0.8 passes,
                // 1.0 to 0.7 does not. The 0.001 floor leaves a little room around zero.
                const float limit = 0.25f * std::max({std::fabs(a[i]), std::fabs(b[i]), 0.001f});
                if (!(std::fabs(a[i] - b[i]) <= limit)) return false;
            }
            return true;
        case 4: {
            // Reads three elements whatever count says, so this kind needs at least three.
            const V3 pa{a[0], a[1], a[2]}, pb{b[0], b[1], b[2]};
            const float limit = std::max(400.0f, 0.5f * std::max(length(pa), length(pb)));
            return length(pb - pa) <= limit;
        }
        default:
            return false;
    }
}

// out is written only after all checks have passed, so a failure leaves it untouched and it may be
// the same array as a or b. alpha is not clamped; values outside 0 to 1 extrapolate.
bool blendMatrix(const float* a, const float* b, int stride, float alpha, float* out) {
    MatrixParts pa, pb;
    if (!decomposeMatrix(a, stride, pa) || !decomposeMatrix(b, stride, pb)) return false;
    if ((pa.scaleZ < 0) != (pb.scaleZ < 0)) return false;
    if (!std::isfinite(alpha)) return false;
    const Quat qa = quatOf(pa);
    Quat qb = quatOf(pb);
    float d = qdot(qa, qb);
    // q and -q are the same rotation; negating one makes the blend take the shorter way round.
    if (d < 0) {
        qb = {-qb.x, -qb.y, -qb.z, -qb.w};
        d = -d;
    }
    float wa = 1.0f - alpha, wb = alpha;
    // Spherical weights keep the turning speed even. For nearly equal rotations, a turn below
    // about 3.6 degrees, the sine nears zero and the division would be unstable, so the linear
    // weights stay.
    if (d < 0.9995f) {
        const float theta = std::acos(d);
        const float s = std::sin(theta);
        wa = std::sin((1.0f - alpha) * theta) / s;
        wb = std::sin(alpha * theta) / s;
    }
    Quat q{wa * qa.x + wb * qb.x, wa * qa.y + wb * qb.y, wa * qa.z + wb * qb.z, wa * qa.w + wb * qb.w};
    const float n = std::sqrt(qdot(q, q));
    if (!(n > 0) || !std::isfinite(n)) return false;
    q = {q.x / n, q.y / n, q.z / n, q.w / n};
    auto mix = [alpha](float x, float y) { return x + (y - x) * alpha; };
    MatrixParts p;
    p.qx = q.x;
    p.qy = q.y;
    p.qz = q.z;
    p.qw = q.w;
    p.scaleX = mix(pa.scaleX, pb.scaleX);
    p.shearXY = mix(pa.shearXY, pb.shearXY);
    p.shearXZ = mix(pa.shearXZ, pb.shearXZ);
    p.scaleY = mix(pa.scaleY, pb.scaleY);
    p.shearYZ = mix(pa.shearYZ, pb.shearYZ);
    p.scaleZ = mix(pa.scaleZ, pb.scaleZ);
    float result[12];
    recomposeMatrix(p, stride, result);
    if (stride == 4) {
        // The straight-line translation goes in first because screwTranslation returns without
        // writing when the motion has no usable axis.
        for (int r = 0; r < 3; ++r) result[4 * r + 3] = mix(a[4 * r + 3], b[4 * r + 3]);
        if (switches().screwBlend) screwTranslation(pa, pb, a, b, alpha, result);
    }
    const int n3 = stride == 4 ? 12 : 9;
    if (!allFinite(result, static_cast<u32>(n3))) return false;
    for (int i = 0; i < n3; ++i) out[i] = result[i];
    return true;
}

// Treats the step from a to b as one turn about a fixed axis plus a slide along it, and moves the
// translation along that curve. For a quarter turn about z carrying (1,0,0) to (0,1,0), halfway is
// (0.707,0.707,0), where a straight line would cut the corner at (0.5,0.5,0). Needs stride 4 and
// replaces only elements 3, 7 and 11.
void screwTranslation(const MatrixParts& partsA, const MatrixParts& partsB, const float* a, const float* b, float alpha,
                      float* out) {
    Quat rel = mul(quatOf(partsB), conj(quatOf(partsA)));
    // Keeping w at or above zero selects the turn of at most 180 degrees.
    if (rel.w < 0) rel = {-rel.x, -rel.y, -rel.z, -rel.w};
    const V3 axis{rel.x, rel.y, rel.z};
    const float sinHalf = length(axis);
    const float phi = 2.0f * std::atan2(sinHalf, rel.w);
    // Close to no turn the axis is undefined and the tangent below goes to zero; close to a half
    // turn the direction is ambiguous. The caller's linear translation is kept in both cases.
    if (!(phi >= 0.01f && phi <= 3.1f)) return;
    const V3 n = (1.0f / sinHalf) * axis;
    float r[3][3];
    quatMatrix(Quat{n.x * std::sin(phi / 2), n.y * std::sin(phi / 2), n.z * std::sin(phi / 2), std::cos(phi / 2)}, r);
    const V3 ta = translation(a), tb = translation(b);
    // The motion is x -> R x + d. The part of d along the axis is the slide h, and the rest comes
    // from the axis not passing through the origin.
    const V3 d = tb - rotate(r, ta);
    const float h = dot(d, n);
    const V3 perp = d - h * n;
    // The point on the axis, solving c - R c = perp. For a quarter turn about z with perp (1,-1,0)
    // the two terms are (0.5,-0.5,0) and (0.5,0.5,0), so c is (1,0,0).
    const V3 c = 0.5f * perp + (1.0f / (2.0f * std::tan(phi / 2))) * cross(n, perp);
    const float half = alpha * phi / 2;
    float ra[3][3];
    quatMatrix(Quat{n.x * std::sin(half), n.y * std::sin(half), n.z * std::sin(half), std::cos(half)}, ra);
    const V3 t = rotate(ra, ta - c) + c + (alpha * h) * n;
    if (!finite(t)) return;
    out[3] = t.x;
    out[7] = t.y;
    out[11] = t.z;
}

// Accepts a 2x4 matrix only if its left part is scale * [cos, -sin; sin, cos] within 2 percent of
// the scale and its third column is about zero. Mirrored or unevenly scaled matrices fail. angle
// and scale are set only on success.
bool rotationScale2D(const float* m, float& angle, float& scale) {
    const float s = std::sqrt(m[0] * m[0] + m[4] * m[4]);
    if (!(s > 0.000001f)) return false;
    if (!(std::fabs(m[2]) <= 0.0001f) || !(std::fabs(m[6]) <= 0.0001f)) return false;
    if (!(std::fabs(m[0] - m[5]) <= 0.02f * s) || !(std::fabs(m[1] + m[4]) <= 0.02f * s)) return false;
    if (!std::isfinite(s)) return false;
    angle = std::atan2(m[4], m[0]);
    scale = s;
    return true;
}

// The signed shortest turn from a to b, within half a turn either way. From 3 to -3 the plain
// difference is -6, but the result is about 0.283.
float angleDelta(float a, float b) { return std::remainder(b - a, 6.2831855f); }

bool blendTexture2D(const float* a, const float* b, float alpha, float* out) {
    float angA, scaleA, angB, scaleB;
    if (!rotationScale2D(a, angA, scaleA) || !rotationScale2D(b, angB, scaleB)) return false;
    if (!std::isfinite(alpha) || !allFinite(a, 8) || !allFinite(b, 8)) return false;
    const float c = angleDelta(angA, angB);
    // The same turn and scale limits as in mayBlendTexture.
    if (!(std::fabs(c) <= 2.6f) || scaleA > 2.0f * scaleB || scaleB > 2.0f * scaleA) return false;
    const float angle = angA + c * alpha;
    const float scale = scaleA + (scaleB - scaleA) * alpha;
    float m[8];
    m[0] = scale * std::cos(angle);
    m[1] = -scale * std::sin(angle);
    m[2] = 0;
    m[4] = scale * std::sin(angle);
    m[5] = scale * std::cos(angle);
    m[6] = 0;
    // The point each matrix keeps in place: (I - M) p = t.
    auto fixedPoint = [](const float* x, float& px, float& py) {
        // Near the identity, as in a pure scroll, no single point stays in place and the
        // determinant nears zero, so this reports failure. A half turn with translation (1,1) has
        // determinant 4 and fixed point (0.5,0.5).
        const float i00 = 1 - x[0], i01 = -x[1], i10 = -x[4], i11 = 1 - x[5];
        const float det = i00 * i11 - i01 * i10;
        if (!(std::fabs(det) >= 0.001f)) return false;
        px = (x[3] * i11 - i01 * x[7]) / det;
        py = (i00 * x[7] - i10 * x[3]) / det;
        return true;
    };
    float pax, pay, pbx, pby;
    if (fixedPoint(a, pax, pay) && fixedPoint(b, pbx, pby) && std::fabs(pax - pbx) <= 0.05f &&
        std::fabs(pay - pby) <= 0.05f) {
        // Both matrices turn about nearly the same point, so the translation is derived to hold
        // that point still at each alpha. Blending the translations linearly would make the centre
        // wander during the turn.
        const float px = 0.5f * (pax + pbx), py = 0.5f * (pay + pby);
        m[3] = px - (m[0] * px + m[1] * py);
        m[7] = py - (m[4] * px + m[5] * py);
    } else {
        m[3] = a[3] + (b[3] - a[3]) * alpha;
        m[7] = a[7] + (b[7] - a[7]) * alpha;
    }
    if (!allFinite(m, 8)) return false;
    for (int i = 0; i < 8; ++i) out[i] = m[i];
    return true;
}

// Handles a scroll that jumped back by whole units, which a repeating texture shows as continuous.
// It applies only if some translation moved by more than 0.5 while the other elements changed by
// at most 0.35; otherwise it returns false before writing out.
bool blendTextureWrap(const float* a, const float* b, u32 count, float alpha, float* out, bool unbounded) {
    if (count != 8 && count != 12) return false;
    if (!allFinite(a, count) || !allFinite(b, count) || !std::isfinite(alpha)) return false;
    bool moved = false;
    for (u32 i = 0; i < count; ++i) {
        if (!unbounded && (std::fabs(a[i]) > 4.0f || std::fabs(b[i]) > 4.0f)) return false;
        const float d = std::fabs(b[i] - a[i]);
        if (i % 4 == 3) {
            moved = moved || d > 0.5f;
        } else if (d > 0.35f) {
            return false;
        }
    }
    if (!moved) return false;
    for (u32 i = 0; i < count; ++i) {
        float d = b[i] - a[i];
        // Dropping whole units leaves the short way. From 0.9 to 0.1, d goes from -0.8 to 0.2, so
        // halfway gives 0.0 instead of 0.5. Counting back from b makes alpha 1 return b exactly.
        if (i % 4 == 3) d -= std::round(d);
        out[i] = b[i] - d * (1.0f - alpha);
    }
    return true;
}

// Negating two columns is a half turn about the third axis and keeps the handedness. When b is
// more than 150 degrees from a, the first such variant within 45 degrees of a replaces b; the
// translation is not changed.
bool repairHalfTurn(const float* a, float* b, int stride) {
    if (rotationAngleBetween(a, b, stride) <= 150.0f) return false;
    const int negate[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    float candidate[12];
    const int n = 3 * stride;
    for (const auto& cols : negate) {
        for (int i = 0; i < n; ++i) candidate[i] = b[i];
        for (int r = 0; r < 3; ++r) {
            candidate[r * stride + cols[0]] = -candidate[r * stride + cols[0]];
            candidate[r * stride + cols[1]] = -candidate[r * stride + cols[1]];
        }
        MatrixParts pa, pc;
        // Without this test a candidate that cannot be decomposed would report an angle of 0 and
        // be accepted.
        if (!decomposeMatrix(a, stride, pa) || !decomposeMatrix(candidate, stride, pc)) continue;
        if (rotationAngleBetween(a, candidate, stride) <= 45.0f) {
            for (int i = 0; i < n; ++i) b[i] = candidate[i];
            return true;
        }
    }
    return false;
}

// Removes a large turn about one of a's own axes by turning a itself, not b. With a as identity
// and b as a quarter turn about z, the twist is 90 degrees, nothing is left over, and a takes b's
// rotation.
bool repairAxisTurn(float* a, const float* b, int stride) {
    if (switches().screwBlend) return false;
    float inv[9];
    if (!invert3x3(a, stride, inv)) return false;
    float rel[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rel[3 * i + j] = inv[3 * i] * b[j] + inv[3 * i + 1] * b[stride + j] + inv[3 * i + 2] * b[2 * stride + j];
    MatrixParts p;
    if (!decomposeMatrix(rel, 3, p) || p.scaleZ < 0) return false;
    Quat q = quatOf(p);
    if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
    const float turn = 2.0f * std::acos(std::min(q.w, 1.0f)) * kDegrees;
    if (!(turn >= 75.0f)) return false;
    const float comps[3] = {q.x, q.y, q.z};
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(comps[i]) > std::fabs(comps[k])) k = i;
    // Splits the turn into a twist about the dominant axis k and a remainder. The twist has to
    // reach 75 degrees and the remainder stay within 35, so a turn about a slanted axis is left
    // alone.
    const float twist = 2.0f * std::atan2(comps[k], q.w);
    if (!(std::fabs(twist) * kDegrees >= 75.0f)) return false;
    const float along = std::sqrt(comps[k] * comps[k] + q.w * q.w);
    const float rest = 2.0f * std::acos(std::min(along, 1.0f)) * kDegrees;
    if (!(rest <= 35.0f)) return false;
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    const float li = length(column(a, stride, i)), lj = length(column(a, stride, j));
    // The two columns are about to be mixed with each other; if their lengths differed by more
    // than a tenth, the turn would visibly change the scale along them.
    if (!(std::min(li, lj) >= 0.9f * std::max(li, lj))) return false;
    const float c = std::cos(twist), s = std::sin(twist);
    for (int r = 0; r < 3; ++r) {
        const float vi = a[r * stride + i], vj = a[r * stride + j];
        // Multiplies a on the right by the twist, which touches only the two columns across axis
        // k. Both old values are read before either is overwritten.
        a[r * stride + i] = c * vi + s * vj;
        a[r * stride + j] = -s * vi + c * vj;
    }
    return true;
}

// Cofactors divided by the determinant, written as a packed 3x3 whatever the input stride. All
// elements are read first, so out may overlap m. The determinant limit is absolute: a uniform
// scale of 0.00001 gives 1e-15 and is refused.
bool invert3x3(const float* m, int stride, float* out) {
    const float a = m[0], b = m[1], c = m[2];
    const float d = m[stride], e = m[stride + 1], f = m[stride + 2];
    const float g = m[2 * stride], h = m[2 * stride + 1], i = m[2 * stride + 2];
    const float co00 = e * i - f * h, co01 = f * g - d * i, co02 = d * h - e * g;
    const float det = a * co00 + b * co01 + c * co02;
    if (!std::isfinite(det) || !(std::fabs(det) > 1e-12f)) return false;
    const float k = 1.0f / det;
    out[0] = co00 * k;
    out[1] = (c * h - b * i) * k;
    out[2] = (b * f - c * e) * k;
    out[3] = co01 * k;
    out[4] = (a * i - c * g) * k;
    out[5] = (c * d - a * f) * k;
    out[6] = co02 * k;
    out[7] = (b * g - a * h) * k;
    out[8] = (a * e - b * d) * k;
    return true;
}

// Computes inverse(a) * b, so applying the result and then a equals applying b. The translation is
// the difference of the two, taken back through a's inverse. The local copy lets out be a or b.
bool relativeMatrix(const float* a, const float* b, float* out) {
    float inv[9];
    if (!invert3x3(a, 4, inv)) return false;
    const float dt[3] = {b[3] - a[3], b[7] - a[7], b[11] - a[11]};
    float r[12];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r[4 * i + j] = inv[3 * i] * b[j] + inv[3 * i + 1] * b[4 + j] + inv[3 * i + 2] * b[8 + j];
        r[4 * i + 3] = inv[3 * i] * dt[0] + inv[3 * i + 1] * dt[1] + inv[3 * i + 2] * dt[2];
    }
    for (int i = 0; i < 12; ++i) out[i] = r[i];
    return true;
}

bool invertAffine(const float* m, float* out) {
    static const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Relative to the identity, inverse(a) * b is just the inverse.
    return relativeMatrix(m, kIdentity, out);
}

// Built in a local array so that out may be the same as p; the two functions below do likewise.
void transformPoint(const float* m, const float* p, float* out) {
    float r[3];
    for (int i = 0; i < 3; ++i) r[i] = m[4 * i] * p[0] + m[4 * i + 1] * p[1] + m[4 * i + 2] * p[2] + m[4 * i + 3];
    for (int i = 0; i < 3; ++i) out[i] = r[i];
}

// Leaves out the translation, which suits directions rather than positions.
void rotateVector(const float* m, const float* v, float* out) {
    float r[3];
    for (int i = 0; i < 3; ++i) r[i] = m[4 * i] * v[0] + m[4 * i + 1] * v[1] + m[4 * i + 2] * v[2];
    for (int i = 0; i < 3; ++i) out[i] = r[i];
}

// Undoes rotateVector only when m is a pure rotation; a scale would be applied a second time
// instead of removed.
void rotateVectorTransposed(const float* m, const float* v, float* out) {
    float r[3];
    for (int j = 0; j < 3; ++j) r[j] = m[j] * v[0] + m[4 + j] * v[1] + m[8 + j] * v[2];
    for (int j = 0; j < 3; ++j) out[j] = r[j];
}

// Each difference is weighed against b's element, so large translations do not swamp the sum, and
// the added 1 avoids dividing by zero: 12 against 9 adds 0.3. Swapping a and b can change the
// result.
float matrixDifference(const float* a, const float* b) {
    float sum = 0;
    for (int i = 0; i < 12; ++i) sum += std::fabs(a[i] - b[i]) / (std::fabs(b[i]) + 1.0f);
    return sum;
}

}  // namespace recomp::interp
