// Reporting what the problem passes decided before any solver ran.
//
// The passes may find a problem infeasible, unbounded, or solved because
// every variable is fixed.  The verdict goes into the caller's solution
// record and one line goes to the console: infeasible and solved on the
// standard output, unbounded on the standard error.
#pragma once

#include <map>
#include <vector>

#include "CAS/AST/reading/CModelSnapshot.h"

struct ApiSolution;

// What the verdict writer reads of a problem after its passes.
struct PresolveOutcome {
    bool infeasible = false;
    bool unbounded = false;
    bool solved = false;
    // The caller maximises: an unbounded objective goes to +infinity.
    bool maximise = false;
    // The objective value of a solved problem.
    double objectiveValue = 0.0;
    // Per variable storage, the lower bound of every element in storage
    // layout (each trailing 2-d matrix column by column); a solved problem
    // has every element fixed there.
    std::map<kp::Memory, std::vector<double>> lowerBounds;

    bool hasVerdict() const { return infeasible || unbounded || solved; }
};

extern const char* const kInfeasibleLine;
extern const char* const kUnboundedLine;
extern const char* const kSolutionFoundLine;

// By the first flag set, in the order infeasible, unbounded, solved:
// - infeasible: status 2, objective and dual objective +infinity;
// - unbounded: status 3, objective and dual objective -infinity (+infinity
//   for a maximisation);
// - solved: status 1, objective and dual objective the problem's value,
//   gaps 0, and every snapshot variable's array filled from its lower
//   bounds, row-major (arrays laid out anew when they do not match).
// Iterations and solver time are not touched, nor, for infeasible and
// unbounded, the gaps and the value arrays.  Without a flag raises
// kp::CPythonGetError.
void writePresolveVerdict(const PresolveOutcome& problem, const kp::CModelSnapshot& snapshot,
                          ApiSolution* solution);
