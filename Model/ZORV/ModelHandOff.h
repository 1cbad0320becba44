// What the solver core reads of the model classes and the presolve steps,
// gathered behind one narrow set of functions.
//
// The solver base holds its model as an opaque kp::Model pointer and its
// presolve pipeline as opaque kp::ModelTransfer objects; every question it
// asks of them goes through here.  Without a model (a null pointer) each
// query gives the answer of an empty model: scale 1, offset 0, no
// variables, no constraints, no piece with an implicit domain.
//
// The presolve steps (kp::ModelTransfer, ModelTransfer.h) are reached
// through here too; the bipartite pipeline itself is built in
// PresolvePipeline.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SolverParams;

namespace kp {

class Model;
class RawModel;
class ModelTransfer;
class KPSolution;
class ZORV;

double modelObjectiveScale(const Model* model);
double modelObjectiveOffset(const Model* model);
std::int32_t modelNumVariables(const Model* model);
std::int32_t modelNumConstraints(const Model* model);
// Whether a run keeps a copy of the model for its summary.
bool modelKeepsForReport(const Model* model);
// A copy taken before presolve, for the summary; null without a model.
std::shared_ptr<Model> copyModelForReport(const Model* model);
// The model is a kp::RawModel with an objective piece of implicit domain
// (RawModel::hasPDPiece); the second form leaves variable bounds out.
bool modelHasImplicitDomainPiece(const Model* model);
bool modelHasImplicitDomainPieceExceptBounds(const Model* model);
// The constraint violation norms (sum, root mean square) at the solution's
// values; false when the model is not a raw model.
bool modelResidualNorms(const Model* model, const KPSolution& solution, double& norm1, double& norm2);

// One presolve step: its name (the key of its "ModelTransfer" option), its
// run (0 = go on, else a kp::SolveStatus), whether it was applied in this
// solve, and its undoing on a solution.
std::string transferName(const ModelTransfer& step);
std::int32_t runTransfer(ModelTransfer& step, Model& model, SolverParams& params);
bool transferApplied(const ModelTransfer& step);
KPSolution postsolveTransfer(ModelTransfer& step, const KPSolution& solution);
// The same undoing on `solution` itself, without a copy.
void postsolveTransferInPlace(ModelTransfer& step, KPSolution& solution);

// For the solve driver: a non-convex objective piece (null pieces
// skipped), an independent copy of the raw model, and a new bipartite-block
// solver.
bool rawModelHasNonConvexPiece(const RawModel& model);
std::shared_ptr<RawModel> copyRawModel(const RawModel& model);
Model* asModel(RawModel* model);
std::unique_ptr<ZORV> makeBipartiteSolver();
// The presolve steps of the bipartite-block solver, in pipeline order.
std::vector<std::shared_ptr<ModelTransfer>> makeBipartitePipeline();


}  // namespace kp
