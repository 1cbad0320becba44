// Presolve steps that change which storage blocks carry which variable
// elements: unused elements are dropped by moving the used ones onto new
// blocks, and blocks that no constraint touches get an always-true
// constraint so the solver sees every block in some coupling.
#pragma once

#include <utility>
#include <vector>

#include "CAS/Memory.h"
#include "CAS/storage/Var.h"
#include "Model/ZORV/presolve/ModelTransfer.h"

namespace kp {

// Moves the used part of every partly used block onto a new block named
// "sub_var<n>"; the post-solve writes the new blocks' values back onto the
// used elements of the old ones.
class RemoveUnUsedVarTrans : public ModelTransfer {
public:
    const char* name() const override { return "RemoveUnUsedVarTrans"; }
    // True when some block has elements that nothing uses.
    bool check(const Model& model, const SolverParams& params) override;
    int apply(Model& model, SolverParams& params) override;
    KPSolution& postsolve(KPSolution& solution) override;

    // (new block, used part of the old block), one per rewritten block.
    std::vector<std::pair<Memory, Var>> keptParts;
};

// Adds -inf <= x <= +inf over the whole of every block that has a part no
// constraint touches.
class AddBoundForFreeVarTrans : public ModelTransfer {
public:
    const char* name() const override { return "AddBoundForFreeVarTrans"; }
    bool check(const Model& model, const SolverParams& params) override;
    int apply(Model& model, SolverParams& params) override;

    std::vector<Var> freeParts;
};

}  // namespace kp
