// The pre-composition wrappers as the converter builders make them: F of
// a * x + b for an argument that is a scaled or shifted variable.  F and
// its constructor argument types name the wrapper class; the offsets are
// none (a null pointer) or one number per element of F's variables.
#pragma once

#include <memory>
#include <vector>

#include "CAS/AST/ENodeConverterKinds.h"

namespace kp {

class ProximalFunction;

using WrapperOffsets = const std::vector<double>*;

// kp::PreComp<F, Args...>(a, b, args...), for any function class.
template <class F, class... Args>
std::shared_ptr<ProximalFunction> precomposed(int kind, double, WrapperOffsets, Args...) {
    raiseKindNotAvailable(kind, "the pre-composition wrapper kp::PreComp");
}

// kp::PreBathScalarComp<F, Args...>(a, b, args...), for element-wise F.
template <class F, class... Args>
std::shared_ptr<ProximalFunction> precomposedBatch(int kind, double, WrapperOffsets, Args...) {
    raiseKindNotAvailable(kind, "the pre-composition wrapper kp::PreBathScalarComp");
}

}  // namespace kp
