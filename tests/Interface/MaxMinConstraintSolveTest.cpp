// max and min of an affine argument bounded in a constraint, solved end to
// end through the exported interface, as built and after a model file round
// trip.  A bound from above on a scaled max (or from below on a scaled min)
// is the set where every element keeps the bound: the projection of a point
// onto that polyhedron is worked out here by trying every active set.  The
// other directions are unions of half-spaces, not convex sets, and are
// refused with a message that names the constraint.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kFunSquare = 109;
constexpr int32_t kFunMax = 118;
constexpr int32_t kFunMin = 119;
constexpr int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D;

// The rows a^T x <= b of a polyhedron in the flattened (row-major) x.
struct Rows {
    Eigen::MatrixXd a;
    Eigen::VectorXd b;
};

// The point of {A x <= b} nearest to c: the one active set whose
// equality-constrained projection keeps every row and has multipliers of
// the right sign (the optimality conditions of a strictly convex problem
// hold at exactly one point).  The rows are few, so every subset is tried.
Eigen::VectorXd projectOntoRows(const Rows& r, const Eigen::VectorXd& c) {
    const int m = static_cast<int>(r.a.rows());
    for (unsigned mask = 0; mask < (1u << m); ++mask) {
        std::vector<int> active;
        for (int i = 0; i < m; ++i)
            if ((mask >> i) & 1u) active.push_back(i);
        Eigen::MatrixXd as(active.size(), r.a.cols());
        Eigen::VectorXd bs(active.size());
        for (std::size_t k = 0; k < active.size(); ++k) {
            as.row(static_cast<Eigen::Index>(k)) = r.a.row(active[k]);
            bs(static_cast<Eigen::Index>(k)) = r.b(active[k]);
        }
        Eigen::VectorXd x = c;
        Eigen::VectorXd lambda;
        if (!active.empty()) {
            const Eigen::MatrixXd g = as * as.transpose();
            lambda = g.ldlt().solve(as * c - bs);
            if (((g * lambda) - (as * c - bs)).norm() > 1e-9) continue;
            x = c - as.transpose() * lambda;
            if (lambda.minCoeff() < -1e-12) continue;
        }
        if (((r.a * x) - r.b).maxCoeff() <= 1e-12) return x;
    }
    ADD_FAILURE() << "no active set fits";
    return c;
}

// The argument A x + offset of the function, over flattened x.
struct Affine {
    Eigen::MatrixXd a;       // rows of the argument, over flattened x
    Eigen::VectorXd offset;  // per row
};

struct Case {
    const char* what;
    std::vector<int32_t> dims;  // of x
    // Builds the constraint over x.
    std::function<void(SolveModel&, int32_t x)> constrain;
    // The set it describes, as rows over flattened x; empty for a refusal.
    Rows set;
    // For a refusal, the constraint as its message must show it.
    const char* refusal = nullptr;
};

constexpr double kC[] = {2.0, -1.0, 0.5, 1.5, -2.0, 0.25};

int32_t fun(SolveModel& s, int32_t id, int32_t ref, int32_t kind) { return s.unary(id, ref, kind); }

// {x : scale * arg_i(x) sense bound for every row i} as rows a^T x <= b.
Rows elementRows(const Affine& arg, double scale, double bound, bool below) {
    // below: arg_i <= bound / scale;  otherwise arg_i >= bound / scale.
    const double t = bound / scale;
    Rows r;
    r.a = below ? arg.a : Eigen::MatrixXd(-arg.a);
    r.b = below ? Eigen::VectorXd((Eigen::VectorXd::Constant(arg.a.rows(), t) - arg.offset).eval())
                : Eigen::VectorXd((arg.offset - Eigen::VectorXd::Constant(arg.a.rows(), t)).eval());
    return r;
}

Affine identity(int n) { return {Eigen::MatrixXd::Identity(n, n), Eigen::VectorXd::Zero(n)}; }

std::vector<Case> cases() {
    const Affine id3 = identity(3), id6 = identity(6);
    // A x + b with A 3x3 and b given, x of shape [3].
    Eigen::MatrixXd a(3, 3);
    a << 1.0, 2.0, 0.0, -1.0, 0.5, 1.0, 0.0, 1.0, -2.0;
    Eigen::VectorXd b(3);
    b << 0.5, -0.25, 1.0;
    const Affine ax{a, b};
    const std::vector<double> aRowMajor = {1.0, 2.0, 0.0, -1.0, 0.5, 1.0, 0.0, 1.0, -2.0};
    const std::vector<double> bValues = {0.5, -0.25, 1.0};
    auto argAx = [=](SolveModel& s, int32_t x) {
        return s.add(s.matmul(s.dense({3, 3}, aRowMajor), D, x, V), E, s.dense({3}, bValues), D);
    };
    // `scale * f(arg) sense bound`, the function on the left.
    auto bound = [](int32_t id, double scale, int32_t sense, double rhs) {
        return [=](SolveModel& s, int32_t x) {
            int32_t l = fun(s, id, x, V);
            int32_t kl = E;
            if (scale != 1.0) l = s.mul(s.scalar(scale), D, l, E);
            s.constr(l, kl, sense, s.scalar(rhs), D);
        };
    };
    return {
        {"max(x) <= 1", {3}, bound(kFunMax, 1.0, ZORV_LE, 1.0), elementRows(id3, 1.0, 1.0, true)},
        {"max(x) <= 1, x 0-d", {}, bound(kFunMax, 1.0, ZORV_LE, 1.0), elementRows(identity(1), 1.0, 1.0, true)},
        {"2 max(x) <= 1", {3}, bound(kFunMax, 2.0, ZORV_LE, 1.0), elementRows(id3, 2.0, 1.0, true)},
        {"-max(x) >= -1", {3}, bound(kFunMax, -1.0, ZORV_GE, -1.0), elementRows(id3, 1.0, 1.0, true)},
        {"-0.5 max(x) >= 0.25", {3}, bound(kFunMax, -0.5, ZORV_GE, 0.25), elementRows(id3, 1.0, -0.5, true)},
        {"1 >= max(x)", {3},
         [](SolveModel& s, int32_t x) { s.constr(s.scalar(1.0), D, ZORV_GE, fun(s, kFunMax, x, V), E); },
         elementRows(id3, 1.0, 1.0, true)},
        {"max(x) + 1 <= 2", {3},
         [](SolveModel& s, int32_t x) {
             s.constr(s.add(fun(s, kFunMax, x, V), E, s.scalar(1.0), D), E, ZORV_LE, s.scalar(2.0), D);
         },
         elementRows(id3, 1.0, 1.0, true)},
        {"min(x) >= 1", {3}, bound(kFunMin, 1.0, ZORV_GE, 1.0), elementRows(id3, 1.0, 1.0, false)},
        {"3 min(x) >= -1.5", {3}, bound(kFunMin, 3.0, ZORV_GE, -1.5), elementRows(id3, 3.0, -1.5, false)},
        {"-min(x) <= -1", {3}, bound(kFunMin, -1.0, ZORV_LE, -1.0), elementRows(id3, 1.0, 1.0, false)},
        {"-2 min(x) <= 1", {3}, bound(kFunMin, -2.0, ZORV_LE, 1.0), elementRows(id3, 1.0, -0.5, false)},
        {"max(X) <= 0.75, X [2, 3]", {2, 3}, bound(kFunMax, 1.0, ZORV_LE, 0.75), elementRows(id6, 1.0, 0.75, true)},
        {"min(X) >= 0.75, X [2, 3]", {2, 3}, bound(kFunMin, 1.0, ZORV_GE, 0.75), elementRows(id6, 1.0, 0.75, false)},
        {"max(A x + b) <= 1", {3},
         [=](SolveModel& s, int32_t x) { s.constr(fun(s, kFunMax, argAx(s, x), E), E, ZORV_LE, s.scalar(1.0), D); },
         elementRows(ax, 1.0, 1.0, true)},
        {"min(A x + b) >= -0.5", {3},
         [=](SolveModel& s, int32_t x) { s.constr(fun(s, kFunMin, argAx(s, x), E), E, ZORV_GE, s.scalar(-0.5), D); },
         elementRows(ax, 1.0, -0.5, false)},
        {"-3 max(A x + b) >= -1.5", {3},
         [=](SolveModel& s, int32_t x) {
             const int32_t l = s.mul(s.scalar(-3.0), D, fun(s, kFunMax, argAx(s, x), E), E);
             s.constr(l, E, ZORV_GE, s.scalar(-1.5), D);
         },
         elementRows(ax, 1.0, 0.5, true)},
        {"max(x - 1) <= 0", {3},
         [](SolveModel& s, int32_t x) {
             s.constr(fun(s, kFunMax, s.sub(x, V, s.scalar(1.0), D), E), E, ZORV_LE, s.scalar(0.0), D);
         },
         elementRows(id3, 1.0, 1.0, true)},
        {"max(abs(x)) <= 0.8", {3},
         [](SolveModel& s, int32_t x) {
             s.constr(fun(s, kFunMax, fun(s, kFunAbs, x, V), E), E, ZORV_LE, s.scalar(0.8), D);
         },
         {(Eigen::MatrixXd(6, 3) << Eigen::MatrixXd::Identity(3, 3), -Eigen::MatrixXd::Identity(3, 3)).finished(),
          Eigen::VectorXd::Constant(6, 0.8)}},
        // Not convex: refused.
        {"max(x) >= 1", {3}, bound(kFunMax, 1.0, ZORV_GE, 1.0), {}, "max($v0) >= 1"},
        {"min(x) <= 1", {3}, bound(kFunMin, 1.0, ZORV_LE, 1.0), {}, "min($v0) <= 1"},
        {"-max(x) <= -1", {3}, bound(kFunMax, -1.0, ZORV_LE, -1.0), {}, "max($v0) >= 1"},
        {"2 min(x) <= 1", {3}, bound(kFunMin, 2.0, ZORV_LE, 1.0), {}, "min($v0) <= 0.5"},
        {"max(x) == 1", {3}, bound(kFunMax, 1.0, ZORV_EQ, 1.0), {}, "max($v0) == 1"},
        {"min(A x + b) <= 1", {3},
         [=](SolveModel& s, int32_t x) { s.constr(fun(s, kFunMin, argAx(s, x), E), E, ZORV_LE, s.scalar(1.0), D); },
         {}, "min(an expression of $v0) <= 1"},
    };
}

void expectSolvedAt(SolveModel& s, const Case& k, int32_t x, std::size_t n) {
    const SolveModel::Result r = s.optimize();
    if (k.refusal != nullptr) {
        EXPECT_EQ(r.code, ZORV_OPTIMIZER_ERROR) << r.message;
        EXPECT_EQ(r.status, 8) << r.message;
        // The message shows the constraint and says why.
        EXPECT_NE(r.message.find(k.refusal), std::string::npos) << r.message;
        EXPECT_NE(r.message.find("not convex"), std::string::npos) << r.message;
        return;
    }
    ASSERT_EQ(r.code, 0) << r.message;
    ASSERT_EQ(r.status, 1) << r.message;
    const Eigen::VectorXd c = Eigen::Map<const Eigen::VectorXd>(kC, static_cast<Eigen::Index>(n));
    const Eigen::VectorXd best = projectOntoRows(k.set, c);
    const std::vector<double> v = s.values(x, n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(v[i], best(static_cast<Eigen::Index>(i)), 2e-4) << "element " << i;
    EXPECT_NEAR(r.objective, 0.5 * (best - c).squaredNorm(), 2e-4);
}

TEST(MaxMinConstraintSolve, ABoundThatEveryElementMustKeepSolvesAndTheOtherDirectionIsRefusedByName) {
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.what);
        std::size_t n = 1;
        for (int32_t d : k.dims) n *= static_cast<std::size_t>(d);
        SolveModel s;
        const int32_t x = s.var(k.dims);
        // minimise 0.5 |x - c|^2
        const int32_t diff = s.sub(x, V, s.dense(k.dims, std::vector<double>(kC, kC + n)), D);
        s.objective(s.mul(s.scalar(0.5), D, s.sum(s.unary(kFunSquare, diff, E), E), E));
        k.constrain(s, x);
        {
            SCOPED_TRACE("as built");
            expectSolvedAt(s, k, x, n);
        }
        s.reloadThroughFile();
        {
            SCOPED_TRACE("after a model file round trip");
            expectSolvedAt(s, k, x, n);
        }
    }
}

}  // namespace
