/*
 * Gives the block proximal operators their common ground: it ties a piece of the objective to its
 * stretch of the solver's vectors, rewrites couplings to local block indices, forms the residual a
 * sub-problem is built on and writes the result back. The constructor fixes the addresses, and
 * prepare needs the complete coupling list. A derived solve can then call couplingResidual and
 * store. The duals and the other side's values are only read here.
 */
#include "Model/ZORV/bipartite/BlockProx.h"

#include <algorithm>
#include <set>

#include "Model/ZORV/QP/MakeLinSolver.h"
#include "runtime/Exception.h"
#include "runtime/SolverParams.h"

namespace kp {

namespace {

constexpr const char* kSite = "Model/ZORV/BlockProx";

// Variables sharing a memory count once, and the position in this sorted list becomes the block's
// local index.
std::vector<Memory> distinctMemories(const ProximalFunction& f) {
    std::set<Memory> seen;
    for (const Var& v : f.vars) seen.insert(v.memory());
    return {seen.begin(), seen.end()};
}

uint32_t blockNumberOf(const Memory& m) { return static_cast<uint32_t>(m.idPart()); }

}  // namespace

ZORVProx<double>::ZORVProx(const SolverParams& params, ValueManager& manager, ProximalFunctionPtr function,
                           bool isFirstSide)
    : manager(&manager), function(std::move(function)), params(&params), isFirstSide(isFirstSide) {
    // The parameter has been moved from by now, so the function is reached through the member.
    memories = distinctMemories(*this->function);
    if (memories.empty()) ZORV_RAISE(OpMisMatchException, kSite, 30, "a piece of the problem acts on no variable");
    firstBlock = blockNumberOf(memories.front());
    const auto b = static_cast<int32_t>(firstBlock);
    // On the first side steps stays null, which tells store that no change is to be recorded.
    if (isFirstSide) {
        values = manager.xBlockData(b);
    } else {
        values = manager.zBlockData(b);
        steps = manager.zStepData(b);
    }
}

ZORVProx<double>::~ZORVProx() = default;

void ZORVProx<double>::setUp() {}

void ZORVProx<double>::prepare() {
    for (ProxCoupling& c : couplings) {
        const auto it = std::find_if(memories.begin(), memories.end(), [&](const Memory& m) {
            return blockNumberOf(m) == static_cast<uint32_t>(c.ownBlock);
        });
        if (it == memories.end())
            ZORV_RAISE(OpMisMatchException, kSite, 50,
                       "a constraint couples a piece with a variable the piece does not act on");
        // A piece on blocks 4, 5 and 6 turns ownBlock 5 into 1. A second call would look up 1 as a
        // block number, hence the single call.
        c.ownBlock = static_cast<int32_t>(it - memories.begin());
    }
    if (params->constr_penalty_is_constr_wise) penalties.assign(couplings.size(), 0.0);
    // Has to follow the loop, because overrides index their blocks by the local ownBlock.
    setUp();
    prepared = true;
}

int32_t ZORVProx<double>::rowsOf(const ProxCoupling& c) {
    if (c.rhs) return c.rhs->rows;
    return c.ownCoef->rows;
}

const double* ZORVProx<double>::ownBlockValues(int32_t k) const {
    const auto b = static_cast<int32_t>(firstBlock) + k;
    const ValueManager& m = *manager;
    return isFirstSide ? m.xBlockData(b) : m.zBlockData(b);
}

const double* ZORVProx<double>::otherBlockValues(const ProxCoupling& c) const {
    const ValueManager& m = *manager;
    return c.isX ? m.zBlockData(c.otherBlock) : m.xBlockData(c.otherBlock);
}

// Over-relaxation acts on the second side only, and only once the first
// iterations have given the duals a meaningful direction.
bool ZORVProx<double>::overRelaxes() const {
    return !isFirstSide && params->using_over_relaxation && manager->iteration() > 5 &&
           manager->relaxationAlpha() != 1.0;
}

// With both coefficients present, out = u - alpha c + alpha F w_other + (alpha - 1) E w_own, where
// w_own is still the previous value. For alpha 1.6, u 0.5, c 2 and products 3 and -1 this is 0.5 -
// 3.2 + 4.8 - 0.6 = 1.5.
void ZORVProx<double>::couplingResidual(const ProxCoupling& coupling, double* out) const {
    const int32_t rows = rowsOf(coupling);
    const double* u = static_cast<const ValueManager&>(*manager).dualData(coupling.constraint);
    const bool relaxed = overRelaxes();
    const double alpha = relaxed ? manager->relaxationAlpha() : 1.0;
    std::copy(u, u + rows, out);
    // c is a column: out -= alpha * c is its product with the one-element 1.
    const double one = 1.0;
    if (!coupling.rhsIsZero && coupling.rhs) coupling.rhs->multiplyDouble(&one, -alpha, 1.0, out, false);
    if (!coupling.otherCoef) return;
    coupling.otherCoef->multiplyDouble(otherBlockValues(coupling), alpha, 1.0, out, false);
    if (relaxed) coupling.ownCoef->multiplyDouble(ownBlockValues(coupling.ownBlock), alpha - 1.0, 1.0, out, false);
}

void ZORVProx<double>::store(const double* next, int32_t count) {
    // The change is taken before values is overwritten. A caller on the second side must pass a
    // separate buffer, or every step would come out as 0.
    if (steps)
        for (int32_t i = 0; i < count; ++i) steps[i] = next[i] - values[i];
    if (next != values) std::copy(next, next + count, values);
}

QP::LinSolverPtr ZORVProx<double>::makeLinSolver(int method, const trelm::MatrixPtr& P, const double* q,
                                                 bool scalarPenalty,
                                                 const QP::LinSolver::MatrixList& couplingMatrices,
                                                 bool printWarning) {
    return QP::makeLinSolver(method, P, q, scalarPenalty, couplingMatrices, printWarning);
}

}  // namespace kp
