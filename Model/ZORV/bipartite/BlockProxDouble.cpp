#include "Model/ZORV/bipartite/BlockProxDouble.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/Exception.h"
#include "runtime/SolverParams.h"

namespace kp {

namespace {

constexpr const char* kSite = "Model/ZORV/BlockProxDouble";

// The scale of an element that no coupling reaches: a step so large that
// the piece's own proximal map alone decides the element.
constexpr double kUnreachedScale = 1e-160;

// The share of the input's change an inexact proximal point may miss by.
constexpr double kInexactShare = 0.3;

bool allZero(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return x == 0.0; });
}

// Sum of squares of each column of E, added to sums[offset + j].
void addColumnSquares(const trelm::Matrix& E, double* sums) {
    std::vector<int> colStarts, rowIdx;
    std::vector<double> vals;
    E.toCSC(colStarts, rowIdx, vals, trelm::kGeneralTag);
    for (std::size_t j = 0; j + 1 < colStarts.size(); ++j)
        for (int p = colStarts[j]; p < colStarts[j + 1]; ++p)
            sums[j] += vals[static_cast<std::size_t>(p)] * vals[static_cast<std::size_t>(p)];
}

}  // namespace

BiProxDouble::BiProxDouble(const SolverParams& params, ValueManager& manager, ProximalFunctionPtr function,
                           bool isFirstSide, PieceQuadratics quadratics)
    : ZORVProx<double>(params, manager, std::move(function), isFirstSide), quadratics(std::move(quadratics)) {
    proxOp = this->function->proxOp();
    inexact = dynamic_cast<InexactProx*>(this->function.get());
    elementCount = varElementCount(*this->function);
    offsets.assign(memories.size(), 0);
    int32_t offset = 0;
    for (std::size_t k = 0; k < memories.size(); ++k) {
        offsets[k] = offset;
        const auto b = static_cast<int32_t>(firstBlock + k);
        offset += isFirstSide ? manager.xBlockSize(b) : manager.zBlockSize(b);
    }
}

BiProxDouble::~BiProxDouble() = default;

bool BiProxDouble::needsLinearSystem() const {
    if (quadratics.isQuadratic && quadratics.isQuadratic(*function)) return true;
    return std::any_of(couplings.begin(), couplings.end(),
                       [](const ProxCoupling& c) { return !c.ownCoef->atMostOneNonzeroPerRow(); });
}

void BiProxDouble::setUp() {
    useLinearSystem = needsLinearSystem();
    const auto n = static_cast<std::size_t>(elementCount);
    scale.assign(n, kUnreachedScale);
    elementSteps.assign(n, 0.0);
    work.assign(n, 0.0);
    if (useLinearSystem) {
        buildLinSolver();
        return;
    }
    int32_t largest = 0;
    for (const ProxCoupling& c : couplings) largest = std::max(largest, rowsOf(c));
    residualBuffer.assign(static_cast<std::size_t>(largest), 0.0);
    computeElementScale();
}

// Only a piece with a quadratic model can be solved through the linear
// system: its P fixes the order and its q the linear part.  Anything else
// would leave the system without a matrix or silently drop the function.
void BiProxDouble::buildLinSolver() {
    if (!quadratics.isAffineOrQuadratic || !quadratics.isAffineOrQuadratic(*function))
        ZORV_RAISE(ObjNotProximable, kSite, 78, "a piece solved as a linear system is neither affine nor quadratic");
    if (!quadratics.quadraticForm)
        ZORV_RAISE(ObjNotProximable, kSite, 79, "a quadratic piece has no quadratic form to solve with");
    PieceQuadraticModel model = quadratics.quadraticForm(*function);
    if (!model.P) ZORV_RAISE(ObjNotProximable, kSite, 81, "a quadratic piece has no matrix of its quadratic form");
    if (model.P->rows != elementCount || model.P->cols != elementCount)
        ZORV_RAISE(DimConsistentException, kSite, 82,
                   "the matrix of a quadratic piece does not match its " + std::to_string(elementCount) + " elements");
    if (allZero(model.q)) model.q.clear();
    QP::LinSolver::MatrixList E;
    std::size_t rows = 0;
    for (const ProxCoupling& c : couplings) {
        if (c.ownCoef->cols != elementCount)
            ZORV_RAISE(DimConsistentException, kSite, 87,
                       "a constraint's coefficients do not match the " + std::to_string(elementCount) +
                           " elements of the piece they couple");
        E.push_back(c.ownCoef);
        rows += static_cast<std::size_t>(rowsOf(c));
    }
    residualBuffer.assign(rows, 0.0);
    const bool scalarPenalty = !params->constr_penalty_is_constr_wise;
    // "linear_system_solver": 2 asks for the indirect solver; 1 (direct, the
    // default) and 0 let the factory pick the direct form by predicted fill.
    const int method = params->linsys_solve_method == 2 ? 1 : 0;
    const bool warn = params->verbose_level <= 2;
    linSolver = makeLinSolver(method, model.P, model.q.empty() ? nullptr : model.q.data(), scalarPenalty, E, warn);
    // Every solve starts from the block's current value: the diagonal shift
    // becomes a proximal term around it and leaves the optimum in place.
    if (linSolver) linSolver->setShiftCompensation(true);
}

void BiProxDouble::computeElementScale() {
    std::vector<double> sums(static_cast<std::size_t>(elementCount), 0.0);
    for (const ProxCoupling& c : couplings)
        addColumnSquares(*c.ownCoef, sums.data() + offsets[static_cast<std::size_t>(c.ownBlock)]);
    if (auto* batch = dynamic_cast<BatchScalarProxFun*>(function.get())) batchProxOp = batch->batchProxOp();
    // An element-wise piece that hands out no batch operator is served by
    // its common-step operator below.
    if (batchProxOp) {
        for (std::size_t i = 0; i < sums.size(); ++i) scale[i] = 1.0 / (scale[i] + sums[i]);
        return;
    }
    // One step serves every element: exact only when the couplings weigh
    // every element alike (scaled identities, permutations of one value).
    const double first = sums.empty() ? 0.0 : sums[0];
    for (double s : sums)
        if (std::fabs(s - first) > 1e-12 * std::max(std::fabs(first), std::fabs(s)))
            ZORV_RAISE(
                ObjNotProximable, kSite, 112,
                "the constraints on a piece weight its elements unequally, which its proximal step does not take");
    if (!scale.empty()) scale[0] = 1.0 / (1e-60 + first);
    // A piece that hands out no proximal map (a quadratic has none: it is
    // solved through its linear system) can not be solved element-wise.
    if (!proxOp && elementCount > 0)
        util::raiseAt<ObjNotProximable>(
            kSite, 114,
            "the objective piece " + function->name() + " has no proximal map and no quadratic model to solve it by");
}

bool BiProxDouble::solve() { return useLinearSystem ? solveLinearSystem() : solveElementwise(); }

bool BiProxDouble::solveLinearSystem() {
    std::size_t offset = 0;
    for (const ProxCoupling& c : couplings) {
        couplingResidual(c, residualBuffer.data() + offset);
        offset += static_cast<std::size_t>(rowsOf(c));
    }
    // The second side solves into work, started from the block's value.
    if (!isFirstSide) std::copy(values, values + elementCount, work.begin());
    double* target = isFirstSide ? values : work.data();
    const QP::SubSolverSettings settings = QP::SubSolverSettings::fromParams(*params);
    bool ok = false;
    if (params->constr_penalty_is_constr_wise) {
        for (std::size_t k = 0; k < couplings.size(); ++k)
            penalties[k] = manager->constraintPenalty(couplings[k].constraint);
        ok = linSolver->solveForPenalties(settings, penalties.data(), residualBuffer.data(), target, target);
    } else {
        ok = linSolver->solveForPenalty(settings, manager->penalty(), residualBuffer.data(), target, target);
    }
    // The solvers leave `out` untouched when they fail: the block keeps its
    // value and nothing stale is copied in.
    if (!ok) return false;
    if (!isFirstSide) store(work.data(), elementCount);
    return true;
}

bool BiProxDouble::solveElementwise() {
    std::fill(work.begin(), work.end(), 0.0);
    for (const ProxCoupling& c : couplings) {
        couplingResidual(c, residualBuffer.data());
        c.ownCoef->multiplyTransDouble(residualBuffer.data(), 1.0, 1.0,
                                       work.data() + offsets[static_cast<std::size_t>(c.ownBlock)], false);
    }
    const double rho = manager->penalty();
    if (batchProxOp) {
        for (std::size_t j = 0; j < work.size(); ++j) {
            work[j] = -scale[j] * work[j];
            elementSteps[j] = scale[j] / rho;
        }
        batchProxOp(elementSteps.data(), work.data());
    } else if (!work.empty()) {
        const double s = scale[0];
        for (double& w : work) w = -s * w;
        if (inexact) askAccuracy();
        proxOp(s / rho, work.data());
    }
    store(work.data(), elementCount);
    return true;
}

// The first call has no earlier input: the input itself sets the scale.
// The request never drops to 0, which would ask for a solve to the limit
// of the inner iteration at every outer step once the input settles.
void BiProxDouble::askAccuracy() {
    double change = 0.0;
    if (lastProxInput.size() != work.size()) {
        for (double w : work) change += w * w;
        lastProxInput = work;
    } else {
        for (std::size_t i = 0; i < work.size(); ++i) {
            const double d = work[i] - lastProxInput[i];
            change += d * d;
            lastProxInput[i] = work[i];
        }
    }
    inexact->setProxAccuracy(std::max(kInexactShare * std::sqrt(change), std::numeric_limits<double>::min()));
}

}  // namespace kp
