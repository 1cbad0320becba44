// Small models whose optimum the test knows by its own means, solved through
// the exports only: each must end with status 1 at a point that meets the
// caller's constraints, at the optimum, with "objval" the objective at that
// point; or with the verdict the model calls for.  Each model is solved with
// both sub-problem orders and once more after a round trip through a model
// file.
//
// The cases are maximisations under a constraint that the passes turn into
// an objective term (a norm ball, a sum of absolute values, a convex
// quadratic, a bound on max): the maximisation is solved as the
// minimisation of the negated objective, and the constraint's term must not
// be negated with it (an indicator is 0 or +infinity whatever the sense).
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

using Vec = std::vector<double>;
constexpr int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D, P = ZORV_KIND_P;
constexpr int32_t kAbs = 101, kNorm2 = 104, kLog = 107, kSquare = 109, kSqrt = 110, kLogDet = 113,
                  kNormInf = 116, kMax = 118, kMin = 119, kNuclear = 121, kPower = 203;

double sumOf(const Vec& v) {
    double t = 0.0;
    for (double e : v) t += e;
    return t;
}
double norm2(const Vec& v) {
    double t = 0.0;
    for (double e : v) t += e * e;
    return std::sqrt(t);
}
// How far a <= b is violated, relative to b.
double above(double a, double b) { return std::max(0.0, a - b) / (1.0 + std::fabs(b)); }

Eigen::MatrixXd matrix2(const Vec& v) {
    Eigen::MatrixXd m(2, 2);
    m << v[0], v[1], v[2], v[3];
    return m;
}

struct Case {
    const char* what;
    std::vector<int32_t> dims;  // of the one variable x
    // Adds the constraint and the objective over x; the model maximises.
    std::function<void(SolveModel&, int32_t x)> build;
    std::function<double(const Vec&)> objective;  // at a point
    std::function<double(const Vec&)> violation;  // of the constraint, relative
    double optimum;
    int32_t status = 1;
};

int32_t fun(SolveModel& s, int32_t id, int32_t ref, int32_t kind) { return s.unary(id, ref, kind); }
int32_t fun2(SolveModel& s, int32_t id, int32_t ref, int32_t kind, int32_t ref2, int32_t kind2) {
    int32_t e = -1;
    EXPECT_EQ(zorv_add_binary_fun(s.m, id, ref, kind, ref2, kind2, &e), 0);
    return e;
}

// f(x) <= r for a function of one operand.
std::function<void(SolveModel&, int32_t)> ballWith(int32_t id, double r, bool summed,
                                                   std::function<int32_t(SolveModel&, int32_t)> objective) {
    return [=](SolveModel& s, int32_t x) {
        int32_t f = fun(s, id, x, V);
        if (summed) f = s.sum(f, E);
        s.constr(f, E, ZORV_LE, s.scalar(r), D);
        s.objective(objective(s, x));
    };
}

int32_t sumOfX(SolveModel& s, int32_t x) { return s.sum(x, V); }

std::vector<Case> cases() {
    const double r2 = std::sqrt(2.0);
    return {
        {"sum(x) over the 2-norm ball", {2}, ballWith(kNorm2, 1.0, false, sumOfX), sumOf,
         [](const Vec& x) { return above(norm2(x), 1.0); }, r2},
        {"x0 + 2 x1 over the ball sum|x| <= 1", {2},
         ballWith(kAbs, 1.0, true,
                  [](SolveModel& s, int32_t x) { return s.sum(s.mul(s.dense({2}, {1.0, 2.0}), D, x, V), E); }),
         [](const Vec& x) { return x[0] + 2.0 * x[1]; },
         [](const Vec& x) { return above(std::fabs(x[0]) + std::fabs(x[1]), 1.0); }, 2.0},
        {"sum(x) over the inf-norm ball", {3}, ballWith(kNormInf, 1.0, false, sumOfX), sumOf,
         [](const Vec& x) {
             double m = 0.0;
             for (double e : x) m = std::max(m, std::fabs(e));
             return above(m, 1.0);
         },
         3.0},
        {"sum(x) under sum(square(x)) <= 1", {2}, ballWith(kSquare, 1.0, true, sumOfX), sumOf,
         [](const Vec& x) { return above(norm2(x) * norm2(x), 1.0); }, r2},
        {"sum(x) under power(x, 2) <= 4 element-wise", {3},
         [](SolveModel& s, int32_t x) {
             s.constr(fun2(s, kPower, x, V, s.scalar(2.0), D), E, ZORV_LE, s.scalar(4.0), D);
             s.objective(s.sum(x, V));
         },
         sumOf,
         [](const Vec& x) {
             double m = 0.0;
             for (double e : x) m = std::max(m, above(e * e, 4.0));
             return m;
         },
         6.0},
        {"sum(x) under max(x) <= 1", {2}, ballWith(kMax, 1.0, false, sumOfX), sumOf,
         [](const Vec& x) { return above(std::max(x[0], x[1]), 1.0); }, 2.0},
        // Concave objectives under a ball.
        {"sum(log(x)) over the 2-norm ball", {2},
         ballWith(kNorm2, 1.0, false, [](SolveModel& s, int32_t x) { return s.sum(fun(s, kLog, x, V), E); }),
         [](const Vec& x) { return std::log(x[0]) + std::log(x[1]); },
         [](const Vec& x) { return above(norm2(x), 1.0); }, 2.0 * std::log(std::sqrt(0.5))},
        {"sum(sqrt(x)) under sum(square(x)) <= 2", {2},
         ballWith(kSquare, 2.0, true, [](SolveModel& s, int32_t x) { return s.sum(fun(s, kSqrt, x, V), E); }),
         [](const Vec& x) { return std::sqrt(x[0]) + std::sqrt(x[1]); },
         [](const Vec& x) { return above(norm2(x) * norm2(x), 2.0); }, 2.0},
        {"min(x) over the ball sum|x| <= 2", {2},
         ballWith(kAbs, 2.0, true, [](SolveModel& s, int32_t x) { return fun(s, kMin, x, V); }),
         [](const Vec& x) { return std::min(x[0], x[1]); },
         [](const Vec& x) { return above(std::fabs(x[0]) + std::fabs(x[1]), 2.0); }, 1.0},
        {"log_det(X) under nuc(X) <= 2", {2, 2},
         ballWith(kNuclear, 2.0, false, [](SolveModel& s, int32_t x) { return fun(s, kLogDet, x, V); }),
         [](const Vec& x) {
             const double det = matrix2(x).determinant();
             return det > 0.0 ? std::log(det) : -INFINITY;
         },
         [](const Vec& x) {
             Eigen::JacobiSVD<Eigen::MatrixXd> svd(matrix2(x));
             return above(svd.singularValues().sum(), 2.0);
         },
         0.0},
        // The verdicts keep to the maximisation too.
        {"a ball that misses sum(x) >= 5: infeasible", {2},
         [](SolveModel& s, int32_t x) {
             s.constr(fun(s, kNorm2, x, V), E, ZORV_LE, s.scalar(1.0), D);
             s.constr(s.sum(x, V), E, ZORV_GE, s.scalar(5.0), D);
             s.objective(s.sum(x, V));
         },
         nullptr, nullptr, 0.0, 2},
    };
}

TEST(ReviewCasesSolve, AMaximisationUnderAConstraintInObjectiveFormSolvesToItsOptimum) {
    struct Road {
        int32_t order;
        bool throughFile;
    };
    for (const Case& k : cases()) {
        for (const Road road : {Road{0, false}, Road{1, false}, Road{0, true}}) {
            SCOPED_TRACE(std::string(k.what) + ", order " + std::to_string(road.order) +
                         (road.throughFile ? ", through a model file" : ""));
            SolveModel s;
            const int32_t x = s.var(k.dims);
            k.build(s, x);
            zorv_set_minsense(s.m, 0);
            if (road.throughFile) s.reloadThroughFile();
            ASSERT_EQ(zorv_set_int_opt(s.m, "sub_problem_solving_order", road.order), 0);
            const SolveModel::Result r = s.optimize(true);
            ASSERT_EQ(r.code, 0) << r.message;
            ASSERT_EQ(r.status, k.status) << r.message;
            if (k.status != 1) continue;
            std::size_t n = 1;
            for (int32_t d : k.dims) n *= static_cast<std::size_t>(d);
            const Vec v = s.values(x, n);
            const double f = k.objective(v);
            EXPECT_LT(k.violation(v), 1e-6);
            EXPECT_NEAR(f, k.optimum, 1e-5 * (1.0 + std::fabs(k.optimum)));
            EXPECT_NEAR(r.objective, f, 1e-8 * (1.0 + std::fabs(f)));
        }
    }
}

// The radius of the ball a parameter, bound anew for every solve on one
// handle: each solve answers for its own radius.
TEST(ReviewCasesSolve, AMaximisationOverABallOfParameterRadiusFollowsEachBinding) {
    SolveModel s;
    const int32_t x = s.var({2});
    const int32_t r = s.param("r", {});
    s.constr(fun(s, kNorm2, x, V), E, ZORV_LE, r, P);
    s.objective(s.sum(x, V));
    zorv_set_minsense(s.m, 0);
    for (const double radius : {1.0, 2.0, 0.5}) {
        SCOPED_TRACE(radius);
        zorv_destroy_problem_ctx(s.ctx);
        ASSERT_EQ(zorv_create_problem_ctx(&s.ctx), 0);
        ASSERT_EQ(zorv_add_dense_binding(s.ctx, "r", 1, &radius), 0);
        const SolveModel::Result res = s.optimize(true);
        ASSERT_EQ(res.code, 0) << res.message;
        ASSERT_EQ(res.status, 1) << res.message;
        const Vec v = s.values(x, 2);
        EXPECT_LT(above(norm2(v), radius), 1e-6);
        EXPECT_NEAR(sumOf(v), std::sqrt(2.0) * radius, 1e-5);
        EXPECT_NEAR(res.objective, sumOf(v), 1e-8);
    }
}

}  // namespace
