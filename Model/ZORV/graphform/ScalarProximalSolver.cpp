/*
 * Solves a dense graph-form problem by delegation: an outer solver owns an inner pogs solver and
 * its model, and forwards the loop's hooks to it. Setup tests the density, copies the functions
 * and the matrix, and builds the inner pair. During the loop the outer iteration counter goes
 * down, while residuals, objectives and status come back up; the final point is exported at the
 * end. solveToSolution runs the inner solver's own loop instead and builds the pair if there is
 * none. The hooks use the inner solver without a null test, so a successful setup has to come
 * before them.
 */
#include "Model/ZORV/graphform/ScalarProximalSolver.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Matrix/matrix/assert_report.h"
#include "Model/ZORV/ModelHandOff.h"
#include "Model/ZORV/POGS/cpu/pogs.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/bipartite/BlockMatrix.h"
#include "Model/ZORV/graphform/LAPresolvers.h"
#include "Model/ZORV/graphform/ObjLAModel.h"
#include "runtime/SolveStatus.h"

namespace kp {

// ---- the base of the graph-form solvers ----

POGSSolver::POGSSolver() { solution.reset(); }
POGSSolver::~POGSSolver() = default;
std::int32_t POGSSolver::primalResidualSize() const { return modelNumConstraints(model); }
std::int32_t POGSSolver::dualResidualSize() const { return modelNumVariables(model); }

// ---- the dense copy and the functions ----

namespace {

// Keeps (r, c) as the top-left corner of the current block and lets each block write itself there,
// using the leading dimension of the whole matrix. With m = 3 and n = 4, a block starting at row
// 1, column 2 lands at 1 + 3 * 2 = 7 in column order and at 2 + 4 * 1 = 6 in row order.
template <class T>
void toDense(const BlockMatrix& grid, std::vector<T>& out, bool columnOrder) {
    const std::int64_t m = grid.numRows(), n = grid.numCols();
    // Both factors are 64-bit, so the element count of a large grid does not overflow a 32-bit
    // product.
    out.assign(static_cast<std::size_t>(m * n), T(0));
    const std::vector<std::int32_t> heights = grid.blockRowHeights(), widths = grid.blockColWidths();
    std::int64_t r = 0;
    for (std::int32_t bi = 0; bi < grid.blockRows; ++bi) {
        std::int64_t c = 0;
        for (std::int32_t bj = 0; bj < grid.blockCols; ++bj) {
            const MatrixBlock& b = grid.block(bi, bj);
            const std::int64_t offset = columnOrder ? r + m * c : c + n * r;
            const std::int64_t ld = columnOrder ? m : n;
            if constexpr (std::is_same_v<T, float>) {
                b.writeToFloat(out.data() + offset, ld, columnOrder, true);
            } else {
                b.writeTo(out.data() + offset, ld, columnOrder, true);
            }
            c += widths[static_cast<std::size_t>(bj)];
        }
        r += heights[static_cast<std::size_t>(bi)];
    }
}

bool innerUsable(const ZORV& inner) { return isSolutionUsable(inner.status); }

// The early returns leave solver and model null and only set the status, so a caller has to look
// at the status before it uses the pair. The functions and the matrix are checked before anything
// is configured.
template <class T>
PogsBuild buildPogs(ZORVObjLAModel& la, const SolverParams& runParams) {
    PogsBuild build;
    std::vector<std::shared_ptr<BasicPFun>> f, g;
    const std::int64_t m = la.A.numRows(), n = la.A.numCols();
    // There must be one scalar function per row and one per column: a 3 x 4 matrix needs 3 in f
    // and 4 in g. A function of another type fails in the same way as a wrong count.
    if (!copyAsBasicPFuns(la.f, f) || !copyAsBasicPFuns(la.g, g) || static_cast<std::int64_t>(f.size()) != m ||
        static_cast<std::int64_t>(g.size()) != n) {
        // Not the graph form the pre-solvers promise: nothing to build on.
        build.status = SOLVE_PRE_FAILURE;
        return build;
    }
    // One flag decides both how the buffer is filled and whether 'c' or 'r' is passed below; if
    // the two disagreed, the matrix would be read with its entries in the wrong places.
    const bool columnOrder = la.A.prefersColumnMajor();
    std::vector<T> dense;
    toDense(la.A, dense, columnOrder);
    // A NaN or an infinity would spread through the balancing into every
    // iterate, and in single precision the proximal steps can turn it
    // into zeros that pass the stop test: refuse such a matrix up front.
    if (!std::all_of(dense.begin(), dense.end(), [](T v) { return std::isfinite(v); })) {
        build.status = SOLVE_NAN_FOUND;
        return build;
    }
    auto model = std::make_unique<pogs::DenseModel<T>>(
        pogs::MatrixDense<T>(columnOrder ? 'c' : 'r', static_cast<std::size_t>(m), static_cast<std::size_t>(n),
                             dense.data()));
    model->rowFunctions = std::move(f);
    model->colFunctions = std::move(g);
    auto solver = std::make_unique<pogs::Pogs<T>>();
    // The inner set-up copies A out of `dense`, which goes when this returns.
    build.status = solver->configure(model.get(), runParams);
    // The solver was configured with the plain address of the model. Moving the owning pointers
    // leaves both objects where they are, so that address remains valid in the returned build.
    build.solver = std::move(solver);
    build.model = std::move(model);
    return build;
}

}  // namespace

void blockMatrixToDense(const BlockMatrix& grid, std::vector<double>& out, bool columnOrder) {
    toDense(grid, out, columnOrder);
}
void blockMatrixToDense(const BlockMatrix& grid, std::vector<float>& out, bool columnOrder) {
    toDense(grid, out, columnOrder);
}

bool copyAsBasicPFuns(const std::vector<std::shared_ptr<ProximalFunction>>& list,
                      std::vector<std::shared_ptr<BasicPFun>>& out) {
    out.clear();
    out.reserve(list.size());
    for (const auto& fn : list) {
        // A null entry also gives a null cast result, so it is refused like a function of another
        // type. On false, out still holds the copies made before the refused element.
        const auto* basic = dynamic_cast<const BasicPFun*>(fn.get());
        if (basic == nullptr) return false;
        auto copy = std::make_shared<BasicPFun>(basic->kind, basic->scale, basic->offset, basic->coef);
        // The constructor call above takes no weight, so the source's weight is applied
        // afterwards, as a factor on the one the new object starts with.
        copy->weight *= basic->weight;
        out.push_back(std::move(copy));
    }
    return true;
}

PogsBuild buildPogsFloat(ZORVObjLAModel& la, const SolverParams& p) { return buildPogs<float>(la, p); }
PogsBuild buildPogsDouble(ZORVObjLAModel& la, const SolverParams& p) { return buildPogs<double>(la, p); }

// ---- the outer solver ----

ScalarProximalSolver::ScalarProximalSolver() {
    addTransform(std::make_shared<ToXSidePreSolver>());
    addTransform(std::make_shared<ToScalarPreSolver>());
    addTransform(std::make_shared<EliminateConsPreSolver>());
}

ScalarProximalSolver::~ScalarProximalSolver() {
    // The inner solver was configured with a plain pointer to the inner model, so the model has to
    // outlive it.
    innerSolver.reset();
    innerModel.reset();
}

// The new pair is built before the old one is dropped, so both exist for a moment, and an
// exception from the build leaves the old pair in place. After a failed status the members may be
// null; buildWhenDense cleans up in either case.
std::int32_t ScalarProximalSolver::buildInner(ZORVObjLAModel& la, const SolverParams& runParams) {
    PogsBuild build = runParams.solve_use_base_type == 0 ? buildPogsFloat(la, runParams) : buildPogsDouble(la, runParams);
    dropInner(runParams);
    innerSolver = std::move(build.solver);
    innerModel = std::move(build.model);
    return build.status;
}

std::int32_t ScalarProximalSolver::dropInner(const SolverParams&) {
    // The blocks run the inner iteration: they go with the inner solver.
    subProblemBlocks.clear();
    innerSolver.reset();
    innerModel.reset();
    return 0;
}

// There is no sparse graph-form solver: a matrix that fails the density
// test ends the solve before the loop (SOLVE_PRE_FAILURE) instead of
// leaving a loop without an inner solver.  A consistency report or an
// allocation failure in the build ends it as SOLVE_EXCEPT_ERROR.
std::int32_t ScalarProximalSolver::buildWhenDense(ZORVObjLAModel& la) {
    if (!la.A.isDenseEnough()) {
        dropInner(params);
        return SOLVE_PRE_FAILURE;
    }
    std::int32_t r = 0;
    try {
        r = buildInner(la, params);
    } catch (const pogs::AssertFailure&) {
        r = SOLVE_EXCEPT_ERROR;
    } catch (const std::bad_alloc&) {
        r = SOLVE_EXCEPT_ERROR;
    }
    // Whether the build threw or returned a failure, nothing of an inner pair is kept. A null
    // innerSolver therefore means that none is ready, which is what solveToSolution tests.
    if (r != 0) {
        dropInner(params);
        return r;
    }
    // The outer loop works on the inner solver's own blocks. They are taken over after the build
    // has succeeded, because dropInner, which the build also calls, clears this list.
    subProblemBlocks = innerSolver->subProblemBlocks;
    return 0;
}

std::int32_t ScalarProximalSolver::setup() {
    // The pointer form of the cast gives null for a missing model and for one of another type, so
    // both end as a status and not as an exception.
    auto* la = dynamic_cast<ZORVObjLAModel*>(model);
    if (la == nullptr) return SOLVE_PRE_FAILURE;
    return buildWhenDense(*la);
}

void ScalarProximalSolver::beforeIteration() {
    innerSolver->iter = iter;
    innerSolver->beforeIteration();
}

// The inner solver measures its own iterate, and the results are mirrored into the outer fields.
// Those fields keep the values of the previous call until this one has run.
void ScalarProximalSolver::computeResidual() {
    innerSolver->iter = iter;
    innerSolver->computeResidual();
    primalResidual = innerSolver->primalResidual;
    dualResidual = innerSolver->dualResidual;
    primalObjective = innerSolver->primalObjective;
    almObjective = innerSolver->almObjective;
}

bool ScalarProximalSolver::checkTerminal() {
    const bool stop = innerSolver->checkTerminal();
    // The inner status is taken over on every call, also when the loop goes on.
    status = innerSolver->status;
    return stop;
}

void ScalarProximalSolver::writeBackSolution() {
    innerSolver->iter = iter;
    innerSolver->writeBackSolution();
    solution.status = status;
    if (innerUsable(*innerSolver)) status = innerSolver->status;
    // Without a usable status the record keeps its earlier iteration count, objective and vectors.
    if (!isSolutionUsable(status)) return;
    solution.iterations = iter;
    solution.primalObjective = innerSolver->primalObjective;
    // The exports write through raw pointers, so both vectors need their full length first: one
    // entry per variable and one per constraint of the inner model. The inner z is what ends up in
    // yValues.
    solution.xValues.assign(static_cast<std::size_t>(modelNumVariables(innerModel.get())), 0.0);
    solution.yValues.assign(static_cast<std::size_t>(modelNumConstraints(innerModel.get())), 0.0);
    innerSolver->exportX(solution.xValues.data());
    innerSolver->exportZ(solution.yValues.data());
}

KPSolution ScalarProximalSolver::currentPoint() {
    KPSolution point;
    point.status = status;
    point.iterations = iter;
    point.xValues = innerSolver->getX();
    // Cuts or pads with zeros, so the length equals the inner model's variable count whatever
    // length getX returned.
    point.xValues.resize(static_cast<std::size_t>(modelNumVariables(innerModel.get())), 0.0);
    point.yValues = innerSolver->getZ();
    point.yValues.resize(static_cast<std::size_t>(modelNumConstraints(innerModel.get())), 0.0);
    return point;
}

std::int32_t ScalarProximalSolver::solveAll() { return 0; }

// These sizes and scales replace the model-based ones of the base class, because the residuals
// mirrored by computeResidual are measured by the inner solver on the inner model.
std::int32_t ScalarProximalSolver::primalResidualSize() const { return innerSolver->primalResidualSize(); }
std::int32_t ScalarProximalSolver::dualResidualSize() const { return innerSolver->dualResidualSize(); }
double ScalarProximalSolver::primalScale() const { return innerSolver->primalScale(); }
double ScalarProximalSolver::dualScale() const { return innerSolver->dualScale(); }
void ScalarProximalSolver::onPenaltyChanged(double oldRho, double newRho) {
    innerSolver->onPenaltyChanged(oldRho, newRho);
}

KPSolution ScalarProximalSolver::solveToSolution() {
    KPSolution out;
    out.reset();
    // Building on demand lets this be called without setup. A failed build returns a freshly reset
    // record that carries only the failure status.
    if (innerSolver == nullptr) {
        auto* la = dynamic_cast<ZORVObjLAModel*>(model);
        const std::int32_t s = la == nullptr ? SOLVE_PRE_FAILURE : buildWhenDense(*la);
        if (s != 0) {
            out.status = s;
            return out;
        }
    }
    const std::int32_t r = innerSolver->solveAll();
    out.iterations = innerSolver->iter;
    out.primalObjective = innerSolver->primalObjective;
    // Iterations and objective are reported for every finished run, but x and y stay as the reset
    // left them unless the status is usable.
    if (isSolutionUsable(r)) {
        out.xValues.assign(static_cast<std::size_t>(modelNumVariables(innerModel.get())), 0.0);
        out.yValues.assign(static_cast<std::size_t>(modelNumConstraints(innerModel.get())), 0.0);
        innerSolver->exportX(out.xValues.data());
        innerSolver->exportZ(out.yValues.data());
    }
    out.status = r;
    return out;
}

}  // namespace kp
