#include "Model/ZORV/MergeVarBoundTrans.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Model/ZORV/PresolveSteps.h"
#include "Model/ZORV/ProximalLib/VarBoundIndicator.h"
#include "Model/ZORV/RawModel.h"
#include "runtime/SolveStatus.h"

namespace kp {

namespace {

const VarBoundIndicator* asBounds(const ProximalFunctionPtr& p) {
    return dynamic_cast<const VarBoundIndicator*>(p.get());
}

// The blocks that carry two or more indicators.
std::set<Memory> sharedBlocks(const PieceList& pieces) {
    std::map<Memory, int> counts;
    std::set<Memory> shared;
    for (const ProximalFunctionPtr& p : pieces)
        if (asBounds(p) != nullptr && ++counts[p->firstVar().memory()] == 2) shared.insert(p->firstVar().memory());
    return shared;
}

// The first indicator's copy intersected with every further one, in order.
std::shared_ptr<VarBoundIndicator> joinGroup(const std::vector<const VarBoundIndicator*>& group) {
    auto joined = std::static_pointer_cast<VarBoundIndicator>(group.front()->clone());
    joined->mergeWithAll(std::vector<const VarBoundIndicator*>(group.begin() + 1, group.end()));
    return joined;
}

}  // namespace

bool MergeVarBoundTrans::check(const Model& model, const SolverParams&) {
    const RawModel& m = dynamic_cast<const RawModel&>(model);
    std::set<Memory> seen;
    for (const ProximalFunctionPtr& p : m.pieces)
        if (asBounds(p) != nullptr && !seen.insert(p->firstVar().memory()).second) return true;
    return false;
}

int MergeVarBoundTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    const std::set<Memory> shared = sharedBlocks(m.pieces);
    // Keyed by the whole-block variable, which orders as its block does.
    std::map<Var, std::vector<const VarBoundIndicator*>> groups;
    PieceList next;
    next.reserve(m.pieces.size());
    for (const ProximalFunctionPtr& p : m.pieces) {
        const VarBoundIndicator* bounds = asBounds(p);
        if (bounds != nullptr && shared.count(p->firstVar().memory()) != 0)
            groups[Var(p->firstVar().memory())].push_back(bounds);
        else
            next.push_back(p);
    }
    for (const auto& [block, group] : groups) {
        std::shared_ptr<VarBoundIndicator> joined = joinGroup(group);
        // The old list is still in place: an infeasible model is left as it was.
        if (!joined->isFeasible()) return SOLVE_INFEASIBLE;
        next.push_back(std::move(joined));
    }
    m.pieces = std::move(next);
    return 0;
}

std::shared_ptr<ModelTransfer> makeMergeVarBoundTrans() { return std::make_shared<MergeVarBoundTrans>(); }

}  // namespace kp
