// The presolve step that gives every objective piece a storage block of its
// own when it does not already cover exactly one whole block, so that the
// solver can treat each piece as the function of one block.
#pragma once

#include <vector>

#include "Model/ZORV/presolve/ModelTransfer.h"

namespace kp {

class UnitVarObjTrans : public ModelTransfer {
public:
    const char* name() const override { return "UnitVarObjTrans"; }
    // True when some piece does not cover exactly one whole block.
    bool check(const Model& model, const SolverParams& params) override;
    // Such a piece moves onto a new "aux_x" block made of slices, one per
    // variable of the piece; the constraints follow its elements there.
    int apply(Model& model, SolverParams& params) override;
    // The new blocks' values written back onto the variables they replaced.
    KPSolution& postsolve(KPSolution& solution) override;

    std::vector<ReplacementEntry> entries;
};

}  // namespace kp
