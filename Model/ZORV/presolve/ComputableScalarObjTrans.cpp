#include <memory>
#include <optional>
#include <unordered_map>

#include "CAS/IdAble.h"
#include "CAS/linear/Constraint.h"
#include "Model/ZORV/presolve/ComputableObjSteps.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/ToMatrix.h"

namespace kp {

namespace {

// Each row of the coefficient reaches one element of x at most, so the
// solver can split the constraint element by element.
bool separatesElements(const Constraint& c, const Var& x) {
    return trelm::valueAtMostOneNonzeroPerRow(c.coefficientOf(x));
}

bool hasTermOn(const Constraint& c, const Var& x) {
    for (const LinTerm& t : c.form.terms)
        if (t.isOnVar(x)) return true;
    return false;
}

// Some constraint on the column x mixes its elements in one row; only the
// constraints on x's storage are looked at, in list order.
bool mixedSomewhere(const RawModel& m, const std::unordered_map<Memory, std::vector<std::size_t>>& byStorage,
                    const Var& x) {
    const auto it = byStorage.find(x.memory());
    if (it == byStorage.end()) return false;
    for (const std::size_t k : it->second) {
        const Constraint& c = m.constraints[k];
        if (hasTermOn(c, x) && !separatesElements(c, x)) return true;
    }
    return false;
}

}  // namespace

bool ComputableScalarObjTrans::check(const Model& model, const SolverParams&) {
    const RawModel& m = dynamic_cast<const RawModel&>(model);
    std::optional<PieceUses> own;
    const PieceUses& uses = PieceUses::of(m.pieces, own);
    for (const Constraint& c : m.constraints) {
        pollPresolveDeadline();
        if (c.form.hasOnlyScalarTerms()) continue;
        // The cheap question first: the coefficient is only read for a
        // variable the objective does not use in a quadratic way.
        for (const Var& x : c.form.variables())
            if (!uses.quadraticIn(x) && !separatesElements(c, x)) return true;
    }
    return false;
}

int ComputableScalarObjTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    copies.clear();
    CopyPairs pairs;
    {
        const PieceUses uses(m.pieces);
        const auto byStorage = constraintsByStorage(m.constraints);
        for (const Var& v : m.allVars()) {
            if (!v.hasValidView() || v.isScalar() || uses.quadraticIn(v)) continue;
            Var x = v;
            x.flattenToColumn();
            if (!mixedSomewhere(m, byStorage, x)) continue;
            copies.push_back(x.makeCopyVar(takeValueId()));
            pairs.emplace_back(copies.back(), x);
        }
    }
    tieCopiesToSources(m, pairs);
    return 0;
}

KPSolution& ComputableScalarObjTrans::postsolve(KPSolution& solution) {
    dropCopyValues(solution, copies);
    return solution;
}

std::shared_ptr<ModelTransfer> makeComputableScalarObjTrans() {
    return std::make_shared<ComputableScalarObjTrans>();
}

}  // namespace kp
