#include "Model/ZORV/presolve/MergeVarBoundTrans.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "runtime/SolveStatus.h"

namespace kp {

namespace {

const VarBoundIndicator* asBounds(const ProximalFunctionPtr& p) {
    return dynamic_cast<const VarBoundIndicator*>(p.get());
}

// The block of the first variable (the default block without one), read
// in place instead of through the copy firstVar() makes.
const Memory& firstMemory(const ProximalFunction& f) {
    return f.vars.empty() ? defaultMemory() : f.vars.front().memory();
}

// An indicator made from a row carrying the bounds of many elements counts
// as the several element indicators it stands for.
int indicatorWeight(const VarBoundIndicator& b) { return b.fromElementBounds ? 2 : 1; }

// The blocks that carry two or more indicators.
std::set<Memory> sharedBlocks(const PieceList& pieces) {
    std::map<Memory, int> counts;
    std::set<Memory> shared;
    for (const ProximalFunctionPtr& p : pieces) {
        pollPresolveDeadline();
        const VarBoundIndicator* b = asBounds(p);
        if (b == nullptr) continue;
        int& count = counts[firstMemory(*p)];
        const bool wasShared = count >= 2;
        count += indicatorWeight(*b);
        if (!wasShared && count >= 2) shared.insert(firstMemory(*p));
    }
    return shared;
}

// The first indicator's copy intersected with every further one, in order.
// A group of one is the indicator of a row of element bounds: its copy gets
// the variable a join would give it (the block's elements it bounds, in
// storage order).
std::shared_ptr<VarBoundIndicator> joinGroup(const std::vector<const VarBoundIndicator*>& group) {
    auto joined = std::static_pointer_cast<VarBoundIndicator>(group.front()->clone());
    if (group.size() == 1) joined->normalizeVar();
    else joined->mergeWithAll(std::vector<const VarBoundIndicator*>(group.begin() + 1, group.end()));
    joined->fromElementBounds = false;
    return joined;
}

}  // namespace

bool MergeVarBoundTrans::check(const Model& model, const SolverParams&) {
    const RawModel& m = dynamic_cast<const RawModel&>(model);
    std::set<Memory> seen;
    for (const ProximalFunctionPtr& p : m.pieces) {
        pollPresolveDeadline();
        const VarBoundIndicator* b = asBounds(p);
        if (b == nullptr) continue;
        if (b->fromElementBounds || !seen.insert(firstMemory(*p)).second) return true;
    }
    return false;
}

int MergeVarBoundTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    const std::set<Memory> shared = sharedBlocks(m.pieces);
    // Keyed by the whole-block variable, which orders as its block does.
    std::map<Var, std::vector<const VarBoundIndicator*>> groups;
    PieceList next;
    next.reserve(m.pieces.size());
    // The whole-block variable depends on the block's key and size alone: a
    // run of indicators on one block looks its group up once.
    const Memory* lastBlock = nullptr;
    std::vector<const VarBoundIndicator*>* lastGroup = nullptr;
    for (const ProximalFunctionPtr& p : m.pieces) {
        pollPresolveDeadline();
        const VarBoundIndicator* bounds = asBounds(p);
        const Memory& block = firstMemory(*p);
        if (bounds == nullptr || shared.count(block) == 0) {
            next.push_back(p);
            continue;
        }
        if (lastBlock == nullptr || lastBlock->key != block.key || lastBlock->size != block.size) {
            lastGroup = &groups[Var(block)];
            lastBlock = &block;
        }
        lastGroup->push_back(bounds);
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
