#pragma once
// Orientation from two pairs of directions, and the 3x3 helpers behind it. Used by the
// standard-pose calibration to turn a node's measured directions into its calibration rotation.
// A 3x3 matrix is nine doubles in row-major order: m[3 * i + j] is row i, column j.
// Stateless: any thread may call these.

#include <osg/Quat>

// Inverts m in place (Gauss-Jordan, full pivoting) and returns 1. Returns 0 and prints "error inv"
// when a pivot falls below 0.0001 or an entry is not finite; m may then be partly transformed.
int invertMatrix3(double m[9]);

// out = m * v, v a column vector. Terms whose matrix entry or vector component is exactly 0 are
// skipped, so a zero entry never meets an infinite component.
void multiplyMatrix3Vector(const double m[9], const double v[3], double out[3]);

// The unit quaternion of the rotation matrix m (column vectors: v' = m * v).
void quatFromMatrix3(const double m[9], osg::Quat& q);

// The rotation that takes u1 onto r1 and u2 onto r2 (and u1 x u2 onto r1 x r2). Returns 1 with
// *out set and the matrix printed to standard output; returns 0 with *out untouched when a vector
// is zero or not finite, when the measured pair is parallel, when the reference pair is within a
// sine of 0.0001 of parallel, when the measured matrix cannot be inverted (its pivot test prints
// "error inv", which catches a measured pair that is nearly parallel), or when the result has no
// finite quaternion.
int orientationFromVectorPairs(const float u1[3], const float u2[3], const float r1[3], const float r2[3],
                               osg::Quat* out);
