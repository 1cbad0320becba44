#include <memory>
#include <optional>
#include <unordered_map>

#include "CAS/IdAble.h"
#include "CAS/linear/Constraint.h"
#include "Model/ZORV/presolve/ComputableObjSteps.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/RowPermutationMatrix.h"

namespace kp {

namespace {

bool meets(const Constraint& c, const Memory& m, const IndexRangeList& ranges) {
    for (const LinTerm& t : c.form.terms)
        if (t.overlapsRanges(m, ranges)) return true;
    return false;
}

// The questions of the copy rule, with the objective terms and the
// constraints indexed once for all the variables asked about (the
// constraints only when a variable gets past the objective's test).
class CopyRule {
public:
    explicit CopyRule(const RawModel& m) : model(m), uses(PieceUses::of(m.pieces, ownUses)) {}

    const PieceUses& termUses() const { return uses; }

    // A general function of a vector is computed by its own proximal map,
    // which the solver can only combine with one constraint whose
    // coefficient is a multiple of the identity; anything else needs a copy
    // between them.
    bool needsCopy(const Var& x) const {
        if (!x.hasValidView() || x.isScalar()) return false;
        if (uses.quadraticIn(x) || uses.separableIn(x)) return false;
        if (!byStorage) byStorage = constraintsByStorage(model.constraints);
        const auto it = byStorage->find(x.memory());
        if (it == byStorage->end()) return false;
        const IndexRangeList ranges = x.ranges();
        bool seen = false;
        for (const std::size_t k : it->second) {
            const Constraint& c = model.constraints[k];
            if (!meets(c, x.memory(), ranges)) continue;
            if (seen) return true;
            if (!trelm::isScaledIdentity(c.coefficientOf(x))) return true;
            seen = true;
        }
        return false;
    }

private:
    const RawModel& model;
    std::optional<PieceUses> ownUses;
    const PieceUses& uses;
    mutable std::optional<std::unordered_map<Memory, std::vector<std::size_t>>> byStorage;
};

}  // namespace

bool ComputableQuadObjTrans::check(const Model& model, const SolverParams&) {
    const RawModel& m = dynamic_cast<const RawModel&>(model);
    const CopyRule rule(m);
    // The variables of mergedPieceVars(), without sorting them into a set:
    // only whether one needs a copy counts here.
    return rule.termUses().anyVar([&](const Var& x) { return rule.needsCopy(x); });
}

int ComputableQuadObjTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    copies.clear();
    CopyPairs pairs;
    {
        const CopyRule rule(m);
        for (const Var& x : m.mergedPieceVars()) {
            if (!rule.needsCopy(x)) continue;
            copies.push_back(x.makeCopyVar(takeValueId()));
            pairs.emplace_back(copies.back(), x);
        }
    }
    tieCopiesToSources(m, pairs);
    return 0;
}

KPSolution& ComputableQuadObjTrans::postsolve(KPSolution& solution) {
    dropCopyValues(solution, copies);
    return solution;
}

std::shared_ptr<ModelTransfer> makeComputableQuadObjTrans() { return std::make_shared<ComputableQuadObjTrans>(); }

}  // namespace kp
