#include "Model/ZORV/ModelHandOff.h"

#include <stdexcept>

#include "Model/ZORV/AutoBGSolver.h"
#include "Model/ZORV/DecomposeSolver.h"
#include "Model/ZORV/KPSolution.h"

namespace kp {

namespace {

[[noreturn]] void notLinkedIn(const char* what) {
    throw std::logic_error(std::string(what) + ": the model classes are not part of this build");
}

}  // namespace

double modelObjectiveScale(const Model* model) {
    if (model == nullptr) return 1.0;
    notLinkedIn("Model::objectiveScale");
}

double modelObjectiveOffset(const Model* model) {
    if (model == nullptr) return 0.0;
    notLinkedIn("Model::objectiveOffset");
}

std::int32_t modelNumVariables(const Model* model) {
    if (model == nullptr) return 0;
    notLinkedIn("Model::numVariables");
}

std::int32_t modelNumConstraints(const Model* model) {
    if (model == nullptr) return 0;
    notLinkedIn("Model::numConstraints");
}

bool modelKeepsForReport(const Model* model) {
    if (model == nullptr) return false;
    notLinkedIn("Model::keepForReport");
}

std::shared_ptr<Model> copyModelForReport(const Model* model) {
    if (model == nullptr) return nullptr;
    notLinkedIn("model copy");
}

bool modelHasImplicitDomainPiece(const Model* model) {
    if (model == nullptr) return false;
    notLinkedIn("RawModel::hasPDPiece");
}

bool modelHasImplicitDomainPieceExceptBounds(const Model* model) {
    if (model == nullptr) return false;
    notLinkedIn("RawModel::hasPDPieceExceptBounds");
}

bool modelResidualNorms(const Model* model, const KPSolution&, double&, double&) {
    if (model == nullptr) return false;
    notLinkedIn("RawModel::residualNorms");
}

std::string transferName(const ModelTransfer&) { notLinkedIn("ModelTransfer::name"); }
std::int32_t runTransfer(ModelTransfer&, Model&, SolverParams&) { notLinkedIn("ModelTransfer::run"); }
bool transferApplied(const ModelTransfer&) { notLinkedIn("ModelTransfer applied flag"); }
KPSolution postsolveTransfer(ModelTransfer&, const KPSolution&) { notLinkedIn("ModelTransfer::postsolve"); }

bool rawModelHasNonConvexPiece(const RawModel&) { notLinkedIn("RawModel objective pieces"); }
std::shared_ptr<RawModel> copyRawModel(const RawModel&) { notLinkedIn("RawModel copy"); }
Model* asModel(RawModel* model) {
    if (model == nullptr) return nullptr;
    notLinkedIn("RawModel as Model");
}
std::vector<std::shared_ptr<ModelTransfer>> makeBipartitePipeline() { return {}; }

std::unique_ptr<ZORV> makeBipartiteSolver() { return std::make_unique<AutoBGSolver>(); }

BipartiteModel bipartiteModelOf(const Model* model) {
    if (model == nullptr) return {};
    notLinkedIn("RawModel parts");
}

}  // namespace kp
