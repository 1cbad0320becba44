// kp::ModelTransfer: one presolve step of the two-block solver.
//
// A step tells whether it has work on a model (check), rewrites the model in
// place (apply, returning a kp::SolveStatus: 0 goes on, 2 means the model is
// infeasible), and maps a solution of the rewritten model back onto the
// model it was given (postsolve).  run() ties them together and records in
// `applied` whether the step rewrote the model, which is what drives the
// reverse walk of the post-solve.
//
// Steps receive the abstract kp::Model and cast it to kp::RawModel; the
// parameter set is passed through for the interface's sake only.
//
// The write-back helpers at the end are shared by the steps that move
// variable parts onto new storage blocks.
#pragma once

#include <memory>
#include <vector>

#include "CAS/Memory.h"
#include "CAS/storage/Var.h"

class SolverParams;

namespace kp {

class Model;
class KPSolution;
class RawModel;
struct AuxVarMap;

class ModelTransfer {
public:
    ModelTransfer() = default;
    ModelTransfer(const ModelTransfer&) = delete;
    ModelTransfer& operator=(const ModelTransfer&) = delete;
    virtual ~ModelTransfer();

    // The class name without namespace; also the key of the "ModelTransfer"
    // option that can switch the step off.
    virtual const char* name() const = 0;
    // Four flags no caller asks; every step answers false.
    virtual bool isLinear() const { return false; }
    virtual bool isQuadratic() const { return false; }
    virtual bool isConvex() const { return false; }
    virtual bool isExact() const { return false; }
    virtual bool isGroup() const { return false; }

    // True when the step has something to do on this model.
    virtual bool check(const Model& model, const SolverParams& params);
    // Rewrites the model; 0 to go on, 2 when it is found infeasible.
    virtual int apply(Model& model, SolverParams& params) = 0;
    // Clears per-run state; only the group has any.
    virtual void reset() {}
    // Maps the solution back to the model the step received (in place).
    virtual KPSolution& postsolve(KPSolution& solution);

    // check, answered from the raw model's memo when the model has not
    // changed since this kind of step last checked it (while a
    // StepCheckScope is open).
    bool checkOnce(const Model& model, const SolverParams& params);
    // reset, then check (checkOnce); apply only when the check holds, which
    // counts as a change of the model.  A step whose check fails leaves the
    // model untouched, reports 0 and keeps applied false.
    int run(Model& model, SolverParams& params);

    bool applied = false;
};

using ModelTransferPtr = std::shared_ptr<ModelTransfer>;

// While open, the checks of the steps run on a raw model are kept per step
// kind and asked again only after a step changed the model; every change
// must then come from a step's run.  Nothing happens for another model
// (or none).
class StepCheckScope {
public:
    explicit StepCheckScope(Model* model);
    ~StepCheckScope();
    StepCheckScope(const StepCheckScope&) = delete;
    StepCheckScope& operator=(const StepCheckScope&) = delete;

private:
    RawModel* raw;
};

// A step made of child steps, run in order; owns them.
class GroupModelTrans : public ModelTransfer {
public:
    bool isGroup() const override { return true; }
    const std::vector<ModelTransferPtr>& children() const { return steps; }

protected:
    std::vector<ModelTransferPtr> steps;
};

// The objective rewrites that bring a model into computable shape, as one
// step.  Each instance owns its own children.
class ComputableTrans : public GroupModelTrans {
public:
    ComputableTrans();
    // For tests: a group over the given children.
    explicit ComputableTrans(std::vector<ModelTransferPtr> children);

    const char* name() const override { return "ComputableTrans"; }
    // True as soon as one child has work (later children not asked).
    bool check(const Model& model, const SolverParams& params) override;
    // Runs each child that has work on the model as the earlier ones left
    // it; the first non-zero status ends the group.
    int apply(Model& model, SolverParams& params) override;
    void reset() override;
    // The applied children, last to first.
    KPSolution& postsolve(KPSolution& solution) override;
};

// A block that the rewritten model uses in place of parts of earlier
// variables: element k of `replacement` stands for the k-th element of the
// parts concatenated in order (each part rows x cols elements, its own
// element order).
struct ReplacementEntry {
    Memory replacement;
    std::vector<Var> sources;
};

// For a usable status: writes the values of each replacement block back
// onto its parts and drops the replacement from the solution.  Missing or
// short replacement values count as 0.
void scatterReplacementValues(KPSolution& solution, const std::vector<ReplacementEntry>& entries);
// For a usable status: writes the values of the auxiliary block back onto
// the blocks it stands for and drops it; std::out_of_range when the
// solution holds no value for the auxiliary block.
void scatterMergedValues(KPSolution& solution, const AuxVarMap& map);

}  // namespace kp
