// The wrappers of the norm balls, the total-variation functions and the
// user-defined function, with their makers.
#include <utility>

#include "Model/ZORV/ProximalLib/TV1D.h"
#include "Model/ZORV/ProximalLib/TV2D.h"
#include "Model/ZORV/ProximalLib/indicators/NormBall.h"
#include "Model/ZORV/ProximalLib/precomp/PreCompImpl.h"
#include "Model/ZORV/ProximalLib/udf/UDFProxFun.h"

namespace kp {

// The explicit instantiations emit the member bodies of the listed wrappers here, so code that
// sees only the class in PreComp.h can link to them. The list after the wrapped class is the
// parameter list of one of its constructors, in order; a different list makes a different,
// unrelated class.
template class PreComp<L1Ball, Var, double>;
template class PreComp<L2Ball, Var, double>;
template class PreComp<L2Ball, Var, double, int>;
template class PreComp<LinfBall, Var, double>;
template class PreComp<NuclearNormBall, Var, double>;
template class PreComp<TV1D, double, Var>;
template class PreComp<TV1D, double, Var, int>;
// The reference type in the list makes the wrapper forward the caller's weights to TV1D as an
// lvalue, without a copy on the way.
template class PreComp<TV1D, double, const std::vector<double>&, Var, int>;
template class PreComp<TV2D, double, Var>;
template class PreComp<TV2D, double, Var, int>;
template class PreComp<UDFProxFun, const std::string&, void*, std::vector<Var>, std::vector<int>, std::vector<int>,
                       UDFValueCallback, UDFArgminCallback, UDFGradientCallback>;

// L1Ball is constructed first; then the entries behind b are copied into the wrapper, after their
// number is checked against the element count. The caller's offset vector therefore need not
// outlive this call. A null b means no offset.
ProximalFunctionPtr makePreCompL1Ball(double a, PreCompOffsets b, Var x, double radius) {
    return std::make_shared<PreComp<L1Ball, Var, double>>(a, b, std::move(x), radius);
}

ProximalFunctionPtr makePreCompL2Ball(double a, PreCompOffsets b, Var x, double radius) {
    return std::make_shared<PreComp<L2Ball, Var, double>>(a, b, std::move(x), radius);
}

// Giving an axis selects a wrapper class of its own, built through the L2Ball constructor that
// takes the extra int.
ProximalFunctionPtr makePreCompL2Ball(double a, PreCompOffsets b, Var x, double radius, int axis) {
    return std::make_shared<PreComp<L2Ball, Var, double, int>>(a, b, std::move(x), radius, axis);
}

ProximalFunctionPtr makePreCompLinfBall(double a, PreCompOffsets b, Var x, double radius) {
    return std::make_shared<PreComp<LinfBall, Var, double>>(a, b, std::move(x), radius);
}

ProximalFunctionPtr makePreCompNuclearNormBall(double a, PreCompOffsets b, Var x, double radius) {
    return std::make_shared<PreComp<NuclearNormBall, Var, double>>(a, b, std::move(x), radius);
}

// The weight comes before the variable here, while the ball makers take the variable first and the
// radius after it; the template list has to keep the same order.
ProximalFunctionPtr makePreCompTV1D(double a, PreCompOffsets b, double w, Var x) {
    return std::make_shared<PreComp<TV1D, double, Var>>(a, b, w, std::move(x));
}

ProximalFunctionPtr makePreCompTV1D(double a, PreCompOffsets b, double w, Var x, int p) {
    return std::make_shared<PreComp<TV1D, double, Var, int>>(a, b, w, std::move(x), p);
}

ProximalFunctionPtr makePreCompTV1D(double a, PreCompOffsets b, double w, const std::vector<double>& weights, Var x,
                                    int p) {
    return std::make_shared<PreComp<TV1D, double, const std::vector<double>&, Var, int>>(a, b, w, weights,
                                                                                        std::move(x), p);
}

ProximalFunctionPtr makePreCompTV2D(double a, PreCompOffsets b, double w, Var x) {
    return std::make_shared<PreComp<TV2D, double, Var>>(a, b, w, std::move(x));
}

ProximalFunctionPtr makePreCompTV2D(double a, PreCompOffsets b, double w, Var x, int p) {
    return std::make_shared<PreComp<TV2D, double, Var, int>>(a, b, w, std::move(x), p);
}

// userData travels as a raw pointer and nothing here takes ownership of it. The three lists are
// taken by value and moved on, so a caller that passes temporaries pays for no copy of their
// elements.
ProximalFunctionPtr makePreCompUDF(double a, PreCompOffsets b, const std::string& name, void* userData,
                                   std::vector<Var> vars, std::vector<int> ndims, std::vector<int> dims,
                                   UDFValueCallback value, UDFArgminCallback argmin, UDFGradientCallback gradient) {
    using W = PreComp<UDFProxFun, const std::string&, void*, std::vector<Var>, std::vector<int>, std::vector<int>,
                      UDFValueCallback, UDFArgminCallback, UDFGradientCallback>;
    return std::make_shared<W>(a, b, name, userData, std::move(vars), std::move(ndims), std::move(dims), value,
                               argmin, gradient);
}

}  // namespace kp
