// Small graph-form test problems with independently computed optima:
// lasso, least squares with bounds, and a linear programme whose optimum
// is planted through its optimality conditions.
#pragma once

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"

namespace pogs_test {

using Mat = Eigen::MatrixXd;
using Vec = Eigen::VectorXd;
using FnList = std::vector<std::shared_ptr<kp::BasicPFun>>;

inline Mat gaussian(int m, int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> dist;
    Mat a(m, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) a(i, j) = dist(gen);
    return a;
}

// c * h_kind(a v - b) of one element.
inline std::shared_ptr<kp::BasicPFun> scalarFn(int kind, double a, double b, double c) {
    return std::make_shared<kp::BasicPFun>(kind, kp::makeScalarValue(a), kp::makeScalarValue(b),
                                           kp::makeScalarValue(c));
}

// The indicator of lo <= v <= hi through the kind of 0 <= u <= 1.
inline std::shared_ptr<kp::BasicPFun> boxFn(double lo, double hi) {
    return scalarFn(kp::kIndBox01Kind, 1.0 / (hi - lo), lo / (hi - lo), 1.0);
}

struct Problem {
    Mat A;
    FnList f, g;      // per row of A (of y), per column (of x)
    Vec xStar;        // the optimum, computed independently
    double optimum;   // f(A xStar) + g(xStar)
    double (*objective)(const Problem&, const Vec&);
    Vec b;            // data of the problem's own objective
    double lambda = 0.0;
    double lo = 0.0, hi = 0.0;
    Vec cost;
    Vec rowLo, rowHi;  // bounds of A x (linear programme)
};

inline double lassoObjective(const Problem& p, const Vec& x) {
    return 0.5 * (p.A * x - p.b).squaredNorm() + p.lambda * x.lpNorm<1>();
}

inline double leastSquaresObjective(const Problem& p, const Vec& x) { return 0.5 * (p.A * x - p.b).squaredNorm(); }

// The cost is written c_j (x_j - 1/2): its constant must count too.
inline double linearObjective(const Problem& p, const Vec& x) { return p.cost.dot(x) - 0.5 * p.cost.sum(); }

inline double softThreshold(double v, double t) { return v > t ? v - t : v < -t ? v + t : 0.0; }

// Cyclic coordinate descent, exact per coordinate; with `clip` each
// coordinate is minimised over [lo, hi] instead of penalised.
inline Vec coordinateDescent(const Mat& A, const Vec& b, double lambda, bool clip, double lo, double hi) {
    Vec x = Vec::Zero(A.cols());
    Vec r = b;  // b - A x
    for (int sweep = 0; sweep < 20000; ++sweep) {
        double change = 0.0;
        for (int j = 0; j < A.cols(); ++j) {
            const double h = A.col(j).squaredNorm();
            const double rho = A.col(j).dot(r) + h * x(j);
            double xj = clip ? std::clamp(rho / h, lo, hi) : softThreshold(rho, lambda) / h;
            r -= A.col(j) * (xj - x(j));
            change = std::max(change, std::abs(xj - x(j)));
            x(j) = xj;
        }
        if (change < 1e-14) break;
    }
    return x;
}

inline Problem lasso(int m, int n, unsigned seed) {
    Problem p;
    p.A = gaussian(m, n, seed);
    p.b = gaussian(m, 1, seed + 1).col(0);
    p.lambda = 0.2 * (p.A.transpose() * p.b).lpNorm<Eigen::Infinity>();
    for (int i = 0; i < m; ++i) p.f.push_back(scalarFn(kp::kSquareKind, 1.0, p.b(i), 1.0));
    for (int j = 0; j < n; ++j) p.g.push_back(scalarFn(kp::kAbsKind, 1.0, 0.0, p.lambda));
    p.xStar = coordinateDescent(p.A, p.b, p.lambda, false, 0, 0);
    p.objective = &lassoObjective;
    p.optimum = lassoObjective(p, p.xStar);
    return p;
}

inline Problem boundedLeastSquares(int m, int n, unsigned seed) {
    Problem p;
    p.A = gaussian(m, n, seed);
    p.b = 3.0 * gaussian(m, 1, seed + 1).col(0);
    p.lo = -0.2;
    p.hi = 0.3;
    for (int i = 0; i < m; ++i) p.f.push_back(scalarFn(kp::kSquareKind, 1.0, p.b(i), 1.0));
    for (int j = 0; j < n; ++j) p.g.push_back(boxFn(p.lo, p.hi));
    p.xStar = coordinateDescent(p.A, p.b, 0.0, true, p.lo, p.hi);
    p.objective = &leastSquaresObjective;
    p.optimum = leastSquaresObjective(p, p.xStar);
    return p;
}

// min c'x subject to l <= A x <= u: the first n rows are active at the
// planted point (half at the upper bound, half at the lower), with
// multipliers of the right signs, so x* is the unique optimum.
inline Problem plantedLinearProgram(int m, int n, unsigned seed) {
    Problem p;
    p.A = gaussian(m, n, seed);
    std::mt19937 gen(seed + 7);
    std::uniform_real_distribution<double> u(0.5, 1.5);
    p.xStar = gaussian(n, 1, seed + 2).col(0);
    const Vec ax = p.A * p.xStar;
    Vec multiplier = Vec::Zero(m);  // > 0 at an upper bound, < 0 at a lower one
    p.rowLo.resize(m);
    p.rowHi.resize(m);
    for (int i = 0; i < m; ++i) {
        double lo = ax(i) - u(gen), hi = ax(i) + u(gen);
        if (i < n) {
            const bool upper = i % 2 == 0;
            (upper ? hi : lo) = ax(i);
            multiplier(i) = upper ? u(gen) : -u(gen);
        }
        p.f.push_back(boxFn(lo, hi));
        p.rowLo(i) = lo;
        p.rowHi(i) = hi;
    }
    p.cost = -p.A.transpose() * multiplier;
    for (int j = 0; j < n; ++j) p.g.push_back(scalarFn(kp::kIdentityKind, 1.0, 0.5, p.cost(j)));
    p.objective = &linearObjective;
    p.optimum = linearObjective(p, p.xStar);
    return p;
}

}  // namespace pogs_test
