// kp::TV1D and kp::TV2D: values against independent sums and the tensor
// kernels, proximal points against the tv/ routines and the prox
// optimality, both precisions.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "MatrixProxTestSupport.h"
#include "tv/TVTestSupport.h"
#include "Model/ZORV/ProximalLib/TV1D.h"
#include "Model/ZORV/ProximalLib/TV2D.h"
#include "Model/ZORV/ProximalLib/tv/TV1Routines.h"
#include "Model/ZORV/ProximalLib/tv/TV2Routines.h"
#include "Model/ZORV/ProximalLib/tv/TVpRoutines.h"
#include "tensor/kernels/TotalVariationKernels.h"

namespace {

using mptest::Mat;
using mptest::matrixVar;
using mptest::Precision;
using mptest::randomMatrix;
using mptest::relDiff;

// Independent line sum: (sum v_i |d_i|^p)^(1/p) over consecutive entries.
double lineSum(const std::vector<double>& x, int p, const std::vector<double>& v = {}) {
    double s = 0;
    for (size_t i = 1; i < x.size(); ++i) s += (v.empty() ? 1.0 : v[i - 1]) * std::pow(std::abs(x[i] - x[i - 1]), p);
    return std::pow(s, 1.0 / p);
}

std::vector<double> asVector(const Mat& m) { return {m.data(), m.data() + m.size()}; }

// The anisotropic line-by-line value of an M x N matrix.
double gridSum(const Mat& x, int p) {
    double s = 0;
    for (int j = 0; j < x.cols(); ++j) s += lineSum(asVector(x.col(j)), p);
    for (int i = 0; i < x.rows(); ++i) s += lineSum(asVector(x.row(i).transpose()), p);
    return s;
}

// The isotropic value: the gradient length at every point that has both a
// lower and a right neighbour.
double isotropicSum(const Mat& x) {
    double s = 0;
    for (int j = 0; j + 1 < x.cols(); ++j)
        for (int i = 0; i + 1 < x.rows(); ++i) s += std::hypot(x(i + 1, j) - x(i, j), x(i, j + 1) - x(i, j));
    return s;
}

// Evaluates a tensor kernel on dense arguments and returns its scalar.
double kernelValue(kernels::Kernel k, std::vector<Tensor> args) {
    kernels::ArgList list;
    for (Tensor& t : args) list.push_back(&t);
    Tensor result;
    EXPECT_EQ(k(list, result), 0);
    return result.dense()->data()[0];
}

Tensor denseOf(std::vector<int> dims, std::vector<double> values) {
    return makeDenseTensor(int(dims.size()), dims.data(), values.data(), true);
}

Tensor scalarOf(double v) { return makeDenseTensor(0, nullptr, &v, true); }

TEST(TVProxFunctions, WorkedExamplesGiveTheirValuesAndProximalPoint) {
    const Mat x = (Mat(3, 1) << 0, 1, 3).finished();
    kp::TV1D plain(2.0, matrixVar(3, 1));
    EXPECT_DOUBLE_EQ(plain.valueOp()(x.data()), 6.0);
    kp::TV1D weighted(2.0, {1.0, 0.5}, matrixVar(3, 1), 1);
    EXPECT_DOUBLE_EQ(weighted.valueOp()(x.data()), 4.0);

    kp::TV1D half(0.5, matrixVar(2, 1));
    double y[2] = {0, 1};
    half.proxOp()(0.5, y);  // t * w = 0.25
    EXPECT_NEAR(y[0], 0.25, 1e-12);
    EXPECT_NEAR(y[1], 0.75, 1e-12);
}

TEST(TVProxFunctions, PrintShowsTheWeightedFormOnlyWhenWeightsAreGiven) {
    const kp::Var x = matrixVar(3, 1);
    std::ostringstream a, b, c;
    kp::TV1D(1.0, x, 2).print(a, nullptr);
    kp::TV1D(1.0, {1.0, 1.0}, x, 1).print(b, nullptr);
    kp::TV2D(1.0, x, 3).print(c, nullptr);
    EXPECT_EQ(a.str(), "TV1D(" + x.toString() + ", 2)");
    EXPECT_EQ(b.str(), "TV1D_w(" + x.toString() + ", 1)");
    EXPECT_EQ(c.str(), "TV2D(" + x.toString() + ", 3)");
}

struct Tv1Case {
    const char* label;
    int n;
    int p;
    bool weighted;
};

const Tv1Case kTv1Cases[] = {
    {"p1", 9, 1, false}, {"p2", 8, 2, false}, {"p3", 7, 3, false}, {"weighted p1", 9, 1, true},
    {"single element", 1, 1, false},
};

std::vector<double> diffWeightsFor(const Tv1Case& c) {
    std::vector<double> v;
    if (!c.weighted) return v;
    for (int i = 0; i + 1 < c.n; ++i) v.push_back(0.25 + 0.5 * (i % 3));
    return v;
}

kp::TV1D makeTv1(const Tv1Case& c, double w) { return kp::TV1D(w, diffWeightsFor(c), matrixVar(c.n, 1), c.p); }

// The routine the class should call, run directly with lambda = t * w.
std::vector<double> routineProx(const Tv1Case& c, const std::vector<double>& y, double lambda) {
    std::vector<double> out(y.size());
    if (c.weighted) {
        std::vector<double> s = diffWeightsFor(c);
        for (double& e : s) e *= lambda;
        TV1w_directSolve(y.data(), s.data(), out.data(), c.n);
    } else if (c.p == 1) {
        TV1_directSolve(y.data(), c.n, lambda, out.data());
    } else if (c.p == 2) {
        more_TV2_basic(y.data(), lambda, out.data(), nullptr, c.n);
    } else {
        GP_TVp(y.data(), lambda, out.data(), nullptr, c.n, c.p, nullptr);
    }
    return out;
}

template <class T>
class TVProxTyped : public ::testing::Test {};
TYPED_TEST_SUITE(TVProxTyped, mptest::Precisions);

TYPED_TEST(TVProxTyped, TV1DValueMatchesTheLineSumAndTheKernel) {
    for (const Tv1Case& c : kTv1Cases) {
        SCOPED_TRACE(c.label);
        kp::TV1D f = makeTv1(c, 1.5);
        const Mat x = randomMatrix(c.n, 1, 7);
        const Mat xr = x.cast<TypeParam>().template cast<double>();
        const double want = 1.5 * (c.n < 2 ? 0.0 : lineSum(asVector(xr), c.p, diffWeightsFor(c)));
        EXPECT_NEAR(Precision<TypeParam>::value(f, x), want, Precision<TypeParam>::tol * (1 + want));
        if (c.n < 2) continue;
        const std::vector<double> v = c.weighted ? diffWeightsFor(c) : std::vector<double>{1.0};
        const double kernel = kernelValue(kernels::evalTv1d, [&] {
            std::vector<Tensor> a;
            a.push_back(denseOf({c.n}, asVector(xr)));
            a.push_back(denseOf({int(v.size())}, v));
            a.push_back(scalarOf(c.p));
            return a;
        }());
        EXPECT_NEAR(Precision<TypeParam>::value(f, x), 1.5 * kernel, Precision<TypeParam>::tol * (1 + want));
    }
}

TYPED_TEST(TVProxTyped, TV1DProxIsTheRoutinesPointAndMinimisesTheProxObjective) {
    const double t = 0.7, w = 0.8;
    for (const Tv1Case& c : kTv1Cases) {
        SCOPED_TRACE(c.label);
        kp::TV1D f = makeTv1(c, w);
        const Mat x = randomMatrix(c.n, 1, 11, 2.0);
        const Mat xr = x.cast<TypeParam>().template cast<double>();
        const Mat got = Precision<TypeParam>::prox(f, t, x);
        const std::vector<double> want = routineProx(c, asVector(xr), t * w);
        EXPECT_LT(relDiff(got, Eigen::Map<const Mat>(want.data(), c.n, 1)), Precision<TypeParam>::tol);
        // The iterative solvers stop at a small gap; allow for it.
        mptest::expectMinimisesProxObjective(f, t, xr, got, 60, c.p == 1 ? 1e-9 : 1e-5);
    }
}

// For p = 1 the optimality condition is exact: x = y - D^T z with
// |z_i| <= lambda_i, and z_i = lambda_i sign(x_{i+1} - x_i) where they differ.
TYPED_TEST(TVProxTyped, TV1DOrderOneProxHasAnExactDualCertificate) {
    for (const Tv1Case& c : kTv1Cases) {
        if (c.p != 1 || c.n < 2) continue;
        SCOPED_TRACE(c.label);
        const double t = 0.6, w = 1.1;
        kp::TV1D f = makeTv1(c, w);
        const Mat y = randomMatrix(c.n, 1, 23, 1.5).cast<TypeParam>().template cast<double>();
        const Mat x = Precision<TypeParam>::prox(f, t, y);
        std::vector<double> lam(c.n - 1, t * w);
        const std::vector<double> v = diffWeightsFor(c);
        for (size_t i = 0; i < v.size(); ++i) lam[i] *= v[i];
        // (y - x)_k = z_{k-1} - z_k with z_{-1} = z_{n-1} = 0: z is minus the
        // running sum of y - x.
        double z = 0;
        const double tol = 50 * Precision<TypeParam>::tol;
        for (int k = 0; k + 1 < c.n; ++k) {
            z += x(k) - y(k);
            EXPECT_LE(std::abs(z), lam[k] + tol) << k;
            const double d = x(k + 1) - x(k);
            if (std::abs(d) > tol) { EXPECT_NEAR(z, lam[k] * (d > 0 ? 1 : -1), tol) << k; }
        }
        EXPECT_NEAR(z + x(c.n - 1) - y(c.n - 1), 0.0, tol);
    }
}

struct Tv2Case {
    int M, N, p;
};

const Tv2Case kTv2Cases[] = {{4, 5, 1}, {3, 4, 2}, {1, 6, 2}, {5, 1, 1}, {3, 3, 3}};

// p = 2 is the isotropic sum of the tensor kernel, any other order the sum
// of the line norms.
TYPED_TEST(TVProxTyped, TV2DValueIsTheIsotropicOrLineByLineSum) {
    for (const Tv2Case& c : kTv2Cases) {
        SCOPED_TRACE(testing::Message() << c.M << "x" << c.N << " p" << c.p);
        kp::TV2D f(0.9, matrixVar(c.M, c.N), c.p);
        const Mat x = randomMatrix(c.M, c.N, 5);
        const Mat xr = x.cast<TypeParam>().template cast<double>();
        const double want = 0.9 * (c.p == 2 ? isotropicSum(xr) : gridSum(xr, c.p));
        EXPECT_NEAR(Precision<TypeParam>::value(f, x), want, Precision<TypeParam>::tol * (1 + want));
    }
}

TEST(TVProxFunctions, TV2DOrderOneValueMatchesTheKernel) {
    // The anisotropic sum does not depend on the storage order, so the
    // column-major data can be handed to the row-major kernel as N x M.
    const Mat x = randomMatrix(4, 6, 3);
    kp::TV2D f(1.0, matrixVar(4, 6));
    std::vector<Tensor> a;
    a.push_back(denseOf({6, 4}, asVector(x)));
    a.push_back(scalarOf(1));
    EXPECT_NEAR(f.valueOp()(x.data()), kernelValue(kernels::evalTv2d, std::move(a)), 1e-12);
}

TEST(TVProxFunctions, TV2DOrderTwoValueMatchesTheKernel) {
    // The isotropic sum turns into itself under transposition, so the
    // column-major data can be handed to the row-major kernel as N x M.
    const Mat x = randomMatrix(4, 6, 3);
    kp::TV2D f(1.0, matrixVar(4, 6), 2);
    std::vector<Tensor> a;
    a.push_back(denseOf({6, 4}, asVector(x)));
    a.push_back(scalarOf(2));
    EXPECT_NEAR(f.valueOp()(x.data()), kernelValue(kernels::evalTv2d, std::move(a)), 1e-12);
}

// A single row has no point with both neighbours: the isotropic sum is 0
// and its proximal point is the point itself.
TEST(TVProxFunctions, TV2DOrderTwoOnOneRowIsZeroAndLeavesThePoint) {
    const Mat x = randomMatrix(1, 7, 9);
    kp::TV2D f(1.3, matrixVar(1, 7), 2);
    EXPECT_EQ(f.valueOp()(x.data()), 0.0);
    Mat a = x;
    f.proxOp()(0.4, a.data());
    EXPECT_EQ(a, x);
}

TYPED_TEST(TVProxTyped, TV2DProxIsTheReferencePointAndMinimisesItsOwnValue) {
    const double t = 0.5, w = 0.6;
    for (const Tv2Case& c : kTv2Cases) {
        SCOPED_TRACE(testing::Message() << c.M << "x" << c.N << " p" << c.p);
        kp::TV2D f(w, matrixVar(c.M, c.N), c.p);
        const Mat x = randomMatrix(c.M, c.N, 17, 2.0);
        const Mat xr = x.cast<TypeParam>().template cast<double>();
        const Mat got = Precision<TypeParam>::prox(f, t, x);
        Mat want(c.M, c.N);
        if (c.p <= 2) {
            // The certified reference of the anisotropic or isotropic sum.
            const tvtest::Vec y(xr.data(), xr.data() + xr.size());
            const tvtest::DualProblem P = c.p == 1 ? tvtest::tv2Problem(c.M, c.N, t * w, 1)
                                                   : tvtest::tv2IsotropicProblem(c.M, c.N, t * w);
            const tvtest::Vec ref = tvtest::solveDual(y, P, 1e-15, 400000).x;
            want = Eigen::Map<const Mat>(ref.data(), c.M, c.N);
        } else {
            const double lam[2] = {t * w, t * w}, norms[2] = {double(c.p), double(c.p)}, dims[2] = {1, 2};
            const int sizes[2] = {c.M, c.N};
            PD2_TV(xr.data(), lam, norms, dims, want.data(), nullptr, sizes, 2, 2, 1, 0);
        }
        // The certified reference reaches about 1e-8 in the point.
        EXPECT_LT(relDiff(got, want), std::max(Precision<TypeParam>::tol, c.p <= 2 ? 1e-7 : 0.0));
        // The iterative solvers are accurate to about 1e-4 in the objective.
        mptest::expectMinimisesProxObjective(f, t, xr, got, 60, 1e-4);
    }
}

TEST(TVProxFunctions, WeightedHigherOrderHasNoProxButAValue) {
    kp::TV1D f(1.0, {1.0, 2.0}, matrixVar(3, 1), 2);
    EXPECT_FALSE(f.proxOp());
    EXPECT_FALSE(f.proxOpF());
    const double x[3] = {0, 3, -1};
    EXPECT_NEAR(f.valueOp()(x), std::sqrt(9.0 + 2 * 16.0), 1e-12);
}

TEST(TVProxFunctions, ShortWeightVectorCountsMissingWeightsAsOne) {
    kp::TV1D f(1.0, {2.0}, matrixVar(4, 1), 1);
    const double x[4] = {0, 1, 3, 6};
    EXPECT_DOUBLE_EQ(f.valueOp()(x), 2 * 1 + 2 + 3);
    double y[4] = {0, 1, 3, 6};
    f.proxOp()(0.0, y);  // lambda 0: the point itself, and no over-read
    EXPECT_DOUBLE_EQ(y[3], 6.0);
}

TEST(TVProxFunctions, RefusedOrderLeavesThePointUnchanged) {
    const Mat x = randomMatrix(3, 3, 31);
    Mat a = x, b = x;
    testing::internal::CaptureStdout();
    kp::TV1D(1.0, matrixVar(9, 1), 0).proxOp()(1.0, a.data());
    kp::TV2D(1.0, matrixVar(3, 3), 0).proxOp()(1.0, b.data());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(a, x);
    EXPECT_EQ(b, x);
}

TEST(TVProxFunctions, OperatorsOfOneObjectRunConcurrently) {
    kp::TV2D f(0.7, matrixVar(6, 6), 2);
    kp::ProxOp one = f.proxOp(), two = f.proxOp();
    const Mat x1 = randomMatrix(6, 6, 41), x2 = randomMatrix(6, 6, 42);
    Mat want1 = x1, want2 = x2;
    f.proxOp()(0.3, want1.data());
    f.proxOp()(0.3, want2.data());
    Mat got1 = x1, got2 = x2;
    std::thread a([&] { for (int k = 0; k < 5; ++k) { got1 = x1; one(0.3, got1.data()); } });
    std::thread b([&] { for (int k = 0; k < 5; ++k) { got2 = x2; two(0.3, got2.data()); } });
    a.join();
    b.join();
    EXPECT_EQ(got1, want1);
    EXPECT_EQ(got2, want2);
}

TEST(TVProxFunctions, CloneIsAnIndependentCopy) {
    kp::TV1D f(2.0, {1.0, 0.5}, matrixVar(3, 1), 1);
    auto g = std::dynamic_pointer_cast<kp::TV1D>(f.clone());
    ASSERT_TRUE(g);
    f.diffWeights.clear();
    const double x[3] = {0, 1, 3};
    EXPECT_DOUBLE_EQ(g->valueOp()(x), 4.0);
    EXPECT_EQ(g->name(), "TV1D");
    EXPECT_EQ(kp::TV2D(1.0, matrixVar(2, 2)).clone()->name(), "TV2D");
}

}  // namespace
