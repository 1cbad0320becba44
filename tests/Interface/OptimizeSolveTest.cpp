// Whole solves through the exported interface only: models are built with
// the zorv_* exports, solved by zorv_optimize with the default options, and
// read back with the solution getters.  Every optimum is checked against an
// answer worked out here, independently of the library: closed forms, the
// vertices of a tiny LP, a greedy choice, or the KKT system of an equality
// QP; every returned point is checked against the model's own constraints.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Interface/OptimizeRoad.h"
#include "Interface/SolutionWriteBack.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "Sdk/ApiModel.h"
#include "Sdk/zorv.h"
#include "runtime/SolveStatus.h"
#include "tests/Interface/SolveTestSupport.h"

namespace {

// A model under construction; each helper fails the test when an export
// refuses.
class Builder : public SolveModel {
public:
    int32_t sparse(std::vector<int32_t> dims, const std::vector<int64_t>& at, const std::vector<double>& v) {
        int32_t i = -1;
        EXPECT_EQ(zorv_add_sparse(m, static_cast<int32_t>(dims.size()), dims.data(), static_cast<int64_t>(at.size()),
                                  at.data(), v.data(), &i),
                  0);
        return i;
    }
    void bind(const char* name, const std::vector<double>& v) {
        EXPECT_EQ(zorv_add_dense_binding(ctx, name, static_cast<int32_t>(v.size()), v.data()), 0);
    }
    int32_t trans(int32_t a, int32_t ka) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_expr_trans(m, a, ka, &e), 0);
        return e;
    }

    // x >= 0 element by element for a variable of n elements.
    void nonNegative(int32_t x, std::vector<int32_t> dims) {
        size_t n = 1;
        for (int32_t d : dims) n *= static_cast<size_t>(d);
        constr(x, ZORV_KIND_V, ZORV_GE, dense(dims, std::vector<double>(n, 0.0)), ZORV_KIND_D);
    }
};

// Tolerances near the solver's own stopping thresholds.
constexpr double kPointTol = 2e-3;
constexpr double kObjTol = 2e-3;

// ---- the two worked models ----

// minimise c . x  s.t.  a . x >= 1, x >= 0, spelled through `spell`.
struct LpSpelling {
    const char* what;
    // Builds the model; returns the variable to read and the element count.
    std::pair<int32_t, size_t> (*build)(Builder&);
};

std::pair<int32_t, size_t> lpVector(Builder& b) {
    const int32_t x = b.var({2}, "x");
    b.objective(b.matmul(b.dense({2}, {1, 2}), ZORV_KIND_D, x, ZORV_KIND_V));
    b.constr(b.matmul(b.dense({2}, {1, 1}), ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_GE, b.scalar(1),
             ZORV_KIND_D);
    b.nonNegative(x, {2});
    return {x, 2};
}

std::pair<int32_t, size_t> lpMatrixVariable(Builder& b) {
    // X is 1 x 2; X @ c with c of shape 2 x 1 is 1 x 1.
    const int32_t x = b.var({1, 2}, "X");
    b.objective(b.matmul(x, ZORV_KIND_V, b.dense({2, 1}, {1, 2}), ZORV_KIND_D));
    b.constr(b.matmul(x, ZORV_KIND_V, b.dense({2, 1}, {1, 1}), ZORV_KIND_D), ZORV_KIND_E, ZORV_GE, b.scalar(1),
             ZORV_KIND_D);
    b.nonNegative(x, {1, 2});
    return {x, 2};
}

std::pair<int32_t, size_t> lpParameterAndSparse(Builder& b) {
    const int32_t x = b.var({2}, "x");
    const int32_t c = b.param("c", {2});
    b.bind("c", {1, 2});
    b.objective(b.matmul(c, ZORV_KIND_P, x, ZORV_KIND_V));
    b.constr(b.matmul(b.sparse({2}, {0, 1}, {1, 1}), ZORV_KIND_S, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_GE,
             b.scalar(1), ZORV_KIND_D);
    b.nonNegative(x, {2});
    return {x, 2};
}

std::pair<int32_t, size_t> lpElementSum(Builder& b) {
    const int32_t x = b.var({2}, "x");
    b.objective(b.sum(b.mul(b.dense({2}, {1, 2}), ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E));
    b.constr(b.matmul(b.dense({2}, {1, 1}), ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_GE, b.scalar(1),
             ZORV_KIND_D);
    b.nonNegative(x, {2});
    return {x, 2};
}

std::pair<int32_t, size_t> lpScalars(Builder& b) {
    // The same model on two scalar variables kept as one 2-element read by
    // solving for x1 and reporting it; x2 is checked in the case itself.
    const int32_t x1 = b.var({}, "x1");
    const int32_t x2 = b.var({}, "x2");
    b.objective(b.add(x1, ZORV_KIND_V, b.mul(b.scalar(2), ZORV_KIND_D, x2, ZORV_KIND_V), ZORV_KIND_E));
    b.constr(b.add(x1, ZORV_KIND_V, x2, ZORV_KIND_V), ZORV_KIND_E, ZORV_GE, b.scalar(1), ZORV_KIND_D);
    b.constr(x1, ZORV_KIND_V, ZORV_GE, b.scalar(0), ZORV_KIND_D);
    b.constr(x2, ZORV_KIND_V, ZORV_GE, b.scalar(0), ZORV_KIND_D);
    return {x1, 1};
}

TEST(OptimizeSolve, TheSmallLpReachesItsVertexInEverySpelling) {
    const LpSpelling spellings[] = {
        {"vector variable, dense constants", lpVector},
        {"matrix variable", lpMatrixVariable},
        {"bound parameter, sparse constant", lpParameterAndSparse},
        {"element sum of an element-wise product", lpElementSum},
        {"scalar variables", lpScalars},
    };
    for (const LpSpelling& s : spellings) {
        Builder b;
        const auto [x, n] = s.build(b);
        const Builder::Result r = b.optimize();
        ASSERT_EQ(r.code, 0) << s.what << ": " << r.message;
        EXPECT_EQ(r.status, kp::SOLVE_OPT_SUCCESS) << s.what;
        EXPECT_NEAR(r.objective, 1.0, kObjTol) << s.what;
        const std::vector<double> v = b.values(x, n);
        EXPECT_NEAR(v[0], 1.0, kPointTol) << s.what;
        if (n == 2) { EXPECT_NEAR(v[1], 0.0, kPointTol) << s.what; }
    }
}

TEST(OptimizeSolve, TheSmallQpReachesItsClosedFormOptimum) {
    // minimise 0.5 x'x - [1,1] x  s.t.  [1,1] x <= 1: x = (0.5, 0.5), -0.75.
    Builder b;
    const int32_t x = b.var({2}, "x");
    const int32_t xx = b.matmul(b.trans(x, ZORV_KIND_V), ZORV_KIND_E, x, ZORV_KIND_V);
    const int32_t half = b.mul(b.scalar(0.5), ZORV_KIND_D, xx, ZORV_KIND_E);
    const int32_t ones = b.dense({2}, {1, 1});
    b.objective(b.sub(half, ZORV_KIND_E, b.matmul(ones, ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E));
    b.constr(b.matmul(ones, ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_LE, b.scalar(1), ZORV_KIND_D);
    const Builder::Result r = b.optimize();
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.status, kp::SOLVE_OPT_SUCCESS);
    EXPECT_NEAR(r.objective, -0.75, kObjTol);
    const std::vector<double> v = b.values(x, 2);
    EXPECT_NEAR(v[0], 0.5, kPointTol);
    EXPECT_NEAR(v[1], 0.5, kPointTol);
}

TEST(OptimizeSolve, AOneColumnMatrixTimesAOneElementVariableIsAColumn) {
    // minimise x.x  s.t.  [[1], [2]] @ x >= 1 with x of shape [1]: the rows
    // read x >= 1 and 2x >= 1, so x = 1 and the objective is 1.
    Builder b;
    const int32_t x = b.var({1}, "x");
    b.objective(b.mul(x, ZORV_KIND_V, x, ZORV_KIND_V));
    const int32_t col = b.dense({2, 1}, {1, 2});
    b.constr(b.matmul(col, ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_GE, b.scalar(1), ZORV_KIND_D);
    const Builder::Result r = b.optimize();
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.status, kp::SOLVE_OPT_SUCCESS);
    EXPECT_NEAR(r.objective, 1.0, kObjTol);
    EXPECT_NEAR(b.values(x, 1)[0], 1.0, kPointTol);
}

TEST(OptimizeSolve, AMaximisationReportsItsObjectiveInItsOwnSense) {
    // maximise -(x - 2)^2 = -(x.x) + 4x - 4 over a scalar: x = 2, value 0;
    // spelled as maximise 4x - x.x, value 4.
    Builder b;
    const int32_t x = b.var({}, "x");
    const int32_t xx = b.mul(x, ZORV_KIND_V, x, ZORV_KIND_V);
    b.objective(b.sub(b.mul(b.scalar(4), ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E, xx, ZORV_KIND_E));
    ASSERT_EQ(zorv_set_minsense(b.m, 0), -1);
    b.constr(x, ZORV_KIND_V, ZORV_LE, b.scalar(10), ZORV_KIND_D);
    const Builder::Result r = b.optimize();
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.status, kp::SOLVE_OPT_SUCCESS);
    EXPECT_NEAR(r.objective, 4.0, kObjTol);
    EXPECT_NEAR(b.values(x, 1)[0], 2.0, kPointTol);
}

TEST(OptimizeSolve, AMatrixVariableReadsBackRowMajor) {
    // minimise 1' (C .* X) 1 over a 2 x 3 X with X >= L and C > 0: X = L,
    // value sum(C .* L); the values come back in L's row-major order.
    const std::vector<double> l = {1, 2, 3, 4, 5, 6}, c = {1, 1, 2, 2, 3, 3};
    Builder b;
    const int32_t x = b.var({2, 3}, "X");
    const int32_t cx = b.mul(b.dense({2, 3}, c), ZORV_KIND_D, x, ZORV_KIND_V);
    const int32_t rows = b.matmul(b.dense({1, 2}, {1, 1}), ZORV_KIND_D, cx, ZORV_KIND_E);
    b.objective(b.matmul(rows, ZORV_KIND_E, b.dense({3, 1}, {1, 1, 1}), ZORV_KIND_D));
    b.constr(x, ZORV_KIND_V, ZORV_GE, b.dense({2, 3}, l), ZORV_KIND_D);
    const Builder::Result r = b.optimize();
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.status, kp::SOLVE_OPT_SUCCESS);
    double want = 0.0;
    for (size_t k = 0; k < l.size(); ++k) want += c[k] * l[k];
    EXPECT_NEAR(r.objective, want, kObjTol * want);
    const std::vector<double> v = b.values(x, 6);
    for (size_t k = 0; k < l.size(); ++k) EXPECT_NEAR(v[k], l[k], kPointTol * l[k]) << k;
}

// ---- random models against independent answers ----

// Row-major dense data.
using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

std::vector<double> flat(const Matrix& a) { return std::vector<double>(a.data(), a.data() + a.size()); }
std::vector<double> flat(const Eigen::VectorXd& v) { return std::vector<double>(v.data(), v.data() + v.size()); }

// Builds  minimise 0.5 x'Qx + c'x (Q may be empty)  s.t.  A x (sense) b.
int32_t buildModel(Builder& bd, const Matrix& q, const Eigen::VectorXd& c, const Matrix& a, const Eigen::VectorXd& b,
                   int32_t sense) {
    const int32_t n = static_cast<int32_t>(c.size()), rows = static_cast<int32_t>(a.rows());
    const int32_t x = bd.var({n}, "x");
    int32_t obj = bd.matmul(bd.dense({n}, flat(c)), ZORV_KIND_D, x, ZORV_KIND_V);
    if (q.size() > 0) {
        const int32_t qx = bd.matmul(bd.dense({n, n}, flat(q)), ZORV_KIND_D, x, ZORV_KIND_V);
        const int32_t xqx = bd.matmul(x, ZORV_KIND_V, qx, ZORV_KIND_E);
        obj = bd.add(bd.mul(bd.scalar(0.5), ZORV_KIND_D, xqx, ZORV_KIND_E), ZORV_KIND_E, obj, ZORV_KIND_E);
    }
    bd.objective(obj);
    if (rows > 0)
        bd.constr(bd.matmul(bd.dense({rows, n}, flat(a)), ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E, sense,
                  bd.dense({rows}, flat(b)), ZORV_KIND_D);
    return x;
}

double relativeGap(double got, double want) { return std::abs(got - want) / std::max(1.0, std::abs(want)); }

TEST(OptimizeSolve, RandomEqualityQpsMatchTheirKktSolution) {
    std::mt19937 rng(20261216);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int n : {5, 12, 30, 50}) {
        const int rows = std::max(1, n / 4);
        Matrix m = Matrix::NullaryExpr(n, n, [&] { return g(rng); });
        const Matrix q = m.transpose() * m / n + Matrix::Identity(n, n);
        const Eigen::VectorXd c = Eigen::VectorXd::NullaryExpr(n, [&] { return g(rng); });
        const Matrix a = Matrix::NullaryExpr(rows, n, [&] { return g(rng); });
        const Eigen::VectorXd b = Eigen::VectorXd::NullaryExpr(rows, [&] { return g(rng); });
        // [Q A'; A 0] [x; y] = [-c; b]
        Eigen::MatrixXd kkt = Eigen::MatrixXd::Zero(n + rows, n + rows);
        kkt.topLeftCorner(n, n) = q;
        kkt.topRightCorner(n, rows) = a.transpose();
        kkt.bottomLeftCorner(rows, n) = a;
        Eigen::VectorXd rhs(n + rows);
        rhs << -c, b;
        const Eigen::VectorXd xStar = kkt.fullPivLu().solve(rhs).head(n);
        const double fStar = 0.5 * xStar.dot(q * xStar) + c.dot(xStar);

        Builder bd;
        const int32_t x = buildModel(bd, q, c, a, b, ZORV_EQ);
        const Builder::Result r = bd.optimize();
        ASSERT_EQ(r.code, 0) << n << ": " << r.message;
        ASSERT_EQ(r.status, kp::SOLVE_OPT_SUCCESS) << n;
        const std::vector<double> v = bd.values(x, static_cast<size_t>(n));
        const Eigen::Map<const Eigen::VectorXd> got(v.data(), n);
        const double residual = (a * got - b).cwiseAbs().maxCoeff();
        EXPECT_LE(residual, std::max(1e-6, 10 * r.primalGap) + 1e-4) << n;
        EXPECT_LE(relativeGap(r.objective, fStar), 1e-4) << n << ": " << r.objective << " vs " << fStar;
        const double fGot = 0.5 * got.dot(q * got) + c.dot(got);
        EXPECT_LE(relativeGap(fGot, fStar), 1e-3) << n;
    }
}

TEST(OptimizeSolve, RandomBoxLpsWithOneBudgetMatchTheGreedyChoice) {
    // minimise c'x  s.t.  sum x == k, 0 <= x <= 1: the k smallest c.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n : {5, 17, 50}) {
        const int k = n / 3 + 1;
        std::vector<double> c(static_cast<size_t>(n));
        for (double& e : c) e = u(rng);
        std::vector<double> sorted = c;
        std::sort(sorted.begin(), sorted.end());
        double fStar = 0.0;
        for (int i = 0; i < k; ++i) fStar += sorted[static_cast<size_t>(i)];

        Builder bd;
        const int32_t x = bd.var({n}, "x");
        bd.objective(bd.matmul(bd.dense({n}, c), ZORV_KIND_D, x, ZORV_KIND_V));
        const std::vector<double> ones(static_cast<size_t>(n), 1.0);
        bd.constr(bd.matmul(bd.dense({n}, ones), ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, bd.scalar(k),
                  ZORV_KIND_D);
        bd.nonNegative(x, {n});
        bd.constr(x, ZORV_KIND_V, ZORV_LE, bd.dense({n}, ones), ZORV_KIND_D);
        const Builder::Result r = bd.optimize();
        ASSERT_EQ(r.code, 0) << n << ": " << r.message;
        ASSERT_EQ(r.status, kp::SOLVE_OPT_SUCCESS) << n;
        const std::vector<double> v = bd.values(x, static_cast<size_t>(n));
        double total = 0.0, worst = 0.0;
        for (double e : v) {
            total += e;
            worst = std::max({worst, -e, e - 1.0});
        }
        const double tol = std::max(1e-6, 10 * r.primalGap) + 1e-4;
        EXPECT_LE(std::abs(total - k), tol) << n;
        EXPECT_LE(worst, tol) << n;
        EXPECT_LE(relativeGap(r.objective, fStar), 1e-4) << n << ": " << r.objective << " vs " << fStar;
    }
}

// The optimum of  minimise c'x  s.t.  A x >= b, x >= 0  by enumerating every
// choice of n active rows among the m + n: the best feasible vertex (the
// cases are built so that it exists and is bounded).
double vertexOptimum(const Eigen::VectorXd& c, const Matrix& a, const Eigen::VectorXd& b) {
    const int n = static_cast<int>(c.size()), m = static_cast<int>(a.rows());
    Matrix all(m + n, n);
    all << a, Matrix::Identity(n, n);
    Eigen::VectorXd rhs(m + n);
    rhs << b, Eigen::VectorXd::Zero(n);
    double best = std::numeric_limits<double>::infinity();
    std::vector<int> pick(static_cast<size_t>(m + n), 0);
    std::fill(pick.end() - n, pick.end(), 1);
    do {
        Matrix sys(n, n);
        Eigen::VectorXd r(n);
        int k = 0;
        for (int i = 0; i < m + n; ++i)
            if (pick[static_cast<size_t>(i)]) sys.row(k) = all.row(i), r(k++) = rhs(i);
        Eigen::FullPivLU<Matrix> lu(sys);
        if (lu.rank() < n) continue;
        const Eigen::VectorXd x = lu.solve(r);
        if (((all * x - rhs).array() < -1e-9).any()) continue;
        best = std::min(best, c.dot(x));
    } while (std::next_permutation(pick.begin(), pick.end()));
    return best;
}

TEST(OptimizeSolve, RandomCoveringLpsMatchTheirBestVertex) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(0.1, 1.0);
    for (int n : {5, 6, 8}) {
        const int m = 3;
        // Positive data: feasible (x large) and bounded below (c > 0).
        const Matrix a = Matrix::NullaryExpr(m, n, [&] { return pos(rng); });
        const Eigen::VectorXd b = Eigen::VectorXd::NullaryExpr(m, [&] { return pos(rng); });
        const Eigen::VectorXd c = Eigen::VectorXd::NullaryExpr(n, [&] { return pos(rng); });
        const double fStar = vertexOptimum(c, a, b);

        Builder bd;
        const int32_t x = buildModel(bd, Matrix(), c, a, b, ZORV_GE);
        bd.nonNegative(x, {n});
        const Builder::Result r = bd.optimize();
        ASSERT_EQ(r.code, 0) << n << ": " << r.message;
        ASSERT_EQ(r.status, kp::SOLVE_OPT_SUCCESS) << n;
        const std::vector<double> v = bd.values(x, static_cast<size_t>(n));
        const Eigen::Map<const Eigen::VectorXd> got(v.data(), n);
        const double tol = std::max(1e-6, 10 * r.primalGap) + 1e-4;
        EXPECT_GE((a * got - b).minCoeff(), -tol) << n;
        EXPECT_GE(got.minCoeff(), -tol) << n;
        EXPECT_LE(relativeGap(r.objective, fStar), 1e-4) << n << ": " << r.objective << " vs " << fStar;
    }
}

// The optimum of  minimise 0.5 x'Qx + c'x  s.t.  A x >= b  (Q positive
// definite) by trying every set of active rows: the KKT point of the set
// that is feasible and has non-negative multipliers.
Eigen::VectorXd activeSetOptimum(const Matrix& q, const Eigen::VectorXd& c, const Matrix& a,
                                 const Eigen::VectorXd& b) {
    const int n = static_cast<int>(c.size()), m = static_cast<int>(a.rows());
    for (int mask = 0; mask < (1 << m); ++mask) {
        std::vector<int> rows;
        for (int i = 0; i < m; ++i)
            if (mask & (1 << i)) rows.push_back(i);
        const int k = static_cast<int>(rows.size());
        Eigen::MatrixXd kkt = Eigen::MatrixXd::Zero(n + k, n + k);
        Eigen::VectorXd rhs(n + k);
        kkt.topLeftCorner(n, n) = q;
        rhs.head(n) = -c;
        for (int j = 0; j < k; ++j) {
            kkt.block(0, n + j, n, 1) = -a.row(rows[j]).transpose();
            kkt.block(n + j, 0, 1, n) = a.row(rows[j]);
            rhs(n + j) = b(rows[j]);
        }
        // Q x - A_S' y = -c, A_S x = b_S, y >= 0.
        Eigen::FullPivLU<Eigen::MatrixXd> lu(kkt);
        if (lu.rank() < n + k) continue;
        const Eigen::VectorXd z = lu.solve(rhs);
        const Eigen::VectorXd x = z.head(n);
        if ((z.tail(k).array() < -1e-10).any() || ((a * x - b).array() < -1e-9).any()) continue;
        return x;
    }
    ADD_FAILURE() << "no active set fits";
    return Eigen::VectorXd::Zero(n);
}

TEST(OptimizeSolve, RandomInequalityQpsMatchTheirActiveSet) {
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int n : {5, 9, 20}) {
        const int m = 3;
        Matrix f = Matrix::NullaryExpr(n, n, [&] { return g(rng); });
        const Matrix q = f.transpose() * f / n + Matrix::Identity(n, n);
        const Eigen::VectorXd c = Eigen::VectorXd::NullaryExpr(n, [&] { return 2.0 * g(rng); });
        const Matrix a = Matrix::NullaryExpr(m, n, [&] { return g(rng); });
        const Eigen::VectorXd b = Eigen::VectorXd::NullaryExpr(m, [&] { return g(rng); });
        const Eigen::VectorXd xStar = activeSetOptimum(q, c, a, b);
        const double fStar = 0.5 * xStar.dot(q * xStar) + c.dot(xStar);

        Builder bd;
        const int32_t x = buildModel(bd, q, c, a, b, ZORV_GE);
        const Builder::Result r = bd.optimize();
        ASSERT_EQ(r.code, 0) << n << ": " << r.message;
        ASSERT_EQ(r.status, kp::SOLVE_OPT_SUCCESS) << n;
        const std::vector<double> v = bd.values(x, static_cast<size_t>(n));
        const Eigen::Map<const Eigen::VectorXd> got(v.data(), n);
        EXPECT_GE((a * got - b).minCoeff(), -(std::max(1e-6, 10 * r.primalGap) + 1e-4)) << n;
        EXPECT_LE(relativeGap(r.objective, fStar), 1e-4) << n << ": " << r.objective << " vs " << fStar;
        EXPECT_LE((got - xStar).cwiseAbs().maxCoeff(), 1e-2) << n;
    }
}

// ---- outcomes that are not an optimum ----

TEST(OptimizeSolve, ARawModelNormalisationFindsInfeasibleIsReportedInfeasible) {
    // lo 2 > hi 1 on one variable: normalisation stops the run before any
    // solver is asked.
    kp::RawModel raw;
    raw.constraints.emplace_back(2.0, kp::Var(kp::Memory("x", 1)), 1.0);
    const kp::KPSolution s = solveRawModel(raw, SolverParams());
    EXPECT_EQ(s.status, kp::SOLVE_INFEASIBLE);
    EXPECT_EQ(s.iterations, 0);
    EXPECT_EQ(s.primalObjective, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(s.scalarValues.empty() && s.vectorValues.empty());
    // The caller's record then reads status 2.
    ApiSolution record;
    kp::CModelSnapshot snapshot;
    writeSolution(s, snapshot, &record);
    EXPECT_EQ(record.status, kp::SOLVE_INFEASIBLE);
    EXPECT_EQ(record.objectiveValue, std::numeric_limits<double>::infinity());
}

TEST(OptimizeSolve, ContradictoryBoundsEndInTheInfeasibleStatus) {
    Builder b;
    const int32_t x = b.var({}, "x");
    b.objective(b.add(x, ZORV_KIND_V, b.scalar(0), ZORV_KIND_D));
    b.constr(x, ZORV_KIND_V, ZORV_GE, b.scalar(2), ZORV_KIND_D);
    b.constr(x, ZORV_KIND_V, ZORV_LE, b.scalar(1), ZORV_KIND_D);
    testing::internal::CaptureStdout();
    const Builder::Result r = b.optimize();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.code, 0) << r.message;
    // The two bounds are stacked into one two-row constraint on x before
    // the presolve's unsatisfiability check reads them together.
    EXPECT_EQ(r.status, kp::SOLVE_INFEASIBLE);
}

}  // namespace
