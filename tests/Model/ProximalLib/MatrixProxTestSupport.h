// Shared helpers of the matrix proximal-function tests: variables of a
// given shape, random matrices, both precisions behind one interface, and
// the prox-objective check against random perturbations.
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <random>
#include <vector>

#include "CAS/storage/Var.h"
#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace mptest {

using Mat = Eigen::MatrixXd;

// A rows x cols variable over a new storage.
kp::Var matrixVar(int rows, int cols);

// Entries drawn from N(0, scale^2).
Mat randomMatrix(int rows, int cols, unsigned seed, double scale = 1.0);
// Q diag(eigenvalues) Q^T for a random orthonormal Q.
Mat symmetricWithEigenvalues(const Eigen::VectorXd& eigenvalues, unsigned seed);
// U diag(sigma) V^T for random orthonormal U (rows x k) and V (cols x k).
Mat withSingularValues(int rows, int cols, const Eigen::VectorXd& sigma, unsigned seed);

// A function's operators in one precision, seen through double matrices:
// the single-precision forms get the values rounded to float.
template <class T>
struct Precision;

template <>
struct Precision<double> {
    static constexpr double tol = 1e-9;
    static Mat prox(kp::ProximalFunction& f, double t, const Mat& x);
    static double value(kp::ProximalFunction& f, const Mat& x);
};

template <>
struct Precision<float> {
    static constexpr double tol = 2e-5;
    static Mat prox(kp::ProximalFunction& f, double t, const Mat& x);
    static double value(kp::ProximalFunction& f, const Mat& x);
};

using Precisions = ::testing::Types<double, float>;

// f(u) + |u - x|^2 / (2 t) with the double value operator.
double proxObjective(kp::ProximalFunction& f, double t, const Mat& u, const Mat& x);

// The prox objective at `result` is no larger (within slack) than at any of
// `count` random perturbations of it, of sizes 1e-1, 1e-2 and 1e-3
// (symmetric ones for functions of symmetric matrices).
void expectMinimisesProxObjective(kp::ProximalFunction& f, double t, const Mat& x, const Mat& result,
                                  int count = 60, double slack = 1e-9, bool symmetric = false);

// Largest absolute entry difference, relative to max(1, max |b|).
double relDiff(const Mat& a, const Mat& b);

// Singular values by Eigen's divide-and-conquer SVD, a different algorithm
// from the one under test.
Eigen::VectorXd independentSingularValues(const Mat& x);

}  // namespace mptest
