// The presolve step that joins every affine objective piece of the model
// into identity pieces over one new auxiliary block: the variables the
// pieces use move onto that block (constraints and other pieces follow
// them), and the post-solve copies the block's values back.  The pipeline
// runs it only when its option is switched on.
#pragma once

#include "CAS/storage/VarIndexMap.h"
#include "Model/ZORV/presolve/ModelTransfer.h"

namespace kp {

class MergeLinObjTrans : public ModelTransfer {
public:
    const char* name() const override { return "MergeLinObjTrans"; }
    // True when at least two pieces are affine.
    bool check(const Model& model, const SolverParams& params) override;
    // Replaces `map` when it merges; the summed forms' constant goes into
    // the objective constant.  0, or 2 when the rewrite of the constraints
    // onto the new block finds one of them infeasible.
    int apply(Model& model, SolverParams& params) override;
    // For a usable status: the auxiliary block's values written back onto
    // the blocks it stands for.
    KPSolution& postsolve(KPSolution& solution) override;

    // The move of the last merging apply (empty before).
    AuxVarMap map;
};

}  // namespace kp
