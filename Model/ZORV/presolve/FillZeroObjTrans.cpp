/*
 * Gives every constraint variable, or part of one, that no objective piece covers a zero piece,
 * then sorts all pieces by first variable, so the objective spans the constraints' variables at
 * unchanged value.
 */
#include <algorithm>
#include <memory>

#include "CAS/storage/VarIndexMap.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/presolve/ComputableObjSteps.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

namespace {

const Var& firstVarOf(const ProximalFunction& f) {
    // Static because the function returns a reference, which must outlive the call when a piece
    // has no variables.
    static const Var none;
    return f.vars.empty() ? none : f.vars.front();
}

}  // namespace

bool FillZeroObjTrans::check(const Model& model, const SolverParams&) {
    return !dynamic_cast<const RawModel&>(model).constraintVarsCovered();
}

int FillZeroObjTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    const VarIndexMap covered = buildVarIndexMap(m.objectiveVars());
    VarIndexMap uncovered;
    for (const Var& c : m.constraintVars()) {
        pollPresolveDeadline();
        // Only the uncovered part is kept: with elements 0 to 2 in the objective and 0 to 4 in a
        // constraint, elements 3 and 4 remain.
        const Var part = covered.subtract(c);
        if (part.hasValidView()) uncovered.add(part);
    }
    for (Var v : uncovered.toVars()) {
        pollPresolveDeadline();
        v.normalizeView();
        m.addObjective(std::make_shared<BasicPFun>(kZeroKind, v));
    }
    // Stable, so that equal first variables keep their order run after run.
    std::stable_sort(m.pieces.begin(), m.pieces.end(), [](const ProximalFunctionPtr& a, const ProximalFunctionPtr& b) {
        return firstVarOf(*a) < firstVarOf(*b);
    });
    return 0;
}

std::shared_ptr<ModelTransfer> makeFillZeroObjTrans() { return std::make_shared<FillZeroObjTrans>(); }

}  // namespace kp
