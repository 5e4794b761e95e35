// The matrix mathematics of the blend, checked as properties over many random
// matrices (fixed seed) and against the blend tests' edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "src/recomp/game/interp/matrix.h"
#include "src/recomp/game/interp/switches.h"

namespace {

using namespace recomp::interp;

// Round count for most of the random loops. The rotation tests with more work per round or
// narrower ranges use 200 or 500 instead.
constexpr int kRounds = 2000;

// A quaternion with w as the scalar part. rotation() uses the components as they are and does not
// normalise, so a Q must have unit length or the rows it gives are no rotation.
struct Q {
    float x, y, z, w;
};

// Rows of the rotation of a unit quaternion.
void rotation(Q q, float r[3][3]) {
    // The rows multiply column vectors: for a quarter turn about z, z = w = 0.7071, so r[0][0] =
    // 0, r[0][1] = -1 and r[1][0] = 1, which takes x to y.
    r[0][0] = 1 - 2 * (q.y * q.y + q.z * q.z);
    r[0][1] = 2 * (q.x * q.y - q.z * q.w);
    r[0][2] = 2 * (q.x * q.z + q.y * q.w);
    r[1][0] = 2 * (q.x * q.y + q.z * q.w);
    r[1][1] = 1 - 2 * (q.x * q.x + q.z * q.z);
    r[1][2] = 2 * (q.y * q.z - q.x * q.w);
    r[2][0] = 2 * (q.x * q.z - q.y * q.w);
    r[2][1] = 2 * (q.y * q.z + q.x * q.w);
    r[2][2] = 1 - 2 * (q.x * q.x + q.y * q.y);
}

// The axis need not have unit length, since its length is divided out, but it must not be zero.
// Axis (0, 0, 2) with a quarter turn gives n = 2, s = 0.3536 and so z = w = 0.7071.
Q axisAngle(float ax, float ay, float az, float angle) {
    const float n = std::sqrt(ax * ax + ay * ay + az * az);
    const float s = std::sin(angle / 2) / n;
    return {ax * s, ay * s, az * s, std::cos(angle / 2)};
}

// The seed is fixed and the generator is a member, so the values depend on the order of the calls.
// Adding or moving a draw changes every matrix after it, and the round number in a failure message
// then means another case.
struct Rng {
    std::mt19937 gen{20240517};
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
    Q quat() {
        // Four independent normal samples scaled to unit length are spread evenly over all
        // rotations. Four uniform samples would favour the corners of their cube.
        std::normal_distribution<float> n;
        Q q{n(gen), n(gen), n(gen), n(gen)};
        const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        return {q.x / l, q.y / l, q.z / l, q.w / l};
    }
    // A 3x4 matrix R * U + t with scales 0.2..5, shears up to 0.3 of a scale.
    void matrix(float m[12], bool mirrored = false) {
        float r[3][3];
        rotation(quat(), r);
        // Mirroring negates one scale only. The determinant is sx * sy * sz, as the rotation
        // contributes 1, so a single sign change is enough to flip the handedness.
        const float sx = uniform(0.2f, 5), sy = uniform(0.2f, 5), sz = uniform(0.2f, 5) * (mirrored ? -1 : 1);
        // U is upper triangular, so its determinant is the product of the diagonal and the shears
        // cannot change the handedness or make the matrix singular. Each shear is a fraction of
        // its own row's scale.
        const float u[3][3] = {
            {sx, uniform(-0.3f, 0.3f) * sx, uniform(-0.3f, 0.3f) * sx}, {0, sy, uniform(-0.3f, 0.3f) * sy}, {0, 0, sz}};
        for (int i = 0; i < 3; ++i) {
            // Rows are four floats apart, with the translation in the last column, at elements 3,
            // 7 and 11.
            for (int j = 0; j < 3; ++j) m[4 * i + j] = r[i][0] * u[0][j] + r[i][1] * u[1][j] + r[i][2] * u[2][j];
            m[4 * i + 3] = uniform(-1000, 1000);
        }
    }
};

// The 1 added to the divisor makes this an absolute error near zero and a relative one for large
// values: 1000.1 against 1000 counts as about 1e-4, and 0.0001 against 0 also as 1e-4.
float maxRelError(const float* got, const float* want, int n) {
    float e = 0;
    for (int i = 0; i < n; ++i) e = std::max(e, std::fabs(got[i] - want[i]) / (std::fabs(want[i]) + 1));
    return e;
}

// Starts from default switches, so the call also resets every other switch, such as the
// skewFlipSuppressed one that a test below turns on.
void withScrewBlend(bool on) {
    Switches s;
    s.screwBlend = on;
    detail::setSwitchesForTest(s);
}

// GoogleTest builds a new fixture for each test, so rng starts from its seed every time and a test
// sees the same matrices whether it runs alone or with the others.
class Matrix : public ::testing::Test {
protected:
    void SetUp() override { withScrewBlend(true); }
    // Some tests end with the screw blend off or another switch set. TearDown also runs after a
    // failed ASSERT, so those settings do not reach the next test.
    void TearDown() override { withScrewBlend(true); }
    Rng rng;
};

TEST_F(Matrix, IdenticalMatricesPassEveryTestAndBlendToThemselvesAtAnyAlpha) {
    for (int round = 0; round < kRounds; ++round) {
        float m[12], out[12];
        rng.matrix(m, round % 5 == 0);
        for (float alpha : {0.0f, 0.37f, 1.0f}) {
            // ASSERT rather than EXPECT, because out has no defined contents if the blend
            // declines.
            ASSERT_TRUE(blendMatrix(m, m, 4, alpha, out)) << round;
            EXPECT_LT(maxRelError(out, m, 12), 2e-4f) << round << " alpha " << alpha;
        }
        // The first argument is the kind and the fourth the number of floats compared. Kinds 3 and
        // 4 take six, so they look at just the start of m here.
        EXPECT_TRUE(mayBlend(0, m, m, 12, 0));
        EXPECT_TRUE(mayBlend(3, m, m, 6, 0));
        EXPECT_TRUE(mayBlend(4, m, m, 6, 0));
        float nrm[9];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) nrm[3 * i + j] = m[4 * i + j];
        EXPECT_TRUE(mayBlend(1, nrm, nrm, 9, 0));
        // The third argument is the row length: 3 for a packed 3x3 without translation, 4 for a
        // 3x4.
        ASSERT_TRUE(blendMatrix(nrm, nrm, 3, 0.5f, out));
        EXPECT_LT(maxRelError(out, nrm, 9), 2e-4f);
        EXPECT_NEAR(rotationAngleBetween(m, m, 4), 0.0f, 0.5f);
    }
    // A texture matrix in the ranges games scroll in.
    const float tex[12] = {1, 0, 0, 0.25f, 0, 2, 0, -0.5f, 0, 0, 1, 0};
    EXPECT_TRUE(mayBlend(2, tex, tex, 12, 0));
    // With 8 values the same array is taken as a two-row texture matrix and its third row is left
    // out.
    EXPECT_TRUE(mayBlend(2, tex, tex, 8, 0));
}

TEST_F(Matrix, DecomposeThenRecomposeGivesTheMatrixBack) {
    for (int round = 0; round < kRounds; ++round) {
        float m[12], back[12];
        const bool mirrored = round % 3 == 0;
        rng.matrix(m, mirrored);
        MatrixParts p;
        ASSERT_TRUE(decomposeMatrix(m, 4, p)) << round;
        EXPECT_NEAR(p.qx * p.qx + p.qy * p.qy + p.qz * p.qz + p.qw * p.qw, 1.0f, 1e-4f);
        // The mirroring is carried by the sign of scaleZ alone; X and Y stay positive. The
        // quaternion can thus remain a proper rotation for both hands.
        EXPECT_EQ(p.scaleZ < 0, mirrored) << round;
        EXPECT_GT(p.scaleX, 0);
        EXPECT_GT(p.scaleY, 0);
        // Filled beforehand so that the translation column has a defined value in the comparison
        // below, even where the recomposition leaves it alone.
        for (int i = 0; i < 12; ++i) back[i] = m[i];
        recomposeMatrix(p, 4, back);
        EXPECT_LT(maxRelError(back, m, 12), 2e-4f) << round;
    }
}

TEST_F(Matrix, BlendsHalfwayAlongTheRotationAndKeepTheScale) {
    // A turn about z by 2 * theta: halfway is a turn by theta, never shrunk.
    for (int round = 0; round < 200; ++round) {
        // theta stays at or below 1.4, so the whole turn is at most 2.8 rad. Below pi the shorter
        // way round is unambiguous and halfway has one answer.
        const float theta = rng.uniform(0.05f, 1.4f), scale = rng.uniform(0.5f, 3);
        float a[12] = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0};
        float r[3][3];
        rotation(axisAngle(0, 0, 1, 2 * theta), r);
        float b[12] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) b[4 * i + j] = scale * r[i][j];
        float out[12];
        ASSERT_TRUE(blendMatrix(a, b, 4, 0.5f, out));
        EXPECT_NEAR(out[0], scale * std::cos(theta), 1e-3f * scale);
        EXPECT_NEAR(out[4], scale * std::sin(theta), 1e-3f * scale);
        // Averaging the elements would fail here: the midpoint of two directions 2 * theta apart
        // has length cos(theta), which at theta = 1.4 is just 0.17 of the scale.
        EXPECT_NEAR(std::sqrt(out[0] * out[0] + out[4] * out[4]), scale, 1e-3f * scale);
        EXPECT_NEAR(rotationAngleBetween(a, out, 4), theta * 57.2958f, 0.05f);
    }
}

TEST_F(Matrix, ScrewBlendFollowsTheArcAroundTheRotationAxis) {
    for (int round = 0; round < 500; ++round) {
        // An object at `start` turning by phi about an axis through `centre`.
        const float ax = rng.uniform(-1, 1), ay = rng.uniform(-1, 1), az = rng.uniform(-1, 1);
        // Kept well inside the range in which the screw blend acts; the next test shows turns of
        // 0.005 and 3.12 rad falling back to a linear translation.
        const float phi = rng.uniform(0.3f, 2.8f);
        const float centre[3] = {rng.uniform(-300, 300), rng.uniform(-300, 300), rng.uniform(-300, 300)};
        const float start[3] = {rng.uniform(-300, 300), rng.uniform(-300, 300), rng.uniform(-300, 300)};
        float a[12] = {1, 0, 0, start[0], 0, 1, 0, start[1], 0, 0, 1, start[2]};
        float r[3][3];
        rotation(axisAngle(ax, ay, az, phi), r);
        float b[12];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) b[4 * i + j] = r[i][j];
            // b's translation is centre + R * (start - centre), the place the object reaches after
            // turning about an axis that does not pass through its own origin.
            float t = centre[i];
            for (int k = 0; k < 3; ++k) t += r[i][k] * (start[k] - centre[k]);
            b[4 * i + 3] = t;
        }
        for (float alpha : {0.25f, 0.5f, 0.75f}) {
            float out[12], half[3][3];
            ASSERT_TRUE(blendMatrix(a, b, 4, alpha, out));
            // The expected path is the same turn about the same centre by phi * alpha, so the
            // distance from the axis stays constant all along it.
            rotation(axisAngle(ax, ay, az, phi * alpha), half);
            for (int i = 0; i < 3; ++i) {
                float want = centre[i];
                for (int k = 0; k < 3; ++k) want += half[i][k] * (start[k] - centre[k]);
                EXPECT_NEAR(out[4 * i + 3], want, 0.05f + 2e-4f * std::fabs(want)) << round << " alpha " << alpha;
            }
        }
    }
    // A 90-degree turn about z around the origin from (100, 0, 0): the
    // screw blend passes through (70.7, 70.7), the linear one through (50, 50).
    const float a[12] = {1, 0, 0, 100, 0, 1, 0, 0, 0, 0, 1, 0};
    const float b[12] = {0, -1, 0, 0, 1, 0, 0, 100, 0, 0, 1, 0};
    float out[12];
    ASSERT_TRUE(blendMatrix(a, b, 4, 0.5f, out));
    EXPECT_NEAR(out[3], 70.71f, 0.01f);
    EXPECT_NEAR(out[7], 70.71f, 0.01f);
    // The same pair with the switch off, to show that the switch alone decides between arc and
    // chord.
    withScrewBlend(false);
    ASSERT_TRUE(blendMatrix(a, b, 4, 0.5f, out));
    EXPECT_NEAR(out[3], 50.0f, 1e-3f);
    EXPECT_NEAR(out[7], 50.0f, 1e-3f);
}

TEST_F(Matrix, ScrewBlendStaysLinearOutsideItsTurnRange) {
    // 0.005 rad and 3.12 rad about z: translations blend linearly.
    for (float phi : {0.005f, 3.12f}) {
        float r[3][3];
        rotation(axisAngle(0, 0, 1, phi), r);
        const float a[12] = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30};
        float b[12];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) b[4 * i + j] = r[i][j];
        // The midpoints are (10 + 110) / 2 = 60, (20 - 20) / 2 = 0 and (30 + 40) / 2 = 35. With
        // phi = 0.005 this move of about 108 units in the plane would put the centre of the turn
        // some 21,500 units away, where float rounding matters.
        b[3] = 110, b[7] = -20, b[11] = 40;
        float out[12];
        ASSERT_TRUE(blendMatrix(a, b, 4, 0.5f, out)) << phi;
        EXPECT_NEAR(out[3], 60, 1e-3f) << phi;
        EXPECT_NEAR(out[7], 0, 1e-3f) << phi;
        EXPECT_NEAR(out[11], 35, 1e-3f) << phi;
    }
}

TEST_F(Matrix, TextureWrapBlendsThroughTheWholeUnit) {
    // 0.95 to 0.05: through 1.0, never back through 0.5.
    const float a[8] = {1, 0, 0, 0.95f, 0, 1, 0, 0.2f};
    const float b[8] = {1, 0, 0, 0.05f, 0, 1, 0, 0.2f};
    float out[8];
    ASSERT_TRUE(blendTextureWrap(a, b, 8, 0.5f, out, false));
    EXPECT_NEAR(std::fmod(out[3] + 1.0f, 1.0f), 0.0f, 1e-5f);
    // The result ends at b's own value, so the start is the one shifted by a unit: 0.95 becomes
    // -0.05, and a quarter of the 0.1 step up to 0.05 gives -0.025.
    ASSERT_TRUE(blendTextureWrap(a, b, 8, 0.25f, out, false));
    EXPECT_NEAR(out[3], -0.025f, 1e-5f);  // 0.975 one unit down
    EXPECT_NEAR(out[7], 0.2f, 1e-6f);
    for (int round = 0; round < kRounds; ++round) {
        // A step below half a unit is the shorter way round the repeat, so the blend has to
        // recover exactly this step from the wrapped values.
        const float t = rng.uniform(0, 1), step = rng.uniform(-0.45f, 0.45f), alpha = rng.uniform(0, 1);
        float wrapped = t + step;
        wrapped -= std::floor(wrapped);
        const float x[12] = {1, 0, 0, t, 0, 1, 0, 0, 0, 0, 1, 0};
        const float y[12] = {1, 0, 0, wrapped, 0, 1, 0, 0, 0, 0, 1, 0};
        float o[12];
        // t = 0.2 with step 0.3 gives 0.5, a plain move that is declined here. t = 0.9 with step
        // 0.3 wraps to 0.2, an apparent move of 0.7, and is taken.
        if (std::fabs(wrapped - t) <= 0.5f) {
            EXPECT_FALSE(blendTextureWrap(x, y, 12, alpha, o, false)) << "no wrap to take";
            continue;
        }
        ASSERT_TRUE(blendTextureWrap(x, y, 12, alpha, o, false)) << round;
        // The same place on the repeat (distance around the unit circle).
        float apart = std::fabs((o[3] - std::floor(o[3])) - (t + step * alpha - std::floor(t + step * alpha)));
        // 0.999 and 0.001 differ by 0.998 as numbers but lie 0.002 apart on the repeat.
        apart = std::min(apart, 1.0f - apart);
        EXPECT_LT(apart, 1e-4f) << round;
        // The check above ignores whole units, so this one pins them: the distance left to y is
        // |step| * (1 - alpha), never more than the step.
        EXPECT_LE(std::fabs(o[3] - y[3]), std::fabs(step) + 1e-4f) << "moved along the step, not across the unit";
    }
    // Larger than 4 declines unless unbounded.
    const float big[8] = {1, 0, 0, 4.5f, 0, 1, 0, 0};
    const float bigB[8] = {1, 0, 0, 3.6f, 0, 1, 0, 0};
    EXPECT_FALSE(blendTextureWrap(big, bigB, 8, 0.5f, out, false));
    EXPECT_TRUE(blendTextureWrap(big, bigB, 8, 0.5f, out, true));
    EXPECT_FALSE(blendTextureWrap(big, bigB, 9, 0.5f, out, true)) << "only 8 or 12 values";
}

TEST_F(Matrix, MirroredAgainstUnmirroredDeclinesAndLeavesTheOutputAlone) {
    for (int round = 0; round < kRounds; ++round) {
        float a[12], b[12];
        rng.matrix(a, false);
        rng.matrix(b, true);
        float out[12];
        // A marker value that shows any partial write: a refused blend must leave the caller's
        // buffer as it was.
        for (float& v : out) v = 1234.5f;
        EXPECT_FALSE(blendMatrix(a, b, 4, 0.5f, out)) << round;
        for (float v : out) ASSERT_EQ(v, 1234.5f);
        EXPECT_FALSE(mayBlend(0, a, b, 12, 0)) << round;
        // The first argument gates the test: with false the answer is false even for a pair that
        // does change hand.
        EXPECT_TRUE(flipsHandedness(true, a, b));
        EXPECT_FALSE(flipsHandedness(false, a, b));
        // The pair has opposite hands by construction, so the answer comes down to whether either
        // matrix is skewed.
        EXPECT_EQ(isSkewFlipPair(a, b, 4), isSkewed(a, 4) || isSkewed(b, 4)) << round;
    }
    // An orthogonal pair of opposite handedness is no skew-flip pair; a
    // skewed one is, unless the suppression switch is on.
    const float plain[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float mirror[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0};
    // Columns 0 and 1 are (1, 0, 0) and (0.8, 1, 0). Their dot product is 0.8, so they are not
    // perpendicular and the matrix counts as skewed.
    const float skewedMirror[12] = {1, 0.8f, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0};
    EXPECT_FALSE(isSkewFlipPair(plain, mirror, 4));
    EXPECT_TRUE(isSkewFlipPair(plain, skewedMirror, 4));
    Switches s;
    s.skewFlipSuppressed = true;
    detail::setSwitchesForTest(s);
    EXPECT_FALSE(isSkewFlipPair(plain, skewedMirror, 4));
}

TEST_F(Matrix, NonFiniteAndHugeValuesDecline) {
    const float nan = std::nanf("");
    const float id[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    float out[12];
    MatrixParts p;
    // One element at a time is made NaN, so a check that skips any single position shows up under
    // its index.
    for (int i = 0; i < 12; ++i) {
        float bad[12];
        for (int k = 0; k < 12; ++k) bad[k] = id[k];
        bad[i] = nan;
        // Elements 3, 7 and 11 are the translation. Nothing is asserted about decomposing with a
        // NaN there, but the blend must still decline.
        if (i % 4 != 3) {
            EXPECT_FALSE(decomposeMatrix(bad, 4, p)) << i;
        }
        EXPECT_FALSE(blendMatrix(id, bad, 4, 0.5f, out)) << i;
        EXPECT_FALSE(blendMatrix(bad, id, 4, 0.5f, out)) << i;
        EXPECT_FALSE(mayBlend(0, id, bad, 12, 0)) << i;
        EXPECT_FALSE(mayBlend(2, id, bad, 12, 0)) << i;
        // A projection has six values, so a NaN from index 6 on lies outside what this call is
        // given to compare.
        if (i < 6) {
            EXPECT_FALSE(mayBlend(3, id, bad, 6, 0)) << i;
        }
        EXPECT_FALSE(blendTextureWrap(id, bad, 12, 0.5f, out, true)) << i;
    }
    // 3e38 is itself a finite float, but its square is not, so testing the elements alone for
    // finiteness would let this matrix through.
    const float huge[12] = {3e38f, 0, 0, 0, 0, 3e38f, 0, 0, 0, 0, 3e38f, 0};
    EXPECT_FALSE(decomposeMatrix(huge, 4, p)) << "a column length that overflows";
    EXPECT_FALSE(blendMatrix(id, huge, 4, 0.5f, out));
    EXPECT_TRUE(isSheared(huge));
    const float zero[12] = {};
    EXPECT_FALSE(decomposeMatrix(zero, 4, p));
    EXPECT_TRUE(isFlat(zero));
    EXPECT_FALSE(invert3x3(zero, 4, out));
    EXPECT_FALSE(blendMatrix(id, id, 4, nan, out));
    // A matrix that cannot be decomposed gives an angle of 0, the same as no turn. A caller cannot
    // take 0 as proof that the two matrices agree.
    EXPECT_EQ(rotationAngleBetween(id, zero, 4), 0.0f);
    float rel[12];
    EXPECT_FALSE(relativeMatrix(zero, id, rel));
}

TEST_F(Matrix, PerKindTestsFollowTheirThresholds) {
    // Projections: every element within a quarter of the larger magnitude,
    // with 0.001 as the smallest magnitude counted.
    const float p0[6] = {1, 0, 1, 0, -1, -2};
    // Against 0 the larger magnitude is below 0.001, so 0.001 counts and the limit is a quarter of
    // it: 0.00025 passes and 0.0003 does not.
    float p1[6] = {1, 0.00025f, 1, 0, -1, -2};
    EXPECT_TRUE(mayBlend(3, p0, p1, 6, 0));
    p1[1] = 0.0003f;
    EXPECT_FALSE(mayBlend(3, p0, p1, 6, 0));
    p1[1] = 0;
    // The limit follows the larger value: 1.3 differs by 0.3 with 0.325 allowed, while 1.34
    // differs by 0.34 with 0.335 allowed.
    p1[0] = 1.3f;
    EXPECT_TRUE(mayBlend(3, p0, p1, 6, 0));
    p1[0] = 1.34f;
    EXPECT_FALSE(mayBlend(3, p0, p1, 6, 0));
    // Lights: 400 units, or half the larger distance from the origin.
    const float l0[6] = {0, 0, 0, 0, 0, 1};
    const float l1[6] = {400, 0, 0, 0, 0, 1};
    const float l2[6] = {401, 0, 0, 0, 0, 1};
    EXPECT_TRUE(mayBlend(4, l0, l1, 6, 0));
    EXPECT_FALSE(mayBlend(4, l0, l2, 6, 0));
    // The 900 units between these exceed the fixed 400, but half of the larger distance, 2900,
    // allows 1450.
    const float far0[6] = {2000, 0, 0, 0, 0, 1}, far1[6] = {2900, 0, 0, 0, 0, 1};
    EXPECT_TRUE(mayBlend(4, far0, far1, 6, 0));
    // Positions: 200 units or half the larger translation; a turn of more
    // than about 150 degrees only with a turn allowance above 60.
    const float pos0[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Half of this translation is 100, so the fixed 200 is the limit that applies, and it is
    // inclusive.
    const float pos1[12] = {1, 0, 0, 200, 0, 1, 0, 0, 0, 0, 1, 0};
    const float pos2[12] = {1, 0, 0, 201, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_TRUE(mayBlend(0, pos0, pos1, 12, 0));
    EXPECT_FALSE(mayBlend(0, pos0, pos2, 12, 0));
    float r[3][3];
    // 3.0 rad is about 172 degrees, past the 150-degree limit. The last argument of mayBlend is
    // the turn allowance, so 0 refuses this pair and 61 lets it through.
    rotation(axisAngle(0, 1, 0, 3.0f), r);
    float turned[12] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) turned[4 * i + j] = r[i][j];
    EXPECT_FALSE(mayBlend(0, pos0, turned, 12, 0));
    EXPECT_TRUE(mayBlend(0, pos0, turned, 12, 61));
    // Scales: one more than 16 times the other.
    float scaled[12] = {17, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_FALSE(mayBlend(0, pos0, scaled, 12, 0));
    scaled[0] = 15;
    EXPECT_TRUE(mayBlend(0, pos0, scaled, 12, 0));
    // Kinds outside 0..4 never blend.
    EXPECT_FALSE(mayBlend(5, pos0, pos0, 12, 0));
    EXPECT_FALSE(mayBlend(6, pos0, pos0, 12, 0));
    // Texture: all zeros only with all zeros; a 2-D rotation within 2.6 rad.
    const float zero[8] = {};
    const float rot0[8] = {1, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_TRUE(mayBlend(2, zero, zero, 8, 0));
    EXPECT_FALSE(mayBlend(2, zero, rot0, 8, 0));
    // 2.5 rad lies just inside the limit. Halfway is then 1.25 rad, read back below from the first
    // column of the result.
    const float c = std::cos(2.5f), s = std::sin(2.5f);
    const float rotB[8] = {c, -s, 0, 0, s, c, 0, 0};
    EXPECT_TRUE(mayBlend(2, rot0, rotB, 8, 0));
    float out[8];
    ASSERT_TRUE(blendTexture2D(rot0, rotB, 0.5f, out));
    EXPECT_NEAR(std::atan2(out[4], out[0]), 1.25f, 1e-4f);
}

TEST_F(Matrix, HalfTurnRepairPicksTheCandidateThatMeetsTheOtherMatrix) {
    for (int round = 0; round < 500; ++round) {
        float a[12];
        rng.matrix(a);
        // b: a turned half a turn about its own y axis, plus a small turn.
        float b[12];
        for (int i = 0; i < 12; ++i) b[i] = a[i];
        // Negating columns 0 and 2 multiplies by diag(-1, 1, -1) on the right, a half turn about
        // the matrix's own y axis. Two sign changes cancel in the determinant, so the hand stays
        // the same.
        for (int rrow = 0; rrow < 3; ++rrow) {
            b[4 * rrow] = -b[4 * rrow];
            b[4 * rrow + 2] = -b[4 * rrow + 2];
        }
        // Rounds measured at 150 degrees or less are passed over, so a repair is demanded only
        // above that angle.
        if (rotationAngleBetween(a, b, 4) <= 150.0f) continue;
        // The repair rewrites its second matrix in place and leaves the first as the reference.
        ASSERT_TRUE(repairHalfTurn(a, b, 4)) << round;
        EXPECT_LT(rotationAngleBetween(a, b, 4), 1.0f) << round;
        EXPECT_LT(maxRelError(b, a, 12), 1e-4f) << "columns 0 and 2 negated back";
    }
    float a[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    float near[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_FALSE(repairHalfTurn(a, near, 4)) << "no half turn to repair";
}

TEST_F(Matrix, AxisTurnRepairTurnsAAboutItsDominantAxisOnlyWithoutTheScrewBlend) {
    float a[12] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7};
    float r[3][3];
    // 1.6 rad is about 92 degrees, above the 75 at which this repair begins; the 0.5 rad used
    // further down is about 29.
    rotation(axisAngle(0, 0, 1, 1.6f), r);
    float b[12] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) b[4 * i + j] = r[i][j];
    float copy[12];
    // The repair changes its first matrix in place, so each case works on a fresh copy and a keeps
    // the starting values.
    for (int i = 0; i < 12; ++i) copy[i] = a[i];
    EXPECT_FALSE(repairAxisTurn(copy, b, 4)) << "screw blend on";
    withScrewBlend(false);
    ASSERT_TRUE(repairAxisTurn(copy, b, 4));
    EXPECT_LT(rotationAngleBetween(copy, b, 4), 0.5f);
    EXPECT_EQ(copy[3], 5.0f) << "the translation stays";
    rotation(axisAngle(0, 0, 1, 0.5f), r);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) b[4 * i + j] = r[i][j];
    for (int i = 0; i < 12; ++i) copy[i] = a[i];
    EXPECT_FALSE(repairAxisTurn(copy, b, 4)) << "a turn below 75 degrees";
}

TEST_F(Matrix, AffineHelpersInvertAndCompose) {
    for (int round = 0; round < kRounds; ++round) {
        float a[12], b[12], rel[12], inv[12];
        rng.matrix(a);
        rng.matrix(b);
        ASSERT_TRUE(relativeMatrix(a, b, rel));
        // a * rel == b
        float back[12];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 4; ++j) {
                // The fourth row of both matrices is taken as 0, 0, 0, 1, so a's own translation
                // enters the product in the last column alone.
                float v = j == 3 ? a[4 * i + 3] : 0;
                for (int k = 0; k < 3; ++k) v += a[4 * i + k] * rel[4 * k + j];
                back[4 * i + j] = v;
            }
        }
        EXPECT_LT(maxRelError(back, b, 12), 1e-3f) << round;
        ASSERT_TRUE(invertAffine(a, inv));
        const float p[3] = {rng.uniform(-50, 50), rng.uniform(-50, 50), rng.uniform(-50, 50)};
        float q[3], p2[3];
        transformPoint(a, p, q);
        transformPoint(inv, q, p2);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p2[k], p[k], 1e-2f + 1e-4f * std::fabs(p[k]));
        float v[3], w[3];
        rotateVector(a, p, v);
        // This multiplies by the transpose, which is not the inverse here because a has scale and
        // shear. So w is compared with the sum over a's columns below and not with p.
        rotateVectorTransposed(a, v, w);
        float direct[3];
        for (int j = 0; j < 3; ++j) {
            direct[j] = 0;
            for (int i = 0; i < 3; ++i) direct[j] += a[4 * i + j] * v[i];
        }
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(w[k], direct[k], 1e-2f + 1e-4f * std::fabs(direct[k]));
    }
    const float a[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float b[12] = {2, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0};
    // Two elements differ, and both terms fit the difference divided by one plus the larger
    // magnitude: 1 against 2 gives 1/3, and 0 against 1 gives 1/2.
    EXPECT_FLOAT_EQ(matrixDifference(a, b), 1.0f / 3.0f + 1.0f / 2.0f);
    EXPECT_FLOAT_EQ(matrixDifference(a, a), 0.0f);
}

}  // namespace
