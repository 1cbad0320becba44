/*
 * Expresses bounds and right-hand sides as scalar functions, and moves a model that lives on z
 * alone over to the x side. The functions act on a*v - b, so a limit is encoded by the choice of
 * kind, a and b. The move is recorded in swapped, which postsolve reads, so apply must run first
 * on the same object.
 */
#include "Model/ZORV/graphform/LAPresolvers.h"

#include <limits>
#include <utility>

#include "CAS/ScalarValue.h"
#include "CAS/storage/Var.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/graphform/ObjLAModel.h"

namespace kp {

namespace {

ProximalFunctionPtr basic(int kind, double a, double b, double c) {
    return std::make_shared<BasicPFun>(kind, makeScalarValue(a), makeScalarValue(b), makeScalarValue(c));
}

}  // namespace

ProximalFunctionPtr zeroFunctionOn(std::int32_t k) {
    auto f = std::make_shared<BasicPFun>(kZeroKind, makeScalarValue(0.0), makeScalarValue(0.0), makeScalarValue(0.0));
    f->setVars({Var(Memory(4u, std::uint64_t(k)))});
    f->normalizeVar();
    return f;
}

ProximalFunctionPtr equalityIndicator(double value) { return basic(kIndEq0Kind, 1.0, value, 1.0); }

ProximalFunctionPtr boundIndicator(double lo, double hi) {
    const bool noLo = lo <= -1e30, noHi = hi >= 1e30;
    if (noLo && noHi) return basic(kZeroKind, 1.0, 0.0, 1.0);
    if (noLo) return basic(kIndLe0Kind, 1.0, hi, 1.0);
    if (noHi) return basic(kIndGe0Kind, 1.0, lo, 1.0);
    if (lo == hi) return equalityIndicator(lo);
    // |v - inf| <= 1e-6 never holds: a reversed interval must not turn into
    // the interval between its ends.
    if (lo > hi) return basic(kIndEq0Kind, 1.0, std::numeric_limits<double>::infinity(), 1.0);
    // Maps the interval onto [0, 1]: lo = 2 and hi = 6 give a = 0.25 and b = 0.5, so v = 2 lands
    // on 0 and v = 6 on 1. Equal ends have returned above, so the divisor is not zero.
    return basic(kIndBox01Kind, 1.0 / (hi - lo), lo / (hi - lo), 1.0);
}

void padFunctions(std::vector<ProximalFunctionPtr>& list, std::int32_t k) {
    while (std::int32_t(list.size()) < k) list.push_back(zeroFunctionOn(std::int32_t(list.size())));
}

int ToXSidePreSolver::apply(Model& model, SolverParams&) {
    auto& m = dynamic_cast<ZORVObjLAModel&>(model);
    swapped = false;
    if (!m.A.isEmpty() || !m.C.isEmpty() || !m.Q.isEmpty()) return 0;
    if (m.B.isEmpty() && m.D.isEmpty() && m.P.isEmpty()) return 0;
    // Emptying m into old first leaves it a default model, so B, D, P and g stay blank after the
    // moves below.
    ZORVObjLAModel old;
    old.swap(m);
    m.A = std::move(old.B);
    m.C = std::move(old.D);
    m.Q = std::move(old.P);
    m.f = std::move(old.g);
    m.w = std::move(old.w);
    m.l = std::move(old.l);
    m.u = std::move(old.u);
    m.offset = old.offset;
    swapped = true;
    return 0;
}

KPSolution& ToXSidePreSolver::postsolve(KPSolution& s) {
    if (swapped) std::swap(s.xValues, s.yValues);
    return s;
}

}  // namespace kp
