// The presolve steps whose work is one model rewrite.  Each is built
// through its factory in PresolveSteps.h; the classes are visible so that
// their post-solve data can be inspected.
#pragma once

#include <unordered_map>

#include "CAS/Memory.h"
#include "Model/ZORV/presolve/ModelTransfer.h"

namespace kp {

// Scales every constraint by its largest coefficient and re-normalises the
// model; 2 when a constraint cannot hold.
class SimplifyTrans : public ModelTransfer {
public:
    const char* name() const override { return "SimplifyTrans"; }
    int apply(Model& model, SolverParams& params) override;
};

// Broadcasts every constraint's bounds to the shape of its form.
class ToAvaTrans : public ModelTransfer {
public:
    const char* name() const override { return "ToAvaTrans"; }
    int apply(Model& model, SolverParams& params) override;
};

// Rewrites every constraint's terms to explicit A*x products.
class ToAxTrans : public ModelTransfer {
public:
    const char* name() const override { return "ToAxTrans"; }
    int apply(Model& model, SolverParams& params) override;
};

// Renumbers the variable storages 0, 1, 2, ... in value-key order, so the
// solver can index its blocks by id; the post-solve puts the old storages
// back into the solution.
class ContinuousVarIdTrans : public ModelTransfer {
public:
    const char* name() const override { return "ContinuousVarIdTrans"; }
    // True unless the ids are already 0 to count - 1.
    bool check(const Model& model, const SolverParams& params) override;
    int apply(Model& model, SolverParams& params) override;
    // Every key of the solution's maps renamed back (for any status); a key
    // this step did not renumber is kept as it is.
    KPSolution& postsolve(KPSolution& solution) override;

    std::unordered_map<Memory, Memory> forward;
    std::unordered_map<Memory, Memory> backward;
};

// Takes the objective constant out of the model, so the solver iterates on
// the pieces alone, and adds it back to the objective values after a usable
// solve.
class RemoveObjShiftTrans : public ModelTransfer {
public:
    const char* name() const override { return "RemoveObjShiftTrans"; }
    // True when the constant is not 0 (NaN included).
    bool check(const Model& model, const SolverParams& params) override;
    int apply(Model& model, SolverParams& params) override;
    KPSolution& postsolve(KPSolution& solution) override;

    double shift = 0.0;
};

}  // namespace kp
