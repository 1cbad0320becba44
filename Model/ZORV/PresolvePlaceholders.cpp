// Stand-ins for the presolve steps that are not built yet.  Each has the
// step's own name and never has work, so the pipeline keeps its order and
// option switches while the step itself changes nothing.  Building a step
// means defining its factory in the step's own file and deleting its line
// here.
#include "Model/ZORV/ModelTransfer.h"
#include "Model/ZORV/PresolveSteps.h"

namespace kp {

namespace {

class PlaceholderTrans : public ModelTransfer {
public:
    explicit PlaceholderTrans(const char* stepName) : stepName(stepName) {}
    const char* name() const override { return stepName; }
    bool check(const Model&, const SolverParams&) override { return false; }
    int apply(Model&, SolverParams&) override { return 0; }

private:
    const char* stepName;
};

}  // namespace

#define ZORV_PRESOLVE_PLACEHOLDER(Step) \
    std::shared_ptr<ModelTransfer> make##Step() { return std::make_shared<PlaceholderTrans>(#Step); }

ZORV_PRESOLVE_PLACEHOLDER(MergeVarBoundTrans)
ZORV_PRESOLVE_PLACEHOLDER(MergeOneVarLinObjTrans)
ZORV_PRESOLVE_PLACEHOLDER(MergeLinObjTrans)

#undef ZORV_PRESOLVE_PLACEHOLDER

}  // namespace kp
