/*
 * Tests the numeric routines below the kernels directly on raw arrays: log-determinant, spectral
 * and Frobenius norms, singular values and the sparse product. Matrices are row-major, and a
 * sparse one is a count with an array of linear indices (row times columns plus column) and an
 * array of values. Where a quantity has a dense and a sparse routine, small matrices with results
 * known by hand are used to hold both to the same answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tensor/kernels/MatrixRoutines.h"

namespace {

using namespace kernels;

const double kInf = std::numeric_limits<double>::infinity();

TEST(MatrixRoutines, LogDetDenseReadsTheLowerTriangleOnly) {
    const double a[] = {4, 0, 0, 9};
    // The 100 lies above the diagonal and must be ignored, so both matrices count as diag(4, 9)
    // with determinant 36.
    const double b[] = {4, 100, 0, 9};
    EXPECT_NEAR(logDetDense(2, 2, a), std::log(36.0), 1e-12);
    EXPECT_NEAR(logDetDense(2, 2, b), std::log(36.0), 1e-12);
}

TEST(MatrixRoutines, LogDetOfAMatrixThatIsNotPositiveDefiniteIsMinusInfinity) {
    const double indefinite[] = {1, 2, 2, 1};  // eigenvalues 3 and -1
    const double negative[] = {-4, 0, 0, 9};
    // The determinant is exactly 0 here, the borderline case of a matrix that is only
    // semidefinite.
    const double singular[] = {1, 1, 1, 1};
    EXPECT_EQ(logDetDense(2, 2, indefinite), -kInf);
    EXPECT_EQ(logDetDense(2, 2, negative), -kInf);
    EXPECT_EQ(logDetDense(2, 2, singular), -kInf);
    const uint64_t idx[] = {0, 1, 2, 3};
    EXPECT_EQ(logDetSparse(2, 2, 4, idx, indefinite), -kInf);
    const uint64_t diagIdx[] = {0, 3};
    const double diagNeg[] = {-4, 9};
    EXPECT_EQ(logDetSparse(2, 2, 2, diagIdx, diagNeg), -kInf);
}

TEST(MatrixRoutines, LogDetSparse) {
    // Without entries this is the 3 x 3 zero matrix, and null arrays are accepted because the
    // count is 0.
    EXPECT_EQ(logDetSparse(3, 3, 0, nullptr, nullptr), -kInf);
    const uint64_t idx[] = {0, 3};
    const double v[] = {2, 8};
    EXPECT_NEAR(logDetSparse(2, 2, 2, idx, v), std::log(16.0), 1e-12);
    // A fuller positive definite matrix agrees with the dense route.
    const double dense[] = {4, 1, 0, 1, 3, 1, 0, 1, 2};
    // These are the nonzero positions of the dense matrix above; the zeros at indices 2 and 6 are
    // left out.
    const uint64_t fullIdx[] = {0, 1, 3, 4, 5, 7, 8};
    const double fullV[] = {4, 1, 1, 3, 1, 1, 2};
    EXPECT_NEAR(logDetSparse(3, 3, 7, fullIdx, fullV), logDetDense(3, 3, dense), 1e-12);
    // Expanding along the first row gives 4 * (3 * 2 - 1 * 1) - 1 * (1 * 2 - 1 * 0) = 20 - 2 = 18.
    EXPECT_NEAR(logDetDense(3, 3, dense), std::log(18.0), 1e-12);
}

TEST(MatrixRoutines, SpectralNorms) {
    const double d[] = {3, 0, 0, 4};
    EXPECT_NEAR(spectralNormDense(2, 2, d), 4.0, 1e-12);
    const uint64_t idx[] = {0, 3};
    const double v[] = {3, 4};
    double n = 0;
    ASSERT_TRUE(spectralNormSparse(2, 2, 2, idx, v, n));
    EXPECT_NEAR(n, 4.0, 1e-12);
    // 100 elements: the iterative path.
    std::vector<uint64_t> di;
    std::vector<double> dv;
    for (int i = 0; i < 10; ++i) {
        // In a 10 x 10 matrix, i * 11 is the diagonal position (i, i), so the norm is the largest
        // value, 10.
        di.push_back(i * 11);
        dv.push_back(i + 1);
    }
    ASSERT_TRUE(spectralNormSparse(10, 10, di.size(), di.data(), dv.data(), n));
    // The tolerance is wider than for the small matrices because an iteration only approaches the
    // value.
    EXPECT_NEAR(n, 10.0, 1e-8);
    // A wide matrix (Gram matrix A A^T) and the empty matrix.
    std::vector<uint64_t> wi;
    std::vector<double> wv;
    for (int i = 0; i < 8; ++i) {
        wi.push_back(i * 20 + i);
        // The dominant entry is negative and not the last one, so the norm must come from its
        // magnitude, 7.
        wv.push_back(i == 5 ? -7.0 : 1.0);
    }
    ASSERT_TRUE(spectralNormSparse(8, 20, wi.size(), wi.data(), wv.data(), n));
    EXPECT_NEAR(n, 7.0, 1e-8);
    // The variable still holds 7 from the call above, so the routine must really write the 0.
    ASSERT_TRUE(spectralNormSparse(10, 10, 0, nullptr, nullptr, n));
    EXPECT_EQ(n, 0.0);
}

TEST(MatrixRoutines, FrobeniusSumsDuplicateEntriesFirst) {
    // Both entries belong to element 0, which is therefore 3 + 4 = 7. Squaring them one by one
    // would give 5.
    const uint64_t idx[] = {0, 0};
    const double v[] = {3, 4};
    EXPECT_NEAR(frobeniusNormSparse(2, 2, 2, idx, v), 7.0, 1e-12);
    const double d[] = {1, -2, 3, 4};
    EXPECT_NEAR(frobeniusNormDense(2, 2, d), std::sqrt(30.0), 1e-12);
}

TEST(MatrixRoutines, SingularValuesComeNonIncreasing) {
    const double d[] = {3, 0, 0, 4};
    std::vector<double> s{-1.0};
    singularValuesDense(2, 2, d, s);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], -1.0);  // appended, not replaced
    EXPECT_NEAR(s[1], 4.0, 1e-12);
    EXPECT_NEAR(s[2], 3.0, 1e-12);
    // In a 2 x 3 matrix these are positions (0, 1) and (1, 2). They share no row or column, so
    // their magnitudes are the singular values, and the larger one comes first although it is
    // stored second.
    const uint64_t idx[] = {1, 5};
    const double v[] = {2, 5};
    std::vector<double> t;
    singularValuesSparse(2, 3, 2, idx, v, t);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NEAR(t[0], 5.0, 1e-12);
    EXPECT_NEAR(t[1], 2.0, 1e-12);
}

TEST(MatrixRoutines, SparseProductDropsTinyEntries) {
    // The left operand is also the output: its dimensions, indices and values are overwritten with
    // the product. The entry 1e-18 is dropped, while 1e-9 is large enough to stay.
    int rows = 2, cols = 2;
    std::vector<uint64_t> li{0, 3};
    std::vector<double> lv{1e-9, 2.0};
    const std::vector<uint64_t> ri{0, 1, 3};
    const std::vector<double> rv{1e-9, 1.0, 3.0};
    // [[1e-9, 0], [0, 2]] x [[1e-9, 1], [0, 3]] = [[1e-18, 1e-9], [0, 6]]
    sparseMatmul(rows, cols, li, lv, 2, 2, ri, rv);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 2);
    ASSERT_EQ(li, (std::vector<uint64_t>{1, 3}));
    EXPECT_DOUBLE_EQ(lv[0], 1e-9);
    EXPECT_DOUBLE_EQ(lv[1], 6.0);
}

}  // namespace
