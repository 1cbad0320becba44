// kp::ScalarProximalSolver: solve method 1, the graph-form road.
//
// It takes the linear-algebra model kp::ZORVObjLAModel, lets its three
// pre-solvers reshape it into
//
//     minimize f(y) + g(x)  subject to  y = A x
//
// (one scalar kp::BasicPFun per row of A in f, one per column in g), copies
// A densely and builds an inner pogs::Pogs in single precision (the
// default of solve_use_base_type) or double.  The ordinary loop of the
// solver base then drives the inner iteration as its one sub-problem; at
// the end the inner status, objective, x and y reach the solution record.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/admm/ZORV.h"
#include "runtime/IterationLog.h"

struct SolveInput;
struct SolveReport;

namespace kp {

class BasicPFun;
class BlockMatrix;
class Model;
class ProximalFunction;
struct ZORVObjLAModel;

// The base of the graph-form solvers: residual sizes from the model, and a
// run of the inner solver's own loop straight into a solution.
class POGSSolver : public ZORV {
public:
    POGSSolver();
    ~POGSSolver() override;
    std::int32_t primalResidualSize() const override;
    std::int32_t dualResidualSize() const override;
    // A refused success leaves the penalty to the graph-form solver's own
    // rules: its penalty scales a different splitting, and the raise that
    // helps the bipartite-block solver's rows stalls it.
    void onSuccessRefused() override {}
    virtual KPSolution solveToSolution() = 0;
};

// What a build of the inner solver hands back: status 0 when ready.
struct PogsBuild {
    std::int32_t status = 0;
    std::unique_ptr<ZORV> solver;
    std::unique_ptr<Model> model;
};

class ScalarProximalSolver : public POGSSolver {
public:
    ScalarProximalSolver();
    // The inner solver first, then its model.
    ~ScalarProximalSolver() override;

    // The inner solver follows the outer iteration counter, so that its
    // penalty rule (which waits on the counter) takes part in the solve.
    void beforeIteration() override;
    // Density test, inner build, and the inner iteration as block 0.
    std::int32_t setup() override;
    void computeResidual() override;
    bool checkTerminal() override;
    void writeBackSolution() override;
    // The inner solver's x and y, unscaled, in xValues and yValues; the
    // inner state stays.
    KPSolution currentPoint() override;
    std::int32_t solveAll() override;
    std::int32_t primalResidualSize() const override;
    std::int32_t dualResidualSize() const override;
    double primalScale() const override;
    double dualScale() const override;
    void onPenaltyChanged(double oldRho, double newRho) override;
    // The inner solver's own loop; the returned record carries its status.
    KPSolution solveToSolution() override;

    // Builds the inner pair for the precision of solve_use_base_type and
    // replaces the current one; the build's status.
    std::int32_t buildInner(ZORVObjLAModel& laModel, const SolverParams& runParams);
    std::int32_t dropInner(const SolverParams& runParams);

    std::unique_ptr<Model> innerModel;
    std::unique_ptr<ZORV> innerSolver;

private:
    std::int32_t buildWhenDense(ZORVObjLAModel& laModel);
};

PogsBuild buildPogsFloat(ZORVObjLAModel& laModel, const SolverParams& runParams);
PogsBuild buildPogsDouble(ZORVObjLAModel& laModel, const SolverParams& runParams);

// Fresh scalar functions with the kind, a, b, c and weight of each
// element; false when some element is not a kp::BasicPFun.
bool copyAsBasicPFuns(const std::vector<std::shared_ptr<ProximalFunction>>& list,
                      std::vector<std::shared_ptr<BasicPFun>>& out);

// The dense m x n copy of a grid, column-major when columnOrder (leading
// dimension m), else row-major (leading dimension n).
void blockMatrixToDense(const BlockMatrix& grid, std::vector<double>& out, bool columnOrder);
void blockMatrixToDense(const BlockMatrix& grid, std::vector<float>& out, bool columnOrder);

// One configured run of `solver` on the linear-algebra model, as
// runSolver does it for the raw model.
void runScalarProximalSolver(SolveReport& report, ZORVObjLAModel& model, ZORV& solver, SolverParams& params,
                             const std::vector<LogColumnSpec>& columns);

// The runner of solve method 1 (GraphFormRoad.h): a ScalarProximalSolver
// configured on the model and run under the driver's run wrapper, with the
// driver's log columns; the run's solution with its status and seconds.  A
// success stands only when `check` (when set) accepts the run's point.
KPSolution runScalarProximal(ZORVObjLAModel& model, SolverParams& params, const SuccessCheck& check = {});

}  // namespace kp
