/*
 * Finds the rotation that carries two measured directions onto two reference directions. Each pair
 * becomes a frame matrix of its two unit vectors and their unit cross product. The measured frame
 * is inverted by full-pivot Gauss-Jordan elimination and combined with the reference frame, and
 * the result becomes a unit quaternion. A degenerate pair, a failed inversion or a non-finite
 * quaternion returns 0 and leaves *out as it was.
 */
#include "OrientationMath.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// The pivots multiply to plus or minus the determinant, which for a measured frame is the sine of
// its pair's angle. A pair near parallel can therefore leave a last pivot under this bound.
constexpr double PivotLimit = 0.0001;
// Reference pairs closer to parallel than this (sine of their angle) give no usable frame. A
// measured pair is only refused here when exactly parallel; the inversion's pivot limit judges
// one that is nearly so.
constexpr double ReferenceParallelLimit = 0.0001;

double& at(double m[9], int row, int col) {
    return m[3 * row + col];
}

void swapRows(double m[9], int a, int b) {
    for (int j = 0; j < 3; ++j)
        std::swap(at(m, a, j), at(m, b, j));
}

void swapColumns(double m[9], int a, int b) {
    for (int i = 0; i < 3; ++i)
        std::swap(at(m, i, a), at(m, i, b));
}

void cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double norm(const double v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

bool usableLength(double length) {
    return std::isfinite(length) && length > 0.0;
}

// Rows a / |a|, b / |b| and (a x b) / |a x b| of a frame matrix; false for a degenerate pair.
bool frameRows(const float af[3], const float bf[3], double minSine, double m[9]) {
    const double a[3] = {af[0], af[1], af[2]};
    const double b[3] = {bf[0], bf[1], bf[2]};
    double n[3];
    cross(a, b, n);
    const double la = norm(a), lb = norm(b), ln = norm(n);
    if (!usableLength(la) || !usableLength(lb) || !std::isfinite(ln))
        return false;
    // ln / la / lb is the sine of the angle between a and b. With minSine 0, only an exactly
    // parallel pair is refused. For example, a (1,0,0) and b (1,0.00005,0) give a sine near
    // 0.00005: refused as a reference pair, kept as a measured one.
    if (!(ln > 0.0) || ln / la / lb < minSine)
        return false;
    for (int j = 0; j < 3; ++j) {
        m[j] = a[j] / la;
        m[3 + j] = b[j] / lb;
        m[6 + j] = n[j] / ln;
    }
    return true;
}

void printError() {
    std::printf("error inv\n");
    std::fflush(stdout);
}

} // namespace

// Returns 1 with m inverted in place. Returns 0 after printing "error inv" when an entry is not
// finite (m untouched) or a pivot is under PivotLimit (m then left part-way reduced).
int invertMatrix3(double m[9]) {
    for (int i = 0; i < 9; ++i) {
        if (!std::isfinite(m[i])) {
            printError();
            return 0;
        }
    }
    int pivotRow[3] = {0, 0, 0};
    int pivotCol[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        double largest = 0.0;
        int pr = k, pc = k;
        // The largest entry left in the lower-right block is moved to (k,k), and both swaps are
        // kept for undoing at the end.
        for (int i = k; i < 3; ++i) {
            for (int j = k; j < 3; ++j) {
                if (std::fabs(at(m, i, j)) > largest) {
                    largest = std::fabs(at(m, i, j));
                    pr = i;
                    pc = j;
                }
            }
        }
        if (largest < PivotLimit) {
            printError();
            return 0;
        }
        pivotRow[k] = pr;
        pivotCol[k] = pc;
        swapRows(m, k, pr);
        swapColumns(m, k, pc);

        // The pivot becomes its reciprocal and scales its row. The other entries are then reduced
        // by the pivot row, and only then is the pivot column replaced, because the reduction
        // still needs its old values.
        at(m, k, k) = 1.0 / at(m, k, k);
        for (int j = 0; j < 3; ++j) {
            if (j != k)
                at(m, k, j) = at(m, k, j) * at(m, k, k);
        }
        for (int i = 0; i < 3; ++i) {
            if (i == k)
                continue;
            for (int j = 0; j < 3; ++j) {
                if (j != k)
                    at(m, i, j) = at(m, i, j) - at(m, i, k) * at(m, k, j);
            }
        }
        for (int i = 0; i < 3; ++i) {
            if (i != k)
                at(m, i, k) = -(at(m, i, k) * at(m, k, k));
        }
    }
    // Undo the permutations: the column swaps come back as row swaps and the other way round.
    for (int k = 2; k >= 0; --k) {
        if (pivotCol[k] != k)
            swapRows(m, k, pivotCol[k]);
        if (pivotRow[k] != k)
            swapColumns(m, k, pivotRow[k]);
    }
    return 1;
}

// Products with a zero factor are left out, so a zero entry never meets an infinite one (0 times
// infinity is NaN).
void multiplyMatrix3Vector(const double m[9], const double v[3], double out[3]) {
    for (int i = 0; i < 3; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 3; ++j) {
            const double e = m[3 * i + j];
            if (e != 0.0 && v[j] != 0.0)
                sum += e * v[j];
        }
        out[i] = sum;
    }
}

// Works from 1 + trace while that exceeds 1e-8, otherwise from the axis of the largest diagonal
// element, ties going to the later axis. The final division by the length makes q unit even when
// the matrix is not quite a rotation.
void quatFromMatrix3(const double m[9], osg::Quat& q) {
    const double m00 = m[0], m01 = m[1], m02 = m[2];
    const double m10 = m[3], m11 = m[4], m12 = m[5];
    const double m20 = m[6], m21 = m[7], m22 = m[8];
    double w, x, y, z;
    const double t = m00 + 1.0 + m11 + m22;
    if (t > 1e-8) {
        const double s = 0.5 / std::sqrt(t);
        w = 0.25 / s;
        x = (m21 - m12) * s;
        y = (m02 - m20) * s;
        z = (m10 - m01) * s;
    } else if (m00 > m11 && m00 > m22) {
        const double g = 2.0 * std::sqrt(1.0 + m00 - m11 - m22);
        x = 0.25 * g;
        w = (m21 - m12) / g;
        y = (m10 + m01) / g;
        z = (m02 + m20) / g;
    } else if (m11 > m22) {
        const double g = 2.0 * std::sqrt(1.0 + m11 - m00 - m22);
        y = 0.25 * g;
        w = (m02 - m20) / g;
        x = (m10 + m01) / g;
        z = (m21 + m12) / g;
    } else {
        const double g = 2.0 * std::sqrt(1.0 + m22 - m00 - m11);
        z = 0.25 * g;
        w = (m10 - m01) / g;
        x = (m20 + m02) / g;
        y = (m21 + m12) / g;
    }
    const double len = std::sqrt(x * x + y * y + z * z + w * w);
    q.set(x / len, y / len, z / len, w / len);
}

int orientationFromVectorPairs(const float u1[3], const float u2[3], const float r1[3], const float r2[3],
                               osg::Quat* out) {
    double mv[9], mr[9];
    if (!frameRows(u1, u2, 0.0, mv) || !frameRows(r1, r2, ReferenceParallelLimit, mr))
        return 0;
    if (invertMatrix3(mv) == 0)
        return 0;

    // Row i of res is the inverted measured frame times column i of the reference frame. For
    // example, u1 (1,0,0), u2 (0,1,0), r1 (0,1,0), r2 (-1,0,0) give res rows (0,-1,0), (1,0,0),
    // (0,0,1). quatFromMatrix3 then takes t 2 and gives z and w 0.7071, a quarter turn about z.
    double res[9];
    for (int i = 0; i < 3; ++i) {
        const double column[3] = {mr[i], mr[3 + i], mr[6 + i]};
        multiplyMatrix3Vector(mv, column, res + 3 * i);
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            std::printf("%lf\t", res[3 * i + j]);
        std::printf("\n");
    }
    std::fflush(stdout);
    // Two measured directions far from perpendicular give a matrix that is no rotation; one too
    // far off has no quaternion at all, and that is a failure rather than a NaN rotation.
    osg::Quat q;
    quatFromMatrix3(res, q);
    if (!std::isfinite(q.x()) || !std::isfinite(q.y()) || !std::isfinite(q.z()) || !std::isfinite(q.w()))
        return 0;
    *out = q;
    return 1;
}
