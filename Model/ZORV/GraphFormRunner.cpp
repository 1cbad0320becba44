// The solver behind solve method 1.  This is the only place that names it,
// so the road (GraphFormRoad.cpp) does not depend on which solver runs.
#include <iostream>

#include "Model/ZORV/GraphFormRoad.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolverParams.h"

namespace kp {

GraphFormRunner graphFormRunner() {
    return [](ZORVObjLAModel&, SolverParams& params) {
        if (params.verbose_level <= 5) std::cout << "graph-form solve refused: no graph-form solver is built in" << std::endl;
        KPSolution none;
        none.status = SOLVE_PRE_FAILURE;
        return none;
    };
}

}  // namespace kp
