#pragma once
// The matrix mathematics of the blend: taking a matrix apart into rotation,
// scale and shear, the per-kind tests that decide whether two captured
// values are the same thing at two moments, the decomposed blends, and small
// affine helpers.
//
// Every function is pure: it reads its inputs, writes only its outputs and
// keeps no state (the two switches it reads are fixed at start-up). Nothing
// allocates; the arithmetic is single precision. A test or blend that meets
// a degenerate or non-finite value declines (false) and leaves its output
// untouched, and the caller shows the newest value.
//
// Matrices are float arrays in the row order the game loads them: a 3x4
// position matrix is 3 rows of 4 (3x3 part in columns 0-2, translation in
// column 3), a normal matrix 3 rows of 3, a texture matrix 2 or 3 rows of 4.
// `stride` is the row length (4 or 3); with stride 4 the translation column
// takes part.

#include "src/recomp/ctx.h"

namespace recomp::interp {

// A 3x3 matrix as rotation x upper-triangular (scale and shear):
// M = R(q) * [[sx, sxy, sxz], [0, sy, syz], [0, 0, sz]].
// sz carries the sign of the determinant (negative when mirrored).
struct MatrixParts {
    float qx = 0, qy = 0, qz = 0, qw = 1;
    float scaleX = 0;
    float shearXY = 0;
    float shearXZ = 0;
    float scaleY = 0;
    float shearYZ = 0;
    float scaleZ = 0;
};

// Whether the n values are all finite.
bool allFinite(const float* v, u32 n);
// Gram-Schmidt on the columns; false (out cleared) when a column is
// degenerate (length not above 1e-7 or not finite).
bool decomposeMatrix(const float* m, int stride, MatrixParts& out);
// The inverse: writes the 3x3 part of `out` (row stride `stride`).
void recomposeMatrix(const MatrixParts& parts, int stride, float* out);

float determinant3(const float* m, int stride);
// Stride 4: the 3x3 part is nearly singular.
bool isFlat(const float* m);
// Two columns are far from perpendicular.
bool isSkewed(const float* m, int stride);
// Opposite handedness and one of the two skewed (false while the skew-flip
// suppression switch is on).
bool isSkewFlipPair(const float* a, const float* b, int stride);
// Stride 4: with `enabled`, the determinants have opposite signs.
bool flipsHandedness(bool enabled, const float* a, const float* b);
// Stride 4: no decomposition, flat, or a shear above 8 % of the largest scale.
bool isSheared(const float* m);
// Degrees between the rotations; 0 when either decomposition fails.
float rotationAngleBetween(const float* a, const float* b, int stride);

// Whether a and b (count values of record kind `kind`) are the same thing
// at two moments: kinds 0 position, 1 normal, 2 texture, 3 projection, 4
// light; any other kind gives false. `turnAllowance` above 60 degrees lets
// a position or normal turn by more than about 150 degrees.
bool mayBlend(u32 kind, const float* a, const float* b, u32 count, float turnAllowance);

// The decomposed blend (slerp of the rotations, linear scale, shear and
// translation, then the screw translation while the screw blend is on).
// Writes 12 values (stride 4) or 9 (stride 3).
bool blendMatrix(const float* a, const float* b, int stride, float alpha, float* out);
// Replaces the translation (column 3) of a blended 3x4 in `out` by the
// translation along the screw motion from a to b; out stays as it is when
// the turn is below 0.01 or above 3.1 radians or a result is not finite.
void screwTranslation(const MatrixParts& partsA, const MatrixParts& partsB, const float* a, const float* b, float alpha,
                      float* out);

// 2x4 texture matrices (8 values) that are 2-D rotations with uniform scale.
bool blendTexture2D(const float* a, const float* b, float alpha, float* out);
bool rotationScale2D(const float* m, float& angle, float& scale);
// b - a wrapped into (-pi, pi].
float angleDelta(float a, float b);
// 8 or 12 values whose translation jumped by whole units: the scroll takes
// the short way round. Declines when no translation moved by more than 0.5.
bool blendTextureWrap(const float* a, const float* b, u32 count, float alpha, float* out, bool unbounded);

// May replace b by b turned half a turn about one of its own axes (when a
// and b are more than 150 degrees apart); true when it did.
bool repairHalfTurn(const float* a, float* b, int stride);
// May turn a about its dominant axis to meet b (never while the screw blend
// is on); true when it did.
bool repairAxisTurn(float* a, const float* b, int stride);

// Affine helpers on 3x4 matrices (stride 4) unless said otherwise.
bool invert3x3(const float* m, int stride, float* out);           // out: 3x3 with stride 3
bool relativeMatrix(const float* a, const float* b, float* out);  // a^-1 * b
bool invertAffine(const float* m, float* out);
void transformPoint(const float* m, const float* p, float* out);
void rotateVector(const float* m, const float* v, float* out);
void rotateVectorTransposed(const float* m, const float* v, float* out);
// Sum over the twelve values of |a - b| / (|b| + 1).
float matrixDifference(const float* a, const float* b);

}  // namespace recomp::interp
