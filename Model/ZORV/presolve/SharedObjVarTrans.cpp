#include <algorithm>
#include <memory>

#include "CAS/IdAble.h"
#include "CAS/storage/VarIndexMap.h"
#include "Model/ZORV/ProximalLib/Predicates.h"
#include "Model/ZORV/presolve/ComputableObjSteps.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/presolve/StepVarIds.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

namespace {

bool sharesWith(const VarIndexMap& seen, const std::vector<Var>& vars) {
    return std::any_of(vars.begin(), vars.end(), [&](const Var& v) { return seen.intersectsVar(v); });
}

void remember(VarIndexMap& seen, const Var& v) {
    if (!v.isEmpty()) seen.add(v);
}

// Moves the piece onto copies of its variables that meet an earlier piece,
// recording (copy, source) for each.
void separate(ProximalFunctionPtr& piece, VarIndexMap& seen, CopyPairs& pairs) {
    std::vector<Var> vars = piece->vars;
    if (!sharesWith(seen, vars)) {
        for (const Var& v : vars) remember(seen, v);
        return;
    }
    for (Var& v : vars) {
        if (!seen.intersectsVar(v)) {
            remember(seen, v);
            continue;
        }
        Var copy = v.makeCopyVar(takeValueId());
        pairs.emplace_back(copy, v);
        v = std::move(copy);
    }
    ProximalFunctionPtr moved = piece->clone();
    moved->setVars(vars);
    piece = std::move(moved);
}

}  // namespace

bool SharedObjVarTrans::check(const Model& model, const SolverParams&) {
    return !dynamic_cast<const RawModel&>(model).objectiveVarsDisjoint();
}

int SharedObjVarTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    // A constraint that cannot hold ends the presolve here.
    if (const int r = normalizeRawModel(m); r != 0) return r;
    maxId = largestVarId(m);

    // Affine and quadratic pieces keep the shared originals: the solver
    // handles them in closed form over any coupling.
    partitionPieces(m.pieces.begin(), m.pieces.end(),
                    [](const ProximalFunction& f) { return isAffineOrQuadratic(f); });
    VarIndexMap seen;
    CopyPairs pairs;
    for (ProximalFunctionPtr& piece : m.pieces) {
        pollPresolveDeadline();
        if (piece != nullptr && !piece->vars.empty()) separate(piece, seen, pairs);
    }
    for (const auto& [copy, source] : pairs) m.constraints.emplace_back(source, copy);
    return 0;
}

KPSolution& SharedObjVarTrans::postsolve(KPSolution& solution) {
    eraseValuesAbove(solution, maxId);
    return solution;
}

std::shared_ptr<ModelTransfer> makeSharedObjVarTrans() { return std::make_shared<SharedObjVarTrans>(); }

}  // namespace kp
