// Construction and set-up of the bipartite-block solver.
#include "Model/ZORV/bipartite/AutoBGSolver.h"

#include <algorithm>
#include <numeric>
#include <cmath>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>

#include "Model/ZORV/ModelHandOff.h"
#include "Model/ZORV/ProximalLib/InexactProx.h"
#include "Model/ZORV/ProximalLib/Predicates.h"
#include "Model/ZORV/ProximalLib/indicators/HyperPlaneIndicator.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/bipartite/BlockProxDouble.h"
#include "Model/ZORV/bipartite/BlockProxHyperPlane.h"
#include "Model/ZORV/bipartite/CouplingScaling.h"
#include "Model/ZORV/bipartite/PieceQuadratics.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/ToMatrix.h"
#include "runtime/SolveLog.h"
#include "runtime/SolveStatus.h"

namespace kp {

namespace {

// The callbacks below are registered by an AutoBGSolver on itself only
// (registerSubSolvers), so the owner is known without a run-time type check, which
// would cost several of them per iteration.
AutoBGSolver& owner(DecomposeSolver* solver) { return static_cast<AutoBGSolver&>(*solver); }

// A failed factorisation or solve leaves the block as it was; iterating
// on stale values would report a wrong point, so the solve ends, and it
// says why (status 8 with its reason, as every stop on a failure).
[[noreturn]] void raiseBlockFailure(const char* side, std::int32_t id) {
    throw std::runtime_error(std::string("the linear system of ") + side + "-block " + std::to_string(id) +
                             " could not be solved: its matrix is singular or indefinite");
}

std::int32_t solveX(DecomposeSolver* solver, std::int32_t id) {
    if (!owner(solver).xProxes[static_cast<std::size_t>(id)]->solve()) raiseBlockFailure("x", id);
    return SOLVE_OPT_SUCCESS;
}

std::int32_t solveZ(DecomposeSolver* solver, std::int32_t id) {
    if (!owner(solver).zProxes[static_cast<std::size_t>(id)]->solve()) raiseBlockFailure("z", id);
    return SOLVE_OPT_SUCCESS;
}

std::int32_t dualStep(DecomposeSolver* solver, std::int32_t) {
    owner(solver).updateDual();
    return SOLVE_OPT_SUCCESS;
}

HyperPlaneData hyperPlaneData(const ProximalFunction& f) {
    const auto& plane = dynamic_cast<const HyperPlaneIndicator&>(f);
    return {plane.coefficients, trelm::evalAsMatrix(plane.lower, true), trelm::evalAsMatrix(plane.upper, true)};
}

std::unique_ptr<ZORVProx<double>> makeBlockProx(const SolverParams& params, ValueManager& manager,
                                                const ProximalFunctionPtr& f, bool isX) {
    if (isHyperPlaneIndicator(*f))
        return std::make_unique<HyperPlaneIndicatorProx>(params, manager, f, isX, hyperPlaneData(*f));
    return std::make_unique<BiProxDouble>(params, manager, f, isX, rawModelPieceQuadratics());
}

// owner[i]: the operator whose function has a variable on block i, -1 for
// none.
std::vector<std::int32_t> blockOwners(const std::vector<std::unique_ptr<ZORVProx<double>>>& proxes,
                                      const std::vector<ProximalFunctionPtr>& functions, std::size_t blocks) {
    std::vector<std::int32_t> owners(blocks, -1);
    for (std::size_t k = 0; k < proxes.size(); ++k)
        for (const Var& v : functions[k]->vars) {
            const auto id = static_cast<std::size_t>(v.memory().idPart());
            if (id < blocks) owners[id] = static_cast<std::int32_t>(k);
        }
    return owners;
}

trelm::MatrixPtr scalar1x1(double v) { return std::make_shared<trelm::ScaleMatrix>(v, 1); }

ProxCoupling scalarProxCoupling(double own, std::int32_t ownBlock, double other, std::int32_t otherBlock, double rhs,
                                bool isX, std::int32_t k) {
    return {scalar1x1(own), ownBlock, scalar1x1(other), otherBlock, scalar1x1(rhs), isX ? 1 : 0, k, rhs == 0.0};
}

// The start value of a non-convex model: u * 2e-4 - 1e-4 with u a 53-bit
// uniform number built from two successive 32-bit draws.
double startValue(std::mt19937& gen) {
    const double a = static_cast<double>(gen());
    const double b = static_cast<double>(gen());
    const double u = (b * 2097152.0 + std::floor(a / 2048.0)) / 9007199254740992.0;
    return u * 2e-4 - 1e-4;
}

bool anyNonConvex(const std::vector<ProximalFunctionPtr>& functions) {
    return std::any_of(functions.begin(), functions.end(), [](const ProximalFunctionPtr& f) { return !f->isConvex(); });
}

void boundStartValues(const std::vector<ProximalFunctionPtr>& functions, std::vector<double>& v) {
    for (const ProximalFunctionPtr& f : functions)
        if (const auto* bounds = dynamic_cast<const VarBoundIndicator*>(f.get()))
            bounds->initialPoint(v.data() + f->segmentOffset);
}


// How many iterations apart the stop rules are read.  Reading them costs
// about one pass over the couplings and the pieces' values.  An iteration
// of a model with a piece whose proximal point comes from an inner
// iteration costs several such passes, so its rules are read more often:
// it stops within a few iterations of meeting them instead of running up
// to 24 costly iterations past that.
constexpr std::int32_t kStopGate = 25;
constexpr std::int32_t kInnerIterationStopGate = 5;

std::int32_t chooseStopGate(const BipartiteModel& m) {
    for (const auto* side : {&m.xFunctions, &m.zFunctions})
        for (const ProximalFunctionPtr& f : *side)
            if (dynamic_cast<const InexactProx*>(f.get())) return kInnerIterationStopGate;
    return kStopGate;
}

}  // namespace

AutoBGSolver::AutoBGSolver() {
    for (std::shared_ptr<ModelTransfer>& step : makeBipartitePipeline()) addTransform(std::move(step));
    addStrategy("rho", std::make_unique<RhoBounderStrategy>(this));
    addStrategy("rho", std::make_unique<NonConvexRhoReduceStrategy>(this));
    addStrategy("rho", std::make_unique<DefaultRhoUpdateStrategy>(this));
    addStrategy("rho", std::make_unique<RhoReduceStrategy>(this));
    addStrategy("rho", std::make_unique<RhoIncreaseStrategy>(this));
    addStrategy("rho", std::make_unique<ConvergenceSlowStrategy>(this));
    addStrategy("rho", std::make_unique<SRARhoStrategy>(this));
    addStrategy("alpha", std::make_unique<DefaultAlphaStrategy>(this));
}

// The members go in reverse order; the block operators hold pointers into
// the vectors and to this object, and go before them.
AutoBGSolver::~AutoBGSolver() {
    anderson.reset();
    xProxes.clear();
    zProxes.clear();
}

std::int32_t AutoBGSolver::setup() {
    prepareIteration();
    // The solver's model is the presolved raw model; the split works on a
    // copy of its own.
    const auto* presolved = dynamic_cast<const RawModel*>(model);
    BipartiteModel fresh(presolved != nullptr ? RawModel(*presolved) : RawModel());
    fresh.updateVarIndex();
    bipartite = std::move(fresh);
    bipartite.build();
    // From here on the iteration, its start point, its penalty and its stop
    // scales see the equilibrated model; write-back undoes the scaling.  A
    // model whose sizes already agree is left as it is.
    scaling = params.options.getBool("Default", "hyper_option_strategy.equilibrate_couplings") &&
                      isBadlyScaled(measureCouplingSpread(bipartite))
                  ? equilibrateCouplings(bipartite)
                  : CouplingScaling();
    x.assign(static_cast<std::size_t>(bipartite.xLength()), 0.0);
    // The stop test reads the dual residual in the model's units.
    if (scaling.scalesVariables())
        dualUnscale = scaling.dualFactors();
    else if (scaling.objective != 1.0)
        dualUnscale.assign(x.size(), 1.0 / scaling.objective);
    else
        dualUnscale.clear();
    z.assign(static_cast<std::size_t>(bipartite.zLength()), 0.0);
    dz.assign(z.size(), 0.0);
    y.assign(static_cast<std::size_t>(bipartite.dualLength()), 0.0);
    r.assign(y.size(), 0.0);
    s.assign(x.size(), 0.0);
    buildBlockProxes();
    collectConjugates();
    stopGate = chooseStopGate(bipartite);
    // With the frequent rules the stop rules are read at every collection
    // of the iteration's figures.
    // The first mark after iteration 0 stays where the fixed gate puts it.
    if (frequentRules) {
        const std::int32_t gap = std::max(params.statistics_info_collect_iter_gap, 1);
        firstStopMark = std::lcm(stopGate, gap);
        stopGate = std::min(stopGate, gap);
    }
    double rhs2 = 0.0;
    for (const ScalarCoupling& c : bipartite.scalarCouplings) rhs2 += c.rhs * c.rhs;
    for (std::size_t t = 0; t < bipartite.blockCouplings.size(); ++t)
        for (std::int32_t i = 0; i < bipartite.blockCouplingRows[t]; ++i) {
            const double v = bipartite.blockCouplings[t].rhs->at(i, 0);
            rhs2 += v * v;
        }
    rhsNorm = std::sqrt(rhs2);
    collectValueFunctions();
    registerSubSolvers();
    setStartPoint();
    setUpAnderson();
    return 0;
}

void AutoBGSolver::buildBlockProxes() {
    xProxes.clear();
    zProxes.clear();
    for (const ProximalFunctionPtr& f : bipartite.xFunctions) xProxes.push_back(makeBlockProx(params, *this, f, true));
    for (const ProximalFunctionPtr& f : bipartite.zFunctions) zProxes.push_back(makeBlockProx(params, *this, f, false));
    const auto ownerX = blockOwners(xProxes, bipartite.xFunctions, bipartite.xBlockSizes.size());
    const auto ownerZ = blockOwners(zProxes, bipartite.zFunctions, bipartite.zBlockSizes.size());

    const auto ns = bipartite.scalarCouplingCount();
    for (std::int32_t k = 0; k < ns; ++k) {
        const ScalarCoupling& c = bipartite.scalarCouplings[static_cast<std::size_t>(k)];
        if (const auto o = ownerX[static_cast<std::size_t>(c.xBlock)]; o >= 0)
            xProxes[static_cast<std::size_t>(o)]->addCoupling(
                scalarProxCoupling(c.xCoef, c.xBlock, c.zCoef, c.zBlock, c.rhs, true, k));
        if (const auto o = ownerZ[static_cast<std::size_t>(c.zBlock)]; o >= 0)
            zProxes[static_cast<std::size_t>(o)]->addCoupling(
                scalarProxCoupling(c.zCoef, c.zBlock, c.xCoef, c.xBlock, c.rhs, false, k));
    }
    std::size_t longest = 1;
    for (std::size_t t = 0; t < bipartite.blockCouplings.size(); ++t) {
        const BlockCoupling& c = bipartite.blockCouplings[t];
        const auto k = static_cast<std::int32_t>(ns + t);
        if (c.xBlock >= 0 && ownerX[static_cast<std::size_t>(c.xBlock)] >= 0)
            xProxes[static_cast<std::size_t>(ownerX[static_cast<std::size_t>(c.xBlock)])]->addCoupling(
                {c.xCoef, c.xBlock, c.zCoef, c.zBlock, c.rhs, 1, k, c.rhsIsZero != 0});
        if (c.zBlock >= 0 && ownerZ[static_cast<std::size_t>(c.zBlock)] >= 0)
            zProxes[static_cast<std::size_t>(ownerZ[static_cast<std::size_t>(c.zBlock)])]->addCoupling(
                {c.zCoef, c.zBlock, c.xCoef, c.xBlock, c.rhs, 0, k, c.rhsIsZero != 0});
        longest = std::max(longest, static_cast<std::size_t>(bipartite.blockCouplingRows[t]));
        if (c.xCoef) longest = std::max(longest, static_cast<std::size_t>(c.xCoef->cols));
    }
    scratch.assign(longest, 0.0);
    for (auto& p : xProxes) p->prepare();
    for (auto& p : zProxes) p->prepare();
}

void AutoBGSolver::collectValueFunctions() {
    xValueOps.clear();
    zValueOps.clear();
    xValueOffsets.clear();
    zValueOffsets.clear();
    for (const ProximalFunctionPtr& f : bipartite.xFunctions) {
        xValueOps.push_back(f->valueOp());
        xValueOffsets.push_back(f->segmentOffset);
    }
    for (const ProximalFunctionPtr& f : bipartite.zFunctions) {
        zValueOps.push_back(f->valueOp());
        zValueOffsets.push_back(f->segmentOffset);
    }
}

void AutoBGSolver::registerSubSolvers() {
    subProblemBlocks.clear();
    for (std::size_t k = 0; k < xProxes.size(); ++k) addFunctionSolver(0, static_cast<std::int32_t>(k), &solveX);
    for (std::size_t k = 0; k < zProxes.size(); ++k) addFunctionSolver(1, static_cast<std::int32_t>(k), &solveZ);
    // Keep the block numbers fixed when a side has no operator.
    if (subProblemBlocks.size() < 2) subProblemBlocks.resize(2);
    addFunctionSolver(2, 0, &dualStep);
}

void AutoBGSolver::setStartPoint() {
    nonconvex = anyNonConvex(bipartite.xFunctions) || anyNonConvex(bipartite.zFunctions);
    if (nonconvex) {
        // Away from 0, where several non-convex pieces have a stationary
        // point, yet the same on every run.
        std::mt19937 gen(42);
        for (double& v : x) v = startValue(gen);
        for (double& v : z) v = startValue(gen);
    } else {
        std::fill(x.begin(), x.end(), 0.0);
        std::fill(z.begin(), z.end(), 0.0);
    }
    std::fill(dz.begin(), dz.end(), 0.0);
    std::fill(y.begin(), y.end(), 0.0);
    boundStartValues(bipartite.xFunctions, x);
    boundStartValues(bipartite.zFunctions, z);
}

void AutoBGSolver::setUpAnderson() {
    const std::int32_t lookback = params.anderson_acceleration_lookback;
    if (lookback < 1) {
        anderson.reset();
        return;
    }
    const std::size_t n = x.size() + z.size() + y.size();
    aaCurrent.assign(n, 0.0);
    aaSnapshot.assign(n, 0.0);
    aaBackup.assign(n, 0.0);
    andersonNorm = 0.0;
    andersonPending = false;
    snapshotValid = false;
    residualsFresh = false;
    anderson = makeAndersonWorkspace(static_cast<std::int32_t>(n), params, params.verbose_level);
    if (params.verbose_level <= 1)
        kp::logOut() << "[Anderson] Acceleration enabled with lookback=" << lookback
                     << ", interval=" << params.anderson_acceleration_interval
                     << ", type=" << (params.anderson_acceleration_type1 ? "I" : "II") << std::endl;
}

}  // namespace kp
