/*
 * Forwards the solver core's questions to the model's virtual methods, or, where a raw model alone
 * can answer, through a dynamic_cast that gives null for a null pointer and for other model kinds
 * alike. Presolve steps are run, queried and undone by plain forwarding, with two forms of undoing
 * that differ in who owns the result.
 */
#include "Model/ZORV/ModelHandOff.h"

#include <algorithm>
#include <tuple>

#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/admm/DecomposeSolver.h"
#include "Model/ZORV/bipartite/AutoBGSolver.h"
#include "Model/ZORV/presolve/ModelTransfer.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

namespace {

// The raw model, when the model is one.
const RawModel* asRaw(const Model* model) { return dynamic_cast<const RawModel*>(model); }

}  // namespace

double modelObjectiveScale(const Model* model) { return model == nullptr ? 1.0 : model->objectiveScale(); }
double modelObjectiveOffset(const Model* model) { return model == nullptr ? 0.0 : model->objectiveOffset(); }

std::int32_t modelNumVariables(const Model* model) {
    // The 64-bit count is narrowed here, so it must not exceed 2147483647.
    return model == nullptr ? 0 : static_cast<std::int32_t>(model->numVariables());
}

std::int32_t modelNumConstraints(const Model* model) {
    return model == nullptr ? 0 : static_cast<std::int32_t>(model->numConstraints());
}

bool modelKeepsForReport(const Model* model) { return model != nullptr && model->keepForReport(); }

std::shared_ptr<Model> copyModelForReport(const Model* model) {
    // A model of another kind also ends in null, so callers must test the result even when they
    // passed a model.
    if (const RawModel* raw = asRaw(model)) return std::make_shared<RawModel>(*raw);
    return nullptr;
}

bool modelHasImplicitDomainPiece(const Model* model) {
    const RawModel* raw = asRaw(model);
    return raw != nullptr && raw->hasImplicitDomainPiece();
}

bool modelHasImplicitDomainPieceExceptBounds(const Model* model) {
    const RawModel* raw = asRaw(model);
    return raw != nullptr && raw->hasImplicitDomainPieceExceptBounds();
}

bool modelResidualNorms(const Model* model, const KPSolution& solution, double& norm1, double& norm2) {
    const RawModel* raw = asRaw(model);
    // Neither norm is written on this path, so read them after a true result only.
    if (raw == nullptr) return false;
    std::tie(norm1, norm2) = raw->residualNorms(solution);
    return true;
}

std::string transferName(const ModelTransfer& step) { return step.name(); }
std::int32_t runTransfer(ModelTransfer& step, Model& model, SolverParams& params) { return step.run(model, params); }
bool transferApplied(const ModelTransfer& step) { return step.applied; }

void postsolveTransferInPlace(ModelTransfer& step, KPSolution& solution) {
    KPSolution& result = step.postsolve(solution);
    // The step may return its argument or another solution; comparing addresses skips a needless
    // self-assignment in the first case.
    if (&result != &solution) solution = result;
}

KPSolution postsolveTransfer(ModelTransfer& step, const KPSolution& solution) {
    // The step takes a mutable reference, so it works on a local copy and the caller's solution
    // stays intact. Returning by value matters, since the reference may point to that local.
    KPSolution result = solution;
    return step.postsolve(result);
}

bool rawModelHasNonConvexPiece(const RawModel& model) {
    return std::any_of(model.pieces.begin(), model.pieces.end(),
                       [](const ProximalFunctionPtr& f) { return f != nullptr && !f->isConvex(); });
}

std::shared_ptr<RawModel> copyRawModel(const RawModel& model) { return std::make_shared<RawModel>(model); }
// The conversion to the base needs the full class definition, which callers with the forward
// declaration alone lack.
Model* asModel(RawModel* model) { return model; }

std::unique_ptr<ZORV> makeBipartiteSolver() { return std::make_unique<AutoBGSolver>(); }

}  // namespace kp
