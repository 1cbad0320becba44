// SolveInput: the normalised raw model handed to the solve driver, with the
// numbering of its variable storages on the solver side.
//
// Every storage of the model gets a solver-side twin of the same type code,
// name and size whose id part is its position 0, 1, 2, ... in first-seen
// order, so solver code can index storages densely.  fromSolverIndex is the
// reverse map, used when the solution is written back.
#pragma once

#include <unordered_map>
#include <vector>

#include "CAS/Memory.h"
#include "CAS/storage/Var.h"

namespace kp {
class RawModel;
}

struct SolveInput {
    SolveInput() = default;
    // Keeps the pointer (not owned) and numbers the model's storages with
    // indexVariables().  Completed together with kp::RawModel, whose
    // allVars() it walks.
    explicit SolveInput(kp::RawModel* model);

    // Renumbers the storages of rawModel's variables (RawModel::allVars, in
    // its order).  Completed together with kp::RawModel.
    void indexVariables();

    // The numbering itself, over a variable list in the order to use: both
    // maps are rebuilt; a storage seen before keeps its number, a variable
    // without storage counts as the default (no-storage) block.
    void indexVariableList(const std::vector<kp::Var>& vars);

    kp::RawModel* rawModel = nullptr;
    std::unordered_map<kp::Memory, kp::Memory> toSolverIndex;
    std::unordered_map<kp::Memory, kp::Memory> fromSolverIndex;
};
