// The presolve pipeline of the two-block solver.  The order matters: later
// steps rely on the shapes earlier ones leave (bounds broadcast before the
// A*x rewrite, one storage per piece before the bipartition, the objective
// constant taken out last so that it is the first thing put back).
#include <memory>
#include <vector>

#include "Model/ZORV/ModelHandOff.h"
#include "Model/ZORV/presolve/ModelTransfer.h"
#include "Model/ZORV/presolve/PresolveSteps.h"

namespace kp {

std::shared_ptr<ModelTransfer> makeComputableTrans() { return std::make_shared<ComputableTrans>(); }

std::vector<std::shared_ptr<ModelTransfer>> makeBipartitePipeline() {
    return {
        makeSimplifyTrans(),
        makeRemoveUnUsedVarTrans(),
        makeMergeMultiConstrTrans(),
        makeAddBoundForFreeVarTrans(),
        makeComputableTrans(),
        makePropagateTrans(),
        makeEliminateIeqTrans(),
        makePropagateTrans(),
        makeEliminateIeqTrans(),
        makeRemoveUnUsedVarTrans(),
        makeMergeVarBoundTrans(),
        makeComputableTrans(),
        makeMergeOneVarLinObjTrans(),
        makeMergeQPTrans(),
        makeToAvaTrans(),
        makeMergeLinObjTrans(),
        makeRemoveUnUsedVarTrans(),
        makeMergeVarBoundTrans(),
        makeUnitVarObjTrans(),
        makeMergeOneConstrTrans(),
        makeToAxTrans(),
        makeMergeMultiConstrTrans(),
        makeConstrUnSatCheck(),
        makeComputableTrans(),
        makeContinuousVarIdTrans(),
        makeBipartiteTrans(),
        makeComputableTrans(),
        makeRemoveObjShiftTrans(),
    };
}

}  // namespace kp
