// The solver behind solve method 1.  This is the only place that names it,
// so the road (GraphFormRoad.cpp) does not depend on which solver runs.
#include "Model/ZORV/graphform/GraphFormRoad.h"
#include "Model/ZORV/graphform/ScalarProximalSolver.h"

namespace kp {

CheckedGraphFormRunner graphFormRunner() { return &runScalarProximal; }

}  // namespace kp
