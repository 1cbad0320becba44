// Solving a model built through the exports at a given accuracy, with the
// decomposition solver's coupling equilibration switched off, on, or left
// at its default, and reading back what the scaling tests compare.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Sdk/zorv.h"

namespace sdk_test {

struct ToleranceOutcome {
    int32_t status = -1;
    int32_t iterations = -1;
    std::vector<double> x;  // empty when the run has no values
};

enum class Equilibration { kOff, kOn, kDefault };

// Sets the three termination options to eps and the iteration limit, solves
// m silently, reads the status, the iterations and the n values of the
// variable x, and destroys m.
inline ToleranceOutcome solveAtTolerance(ApiModel* m, int32_t x, int n, Equilibration equilibration,
                                         int32_t maxIterations, double eps) {
    EXPECT_EQ(zorv_set_int_opt(m, "solver_verbosity_level", 3), 0);
    if (equilibration != Equilibration::kDefault) {
        EXPECT_EQ(zorv_set_int_opt(m, "coupling_equilibration_enable", equilibration == Equilibration::kOn ? 1 : 0),
                  0); }
    EXPECT_EQ(zorv_set_int_opt(m, "zorv_max_iteration", maxIterations), 0);
    for (const char* tol : {"termination_absolute_error_threshold", "termination_relative_error_threshold",
                            "termination_relative_primal_dual_gap"})
        EXPECT_EQ(zorv_set_double_opt(m, tol, eps), 0);
    ProblemCtx* ctx = nullptr;
    EXPECT_EQ(zorv_create_problem_ctx(&ctx), 0);
    const char* message = nullptr;
    EXPECT_EQ(zorv_optimize(m, ctx, nullptr, nullptr, &message), 0);
    zorv_destroy_problem_ctx(ctx);
    ToleranceOutcome out;
    EXPECT_EQ(zorv_get_int_attr(m, "status", &out.status), 0);
    EXPECT_EQ(zorv_get_int_attr(m, "numiters", &out.iterations), 0);
    out.x.assign(static_cast<size_t>(n), NAN);
    if (zorv_get_var_solution(m, x, out.x.data()) != 0) out.x.clear();
    zorv_destroy(m);
    return out;
}

}  // namespace sdk_test
