#include <memory>

#include "CAS/Constraint.h"
#include "Model/ZORV/ComputableObjSteps.h"
#include "Model/ZORV/PresolveSteps.h"
#include "Model/ZORV/ProximalLib/Predicates.h"
#include "Model/ZORV/RawModel.h"
#include "Model/ZORV/StepVarIds.h"
#include "matrices/RowPermutationMatrix.h"

namespace kp {

namespace {

bool meets(const Constraint& c, const Memory& m, const IndexRangeList& ranges) {
    for (const LinTerm& t : c.form.terms)
        if (t.overlapsRanges(m, ranges)) return true;
    return false;
}

// A general function of a vector is computed by its own proximal map, which
// the solver can only combine with one constraint whose coefficient is a
// multiple of the identity; anything else needs a copy between them.
bool needsCopy(const RawModel& m, const Var& x) {
    if (!x.hasValidView() || x.isScalar()) return false;
    if (isQuadraticIn(m.pieces, x) || onlySeparableIn(m.pieces, x)) return false;
    const Memory& block = x.memory();
    const IndexRangeList ranges = x.ranges();
    bool seen = false;
    for (const Constraint& c : m.constraints) {
        if (!meets(c, block, ranges)) continue;
        if (seen) return true;
        if (!trelm::isScaledIdentity(c.coefficientOf(x))) return true;
        seen = true;
    }
    return false;
}

}  // namespace

bool ComputableQuadObjTrans::check(const Model& model, const SolverParams&) {
    const RawModel& m = dynamic_cast<const RawModel&>(model);
    for (const Var& x : m.mergedPieceVars())
        if (needsCopy(m, x)) return true;
    return false;
}

int ComputableQuadObjTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    copies.clear();
    int nextIndex = static_cast<int>(largestVarId(m) + 1);
    CopyPairs pairs;
    for (const Var& x : m.mergedPieceVars()) {
        if (!needsCopy(m, x)) continue;
        copies.push_back(x.makeCopyVar(nextIndex++));
        pairs.emplace_back(copies.back(), x);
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
