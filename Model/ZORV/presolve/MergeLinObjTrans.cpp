#include "Model/ZORV/presolve/MergeLinObjTrans.h"

#include <memory>
#include <utility>
#include <vector>

#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/BasicPFunModelOps.h"
#include "Model/ZORV/presolve/AffinePieces.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

namespace {

// The affine pieces taken out of the list, in list order; the others keep
// theirs.
PieceList takeAffinePieces(PieceList& pieces) {
    PieceList affine, kept;
    kept.reserve(pieces.size());
    for (ProximalFunctionPtr& p : pieces) (asAffinePiece(p) != nullptr ? affine : kept).push_back(std::move(p));
    pieces = std::move(kept);
    return affine;
}

// The sum of the pieces' forms and the variables they use, in piece order.
std::pair<Linear, std::vector<Var>> sumOfForms(const PieceList& affine) {
    Linear sum;
    std::vector<Var> vars;
    for (const ProximalFunctionPtr& p : affine) {
        pollPresolveDeadline();
        sum.addLinear(asAffinePiece(p)->toLinear());
        vars.insert(vars.end(), p->vars.begin(), p->vars.end());
    }
    sum.simplify();
    return {std::move(sum), std::move(vars)};
}

// The identity pieces of the form (a zero piece over the whole block when
// the form has no variable term); its constant goes into the objective's.
void addMergedPieces(RawModel& m, Linear&& form, const Memory& aux) {
    auto [merged, constant] = linearToBasicPFuns(std::move(form));
    m.constant += constant;
    if (merged.empty()) {
        m.addBasicPFun(BasicPFun(kZeroKind, Var(aux)));
        return;
    }
    for (const BasicPFun& f : merged) m.addObjective(makeSharedBasicPFun(f));
}

}  // namespace

bool MergeLinObjTrans::check(const Model& model, const SolverParams&) {
    const RawModel& m = dynamic_cast<const RawModel&>(model);
    int count = 0;
    for (const ProximalFunctionPtr& p : m.pieces)
        if (asAffinePiece(p) != nullptr && ++count == 2) return true;
    return false;
}

int MergeLinObjTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    PieceList affine = takeAffinePieces(m.pieces);
    if (affine.size() < 2) {
        for (ProximalFunctionPtr& p : affine) m.pieces.push_back(std::move(p));
        return 0;
    }
    auto [sum, vars] = sumOfForms(affine);
    map = makeAuxVarMap(vars);
    sum.substituteVar(map);
    sum.toAxForm();
    sum.mergeTermsByMemory();
    addMergedPieces(m, Linear(sum), map.auxiliary);
    // A constraint found infeasible on the new block ends the solve rather
    // than going on with a model that has no solution.
    if (const int r = m.applyAuxVarMap(map); r != 0) return r;
    return normalizeRawModel(m);
}

KPSolution& MergeLinObjTrans::postsolve(KPSolution& solution) {
    // Nothing was merged in this solve: nothing to write back.
    if (map.ranges.empty()) return solution;
    scatterMergedValues(solution, map);
    return solution;
}

std::shared_ptr<ModelTransfer> makeMergeLinObjTrans() { return std::make_shared<MergeLinObjTrans>(); }

}  // namespace kp
