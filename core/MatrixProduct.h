#pragma once
// osg::Matrixd's product a * b, inlined for the per-frame loops over bones: each element is formed
// with the same products summed in the same order as osg::Matrixd::mult forms it, so the result has
// the same bits (the build keeps multiplications and additions apart).

#include <osg/Matrixd>

inline void multiplyMatrices(const osg::Matrixd& a, const osg::Matrixd& b, osg::Matrixd& out) {
    const double* x = a.ptr();
    const double* y = b.ptr();
    double r[16];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            r[row * 4 + column] = x[row * 4] * y[column] + x[row * 4 + 1] * y[4 + column] +
                                  x[row * 4 + 2] * y[8 + column] + x[row * 4 + 3] * y[12 + column];
    out.set(r);
}
