#pragma once
// osg::Matrixd's product a * b for the per-frame loops over bones: each element is formed with the
// same products summed in the same order as osg::Matrixd::mult forms it, so the result has the same
// bits (the build keeps multiplications and additions apart, and the wide form below fuses none).
// Where the processor has AVX2 the four elements of a row are formed side by side.

#include <osg/Matrixd>

void multiplyMatrices(const osg::Matrixd& a, const osg::Matrixd& b, osg::Matrixd& out);
// The same product one element after the other, as processors without AVX2 form it.
void multiplyMatricesPortable(const osg::Matrixd& a, const osg::Matrixd& b, osg::Matrixd& out);
