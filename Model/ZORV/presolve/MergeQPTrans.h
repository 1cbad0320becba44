// The presolve step that joins the square pieces on one storage block into
// one quadratic function, so that the solver sees one quadratic model per
// block instead of many small ones.
#pragma once

#include "CAS/Memory.h"
#include "Model/ZORV/presolve/ModelTransfer.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

// The pieces of the objective that are basic functions of the square kind
// with their first variable on the block m, in list order.
PieceList squarePiecesOn(const RawModel& model, const Memory& m);

class MergeQPTrans : public ModelTransfer {
  public:
    const char* name() const override { return "MergeQPTrans"; }
    // True when some block carries two or more square pieces.
    bool check(const Model& model, const SolverParams& params) override;
    // The square pieces leave the objective; per block (block order) the
    // single square piece comes back unchanged, or the pieces of the block
    // come back as one kp::QuadPFun of weight 1 over the union of their
    // elements, their constants moved into the objective constant.
    // Always 0.  Nothing to undo: no variable changes.
    int apply(Model& model, SolverParams& params) override;
};

}  // namespace kp
