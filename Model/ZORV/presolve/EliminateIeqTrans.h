// The presolve step that leaves only equality constraints: a constraint on
// one variable whose coefficient bounds each element separately becomes a
// bound piece of the objective; every other inequality becomes an equality
// with a new slack variable ("aux_x<k>") whose bounds go into the objective.
#pragma once

#include <cstdint>

#include "Model/ZORV/presolve/ModelTransfer.h"

namespace kp {

class RawModel;

class EliminateIeqTrans : public ModelTransfer {
public:
    const char* name() const override { return "EliminateIeqTrans"; }
    // True when some constraint is not an equality.
    bool check(const Model& model, const SolverParams& params) override;
    // Rewrites every inequality, then normalises the model; 2 when the
    // normalisation finds a constraint that cannot hold.  A model without
    // variables raises std::invalid_argument "maxIDValue: empty set".
    int apply(Model& model, SolverParams& params) override;
    // Forgets the slack values (every storage numbered above maxId), for
    // any status.
    KPSolution& postsolve(KPSolution& solution) override;

    // The largest storage id of the model's variables when apply started.
    std::uint64_t maxId = 0;
};

// The close of the rewrite: the normalisation (its status, 2 when a
// constraint cannot hold, is the step's) and then the variable index.
int finishIneqElimination(RawModel& model);

}  // namespace kp
