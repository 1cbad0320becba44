#include "Model/ZORV/SolveInput.h"

#include <set>

#include "Model/ZORV/rawmodel/RawModel.h"

SolveInput::SolveInput(kp::RawModel* model) : rawModel(model) { indexVariables(); }

void SolveInput::indexVariables() {
    toSolverIndex.clear();
    fromSolverIndex.clear();
    if (rawModel == nullptr) return;
    // Storage order is the first key of the variable order, so the storages
    // in their own order are the ones the sorted variables show first, in
    // the same order, without copying every view.
    const std::set<kp::Memory> storages = rawModel->memorySet();
    for (const kp::Memory& storage : storages) {
        const int number = static_cast<int>(toSolverIndex.size());
        toSolverIndex.emplace(storage, kp::Memory(storage, number));
    }
    for (const auto& [model, solver] : toSolverIndex) fromSolverIndex.emplace(solver, model);
}

void SolveInput::indexVariableList(const std::vector<kp::Var>& vars) {
    toSolverIndex.clear();
    for (const kp::Var& v : vars) {
        const kp::Memory& storage = v.memory();  // the default block when empty
        if (toSolverIndex.count(storage) != 0) continue;
        const int number = static_cast<int>(toSolverIndex.size());
        toSolverIndex.emplace(storage, kp::Memory(storage, number));
    }
    fromSolverIndex.clear();
    for (const auto& [model, solver] : toSolverIndex) fromSolverIndex.emplace(solver, model);
}
