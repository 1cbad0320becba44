/*
 * Turns a user-defined function into the value and proximal operators the solver calls.
 * Construction and copying snapshot the callbacks and shapes into one shared definition and wrap
 * it in stored callables, each with its own UDFCaller. The operator getters copy those callables
 * and add the weight; the float versions add a conversion buffer around the weighted double ones.
 * Later changes to the public fields do not reach the stored callables unless buildFunctions runs
 * again.
 */
#include "Model/ZORV/ProximalLib/udf/UDFProxFun.h"

#include <cstddef>
#include <functional>
#include <ostream>
#include <utility>

#include "Model/ZORV/ProximalLib/scalar/ElementCoefficients.h"
#include "Model/ZORV/ProximalLib/udf/UDFArgminError.h"

namespace kp {

namespace {

// Copies everything the callers need, so no operator refers back to the function object.
std::shared_ptr<const detail::UDFDefinition> definitionOf(const UDFProxFun& f) {
    auto def = std::make_shared<detail::UDFDefinition>();
    def->name = f.udfName;
    def->userData = f.userData;
    def->value = f.valueCallback;
    def->argmin = f.argminCallback;
    def->gradient = f.gradientCallback;
    def->ndims = f.ndims;
    def->dims = f.dims;
    for (const Var& v : f.vars) {
        const int n = detail::elementCountOf(v);
        // A variable without elements still gets a 0 x 0 block, because the number of blocks is
        // the variable count handed to the callbacks.
        def->blocks.push_back(n > 0 ? detail::UDFBlock{v.rows(), v.cols()} : detail::UDFBlock{});
        def->total += n;
    }
    return def;
}

// When the sizes match, the vector's storage is taken over; otherwise each entry is converted.
std::vector<std::int32_t> toInt32(std::vector<int>&& v) {
    if constexpr (sizeof(int) == sizeof(std::int32_t)) return std::vector<std::int32_t>(std::move(v));
    else return std::vector<std::int32_t>(v.begin(), v.end());
}

}  // namespace

UDFProxFun::UDFProxFun(const std::string& name, void* data, std::vector<Var> list, std::vector<int> nd,
                       std::vector<int> d, UDFValueCallback value, UDFArgminCallback argmin,
                       UDFGradientCallback gradient)
    : userData(data),
      udfName(name),
      ndims(toInt32(std::move(nd))),
      dims(toInt32(std::move(d))),
      valueCallback(value),
      argminCallback(argmin),
      gradientCallback(gradient) {
    if (!value)
        throw UDFArgminError(util::sourceFileText("Model/ZORV/ProximalLib/UDFProxFun"), 52,
                             "user-defined function '" + udfName + "' has no value callback");
    weight = 1.0;
    vars = std::move(list);
    // Must come after vars is set, since the blocks and the work array size are derived from it.
    buildFunctions();
}

// The stored functions act on the callbacks and shapes only, never on the
// object, so the copy could share them; they are rebuilt to keep the copy
// free of anything made for the original.
UDFProxFun::UDFProxFun(const UDFProxFun& other)
    : ProximalFunction(other),
      userData(other.userData),
      udfName(other.udfName),
      ndims(other.ndims),
      dims(other.dims),
      valueCallback(other.valueCallback),
      argminCallback(other.argminCallback),
      gradientCallback(other.gradientCallback) {
    buildFunctions();
}

UDFProxFun::~UDFProxFun() = default;

// Every lambda holds its own caller, so copying a callable also copies its buffers and the copies
// do not disturb each other. They are mutable because a call writes those buffers. When both
// callbacks are given, argmin wins and the gradient is never used.
void UDFProxFun::buildFunctions() {
    const auto def = definitionOf(*this);
    valueFunction = [c = detail::UDFCaller(def)](const double* x) mutable { return c.value(x); };
    if (argminCallback)
        proxFunction = [c = detail::UDFCaller(def)](double t, double* x) mutable { c.argminProx(t, x); };
    else if (gradientCallback)
        proxFunction = [c = detail::UDFCaller(def)](double t, double* x) mutable { c.gradientProx(t, x); };
    else
        proxFunction = nullptr;
}

std::shared_ptr<ProximalFunction> UDFProxFun::clone() const { return std::make_shared<UDFProxFun>(*this); }

std::string UDFProxFun::name() const { return udfName; }

void UDFProxFun::collectParams(std::set<ValuePtr>&) const {}

// Scaling f by w has the same proximal map as scaling the step: with w = 2 and t = 0.5 the inner
// map runs with step 1. The weight is captured here, so changing it later does not affect
// operators already handed out.
ProxOp UDFProxFun::proxOp() {
    if (weight == 1.0) return proxFunction;
    return [f = proxFunction, w = weight](double t, double* x) mutable { f(w * t, x); };
}

ValueOp UDFProxFun::valueOp() {
    if (weight == 1.0) return valueFunction;
    return [f = valueFunction, w = weight](const double* x) mutable { return w * f(x); };
}

namespace {

// Must agree with the total in the definition, because the inner caller reads and writes that many
// doubles in the conversion buffer.
int totalOf(const UDFProxFun& f) {
    int n = 0;
    for (const Var& v : f.vars) n += detail::elementCountOf(v);
    return n;
}

}  // namespace

ProxOpF UDFProxFun::proxOpF() {
    ProxOp wide = UDFProxFun::proxOp();  // not virtual: a wrapper of this class overrides it
    // Wrapping an empty operator would give a callable that looks usable, so emptiness is passed
    // on.
    if (!wide) return {};
    return [f = std::move(wide), buf = std::vector<double>(static_cast<std::size_t>(totalOf(*this)))](
               float t, float* x) mutable {
        for (std::size_t k = 0; k < buf.size(); ++k) buf[k] = x[k];
        // The solver's x is written after this returns, so if a callback fails x keeps its input,
        // even when the gradient loop had already advanced the buffer.
        f(static_cast<double>(t), buf.data());
        for (std::size_t k = 0; k < buf.size(); ++k) x[k] = static_cast<float>(buf[k]);
    };
}

ValueOpF UDFProxFun::valueOpF() {
    // The weight is already inside the double operator and must not be applied again.
    return [f = UDFProxFun::valueOp(), buf = std::vector<double>(static_cast<std::size_t>(totalOf(*this)))](
               const float* x) mutable {
        for (std::size_t k = 0; k < buf.size(); ++k) buf[k] = x[k];
        return static_cast<float>(f(buf.data()));
    };
}

std::ostream& UDFProxFun::print(std::ostream& os, const DumpOptions* mode) const {
    os << udfName << "(";
    for (std::size_t k = 0; k < vars.size(); ++k) {
        // The separator precedes every variable but the first, so an empty list prints as the name
        // followed by "()".
        if (k > 0) os << ", ";
        vars[k].dump(os, mode);
    }
    return os << ")";
}

}  // namespace kp
