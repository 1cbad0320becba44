// Two presolve steps that reshape the constraint list without changing its
// meaning; neither changes a variable, so neither has anything to undo.
//
// MergeMultiConstrTrans stacks the constraints of one bound kind over one
// set of variables into one constraint of more rows, so that the solver
// sees fewer, larger blocks.  MergeOneConstrTrans joins, inside each
// constraint, the terms on views of one storage block into one term.
#pragma once

#include <set>

#include "CAS/storage/Var.h"
#include "Model/ZORV/presolve/ModelTransfer.h"

namespace kp {

// Element by element in set order, the first pair that differs decides; a
// prefix comes first; equal sets are not less.
bool varSetLess(const std::set<Var>& a, const std::set<Var>& b);

class MergeMultiConstrTrans : public ModelTransfer {
  public:
    const char* name() const override { return "MergeMultiConstrTrans"; }
    // True when two constraints share bound kind, variable set and width.
    bool check(const Model& model, const SolverParams& params) override;
    // The constraints grouped by (bound kind, variable set) in that order:
    // equalities, upper bounds only, lower bounds only, ranged; a group of
    // several becomes one stacked constraint (rows in list order).  The
    // list comes out sorted by the key even where nothing merges, and the
    // variable index is refreshed.  Always 0.
    //
    // Constraints of one key but different column counts cannot be
    // stacked; they are stacked per width instead (narrower first).
    int apply(Model& model, SolverParams& params) override;
};

class MergeOneConstrTrans : public ModelTransfer {
  public:
    const char* name() const override { return "MergeOneConstrTrans"; }
    // True when some constraint has terms on two views of one block.
    bool check(const Model& model, const SolverParams& params) override;
    // In each such constraint the terms are merged per block; the bounds
    // stay.  Always 0.
    //
    // Only constraints made of plain products on one-column views are
    // merged: the joined term is a coefficient row block times one column,
    // which does not hold a product with several columns.
    int apply(Model& model, SolverParams& params) override;
};

}  // namespace kp
