/*
 * Tests the 3x3 orientation helpers. Inversion accepts a pivot of 0.0001, refuses one of 0.00009
 * as well as non-finite entries, and prints "error inv" when it refuses. The matrix-vector product
 * skips zero terms. A quaternion is taken from a rotation matrix. orientationFromVectorPairs finds
 * the rotation that carries a measured pair of directions onto a reference pair, prints that
 * matrix on success and leaves its output untouched on degenerate input. Local helpers multiply
 * row-major matrices and compare within tolerances, and stdout is captured around each call to
 * check what it prints.
 */
#include "OrientationMath.h"

#include <gtest/gtest.h>

#include <osg/Matrixd>
#include <osg/Vec3d>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Row-major 3x3 matrix: entry (i, j) sits at m[3 * i + j]. Wrapping the array in a struct lets
// cases be copied and written as brace lists.
struct Matrix {
    double m[9];
};

// r = a·b in row-major order. For example, r(0,0) = a00·b00 + a01·b10 + a02·b20, summed into a
// zero-initialised result.
Matrix product(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.m[3 * i + j] += a.m[3 * i + k] * b.m[3 * k + j];
    return r;
}

void expectIdentity(const Matrix& m, double tolerance) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(m.m[3 * i + j], i == j ? 1.0 : 0.0, tolerance) << "entry " << i << "," << j;
}

// Applies q to v in double precision using osg's quaternion-times-vector product.
osg::Vec3d rotate(const osg::Quat& q, const float v[3]) {
    return q * osg::Vec3d(v[0], v[1], v[2]);
}

osg::Vec3d unit(const float v[3]) {
    osg::Vec3d d(v[0], v[1], v[2]);
    d.normalize();
    return d;
}

void expectVecNear(const osg::Vec3d& a, const osg::Vec3d& b, double tolerance) {
    EXPECT_NEAR(a.x(), b.x(), tolerance);
    EXPECT_NEAR(a.y(), b.y(), tolerance);
    EXPECT_NEAR(a.z(), b.z(), tolerance);
}

TEST(InvertMatrix3, InvertsWellConditionedMatrices) {
    const std::vector<Matrix> cases = {
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {{0, 0, 1, 0, 1, 0, 1, 0, 0}},          // permutation: every pivot is a tie
        {{0, 2, 0, 0, 0, 3, 4, 0, 0}},          // pivots away from the diagonal
        {{2, -1, 0, -1, 2, -1, 0, -1, 2}},      // symmetric tridiagonal
        {{0.3, 7, -2, 5, 0.01, 1, -4, 2, 0.5}}, // full pivoting reorders rows and columns
        {{1e-3, 1, 1, 1, 1e-3, 1, 1, 1, 1e-3}}, // small diagonal
        {{0.0001, 0, 0, 0, 1, 0, 0, 0, 1}},     // smallest pivot that is still accepted
    };
    // Each inverse is checked from both sides, A·A⁻¹ and A⁻¹·A, and accepting a matrix must print
    // nothing.
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        Matrix inv = cases[c];
        CaptureStdout();
        ASSERT_EQ(invertMatrix3(inv.m), 1);
        EXPECT_EQ(GetCapturedStdout(), "");
        expectIdentity(product(cases[c], inv), 1e-9);
        expectIdentity(product(inv, cases[c]), 1e-9);
    }
}

TEST(InvertMatrix3, RefusesSmallPivotsAndNonFiniteEntries) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Together with the accepted 0.0001 case above, this case places the pivot limit between
    // 0.00009 and 0.0001.
    const std::vector<Matrix> cases = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{1, 0, 0, 0, 1, 0, 0, 0, 0.00009}}, // largest candidate of the last step is 0.00009
        {{1, 2, 3, 2, 4, 6, 1, 1, 1}},       // two proportional rows
        {{1, 0, 0, 0, nan, 0, 0, 0, 1}},
        {{1, 0, 0, 0, 1, 0, 0, 0, inf}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        Matrix m = cases[c];
        CaptureStdout();
        EXPECT_EQ(invertMatrix3(m.m), 0);
        EXPECT_EQ(GetCapturedStdout(), "error inv\n");
    }
}

TEST(MultiplyMatrix3Vector, MultipliesAndSkipsZeroTerms) {
    const double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const double v[3] = {1, -1, 2};
    double out[3];
    multiplyMatrix3Vector(m, v, out);
    // Row by row: 1 − 2 + 6 = 5, 4 − 5 + 12 = 11, 7 − 8 + 18 = 17.
    EXPECT_DOUBLE_EQ(out[0], 5);
    EXPECT_DOUBLE_EQ(out[1], 11);
    EXPECT_DOUBLE_EQ(out[2], 17);

    // A zero entry times an infinite component adds nothing instead of NaN.
    const double inf = std::numeric_limits<double>::infinity();
    const double sparse[9] = {1, 0, 0, 0, 1, 0, 2, 0, 1};
    const double w[3] = {3, inf, 4};
    multiplyMatrix3Vector(sparse, w, out);
    EXPECT_DOUBLE_EQ(out[0], 3);
    // Row 1 is (0, 1, 0), so the result is 1·inf = inf. Row 2 gives 2·3 + 1·4 = 10, because the
    // 0·inf term, which would be NaN, is skipped.
    EXPECT_EQ(out[1], inf);
    EXPECT_DOUBLE_EQ(out[2], 10);
}

TEST(QuatFromMatrix3, GivesUnitQuaternionOfEveryBranch) {
    struct Case {
        const char* name;
        osg::Vec3d axis;
        double angle;
    };
    const Case cases[] = {
        {"identity", {0, 0, 1}, 0.0},
        {"small about z", {0, 0, 1}, 0.3},
        {"general", {1, 2, -0.5}, 2.1},
        {"half turn about x", {1, 0, 0}, osg::PI},
        {"half turn about y", {0, 1, 0}, osg::PI},
        {"half turn about z", {0, 0, 1}, osg::PI},
        {"half turn about a diagonal", {1, 1, 0}, osg::PI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        osg::Vec3d axis = c.axis;
        axis.normalize();
        const osg::Quat expected(c.angle, axis);
        // Column-vector matrix of the rotation: column j is the image of basis vector j.
        double m[9];
        // Column j of m is the image of basis vector e_j, written as m[3 * i + j] = image[i].
        for (int j = 0; j < 3; ++j) {
            osg::Vec3d e(j == 0, j == 1, j == 2);
            const osg::Vec3d image = expected * e;
            for (int i = 0; i < 3; ++i)
                m[3 * i + j] = image[i];
        }
        osg::Quat q;
        quatFromMatrix3(m, q);
        EXPECT_NEAR(q.length(), 1.0, 1e-12);
        // q and -q are the same rotation.
        const double dot =
            q.x() * expected.x() + q.y() * expected.y() + q.z() * expected.z() + q.w() * expected.w();
        // For unit quaternions, |dot| is 1 exactly when q equals expected or its negation.
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9);
    }
}

TEST(OrientationFromVectorPairs, MatchingPairsGiveIdentity) {
    const float u1[3] = {0, 0, 1}, u2[3] = {0, -1, 0};
    osg::Quat q;
    CaptureStdout();
    ASSERT_EQ(orientationFromVectorPairs(u1, u2, u1, u2, &q), 1);
    // On success the rotation matrix is printed row by row, tab-separated with six decimals.
    // Matching pairs give the identity.
    EXPECT_EQ(GetCapturedStdout(), "1.000000\t0.000000\t0.000000\t\n"
                                   "0.000000\t1.000000\t0.000000\t\n"
                                   "0.000000\t0.000000\t1.000000\t\n");
    EXPECT_NEAR(q.x(), 0, 1e-12);
    EXPECT_NEAR(q.y(), 0, 1e-12);
    EXPECT_NEAR(q.z(), 0, 1e-12);
    EXPECT_NEAR(q.w(), 1, 1e-12);
}

TEST(OrientationFromVectorPairs, QuarterTurnAboutZ) {
    const float u1[3] = {0, 0, 1}, u2[3] = {1, 0, 0}, r1[3] = {0, 0, 1}, r2[3] = {0, -1, 0};
    osg::Quat q;
    CaptureStdout();
    // z stays on z and x goes to −y: a quarter turn of −90° about z. That gives q = (0, 0, −sin
    // 45°, cos 45°), and the printed matrix has (0, −1, 0) as its first column.
    ASSERT_EQ(orientationFromVectorPairs(u1, u2, r1, r2, &q), 1);
    const std::string printed = GetCapturedStdout();
    EXPECT_EQ(printed, "0.000000\t1.000000\t0.000000\t\n"
                       "-1.000000\t0.000000\t0.000000\t\n"
                       "0.000000\t0.000000\t1.000000\t\n");
    EXPECT_NEAR(q.x(), 0, 1e-7);
    EXPECT_NEAR(q.y(), 0, 1e-7);
    EXPECT_NEAR(q.z(), -0.7071068, 1e-7);
    EXPECT_NEAR(q.w(), 0.7071068, 1e-7);
}

// The calibration's use: u1 = b, u2 = b turned by 90 degrees about a x b, and the reference
// directions of each body-part type.
TEST(OrientationFromVectorPairs, CarriesMeasuredDirectionsOntoReferences) {
    const float a[3] = {0.2f, -0.9f, 0.3f};
    const float b[3] = {0.1f, 0.35f, 0.93f};
    const osg::Vec3d av(a[0], a[1], a[2]), bv(b[0], b[1], b[2]);
    // b turned a quarter turn about a × b, so u2 is perpendicular to b and has the same length.
    const osg::Vec3d u2v = osg::Matrixd::rotate(osg::PI_2, av ^ bv).preMult(bv);
    const float u2[3] = {float(u2v.x()), float(u2v.y()), float(u2v.z())};
    const float r1[3] = {0, 0, 1};
    const float references[4][3] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}};
    for (const auto& r2 : references) {
        osg::Quat q;
        CaptureStdout();
        ASSERT_EQ(orientationFromVectorPairs(b, u2, r1, r2, &q), 1);
        GetCapturedStdout();
        EXPECT_NEAR(q.length(), 1.0, 1e-12);
        // A rotation keeps length, so dividing by the input's length turns the result into a unit
        // direction that can be compared with the reference.
        expectVecNear(rotate(q, b) / osg::Vec3d(b[0], b[1], b[2]).length(), unit(r1), 1e-6);
        expectVecNear(rotate(q, u2) / u2v.length(), unit(r2), 1e-6);
    }
}

TEST(OrientationFromVectorPairs, DegenerateInputIsRefusedAndLeavesTheResult) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float u1[3], u2[3], r1[3], r2[3];
    };
    // Zero vectors, parallel or opposite pairs, references only 0.00009 off parallel, NaN and
    // infinity. Each is refused without printing, so before any inversion is tried.
    const Case cases[] = {
        {"zero u1", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"zero u2", {0, 0, 1}, {0, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"zero r1", {0, 0, 1}, {1, 0, 0}, {0, 0, 0}, {0, -1, 0}},
        {"zero r2", {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}},
        {"parallel measured", {0, 0, 1}, {0, 0, 2}, {0, 0, 1}, {0, -1, 0}},
        {"opposite measured", {0.3f, 0.4f, 0.5f}, {-0.6f, -0.8f, -1.0f}, {0, 0, 1}, {0, -1, 0}},
        {"parallel references", {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}},
        {"nearly parallel references", {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0.00009f, 0, 1}},
        {"NaN component", {0, nan, 1}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"infinite component", {0, 0, 1}, {inf, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sentinel value, so the test can show that a refusal leaves the result as it was.
        osg::Quat q(1, 2, 3, 4);
        CaptureStdout();
        EXPECT_EQ(orientationFromVectorPairs(c.u1, c.u2, c.r1, c.r2, &q), 0);
        EXPECT_EQ(GetCapturedStdout(), "");
        EXPECT_EQ(q, osg::Quat(1, 2, 3, 4));
    }
}

TEST(OrientationFromVectorPairs, SingularMeasuredMatrixReportsErrorInv) {
    // A measured pair that is nearly but not exactly parallel is left to the inversion's pivot test.
    const float u1[3] = {0, 0, 1}, u2[3] = {0.00005f, 0, 1}, r1[3] = {0, 0, 1}, r2[3] = {0, -1, 0};
    osg::Quat q(1, 2, 3, 4);
    CaptureStdout();
    EXPECT_EQ(orientationFromVectorPairs(u1, u2, r1, r2, &q), 0);
    // The printed "error inv" shows that this refusal came from the inversion, not from the checks
    // on the input.
    EXPECT_EQ(GetCapturedStdout(), "error inv\n");
    EXPECT_EQ(q, osg::Quat(1, 2, 3, 4));
}

} // namespace
