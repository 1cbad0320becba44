// An infeasible LP or QP ends with the infeasible status instead of
// running to its iteration limit: the violations of the caller's rows at
// the iterate settle into a certificate (Aᵀs = 0 with Σ hi·s⁺ − lo·s⁻ < 0).
// Each model contradicts itself by construction: its last row is minus a
// positive combination of others with a bound beyond theirs
// (KnownOptimumInstances.h), so no presolve pass sees it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bench/solve_suite/SuiteSolve.h"
#include "tests/Interface/KnownOptimumInstances.h"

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
