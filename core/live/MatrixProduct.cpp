/*
 * Computes the 4x4 product a * b of two osg::Matrixd into out, choosing once per run between a
 * per-element loop and an AVX2 form that builds each output row as four lanes; both sum the same
 * products in the same order.
 */
#include "MatrixProduct.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define BW_WIDE_PRODUCT 1
#endif

namespace {

// Row-major: element (row, column) is the sum over k of x[row*4+k] * y[k*4+column], added left to
// right.
void multiplyPlain(const double* x, const double* y, double* r) {
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            r[row * 4 + column] = x[row * 4] * y[column] + x[row * 4 + 1] * y[4 + column] +
                                  x[row * 4 + 2] * y[8 + column] + x[row * 4 + 3] * y[12 + column];
}

#ifdef BW_WIDE_PRODUCT
// Per element the same two-operand multiplications and additions, in the same order, as above.
__attribute__((target("avx2"))) void multiplyWide(const double* x, const double* y, double* r) {
    const __m256d y0 = _mm256_loadu_pd(y);
    const __m256d y1 = _mm256_loadu_pd(y + 4);
    const __m256d y2 = _mm256_loadu_pd(y + 8);
    const __m256d y3 = _mm256_loadu_pd(y + 12);
    for (int row = 0; row < 4; ++row) {
        __m256d sum = _mm256_mul_pd(_mm256_set1_pd(x[row * 4]), y0);
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(x[row * 4 + 1]), y1));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(x[row * 4 + 2]), y2));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(x[row * 4 + 3]), y3));
        _mm256_storeu_pd(r + row * 4, sum);
    }
}

// Read once at static initialisation, so every later product takes the same path.
const bool wide = __builtin_cpu_supports("avx2");
#endif

} // namespace

void multiplyMatrices(const osg::Matrixd& a, const osg::Matrixd& b, osg::Matrixd& out) {
    // The result goes to a local array first, so out may be the same matrix as a or b without
    // overwriting an input still being read.
    double r[16];
#ifdef BW_WIDE_PRODUCT
    if (wide)
        multiplyWide(a.ptr(), b.ptr(), r);
    else
#endif
        multiplyPlain(a.ptr(), b.ptr(), r);
    out.set(r);
}

void multiplyMatricesPortable(const osg::Matrixd& a, const osg::Matrixd& b, osg::Matrixd& out) {
    double r[16];
    multiplyPlain(a.ptr(), b.ptr(), r);
    out.set(r);
}
