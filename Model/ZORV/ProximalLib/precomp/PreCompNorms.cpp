// The wrappers of the norms, max/min, Vapnik loss and the semidefinite
// projection, with their makers.
#include <utility>

#include "Model/ZORV/ProximalLib/matrix/LogDet.h"
#include "Model/ZORV/ProximalLib/matrix/NuclearNorm.h"
#include "Model/ZORV/ProximalLib/matrix/ProjectionToSM.h"
#include "Model/ZORV/ProximalLib/matrix/Rank.h"
#include "Model/ZORV/ProximalLib/norms/FroNorm.h"
#include "Model/ZORV/ProximalLib/norms/L1Norm.h"
#include "Model/ZORV/ProximalLib/norms/L2Norm.h"
#include "Model/ZORV/ProximalLib/norms/Linf.h"
#include "Model/ZORV/ProximalLib/norms/MaxMin.h"
#include "Model/ZORV/ProximalLib/norms/Vapnik.h"
#include "Model/ZORV/ProximalLib/norms/VecVarNorms.h"
#include "Model/ZORV/ProximalLib/precomp/PreCompImpl.h"

namespace kp {

// The makers below name these same lists. A list used from a file that does not include
// PreCompImpl.h must be added here, or the program will not link.
template class PreComp<FroNorm, double, Var>;
template class PreComp<L1Norm, double, Var>;
template class PreComp<L2Norm, double, Var>;
template class PreComp<Linf, double, Var>;
template class PreComp<NuclearNorm, double, Var>;
template class PreComp<VecVarL2Norm, double, Var>;
template class PreComp<LogDet, double, Var>;
template class PreComp<Rank, double, Var>;
template class PreComp<Max, double, Var>;
template class PreComp<Max, double, Var, int>;
template class PreComp<Min, double, Var>;
template class PreComp<Min, double, Var, int>;
template class PreComp<Vapnik, double, Var>;
template class PreComp<Vapnik, double, Var, double>;
template class PreComp<Vapnik, double, Var, double, int>;
template class PreComp<ProjectionToSM, bool, Var>;

// w goes to FroNorm untouched; a and b stay with the wrapper and act on the argument, not on the
// weight.
ProximalFunctionPtr makePreCompFroNorm(double a, PreCompOffsets b, double w, Var x) {
    return std::make_shared<PreComp<FroNorm, double, Var>>(a, b, w, std::move(x));
}

// The proximal operators divide by a on the way back, so a must be nonzero. A negative a suits the
// map too, because the step is scaled by a * a and keeps its sign.
ProximalFunctionPtr makePreCompL1Norm(double a, PreCompOffsets b, double w, Var x) {
    return std::make_shared<PreComp<L1Norm, double, Var>>(a, b, w, std::move(x));
}

ProximalFunctionPtr makePreCompL2Norm(double a, PreCompOffsets b, double w, Var x) {
    return std::make_shared<PreComp<L2Norm, double, Var>>(a, b, w, std::move(x));
}

ProximalFunctionPtr makePreCompLinf(double a, PreCompOffsets b, double w, Var x) {
    return std::make_shared<PreComp<Linf, double, Var>>(a, b, w, std::move(x));
}

// The offset is flat even for a matrix function: entry i is added to x[i] of the array the
// operator gets, so b must follow the element order of that array.
ProximalFunctionPtr makePreCompNuclearNorm(double a, PreCompOffsets b, double w, Var x) {
    return std::make_shared<PreComp<NuclearNorm, double, Var>>(a, b, w, std::move(x));
}

// The offset covers the whole function: its length must equal the count that varElementCount
// reports for the finished VecVarL2Norm, or construction raises DimConsistentException.
ProximalFunctionPtr makePreCompVecVarL2Norm(double a, PreCompOffsets b, double w, Var x) {
    return std::make_shared<PreComp<VecVarL2Norm, double, Var>>(a, b, w, std::move(x));
}

ProximalFunctionPtr makePreCompLogDet(double a, PreCompOffsets b, double w, Var x) {
    return std::make_shared<PreComp<LogDet, double, Var>>(a, b, w, std::move(x));
}

ProximalFunctionPtr makePreCompRank(double a, PreCompOffsets b, double w, Var x) {
    return std::make_shared<PreComp<Rank, double, Var>>(a, b, w, std::move(x));
}

ProximalFunctionPtr makePreCompMax(double a, PreCompOffsets b, double w, Var x) {
    return std::make_shared<PreComp<Max, double, Var>>(a, b, w, std::move(x));
}

// The overload is picked by the number of arguments. A fractional fifth argument would be cut to
// an int, 1.5 to 1.
ProximalFunctionPtr makePreCompMax(double a, PreCompOffsets b, double w, Var x, int axis) {
    return std::make_shared<PreComp<Max, double, Var, int>>(a, b, w, std::move(x), axis);
}

ProximalFunctionPtr makePreCompMin(double a, PreCompOffsets b, double w, Var x) {
    return std::make_shared<PreComp<Min, double, Var>>(a, b, w, std::move(x));
}

ProximalFunctionPtr makePreCompMin(double a, PreCompOffsets b, double w, Var x, int axis) {
    return std::make_shared<PreComp<Min, double, Var, int>>(a, b, w, std::move(x), axis);
}

ProximalFunctionPtr makePreCompVapnik(double a, PreCompOffsets b, double w, Var x) {
    return std::make_shared<PreComp<Vapnik, double, Var>>(a, b, w, std::move(x));
}

// With five arguments the last one is eps even when it is an int: makePreCompVapnik(a, b, w, x, 1)
// sets eps to 1.0 and no axis. An axis can be given only together with eps.
ProximalFunctionPtr makePreCompVapnik(double a, PreCompOffsets b, double w, Var x, double eps) {
    return std::make_shared<PreComp<Vapnik, double, Var, double>>(a, b, w, std::move(x), eps);
}

ProximalFunctionPtr makePreCompVapnik(double a, PreCompOffsets b, double w, Var x, double eps, int axis) {
    return std::make_shared<PreComp<Vapnik, double, Var, double, int>>(a, b, w, std::move(x), eps, axis);
}

// The flag stands where the other makers take a weight; a number passed in its place converts to
// bool, so 0.5 becomes true.
ProximalFunctionPtr makePreCompProjectionToSM(double a, PreCompOffsets b, bool psd, Var x) {
    return std::make_shared<PreComp<ProjectionToSM, bool, Var>>(a, b, psd, std::move(x));
}

}  // namespace kp
