/*
 * Gives objective pieces that do not cover one whole block an auxiliary block and collects two
 * records for each. The redirects let the constraints follow in one call at the end of apply, and
 * the replacement entries let postsolve copy the values back to the old variables.
 */
#include "Model/ZORV/presolve/UnitVarObjTrans.h"

#include <algorithm>
#include <memory>

#include "CAS/storage/VarIndexMap.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

bool UnitVarObjTrans::check(const Model& model, const SolverParams&) {
    const RawModel& m = dynamic_cast<const RawModel&>(model);
    return std::any_of(m.pieces.begin(), m.pieces.end(),
                       [](const ProximalFunctionPtr& p) { return p != nullptr && !p->coversWholeMemory(); });
}

int UnitVarObjTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    entries.clear();
    // Every piece moves first; the constraints then take all the moves in
    // one pass, which splits a large constraint only once.
    std::vector<AuxRedirect> moves;
    for (ProximalFunctionPtr& piece : m.pieces) {
        pollPresolveDeadline();
        if (piece == nullptr || piece->coversWholeMemory()) continue;
        // Taken as a copy, because the piece is replaced below while both records still need its
        // old variables.
        const std::vector<Var> sources = piece->vars;
        const AuxSlices aux = makeAuxSlices(sources);
        ProximalFunctionPtr moved = piece->clone();
        // Variables and slices are paired by position, and the loop ends at the shorter list.
        for (std::size_t i = 0; i < sources.size() && i < aux.slices.size(); ++i)
            moved->replaceVar(sources[i], aux.slices[i]);
        piece = std::move(moved);
        moves.push_back(AuxRedirect{sources, aux.auxiliary});
        entries.push_back(ReplacementEntry{aux.auxiliary, sources});
    }
    // Without moves the constraints stay untouched and the status is 0; otherwise the status is
    // that of the redirection.
    return moves.empty() ? 0 : m.redirectConstraintsToAuxStorages(moves);
}

KPSolution& UnitVarObjTrans::postsolve(KPSolution& solution) {
    scatterReplacementValues(solution, entries);
    return solution;
}

std::shared_ptr<ModelTransfer> makeUnitVarObjTrans() { return std::make_shared<UnitVarObjTrans>(); }

}  // namespace kp
