// The wrappers of the element-wise functions, with their makers.
#include <utility>

#include "Model/ZORV/ProximalLib/precomp/PreCompImpl.h"
#include "Model/ZORV/ProximalLib/scalar/Bathtub.h"
#include "Model/ZORV/ProximalLib/scalar/Huber.h"
#include "Model/ZORV/ProximalLib/scalar/NegativeRoot.h"
#include "Model/ZORV/ProximalLib/scalar/Power.h"
#include "Model/ZORV/ProximalLib/scalar/SquaredBathtub.h"
#include "Model/ZORV/ProximalLib/scalar/SquaredHinge.h"
#include "Model/ZORV/ProximalLib/scalar/Thresholder.h"

namespace kp {

// These explicit instantiations emit the member bodies from PreCompImpl.h here. Each argument list
// must match the one its maker below names, since a different list is a different class.
template class PreBathScalarComp<Bathtub, double, Var, double>;
template class PreBathScalarComp<SquaredBathtub, double, Var, double>;
template class PreBathScalarComp<Huber, double, Var>;
template class PreBathScalarComp<Huber, double, Var, double>;
// SquaredHinge is wrapped through two constructors, with and without a weight, which gives two
// unrelated classes.
template class PreBathScalarComp<SquaredHinge, Var>;
template class PreBathScalarComp<SquaredHinge, double, Var>;
template class PreBathScalarComp<Thresholder, double, Var, double, double>;
template class PreBathScalarComp<Power, double, Var, double>;
template class PreBathScalarComp<NegativeRoot, double, Var, double>;

// d reaches Bathtub unscaled, so it is measured against a*x + b and not against x. With a = 2,
// offset 1 and step 0.5, a point 3 is handed to Bathtub as 7 with step 2, and the result r comes
// back as (r - 1) / 2.
ProximalFunctionPtr makePreBathBathtub(double a, PreCompOffsets b, double w, Var x, double d) {
    return std::make_shared<PreBathScalarComp<Bathtub, double, Var, double>>(a, b, w, std::move(x), d);
}

ProximalFunctionPtr makePreBathSquaredBathtub(double a, PreCompOffsets b, double w, Var x, double d) {
    return std::make_shared<PreBathScalarComp<SquaredBathtub, double, Var, double>>(a, b, w, std::move(x), d);
}

// No M is passed on, so Huber's own three-argument-free form, the constructor taking just w and x,
// settles it.
ProximalFunctionPtr makePreBathHuber(double a, PreCompOffsets b, double w, Var x) {
    return std::make_shared<PreBathScalarComp<Huber, double, Var>>(a, b, w, std::move(x));
}

ProximalFunctionPtr makePreBathHuber(double a, PreCompOffsets b, double w, Var x, double M) {
    return std::make_shared<PreBathScalarComp<Huber, double, Var, double>>(a, b, w, std::move(x), M);
}

// There is no weight argument here; the weight is whatever SquaredHinge's one-argument constructor
// sets.
ProximalFunctionPtr makePreBathSquaredHinge(double a, PreCompOffsets b, Var x) {
    return std::make_shared<PreBathScalarComp<SquaredHinge, Var>>(a, b, std::move(x));
}

ProximalFunctionPtr makePreBathSquaredHinge(double a, PreCompOffsets b, double w, Var x) {
    return std::make_shared<PreBathScalarComp<SquaredHinge, double, Var>>(a, b, w, std::move(x));
}

// below and above are both double and are forwarded by position, so swapping them would still
// compile. Like the other parameters of F, they apply to a*x + b.
ProximalFunctionPtr makePreBathThresholder(double a, PreCompOffsets b, double w, Var x, double below, double above) {
    return std::make_shared<PreBathScalarComp<Thresholder, double, Var, double, double>>(a, b, w, std::move(x),
                                                                                        below, above);
}

ProximalFunctionPtr makePreBathPower(double a, PreCompOffsets b, double w, Var x, double p) {
    return std::make_shared<PreBathScalarComp<Power, double, Var, double>>(a, b, w, std::move(x), p);
}

// The argument types equal those of makePreBathPower; only the name selects the function, so
// overloading cannot catch a mix-up.
ProximalFunctionPtr makePreBathNegativeRoot(double a, PreCompOffsets b, double w, Var x, double p) {
    return std::make_shared<PreBathScalarComp<NegativeRoot, double, Var, double>>(a, b, w, std::move(x), p);
}

}  // namespace kp
