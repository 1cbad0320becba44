// Random LP/QP instances in the solver suite's neutral form whose optimum is
// known by construction: a point x*, an active set of rows and positive
// multipliers on them are drawn first, and the costs are then chosen so that
// x* satisfies the optimality conditions (P x* + q + Aᵀλ = 0, λ ≥ 0 on the
// active rows, 0 elsewhere, the other rows strictly slack).  Infeasible and
// unbounded instances are built by construction too, so the tests that use
// them never need a reference solver.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "bench/solve_suite/SuiteInstance.h"

namespace known {

struct Shape {
    int32_t vars = 8;
    int32_t rows = 12;
    int32_t active = 4;          // active rows at x* (fewer than vars)
    bool quadratic = false;      // P = GᵀG + small diagonal, else an LP
    double rowScaleDecades = 0;  // row i scaled by 10^U(-d, d)
    double costScale = 1.0;      // P and q multiplied by it
};

struct Known {
    suite::Instance instance;
    std::vector<double> xStar;  // empty for the infeasible and unbounded kinds
    double fStar = 0.0;
};

// A feasible instance: min ½xᵀPx + qᵀx s.t. Ax ≤ u with the known optimum.
Known feasibleInstance(const Shape& shape, std::mt19937_64& rng);
// Ax ≤ u together with a row that contradicts a positive combination of
// the others (a Farkas certificate exists by construction).
suite::Instance infeasibleInstance(const Shape& shape, std::mt19937_64& rng);
// Ax ≤ u and a cost that decreases along a direction d with Ad ≤ 0 (and
// Pd = 0 for a QP, P having d in its null space).
suite::Instance unboundedInstance(const Shape& shape, std::mt19937_64& rng);

// The loop's own primal test on the instance's rows at x: the norm of the
// row violations within sqrt(m)·absEps + relEps·max(‖Ax‖, ‖finite bounds‖).
bool passesPrimalTest(const suite::Instance& in, const std::vector<double>& x, double absEps, double relEps);

}  // namespace known
