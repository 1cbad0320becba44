// Random symmetric, positive and negative semidefinite matrices of orders 1
// to 200 get the same attribute verdicts and the same spectral norm in dense
// and in sparse storage.  From order 7 on the sparse verdicts come from the
// Krylov eigenvalue path, the dense ones from a full eigen decomposition.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Sdk/ApiTypes.h"
#include "tensor/FunctionRegistry.h"
#include "tensor/Tensor.h"
#include "tensor/TensorAttributes.h"
#include "tests/tensor/TensorTestUtil.h"

namespace {

using namespace tensor_test;
using Matrix = Eigen::MatrixXd;

// Joins the names of the attributes a tensor has. Comparing these strings covers all attributes at
// once, and a failure shows which one differs.
std::string attrs(const Tensor& t) {
    std::string s;
    for (int bit = 0; bit < kTensorAttrCount; ++bit)
        if (tensorHasAttribute(t, bit)) s += (s.empty() ? "" : ",") + std::string(tensorAttributeNames[bit]);
    return s;
}

// Copies entry by entry into row-major order, because Eigen stores this matrix type by columns.
Tensor denseOf(const Matrix& m) {
    const int n = static_cast<int>(m.rows());
    std::vector<double> v(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) v[static_cast<std::size_t>(i) * n + j] = m(i, j);
    return dense({n, n}, v);
}

Tensor sparseOf(const Tensor& d) {
    // toggleType() changes the tensor in place, so it works on a clone and the dense original
    // stays available for comparison.
    Tensor s = d.clone();
    s.toggleType();
    return s;
}

// n x k with about `density` of its entries non-zero (at least one).
Matrix randomFactor(std::mt19937& rng, int n, int k, double density) {
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::bernoulli_distribution keep(density);
    Matrix b = Matrix::Zero(n, k);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < k; ++j)
            if (keep(rng)) b(i, j) = u(rng);
    // At density 0.15 a small factor could come out as all zeros. This entry keeps the matrices
    // built from it non-zero, and with them the reference norm that scales the tolerance.
    b(0, 0) = 1.5;
    return b;
}

// Decides which verdicts a sample must have. Symmetric promises none, so for it only the agreement
// of the two storages is checked.
enum class Kind { Symmetric, Psd, Nsd, RankOne };

struct Sample {
    Matrix m;
    Kind kind;
    std::string what;
};

// Exactly symmetric: a product B B^T rounds its mirrored entries apart.
Matrix symmetrised(const Matrix& m) { return (m + m.transpose()) / 2; }

// Gives four matrices for each of the two densities, plus the rank one matrix from order 6 on,
// since that one uses row and column 5.
std::vector<Sample> samples(std::mt19937& rng, int n) {
    std::vector<Sample> out;
    for (double density : {1.0, 0.15}) {
        const std::string d = density == 1.0 ? " full" : " sparse";
        const Matrix r = randomFactor(rng, n, n, density);
        out.push_back({r + r.transpose(), Kind::Symmetric, "symmetric" + d});
        const Matrix full = randomFactor(rng, n, n, density);
        out.push_back({symmetrised(full * full.transpose()), Kind::Psd, "psd" + d});
        // With a third of the columns the product has low rank: order 7 gives 2 columns, so at
        // least 5 eigenvalues are zero. Rounding can push those slightly below zero, which puts
        // the tolerance of the verdict to the test.
        const Matrix thin = randomFactor(rng, n, std::max(1, n / 3), density);
        const Matrix gram = symmetrised(thin * thin.transpose());
        out.push_back({gram, Kind::Psd, "singular psd" + d});
        out.push_back({-gram, Kind::Nsd, "singular nsd" + d});
    }
    if (n >= 6) {
        // 16 (e3 - e5)(e3 - e5)^T: eigenvalues 32 and 0.
        Matrix m = Matrix::Zero(n, n);
        m(3, 3) = m(5, 5) = 16;
        m(3, 5) = m(5, 3) = -16;
        out.push_back({m, Kind::RankOne, "rank one"});
    }
    return out;
}

double normTwo(Tensor& t) {
    std::vector<Tensor*> args{&t};
    Tensor out;
    EXPECT_EQ(functionEval(104, args, out), OKAY);
    return out.dense()->data()[0];
}

TEST(AttributeStorageAgreement, RandomMatricesGetTheSameVerdictsAndNormsDenseAndSparse) {
    // The fixed seed repeats the same matrices in each run. The generator is shared by all orders,
    // so an added draw changes the samples that follow it.
    std::mt19937 rng(11);
    // Orders 6, 7 and 8 lie on both sides of the point where the sparse verdict changes its
    // method.
    for (int n : {1, 2, 3, 6, 7, 8, 15, 50, 200}) {
        for (const Sample& sample : samples(rng, n)) {
            // Scales that stress the tolerances, below the largest order (kept fast).
            for (double scale : n < 200 ? std::vector<double>{1.0, 1e-6, 1e6} : std::vector<double>{1.0}) {
                SCOPED_TRACE("order " + std::to_string(n) + " " + sample.what + " scale " + std::to_string(scale));
                // A positive factor keeps the signs of the eigenvalues, so the expected verdicts
                // hold at each scale while the magnitudes move by a million either way.
                const Matrix m = sample.m * scale;
                Tensor d = denseOf(m);
                Tensor s = sparseOf(d);
                const std::string verdict = attrs(d);
                EXPECT_EQ(attrs(s), verdict);
                if (sample.kind == Kind::Psd || sample.kind == Kind::RankOne) {
                    EXPECT_TRUE(d.isPSD());
                    EXPECT_TRUE(s.isPSD());
                }
                if (sample.kind == Kind::Nsd) {
                    EXPECT_TRUE(d.isNSD());
                    EXPECT_TRUE(s.isNSD());
                }
                // The spectral norm of a symmetric matrix: its largest eigenvalue magnitude.
                const double reference = Eigen::SelfAdjointEigenSolver<Matrix>(m, Eigen::EigenvaluesOnly).eigenvalues().cwiseAbs().maxCoeff();
                // The tolerance is relative to the norm; a fixed one would be too loose at scale
                // 1e-6 and too strict at 1e6.
                EXPECT_NEAR(normTwo(d), reference, 1e-8 * reference);
                EXPECT_NEAR(normTwo(s), reference, 1e-8 * reference);
            }
        }
    }
}

TEST(AttributeStorageAgreement, RankOneMatrixHasNormThirtyTwoAndIsPsdInBothStorages) {
    for (int n : {7, 8, 20}) {
        Matrix m = Matrix::Zero(n, n);
        m(3, 3) = m(5, 5) = 16;
        m(3, 5) = m(5, 3) = -16;
        Tensor d = denseOf(m);
        Tensor s = sparseOf(d);
        EXPECT_TRUE(s.isPSD()) << n;
        EXPECT_FALSE(s.isNSD()) << n;
        EXPECT_NEAR(normTwo(s), 32.0, 1e-10) << n;
        EXPECT_NEAR(normTwo(d), 32.0, 1e-10) << n;
        // Positions are row * n + column in ascending order: for n = 7 they are 24, 26, 38 and 40.
        const std::vector<uint64_t> idx{3u * n + 3, 3u * n + 5, 5u * n + 3, 5u * n + 5};
        const std::vector<double> val{16, -16, -16, 16};
        double ev = 0;
        // The first argument picks the end of the spectrum. On rows 3 and 5 the vector (1, -1)
        // gives 16 + 16 = 32, the largest eigenvalue; (1, 1) gives 16 - 16 = 0, the smallest.
        ASSERT_TRUE(extremeEigenvalue(true, true, n, idx.size(), idx.data(), val.data(), ev));
        EXPECT_NEAR(ev, 32.0, 1e-10);
        ASSERT_TRUE(extremeEigenvalue(false, true, n, idx.size(), idx.data(), val.data(), ev));
        EXPECT_NEAR(ev, 0.0, 1e-10);
    }
}

TEST(AttributeStorageAgreement, MatricesHoldingNanOrInfinityAreNeitherSemidefiniteInEitherStorage) {
    // One order below 7 and one above, so both ways to a sparse verdict meet the bad entry.
    for (int n : {3, 9}) {
        for (double bad : {std::nan(""), HUGE_VAL}) {
            Matrix m = Matrix::Identity(n, n);
            // Placed on the diagonal, so the matrix stays symmetric in its layout and the bad
            // value alone has to rule out the verdict.
            m(1, 1) = bad;
            Tensor d = denseOf(m);
            Tensor s = sparseOf(d);
            EXPECT_EQ(attrs(s), attrs(d)) << n << " " << bad;
            EXPECT_FALSE(d.isPSD());
            EXPECT_FALSE(s.isPSD());
            EXPECT_FALSE(s.isNSD());
        }
    }
}

}  // namespace
