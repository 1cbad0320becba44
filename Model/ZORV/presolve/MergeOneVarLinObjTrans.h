// The presolve step that joins the affine objective pieces lying on one
// storage block into a single identity piece over a stacked view of that
// block, so that each block carries at most one linear objective piece.
// No variable changes, so there is nothing to map back after the solve.
#pragma once

#include "Model/ZORV/presolve/ModelTransfer.h"

namespace kp {

class MergeOneVarLinObjTrans : public ModelTransfer {
public:
    const char* name() const override { return "MergeOneVarLinObjTrans"; }
    // True when two affine pieces share a storage block.
    bool check(const Model& model, const SolverParams& params) override;
    // Every affine piece leaves its place in the list; per block (storage
    // order) either the lone piece or one merged identity piece is appended.
    // The constant parts of merged pieces go into the objective constant, so
    // the objective's value is kept.  Always 0.
    int apply(Model& model, SolverParams& params) override;
};

}  // namespace kp
