// The presolve step that finds variables whose value is forced and takes
// them out of the model, and tightens the bounds of scalar variables.
//
// Values are forced by one-term equalities, by scalar equality indicators
// in the objective, by bound pieces whose two bounds meet, and by the
// intersection of all single-variable bounds of a one-element storage.  The
// step substitutes what it finds (RawModel::fixVariables), which may turn
// further constraints into one-term ones, and repeats until nothing more is
// found; the single-variable bounds it took out go back as one tightened
// bound constraint per variable.  Contradicting bounds or values make the
// model infeasible (status 2), and so does any status 2 of the model
// rewrites it runs.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "CAS/linear/Constraint.h"
#include "Model/ZORV/presolve/ModelTransfer.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

// Fixed elements in the order they were found.
using FixedList = std::vector<std::pair<Var, double>>;

// Narrows the interval of x by [lo, hi]: a variable without an entry takes
// [lo, hi]; two intervals that are both ordered and overlap, each up to a
// rounding (RoundingTolerance.h), give their common part, its ends met at
// one point where they cross by a rounding; anything else gives the empty
// interval [1, 0].
void intersectInterval(VarIntervalMap& intervals, const Var& x, double lo, double hi);

class PropagateTrans : public ModelTransfer {
public:
    const char* name() const override { return "PropagateTrans"; }
    // True when some constraint bounds a one-element storage alone, some
    // basic piece is an indicator on one, or some bound piece pins an
    // element (bounds within 1e-8).
    bool check(const Model& model, const SolverParams& params) override;
    int apply(Model& model, SolverParams& params) override;
    // Writes the fixed values into the solution (for any status): a
    // one-element storage only when the solution has no value for it.
    KPSolution& postsolve(KPSolution& solution) override;

    // The one-element variables found fixed by the last apply.
    FixedVarValues fixed;

private:
    // Single-variable bounds and indicators to a fixpoint; status.
    int propagateBounds(RawModel& m, FixedList& found);
    // Takes the one-term equalities out into `found`; 2 when the rows of
    // one of them demand different values.
    int takeOneTermEqualities(RawModel& m, FixedList& found, bool& changed);
    // `found` into `fixed`; 2 on a contradiction.
    int mergeFixedValues(const FixedList& found);

    // How many of the fixed values the model has taken in so far.
    std::size_t substituted = 0;
};

}  // namespace kp
