// An infeasible LP or QP ends with the infeasible status instead of
// running to its iteration limit: the violations of the caller's rows at
// the iterate settle into a certificate (Aᵀs = 0 with Σ hi·s⁺ − lo·s⁻ < 0).
// Each model contradicts itself by construction: its last row is minus a
// positive combination of others with a bound beyond theirs
// (KnownOptimumInstances.h), so no presolve pass sees it.  The models of
// the second test are infeasible through a variable's attribute or through
// two rows of one matrix constraint: there the multipliers' change is the
// certificate (a direction δ with Aᵀδ = 0 whose support over the bounds
// falls below cᵀδ), read within the default budget; their feasible twins
// keep their optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/solve_suite/SuiteSolve.h"
#include "tests/Interface/KnownOptimumInstances.h"
#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kInfeasible = 2;

TEST(InfeasibleLpSolve, ACertificateFromTheRowsEndsTheSolveInfeasible) {
    std::mt19937_64 rng(2);
    for (int k = 0; k < 6; ++k) {
        known::Shape shape;
        shape.vars = 3 + k % 3;
        shape.rows = shape.vars + 2;
        shape.active = 2;
        shape.quadratic = k % 2 == 1;
        const suite::Instance in = known::infeasibleInstance(shape, rng);
        SCOPED_TRACE("instance " + std::to_string(k) + (shape.quadratic ? " (QP)" : " (LP)"));
        const suite::SolveResult r = suite::solve(in, {"1e-6", 1e-6}, {20000, 0.0});
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, kInfeasible) << r.statusName << " after " << r.iterations << " iterations";
    }
}

}  // namespace

namespace separatingmultipliers {

constexpr int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D;
constexpr int32_t kSuccess = 1, kNonNegative = 1;
// Any status but 2.
constexpr int32_t kNotInfeasible = -1;

// x on the simplex (sum(x) == 1 with x >= 0 as the variable's attribute)
// and a·x >= side with a = (0.5, 1.5, 1): max a = 1.5 bounds a·x on the
// simplex, so a side of 2 cannot be met; min (1, 2, 3)·x.
void simplexModel(SolveModel& s, double side) {
    const int32_t dims[] = {3};
    int32_t x = -1;
    ASSERT_EQ(zorv_add_var(s.m, 1, dims, "x", kNonNegative, &x), 0);
    s.constr(s.sum(x, V), E, ZORV_EQ, s.scalar(1.0), D);
    s.constr(s.matmul(s.dense({3}, {0.5, 1.5, 1.0}), D, x, V), E, ZORV_GE, s.scalar(side), D);
    s.objective(s.matmul(s.dense({3}, {1.0, 2.0, 3.0}), D, x, V));
}

// 20 equality rows A x == b through a point of the box -10 <= x <= 10,
// row 1 twice row 0 plus row 2 (with `twins`, twice row 0 alone); with
// `offBy` added to b[1] the rows contradict each other.  Twins are parallel
// rows, which presolve compares; the sum of two rows only the iterations
// can show.  min c·x.
void twinRowsModel(SolveModel& s, double offBy, bool twins = false) {
    constexpr int32_t n = 20;
    std::mt19937_64 rng(20);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> A(n * n), b(n, 0.0), point(n), c(n);
    for (double& v : point) v = unit(rng);
    for (double& v : A) v = unit(rng);
    for (double& v : c) v = unit(rng);
    for (int32_t j = 0; j < n; ++j) A[n + j] = 2.0 * A[j] + (twins ? 0.0 : A[2 * n + j]);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) b[i] += A[i * n + j] * point[j];
    b[1] += offBy;
    const int32_t x = s.var({n}, "x");
    s.constr(s.matmul(s.dense({n, n}, A), D, x, V), E, ZORV_EQ, s.dense({n}, b), D);
    s.constr(x, V, ZORV_LE, s.dense({n}, std::vector<double>(n, 10.0)), D);
    s.constr(x, V, ZORV_GE, s.dense({n}, std::vector<double>(n, -10.0)), D);
    s.objective(s.matmul(s.dense({n}, c), D, x, V));
}

struct Case {
    const char* name;
    std::function<void(SolveModel&)> build;
    int32_t status;
    double optimum;  // NaN: not checked
    int32_t budget = 0;  // 0: the default
    bool byPresolve = false;  // the verdict comes before the iterations
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"simplex with a.x >= 2", [](SolveModel& s) { simplexModel(s, 2.0); }, kInfeasible, NAN},
        {"simplex with a.x >= 1.6", [](SolveModel& s) { simplexModel(s, 1.6); }, kInfeasible, NAN},
        // Least at x = (0.3, 0.7, 0): cost 0.3 + 1.4.
        {"simplex with a.x >= 1.2", [](SolveModel& s) { simplexModel(s, 1.2); }, kSuccess, 1.7},
        // a.x = 1.5 only at x = (0, 1, 0).
        {"simplex with a.x >= 1.5", [](SolveModel& s) { simplexModel(s, 1.5); }, kSuccess, 2.0},
        {"twin rows with sides off by 1", [](SolveModel& s) { twinRowsModel(s, 1.0); }, kInfeasible, NAN},
        {"parallel twin rows with sides off by 1", [](SolveModel& s) { twinRowsModel(s, 1.0, true); }, kInfeasible,
         NAN, 0, true},
        // The certificate's tests are ratios that row and column scalings
        // leave as they are: the equilibrated iteration reads the same.
        {"twin rows with sides off by 1, equilibrated",
         [](SolveModel& s) {
             twinRowsModel(s, 1.0);
             EXPECT_EQ(zorv_set_int_opt(s.m, "coupling_equilibration_enable", 1), 0);
         },
         kInfeasible, NAN},
        {"simplex with a.x >= 2, equilibrated",
         [](SolveModel& s) {
             simplexModel(s, 2.0);
             EXPECT_EQ(zorv_set_int_opt(s.m, "coupling_equilibration_enable", 1), 0);
         },
         kInfeasible, NAN},
        {"simplex with a.x >= 1.2, equilibrated",
         [](SolveModel& s) {
             simplexModel(s, 1.2);
             EXPECT_EQ(zorv_set_int_opt(s.m, "coupling_equilibration_enable", 1), 0);
         },
         kSuccess, 1.7},
        // A contradiction a hundred times smaller: the certificate takes
        // about a thousand iterations to settle.
        {"twin rows with sides off by 0.01", [](SolveModel& s) { twinRowsModel(s, 0.01); }, kInfeasible, NAN, 20000},
        // An LP that takes longer than the default budget: it must not end
        // infeasible on the way.
        {"twin rows with consistent sides", [](SolveModel& s) { twinRowsModel(s, 0.0); }, kNotInfeasible, NAN},
    };
    return all;
}

// With the default budget of 1,000 iterations (but where a case says): the
// change of the multipliers settles into a separating direction within a
// few hundred, and the rule's debug lines go out whatever the verbosity.
TEST(InfeasibleLpSolve, SeparatingMultipliersEndTheSolveInfeasibleWithinTheDefaultBudget) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        SolveModel s(false);
        EXPECT_EQ(zorv_set_int_opt(s.m, "solver_verbosity_level", 3), 0);
        c.build(s);
        if (c.budget > 0) {
            EXPECT_EQ(zorv_set_int_opt(s.m, "zorv_max_iteration", c.budget), 0);
        }
        const SolveModel::Result r = s.optimize(true);
        ASSERT_EQ(r.code, 0) << r.message;
        if (c.status == kNotInfeasible) {
            EXPECT_NE(r.status, kInfeasible) << r.out;
        } else {
            EXPECT_EQ(r.status, c.status) << r.out;
        }
        const bool debugLines = r.out.find("[DEBUG] infeasibleDetect triggered!") != std::string::npos;
        EXPECT_EQ(debugLines, c.status == kInfeasible && !c.byPresolve) << r.out;
        if (c.byPresolve) {
            int32_t iterations = -1;
            ASSERT_EQ(zorv_get_int_attr(s.m, "numiters", &iterations), 0);
            EXPECT_EQ(iterations, 0);
        }
        if (!std::isnan(c.optimum)) {
            EXPECT_NEAR(r.objective, c.optimum, 1e-3);
        }
    }
}

}  // namespace separatingmultipliers
