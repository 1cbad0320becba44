// Factories of the presolve steps of the two-block solver, one per step
// class.  Each returns a new step object; the pipeline and the
// computable-objective group build their steps through these.
#pragma once

#include <memory>
#include <vector>

namespace kp {

class ModelTransfer;

std::shared_ptr<ModelTransfer> makeSimplifyTrans();
std::shared_ptr<ModelTransfer> makeRemoveUnUsedVarTrans();
std::shared_ptr<ModelTransfer> makeMergeMultiConstrTrans();
std::shared_ptr<ModelTransfer> makeAddBoundForFreeVarTrans();
std::shared_ptr<ModelTransfer> makePropagateTrans();
std::shared_ptr<ModelTransfer> makeEliminateIeqTrans();
std::shared_ptr<ModelTransfer> makeMergeVarBoundTrans();
std::shared_ptr<ModelTransfer> makeMergeOneVarLinObjTrans();
std::shared_ptr<ModelTransfer> makeMergeQPTrans();
std::shared_ptr<ModelTransfer> makeToAvaTrans();
std::shared_ptr<ModelTransfer> makeMergeLinObjTrans();
std::shared_ptr<ModelTransfer> makeUnitVarObjTrans();
std::shared_ptr<ModelTransfer> makeMergeOneConstrTrans();
std::shared_ptr<ModelTransfer> makeToAxTrans();
std::shared_ptr<ModelTransfer> makeConstrUnSatCheck();
std::shared_ptr<ModelTransfer> makeContinuousVarIdTrans();
std::shared_ptr<ModelTransfer> makeBipartiteTrans();
std::shared_ptr<ModelTransfer> makeRemoveObjShiftTrans();
std::shared_ptr<ModelTransfer> makeSharedObjVarTrans();
std::shared_ptr<ModelTransfer> makeComputableQuadObjTrans();
std::shared_ptr<ModelTransfer> makeComputableScalarObjTrans();
std::shared_ptr<ModelTransfer> makeFillZeroObjTrans();

// The computable-objective group with its own four children.
std::shared_ptr<ModelTransfer> makeComputableTrans();

}  // namespace kp
