#include "Model/ZORV/ModelHandOff.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "Model/ZORV/AutoBGSolver.h"
#include "Model/ZORV/DecomposeSolver.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/RawModel.h"

namespace kp {

namespace {

[[noreturn]] void notLinkedIn(const char* what) {
    throw std::logic_error(std::string(what) + ": the presolve steps are not part of this build");
}

// The raw model, when the model is one.
const RawModel* asRaw(const Model* model) { return dynamic_cast<const RawModel*>(model); }

}  // namespace

double modelObjectiveScale(const Model* model) { return model == nullptr ? 1.0 : model->objectiveScale(); }
double modelObjectiveOffset(const Model* model) { return model == nullptr ? 0.0 : model->objectiveOffset(); }

std::int32_t modelNumVariables(const Model* model) {
    return model == nullptr ? 0 : static_cast<std::int32_t>(model->numVariables());
}

std::int32_t modelNumConstraints(const Model* model) {
    return model == nullptr ? 0 : static_cast<std::int32_t>(model->numConstraints());
}

bool modelKeepsForReport(const Model* model) { return model != nullptr && model->keepForReport(); }

std::shared_ptr<Model> copyModelForReport(const Model* model) {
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
    if (raw == nullptr) return false;
    std::tie(norm1, norm2) = raw->residualNorms(solution);
    return true;
}

std::string transferName(const ModelTransfer&) { notLinkedIn("ModelTransfer::name"); }
std::int32_t runTransfer(ModelTransfer&, Model&, SolverParams&) { notLinkedIn("ModelTransfer::run"); }
bool transferApplied(const ModelTransfer&) { notLinkedIn("ModelTransfer applied flag"); }
KPSolution postsolveTransfer(ModelTransfer&, const KPSolution&) { notLinkedIn("ModelTransfer::postsolve"); }

bool rawModelHasNonConvexPiece(const RawModel& model) {
    return std::any_of(model.pieces.begin(), model.pieces.end(),
                       [](const ProximalFunctionPtr& f) { return f != nullptr && !f->isConvex(); });
}

std::shared_ptr<RawModel> copyRawModel(const RawModel& model) { return std::make_shared<RawModel>(model); }
Model* asModel(RawModel* model) { return model; }

// The presolve steps that bring a raw model into the split form; each is
// appended here as it is built.  Until then the solver expects a model that
// is already in that form.
std::vector<std::shared_ptr<ModelTransfer>> makeBipartitePipeline() { return {}; }

std::unique_ptr<ZORV> makeBipartiteSolver() { return std::make_unique<AutoBGSolver>(); }

}  // namespace kp
