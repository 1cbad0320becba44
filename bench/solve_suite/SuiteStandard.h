// The standard statement of a QP, the form most solvers take as input:
//     minimise ½ xᵀPx + qᵀx (+ r)   subject to   l ≤ Ax ≤ u
// with one vector variable x and P, A sparse constants, built through the
// exported interface only.  Its data come from a neutral folder (P.mtx,
// q.mtx, A.mtx, l.mtx, u.mtx and an optional r.mtx, as bench_solve_suite
// --neutral and bench/maros_meszaros/convert.py write them) or from a suite
// instance, whose blocks are then concatenated into the one x.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/solve_suite/SuiteInstance.h"
#include "bench/solve_suite/SuiteSolve.h"
#include "zorv.h"

namespace suite {

// A bound of larger magnitude (the Maros–Meszaros files write 1e20) or an
// infinite one is no bound on that side.
constexpr double kOpenBound = 9e19;
inline bool isOpen(double bound) { return !(bound >= -kOpenBound && bound <= kOpenBound); }

struct StandardQp {
    std::string name;
    Triplets p;               // n x n, both triangles stored
    std::vector<double> q;
    double r = 0.0;           // the objective's constant
    Triplets a;               // m x n
    std::vector<double> l, u; // m each; an open side is ±inf or beyond kOpenBound

    int32_t numVars() const { return p.cols; }
    int32_t numRows() const { return a.rows; }

    // ½xᵀPx + qᵀx, r left out.
    double objective(const std::vector<double>& x) const;
    // The largest amount by which a row leaves [l, u] at x (0 when none;
    // infinite where a row's value is NaN).
    double maxViolation(const std::vector<double>& x) const;
    // The same with each row's amount divided by max(1, |aᵢx|, |the bound it
    // leaves|).
    double maxRelativeViolation(const std::vector<double>& x) const;
};

// The instance with its blocks concatenated and its row groups stacked.
StandardQp standardOf(const Instance& instance);

// Reads the neutral folder (its last path element names the problem).
// Throws std::runtime_error naming the file it refused; a folder whose
// files disagree in size is refused too.
StandardQp readStandard(const std::string& folder);

struct StandardOptions {
    // false: a row of A with a single entry becomes a bound on its element
    // of x (rows on one element are intersected) instead of a general row.
    bool boundsAsRows = true;
    // false: the objective leaves r out.
    bool withConstant = true;
};

// How the rows of A are stated:
//   l = u            one equality (the rows together as A_eq x = b)
//   one side open    one inequality (A_le x ≤ u, A_ge x ≥ l)
//   both sides       two inequalities on the one product A_lu x
//   both open        left out, as is a row without entries that 0 satisfies
// Builds the model in a fresh handle (the caller destroys it) and writes
// the variable's index to *x when x is not null.  Throws
// std::runtime_error naming the export that refused, or a row without
// entries whose bounds exclude 0.
ApiModel* buildStandardModel(const StandardQp& qp, const StandardOptions& options = {}, int32_t* x = nullptr);

// Builds, solves and checks the point against the data (objective without
// r, absolute row violation).
SolveResult solveStandard(const StandardQp& qp, const Setting& setting, const Limits& limits = {},
                          const StandardOptions& options = {});

}  // namespace suite
