/*
 * Runs the presolve steps that each amount to a single rewrite of a RawModel and pass the status
 * of that rewrite back to the caller. Storage renumbering and the removal of the objective
 * constant also record in apply what they changed, and their postsolve reads that record. The same
 * step object therefore has to serve both calls, with apply first.
 */
#include "Model/ZORV/presolve/SimplePresolveSteps.h"

#include <memory>

#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "runtime/SolveStatus.h"

namespace kp {

namespace {

// The reference cast throws std::bad_cast when the model is not a RawModel, so a step cannot go on
// with the wrong kind of model.
RawModel& raw(Model& model) { return dynamic_cast<RawModel&>(model); }
const RawModel& raw(const Model& model) { return dynamic_cast<const RawModel&>(model); }

// The map with every key renamed through `names`; keys without a new name
// stay as they are.
template <class V>
std::unordered_map<Memory, V> renamedKeys(const std::unordered_map<Memory, V>& values,
                                          const std::unordered_map<Memory, Memory>& names) {
    // The keys of an unordered_map are const, so renaming means filling a second map.
    std::unordered_map<Memory, V> out;
    out.reserve(values.size());
    for (const auto& [key, value] : values) {
        const auto it = names.find(key);
        out.emplace(it == names.end() ? key : it->second, value);
    }
    return out;
}

}  // namespace

// ---- simplify ----

int SimplifyTrans::apply(Model& model, SolverParams&) {
    RawModel& m = raw(model);
    // This call yields no status here; a constraint that cannot hold is reported through the
    // normalisation that follows.
    m.simplifyConstraintForms();
    return normalizeRawModel(m);
}

// ---- form rewrites ----

int ToAvaTrans::apply(Model& model, SolverParams&) { return raw(model).toAvaForm(); }

int ToAxTrans::apply(Model& model, SolverParams&) { return raw(model).toAxForm(); }

// ---- storage renumbering ----

bool ContinuousVarIdTrans::check(const Model& model, const SolverParams&) { return !raw(model).hasContiguousVarIds(); }

int ContinuousVarIdTrans::apply(Model& model, SolverParams&) {
    RawModel& m = raw(model);
    // The numbering below starts from the size of this map, so entries left from an earlier apply
    // would shift every new id.
    forward.clear();
    // Storage order is the first key of the variable order, so numbering
    // the storages in their own order gives what numbering them as the
    // sorted variables first show them did, without sorting every view.
    for (const Memory& old : m.memorySet()) {
        // The size is read before the insertion: the first storage gets 0, the second 1, the third
        // 2.
        const int next = static_cast<int>(forward.size());
        forward.emplace(old, Memory(old, next));
    }
    // Post-solve looks storages up by their new number, so the pairs are turned round: if id 7
    // became 0, forward maps 7 to 0 and backward 0 to 7.
    backward.clear();
    for (const auto& [from, to] : forward) backward.emplace(to, from);
    return m.renumberMemories(forward);
}

KPSolution& ContinuousVarIdTrans::postsolve(KPSolution& solution) {
    solution.scalarValues = renamedKeys(solution.scalarValues, backward);
    solution.vectorValues = renamedKeys(solution.vectorValues, backward);
    solution.auxValues = renamedKeys(solution.auxValues, backward);
    return solution;
}

// ---- objective constant ----

bool RemoveObjShiftTrans::check(const Model& model, const SolverParams&) {
    return !(model.objectiveOffset() == 0.0);
}

int RemoveObjShiftTrans::apply(Model& model, SolverParams&) {
    RawModel& m = raw(model);
    // The constant has to be saved before it is zeroed, or post-solve would add back 0.
    shift = m.constant;
    m.constant = 0.0;
    return 0;
}

KPSolution& RemoveObjShiftTrans::postsolve(KPSolution& solution) {
    if (!isSolutionUsable(solution.status)) return solution;
    // Both objectives move by the same amount, so their difference stays as solved: with a shift
    // of 5, values 12 and 11 become 17 and 16.
    solution.primalObjective += shift;
    solution.dualObjective += shift;
    return solution;
}

// ---- factories ----

std::shared_ptr<ModelTransfer> makeSimplifyTrans() { return std::make_shared<SimplifyTrans>(); }
std::shared_ptr<ModelTransfer> makeContinuousVarIdTrans() { return std::make_shared<ContinuousVarIdTrans>(); }
std::shared_ptr<ModelTransfer> makeToAvaTrans() { return std::make_shared<ToAvaTrans>(); }
std::shared_ptr<ModelTransfer> makeToAxTrans() { return std::make_shared<ToAxTrans>(); }
std::shared_ptr<ModelTransfer> makeRemoveObjShiftTrans() { return std::make_shared<RemoveObjShiftTrans>(); }

}  // namespace kp
