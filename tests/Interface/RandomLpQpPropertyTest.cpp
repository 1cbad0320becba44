// A property of every solve: status 1 means the caller's rows hold at the
// returned point (in the loop's own primal test) and the objective is the
// optimum's, and no infeasible or unbounded model ever ends with 1.  Random
// LP/QPs of the three kinds are built with their answer known by
// construction (KnownOptimumInstances.h), with row scales and a cost scale
// drawn from 1e-8 … 1e8, and solved through the exports at termination
// thresholds of 1e-6.
//
// The default run of 300 instances takes about a second;
// ZORV_PROPERTY_INSTANCES=1000 runs the full thousand (about four).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "bench/solve_suite/SuiteSolve.h"
#include "tests/Interface/KnownOptimumInstances.h"

namespace {

constexpr int32_t kSuccess = 1;
constexpr double kTol = 1e-6;

int instanceCount() {
    const char* n = std::getenv("ZORV_PROPERTY_INSTANCES");
    return n != nullptr ? std::max(1, std::atoi(n)) : 300;
}

enum class Kind { Feasible, Infeasible, Unbounded };

known::Shape randomShape(std::mt19937_64& rng) {
    std::uniform_int_distribution<int32_t> vars(2, 6);
    known::Shape s;
    s.vars = vars(rng);
    s.rows = s.vars + std::uniform_int_distribution<int32_t>(0, 4)(rng);
    s.active = std::uniform_int_distribution<int32_t>(1, s.vars - 1)(rng);
    s.quadratic = std::bernoulli_distribution(0.5)(rng);
    s.rowScaleDecades = std::uniform_real_distribution<double>(0.0, 8.0)(rng);
    s.costScale = std::pow(10.0, std::uniform_real_distribution<double>(-8.0, 8.0)(rng));
    return s;
}

TEST(RandomLpQpProperty, ASuccessIsAnOptimumAndNoInfeasibleOrUnboundedModelSucceeds) {
    std::mt19937_64 rng(56);
    std::map<std::string, int> tally;
    const int n = instanceCount();
    for (int k = 0; k < n; ++k) {
        const known::Shape shape = randomShape(rng);
        const Kind kind = static_cast<Kind>(k % 3);
        known::Known inst;
        if (kind == Kind::Feasible) inst = known::feasibleInstance(shape, rng);
        if (kind == Kind::Infeasible) inst.instance = known::infeasibleInstance(shape, rng);
        if (kind == Kind::Unbounded) inst.instance = known::unboundedInstance(shape, rng);
        const char* kindName = kind == Kind::Feasible ? "feasible" : kind == Kind::Infeasible ? "infeasible" : "unbounded";
        SCOPED_TRACE(std::string(kindName) + " instance " + std::to_string(k) + " (vars " +
                     std::to_string(shape.vars) + ", rows " + std::to_string(shape.rows) + ", cost scale " +
                     std::to_string(shape.costScale) + ", row decades " + std::to_string(shape.rowScaleDecades) + ")");
        const suite::SolveResult r = suite::solve(inst.instance, {"1e-6", kTol}, {2000, 0.0});
        ASSERT_EQ(r.code, 0) << r.message;
        ++tally[std::string(kindName) + " " + r.statusName];
        if (r.status != kSuccess) continue;
        if (kind != Kind::Feasible) {
            ADD_FAILURE() << "a model without an optimum ended with status 1: objective " << r.reported << ", point "
                          << testing::PrintToString(r.x);
            continue;
        }
        ASSERT_FALSE(r.x.empty());
        EXPECT_TRUE(known::passesPrimalTest(inst.instance, r.x, kTol, kTol)) << "violation " << r.violation;
        EXPECT_LE(suite::relativeError(r.objective, inst.fStar), 1e-4) << r.objective << " against " << inst.fStar;
    }
    for (const auto& [what, count] : tally) std::printf("  %-28s %d\n", what.c_str(), count);
}

}  // namespace
