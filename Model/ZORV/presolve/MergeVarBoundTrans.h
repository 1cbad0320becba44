// The presolve step that joins the variable-bound indicators lying on one
// storage block into one indicator, so that each block carries at most one
// bound piece.  Bounds that contradict each other once joined make the model
// infeasible.  No variable changes, so there is nothing to map back.
#pragma once

#include "Model/ZORV/presolve/ModelTransfer.h"

namespace kp {

class MergeVarBoundTrans : public ModelTransfer {
public:
    const char* name() const override { return "MergeVarBoundTrans"; }
    // True when two bound indicators share a storage block, or an indicator
    // made from a row of element bounds is on the list (it counts as the
    // element indicators it stands for).
    bool check(const Model& model, const SolverParams& params) override;
    // The pieces that are not joined keep their order; the joined indicators
    // follow, one per block in storage order.  2, with the objective list
    // left as it was, when a joined element has upper < lower; else 0.
    int apply(Model& model, SolverParams& params) override;
};

}  // namespace kp
