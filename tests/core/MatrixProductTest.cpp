// The bone loops' matrix product against osg::Matrixd's own, bit for bit, on both of its forms:
// rotations and translations as bones carry them, identities, signed zeros, large and tiny values.
#include "MatrixProduct.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

bool sameBits(const osg::Matrixd& a, const osg::Matrixd& b) {
    return std::memcmp(a.ptr(), b.ptr(), sizeof(double) * 16) == 0;
}

osg::Matrixd randomMatrix(std::mt19937& random, int kind) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    osg::Vec3d axis(u(random), u(random), u(random) + 2.0);
    axis.normalize();
    switch (kind % 5) {
    case 0:
        return osg::Matrixd::rotate(3.0 * u(random), axis) *
               osg::Matrixd::translate(u(random), u(random), 10.0 * u(random));
    case 1:
        return osg::Matrixd::identity();
    case 2: {
        osg::Matrixd m = osg::Matrixd::translate(0.0, -0.0, u(random));
        m(0, 1) = -0.0;
        m(2, 3) = -0.0;
        return m;
    }
    case 3: {
        osg::Matrixd m;
        for (int i = 0; i < 16; ++i)
            m.ptr()[i] = std::ldexp(u(random), int(u(random) * 60.0));
        return m;
    }
    default:
        return osg::Matrixd::scale(1.0 + u(random), 1.0, 1e-12) * osg::Matrixd::rotate(u(random), axis);
    }
}

} // namespace

TEST(MatrixProduct, EqualsOsgsProductToTheBit) {
    std::mt19937 random(3);
    for (int i = 0; i < 5000; ++i) {
        const osg::Matrixd a = randomMatrix(random, i);
        const osg::Matrixd b = randomMatrix(random, i / 5);
        const osg::Matrixd theirs = a * b;
        osg::Matrixd ours, portable;
        multiplyMatrices(a, b, ours);
        multiplyMatricesPortable(a, b, portable);
        ASSERT_TRUE(sameBits(ours, theirs)) << i;
        ASSERT_TRUE(sameBits(portable, theirs)) << i;
    }
    // The output may be one of the inputs.
    osg::Matrixd a = randomMatrix(random, 0);
    const osg::Matrixd b = randomMatrix(random, 0);
    const osg::Matrixd theirs = a * b;
    multiplyMatrices(a, b, a);
    EXPECT_TRUE(sameBits(a, theirs));
}
